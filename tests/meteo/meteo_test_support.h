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

// A diagnostics stream writing its console text into a string and its XML
// file into a temporary folder.
class Diagnostics {
 public:
  Diagnostics()
      : stream_(std::make_unique<DiagnosticsStream>(console_, folder_.file("diag.xml"),
                                                    kLevelDebug)) {}
  DiagnosticsStream* get() { return stream_.get(); }
  std::string console() const { return console_.str(); }
  // Whether the XML file holds an entry of `level` whose text contains
  // `fragment` (as the file writes it: line feeds become ";").
  bool hasEntry(int level, const std::string& fragment) const {
    std::istringstream lines(halvo_test::readTextFile(folder_.file("diag.xml")));
    const std::string head = "<line level=\"" + std::to_string(level) + "\"";
    for (std::string line; std::getline(lines, line);) {
      if (line.find(head) != std::string::npos && line.find(fragment) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

 private:
  halvo_test::TempDir folder_;
  std::ostringstream console_;
  std::unique_ptr<DiagnosticsStream> stream_;
};

// Runs `body`, which must throw an int code; returns the code, or -1 when
// nothing (or something else) was thrown.
template <class Body>
int thrownCode(Body&& body) {
  try {
    body();
  } catch (int code) {
    return code;
  } catch (...) {
    return -2;
  }
  return -1;
}

inline ModelDate date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  return ModelDate{hour, day, month, year};
}

}  // namespace meteo_test
