#pragma once
// A diagnostics stream for unit tests that keeps what the code under test
// writes: the console text in a string, the XML file in a temporary folder.

#include <memory>
#include <sstream>
#include <string>

#include "core/diagnostics_stream.h"
#include "support/test_support.h"

namespace halvo_test {

// A diagnostics stream writing its console text into a string and its XML
// file into a temporary folder.
class CapturedDiagnostics {
 public:
  CapturedDiagnostics()
      : stream_(std::make_unique<DiagnosticsStream>(console_, folder_.file("diag.xml"),
                                                    kLevelDebug)) {}
  DiagnosticsStream* get() { return stream_.get(); }
  // Everything written to the console so far.
  std::string text() const { return console_.str(); }
  // Whether the XML file holds an entry of `level` whose text contains
  // `fragment` (as the file writes it: line feeds become ";").
  bool hasEntry(int level, const std::string& fragment) const;

 private:
  TempDir folder_;
  std::ostringstream console_;
  std::unique_ptr<DiagnosticsStream> stream_;
};

}  // namespace halvo_test
