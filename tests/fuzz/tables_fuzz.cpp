// Fuzz target of the land-use, multilayer land-use and soil table readers:
// the input is a control file whose three table sections are read as the
// set-up object reads them, for both soil model kinds.

#include <cstddef>
#include <cstdint>

#include "core/model_object.h"
#include "core/run_files.h"
#include "fuzz/fuzz_input.h"
#include "support/captured_diagnostics.h"
#include "tables/landuse_record.h"
#include "tables/multilayer_landuse_record.h"
#include "tables/soil_type_record.h"

namespace {

// Reads one table section from the start of the control file at `path`.
template <class Reader>
void readTable(DiagnosticsStream* diagnostics, const std::string& path, Reader&& read) {
  RunFiles outsideRun;
  modelobject reader(diagnostics, path, outsideRun);
  reader.moduleName = "defaultini";
  halvo_fuzz::runReader([&] {
    reader.openControlFile();
    read(reader);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = halvo_fuzz::inputFile("tables.ctl", halvo_fuzz::bytesOf(data, size));
  halvo_test::CapturedDiagnostics diagnostics;
  readTable(diagnostics.get(), path, [](modelobject& r) { readMultilayerLanduseSection(r); });
  for (int soilModelKind : {1, 2}) {
    readTable(diagnostics.get(), path,
              [&](modelobject& r) { readLanduseTableSection(r, soilModelKind); });
    readTable(diagnostics.get(), path,
              [&](modelobject& r) { readSoilTableSection(r, soilModelKind); });
  }
  return 0;
}
