/*
 * Rewrites the input files of an example basin in place so that it can be run under another
 * weather. The daily weathers are functions of month and day that feed one shared routine, where
 * NaN leaves a day's record as it stands. That routine derives the vapour pressure from the file's
 * humidity and the new temperatures, so the two stay consistent. The hourly variant instead splits
 * each day of a window into several records and drops the other days. Both end by turning the 1
 * under [data_assimilation] in the control file into 0.
 */
#include "support/example_weathers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/station_conditions.h"
#include "support/test_support.h"

namespace halvo_test {

namespace {

namespace fs = std::filesystem;

// A day's values at the three stations (valley, slope, ridge), or none to
// keep the file's.
using StationDay = std::function<std::vector<double>(int month, int day)>;

// Replaces the values of the days `change` gives in the station file.
void changeStationDays(const fs::path& file, const StationDay& change) {
  // The file is read completely before it is written back to the same path. Lines that do not
  // start with four integers, such as headings, and records of other years pass through unchanged.
  std::istringstream in(readTextFile(file.string()));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    int year = 0, month = 0, day = 0, hour = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d", &year, &month, &day, &hour) == 4 &&
        year == 2003) {
      const std::vector<double> values = change(month, day);
      if (!values.empty()) {
        char text[128];
        // Reads three values without checking, so a non-empty answer from `change` must hold one
        // for each station.
        std::snprintf(text, sizeof text, "2003 %2d %2d %2d %.2f %.2f %.2f", month, day, hour,
                      values[0], values[1], values[2]);
        line = text;
      }
    }
    out += line + "\n";
  }
  writeTextFile(file.string(), out);
}

// The values of every day of a station file, by (month, day).
std::map<std::pair<int, int>, std::vector<double>> stationDays(const fs::path& file) {
  std::istringstream in(readTextFile(file.string()));
  std::map<std::pair<int, int>, std::vector<double>> days;
  for (std::string line; std::getline(in, line);) {
    int year = 0, month = 0, day = 0, hour = 0;
    double a = 0.0, b = 0.0, c = 0.0;
    if (std::sscanf(line.c_str(), "%d %d %d %d %lf %lf %lf", &year, &month, &day, &hour, &a, &b,
                    &c) == 7) {
      // The key leaves out year and hour, so a later record of the same month and day replaces an
      // earlier one.
      days[{month, day}] = {a, b, c};
    }
  }
  return days;
}

}  // namespace

void changeExampleWeather(const fs::path& folder, const std::function<double(int, int)>& valley,
                          const std::function<double(int, int)>& rain,
                          const std::function<bool(int, int)>& everywhere, double humidityCap) {
  // With -15 deg C in the valley the slope gets -15 - 0.0065 * 230 = -16.495 and the ridge -15 -
  // 0.0065 * 440 = -17.86.
  constexpr double kLapse = -0.0065;                  // [K/m]
  const double heights[] = {0.0, 230.0, 440.0};       // [m] above the valley station
  const auto temperatures = [&](int month, int day) {
    const double t = valley(month, day);  // [deg C]
    if (std::isnan(t)) return std::vector<double>{};
    std::vector<double> at;
    // The null test comes first because calling an empty std::function throws.
    const bool alike = everywhere != nullptr && everywhere(month, day);
    for (double h : heights) at.push_back(alike ? t : t + kLapse * h);
    return at;
  };
  const auto humidity = stationDays(folder / "air_humidity.dat");
  changeStationDays(folder / "temperature.dat", temperatures);
  changeStationDays(folder / "vapor_pressure.dat", [&](int month, int day) {
    std::vector<double> at = temperatures(month, day);
    // On a kept day `at` is empty, so the loop does nothing and the record stays. A changed day
    // that the humidity file lacks makes at() throw.
    for (std::size_t i = 0; i < at.size(); ++i) {
      at[i] = std::min(humidity.at({month, day})[i], humidityCap) *
              saturationVapourPressureOverWater(at[i]);
    }
    return at;
  });
  changeStationDays(folder / "precipitation.dat", [&](int month, int day) {
    // Zero is a real value that makes the day dry; only NaN keeps the file's rain.
    const double p = rain(month, day);  // [mm]
    return std::isnan(p) ? std::vector<double>{} : std::vector<double>{p, p, p};
  });
  const fs::path path = folder / "small_basin.ctl";
  std::string control = readTextFile(path.string());
  halvo_test::replaceOnce(control, "[data_assimilation]\n1 ", "[data_assimilation]\n0 ");
  writeTextFile(path.string(), control);
}

void hardFrostThenAThaw(const fs::path& folder) {
  const auto inFrost = [](int month, int day) {
    return (month == 1 && day >= 11) || (month == 2 && day == 1);
  };
  changeExampleWeather(
      folder,
      [&](int month, int day) {
        if (month == 1 && day <= 10) return 6.0;
        // The order matters: 1 February must meet the frost and 2 February its own line before the
        // wider test for days up to 9, which would give both +6.
        if (inFrost(month, day)) return -15.0;
        if (month == 2 && day == 2) return 8.0;
        if (month == 2 && day <= 9) return 6.0;
        return kKeepStationValue;
      },
      [&](int month, int day) {
        if (month == 2 && day == 2) return 80.0;
        return month == 1 || (month == 2 && day <= 9) ? 0.0 : kKeepStationValue;
      });
}

