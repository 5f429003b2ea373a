// Groundwater flow: the section [groundwater_flow], the optional tuning
// section, the grids read and owned, the initial heads, the lake check and
// the teardown.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/key_lines.h"
#include "core/key_lines.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "lateral/groundwater_flow_model.h"
#include "tables/soil_type_record.h"

std::span<const ParameterGridRange> groundwaterGridRanges() {
  // Thicknesses and conductivities are not negative, storage coefficients
  // are shares; the upper limits lie beyond any aquifer. A leakage factor
  // between two aquifers [1/s]: a second's exchange never moves more than
  // the head difference. A fixed head within the elevations of the earth, a
  // fixed inflow of at most 1 m/s either way, each or -9999 (no boundary);
  // a cell without a value has no boundary.
  static const ParameterGridRange ranges[] = {
      {"aquifer_thickness_", true, range::between(0.0, 1e4).in("m")},
      {"gw_k_x_", true, range::between(0.0, 1.0).in("m/s")},
      {"gw_k_y_", true, range::between(0.0, 1.0).in("m/s")},
      {"gw_storage_coeff_", true, range::fraction()},
      {"gw_kolmation_", true, range::between(0.0, 1.0).in("1/s")},
      {"gw_boundary_fix_h_", true, range::elevation().orNotGiven(-9999.0), true},
      {"gw_boundary_fix_q_", true, range::between(-1.0, 1.0).in("m/s").orNotGiven(-9999.0), true},
  };
  return ranges;
}

namespace {

// Largest change of the groundwater table below which layer 1 counts as
// standing at the surface [m].
constexpr double kSurfaceTableTolerance = 0.001;
// Room above a cell's ground or fixed head for a start head [m]: water
// standing on the cell (a lake) and the iterations' last change.
constexpr double kHeadAboveGround = 100.0;
// Failure code of a start head outside its range.
constexpr int kStartHeadError = 22;
// Buffer of the control-point rows [bytes].
constexpr std::uint64_t kControlBufferBytes = 2097152;
// Grids every aquifer layer registers (heads, conductances, fluxes, balance, ...).
constexpr int kGridsPerLayer = 11;
// Largest relaxation factor with which the point iteration still converges.
constexpr double kLargestRelaxationFactor = 2.0;

// "<name>_old", or "_old" before the last "." of the name.
std::string oldHeadFileName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + "_old";
  return name.substr(0, dot) + "_old" + name.substr(dot);
}

}  // namespace

gwflowclass::gwflowclass(int& error, DiagnosticsStream* d, StatisticsRegistry* statistics,
                         int /*statisticsRegistrySize*/, const std::string& name,
                         const SubmodelSettings& settings)
    : teilmodellklasse(error, d, name, settings), statisticsRegistry_(statistics) {
  if (error != 0 || !hasOpenSection()) return;
  storeFailure(error, [&] {
    if (spinUpSwitch != 0) {
      // Spin-up repeats the soil years; a groundwater body cannot follow.
      flowControl = 0;
      controlFile.leaveSectionUnread();  // the settings of the run after the spin-up
      closeControlFile();
      return;
    }
    writeEntry(diagnostics, "file gwflow, compiled at ", buildDate(), ", ", buildTime());
    readSection();
    closeControlFile();
    readTuningSection();
    linkInputGrids();
    takeLayer1ThicknessFromSoil();
    createOwnedGrids();
    cellSizeX = cellsize;
    cellSizeY = cellsize;
    createControlPointFile();
    statusWord = 0;
    initializeLakes("[lake_model]");
  });
}

gwflowclass::~gwflowclass() = default;

