#pragma once
// Helpers of the meteorological tests: captured diagnostics with their XML
// lines, the thrown code of a failing call, and small input files.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/meteo_values.h"
#include "core/model_date.h"
#include "meteo/station_input.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace meteo_test {

using Diagnostics = halvo_test::CapturedDiagnostics;
using halvo_test::thrownCode;

// The stations' nodata value in the interpolation tests, and the value the
// interpolation gives a cell it has no station value for (-nodata - 1).
inline constexpr double kNodataValue = 9999.0;
inline constexpr double kNoValue = -10000.0;

inline ModelDate date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  return ModelDate{hour, day, month, year};
}

// One station of a test: position [m], altitude [m] and value.
struct Station {
  double x, y, altitude, value;
};

// A station table (1-based, as the readers fill it) of the given stations.
inline StationTable stationTable(const std::vector<Station>& stations) {
  StationTable table;
  table.count = static_cast<int>(stations.size());
  table.x.assign(1, 0.0);
  table.y.assign(1, 0.0);
  table.altitude.assign(1, 0.0);
  table.value.assign(1, 0.0);
  for (const auto& s : stations) {
    table.x.push_back(s.x);
    table.y.push_back(s.y);
    table.altitude.push_back(s.altitude);
    table.value.push_back(s.value);
  }
  return table;
}

// A station file of three stations A, B and C at `altitudes` [m] with one
// record a day from 1 `month` 2000, hour 24; each row of `days` holds the
// three stations' values as written.
inline std::string stationFileOfDays(const std::vector<std::vector<std::string>>& days,
                                     const std::string& altitudes = "500 900 1400",
                                     int month = 1) {
  std::string text =
      "stations of the test basin\n"
      "YY MM DD HH " + altitudes + "\n"
      "YY MM DD HH 1000 2000 3000\n"
      "YY MM DD HH 5000 6000 7000\n"
      "YY MM DD HH A B C\n";
  int day = 0;
  for (const auto& values : days) {
    text += "2000 " + std::to_string(month) + " " + std::to_string(++day) + " 24";
    for (const auto& v : values) text += " " + v;
    text += "\n";
  }
  return text;
}

// A rule for `quantity` as the interpolator hands it over.
inline StationValueRule ruleFor(MeteoQuantity quantity, double scalingFactor = 1.0) {
  StationValueRule rule;
  rule.bounds = &meteoBounds(quantity);
  rule.scalingFactor = scalingFactor;
  rule.inputPlace = "[test]: control file t.ctl, section [test], line 3 (interpolation method)";
  return rule;
}

}  // namespace meteo_test
