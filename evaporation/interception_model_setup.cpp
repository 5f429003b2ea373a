// Set-up of the interception model: the section [interception_model], the
// links to its inputs, its own grids and statistics tables, and teardown.

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/region_grids.h"
#include "evaporation/evapotranspiration_formulas.h"
#include "evaporation/interception_model.h"
#include "tables/multilayer_landuse_record.h"

namespace {

// Builds the interception model in one pass through the constructor: the layer count sizes the
// tables, the section fills entry 0 of each, and the layers' file names and codes are derived from
// that entry. Input grids are linked next, because checking a stored state needs the land use and
// leaf area, and only then are the model's own grids and statistics registered. In these tables
// index 0 stands for the whole canopy and 1 to layerCount for the layers, a layout the step code
// relies on. Teardown gives the registry entries back before the grids' memory goes.
constexpr int kDecimals = 5;

// The number follows the name directly, so ("throughfall", 0) gives "throughfall0", the name the
// snow model reads; a changed format would break such lookups by name.
std::string layerName(const char* name, int layer) { return name + std::to_string(layer); }

// The digits carry meaning later: layerBalance takes method % 10, so 21 evaporates up to the
// potential transpiration and 22 up to the potential interception evaporation, while values above
// 10 put interception before the snow model. A new number must fit both tests.
bool isKnownMethod(int method) {
  for (int known : {1, 2, 11, 12, 21, 22, 31, 32}) {
    if (method == known) return true;
  }
  return false;
}

}  // namespace

interzeptionsmodellklasse::interzeptionsmodellklasse(int& error,
                                                     DiagnosticsStream* diagnosticsStream,
                                                     StatisticsRegistry* statisticsRegistry,
                                                     int /*statisticsRegistrySize*/,
                                                     const std::string& name,
                                                     const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  // With an earlier error or no section of its own, the model keeps its tables empty and links
  // nothing.
  if (error != 0 || !hasOpenSection()) return;
  storeFailure(error, [&] {
    writeEntry(diagnostics, "file ", "interzep", ", compiled at ", buildDate(), ", ", buildTime());
    linkRegionGrids(*this);
    layerCount = landuseLayerCount(multilayerLanduseTable);
    // One more than the layers, for the whole canopy at index 0: three layers give four entries, 0
    // to 3.
    const auto layers = static_cast<std::size_t>(layerCount) + 1;
    throughfall.resize(layers);
    evaporation.resize(layers);
    storage.resize(layers);
    throughfallStatistics.resize(layers);
    evaporationStatistics.resize(layers);
    storageStatistics.resize(layers);
    // Must follow the resizing, since it writes into entry 0 of each table, and precede the loop
    // below, which copies from that entry.
    readSection();
    rainSnowThreshold = 0.0;
    transitionZone = 0.0;
    for (int k = 1; k <= layerCount; ++k) {
      const auto i = static_cast<std::size_t>(k);
      for (auto* grids : {&throughfall, &evaporation, &storage}) {
        (*grids)[i].fileName = evapotranspiration::layerFileName((*grids)[0].fileName, k);
      }
      for (auto* tables : {&throughfallStatistics, &evaporationStatistics, &storageStatistics}) {
        (*tables)[i].fileName = evapotranspiration::layerFileName((*tables)[0].fileName, k);
        (*tables)[i].code = (*tables)[0].code;
      }
    }
    closeControlFile();
    // Has to run before createOwnGrids: with readgrid 1 that call works out capacities from the
    // land use and leaf area grids linked here.
    linkInputGrids();
    createOwnGrids(statisticsRegistry);
    if (snowCanopyActive()) createCanopyGrids(statisticsRegistry);
    // "GlacierizedCells" wins when both grids exist. An index of 0 counts as absent, and while
    // glacierGrid stays null glacierFraction returns 0 for every cell.
    const int glacier = isGridPresent("GlacierizedCells", false);
    const int iceFirn = isGridPresent("ice_firn", false);
    if (glacier > 0) {
      glacierGrid = (*gridRegistry)[glacier].data;
    } else if (iceFirn > 0) {
      glacierGrid = (*gridRegistry)[iceFirn].data;
    }
    // The two grids are looked up only for a spin-up run that has no hruGrid yet, so a link made
    // earlier is kept.
    if (spinUpSwitch != 0 && hruGrid == nullptr) {
      hruGrid = (*gridRegistry)[getGridIndex("HydrologicResponseUnits")].data;
      masterHruGrid = (*gridRegistry)[getGridIndex("MasterHydrologicResponseUnits")].data;
    }
  });
}

