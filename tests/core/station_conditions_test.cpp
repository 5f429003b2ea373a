// What the sun and the air allow a station to read: the standard
// atmosphere's pressure and the band weather moves it in (records inside,
// the readings of other units outside, at every altitude of the land),
// saturation over water, and the most a pyranometer reads over a step of
// the data's clock (a day, an hour at night and at noon, a quarter of an
// hour as a mean in W/m2).

#include "core/station_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(StationConditions, ThePressureOfAStationsAltitudeHoldsItsWeatherNotOtherUnits) {
  // ICAO standard atmosphere with the exponent 5.255 (5.25588 gives
  // 898.75, 701.09, 505.07 and 314.44 hPa).
  struct Case {
    double altitude;  // [m]
    double pressure;  // [hPa]
  };
  for (const Case& c : {Case{0.0, 1013.25}, Case{1000.0, 898.764}, Case{3000.0, 701.128},
                        Case{5500.0, 505.127}, Case{8848.0, 314.501}}) {
    EXPECT_NEAR(standardAtmospherePressure(c.altitude), c.pressure, 0.001) << c.altitude << " m";
  }
  for (double altitude = -400.0; altitude <= 5000.0; altitude += 100.0) {
    SCOPED_TRACE(std::to_string(altitude) + " m");
    const double p = standardAtmospherePressure(altitude);
    // The deepest low and the strongest high, scaled to the altitude.
    EXPECT_LE(lowestStationPressure(altitude), 870.0 / 1013.25 * p);
    EXPECT_GE(highestStationPressure(altitude), std::min(1084.0 / 1013.25 * p, 1100.0));
    // mm of mercury, tenths of hPa, inches of mercury, kPa read as hPa.
    for (double reading : {p / 1.33322, p * 10.0, p / 33.8639, p / 10.0}) {
      EXPECT_TRUE(reading < lowestStationPressure(altitude) ||
                  reading > highestStationPressure(altitude))
          << reading;
    }
  }
  EXPECT_TRUE(isStationAltitude(-430.0));  // the Dead Sea
  EXPECT_TRUE(isStationAltitude(8848.0));
  EXPECT_FALSE(isStationAltitude(-9999.0));
}

TEST(StationConditions, SaturationAndTheVapourPressureBesideAStationsAir) {
  EXPECT_NEAR(saturationVapourPressureOverWater(0.0), 6.1078, 1e-12);
  EXPECT_NEAR(saturationVapourPressureOverWater(20.0), 23.38, 0.01);
  EXPECT_NEAR(saturationVapourPressureOverWater(-30.0), 0.5018, 1e-4);
  for (double t : {-60.0, -30.0, 0.0, 25.0, 45.0}) {
    // A hygrometer in fog reads 105 %; a day's mean lies a little above
    // the saturation of its mean temperature.
    EXPECT_GT(highestStationVapourPressure(t), 1.05 * saturationVapourPressureOverWater(t)) << t;
    EXPECT_LT(highestStationVapourPressure(t), 1.5 * saturationVapourPressureOverWater(t)) << t;
    // Pa and kPa read as hPa lie outside.
    EXPECT_GT(100.0 * 0.3 * saturationVapourPressureOverWater(t), highestStationVapourPressure(t));
    EXPECT_LT(0.1 * 0.7 * saturationVapourPressureOverWater(t),
              lowestVapourPressureBeside(0.7, t));
  }
}

