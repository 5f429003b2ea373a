#pragma once
// Weathers of the example basin (examples/small_basin, its year 2003) that
// tests run it under: its station files changed in a copy of the example.

#include <filesystem>
#include <functional>
#include <limits>

namespace halvo_test {

// A value that keeps the station file's.
inline constexpr double kKeepStationValue = std::numeric_limits<double>::quiet_NaN();

// The example's weather with the valley station's air temperature `valley`
// [deg C] (kKeepStationValue: the file's) on the days it gives, the slope
// and the ridge colder by 6.5 K/km of their height above the valley (410,
// 640 and 850 m), the vapour pressure of those days that of the station's
// humidity at that temperature, and the precipitation `rain` [mm at every
// gauge] gives (kKeepStationValue: the file's). The snow survey of
// 1 February is off: its snow is not this weather's.
// `everywhere` (where given) tells the days on which every station, not only
// the valley's, has the temperature `valley` gives; the vapour pressure
// stays at or below `humidityCap` [-] of the saturation.
void changeExampleWeather(const std::filesystem::path& folder,
                          const std::function<double(int month, int day)>& valley,
                          const std::function<double(int month, int day)>& rain,
                          const std::function<bool(int month, int day)>& everywhere = nullptr,
                          double humidityCap = 1.0);

// Three weeks of hard frost, then rain and a thaw: 1 to 10 January +6 deg C
// and dry, 11 January to 1 February -15 deg C and dry, 2 February 80 mm of
// rain at +8 deg C, 3 to 9 February +6 deg C and dry (the valley station's
// temperatures), then the example's weather.
void hardFrostThenAThaw(const std::filesystem::path& folder);

// A long frost over the aquifer, then a cold rain and a thaw: 1 to 10
// January +6 deg C and dry, 11 January to 2 March -12 deg C and dry (the
// valley station's temperatures), 3 March 60 mm of rain at +1 deg C, 4 to
// 10 March +1 deg C and dry (every station's), then the example's weather.
// The vapour pressure of the changed days stays at or below 90 % of the
// saturation.
void longFrostThenAColdRain(const std::filesystem::path& folder);

// A colder, shorter frost and a milder thaw: 1 to 31 January the example's
// weather, 1 February to 20 March -18 deg C and dry (the valley station's),
// 21 March 30 mm of rain at +3 deg C, 22 to 31 March +3 deg C and dry (every
// station's), then the example's weather.
void lateFrostThenAMildThaw(const std::filesystem::path& folder);

// A cold snowy winter: January and February at -8 deg C in the valley with
// 16 mm of snow a day at every gauge, none of it reaching the ground, then
// the example's weather.
void coldSnowyWinter(const std::filesystem::path& folder);

// The example's weather of `firstDay`.`firstMonth` to `lastDay`.`lastMonth`
// (2003) in steps of `stepMinutes` (whole hours that divide a day), as
// station records at the hour that ends each step; the records of other days
// are left out. Each step takes its hours' share of the day: the
// precipitation spread evenly over the day, but on the storm day
// (`stormDay`.`stormMonth`) `stormRain` mm at every gauge in the six hours
// from 12 to 18 h and none in the others; the global radiation over the ten
// hours from 7 to 17 h, on a sine (hours of daylight from March to
// September); every other value, the observed discharge included, that of
// the day. The snow survey of 1 February is off.
struct HourlyWeather {
  int firstDay, firstMonth, lastDay, lastMonth;
  int stepMinutes = 60;
  int stormDay = 0, stormMonth = 0;  // 0: no storm
  double stormRain = 0.0;            // [mm] at every gauge
};
void makeExampleWeatherHourly(const std::filesystem::path& folder, const HourlyWeather& w);

}  // namespace halvo_test
