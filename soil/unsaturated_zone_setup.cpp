// Construction of the unsaturated zone: the order of the set-up, the
// section [unsatzon_model] and its per-subbasin parameter rows.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "soil/column_solver.h"
#include "soil/subbasin_grouping.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/multilayer_landuse_record.h"

namespace {

// Storage constants below this many hours count as this many [h].
constexpr double kShortestStorageConstant = 0.001;

// Codes of the per-subbasin rows and of the positional checks.
constexpr int kSubbasinRowError = 10;
// A wrong control row and a wrong control column get separate codes, so the caller can tell from
// the number alone which of the two indices was out of range.
constexpr int kControlRowError = 8;
constexpr int kControlColumnError = 9;
constexpr int kMethodError = 91;
constexpr int kCloseError = 11;

// Text appended to the messages about subbasin rows, both by throwSubbasinError and by the check
// for an unknown code.
const char* const kSubbasinHelp = kSubbasinGroupingHelp;

// How a read value of a parameter row is stored.
enum class RowValue { asRead, hoursToMinutes, reciprocal };

// Converts a value of a parameter row from the unit of the control file to the form the model
// keeps. readParameterRow calls it after the range check, so limits and messages refer to the
// number as it was typed.
double storedValue(double value, RowValue kind) {
  switch (kind) {
    case RowValue::hoursToMinutes:
      // The floor applies before the conversion: 5 h is stored as 300 min, while 0 h counts as
      // 0.001 h and is stored as 0.06 min. The stored constant therefore stays above zero.
      return (value < kShortestStorageConstant ? kShortestStorageConstant : value) *
             kMinutesPerHour;
    case RowValue::reciprocal:
      // A negative constant switches the flow off; so does 0, which has no
      // finite reciprocal.
      return value > 0.0 ? 1.0 / value : 0.0;
    case RowValue::asRead:
      break;
  }
  return value;
}

// Descriptions of the statistics pairs (items 8..23), in file order.
const char* const kStatisticsDescriptions[] = {
    "name of the QDRAINstatfiles in ", "name of the GWSTANDstatfiles in ",
    "name of the GWNstatfiles in ",    "name of the SB_1_statfiles in ",
    "name of the SB_2_statfiles in ",  "name of the ROOTstatfiles in ",
    "name of the INFEXstatfiles in ",  "name of the PONDstatfiles in ",
    "name of the QDstatfiles in ",     "name of the QIstatfiles in ",
    "name of the QBstatfiles in ",     "name of the Qgstatfiles in ",
    "name of the GWINstatfiles in ",   "name of the GWEXstatfiles in ",
    "name of the MACROstatfiles in ",  "name of the INFILTstatfiles in "};

// Descriptions of the grid pairs (items 24..71): name line, write-code line.
const char* const kGridDescriptions[][2] = {
    {"name of the SB05-Grids in ", "Writegrid SB05-Grid in   "},
    {"name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   "},
    {"name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   "},
    {"name of the Theta_stacks in ", "Writecode Theta in "},
    {"name of the hh-stacks in ", "Writecode hh in "},
    {"name of the hgeo-stacks in ", "Writecode hgeo  in "},
    {"name of the q_unten-stacks in ", "Writecode qunten in "},
    {"name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   "},
    {"name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   "},
    {"name of the GWN-Grids in ", "Writegrid GWN-Grid in   "},
    {"name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   "},
    {"name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   "},
    {"name of the saturation grid in ", "Writegrid Satt-Merker in "},
    {"name of the infiltration excess grid in ", "Writegrid INFEX in "},
    {"name of the QD-Grids in ", "Writegrid QD-Grid in   "},
    {"name of the QI-Grids in ", "Writegrid QI-Grid in   "},
    {"name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   "},
    {"name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   "},
    {"name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   "},
    {"name of the POND-Grids in ", "Writegrid POND-Grid in   "},
    {"name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   "},
    {"name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   "},
    {"name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   "},
    {"name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   "}};

// Indexed directly by the loop from kPointQbottom to kPointInterflow in readMainSection, so the
// order here has to match both those constants and the order of the names in the control file.
const char* const kPointDescriptions[] = {
    "Name of the Qbottom-file in ",    "Name of the Theta-file in ",
    "Name of the hhyd-file in ",       "Name of the Otherdata file in ",
    "Name of the etr-detail file in ", "Name of the interflow file in "};

// Skips the rest of the current line (after values read with fscanf).
void skipRestOfLine(std::FILE* file) {
  // The line feed itself is consumed too, so the next read starts on the following line. At the
  // end of the file the loop simply stops.
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
}

}  // namespace