void longFrostThenAColdRain(const fs::path& folder) {
  changeExampleWeather(
      folder,
      [](int month, int day) {
        if (month == 1 && day <= 10) return 6.0;
        if (month <= 2 || (month == 3 && day <= 2)) return -12.0;
        // Only 3 to 10 March get this far. With the usual lapse the ridge would freeze at 1 - 2.86
        // = -1.86 deg C during the rain; the last function below holds every station at +1.
        if (month == 3 && day <= 10) return 1.0;
        return kKeepStationValue;
      },
      [](int month, int day) {
        if (month == 3 && day == 3) return 60.0;
        return month <= 2 || (month == 3 && day <= 10) ? 0.0 : kKeepStationValue;
      },
      [](int month, int day) { return month == 3 && day >= 3 && day <= 10; }, 0.9);
}

void lateFrostThenAMildThaw(const fs::path& folder) {
  changeExampleWeather(
      folder,
      [](int month, int day) {
        if (month == 2 || (month == 3 && day <= 20)) return -18.0;
        // Days 1 to 20 have returned above, so this covers 21 to 31 March; January falls through
        // and keeps its values.
        if (month == 3) return 3.0;
        return kKeepStationValue;
      },
      [](int month, int day) {
        if (month == 3 && day == 21) return 30.0;
        return month == 2 || month == 3 ? 0.0 : kKeepStationValue;
      },
      [](int month, int day) { return month == 3 && day >= 21; }, 0.9);
}

void coldSnowyWinter(const fs::path& folder) {
  // Over the 59 days this adds up to 59 * 16 = 944 mm at each gauge.
  changeExampleWeather(
      folder, [](int month, int) { return month <= 2 ? -8.0 : kKeepStationValue; },
      [](int month, int) { return month <= 2 ? 16.0 : kKeepStationValue; });
}

void makeExampleWeatherHourly(const fs::path& folder, const HourlyWeather& w) {
  constexpr int kFirstSunlitHour = 7;   // the sunlit hours are those ending at 8 to 17 h
  constexpr int kLastSunlitHour = 17;
  constexpr int kStormFirstHour = 12;   // the storm's hours end at 13 to 18 h
  constexpr int kStormLastHour = 18;
  constexpr double kPi = 3.14159265358979323846;
  // Steps must be whole hours: 180 minutes give 3, hence eight records a day ending at 3, 6 and so
  // on to 24 h.
  const int hoursPerStep = w.stepMinutes / 60;
  // The share of the day's radiation of the hour that ends at `h`.
  const auto sunlit = [&](int h) {
    if (h <= kFirstSunlitHour || h > kLastSunlitHour) return 0.0;
    const double span = kLastSunlitHour - kFirstSunlitHour;  // [h]
    // Takes the sine at the middle of the hour, scaled so that its integral over the span is 1.
    // The hour ending at 8 h gets about 0.025 of the day, the one ending at 12 h about 0.155.
    return 0.5 * kPi / span * std::sin(kPi * (h - 0.5 - kFirstSunlitHour) / span);
  };
  const auto inWindow = [&](int month, int day) {
    // Month and day become one ordered number, 28 February 228 and 5 March 305, so the window
    // includes both ends but cannot run across a new year.
    const int at = month * 100 + day;
    return at >= w.firstMonth * 100 + w.firstDay && at <= w.lastMonth * 100 + w.lastDay;
  };
  std::vector<std::string> files = kExampleInputs;
  // The observed discharge gets the same window and steps as the inputs.
  files.push_back("observed_discharge");
  for (const std::string& input : files) {
    const bool precipitation = input == "precipitation";
    const bool radiation = input == "global_radiation";
    rewriteStationRecords(
        (folder / (input + ".dat")).string(),
        [&](int year, int month, int day, int, const std::vector<double>& values) {
          if (!inWindow(month, day)) return std::string();
          const bool storm = month == w.stormMonth && day == w.stormDay;
          std::string rows;
          for (int end = hoursPerStep; end <= 24; end += hoursPerStep) {
            double share = 0.0;  // of the day's amount
            // Sums the hours that the step covers: a 3-hour step ending at 15 h takes hours 13, 14
            // and 15, which is 3/24 = 0.125 of an evenly spread day.
            for (int h = end - hoursPerStep + 1; h <= end; ++h) {
              if (radiation) {
                share += sunlit(h);
              } else if (storm) {
                // Counts storm hours instead of a fraction of the day, to be multiplied by the
                // rain per hour below.
                share += h > kStormFirstHour && h <= kStormLastHour ? 1.0 : 0.0;
              } else {
                share += 1.0 / 24.0;
              }
            }
            std::ostringstream row;
            // The default of six significant digits would round the small hourly shares more
            // coarsely.
            row.precision(10);
            row << year << ' ' << month << ' ' << day << ' ' << end;
            for (double v : values) {
              // Rain per storm hour: 60 mm over six hours is 10 mm, so a 3-hour step ending at 15
              // h gets 30 mm and one ending at 12 h none. The file's own rain of that day is not
              // used.
              const double stormShare = w.stormRain / (kStormLastHour - kStormFirstHour);
              // Only precipitation and radiation are amounts to be divided; other values repeat
              // unchanged in every step.
              row << ' '
                  << (precipitation && storm ? share * stormShare
                      : precipitation || radiation ? v * share
                                                   : v);
            }
            rows += row.str() + '\n';
          }
          return rows;
        });
  }
  const fs::path path = folder / "small_basin.ctl";
  std::string control = readTextFile(path.string());
  replaceOnce(control, "[data_assimilation]\n1 ", "[data_assimilation]\n0 ");
  writeTextFile(path.string(), control);
}

}  // namespace halvo_test
