// Construction of the snow model: the section [snow_model], its bounds, the
// statistics tables and the order of the set-up steps.

#include <cstdlib>
#include <new>
#include <sstream>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "snow/snow_model.h"
#include "tables/multilayer_landuse_record.h"

namespace {

// A line shorter than this cannot hold the slide and long-wave parameters
// of methods 5 to 14 (the line read whole, line feed included).
constexpr std::size_t kShortestAdditionalLine = 3;

// Decimals of the statistics tables.
constexpr int kOutflowDecimals = 4;
constexpr int kStateDecimals = 3;

// Bounds of the slide and long-wave parameters.
constexpr double kMaxSlope = 90.0;              // [deg]
constexpr double kMaxLongwaveCorrection = 3.0;  // [-]

}  // namespace

// Separate from the other two method sets: 12 and 14 slide snow without an energy balance, and 10,
// 11 and 13 read the deposition index without sliding. A method listed here makes the constructor
// widen the snow rows to the whole grid and gets the input mass, mobile mass and deposition
// tables.
bool schneemodellklasse::slidesSnow(int m) {
  return m == 6 || m == 7 || m == 8 || m == 9 || m == 12 || m == 14;
}

// Besides the two temperature tables, this set steers the time step: for these methods
// pointSnowModel reads humidity, cloudiness and global radiation with no null test, and
// snowCoverOfCell carries pack and surface temperatures from step to step. A method added here
// therefore needs all of those grids.
bool schneemodellklasse::hasEnergyBalance(int m) { return m == 5 || m == 6 || m == 7 || m == 11; }

// runPointSnowModel relies on this set when a step is split into night and day: it restores the
// step's own precipitation before each part. A method that raises precipitation but is not listed
// would let the day part raise what the night part had already raised.
bool schneemodellklasse::readsDepositionIndex(int m) {
  return m == 7 || m == 9 || m == 10 || m == 11 || m == 13 || m == 14;
}

// Exceptions from the set-up steps do not leave the constructor: the handler at the end turns them
// into a code in error, so the caller must test error before using the object. The order of the
// steps matters, since the method number read first decides which further lines, rows and tables
// are needed.
schneemodellklasse::schneemodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                       StatisticsRegistry* statisticsRegistry,
                                       int /*statisticsRegistrySize*/, const std::string& name,
                                       const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  statusWord = 0;
  // The snow rows start as the base class's rows and are widened further down for the sliding
  // methods only, once the method number is known.
  snowFirstRow = firstRow;
  snowLastRow = lastRow;
  // Failed, without zone data, or switched off: nothing more is read.
  if (error != 0 || !hasOpenSection()) return;
  try {
    writeEntry(diagnostics, "file ", "snow_model_setup.cpp", ", compiled at ", buildDate(), ", ",
               buildTime());
    subbasins = rankZones(subbasinGrid);
    // Only an index above 0 counts as found. Without this grid takesPartInStep finds a null
    // pointer and leaves out no cell on account of its region.
    if (const int index = isGridPresent("MPIRegions", false); index > 0) {
      mpiRegionGrid = (*gridRegistry)[index].data;
    }
    if (const int index = isGridPresent("MPIHelper", false); index > 0) {
      mpiHelperGrid = (*gridRegistry)[index].data;
    }
    // Record 1 of the multilayer table speaks for all records here; without the table there is a
    // single layer.
    landuseLayerCount =
        multilayerLanduseTable != nullptr ? multilayerLanduseTable[1].layerCount : 1;
    // Layers count from 1, so one slot more is needed: 3 layers give 4 slots, of which 1 to 3 are
    // for layers. landuseAlbedo looks at slot 1 and falls back on the albedo already in the cell
    // while that slot is null.
    landuseGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);

    readSection();
    // Methods that move snow between cells work on the whole grid (the
    // program runs as one process, which is always the master).
    if (slidesSnow(snowMethod) && mpiRank == 0) {
      wholeGridRows = true;
      // Rows count from 1 to nrows inclusive. Only the snow's own bounds change; runTimeStep still
      // loops from firstRow to lastRow, while the start state checks use the widened bounds.
      snowFirstRow = 1;
      snowLastRow = nrows;
    }
    // For methods 1 to 4 reading ends with the initial state switch. The scaling comes last
    // because it is optional and uses up a whole line, so any value read after it would be lost or
    // shifted.
    if (snowMethod >= 5 && snowMethod <= 14) {
      readSlideAndRadiationSection();
      readEnBalScaling();
    }
    if (!closeFile(controlFile))
      throwFatal(diagnostics, 11, "FATAL: cannot close ", controlFilePath);

    // Needs the file names and codes from the section as well as the final method number, so it
    // cannot move above the reading.
    createStatisticsTables(statisticsRegistry);
    // Mean and amplitude describe the seasonal swing: RMFMIN 1.5 and RMFMAX 4.5 give 3.0 and 1.5,
    // so the factor runs between 3.0 - 1.5 and 3.0 + 1.5. With RMFMAX below RMFMIN the amplitude
    // turns negative, which is what moves the peak to the other half of the year.
    meltFactorMean = (RMFMIN + RMFMAX) / 2.0;
    meltFactorAmplitude = (RMFMAX - RMFMIN) / 2.0;
    linkSetupInputs();
    linkMethodInputs();
    createGrids();
    setUpGlaciers(statisticsRegistry);
    setUpPermafrost(statisticsRegistry);
    checkThresholds();

    statusWord = 0;
    // Grids that are already linked are kept. In the step, takesPartInStep leaves out each cell
    // whose master grid value is nodata, so both grids are demanded here rather than treated as
    // optional.
    if (spinUpSwitch != 0 && hruGrid == nullptr) {
      hruGrid = requiredGrid("HydrologicResponseUnits");
      masterHruGrid = requiredGrid("MasterHydrologicResponseUnits");
    }
  } catch (...) {
    // A failure during reading skips the regular close above, so the control file is let go here.
    controlFile.reset();
    error = failureCode();
  }
}