// Does the whole set-up during construction and reports failure through error. A caller has to
// check error before using the object, since setUpDone is set only once buildModel has run to its
// end.
unsatzonmodellklasse::unsatzonmodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                           StatisticsRegistry* statisticsRegistry,
                                           int /*statisticsRegistrySize*/, const std::string& name,
                                           const SubmodelSettings& settings,
                                           const RiverLinkLists* riverLinks)
    : teilmodellklasse(error, diagnosticsStream, name, settings),
      riverLinkLists(riverLinks),
      irrigation(settings.irrigationTable) {
  // Without an open section there is nothing to set up: the object exists, but none of its tables
  // or grids have been built here.
  if (error != 0 || !hasOpenSection()) return;
  storeFailure(error, [&] {
    buildModel(statisticsRegistry);
    setUpDone = true;
  });
  if (error != 0) {
    // A failed set-up leaves no registry entry pointing at its grids.
    controlFile.reset();
    // Set-up may fail after createGridsAndStacks has already made grids, so they are withdrawn
    // here rather than left until the destructor runs.
    releaseOwnGrids();
  }
}

unsatzonmodellklasse::~unsatzonmodellklasse() = default;

// Runs the set-up steps in a fixed order, because later steps use what earlier ones read or
// create. Any of them may throw; the constructor turns that into its error value.
void unsatzonmodellklasse::buildModel(StatisticsRegistry* statisticsRegistry) {
  writeEntry(diagnostics, "file ", "unsatzon", ", compiled at ", buildDate(), ", ", buildTime());

  // A pointer that is already set is kept; the registry is asked only when it is still null, and a
  // missing grid leaves it null without an error.
  if (mpiRegionGrid == nullptr && isGridPresent("MPIRegions", false) > 0) {
    mpiRegionGrid = (*gridRegistry)[getGridIndex("MPIRegions")].data;
  }
  if (mpiHelperGrid == nullptr && isGridPresent("MPIHelper", false) > 0) {
    mpiHelperGrid = (*gridRegistry)[getGridIndex("MPIHelper")].data;
  }
  // One layer is assumed unless the multilayer table has entries. Record 0 holds the number of
  // records in its code field, so record 1 may be read only after that count is known to be above
  // 0.
  landuseLayerCount = 1;
  if (multilayerLanduseTable != nullptr && multilayerLanduseTable[0].code > 0) {
    landuseLayerCount = multilayerLanduseTable[1].layerCount;
  }
  GridMatrix rankedZoneGrid = nullptr;
  // Zones have to be ranked before readMainSection, because readSubbasinRows finds the column of
  // each code through the zone index. The call also hands back the ranked grid, which replaces
  // zoneGrid below.
  zoneTables = rankZones(rankedZoneGrid);
  zoneTables.attachTo(*this);
  zoneGrid = rankedZoneGrid;

  // This reads on from the section that is already open and closes the file at its end. The heat
  // transfer, tuning and permafrost readers reopen it themselves. Heat transfer comes before
  // permafrost because readPermafrost returns at once when heatTransferFlag is above 0.
  readMainSection();
  readStoredStateTime();
  readHeatTransfer();
  readTuning();
  readPermafrost();

  linkInputGrids();
  // The deepest soil type sets the layer count for all columns: types with 20, 32 and 25 layers
  // give 32. The loop runs from 1 because record 0 is a header whose code field holds the number
  // of types.
  maxSoilLayers = 0;
  for (int s = 1; s <= soilTable[0].code; ++s) {
    maxSoilLayers = std::max(maxSoilLayers, soilTable[s].layerCount);
  }
  // The header record carries the maximum as well, so code that has only the soil table can find
  // it.
  soilTable[0].layerCount = maxSoilLayers;

  createStatisticsTables(statisticsRegistry, false);
  createGridsAndStacks();
  createStatisticsTables(statisticsRegistry, true);
  // Has to follow createGridsAndStacks and the computation of maxSoilLayers: for lake cells it may
  // overwrite water contents, groundwater levels and distances in the model's own grids, layer by
  // layer.
  readLakeModel("[lake_model]");
  settleMissingPonding();
  createPointFiles();
  // Placed after the input grids are linked and the switches are read, since the text depends on
  // both.
  buildOptionsText();
  // Replaces negative thermal values in the soil records with the defaults from the heat transfer
  // section and builds the freezing curves, so it needs both that section and the soil table.
  if (heatTransferFlag > 0) completeSoilTable();
  fillGlacierRecords();
  computeFlowTimeZones();
  writeStartLog();
  // The two response unit grids are looked up for a spin-up run only; other runs leave these
  // pointers as they were.
  if (spinUpSwitch != 0) {
    if (hruGrid == nullptr && isGridPresent("HydrologicResponseUnits", false) > 0) {
      hruGrid = (*gridRegistry)[getGridIndex("HydrologicResponseUnits")].data;
    }
    if (masterHruGrid == nullptr && isGridPresent("MasterHydrologicResponseUnits", false) > 0) {
      masterHruGrid = (*gridRegistry)[getGridIndex("MasterHydrologicResponseUnits")].data;
    }
  }
  readLayeredSnowModel();
  // Properties and grids of the layered snow model are handled only when its method is switched
  // on.
  if (layeredSnowMethod > 0) {
    readLayeredSnowProperties();
    registerLayeredSnowGrids();
  }
}

