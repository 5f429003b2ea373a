// The [soil_model] section of the storage content file: the parameters as
// held (a check that the file belongs to the same configuration), the
// flow-time zones with the direct flow in transit, and the content of the
// direct-flow storage. The cells restart from the state grids.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "core/file_handle.h"
#include "core/storage_content.h"
#include "topmodel/topmodel_soil_model.h"

namespace {

// Relative difference above which a stored parameter does not match.
constexpr double kStoredValueTolerance = storage_content::kStoredValueTolerance;

const char* const kSection = "[soil_model]";
// Labels of the stores behind each subbasin's QD line, up to the subbasin
// number: "(QBB[1])", "(SDmean[1])".
const char* const kSlowBaseflowLabel = "(QBB[";
const char* const kMeanDeficitLabel = "(SDmean[";

// One stored parameter row: the field and the label of the row.
struct StoredRow {
  double TopmodelSubbasinParameters::*field;
  const char* label;     // label in messages
  const char* rowLabel;  // text after the values
};

const StoredRow kStoredRows[] = {
    {&TopmodelSubbasinParameters::m, "m", "(m:\trecession constant)\n"},
    {&TopmodelSubbasinParameters::Tkorr, "Tkorr",
     "(Tkorr:\ttransmissivity scaling for saturated zone)\n"},
    {&TopmodelSubbasinParameters::Kkorr, "Kkorr",
     "(Kkorr:\ttransmissivity scaling for unsaturated zone)\n"},
    {&TopmodelSubbasinParameters::kQD, "k_ELS_QD", "(k_ELS_QD:\trecession constant surface flow)\n"},
    {&TopmodelSubbasinParameters::SHmax, "SD_QI_lim",
     "(SD_QI_lim:\tmaximum interflow storage capacity)\n"},
    {&TopmodelSubbasinParameters::kQI, "k_ELS_QI", "(k_ELS_QI:\trecession constant interflow)\n"},
    {&TopmodelSubbasinParameters::SUZini, "anffuell",
     "(anffuell:\tinitial interflow storage content)\n"},
    {&TopmodelSubbasinParameters::SDini, "anfdefi", "(anfdefi:\tinitial saturation deficit)\n"},
    {&TopmodelSubbasinParameters::Pgrenz, "Pgrenz",
     "(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)\n"},
    {&TopmodelSubbasinParameters::Rrueck, "rueck",
     "(rueck:\treinfiltrating fraction of infiltration excess)\n"},
    {&TopmodelSubbasinParameters::QDsnow, "SR_Anteil",
     "(SR_Anteil:\tsurface runoff fraction of snowmelt)\n"},
};

void skipLine(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
}

// Reads one line (without its line feed); false at the end of the file.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = std::fgetc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(file)) line.push_back(static_cast<char>(c));
  return true;
}

}  // namespace

void bodenmodellklasse::writeStorageContent() {
  std::string name = storageContentFileName;
  prefixDirectory(defaultOutputDirectory, name);
  FileHandle file =
      storage_content::openForSection(diagnostics, name, appendStorageSection ? "a" : "w", kSection);
  std::FILE* f = file.get();
  std::fprintf(f, "[soil_model]\n%d (number of subasins)\n", zoneCount);
  for (int i = 1; i <= zoneCount; ++i) std::fprintf(f, "%.0f\t", zoneTable[i].code);
  std::fputs("(code)\n", f);
  for (const StoredRow& row : kStoredRows) {
    for (int i = 1; i <= zoneCount; ++i) {
      std::fprintf(f, "%g\t", parameters[static_cast<std::size_t>(i)].*row.field);
    }
    std::fputs(row.rowLabel, f);
  }
  for (int i = 1; i <= zoneCount; ++i) {
    const auto s = static_cast<std::size_t>(i);
    const int zones = static_cast<int>(maxzeit[s]);
    std::fprintf(f, "%d %d (zone %d and maxzeit)\n", i, zones, i);
    for (int k = 1; k <= zones; ++k) {
      const FlowTimeZone& z = flowTimeZones[s][static_cast<std::size_t>(k)];
      for (double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) {
        storage_content::writeExact(f, v);
      }
      std::fputs("(zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n", f);
    }
    storage_content::writeExact(f, QD[s]);
    std::fprintf(f, "(QD[%d])\n", i);
    // The stores a continued run needs besides QD: the slow baseflow store
    // and the mean saturation deficit the next step's baseflow starts from.
    storage_content::writeExact(f, QBB[s]);
    std::fprintf(f, "%s%d])\n", kSlowBaseflowLabel, i);
    storage_content::writeExact(f, meanSaturationDeficit[s]);
    std::fprintf(f, "%s%d])\n", kMeanDeficitLabel, i);
  }
  std::fputs("\n", f);
  storage_content::closeSection(diagnostics, file, name, kSection);
}

