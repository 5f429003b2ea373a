// The unsaturated zone's section [unsatzon_model] of the storage content
// file: the subbasin parameters (to check that a continued run uses the
// same configuration) and the routing state of the subbasin runoff, i.e.
// the flow-time zones with the water on its way to the outlet and the
// outflows of the two linear storages of every component. The soil column
// itself restarts from its state grids and stacks.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "core/file_handle.h"
#include "core/storage_content.h"
#include "core/value_checks.h"
#include "soil/unsaturated_zone_model.h"

namespace {

constexpr int kStorageFileNotOpened = 64;
constexpr int kStorageFileMismatch = 71;
// The stored parameter lines: the values, the label of a mismatch and the
// description behind the values.
struct ParameterLine {
  const std::vector<double> unsatzonmodellklasse::*values;
  const char* label;
  const char* description;
};

const ParameterLine kParameterLines[] = {
    {&unsatzonmodellklasse::kelsqd, "m", "(kelsqd in min)\n"},
    {&unsatzonmodellklasse::kelsqi, "kelsqi", "(kelsqi in min)\n"},
    {&unsatzonmodellklasse::channelDensity, "flussdichte", "(drainage density)\n"},
    {&unsatzonmodellklasse::kelsqlatInverse, "kelsqlat",
     "(inverse recession constant for baseflow [needed when using no groundwater model])\n"},
    {&unsatzonmodellklasse::qbReduction, "Q0",
     "(max. baseflow [needed when using no groundwater model])\n"},
    {&unsatzonmodellklasse::snowRunoffFraction, "SR_Anteil",
     "(surface runoff fraction of snowmelt)\n"},
};

// The five fields of a flow-time zone; the routing state is written with
// every digit so that a continued run goes on exactly where the first ended.
void writeZone(std::FILE* f, const FlowTimeZone& z, const char* kind) {
  for (double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) storage_content::writeExact(f, v);
  std::fprintf(f, "(zoneFZT_%s.n/.sx/.zonenwert/.rel/.RelCellSum)\n", kind);
}

}  // namespace

std::string unsatzonmodellklasse::storageContentPath(bool forReading) const {
  std::string path = storageContentFileName;
  prefixDirectory(forReading ? initialStateDirectory : defaultOutputDirectory, path);
  return path;
}

void unsatzonmodellklasse::writeStorageContent(bool append) {
  const std::string path = storageContentPath(false);
  FileHandle file =
      storage_content::openForSection(diagnostics, path, append ? "a" : "w", "[unsatzon_model]");
  std::FILE* f = file.get();
  const int nsub = zoneCount;
  std::fprintf(f, "[unsatzon_model]\n%d (number of subasins)\n", nsub);
  for (int j = 1; j <= nsub; ++j) {
    std::fprintf(f, "%.0f\t", subbasinCode[static_cast<std::size_t>(j)]);
  }
  std::fputs("(code)\n", f);
  for (const ParameterLine& line : kParameterLines) {
    const std::vector<double>& values = this->*line.values;
    for (int j = 1; j <= nsub; ++j) std::fprintf(f, "%g ", values[static_cast<std::size_t>(j)]);
    std::fputs(line.description, f);
  }
  std::fprintf(f, "%d (number of tracers)\n", tracerCount);
  SubbasinRunoff& runoff = subbasinRunoff;
  for (int i = 0; i <= tracerCount; ++i) {
    std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", i);
    for (int j = 1; j <= nsub; ++j) {
      const int zones = runoff.zoneCount(j);
      std::fprintf(f, "%d %d (zone %d and maxzeit)\n", j, zones, j);
      for (int z = 1; z <= zones; ++z) {
        writeZone(f, runoff.directZone(i, j, z), "QD");
        writeZone(f, runoff.interflowZone(i, j, z), "QI");
      }
      storage_content::writeExact(f, runoff.QDd[i][j]);
      std::fprintf(f, "(QDd[%d][%d])\n", i, j);
      storage_content::writeExact(f, runoff.QIi[i][j]);
      std::fprintf(f, "(QIi[%d][%d])\n", i, j);
    }
  }
  std::fputs("\n", f);
  storage_content::closeSection(diagnostics, file, path, "[unsatzon_model]");
}

void unsatzonmodellklasse::reportStorageMismatch(const std::string& label, double control,
                                                 double stored) const {
  throwFatal(diagnostics, kStorageFileMismatch, "FATAL: error in storage file content reading ",
             label, ":\nvalue in actual control is:   ", control,
             "\nbut value in storage file is: ", stored, "\nHalvo throws... (storage content file ",
             storageContentPath(true), ")");
}

