// Fuzz target of the control-file reading: the input is a control file that
// the set-up object preprocesses (comments, symbols, joiners) and whose
// sections it reads as the program does before it reads any grid: output
// settings, standard grid definitions, model time, land-use, multilayer and
// soil tables, irrigation table and radiation correction.

#include <cstddef>
#include <cstdint>

#include "app/defaultini.h"
#include "core/grid_registry.h"
#include "core/run_files.h"
#include "fuzz/fuzz_input.h"
#include "support/captured_diagnostics.h"

namespace {

// Stages of the set-up that read only the control file.
constexpr int kControlFileStages = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The working directory stays as it is (libFuzzer reads its corpus by
  // relative names); these stages only read the files the control file
  // names, the preprocessed copy goes beside the control file.
  const std::string path = halvo_fuzz::inputFile("run.ctl", halvo_fuzz::bytesOf(data, size));
  halvo_test::CapturedDiagnostics diagnostics;
  GridRegistry registry;
  int error = -1;
  RunFiles outsideRun;
  defaultini setup(error, diagnostics.get(), path, nullptr, 200, kLayeredSoilModel, &registry,
                   outsideRun);
  setup.gridOpenRetryWait = [](std::chrono::milliseconds) {};
  halvo_fuzz::runReader([&] {
    bool done = false;
    for (int stage = 0; stage < kControlFileStages && !done; ++stage) setup.initStep(done);
  });
  setup.deleteModule();
  return 0;
}