void gwflowclass::readSection() {
  // Every method number is taken: 1 and 2 solve, any other runs the step
  // without solving. At least one sweep, and not so many that a step never
  // ends; the stop criterion is a positive head difference; the time
  // weighting is a share; over-relaxation converges only up to 2, and 0
  // asks for the dynamic one; the read control takes the values of the soil
  // model's.
  readValue(solverMethod, "method in ");
  if (solverMethod != 1 && solverMethod != 2) {
    // A stored control file may switch the solver off this way, but a typo
    // would drop the basin's baseflow without a word.
    writeEntry(diagnostics, "WARNING: ", controlFilePlace("method"), ": method ", solverMethod,
               " is neither 1 (point iteration) nor 2 (row-wise tridiagonal): the aquifer is "
               "not solved, no groundwater flow is computed");
  }
  readValue(maxIterations, "maxiter in ", range::between(1, 1e6));
  readValue(maxErrorAllowed, "maxerror_allowed in ", range::aboveUpTo(0.0, 1e3).in("m"));
  readValue(alpha, "alpha in ", range::fraction());
  readValue(sorParameter, "sor-parameter in ", range::between(0.0, kLargestRelaxationFactor));
  dynamicRelaxation = sorParameter <= 0.0 ? 1 : 0;
  readValue(readInitialStates, "grid read parameter in ", range::between(0, 3));
  readValue(layerCount, "number of layers in ");
  if (layerCount < 1) {
    throwFatal(diagnostics, 17, "FATAL: in modul ", moduleName, ":\n",
               "number of layers in [", moduleName, "] must be 1 or more, read: ", layerCount);
  }
  // Each layer registers its grids in the grid registry, which has room for
  // MAX_GRIDS - 1 grids in all: checked before the layers are set up.
  if (static_cast<std::int64_t>(layerCount) * kGridsPerLayer > MAX_GRIDS - 1) {
    throwFatal(diagnostics, 12, "FATAL: number of layers in [", moduleName, "] is ", layerCount,
               "; its ", kGridsPerLayer, " grids per layer need more than the ", MAX_GRIDS - 1,
               " entries of the grid registry");
  }
  readTwoValues(controlRow, controlColumn, "control_row/column for control point fluxes in ");
  readValue(controlPointFileName, "name of the control point file  ");
  prefixDirectory(defaultOutputDirectory, controlPointFileName);

  if (controlRow < 0 || controlRow > nrows) {
    throwFatal(diagnostics, 8, "FATAL: in modul ", moduleName, ":\n", "row index (", controlRow,
               ") for output-cell must be between ", 1, " and ", nrows,
               " (Input as row col) or 0 0 ");
  }
  if (controlColumn < 0 || controlColumn > ncols) {
    throwFatal(diagnostics, 9, "FATAL: in modul ", moduleName, ":\n", "column index (",
               controlColumn, ") for output-cell must be between ", 1, " and ", ncols,
               " (Input as row col) ");
  }
  readPondFlag();

  layers.resize(static_cast<std::size_t>(layerCount) + 1);
  for (int k = 1; k <= layerCount; ++k) {
    GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    readValue(L.headGridName, "name of grid with hydraulic heads in ");
    readValue(L.headWriteCode, "Writegrid (hydraulic heads) in ", range::writeCode());
    readValue(L.xFlowGridName, "name of grid with x-transmissivities in ");
    readValue(L.xFlowWriteCode, "Writegrid x-transmissivities in ", range::writeCode());
    readValue(L.yFlowGridName, "name of grid with y-transmissivities in ");
    readValue(L.yFlowWriteCode, "Writegrid y-transmissivities in ", range::writeCode());
    readValue(L.balanceGridName, "name of grid with balances in ");
    readValue(L.balanceWriteCode, "Writegrid balances in ", range::writeCode());
  }
}

void gwflowclass::readPondFlag() {
  std::FILE* file = controlFile.get();
  const long position = std::ftell(file);
  const int first = std::fgetc(file);
  std::string rest;
  if (first == '1') {
    readRestOfLine(rest, "Use-Pond-Flag in ");
    usePondFlag = 1;
    pondingStorage = optionalGrid("ponding_storage");
    pondsActive = pondingStorage != nullptr ? 1 : 0;
    writeEntry(diagnostics, "INFO: in modul ", moduleName, ": Use-Pond-Flag is ", 1,
               pondsActive != 0 ? "\n POND-Grid was found --> PONDs will be used in GW-Model"
                                : "\n POND-Grid was not found --> no PONDs will be used in "
                                  "GW-Model");
  } else if (first == '0') {
    readRestOfLine(rest, "Use-Pond-Flag in ");
    usePondFlag = 0;
    pondsActive = 0;
    writeEntry(diagnostics, "INFO: in modul ", moduleName, ": Use-Pond-Flag is ", 0,
               "; --> no PONDs will be used in GW-Model");
  } else {
    std::fseek(file, position, SEEK_SET);
    usePondFlag = 0;
    pondsActive = 0;
    writeEntry(diagnostics, "INFO: in modul ", moduleName,
               ": no POND-Grid will be used because Use-Pond-Flag is not present");
  }
}