TEST(StationConditions, APyranometerReadsWhatTheSunGivesItsStepWithItsMargins) {
  DataSteps steps;
  steps.sun.latitude = 48.5;
  steps.sun.longitude = 9.5;
  steps.sun.referenceMeridian = 15.0;
  steps.localTimeShift = 1.0;
  EXPECT_TRUE(std::isnan(steps.radiationCeiling(ModelDate{24, 1, 1, 2003})));
  EXPECT_TRUE(std::isnan(steps.daylightHours(ModelDate{24, 1, 1, 2003})));

  // A day: what reaches the top of the atmosphere at 46.5 degrees (about
  // 2730 Wh/m2 on 1 January), plus 10 % and 10 W/m2 for 24 hours.
  steps.stepMinutes = 1440.0;
  const double day = steps.radiationCeiling(ModelDate{24, 1, 1, 2003});
  EXPECT_NEAR(day, 1.1 * steps.sun.topOfAtmosphereRadiation(1, 1, 1.0, 25.0, 46.5) + 240.0, 30.0);
  EXPECT_GT(day, 1733.0);       // the example's sunniest January day in Wh/m2
  EXPECT_LT(day, 3.6 * 975.0);  // ... and its dull 3 January in kJ/m2
  EXPECT_NEAR(steps.daylightHours(ModelDate{24, 1, 1, 2003}), 8.2, 0.1);

  // An hour: at night the sensor's offset; at noon the clear sky's hour
  // lies well inside, the same hour in kJ/m2 outside; an hour before the
  // sun's centre rises a sensor's dawn light lies inside.
  steps.stepMinutes = 60.0;
  EXPECT_NEAR(steps.radiationCeiling(ModelDate{24, 21, 6, 2003}), 10.0, 1e-9);
  const double noon = steps.radiationCeiling(ModelDate{12, 21, 6, 2003});
  const double noonAtTop = steps.radiationAtTop(ModelDate{12, 21, 6, 2003}, 48.5);
  EXPECT_GT(noon, 0.8 * noonAtTop * 1.1);
  EXPECT_LT(noon, 3.6 * 0.75 * noonAtTop);
  EXPECT_GT(steps.radiationCeiling(ModelDate{3, 21, 6, 2003}), 20.0);

  // A quarter of an hour: its mean in W/m2 (up to 1413 at the top of the
  // atmosphere) lies inside as well.
  steps.stepMinutes = 15.0;
  EXPECT_GT(steps.radiationCeiling(ModelDate{12, 21, 6, 2003}), 1100.0);
}

// The least a pyranometer reads over a day: a share of the least that
// reaches the top of the atmosphere (at 50.5 degrees on 1 January), none
// where the sun stays low all day or the step is shorter than a day; the
// least vapour pressure: a share of saturation, none where a file's 0.1 hPa
// cannot tell it from 0.
TEST(StationConditions, ADarkSkyAndTheDriestAirAreTheLeastAStationReads) {
  DataSteps steps;
  steps.sun.latitude = 48.5;
  steps.sun.longitude = 9.5;
  steps.sun.referenceMeridian = 15.0;
  steps.localTimeShift = 1.0;
  steps.stepMinutes = 1440.0;
  const ModelDate newYear{24, 1, 1, 2003};
  const double top = steps.leastRadiationAtTop(newYear);
  EXPECT_NEAR(top, steps.sun.topOfAtmosphereRadiation(1, 1, 1.0, 25.0, 50.5), 60.0);
  EXPECT_LT(top, steps.radiationAtTop(newYear, 48.5));
  EXPECT_EQ(steps.radiationAtTopRange(newYear).first, top);
  // The example's dull 3 January (975 Wh/m2) and a dark day's 5 % lie
  // above the series' floor; the sunniest day's mean in W/m2 (72) below it.
  EXPECT_LT(lowestSeriesRadiation(top, 24.0), 0.05 * top);
  EXPECT_GT(lowestSeriesRadiation(top, 24.0), 1733.0 / 24.0);
  EXPECT_LT(lowestStationRadiation(top, 24.0), 0.01 * top);
  EXPECT_GT(lowestStationRadiation(top, 24.0), 0.0);
  // The sun below some 10 degrees at noon, the polar night, an hour.
  EXPECT_EQ(lowestSeriesRadiation(900.0, 24.0), 0.0);
  steps.sun.latitude = 78.0;
  EXPECT_EQ(lowestSeriesRadiation(steps.leastRadiationAtTop(newYear), 24.0), 0.0);
  steps.stepMinutes = 60.0;
  EXPECT_TRUE(std::isnan(steps.leastRadiationAtTop(ModelDate{12, 21, 6, 2003})));

  EXPECT_NEAR(lowestSeriesVapourPressure(-3.0), 0.03 * saturationVapourPressureOverWater(-3.0),
              1e-12);
  EXPECT_NEAR(lowestStationVapourPressure(45.0), 0.005 * saturationVapourPressureOverWater(45.0),
              1e-12);
  for (double t : {-20.0, -40.0}) EXPECT_EQ(lowestSeriesVapourPressure(t), 0.0) << t;
  EXPECT_EQ(lowestStationVapourPressure(0.0), 0.0);
  // The valid side: a desert's day (5 %), a winter's dry air (20 %).
  EXPECT_LT(lowestSeriesVapourPressure(40.0), 0.05 * saturationVapourPressureOverWater(40.0));
  EXPECT_LT(lowestSeriesVapourPressure(-5.0), 0.2 * saturationVapourPressureOverWater(-5.0));
}

}  // namespace
