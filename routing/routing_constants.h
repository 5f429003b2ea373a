#pragma once
// Numbers of the routing model's formulas and descriptions.

#include <cstddef>

// Discharge Q [m³/s] to flow per step [mm] over A [km²] in a step of dt
// [min]: Q · 60 s/min · dt / (A · 10⁶ m²/km²) · 1000 mm/m = Q · 0.06 · dt / A.
inline constexpr double kCubicMetresPerSecondToMmFactor = 0.06;
// The inverse, q [mm] · A / dt · 16.6666667 [m³/s], with its rounded value.
inline constexpr double kMmToCubicMetresPerSecondFactor = 16.6666667;
// Specific discharge q [l/s/km²] to flow per step [mm]: q · 0.0036 · dt/60.
inline constexpr double kSpecificDischargeToMmPerHour = 0.0036;
// Flow per step x [mm] to specific discharge [l/s/km²]: x · 16666.668 / dt,
// with its rounded value.
inline constexpr double kMmToSpecificDischargeFactor = 16666.668;
// Smallest specific discharge looked up in a table [l/s/km²].
inline constexpr double kSmallestSpecificDischarge = 1e-7;

// Manning iteration: velocity tolerance [m/s], pass cap, and the exponent of
// the hydraulic radius with its documented rounding.
inline constexpr double kVelocityTolerance = 0.005;
inline constexpr int kMaxManningPasses = 50;
inline constexpr double kHydraulicRadiusExponent = 0.66667;
inline constexpr double kStartVelocity = 1.0;  // [m/s] before the top table row
// Flood-plain split: pass cap and depth tolerance [m].
inline constexpr int kMaxFloodPlainPasses = 50;
inline constexpr double kFloodPlainDepthTolerance = 0.01;

// Defaults of channel parameters that are not above 0.
inline constexpr double kDefaultStorageConstant = 0.01;  // [h]
inline constexpr double kDefaultWidth = 0.1;             // [m]
inline constexpr double kDefaultDepth = 0.1;             // [m]
inline constexpr double kDefaultManning = 1.0;           // [m^(1/3)/s]
inline constexpr double kDefaultRootOfSlope = 0.0316;    // [-] square root of 0.001
inline constexpr double kDefaultLength = 1.0;            // [m]
inline constexpr double kDefaultArea = 1e-6;             // [km²]

// Largest difference between a block's area and the zone grid's [km²].
inline constexpr double kAreaTolerance = 0.001;

// Description lines hold at most this many characters before the line break.
inline constexpr std::size_t kMaxDescriptionLineLength = 2398;
// Byte budget of an inflow file reader.
inline constexpr unsigned long kInflowFileByteBudget = 100000;
// An observed discharge that is missing (also past the end of the observed
// file); observations at or below 0 never enter the goodness of fit.
inline constexpr double kNoObservedValue = -9999.0;
// Values at or below this mark a missing inflow value.
inline constexpr double kMissingInflowLimit = -9998.0;