void gwflowclass::readTuningSection() {
  openControlFile();
  if (findSection("[groundwater_tuning]", false)) {
    // Lines end in a line feed, with or without a carriage return before it;
    // the first empty line or the end of the file ends the section. The key
    // given a second time stops the run: one of its values would be passed
    // over.
    KeyLines keyLines(diagnostics, controlFilePath, "[groundwater_tuning]");
    std::string line;
    for (;;) {
      const long lineStart = std::ftell(controlFile.get());
      readRestOfLine(line, "line of [groundwater_tuning] in ");
      if (line.empty()) break;
      const std::size_t start = firstNonBlank(line);
      if (start == std::string::npos) break;
      // The key as a whole word before "=", as every reader of keys finds
      // it: "old_frozenDepthScaling = 3" is no item of it.
      const std::size_t at = keyItemPosition(line, "frozenDepthScaling", start);
      if (at == std::string::npos) continue;
      const std::size_t equals = line.find('=', at);
      if (equals != std::string::npos) {
        keyLines.note("frozenDepthScaling", lineStart, line.substr(equals + 1),
                      RepeatedKey::stops);
        frozenDepthScaling = parseFiniteNumber(line.c_str() + equals + 1, nullptr);
        // A factor of the frozen depth: not negative, and a hundred times
        // the depth is deeper than any aquifer.
        markValueRead(lineStart);
        requireReadValue(frozenDepthScaling, range::between(0.0, 100.0), "frozenDepthScaling");
      }
    }
  }
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, 11, "FATAL: control file ", "\"", controlFilePath, "\"",
               " cannot be closed");
  }
}

GridMatrix gwflowclass::linkedGrid(const std::string& name) const {
  return (*gridRegistry)[getGridIndex(name)].data;
}

GridMatrix gwflowclass::optionalGrid(const std::string& name) const {
  const int index = isGridPresent(name, false);
  return index > 0 ? (*gridRegistry)[index].data : nullptr;
}