void interzeptionsmodellklasse::readSection() {
  readValue(method, " method for ");
  if (!isKnownMethod(method)) {
    throwFatal(diagnostics, 1161, "FATAL: method ", method,
               " is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, 31, "
               "32)");
  }
  readValue(throughfall[0].fileName, "name outflow grid for ");
  // One write code serves all layers of a quantity; createOwnGrids passes the same value for index
  // 0 and for each layer.
  readValue(throughfallWriteCode, "write code outflow grid for ", range::writeCode());
  readTwoValues(throughfallStatistics[0].fileName, throughfallStatistics[0].code,
                "name outflow statistics file for ");
  readValue(evaporation[0].fileName, "name potential interception evaporation grid for ");
  readValue(evaporationWriteCode, "write code potential interception evaporation grid for ", range::writeCode());
  readTwoValues(evaporationStatistics[0].fileName, evaporationStatistics[0].code,
                "name potential interception statistics file for ");
  readValue(storage[0].fileName, "name interception storage grid for ");
  readValue(storageWriteCode, "write code interception storage grid for ", range::writeCode());
  readTwoValues(storageStatistics[0].fileName, storageStatistics[0].code,
                "name interception storage statistics file for ");
  // The water a unit of leaf area holds, 0 to 100 mm; the storage grids are
  // read from files (1) or start empty (0).
  readValue(maxWaterLayerThickness,
            "parameter interception storage maximum water layer thickness for ",
            range::between(0.0, 100.0).in("mm"));
  readValue(readgrid, "readgrid parameter for ", range::between(0, 1));
  if (snowCanopyActive()) readCanopySection();
}

void interzeptionsmodellklasse::linkInputGrids() {
  auto grid = [this](const std::string& name) { return (*gridRegistry)[getGridIndex(name)].data; };
  const auto layers = static_cast<std::size_t>(layerCount) + 1;
  for (auto* list : {&landuseGrids, &laiGrids, &coverGrids, &roughnessGrids,
                     &potTranspirationGrids, &potInterceptionEvapGrids}) {
    // Slot 0 stays null in the lists filled only from layer 1, so land use, leaf area, cover and
    // roughness must not be read at index 0.
    list->assign(layers, nullptr);
  }
  for (int k = 1; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    landuseGrids[i] = grid(layerName("landuse", k));
    laiGrids[i] = grid(layerName("leaf_area_index", k));
    coverGrids[i] = grid(layerName("vegetation_coverage_degree", k));
    roughnessGrids[i] = grid(layerName("RoughnessLength", k));
    // Bound so that a run without them stops here.
    grid(layerName("SurfaceCanopyResistance", k));
    grid(layerName("SurfaceIntercepResistance", k));
  }
  // Starts at 0, unlike the loop above: the step writes the cell's total potential transpiration,
  // copying layer 1 into it for a single layer and lowering it by each layer's reduction for
  // several.
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    potTranspirationGrids[i] = grid(layerName("pot_transpiration", k));
    potInterceptionEvapGrids[i] = grid(layerName("potential_InterceptionEvap", k));
    grid(layerName("real_transpiration", k));
  }
  // Methods 1 and 2 can take the outflow of the snow cover as their input; from 11 on the canopy
  // comes before the snow, so the input is the precipitation itself.
  inputWaterGrid = takeMeteoInput(
      method < 10 ? findFirstGridOf3("snowcover_outflow", "precipitation", "ungueltiger_Name")
                  : getGridIndex("precipitation"),
      MeteoQuantity::precipitation);
  if (snowCanopyActive()) linkCanopyInputs();
  grid("[elevation_model]");
}

