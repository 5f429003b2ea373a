// The model grid: its geometry from the header of the zone grid's file, the
// zone grid and the elevation model (registry entries 1 and 2), the river
// links, the zone ranking; and the small grid helpers every grid stage uses.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/defaultini.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"
#include "core/value_checks.h"

namespace {

constexpr int kHeaderValueCount = 12;
constexpr int kTextHeaderValueCount = 6;
constexpr double kBinaryNodataMark = -9999.0;  // sixth header value of binary grids
// Code of a grid whose values the model cannot use.
constexpr int kGridValueError = 22;

// Reads up to `count` values of type T from the start of the file, widened
// to double; returns how many were read.
template <class T>
int readBinaryHeader(std::FILE* file, GridHeader& header, int count) {
  std::rewind(file);
  int read = 0;
  for (; read < count; ++read) {
    T value{};
    if (std::fread(&value, sizeof value, 1, file) != 1) break;
    header[static_cast<std::size_t>(read)] = static_cast<double>(value);
  }
  return read;
}

}  // namespace

void defaultini::readGridGeometry(int& columns, int& rows, double& xll, double& yll,
                                  double& cellSize, double& nodataValue) {
  using control_file::ScanStatus;
  ignoreSigint();
  // Resolved like every grid that is read, so that the geometry comes from
  // the file that the zone grid is then read from.
  std::string name = (*gridRegistry)[1].fileName.value_or(std::string());
  prefixDirectory(initialStateDirectory, name);

  FileHandle file = openFile(name, "rb");
  if (!file) throwFatal(diagnostics, 21, "FATAL: error opening ", name);
  std::FILE* f = file.get();

  const std::int64_t fileBytes = bytesLeftInFile(f);
  char start[4] = {};
  // A text grid starts with "ncol" or "NCOL" (after a byte-order mark, when
  // an editor wrote one), as every grid reader takes it.
  const long textStart = skipByteOrderMark(f);
  const bool text = std::fread(start, 1, 4, f) == 4 &&
                    (std::string(start, 4) == "ncol" || std::string(start, 4) == "NCOL");
  int valueSize = 0;  // [bytes] of a binary value; 0 for a text grid
  if (text) {
    // Six lines of a keyword and a number; the last, nodata_value, may be
    // missing.
    std::fseek(f, textStart, SEEK_SET);
    bool centre[kTextHeaderValueCount] = {};
    for (int i = 0; i < kTextHeaderValueCount; ++i) {
      std::string keyword;
      double value = 0.0;
      const long wordStart = std::ftell(f);
      if (control_file::readWord(f, keyword, kMaxLineLength) != ScanStatus::ok) {
        throwFatal(diagnostics, 22, "FATAL: error reading ", name);
      }
      if (i == kTextHeaderValueCount - 1 && isTextGridValueWord(keyword)) {
        std::fseek(f, wordStart, SEEK_SET);
        gridHeader[static_cast<std::size_t>(i)] = kTextGridDefaultNodata;
        break;
      }
      // The model grid takes its size and place from these six lines.
      centre[i] = requireTextGridHeaderKey(diagnostics, name, i + 1, keyword);
      if (control_file::readReal(f, value) != ScanStatus::ok) {
        throwFatal(diagnostics, 22, "FATAL: error reading ", name);
      }
      gridHeader[static_cast<std::size_t>(i)] = value;
    }
    if (centre[2]) gridHeader[2] = cornerOfCentre(gridHeader[2], gridHeader[4]);
    if (centre[3]) gridHeader[3] = cornerOfCentre(gridHeader[3], gridHeader[4]);
  } else if (readBinaryHeader<double>(f, gridHeader, kHeaderValueCount) >= 6 &&
             gridHeader[5] == kBinaryNodataMark) {
    if (readBinaryHeader<double>(f, gridHeader, kHeaderValueCount) != kHeaderValueCount) {
      throwFatal(diagnostics, 22, "FATAL: error reading double value from the header of ", name);
    }
    valueSize = static_cast<int>(sizeof(double));
  } else if (readBinaryHeader<float>(f, gridHeader, 6) == 6 &&
             gridHeader[5] == kBinaryNodataMark) {
    std::rewind(f);
    for (int i = 0; i < kHeaderValueCount; ++i) {
      float value = 0.0F;
      if (std::fread(&value, sizeof value, 1, f) != 1) {
        throwFatal(diagnostics, 22, "FATAL: error reading double value #", i + 1,
                   " from the header of ", name);
      }
      gridHeader[static_cast<std::size_t>(i)] = value;
    }
    valueSize = static_cast<int>(sizeof(float));
  } else {
    throwFatal(diagnostics, 22,
               "FATAL: could not recognise file format (ascii, float or double) for ", name);
  }

  // A header that describes no grid would size every grid of the run wrongly.
  const double headerColumns = std::floor(gridHeader[0]);
  const double headerRows = std::floor(gridHeader[1]);
  if (!(headerColumns >= 1.0 && headerColumns <= INT_MAX / 2 && headerRows >= 1.0 &&
        headerRows <= INT_MAX / 2 && gridHeader[4] > 0.0 && std::isfinite(gridHeader[4]) &&
        std::isfinite(gridHeader[2]) && std::isfinite(gridHeader[3]))) {
    throwFatal(diagnostics, 22, "FATAL: invalid grid size or cell size in the header of ", name);
  }
  // Every grid of the run takes this size: a header that promises more cells
  // than the file holds is refused before anything of that size is allocated.
  const std::int64_t valueBytes =
      valueSize == 0 ? fileBytes
                     : std::max<std::int64_t>(0, fileBytes - kHeaderValueCount * valueSize);
  if (!sizeFitsFile(fileBytes < 0 ? -1 : valueBytes, headerColumns * headerRows, valueSize)) {
    throwFatal(diagnostics, 22, "FATAL: error reading ", name, ": its header gives ",
               headerColumns, " columns and ", headerRows,
               " rows, more values than the ", static_cast<long long>(fileBytes),
               " bytes of the file can hold");
  }
  columns = static_cast<int>(headerColumns);
  rows = static_cast<int>(headerRows);
  xll = gridHeader[2];
  yll = gridHeader[3];
  cellSize = gridHeader[4];
  nodataValue = gridHeader[5];

  if (!closeFile(file)) throwFatal(diagnostics, 23, "FATAL: error closing grid ", name);
  // The program entry installs the Ctrl-C handler once the set-up is done.
  resetSigintToDefault();
}