// Reads the section by position: the items carry no keys, so the order of the calls below is the
// file format. Moving, adding or dropping a read shifts all the items after it.
void unsatzonmodellklasse::readMainSection() {
  // Ranges of the single values of [unsatzon_model]: the river interaction
  // (0 off, 1 out of the soil only, 2 and more both ways); three switches;
  // the clay layer's conductivity, a positive conductivity of at most 1 m/s;
  // the divisor of the layer count that gives the start groundwater layer
  // (above 0; from 1000 on every column starts with it in its top layer);
  // the shortest dynamic time step, above 0 s and at most a day. Every read
  // control of the start state has its meaning (0 computed, 1 or 3 read, 2
  // groundwater depth read, any other value not 0 reads the other models'
  // state from the storage content file).
  const ValueRange onOff = range::between(0, 1);
  readValue(methode, " methode of ");
  readValue(surfaceWaterInteraction, " surface water interaction parameter of ",
            range::between(0, INT_MAX));
  // readLakeModel depends on this switch: it stops the run when lakes are active and ponding is 0.
  readValue(pondFlag, " pond parameter of ", onOff);
  readValue(drainageFlag, " drainage parameter of ", onOff);
  readValue(clayFlag, " clay parameter ", onOff);
  readValue(kSatClay, " k_sat. for clay  ", range::aboveUpTo(0.0, 1.0).in("m/s"));
  readValue(ini_gw_level, " ini_gw_level  ", range::aboveUpTo(0.0, 1000.0));
  // The loop index selects both the table entry and its description, so the constants from
  // kStatQdrain to kStatInfilt must stay consecutive and in file order.
  for (int i = kStatQdrain; i <= kStatInfilt; ++i) {
    OutputPair& pair = statisticsPairs[static_cast<std::size_t>(i)];
    readTwoValues(pair.fileName, pair.code, kStatisticsDescriptions[i]);
  }
  // Each grid takes two items, the name and then the write code, in contrast to the statistics
  // above, where one call reads both.
  for (int i = kGridSb05; i <= kGridIrrig; ++i) {
    OutputPair& pair = gridPairs[static_cast<std::size_t>(i)];
    readValue(pair.fileName, kGridDescriptions[i][0]);
    readValue(pair.code, kGridDescriptions[i][1], range::writeCode());
  }
  readTwoValues(controlRow, controlColumn, "control_row/column for control point in ");
  for (int i = kPointQbottom; i <= kPointInterflow; ++i) {
    std::string& fileName = pointFileNames[static_cast<std::size_t>(i)];
    readValue(fileName, kPointDescriptions[i]);
    prefixDirectory(defaultOutputDirectory, fileName);
  }

  // Index 0 passes this check and the column check below, which is how the input 0 0 gets through.
  // Otherwise indices count from 1 up to the grid size.
  if (controlRow < 0 || controlRow > nrows) {
    throwFatal(diagnostics, kControlRowError, "FATAL: in modul ", moduleName, ":\n", "row index (",
               controlRow, ") for output-cell must be between ", 1, " and ", nrows,
               " (Input as row col) or 0 0 ");
  }
  if (controlColumn < 0 || controlColumn > ncols) {
    throwFatal(diagnostics, kControlColumnError, "FATAL: in modul ", moduleName, ":\n",
               "column index (", controlColumn, ") for output-cell must be between ", 1, " and ",
               ncols, " (Input as row col) ");
  }
  // Checked before the remaining items are read, because the method decides whether the dynamic
  // step items at the end of the section are expected.
  if (methode != kFixedStepMethod && methode != kDynamicStepMethod) {
    throwFatal(diagnostics, kMethodError, "FATAL: in modul ", moduleName, ":\n", "invalid method (",
               methode, ")\n",
               "possible values are:\n 2 for Finite Differences with fixed timestep\n 3 for "
               "Finite Differences with dynamically calculated timestep\n");
  }

  readSubbasinRows();

  readValue(readInitialStates, "read control parameter for storage grids for ");
  readValue(storageContentFileName, "name of the storage content file ");
  // The process rank is appended so that parallel processes use different files: the name "state"
  // becomes "state_3" on rank 3.
  storageContentFileName += '_';
  storageContentFileName += std::to_string(mpiRank);
  // These items are read for the dynamic method only. With the fixed step they are not consumed,
  // and the section is closed after the storage file name.
  if (methode == kDynamicStepMethod) {
    readValue(dParameterMinStep, "minimum dynamic time step in secounds ",
              range::aboveUpTo(0.0, 86400.0).in("s"));
    OutputPair& table = statisticsPairs[kStatSubsteps];
    readTwoValues(table.fileName, table.code, "name of the SUBSTEPSstatfiles in ");
    OutputPair& grid = gridPairs[kGridSubsteps];
    readValue(grid.fileName, "name of SUBSTEPS-Grids for ");
    readValue(grid.code, "Writegrid SUBSTEPS-Grid in   ", range::writeCode());
  }
  closeSectionFile();
}

