#pragma once
// Helpers of the meteorological tests: captured diagnostics with their XML
// lines, the thrown code of a failing call, and small input files.

#include <memory>
#include <sstream>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "meteo/station_input.h"
#include "support/test_support.h"

namespace meteo_test {

using Diagnostics = halvo_test::CapturedDiagnostics;
using halvo_test::thrownCode;

inline ModelDate date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  return ModelDate{hour, day, month, year};
}

}  // namespace meteo_test