void defaultini::loadZoneGridAndElevationModel() {
  GridRegistry& registry = *gridRegistry;
  const auto load = [&](int index, int fillCode, bool neighbourSearch,
                        const std::string& internalName, int writeCode) {
    GridRegistryEntry& entry = registry[index];
    const std::string fileName = entry.fileName.value_or(std::string());
    GridMatrix data = nullptr;
    readGrid(fileName, data,
             {.fillCode = fillCode,
              .allocate = true,
              .verbose = true,
              .fillValue = entry.defaultValue,
              .neighbourSearch = neighbourSearch,
              .haloRows = true});
    OwnedGrid owned;
    owned.adopt(data, 1, nrows, ncols);
    keepGrid(std::move(owned));
    registerGrid(index, fileName, data, nullptr, 0, internalName, writeCode, 1, nrows);
    return data;
  };
  zoneGrid = load(1, 0, false, "[zone_grid]", 0);
  elevationGrid = load(2, 0, true, "[elevation_model]", 0);
  // Temperatures, radiation and the vegetation's season follow every model
  // cell's elevation: the elevation model has no hole in the model area.
  requireValue(diagnostics, kGridValueError, elevationGrid, GridShape{nrows, ncols, nodata},
               GridPlace::parameterGrid(registry[2].fileName.value_or(std::string()),
                                        "[elevation_model]", modelArea()),
               range::elevation());
  const int riverLinks = isGridPresent("river_links", true);
  if (riverLinks > 0) {
    load(riverLinks, 0, true, "river_links", registry[riverLinks].writeMode);
  }
}

void defaultini::rankZoneGrid() {
  if (mpiRank != 0) return;
  ZoneGridInput input;
  input.zoneGrid = zoneGrid;
  input.relCellArea = nullptr;  // not made before stage 10: every cell weighs 1
  input.nrows = nrows;
  input.ncols = ncols;
  input.nodata = nodata;
  input.cellsize = cellsize;
  input.fileName = (*gridRegistry)[1].fileName.value_or(std::string());
  input.moduleName = moduleName;
  zoneTables = rankZones(diagnostics, input);
  zoneTables.attachTo(*this);

  // Hooks of a run over several instances: the grids every instance needs.
  mpiBroadcastGrid(1, zoneGrid);
  mpiExchangeGrid(1, zoneGrid);
  mpiBroadcastGrid(2, elevationGrid);
  mpiExchangeGrid(2, elevationGrid);
  const int riverLinks = isGridPresent("river_links", true);
  if (riverLinks > 0) {
    mpiBroadcastGrid(riverLinks, (*gridRegistry)[riverLinks].data);
    mpiExchangeGrid(riverLinks, (*gridRegistry)[riverLinks].data);
  }
}

// --- grid helpers ----------------------------------------------------------------

defaultini::RowRange defaultini::bandRows() const {
  if (mpiRank == 0) return {1, nrows};
  return {firstRow > 1 ? firstRow - 1 : firstRow, lastRow < nrows ? lastRow + 1 : lastRow};
}

GridMatrix defaultini::keepGrid(OwnedGrid grid) {
  ownedGrids.push_back(std::move(grid));
  return ownedGrids.back().get();
}

GridMatrix defaultini::registerMadeGrid(int index, const std::string& fileName,
                                        const std::string& internalName, RowRange rows) {
  registerGrid(index, fileName, nullptr, nullptr, 0, internalName, 0, rows.first, rows.last);
  GridMatrix data = keepGrid(OwnedGrid(diagnostics, rows.first, rows.last, ncols, nrows));
  (*gridRegistry)[index].data = data;
  ++gridCount;
  return data;
}

void defaultini::writeOnce(int index) {
  GridRegistryEntry& entry = (*gridRegistry)[index];
  entry.writeMode = 1;
  writeGridOutput(index, 1, false);
  entry.writeMode = 0;
}

std::string derivedGridFileName(const std::string& base, const std::string& suffix) {
  const std::size_t slash = base.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = base.find_last_of('.');
  // Only a dot inside the file name, after its first character, starts an
  // extension: "../grids/zone" and "../grids/.zone" have none.
  if (dot == std::string::npos || dot <= nameStart) return base + suffix;
  return base.substr(0, dot) + suffix;
}