void gwflowclass::linkInputGrids() {
  if (mpiRegionGrid == nullptr) mpiRegionGrid = optionalGrid("MPIRegions");
  if (mpiHelperGrid == nullptr) mpiHelperGrid = optionalGrid("MPIHelper");
  elevation = linkedGrid("[elevation_model]");
  rechargeGrid = linkedGrid("groundwater_recharge");
  groundwaterDistance = linkedGrid("groundwater_distance");
  riverDrain = optionalGrid("river_drain_coefficient");
  riverDrainLevel = optionalGrid("river_drain_level");
  soilTypes = linkedGrid("soil_types");
  baseflowIndex = getGridIndex("baseflow");
  baseflowGrid = (*gridRegistry)[baseflowIndex].data;
  if (relCellArea != nullptr) {
    cellSizeXGrid = linkedGrid("CellSizeX");
    cellSizeYGrid = linkedGrid("CellSizeY");
  }
  glacierGrid = optionalGrid("GlacierizedCells");
  if (glacierGrid == nullptr) glacierGrid = optionalGrid("ice_firn");
  for (int k = 1; k <= layerCount; ++k) {
    GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    const std::string n = std::to_string(k);
    L.aquiferThickness = linkedGrid("aquifer_thickness_" + n);
    L.conductivityX = linkedGrid("gw_k_x_" + n);
    L.conductivityY = linkedGrid("gw_k_y_" + n);
    L.storageCoefficient = linkedGrid("gw_storage_coeff_" + n);
    L.fixedHead = linkedGrid("gw_boundary_fix_h_" + n);
    L.fixedFlux = linkedGrid("gw_boundary_fix_q_" + n);
  }
  for (int k = 1; k < layerCount; ++k) {
    layers[static_cast<std::size_t>(k)].leakageCoefficient =
        linkedGrid("gw_kolmation_" + std::to_string(k));
  }
  // Every cell of the model area is computed with the aquifers' parameters:
  // a value outside its parameter's range, or a cell without one, would
  // enter the heads as a number. Only the boundary grids mean "none" there.
  for (int k = 1; k <= layerCount; ++k) {
    const std::string n = std::to_string(k);
    for (const char* name : {"aquifer_thickness_", "gw_k_x_", "gw_k_y_", "gw_storage_coeff_",
                             "gw_boundary_fix_h_", "gw_boundary_fix_q_"}) {
      requireGridInRange(name + n, groundwaterGridRanges());
    }
    if (k < layerCount) requireGridInRange("gw_kolmation_" + n, groundwaterGridRanges());
  }
  if (isGridPresent("PermafrostThawDepth", false) > 0 &&
      isGridPresent("SnowFreeDaysGrid", false) > 0 &&
      isGridPresent("ThawCoeffPermaFrost", false) > 0) {
    thawDepthGrid = optionalGrid("PermafrostThawDepth");
  } else if (isGridPresent("ThawDepthTMod", false) > 0) {
    thawDepthGrid = optionalGrid("ThawDepthTMod");
    frozenSoilGrid = optionalGrid("frozenSoilInGroundwater");
  }
  if (isGridPresent("DirectRunoffSiltingUp", false) == 0) {
    siltingUpStorage = optionalGrid("SurfStorSiltingUp");
  }
}

void gwflowclass::takeLayer1ThicknessFromSoil() {
  if (soilTable == nullptr) return;
  GridMatrix thickness = layers[1].aquiferThickness;
  const int soilCount = soilTable[0].code;
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
      if (!isActive(r, c)) continue;
      const double code = soilTypes[r][c];
      if (thickness[r][c] > nodata && code > nodata && code >= 1 && code <= soilCount) {
        thickness[r][c] = soilTable[static_cast<int>(code)].totalDepth;
      } else {
        thickness[r][c] = nodata;
      }
    }
  });
}

OwnedGrid gwflowclass::newGrid(bool halo, double value) const {
  const int first = halo ? haloFirstRow() : firstRow;
  const int last = halo ? haloLastRow() : lastRow;
  OwnedGrid grid(diagnostics, first, last, ncols, nrows);
  grid.fill(value);
  return grid;
}

int gwflowclass::registerOwned(const std::string& fileName, const OwnedGrid& grid,
                               const std::string& internalName, int writeCode) {
  // Every grid takes an entry that is free, one by one: another module may
  // hold entries between free ones.
  const int index = findFreeGridIndex();
  if (index == 0) {
    throwFatal(diagnostics, 12, "FATAL: no free grid (gridmaxanzahl must be larger than ",
               MAX_GRIDS, ")!\n");
  }
  registerGrid(index, fileName, grid.get(), nullptr, 1, internalName, writeCode,
               static_cast<int>(grid.firstRow()), static_cast<int>(grid.lastRow()));
  return index;
}