schneemodellklasse::~schneemodellklasse() = default;

// The three reads follow the order of the lines in the section: grid name, write code, then the
// table's name and code together. Only the write code is held to a range.
void schneemodellklasse::readGridAndTable(SnowGrid& grid, SnowStatistic& table,
                                          const char* gridText, const char* writeText,
                                          const char* tableText) {
  readValue(grid.fileName, gridText);
  readValue(grid.writeCode, writeText, range::writeCode());
  readTwoValues(table.fileName, table.code, tableText);
}

// Values are taken by position, one read after the other, so the order of the calls is the layout
// of the section. Moving, adding or dropping a read shifts every value behind it.
void schneemodellklasse::readSection() {
  // Temperatures lie within the air's range; the half width of the rain and
  // snow transition is not negative; the liquid water held and the
  // refreezing coefficient are shares; melt factors are not negative and
  // far below any that melts a metre of snow per degree and day; the
  // roughness length is positive; albedos are shares, old snow's not above
  // fresh snow's; the midsummer melt factor is not below the midwinter one.
  const ValueRange temperature = range::between(-100.0, 100.0).in("deg C");
  const ValueRange meltFactor = range::between(0.0, 1000.0).in("mm/(deg C d)");
  readValue(snowMethod, "method for ", range::between(1, 14));
  readValue(transzone, "transzone for ", range::between(0.0, 100.0).in("K"));
  readValue(T0R, "T0R for ", temperature);
  readValue(T0, "T0 for ", temperature);
  readValue(CWH, "CWH for ", range::fraction());
  readValue(CRFR, "CRFR for ", range::fraction());
  readValue(C0, "C0 for ", meltFactor);
  readValue(C1, "C1 for ", meltFactor);
  readValue(C2, "C2 for ", meltFactor);
  readValue(z0, "z0 for ", range::between(0.0, 100.0).in("m"));
  // The range above lets 0 through, and this second test holds exactly that value to the positive
  // range: 0.001 passes both, 0 passes the first and meets the second.
  if (z0 == 0.0) requireReadValue(z0, range::positive().in("m"), "z0");
  readValue(RMFMIN, "RMFMIN for ", meltFactor);
  // The seasonal melt factor swings from RMFMIN in late December to RMFMAX
  // in late June; its phase is fixed, so a basin of the southern hemisphere
  // gives RMFMAX below RMFMIN, and the factor then peaks in December.
  readValue(RMFMAX, "RMFMAX for ", meltFactor);
  warnOfSeasonTurnedRound(RMFMIN, RMFMAX, "RMFMIN", "RMFMAX", "melt factor");
  readValue(ALBsnow_min, "ALBsnow_min for ", range::fraction());
  // The minimum has to be read first because it is the lower bound here: with 0.4, values from 0.4
  // to 1 are accepted. This keeps the span in snowAlbedo from going negative, so that ageing snow
  // cannot grow brighter; equal values give a constant albedo.
  readValue(ALBsnow_max, "ALBsnow_max for ", range::between(ALBsnow_min, 1.0));

  readGridAndTable(rainFraction, rainfallTable, "Name of the rain-grid for ",
                   "Writegrid of rain-grid for ", "Name of the rain statistics for ");
  readGridAndTable(snowFraction, snowfallTable, "Name of the snow grid for ",
                   "Writegrid of the snow grid for ", "Name of the snow statistics for ");
  readGridAndTable(snowDays, snowDaysTable, "Name of the snowdays grid for ",
                   "Writegrid of the snowdays grid for ", "Name of the snowdays statistics for ");
  readGridAndTable(snowAge, snowAgeTable, "Name of the snow age grid for ",
                   "Writegrid of the snow age grid for ", "Name of the snow age statistics for ");
  // Albedo has a table but no grid entry of its own, since the step writes it into the shared
  // albedo input grid.
  readTwoValues(albedoTable.fileName, albedoTable.code, "name of the albedo statistics for ");
  readGridAndTable(snowOutflow, snowOutflowTable, "Name of the snow outflow grid for ",
                   "Writegrid of the snow outflow grid for ",
                   "Name of the snow outflow statistics for ");
  readGridAndTable(meltOutflow, meltOutflowTable, "Name of the snow melt only outflow grid for ",
                   "Writegrid of the snow melt only outflow grid for ",
                   "Name of the snow melt only outflow statistics for ");
  // Solid and liquid storage each have a grid but no table; the one storage table that follows
  // stands for both.
  readValue(solidStorage.fileName, "Name of the snow storage grids for ");
  readValue(solidStorage.writeCode, "Writegrid of the snow storage grids for ", range::writeCode());
  readValue(liquidStorage.fileName, "Name of the liquid storage grids for ");
  readValue(liquidStorage.writeCode, "Writegrid of the liquid storage grids for ", range::writeCode());
  readTwoValues(snowStorageTable.fileName, snowStorageTable.code,
                "Name of the total snow storage statistics for ");
  readValue(totalStorage.fileName, "name of the total snow storage grid for ");
  readValue(totalStorage.writeCode, "Writegrid of the total snow storage grid for ", range::writeCode());
  readValue(readInitialStates, "readgrid forr storage grids for ", range::between(0, 1));
}

