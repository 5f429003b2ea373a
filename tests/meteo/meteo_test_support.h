#pragma once
// Helpers of the meteorological tests: captured diagnostics with their XML
// lines, the thrown code of a failing call, and small input files.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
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

}  // namespace meteo_test