void gwflowclass::createOwnedGrids() {
  for (int k = 1; k <= layerCount; ++k) {
    GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    const std::string n = std::to_string(k);
    const std::string oldName = oldHeadFileName(L.headGridName);
    if (readInitialStates == 1) {
      GridMatrix grid = nullptr;
      readStateGrid(L.headGridName, grid, true);
      L.head.adopt(grid, 1, nrows, ncols);
      requireStartHeads(L.headGridName, L.head.get(), "gw_head_" + n);
      L.registryIndex.push_back(registerOwned(L.headGridName, L.head, "gw_head_" + n,
                                              L.headWriteCode));
      grid = nullptr;
      readStateGrid(oldName, grid, true);
      L.headOld.adopt(grid, 1, nrows, ncols);
      requireStartHeads(oldName, L.headOld.get(), "gw_head_old_" + n);
      L.registryIndex.push_back(registerOwned(oldName, L.headOld, "gw_head_old_" + n,
                                              L.headWriteCode));
    } else {
      L.head = newGrid(true, nodata);
      L.headOld = newGrid(true, nodata);
      forEachRow(firstRow, lastRow, [&](int r) {
        for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
          if (!isActive(r, c)) continue;
          L.head[r][c] = layer1StartHead(r, c);
          L.headOld[r][c] = L.head[r][c];
        }
      });
      L.registryIndex.push_back(registerOwned(L.headGridName, L.head, "gw_head_" + n,
                                              L.headWriteCode));
      L.registryIndex.push_back(registerOwned(oldName, L.headOld, "gw_head_old_" + n,
                                              L.headWriteCode));
    }
  }
  for (int k = 1; k <= layerCount; ++k) {
    GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    const std::string n = std::to_string(k);
    L.headOldOld = newGrid(true, nodata);
    L.headPrevIter = newGrid(false, nodata);
    L.transmissivityX = newGrid(true, nodata);
    L.transmissivityY = newGrid(true, nodata);
    L.flowX = newGrid(true, nodata);
    L.flowY = newGrid(true, nodata);
    L.balance = newGrid(false, nodata);
    L.leakage = newGrid(false, nodata);
    L.aquiferTop = newGrid(true, nodata);
    L.flowHead = newGrid(true, nodata);
    const GroundwaterLayer* above = k > 1 ? &layers[static_cast<std::size_t>(k - 1)] : nullptr;
    forEachRow(firstRow, lastRow, [&](int r) {
      for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
        if (!isActive(r, c)) continue;
        L.headOldOld[r][c] = L.head[r][c];
        L.headPrevIter[r][c] = L.head[r][c];
        const double wet = L.aquiferThickness[r][c] + groundwaterDistance[r][c];
        L.transmissivityX[r][c] = wet * L.conductivityX[r][c];
        L.transmissivityY[r][c] = wet * L.conductivityY[r][c];
        L.flowX[r][c] = 0.0;
        L.flowY[r][c] = 0.0;
        L.balance[r][c] = 0.0;
        L.leakage[r][c] = 0.0;
        L.flowHead[r][c] = L.head[r][c];
        L.aquiferTop[r][c] = above == nullptr
                                 ? elevation[r][c]
                                 : above->aquiferTop[r][c] - above->aquiferThickness[r][c];
      }
    });
    const auto add = [&](const OwnedGrid& grid, const std::string& fileName,
                         const std::string& internalName, int writeCode) {
      L.registryIndex.push_back(registerOwned(fileName, grid, internalName, writeCode));
    };
    add(L.headOldOld, "gw_head_old_old_" + n, "gw_head_old_old_" + n, 0);
    add(L.headPrevIter, "gw_head_prev_iter_" + n, "gw_head_prev_iter_" + n, 0);
    add(L.transmissivityX, "gw_transmissivity_x_" + n, "gw_transmissivity_x_" + n, 0);
    add(L.transmissivityY, "gw_transmissivity_y_" + n, "gw_transmissivity_y_" + n, 0);
    add(L.flowX, L.xFlowGridName, "gw_flow_x_" + n, L.xFlowWriteCode);
    add(L.flowY, L.yFlowGridName, "gw_flow_y_" + n, L.yFlowWriteCode);
    add(L.balance, L.balanceGridName, "gw_balance" + n, L.balanceWriteCode);
    add(L.leakage, "gw_leakage_" + n, "gw_leakage_" + n, 0);
    add(L.aquiferTop, "aquifer_upper_limit" + n, "aquifer_upper_limit" + n, 0);
    add(L.flowHead, "gw_flow_head_" + n, "gw_flow_head_" + n, 0);
  }
}

bool gwflowclass::controlCellHere() const {
  if (controlRow <= 0 || controlColumn <= 0) return false;
  if (mpiRegionGrid == nullptr) return true;
  return mpiRegionGrid[controlRow][controlColumn] == mpiRank;
}

