// Fuzz target of the dated text table reader: opens the input with a small
// byte budget (so that blocks are read again and again) and walks every row,
// reading its date and values, then jumps back and walks again.

#include <cstddef>
#include <cstdint>

#include "core/run_files.h"
#include "core/time_series_file.h"
#include "fuzz/fuzz_input.h"
#include "support/captured_diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = halvo_fuzz::inputFile("series.txt", halvo_fuzz::bytesOf(data, size));
  halvo_test::CapturedDiagnostics diagnostics;
  halvo_fuzz::runReader([&] {
    TimeSeriesFile file;
    RunFiles outsideRun;
    file.open(path, 0, 256, outsideRun, diagnostics.get());
    for (int pass = 0; pass < 2; ++pass) {
      file.setRow(-1);
      for (int row = 0; row < 10000; ++row) {
        file.nextRow();
        if (file.status() == TimeSeriesFile::kPastLastRow ||
            file.status() == TimeSeriesFile::kUnreadable ||
            file.status() == TimeSeriesFile::kOpenFailed) {
          break;
        }
        int year = 0, month = 0, day = 0, hour = 0;
        file.getRowDate(year, month, day, hour);
        for (int column = -1; column <= file.valueCount(); ++column) file.getValue(column);
      }
      file.advanceRows(-3);
      file.refillIfPending();
    }
    file.freeBuffers();
  });
  return 0;
}
