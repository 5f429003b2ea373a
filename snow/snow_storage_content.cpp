// The snow model's section of the storage content file: the outflows of
// the three glacier linear storages of every subbasin, written at the end
// of a run and read at the start of the next. The snow cover itself
// restarts from its storage grids.

#include <cstdio>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "core/file_handle.h"
#include "core/storage_content.h"
#include "snow/snow_model.h"

namespace {

// A storage content file that cannot be opened for reading.
constexpr int kFileNotOpened = 64;

// The glacier storages of the section, in the order of its lines.
struct StorageLine {
  std::vector<double>* values;
  const char* label;
};

}  // namespace

void schneemodellklasse::reportStorageMismatch(const std::string& text, double control,
                                               double stored) {
  throwFatal(diagnostics, 71, "FATAL: (snow model) error in storage file content reading ", text,
             ":\nvalue in actual control is:   ", control, "\nbut value in storage file is: ",
             stored, "\nHalvo throws...");
}

int schneemodellklasse::readStorageValue(double control, const std::string& text) {
  double stored = 0.0;
  if (storageFile == nullptr || std::fscanf(storageFile.get(), "%lf", &stored) != 1) return 0;
  if (storage_content::disagrees(stored, control)) reportStorageMismatch(text, control, stored);
  return 1;
}

void schneemodellklasse::readStorageContent(const std::string& fileName, int readMode) {
  if (flowControl == 0) return;
  if (fileName.empty() || readMode == 2 || readMode == 4) return;
  storageFileName = fileName;
  if (readMode == 0 || !hasGlacierGrid()) return;

  std::string path = fileName;
  prefixDirectory(initialStateDirectory, path);
  // A continued run whose stored state is incomplete stops: a cold start
  // of the glacier storages would silently lose the melt on its way.
  storageFile = openFile(path, "r");
  if (!storageFile) {
    throwFatal(diagnostics, kFileNotOpened,
               "FATAL: in snow/glacier model: error opening storage content file ", path,
               ": the state of the glacier storages is missing");
  }
  runFiles.note(path, InputUse::setUp);
  storage_content::SectionLines in(diagnostics, storageFile.get(), path, "[snow_model]");
  if (!in.find("snow_model")) {
    storageFile.reset();
    throwFatal(diagnostics, storage_content::kSectionMismatch,
               "FATAL: in snow/glacier model: [snow_model] not found in storage content file ",
               path, ": the state of the glacier storages is missing");
  }
  const int count = subbasins.zoneCount;
  const double stored = in.next(1, "(number of subasins)")[0];
  if (stored != count) {
    storageFile.reset();
    reportStorageMismatch("number of subbasins", count, stored);
  }
  // Each line: the subbasin's number, then the outflow of one store [mm per
  // step over the subbasin's glaciers].
  const StorageLine lines[] = {{&Qice_els, "(TG code and Qice_slr value)"},
                               {&Qfirn_els, "(TG code and Qfirn_slr value)"},
                               {&Qsnow_els, "(TG code and Qsnow_slr value)"}};
  for (int i = 1; i <= count; ++i) {
    for (const StorageLine& line : lines) {
      const std::vector<double> v = in.next(2, line.label);
      if (v[0] != i) {
        storageFile.reset();
        reportStorageMismatch("subbasin code", i, v[0]);
      }
      requireValue(diagnostics, storage_content::kSectionMismatch, v[1],
                   storage_content::storedFlowRange(0), in.place());
      (*line.values)[static_cast<std::size_t>(i)] = v[1];
    }
  }
  storageFile.reset();
}

void schneemodellklasse::writeStorageContent(bool append) {
  if (storageFileName.empty()) return;
  std::string path = storageFileName;
  prefixDirectory(defaultOutputDirectory, path);
  const char* const section = "[snow_model]";
  storageFile = storage_content::openForSection(diagnostics, path, append ? "a" : "w", section);
  std::FILE* file = storageFile.get();
  const int count = subbasins.zoneCount;
  std::fprintf(file, "[snow_model]\n");
  std::fprintf(file, "%d (number of subasins)\n", count);
  const StorageLine lines[] = {{&Qice_els, "(TG code and Qice_slr value)\n"},
                               {&Qfirn_els, "(TG code and Qfirn_slr value)\n"},
                               {&Qsnow_els, "(TG code and Qsnow_slr value)\n"}};
  for (int i = 1; i <= count; ++i) {
    for (const StorageLine& line : lines) {
      // Without glacier storages the section holds zeros.
      const double value = line.values->empty() ? 0.0 : (*line.values)[static_cast<std::size_t>(i)];
      std::fprintf(file, "%d\t", i);
      storage_content::writeExact(file, value, line.label);
    }
  }
  std::fprintf(file, "\n");
  storage_content::closeSection(diagnostics, storageFile, path, section);
}