// The start text must end with an open bracket after the item name, as in "error reading kelsqi[",
// because the code and the closing bracket are added here.
void unsatzonmodellklasse::throwSubbasinError(const std::string& start, double code,
                                              const char* helpEnd) {
  throwFatal(diagnostics, kSubbasinRowError, "FATAL: \n-----------------error------------\n", start,
             static_cast<int>(code), "] for ", moduleName, kSubbasinHelp, helpEnd);
}

// Reads a row of subbasin codes followed by six rows of values, one value per listed code. The
// file must stand at the code row when this is called.
void unsatzonmodellklasse::readSubbasinRows() {
  std::FILE* file = controlFile.get();
  const int n = zoneCount;
  // Zone indices whose value a row gives; all others take the value of the
  // previous index (index 0 holds zeros).
  std::vector<bool> listed(static_cast<std::size_t>(n) + 1, false);
  // Kept for the error message only: it names the last code read successfully, or 0 if the first
  // read failed.
  int lastCode = 0;
  bool first = true;
  while (true) {
    int code = 0;
    if (std::fscanf(file, "%d", &code) != 1)
      throwSubbasinError("error reading code[", lastCode, "");
    // The range test comes first because the code is then used as an index into zoneIndexByCode,
    // where 0 marks a code that has no zone.
    if (code < 1 || code > largestZoneCode || zoneIndexByCode[code] == 0) {
      throwFatal(diagnostics, kSubbasinRowError,
                 "FATAL: \n-----------------error------------\nerror! there is no code ", code,
                 " (from ", controlFilePath, ") for a subbasin in ", moduleName, kSubbasinHelp);
    }
    const int index = zoneIndexByCode[code];
    listed[static_cast<std::size_t>(index)] = true;
    if (first && index > 2) {
      // The first column belongs to the smallest code; the codes up to the
      // first listed one share it.
      listed[1] = true;
      for (int i = 2; i <= index; ++i) listed[static_cast<std::size_t>(i)] = false;
    }
    first = false;
    lastCode = code;
    // The largest code ends the row, so it has to be listed. If it is 7, the row "2 5 7 9" ends at
    // 7 and the 9 is dropped with the rest of the line.
    if (code >= largestZoneCode) break;
  }
  skipRestOfLine(file);

  // One entry more than there are zones, since zones count from 1 and entry 0 is the zero start
  // value for filling gaps.
  const auto size = static_cast<std::size_t>(n) + 1;
  kelsqd.assign(size, 0.0);
  kelsqi.assign(size, 0.0);
  channelDensity.assign(size, 0.0);
  kelsqlatInverse.assign(size, 0.0);
  qbReduction.assign(size, 0.0);
  snowRunoffFraction.assign(size, 0.0);
  // Storage constants are not negative and below 1e6 h (kelsqlat of 0 or
  // below switches the baseflow recession off); density and reduction
  // factors are not negative and below 1e3; the snow runoff is a share.
  const ValueRange storageHours = range::between(0.0, 1e6).in("h");
  const ValueRange factor = range::between(0.0, 1e3);
  // The kind is passed as an int because RowValue is local to this file and cannot be named in the
  // class declaration; readParameterRow casts it back.
  const auto asRead = static_cast<int>(RowValue::asRead);
  readParameterRow(kelsqd, listed, "kelsqd", static_cast<int>(RowValue::hoursToMinutes),
                   storageHours);
  readParameterRow(kelsqi, listed, "kelsqi", static_cast<int>(RowValue::hoursToMinutes),
                   storageHours);
  readParameterRow(channelDensity, listed, "channel network density", asRead, factor);
  // The reciprocal is stored in 1/h: 50 h becomes 0.02. Only an upper limit is set, so that 0 and
  // negative values can switch the recession off.
  readParameterRow(kelsqlatInverse, listed, "kelsqlat", static_cast<int>(RowValue::reciprocal),
                   range::atMost(1e6).in("h (0 or below: no recession)"));
  readParameterRow(qbReduction, listed, "QB-Red.Faktor", asRead, factor);
  readParameterRow(snowRunoffFraction, listed, "SnowRunoff_fraction", asRead, range::fraction());

  // Gives the code for a zone index, the reverse of the lookup used for the code row.
  subbasinCode.assign(size, 0.0);
  for (int i = 1; i <= n; ++i) subbasinCode[static_cast<std::size_t>(i)] = zoneTable[i].code;
}