// A non-null range means the grid's values come from its file and are checked against that range;
// null means it starts at zero.
void interzeptionsmodellklasse::registerOwnGrid(OwnGrid& grid, const std::string& internalName,
                                                int writeCode, const ValueRange* stored,
                                                int index) {
  grid.writeCode = writeCode;
  grid.grid = OwnedGrid(diagnostics, firstRow, lastRow, ncols, nrows);
  if (stored != nullptr) {
    grid.grid.fill(nodata);
    // Only cells in this process's rows that belong to a zone are checked, all against the same
    // range.
    readCheckedStateGrid(
        grid.fileName, grid.grid.get(), internalName,
        [this](int r, int c) { return r >= firstRow && r <= lastRow && zoneGrid[r][c] != nodata; },
        [stored](int, int) { return *stored; });
  } else {
    // Cells outside the zones get nodata rather than 0, so they stay distinguishable from a dry
    // canopy.
    for (int r = firstRow; r <= lastRow; ++r) {
      for (int c = 0; c <= ncols; ++c) grid[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0;
    }
  }
  registerGrid(index, grid.fileName, grid.grid.get(), nullptr, 1, internalName, writeCode,
               firstRow, lastRow);
  // Kept for output and for deleteModule, which releases only indices above 0.
  grid.index = index;
}

void interzeptionsmodellklasse::createStatistic(OwnStatistic& statistic, const std::string& header,
                                                StatisticsRegistry* registry) {
  createZoneStatisticTable(*this, statistic, header, moduleName, kDecimals, registry);
}

void interzeptionsmodellklasse::createOwnGrids(StatisticsRegistry* registry) {
  // Indices are handed out in steps of three per layer: with a first index of 40, layer 0 takes 40
  // to 42 and layer 1 takes 43 to 45, each as storage, evaporation, throughfall.
  int index = requireFreeGridIndex("FATAL: no free grid left", "");
  const double largest = readgrid == 1 ? largestCapacity() : 0.0;  // [mm]
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    // The limit is ten times the largest capacity, or ten times 1 mm if that is more, and index 0
    // may hold the sum of the layers. With 2 mm and three layers, a layer may hold 20 mm and index
    // 0 60 mm.
    const ValueRange water = storedWaterRange(k, largest);
    registerOwnGrid(storage[i], layerName("interception_storage", k), storageWriteCode,
                    readgrid == 1 ? &water : nullptr, index++);
    registerOwnGrid(evaporation[i], layerName("interception_evaporation", k),
                    evaporationWriteCode, nullptr, index++);
    registerOwnGrid(throughfall[i], layerName("throughfall", k), throughfallWriteCode, nullptr,
                    index++);
    const std::string layer = std::to_string(k) + "_";
    createStatistic(evaporationStatistics[i], "interception_evaporation_in_mm_layer_" + layer,
                    registry);
    createStatistic(storageStatistics[i], "interception_storage_in_mm_layer_" + layer, registry);
    createStatistic(throughfallStatistics[i], "throughfall_in_mm_layer_" + layer, registry);
  }
  // Reports only and leaves the stores unchanged; layerBalance spills the excess into the
  // throughfall in the first step.
  if (readgrid == 1) warnAboutStoredWaterAboveCapacity();
}

void interzeptionsmodellklasse::flushStatistics() {
  if (!isActive()) return;
  FlushChain chain;
  for (std::size_t k = 0; k < throughfallStatistics.size(); ++k) {
    chain.flush(throughfallStatistics[k].table.get());
    chain.flush(evaporationStatistics[k].table.get());
    chain.flush(storageStatistics[k].table.get());
  }
  // Tracer blocks count from 1, as in the step code, so block 0 is passed over.
  for (std::size_t i = 1; i < tracerBlocks.size(); ++i) {
    chain.flush(tracerBlocks[i].statistics.get());
  }
  for (OwnStatistic& statistic : canopyStatistics) chain.flush(statistic.table.get());
  chain.finish();
}

void interzeptionsmodellklasse::deleteModule() {
  if (isActive()) {
    deleteCanopyGrids();
    for (auto* tables : {&throughfallStatistics, &evaporationStatistics, &storageStatistics}) {
      tables->clear();
    }
    for (auto* grids : {&throughfall, &evaporation, &storage}) {
      for (OwnGrid& grid : *grids) {
        // The registry was given this grid's memory, so its entry is released before the reset
        // below. Setting the index to 0 keeps a repeated call from releasing it twice.
        if (grid.index > 0) releaseGrid(grid.index);
        grid.index = 0;
        grid.grid.reset();
      }
    }
  }
  // Runs for an inactive model too, so the base class always gets its own teardown.
  teilmodellklasse::deleteModule();
}
