#pragma once
// Physical constants and unit conversions of the model, each once, with its
// unit and where its value comes from. Sub-models use these names instead of
// bare numbers.
//
// Some formulas of the model are defined with a rounded value of a constant
// (π to 9 or 11 decimals, the melting point as 273.16 K); their results are
// defined with that value, so it has a name of its own here and must not be
// replaced by the exact one.

#include <numbers>

// ---------------------------------------------------------------- time
inline constexpr double kSecondsPerMinute = 60.0;  // [s/min]
inline constexpr double kMinutesPerHour = 60.0;    // [min/h]
inline constexpr double kHoursPerDay = 24.0;       // [h/d]
inline constexpr double kMinutesPerDay = kMinutesPerHour * kHoursPerDay;     // [min/d] 1440
inline constexpr double kSecondsPerHour = kSecondsPerMinute * kMinutesPerHour;  // [s/h] 3600
inline constexpr double kSecondsPerDay = kSecondsPerHour * kHoursPerDay;     // [s/d] 86400
inline constexpr int kWholeMinutesPerDay = 1440;   // [min/d] for integer step lengths
inline constexpr int kWholeHoursPerDay = 24;      // [h/d] for whole-hour date counts

// ---------------------------------------------------------------- length, area, volume
inline constexpr double kMmPerM = 1000.0;                 // [mm/m]
inline constexpr double kMPerKm = 1000.0;                 // [m/km]
inline constexpr double kSquareMetresPerSquareKm = 1.0e6;  // [m²/km²]
inline constexpr double kLitresPerCubicMetre = 1000.0;    // [l/m³]

// ---------------------------------------------------------------- angles
inline constexpr double kPi = std::numbers::pi;             // [-]
inline constexpr double kDegreesPerRadian = 180.0 / kPi;    // [°/rad]
inline constexpr double kRadiansPerDegree = kPi / 180.0;    // [rad/°]
inline constexpr double kFullCircleDegrees = 360.0;         // [°]
// π to 11 decimals, as the solar azimuth, the station-mesh geometry and the
// slope and aspect formulas of the model are defined.
inline constexpr double kPiRounded11 = 3.14159265359;                    // [-]
inline constexpr double kHalfPiRounded11 = 1.570796326795;               // [-] kPiRounded11 / 2
inline constexpr double kTwoPiRounded11 = 6.28318530718;                 // [-] 2 · kPiRounded11
inline constexpr double kRadiansPerDegreeRounded11 = 0.017453292519944444;  // [rad/°] kPiRounded11 / 180
inline constexpr double kDegreesPerRadianRounded11 = 57.29577951307855;     // [°/rad] 180 / kPiRounded11
// π to 9 decimals, as the sub-models' degree and radian conversions are defined.
inline constexpr double kPiRounded9 = 3.141592653;                      // [-]
inline constexpr double kDegreesPerRadianRounded9 = 57.29577952383886;  // [°/rad] 180 / kPiRounded9

// ---------------------------------------------------------------- temperature
inline constexpr double kZeroCelsiusInKelvin = 273.15;  // [K] 0 °C (SI definition)
// Melting point of ice at the triple point [K]; the snow, canopy and soil
// heat formulas convert °C to K with this value.
inline constexpr double kMeltingPointInKelvin = 273.16;
// The coldest air at the ground [°C]. The lowest a station has measured is
// -89.2 °C (Vostok, East Antarctica, 21 July 1983); satellite thermal
// infrared mapping of the hollows of the East Antarctic plateau gives about
// -94 °C for the air just above the coldest snow (Scambos et al. 2018).
// This bound lies a degree below the coldest known: colder air is no
// measurement, and the loggers' markers -99 and -99.9 lie below it.
inline constexpr double kColdestSurfaceAir = -95.0;
// Degrees Fahrenheit: 32 °F at 0 °C, 1.8 °F per K.
inline constexpr double kFahrenheitAtZeroCelsius = 32.0;  // [°F]
inline constexpr double kFahrenheitPerKelvin = 1.8;       // [°F/K]

// ---------------------------------------------------------------- water, ice, air
inline constexpr double kWaterDensity = 1000.0;          // [kg/m³] liquid water near 4 °C
inline constexpr double kWaterHeatCapacity = 4187.0;     // [J/(kg K)] liquid water near 15 °C
inline constexpr double kIceHeatCapacity = 2100.0;       // [J/(kg K)] ice near 0 °C
inline constexpr double kLatentHeatOfFusion = 334000.0;  // [J/kg] ice to water at 0 °C
inline constexpr double kLatentHeatOfVaporization = 2.501e6;  // [J/kg] water to vapour at 0 °C
inline constexpr double kLatentHeatOfSublimation = 2.8355e6;  // [J/kg] ice to vapour at 0 °C
inline constexpr double kAirHeatCapacity = 1005.0;       // [J/(kg K)] dry air at constant pressure
inline constexpr double kDryAirGasConstant = 287.0;      // [J/(kg K)] specific gas constant of dry air
// Ratio of the molar masses of water vapour and dry air [-] (18.015 / 28.964).
inline constexpr double kVapourToDryAirMassRatio = 0.622;

// ---------------------------------------------------------------- radiation, flow
// Solar constant [W/m²] at the earth's mean distance from the sun, as the
// model's radiation formulas use it.
inline constexpr double kSolarConstant = 1367.0;
// Energy per area: a Wh/m² is 3.6 kJ/m², a MJ/m² 1000 kJ/m², a kWh/m²
// 1000 Wh/m².
inline constexpr double kKilojoulesPerWattHour = 3.6;        // [kJ/Wh]
inline constexpr double kKilojoulesPerMegajoule = 1000.0;     // [kJ/MJ]
inline constexpr double kWattHoursPerKilowattHour = 1000.0;  // [Wh/kWh]
// Stefan-Boltzmann constant [W/(m² K⁴)] (CODATA 5.670374e-8, to three digits
// as the model's long-wave formulas use it).
inline constexpr double kStefanBoltzmann = 5.67e-8;
inline constexpr double kVonKarman = 0.4;        // [-] von Kármán constant
inline constexpr double kGravity = 9.81;         // [m/s²] standard gravity, rounded

// ---------------------------------------------------------------- radioactive decay
// Mean life per half-life, 1 / ln 2 to 12 digits as the model's decay
// factors exp(-t / (1.442695041111 · half-life)) are defined [-].
inline constexpr double kMeanLifePerHalfLife = 1.442695041111;