void bodenmodellklasse::reportStorageMismatch(const std::string& label, double held,
                                              double inFile) {
  throwFatal(diagnostics, 71, "FATAL: error in storage file content reading ", label,
             ":\nvalue in actual control is:   ", held, "\nbut value in storage file is: ", inFile,
             "\nHalvo throws...");
}

namespace {

// A stored number that cannot be read at all: the file does not belong to
// this configuration either.
[[noreturn]] void throwUnreadable(DiagnosticsStream* diagnostics, const std::string& label,
                                  double held) {
  throwFatal(diagnostics, 71, "FATAL: error in storage file content reading ", label,
             ":\nvalue in actual control is:   ", held,
             "\nbut the storage file holds no readable number there\nHalvo throws...");
}

}  // namespace

void bodenmodellklasse::readStorageValue(std::FILE* file, double held, const std::string& label) {
  double v = 0.0;
  if (std::fscanf(file, "%lf", &v) != 1) throwUnreadable(diagnostics, label, held);
  const bool mismatch = v != 0.0 ? std::fabs((v - held) / v) > kStoredValueTolerance : held != 0.0;
  if (mismatch) reportStorageMismatch(label, held, v);
}

void bodenmodellklasse::readStorageContent() {
  std::string name = storageContentFileName;
  prefixDirectory(initialStateDirectory, name);
  FileHandle file = openFile(name, "rt");
  if (!file) throwFatal(diagnostics, 64, "FATAL: error opening storage content file ", name);
  noteInputFile(name, InputUse::setUp);
  std::FILE* f = file.get();
  std::string line;
  bool found = false;
  while (!found && readLine(f, line)) found = line.find("soil_model") != std::string::npos;
  if (!found) {
    throwFatal(diagnostics, 71, "FATAL: error locking for the section soil_model in ",
               storageContentFileName);
  }
  auto readInteger = [&](const std::string& label, int held) {
    int v = 0;
    if (std::fscanf(f, "%d", &v) != 1) throwUnreadable(diagnostics, label, held);
    return v;
  };
  if (const int count = readInteger("number of subbasins", zoneCount); count != zoneCount) {
    reportStorageMismatch("number of subbasins", zoneCount, count);
  }
  skipLine(f);
  for (int i = 1; i <= zoneCount; ++i) {
    const int held = static_cast<int>(zoneTable[i].code);
    if (const int code = readInteger("subbasin code", held); code != held) {
      reportStorageMismatch("subbasin code", held, code);
    }
  }
  skipLine(f);
  for (const StoredRow& row : kStoredRows) {
    for (int i = 1; i <= zoneCount; ++i) {
      readStorageValue(f, parameters[static_cast<std::size_t>(i)].*row.field, row.label);
    }
    skipLine(f);
  }
  for (int i = 1; i <= zoneCount; ++i) {
    const auto s = static_cast<std::size_t>(i);
    const int zone = readInteger("actual zone", i);
    const int zones = readInteger("maxzeit of actual subbasin", static_cast<int>(maxzeit[s]));
    skipLine(f);
    if (zone != i) reportStorageMismatch("actual zone", i, zone);
    if (zones != static_cast<int>(maxzeit[s])) {
      reportStorageMismatch("maxzeit of actual subbasin", maxzeit[s], zones);
    }
    for (int k = 1; k <= zones; ++k) {
      FlowTimeZone& z = flowTimeZones[s][static_cast<std::size_t>(k)];
      const int fields = std::fscanf(f, "%lf %lf %lf %lf %lf", &z.n, &z.sx, &z.zonenwert, &z.rel,
                                     &z.RelCellSum);
      if (fields != 5) {
        reportStorageMismatch("number of fields for zonal statistics QD", 5,
                              fields < 0 ? 0 : fields);
      }
      skipLine(f);
    }
    if (std::fscanf(f, "%lf", &QD[s]) != 1) throwUnreadable(diagnostics, "QD", QD[s]);
    skipLine(f);
    // Files written before these lines existed lack them: QBB then starts
    // from QBBini and the deficit from the cells, as before.
    readStoredState(f, kSlowBaseflowLabel, i, QBB[s]);
    readStoredState(f, kMeanDeficitLabel, i, meanSaturationDeficit[s]);
  }
}

void bodenmodellklasse::readStoredState(std::FILE* file, const char* label, int subbasin,
                                        double& value) {
  std::string line;
  const std::string expected = std::string(label) + std::to_string(subbasin) + "])";
  if (!storage_content::readLabelledLine(file, label, line)) return;
  char* end = nullptr;
  const double stored = std::strtod(line.c_str(), &end);
  std::size_t rest = static_cast<std::size_t>(end - line.c_str());
  while (rest < line.size() && line[rest] == ' ') ++rest;
  if (end == line.c_str() || line.compare(rest, std::string::npos, expected) != 0) {
    throwFatal(diagnostics, storage_content::kSectionMismatch,
               "FATAL: error in storage file content reading ", expected,
               ":\nthe line holds no number of this subbasin: ", line, "\nHalvo throws...");
  }
  value = stored;
}