void schneemodellklasse::warnOfSeasonTurnedRound(double minimum, double maximum,
                                                 const char* minimumName,
                                                 const char* maximumName,
                                                 const char* factor) const {
  // Equal factors pass silently: the amplitude is then 0 and the melt factor stays constant all
  // year. The warning changes neither value.
  if (!(maximum < minimum)) return;
  writeEntry(diagnostics, "WARNING: ", controlFilePlace(maximumName), ": ", maximumName, " ",
             maximum, " is below ", minimumName, " ", minimum, ": the seasonal ", factor,
             " then peaks in December (at ", minimumName, ") and is lowest in June (at ",
             maximumName, "), as in a basin of the southern hemisphere");
}

// All methods from 5 to 14 must supply every line of this part, even those that use little of it.
// Method 10, for one, neither slides snow nor has an energy balance, yet its slopes and long-wave
// factors are read and checked like the others.
void schneemodellklasse::readSlideAndRadiationSection() {
  // The first line of this part is taken whole; its first word names the
  // snow pack temperature grid.
  std::string line;
  readRestOfLine(line, "Name of the snow pack temperature grid for ");
  std::istringstream words(line);
  if (line.size() < kShortestAdditionalLine || !(words >> snowTemperature.fileName)) {
    throwFatal(diagnostics, 404,
               "FATAL: cannot read additional parameters for snow model methods 5 to 11 from ",
               controlFilePath);
  }
  readValue(snowTemperature.writeCode, "Writegrid of the snow pack temperature grid for ", range::writeCode());
  readTwoValues(snowTempTable.fileName, snowTempTable.code,
                "Name of the snow pack temperature statistics for ");

  readGridAndTable(surfaceTemperature, surfTempTable,
                   "Name of the snow surface temperature grid for ",
                   "Writegrid of the snow surface temperature grid for ",
                   "Name of the snow surface temperature statistics for ");
  readGridAndTable(inputMass, inputMassTable, "Name of the input mass grid for ",
                   "Writegrid of the input mass grid for ",
                   "Name of the input mass statistics for ");
  readGridAndTable(mobileMass, mobileMassTable, "Name of the mobile mass grid for ",
                   "Writegrid of the mobile mass grid for ",
                   "Name of the mobile mass statistics for ");
  readGridAndTable(deposition, depositionTable, "Name of the deposition grid for ",
                   "Writegrid of the deposition grid for ",
                   "Name of the deposition statistics for ");

  readValue(maxDepositionSlope, "maximum slope for deposition for ");
  if (maxDepositionSlope < 0.0 || maxDepositionSlope > kMaxSlope) {
    throwFatal(diagnostics, 405,
               "FATAL: maxDepositionSlope not within parameter bounds of [0...90] Here: ",
               maxDepositionSlope);
  }
  readValue(maxDepositionFactor, "maximum deposition factor for ");
  if (maxDepositionFactor <= 0.0) {
    throwFatal(diagnostics, 406,
               "FATAL: maxDepositionFactor not within parameter bounds of (0...inf). Here: ",
               maxDepositionFactor);
  }
  readValue(minSlideSlope, "minimum slope for slides for ");
  if (minSlideSlope <= 0.0 || minSlideSlope > kMaxSlope) {
    throwFatal(
        diagnostics, 407,
        "FATAL: minSlideSlope not within parameter bounds of [0...90]. Here: ", minSlideSlope);
  }
  readValue(slideMassFrac, "slide mass fraction for ");
  if (slideMassFrac <= 0.0 || slideMassFrac > 1.0) {
    throwFatal(
        diagnostics, 408,
        "FATAL: slideMassFrac not within parameter bounds of (0...1.0]. Here: ", slideMassFrac);
  }
  readValue(LWINcorr, "incoming long wave radiation correction factor for ");
  // Code 408 is shared by the slide mass fraction and both long-wave factors, so only the message
  // text tells which value was refused.
  if (LWINcorr <= 0.0 || LWINcorr > kMaxLongwaveCorrection) {
    throwFatal(diagnostics, 408,
               "FATAL: incoming long wave radiation correction factor LWINcorr not within "
               "parameter bounds of (0...3.0]. Here: ",
               LWINcorr);
  }
  readValue(LWOUTcorr, "outgoing long wave radiation correction factor for ");
  if (LWOUTcorr <= 0.0 || LWOUTcorr > kMaxLongwaveCorrection) {
    throwFatal(diagnostics, 408,
               "FATAL: outgoing long wave radiation correction factor LWOUTcorr not within "
               "parameter bounds of (0...3.0]. Here: ",
               LWOUTcorr);
  }
}