void gwflowclass::createControlPointFile() {
  if (!controlCellHere()) return;
  const std::uint64_t recordBytes = (6 * static_cast<std::uint64_t>(layerCount) + 1) * 8 + 32;
  controlRowsPerBuffer = std::max<std::uint64_t>(1, kControlBufferBytes / recordBytes);
  controlBuffer.resize(controlRowsPerBuffer + 1);
  for (ControlRecord& record : controlBuffer) {
    record.values.assign(6 * static_cast<std::size_t>(layerCount) + 1, 0.0);
  }
  FileHandle file = openFile(controlPointFileName, "wt");
  if (!file) {
    throwFatal(diagnostics, 62,
               "FATAL: error opening file for gw-fluxes (single point) \n-> check disk space or "
               "user rights\n");
  }
  std::string header = "YY\tMM\tDD\tHH\tcontrol_point_fluxes[" + std::to_string(controlRow) +
                       "][" + std::to_string(controlColumn) + "]";
  for (int k = 1; k <= layerCount; ++k) {
    const std::string l = "[lr: " + std::to_string(k);
    header += l + ", 1]\t" + l + ", 2]\t" + l + ", 3]\t" + l + ", 4]\t" + l + ", up]\t" + l +
              ", down]\t";
  }
  header += "\n";
  const bool written = std::fputs(header.c_str(), file.get()) >= 0;
  if (!closeFile(file) || !written) {
    throwFatal(diagnostics, 62,
               "FATAL: error opening file for gw-fluxes (single point) \n-> check disk space or "
               "user rights\n");
  }
}

void gwflowclass::initializeLakes(const std::string& section) {
  if (isGridPresent("lake_codes", false) == 0) {
    writeEntry(diagnostics, "INFO: no LAKE-grid was found in ", moduleName, "\n",
               "Lake modelling is switched off for ", moduleName, ".\n");
    return;
  }
  openControlFile();
  findSection(section, true);
  readValue(lakeFlowControl, "flow control parameter for ", range::between(0, 1));
  if (lakeFlowControl == 0) {
    closeFile(controlFile);
    return;
  }
  if (usePondFlag == 0) {
    throwFatal(diagnostics, 214, "FATAL: \n=======================================\n",
               "!!!! ERROR !!!! \n\n", "Error in initialization method for ", section, ".\n",
               "pond_use must be set in ", moduleName, "\n", "for using the ", section,
               "\n\n=======================================\n");
  }
  readValue(lakeInitMethod, "initialization method for ");
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath,
               "after reading initialization method for ", section);
  }
  lakeCodes = linkedGrid("lake_codes");
  if (isGridPresent("ponding_storage", false) == 0) {
    throwFatal(diagnostics, 28, "FATAL: \n=======================================\n",
               "!!!! ERROR !!!! \n\n", "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
               "\nboth grids must be present.", "\n\n=======================================\n");
  }
  if (lakeInitMethod != 1 && lakeInitMethod != 2) {
    throwFatal(diagnostics, 214, "FATAL: \n=======================================\n",
               "!!!! ERROR !!!! \n\n ", "Error in initialization method for ", section, ".\n",
               "Lake initialization method (", lakeInitMethod, ") not valid.\n",
               "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
               "In either case, theta_soil will be set to saturation,\n",
               "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
               "will be set to 0.", "\n\n=======================================\n");
  }
}

void gwflowclass::linkQg(double** totalRunoff) {
  if (flowControl != 0) qg = totalRunoff;
}

void gwflowclass::linkRiverFlowRecords(RiverFlowRecord* records) {
  if (flowControl != 0) riverFlowRecords = records;
}

void gwflowclass::deleteModule() {
  if (flowControl != 0 && !layers.empty()) {
    if (controlRow > 0 && statusWord != 0) {
      try {
        writeControlPointFluxes();
      } catch (int) {
        // The entry is written; the teardown goes on.
      }
    }
    controlBuffer.clear();
    for (GroundwaterLayer& L : layers) {
      for (int index : L.registryIndex) releaseGrid(index);
      L.registryIndex.clear();
    }
    layers.clear();
  }
  modelobject::deleteModule();
}

// --- helpers shared by the source files -------------------------------------

