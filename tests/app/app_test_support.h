#pragma once
// Helpers of the set-up tests: a diagnostics stream whose console text can be
// inspected, and the exit status of a program run.

#include <memory>
#include <sstream>
#include <string>

#include "core/diagnostics_stream.h"
#include "support/test_support.h"

namespace halvo_test {

// A diagnostics stream writing its console text into a string and its file
// into a temporary folder.
class CapturedDiagnostics {
 public:
  CapturedDiagnostics()
      : stream_(std::make_unique<DiagnosticsStream>(console_, folder_.file("diag.xml"),
                                                    kLevelDebug)) {}
  DiagnosticsStream* get() { return stream_.get(); }
  std::string text() const { return console_.str(); }

 private:
  TempDir folder_;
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

}  // namespace halvo_test
