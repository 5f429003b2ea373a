#include "core/storage_content.h"

#include <algorithm>
#include <cmath>

#include "core/diagnostics_stream.h"
#include "core/flow_time_zone.h"
#include "core/value_checks.h"

namespace storage_content {

bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = std::fgetc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(file)) line.push_back(static_cast<char>(c));
  return true;
}

void skipRestOfLine(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
}

bool findSection(std::FILE* file, const std::string& name) {
  std::string line;
  while (readLine(file, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

bool disagrees(double stored, double held) {
  if (stored == 0.0) return held != 0.0;
  return std::fabs((stored - held) / stored) > kStoredValueTolerance;
}

void writeExact(std::FILE* file, double value, const char* after) {
  std::fprintf(file, kExactNumber, value);
  std::fputs(after, file);
}

FileHandle openForSection(DiagnosticsStream* diagnostics, const std::string& path,
                          const char* mode, const std::string& section) {
  FileHandle file = openFile(path, mode);
  if (!file) {
    throwFatal(diagnostics, kFileNotOpened, "FATAL: error opening storage content file ", path,
               " for writing: the section ", section, " is not stored");
  }
  return file;
}

void closeSection(DiagnosticsStream* diagnostics, FileHandle& file, const std::string& path,
                  const std::string& section) {
  if (!closeFile(file)) {
    throwFatal(diagnostics, kFileNotWritten, "FATAL: write error in storage content file ", path,
               " (disk full?): the section ", section, " is incomplete");
  }
}

bool readLabelledLine(std::FILE* file, const std::string& label, std::string& line) {
  const long start = std::ftell(file);
  if (readLine(file, line) && line.find(label) != std::string::npos) return true;
  std::fseek(file, start, SEEK_SET);
  return false;
}

void requireStoredFlow(DiagnosticsStream* diagnostics, double value, int component,
                       const std::string& place) {
  const ValueRange accepted = component == 0
                                  ? range::between(0.0, kLargestStoredFlowDepth).in("mm per step")
                                  : range::finite();
  ::requireInRange(diagnostics, kSectionMismatch, value, accepted, place);
}

void requireStoredZone(DiagnosticsStream* diagnostics, const FlowTimeZone& zone, int component,
                       const std::string& place) {
  ::requireInRange(diagnostics, kSectionMismatch, zone.n, range::nonNegative(), place + ".n");
  ::requireInRange(diagnostics, kSectionMismatch, zone.zonenwert, range::finite(),
                   place + ".zonenwert");
  ::requireInRange(diagnostics, kSectionMismatch, zone.rel, range::fraction(), place + ".rel");
  ::requireInRange(diagnostics, kSectionMismatch, zone.RelCellSum, range::nonNegative(),
                   place + ".RelCellSum");
  // The water in transit is at most the largest depth a step can bring,
  // over the weight of the cells it came from.
  const ValueRange transit =
      component == 0
          ? range::between(0.0, kLargestStoredFlowDepth * std::max({1.0, zone.n, zone.RelCellSum}))
                .in("mm x cell weight")
          : range::finite();
  ::requireInRange(diagnostics, kSectionMismatch, zone.sx, transit, place + ".sx");
}

}  // namespace storage_content
