// Special output per step: one row per file with the values at the points,
// collected in the file's buffer and appended to the file when it is full,
// on a flush request and at the end of the run.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "core/file_handle.h"
#include "core/interrupt_handling.h"
#include "core/zonal_statistic.h"
#include "output/point_series_output.h"

double SpecialOutputEntity::valueAt(std::size_t k) const {
  const int row = rows[k];
  const int column = columns[k];
  const SpecialOutputClass* owner = file != nullptr ? file->owner : nullptr;
  if (gridIndex == 0 || owner == nullptr) return kNodata;
  // Cells outside the model area, or computed by another process, have no value.
  const GridMatrix regions = owner->mpiRegionGrid;
  const double region = regions != nullptr && regions[row] != nullptr ? regions[row][column] : -1.0;
  if (!std::isfinite(region) || std::trunc(region) != owner->mpiRank) return kNodata;

  const bool rowHere = row >= geometry.firstRow && row <= geometry.lastRow;
  const bool columnHere = column >= 1 && column <= geometry.ncols;
  const GridRegistryEntry& entry = (*registry)[gridIndex];
  if (entry.stack != nullptr && !levels.empty()) {
    const int level = levels[k];
    if (!rowHere || !columnHere || level < 1 || level > entry.layerCount) return kNodata;
    return entry.stack[row][column][level];
  }
  if (!rowHere || !columnHere || entry.data == nullptr) return kNodata;
  return entry.data[row][column];
}

void SpecialOutputEntity::gatherValues(SpecialOutputRow& row, int firstColumn, int substepFlag,
                                       int substep) const {
  // Grids that are not summed are taken once, at the end of the step.
  if (!summing && substepFlag != 0) return;
  for (int k = 0; k < pointCount; ++k) {
    const double value = valueAt(static_cast<std::size_t>(k));
    double& column = row.values[static_cast<std::size_t>(firstColumn + k)];
    if (value == kNodata) {
      column = kNodata;
    } else if (!summing) {
      column = value;
    } else if (substepFlag != 0) {
      // The sum over the sub-steps of the step; the end-of-step call keeps it.
      column = substep < 2 ? value : column + value;
    }
  }
}

void SpecialOutputFile::appendRow(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year, int substepFlag, int substep) {
  if (newRow) {
    ++bufferedRows;
    SpecialOutputRow& row = rows[static_cast<std::size_t>(bufferedRows)];
    row.year = year;
    row.month = month;
    row.day = day;
    row.hour = hour;
    newRow = false;
  }
  SpecialOutputRow& row = rows[static_cast<std::size_t>(bufferedRows)];
  int column = 1;
  for (const auto& entity : entities) {
    entity->gatherValues(row, column, substepFlag, substep);
    column += entity->pointCount;
  }
  if (substep == 0) {
    if (bufferedRows >= capacity && bufferedRows > 0) flush();
    newRow = true;
  }
}

void SpecialOutputFile::flush() {
  ignoreSigint();
  if (diagnostics != nullptr) *diagnostics << "write " << fileName;
  FileHandle handle = openFile(fileName, "a+");
  if (!handle) {
    if (diagnostics != nullptr) *diagnostics << kEndEntry;
    throwFatal(diagnostics, 65, "FATAL: \nerror opening file ", fileName);
  }
  // Length of the file before this flush, so that a failed write can take
  // back what reached the file and a later flush writes every row once.
  struct stat before {};
  const bool regularFile = ::fstat(fileno(handle.get()), &before) == 0 && S_ISREG(before.st_mode);

  std::FILE* out = handle.get();
  for (std::int64_t r = 1; r <= bufferedRows; ++r) {
    const SpecialOutputRow& row = rows[static_cast<std::size_t>(r)];
    std::fprintf(out, "%ld\t%ld\t%ld\t%ld", static_cast<long>(row.year),
                 static_cast<long>(row.month), static_cast<long>(row.day),
                 static_cast<long>(row.hour));
    for (int k = 1; k <= columnCount; ++k) {
      std::fprintf(out, "\t%g", row.values[static_cast<std::size_t>(k)]);
    }
    std::fprintf(out, "\n");
  }
  if (!closeFile(handle)) {
    if (regularFile && ::truncate(fileName.c_str(), before.st_size) != 0) {
      // The file keeps a partial flush; the rows stay buffered all the same.
    }
    if (diagnostics != nullptr) *diagnostics << kEndEntry;
    throwFatal(diagnostics, 65, "FATAL: \nerror opening file ", fileName);
  }
  if (diagnostics != nullptr) {
    *diagnostics << "(" << (8 * static_cast<std::int64_t>(columnCount) + 32) * bufferedRows
                 << " of " << kSpecialOutputBufferBytes << " buffer-bytes)" << kEndEntry;
  }
  bufferedRows = 0;
  rearmSigintHandler();
}

void SpecialOutputFile::flushIfPending() {
  if (bufferedRows > 0) flush();
}

void SpecialOutputClass::writeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year, int substepFlag, int substep) {
  if (flowControl == 0) return;
  if (substepFlag == 0) teilmodellklasse::runTimeStep(hour, day, month, year);
  for (const auto& file : files) file->appendRow(hour, day, month, year, substepFlag, substep);
}

void SpecialOutputClass::flushAll() {
  // One file that cannot be written does not keep the others from being
  // written.
  FlushChain chain;
  for (const auto& file : files) chain.run([&] { file->flushIfPending(); });
  chain.finish();
}

void SpecialOutputClass::deleteModule() {
  FlushChain chain;
  chain.run([&] { flushAll(); });
  files.clear();
  modelobject::deleteModule();
  chain.finish();
}