void schneemodellklasse::readEnBalScaling() {
  // Optional and without description: a number at the start of the next
  // line that holds anything (blank lines are passed over); the rest of
  // that line is skipped either way.
  std::string line;
  do {
    // Marked anew on each pass, so that the place reported belongs to the line finally used and
    // not to a blank line before it.
    markValueRead();  // the start of the line, for a message about its value
    readRestOfLine(line, "EnBalScaling for ");
  } while (!line.empty() && isBlankText(line));
  const char* start = line.c_str();
  char* end = nullptr;
  // The parser leaves end at start when the line does not begin with a number, which is how a
  // missing value is told from a given 0. A line "0.8 scaling" yields 0.8, while one that starts
  // with a word falls through to the default.
  const double value = parseFiniteNumber(start, &end);
  if (end != start) {
    // A scaling of the energy balance: 0 and above, at most a hundredfold.
    requireReadValue(value, range::between(0.0, 100.0), "EnBalScaling");
    EnBalScaling = value;
    return;
  }
  // A missing scaling is no error: 1.0 leaves the energy balance as computed, and the run goes on
  // with a warning.
  EnBalScaling = 1.0;
  writeEntry(diagnostics, "WARNING: \n------------- warning: -------------\n",
             "Could not read the optional parameter EnBalScaling (double),\n",
             "for snow melt methods with energy ba\xF6"
             "ance that will be used for scaling the "
             "energy balance (i.e. affect melt rates)\n",
             "Setting default values of 1.0");
}

