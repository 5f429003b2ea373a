// The [SurfaceRoutingModel] section of the storage content file: the
// flow-time zones and the two storage outflows of every component and
// subbasin, so that a restarted run goes on routing the water on its way.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "core/file_handle.h"
#include "core/storage_content.h"
#include "lateral/surface_routing_model.h"

namespace {

const char* const kSection = "SurfaceRoutingModel";
// Version of the program that first stored the section.
const char* const kSectionVersion = "1.0";


// The five fields of a flow-time zone, every digit kept.
void writeZone(std::FILE* f, const FlowTimeZone& z, const char* kind) {
  for (double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) storage_content::writeExact(f, v);
  std::fprintf(f, "(zoneFZT_%s.n/.sx/.zonenwert/.rel/.RelCellSum)\n", kind);
}

// Closes the warning of a storage content file without the section.
std::string closingSentence() {
  return std::string(
             ". This means that the actual model run will not initialize the flow travel time "
             "zones for direct runoff and interflow, as it was before version ") +
         kSectionVersion + ".";
}

}  // namespace

void surfaceroutingclass::reportStorageMismatch(const std::string& description,
                                                double controlValue, double fileValue,
                                                const std::string& place) {
  throwFatal(diagnostics, 71, "FATAL: error in storage file content reading ", description,
             ":\nvalue in actual control is:   ", controlValue,
             "\nbut value in storage file is: ", fileValue, "\nHalvo throws...",
             place.empty() ? "" : " (", place, place.empty() ? "" : ")");
}

namespace {

// "[a][b]..." for the item names of stored values.
std::string indexText(std::initializer_list<int> indices) {
  std::string text;
  for (int i : indices) {
    text += '[';
    text += std::to_string(i);
    text += ']';
  }
  return text;
}

}  // namespace

void surfaceroutingclass::readStorageContent(const std::string& fileName, int readCode) {
  if (fileName.empty()) return;
  storageFileName = fileName;
  if (readCode == 0 || readCode == 2 || readCode == 4) return;
  std::string path = fileName;
  prefixDirectory(initialStateDirectory, path);
  // A continued run that adds surface routing continues from a file without
  // its state: surface routing then starts empty (the zones as built, the
  // storages 0), and the rest of the file is read by the other modules.
  FileHandle file = openFile(path, "r");
  runFiles.note(path, InputUse::setUp);
  if (!file) {
    writeEntry(diagnostics, "WARNING: error opening storage content file ", path,
               closingSentence());
    return;
  }
  storage_content::SectionLines in(diagnostics, file.get(), path,
                                   std::string("[") + kSection + "]");
  if (!in.find(kSection)) {
    writeEntry(diagnostics, "WARNING: error locking for the section [", kSection, "] in ", path,
               closingSentence());
    return;
  }
  auto expect = [&](const std::string& what, double control, const std::string& label) {
    const double v = in.next(1, label)[0];
    if (v != control) reportStorageMismatch(what, control, v, in.place());
  };
  auto place = [&](const std::string& item) { return in.place() + ", " + item; };
  expect("number of subbasins", zoneCount, "(number of subasins)");
  expect("number of tracers", tracerCount, "(number of tracers)");
  for (int c = 0; c <= tracerCount; ++c) {
    const auto sc = static_cast<std::size_t>(c);
    expect("actual tracers(0=runoff)", c, "(0=runoff, 1...9 = tracers)");
    for (int j = 1; j <= zoneCount; ++j) {
      const auto sj = static_cast<std::size_t>(j);
      const std::vector<double> pair = in.next(2, "(zone " + std::to_string(j) + " and maxzeit)");
      if (pair[0] != j) reportStorageMismatch("actual zone", j, pair[0], in.place());
      const int m = static_cast<int>(maxFlowTime[sj]);
      // Compared as read: a stored value beyond the int range or a fraction
      // does not fit (a cast would be undefined or truncate it).
      if (pair[1] != static_cast<double>(m)) {
        reportStorageMismatch("maxzeit of actual subbasin", m, pair[1], in.place());
      }
      for (int z = 1; z <= m; ++z) {
        for (auto* zones : {&directZones, &interflowZones}) {
          const char* kind = zones == &directZones ? "zoneFZT_QD" : "zoneFZT_QI";
          const std::vector<double> v =
              in.next(5, std::string("(") + kind + ".n/.sx/.zonenwert/.rel/.RelCellSum)");
          FlowTimeZone& zone = (*zones)[sc][sj][static_cast<std::size_t>(z)];
          zone = FlowTimeZone{v[0], v[1], v[2], v[3], v[4]};
          const std::string item = place(kind + indexText({c, j, z}));
          for (const storage_content::StoredEntry& entry :
               storage_content::storedZoneEntries(zone, c)) {
            requireValue(diagnostics, storage_content::kSectionMismatch, entry.value, entry.range,
                         item + entry.suffix);
          }
        }
      }
      const std::string index = indexText({c, j});
      double q = in.next(1, "(QDd" + index + ")")[0];
      requireValue(diagnostics, storage_content::kSectionMismatch, q,
                   storage_content::storedFlowRange(c), place("QDd" + index));
      directOutflow[c][j] = q;
      q = in.next(1, "(QIi" + index + ")")[0];
      requireValue(diagnostics, storage_content::kSectionMismatch, q,
                   storage_content::storedFlowRange(c), place("QIi" + index));
      interflowOutflow[c][j] = q;
    }
  }
}

void surfaceroutingclass::writeStorageContent(bool append) {
  if (storageFileName.empty()) return;
  std::string path = storageFileName;
  prefixDirectory(defaultOutputDirectory, path);
  const std::string section = std::string("[") + kSection + "]";
  FileHandle file =
      storage_content::openForSection(diagnostics, path, append ? "a" : "w", section);
  std::FILE* f = file.get();
  std::fprintf(f, "[SurfaceRoutingModel]\n");
  std::fprintf(f, "%d (number of subasins)\n", zoneCount);
  std::fprintf(f, "%d (number of tracers)\n", tracerCount);
  for (int c = 0; c <= tracerCount; ++c) {
    const auto sc = static_cast<std::size_t>(c);
    std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", c);
    for (int j = 1; j <= zoneCount; ++j) {
      const auto sj = static_cast<std::size_t>(j);
      const int m = static_cast<int>(maxFlowTime[sj]);
      std::fprintf(f, "%d %d (zone %d and maxzeit)\n", j, m, j);
      for (int z = 1; z <= m; ++z) {
        writeZone(f, directZones[sc][sj][static_cast<std::size_t>(z)], "QD");
        writeZone(f, interflowZones[sc][sj][static_cast<std::size_t>(z)], "QI");
      }
      storage_content::writeExact(f, directOutflow[c][j]);
      std::fprintf(f, "(QDd[%d][%d])\n", c, j);
      storage_content::writeExact(f, interflowOutflow[c][j]);
      std::fprintf(f, "(QIi[%d][%d])\n", c, j);
    }
  }
  std::fprintf(f, "\n");
  storage_content::closeSection(diagnostics, file, path, section);
}
