/*
 * Builds, links and tears down the irrigation submodel. The constructor reads the control entries,
 * fetches the grids that the time step works on, and fills the request records and two statistics
 * tables from the zone table. Only when all of this has succeeded does it set setUp, on which
 * isIrrigating() and through it the step, the flushing and the request getter depend. The link
 * methods store pointers owned elsewhere and ignore the call while the flow control is off; most
 * of those for routing data stop the run on null.
 */
#include "lateral/irrigation_model.h"

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"

namespace {
// Decimals of the two statistics tables.
constexpr int kStatisticsPrecision = 4;
}  // namespace

irrigationclass::irrigationclass(int& error, DiagnosticsStream* diagnosticsStream,
                                 StatisticsRegistry* statisticsRegistry,
                                 int /*statisticsRegistrySize*/, const std::string& name,
                                 const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  // After an error in the base class, or without an open section, nothing below runs. setUp stays
  // false, so the time step returns early and no request records are handed out.
  if (error != 0 || !hasOpenSection()) return;
  storeFailure(error, [&] {
    if (spinUpSwitch == 1) {
      // A spin-up repeats the soil years without irrigating.
      closeControlFile();
      // Leaves only the lambda, before any grid is looked up, and setUp is still false.
      return;
    }
    writeEntry(diagnostics, "file irrigate, compiled at ", buildDate(), ", ", buildTime());
    irrigationTable = settings.irrigationTable;
    landuseLayerCount = multilayerLanduseTable != nullptr ? 0 : 1;
    // The entries are read in the order they stand in the control section, groundwater first.
    // Swapping the two calls would swap the files and codes of the tables.
    readTwoValues(groundwaterStatisticsFile, groundwaterStatisticsCode,
                  "name of the GWSTAND statistics file for ");
    readTwoValues(surfaceWaterStatisticsFile, surfaceWaterStatisticsCode,
                  "name of the GWSTAND statistics file for ");
    closeControlFile();

    // addToPrecipitation() later writes into this same grid, so whoever reads it after the step
    // sees rain and irrigation together.
    precipitationGrid = takeMeteoInput(getGridIndex("precipitation"), MeteoQuantity::precipitation);
    irrigationCodesGrid = registryGrid("irrigation_codes");
    maxPumpingGrid = registryGrid("Max_Pumping");
    irrigationAmountsIndex = getGridIndex("irrigation_amounts");
    irrigationAmountsGrid = (*gridRegistry)[irrigationAmountsIndex].data;
    rootZoneContentGrid = registryGrid("SB_1_grid");
    irrigationStartContentGrid = registryGrid("SBLOW_grid");
    irrigationTargetContentGrid = registryGrid("SBHIGH_grid");
    etRatioGrid = registryGrid("ETR2ETP");
    rootDepthGrid = registryGrid("root_depth1");
    // The zone grid is taken by its fixed registry position 1, not by name.
    zoneGrid = (*gridRegistry)[1].data;

    // One record more than there are zones, so that zone numbers index directly. Record 0 stands
    // for the whole basin, and its areaShare is the basin area in km² that lowerRiverFlowRecords()
    // multiplies by. Codes and shares are set once here; the step resets only the sums.
    surfaceWaterRequest.assign(static_cast<std::size_t>(zoneCount) + 1,
                               SurfaceWaterIrrigationRecord{});
    for (int k = 0; k <= zoneCount; ++k) {
      surfaceWaterRequest[static_cast<std::size_t>(k)].code = zoneTable[k].code;
      surfaceWaterRequest[static_cast<std::size_t>(k)].areaShare = zoneTable[k].areaFraction;
    }
    createTable(groundwaterStatistics, groundwaterZones, groundwaterStatisticsFile,
                groundwaterStatisticsCode, "irrigation water amount from groundwater [mm]",
                statisticsRegistry);
    createTable(surfaceWaterStatistics, surfaceWaterZones, surfaceWaterStatisticsFile,
                surfaceWaterStatisticsCode, "irrigation water amount from  surface water [mm]",
                statisticsRegistry);
    // Has to stay the last statement: if a table fails before it, the module remains off instead
    // of running half built.
    setUp = true;
  });
}

GridMatrix irrigationclass::registryGrid(const std::string& name) const {
  return (*gridRegistry)[getGridIndex(name)].data;
}