void schneemodellklasse::createStatisticsTable(SnowStatistic& statistic, const std::string& header,
                                               int decimals, StatisticsRegistry* registry) {
  createStatisticsTable(statistic, header, decimals, registry, zoneTable, zoneCount);
}

void schneemodellklasse::createStatisticsTable(SnowStatistic& statistic, const std::string& header,
                                               int decimals, StatisticsRegistry* registry,
                                               const ZoneRecord* source, int sourceCount) {
  // Each table sums into its own zone records: the codes and area
  // fractions of the zone table, the accumulators at 0.
  const int zones = source != nullptr ? sourceCount : 0;
  // Record 0 is kept in front of the zones, so 5 zones need 6 records, and source must hold
  // sourceCount + 1 of them. Without a source one empty record remains. The table below is handed
  // a raw pointer into this vector, so it must not be resized afterwards.
  statistic.zones.assign(static_cast<std::size_t>(zones) + 1, ZoneRecord{});
  for (int z = 0; z <= zones && source != nullptr; ++z) {
    statistic.zones[static_cast<std::size_t>(z)].code = source[z].code;
    statistic.zones[static_cast<std::size_t>(z)].areaFraction = source[z].areaFraction;
  }
  int tableError = 0;
  statistic.table = std::make_unique<zonalstatistic>(
      tableError, diagnostics, relCellArea, nrows, ncols, statistic.zones.data(), zones,
      statistic.code, decimals, statistic.fileName, defaultOutputDirectory, outputListCount,
      outputList);
  // The table's constructor reports failure through its first argument; thrown as a plain int, the
  // code reaches the handler in the model's constructor. The header is written only after this
  // test.
  if (tableError != 0) throw tableError;
  statistic.table->writeHeader(header, moduleName, registry, runFiles);
}

// Eight tables exist for each method; method 7 adds both groups and gets 13, method 11 gets 10,
// method 12 gets 11 and method 1 stays at 8. Tables not made keep a null pointer, which
// runTimeStep tests before starting them.
void schneemodellklasse::createStatisticsTables(StatisticsRegistry* registry) {
  createStatisticsTable(snowOutflowTable, "snow_melt_(effective_outflow_from_snow_cover)___",
                        kOutflowDecimals, registry);
  createStatisticsTable(meltOutflowTable, "snow_melt_only(effective_outflow_from_snow_cover)___",
                        kOutflowDecimals, registry);
  createStatisticsTable(snowStorageTable, "snow_storage_in_mm___", kStateDecimals, registry);
  createStatisticsTable(snowDaysTable, "snow_days____", kStateDecimals, registry);
  createStatisticsTable(snowAgeTable, "snow_age____", kStateDecimals, registry);
  createStatisticsTable(snowfallTable, "p_snow____", kStateDecimals, registry);
  createStatisticsTable(rainfallTable, "p_rain____", kStateDecimals, registry);
  createStatisticsTable(albedoTable, "albedo____", kStateDecimals, registry);
  if (hasEnergyBalance(snowMethod)) {
    createStatisticsTable(snowTempTable, "snowtemp____", kStateDecimals, registry);
    createStatisticsTable(surfTempTable, "surftemp____", kStateDecimals, registry);
  }
  if (slidesSnow(snowMethod)) {
    createStatisticsTable(inputMassTable, "input_mass____", kStateDecimals, registry);
    createStatisticsTable(mobileMassTable, "mobile_mass____", kStateDecimals, registry);
    createStatisticsTable(depositionTable, "deposition____", kStateDecimals, registry);
  }
}

void schneemodellklasse::checkThresholds() {
  if (T0 <= T0R) return;
  writeEntry(diagnostics,
             "ERROR: \n-----------------------------------------------------------------------\n",
             "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)  \n",
             "   because these thresholds are contradicting each other, T0R was set to T0!        "
             "            \n",
             "-----------------------------------------------------------------------");
  // With T0R -0.5 and T0 0.0, T0R becomes 0.0. Despite the word ERROR in the entry, set-up
  // continues, and stepParameters hands the changed threshold to each step.
  T0R = T0;
}
