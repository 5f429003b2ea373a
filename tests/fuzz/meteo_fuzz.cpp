// Fuzz target of the meteorological input files: the first byte chooses the
// reader, the rest is the file. 0: a station file (method 1), 1: a station
// file with one additional column, 2: a regression file (method 2, text or
// binary), 3: a grid list of ready grids (method 9). The file is set up for
// a start on 1 January 2003, 24 h, and stepped record by record to the end
// of its data, rewound once and stepped again, as over a spin-up.

#include <cstddef>
#include <cstdint>

#include "core/run_files.h"
#include "fuzz/fuzz_input.h"
#include "meteo/station_input.h"
#include "support/captured_diagnostics.h"

namespace {

constexpr int kMaxSteps = 400;

void stepToEnd(MeteoInput& input) {
  for (int step = 0; step < kMaxSteps && !input.isEndOfData(); ++step) input.advanceRecord();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunFiles outsideRun;
  if (size == 0) return 0;
  const int kind = data[0] % 4;
  const std::string path = halvo_fuzz::inputFile("meteo.dat", halvo_fuzz::bytesOf(data + 1, size - 1));
  halvo_test::CapturedDiagnostics diagnostics;
  const int methods[] = {1, 1, 2, 9};
  const ModelDate start{24, 1, 1, 2003};
  const ModelDate end{24, 31, 12, 2003};
  MeteoInput input(diagnostics.get(), "temperature", methods[kind], 9999.0, start, end, outsideRun);
  halvo_fuzz::runReader([&] {
    if (kind == 2) {
      input.setUp({}, {path});
    } else {
      input.setUp({{path, kind == 1 ? 1 : 0}}, {});
    }
    stepToEnd(input);
    input.rewindInput();
    stepToEnd(input);
  });
  return 0;
}