void irrigationclass::createTable(std::unique_ptr<zonalstatistic>& table,
                                  std::vector<ZoneRecord>& zones, const std::string& fileName,
                                  int code, const std::string& heading,
                                  StatisticsRegistry* registry) {
  // The vector gets its final size before its data pointer goes to the table, because a later
  // resize could move the records.
  zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
  for (int k = 0; k <= zoneCount; ++k) {
    zones[static_cast<std::size_t>(k)].code = zoneTable[k].code;
    zones[static_cast<std::size_t>(k)].areaFraction = zoneTable[k].areaFraction;
  }
  int tableError = 0;
  table = std::make_unique<zonalstatistic>(tableError, diagnostics, relCellArea, nrows, ncols,
                                           zones.data(), zoneCount, code, kStatisticsPrecision,
                                           fileName, defaultOutputDirectory, outputListCount,
                                           outputList);
  // Turns the error code into an exception, which skips the header and leaves the constructor's
  // lambda before setUp is set.
  if (tableError != 0) throw tableError;
  table->writeHeader(heading, moduleName, registry, runFiles);
}

// The pointer stays usable until deleteModule() clears the vector; the step updates the records in
// place.
SurfaceWaterIrrigationRecord* irrigationclass::getSurfaceWaterRequest() {
  return isIrrigating() ? surfaceWaterRequest.data() : nullptr;
}

void irrigationclass::linkRiverFlowRecords(RiverFlowRecord* records) {
  if (flowControl > 0) linkedRiverFlowRecords = records;
}

void irrigationclass::linkQg(double** totalRunoff) {
  if (flowControl > 0) linkedQg = totalRunoff;
}

// Needs the finished set-up, not just a positive flow control, so a call on an idle module has no
// effect.
void irrigationclass::linkGroundwaterSource(GroundwaterSource* source) {
  if (isIrrigating()) groundwaterSource = source;
}

void irrigationclass::throwRoutingMissing(const char* head, const char* what) const {
  throwFatal(diagnostics, 60, head, what);
}

void irrigationclass::linkMaxIrrigation(double** fromRivers, double** fromReservoirs) {
  if (flowControl <= 0) return;
  constexpr const char* kHead = "FATAL: if irrigation is modelled, also routing has to be modelled!";
  // Both pointers are tested before either is stored, so a failed call leaves the earlier links as
  // they were. The step uses row 0 of each array and also writes to it.
  if (fromRivers == nullptr) throwRoutingMissing(kHead, "\n(Adress of array maxirrig[] is NULL\n");
  if (fromReservoirs == nullptr) {
    throwRoutingMissing(kHead, "\n(Adress of array maxirrigFromReservoirs[] is NULL\n");
  }
  linkedMaxirrig = fromRivers;
  linkedMaxirrigFromReservoirs = fromReservoirs;
}

void irrigationclass::linkRoutingTarget(RoutingTargetTable* table) {
  if (flowControl <= 0) return;
  if (table == nullptr) {
    throwRoutingMissing("FATAL: if irrigation is modelled, also routing has to be modelled! ",
                        "\n(Adress of array routing-target is NULL)\n");
  }
  linkedRoutingTarget = table;
}

void irrigationclass::linkAbfrel(double* values) {
  if (flowControl <= 0) return;
  if (values == nullptr) {
    throwRoutingMissing("FATAL: if irrigation is modelled, also routing has to be modelled!",
                        " \n(Adress of array abfrel is NULL)\n");
  }
  linkedAbfrel = values;
}

void irrigationclass::flushStatistics() {
  if (!isIrrigating()) return;
  FlushChain chain;
  chain.flush(groundwaterStatistics.get());
  chain.flush(surfaceWaterStatistics.get());
  for (TracerBlock& block : tracerBlocks) chain.flush(block.statistics.get());
  chain.finish();
}

void irrigationclass::deleteModule() {
  if (spinUpSwitch == 1) return;
  // The tables go before the zone vectors whose data they were given.
  groundwaterStatistics.reset();
  surfaceWaterStatistics.reset();
  groundwaterZones.clear();
  surfaceWaterZones.clear();
  surfaceWaterRequest.clear();
  setUp = false;
  modelobject::deleteModule();
}