double gwflowclass::timeStepSeconds() const {
  return kSecondsPerMinute * timeInterval / static_cast<double>(substepCount);
}

bool gwflowclass::ownRegion(int r, int c) const {
  return mpiRegionGrid == nullptr || mpiRegionGrid[r][c] == mpiRank;
}

bool gwflowclass::isActive(int r, int c) const {
  return zoneGrid[r][c] != nodata && ownRegion(r, c);
}

double gwflowclass::glacierFraction(int r, int c) const {
  if (glacierGrid == nullptr) return 0.0;
  const double g = glacierGrid[r][c];
  return g < 0.0 ? 0.0 : (g > 1.0 ? 1.0 : g);
}

double gwflowclass::dxAt(int r, int c) const {
  return cellSizeXGrid != nullptr ? cellSizeXGrid[r][c] : cellSizeX;
}

double gwflowclass::dyAt(int r, int c) const {
  return cellSizeYGrid != nullptr ? cellSizeYGrid[r][c] : cellSizeY;
}

// A head read back from an earlier run's grid: every active cell holds one,
// within what an aquifer can hold.
// - Above: a head stands at most kHeadAboveGround above its own cell's
//   ground or fixed head (water standing on the cell); a head far above
//   the cell's ground, even one below the highest ground of the model
//   area, would pour out of the cell in the first step.
// - Below: a layer drains into the layers beneath it at most down to their
//   heads, and no water drains the aquifers' base: a head lower than the
//   aquifers' whole thickness below their base holds no water.
// A head beyond either would drive flows no store can give in the first
// step (or none at all: a layer taken for empty gives no baseflow).
void gwflowclass::requireStartHeads(const std::string& fileName, GridMatrix heads,
                                    const std::string& internalName) {
  const GridPlace state = GridPlace::startState(fileName, internalName,
                                                [this](int r, int c) { return isActive(r, c); });
  requireValue(
      diagnostics, kStartHeadError, heads, GridShape{nrows, ncols, nodata}, state,
      [&](int r, int c) {
        double thickness = 0.0;  // [m] of all layers
        double highest = elevation[r][c];  // [m] the cell's ground or highest fixed head
        for (int k = 1; k <= layerCount; ++k) {
          const GroundwaterLayer& layer = layers[static_cast<std::size_t>(k)];
          const double d = layer.aquiferThickness[r][c];
          if (d > 0.0) thickness += d;
          if (layer.fixedHead[r][c] > nodata) highest = std::max(highest, layer.fixedHead[r][c]);
        }
        return range::between(elevation[r][c] - 2.0 * thickness, highest + kHeadAboveGround)
            .in("m (from the aquifers' base less their thickness, " +
                numberText(2.0 * thickness) + " m below the cell's ground, to 100 m above the "
                "cell's ground or fixed head)");
      });
}

double gwflowclass::layer1StartHead(int r, int c) const {
  const double distance = groundwaterDistance[r][c];
  double h = distance + elevation[r][c];
  if (std::fabs(distance) < kSurfaceTableTolerance) {
    if (pondsActive != 0) {
      h += pondingStorage[r][c] / kMmPerM;
    } else if (siltingUpStorage != nullptr && siltingUpStorage[r][c] > 0.0) {
      h += siltingUpStorage[r][c] / kMmPerM;
    }
  }
  return h;
}

double gwflowclass::leakageInflow(int k, int r, int c) const {
  double inflow = layers[static_cast<std::size_t>(k)].leakage[r][c];
  if (k > 1) inflow -= layers[static_cast<std::size_t>(k - 1)].leakage[r][c];
  return inflow;
}

double gwflowclass::boundaryInflow(int k, int r, int c) const {
  const double q = layers[static_cast<std::size_t>(k)].fixedFlux[r][c];
  return q > nodata ? q : 0.0;
}

int gwflowclass::firstColumn(int r) const {
  return validColumnRange != nullptr ? validColumnRange[r].first : 1;
}

int gwflowclass::lastColumn(int r) const {
  return validColumnRange != nullptr ? validColumnRange[r].last : ncols;
}