double unsatzonmodellklasse::readStoredNumber(std::FILE* file, const std::string& label,
                                              double control) const {
  double stored = 0.0;
  if (std::fscanf(file, "%lf", &stored) != 1) {
    // A number that cannot be read at all: the file does not belong to this
    // configuration either.
    throwFatal(diagnostics, kStorageFileMismatch, "FATAL: error in storage file content reading ",
               label, ":\nvalue in actual control is:   ", control,
               "\nbut the storage file holds no readable number there\nHalvo throws... (storage "
               "content file ",
               storageContentPath(true), ")");
  }
  return stored;
}

void unsatzonmodellklasse::requireStoredFlow(double value, int component,
                                             const std::string& item) const {
  storage_content::requireStoredFlow(diagnostics, value, component,
                                     "storage content file " + storageContentPath(true) +
                                         ", section [unsatzon_model], " + item);
}

void unsatzonmodellklasse::requireStoredZone(const FlowTimeZone& zone, int component,
                                             int subbasin, int index, const char* name) const {
  const std::string item = std::string(name) + "[" + std::to_string(component) + "][" +
                           std::to_string(subbasin) + "][" + std::to_string(index) + "]";
  storage_content::requireStoredZone(diagnostics, zone, component,
                                     "storage content file " + storageContentPath(true) +
                                         ", section [unsatzon_model], " + item);
}

void unsatzonmodellklasse::readStorageValue(std::FILE* file, double control,
                                            const std::string& label) const {
  const double stored = readStoredNumber(file, label, control);
  if (storage_content::disagrees(stored, control)) reportStorageMismatch(label, control, stored);
}

void unsatzonmodellklasse::readStorageContent() {
  using storage_content::skipRestOfLine;
  const std::string path = storageContentPath(true);
  FileHandle file = openFile(path, "rt");
  if (!file) {
    throwFatal(diagnostics, kStorageFileNotOpened, "FATAL: error opening storage content file ",
               path);
  }
  noteInputFile(path, InputUse::setUp);
  std::FILE* f = file.get();
  if (!storage_content::findSection(f, "unsatzon_model")) {
    throwFatal(diagnostics, kStorageFileMismatch,
               "FATAL: error locking for the section [unsatzon_model] in ", path);
  }
  const int nsub = zoneCount;
  // Counts and codes must agree exactly.
  auto expectExactly = [&](const std::string& label, double control) {
    const double stored = readStoredNumber(f, label, control);
    if (stored != control) reportStorageMismatch(label, control, stored);
  };
  expectExactly("number of subbasins", nsub);
  skipRestOfLine(f);
  for (int j = 1; j <= nsub; ++j) {
    expectExactly("subbasin code", subbasinCode[static_cast<std::size_t>(j)]);
  }
  skipRestOfLine(f);
  for (const ParameterLine& line : kParameterLines) {
    const std::vector<double>& values = this->*line.values;
    for (int j = 1; j <= nsub; ++j) {
      readStorageValue(f, values[static_cast<std::size_t>(j)], line.label);
    }
    skipRestOfLine(f);
  }
  expectExactly("number of tracers", tracerCount);
  skipRestOfLine(f);
  SubbasinRunoff& runoff = subbasinRunoff;
  for (int i = 0; i <= tracerCount; ++i) {
    expectExactly("actual tracers(0=runoff)", i);
    skipRestOfLine(f);
    for (int j = 1; j <= nsub; ++j) {
      const int zones = runoff.zoneCount(j);
      expectExactly("actual zone", j);
      expectExactly("maxzeit of actual subbasin", zones);
      skipRestOfLine(f);
      for (int z = 1; z <= zones; ++z) {
        for (FlowTimeZone* zone : {&runoff.directZone(i, j, z), &runoff.interflowZone(i, j, z)}) {
          const bool direct = zone == &runoff.directZone(i, j, z);
          const int fields = std::fscanf(f, "%lf %lf %lf %lf %lf", &zone->n, &zone->sx,
                                         &zone->zonenwert, &zone->rel, &zone->RelCellSum);
          if (fields != 5) {
            reportStorageMismatch(direct ? "number of fields for zonal statistics QD"
                                         : "number of fields for zonal statistics QI",
                                  5, fields < 0 ? 0 : fields);
          }
          requireStoredZone(*zone, i, j, z, direct ? "zoneFZT_QD" : "zoneFZT_QI");
          skipRestOfLine(f);
        }
      }
      runoff.QDd[i][j] = readStoredNumber(f, "QDd", runoff.QDd[i][j]);
      requireStoredFlow(runoff.QDd[i][j], i, "QDd[" + std::to_string(i) + "][" +
                                                 std::to_string(j) + "]");
      skipRestOfLine(f);
      runoff.QIi[i][j] = readStoredNumber(f, "QIi", runoff.QIi[i][j]);
      requireStoredFlow(runoff.QIi[i][j], i, "QIi[" + std::to_string(i) + "][" +
                                                 std::to_string(j) + "]");
      skipRestOfLine(f);
    }
  }
}