// Fills one value per zone from the current row. Values are taken in rising zone index, not by the
// position of the codes, so the codes must be listed in that same order, each once.
void unsatzonmodellklasse::readParameterRow(std::vector<double>& target,
                                            const std::vector<bool>& listed, const char* rowName,
                                            int kind, const ValueRange& range) {
  std::FILE* file = controlFile.get();
  const std::string name = rowName;
  for (int i = 1; i <= zoneCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // A gap consumes no value from the file. With zones 1 and 4 listed and the row "5 9", zones 1
    // to 4 receive 5, 5, 5 and 9. The copied value is already converted and is not converted
    // again.
    if (!listed[at]) {
      target[at] = target[at - 1];
      continue;
    }
    double value = 0.0;
    if (std::fscanf(file, "%lf", &value) != 1) {
      throwSubbasinError("error reading " + name + "[", zoneTable[i].code,
                         name == "QB-Red.Faktor" ? "\n" : "");
    }
    markValueRead();
    const std::string item =
        name + "[" + std::to_string(static_cast<long long>(zoneTable[i].code)) + "]";
    requireReadValue(value, range, item, kSubbasinRowError);
    // A value of 0 or below is accepted and stored as 0, so the warning is the only sign that
    // recession is off for this subbasin. Zones that copy the value get no warning of their own.
    if (static_cast<RowValue>(kind) == RowValue::reciprocal && !(value > 0.0)) {
      writeEntry(diagnostics, "WARNING: ", controlFilePlace(item), ": the value ",
                 numberText(value), " is not above 0; the subbasin's baseflow has no recession");
    }
    target[at] = storedValue(value, static_cast<RowValue>(kind));
  }
  // Extra values or remarks after the last one used are dropped, so they cannot be taken for the
  // start of the next row.
  skipRestOfLine(file);
}

// Releases the old handle before opening the file again. The section readers call this first, so
// none of them depends on where the previous one stopped.
void unsatzonmodellklasse::reopenControlFile() {
  controlFile.reset();
  openControlFile();
}

// A failed close stops the run with the close error instead of being ignored.
void unsatzonmodellklasse::closeSectionFile() {
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, kCloseError, "FATAL: control file \"", controlFilePath,
               "\" cannot be closed");
  }
}

// Collects a short tag for each active option; drainage and ponding alone give "+dr,+po,". The
// text is cleared first, so a second call does not repeat the tags.
void unsatzonmodellklasse::buildOptionsText() {
  optionsText.clear();
  if (linked.flowTimes != nullptr) optionsText += "+ft,";
  if (irrigation != nullptr) optionsText += "+ir,";
  if (surfaceWaterInteraction == 1) optionsText += "+srf1";
  // All values from 2 upwards share this tag, so 2 and 3 cannot be told apart in the text.
  if (surfaceWaterInteraction >= 2) optionsText += "+srf2,";
  if (drainageFlag == 1) optionsText += "+dr,";
  if (clayFlag == 1) optionsText += "+cl,";
  if (pondFlag == 1) optionsText += "+po,";
}
