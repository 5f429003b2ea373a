// Construction, the staged set-up, the hand-over of the settings and the
// teardown of the set-up object.

#include "app/defaultini.h"

#include <utility>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"

namespace {

// Also the ceiling of setupStage: initStep counts up to 23 and stays there, so its default branch
// handles this stage.
constexpr int kLastStage = 23;  // closes the control file and reports done

// Writes "<text>" before a logged step and "...ok" after it.
template <class Step>
void logged(DiagnosticsStream* diagnostics, const char* text, Step&& step) {
  // If the step throws, "...ok" is not written, so a log that ends with the bare text shows which
  // step failed.
  writeEntry(diagnostics, text);
  step();
  writeEntry(diagnostics, "...ok");
}

}  // namespace

// The base is constructed before storeFailure is entered, so only failures of the body below can
// end up in `error`; an exception thrown by the base constructor leaves this one as an exception.
// `error` is zeroed first, so a caller's old value cannot pass for a failure.
defaultini::defaultini(int& error, DiagnosticsStream* diagnosticsStream,
                       const std::string& controlFileName, StatisticsRegistry* statistics,
                       int statisticsSize, int soilModel, GridRegistry* registry,
                       RunFiles& files)
    : modelobject(diagnosticsStream, controlFileName, files) {
  error = 0;
  storeFailure(error, [&] {
    moduleName = kSetupModuleName;
    writeEntry(diagnostics, "file ", "defaultini.cpp", ", compiled at ", buildDate(), ", ",
               buildTime());
    statisticsRegistry = statistics;
    statisticsRegistrySize = statisticsSize;
    soilModelKind = soilModel;
    gridRegistry = registry;
    setupStage = 0;
  });
}

// Runs one stage per call, 24 calls from stage 0 to stage 23. The stages share members instead of
// passing results, so each relies on the ones before it. The counter moves on before the switch: a
// stage that throws is not repeated by another call, which would go on with the next stage.
// Example: the call that finds 22 stores 23 and leaves `done` false; the next one finds 23 and
// sets it.
void defaultini::initStep(bool& done) {
  done = false;
  const int stage = setupStage;
  setupStage = stage < kLastStage ? stage + 1 : kLastStage;
  switch (stage) {
    // The source name is copied because compileSymbols writes its result into controlFilePath;
    // passing that member for both parameters would overwrite the input name through the
    // reference.
    case 0:
      // This program runs as one instance, which preprocesses the control file.
      internControlFile = controlFilePath;
      compileSymbols(internControlFile, controlFilePath);
      // controlFilePath now names the preprocessed copy, for example "run.ctl.intern" for
      // "run.ctl", and the later reads use it. This second copy of the name is the one
      // handOverSettings gives away.
      internControlFile = controlFilePath;
      readOutputSettings(controlFilePath);
      hoursToIntervalEnd = minToIntEnd / kMinutesPerHour;
      break;
    case 1:
      // The file stays open between calls: stages 1 to 5 read from this one handle, and stage 5
      // closes it.
      openControlFile();
      readStandardGridDefinitions();
      break;
    case 2:
      readModelTime();
      endDateKey = dateKey(endDate);
      break;
    case 3:
      readMultilayerLanduseTable(soilModelKind);
      readLanduseTable(soilModelKind);
      break;
    case 4:
      readSoilTable(soilModelKind);
      break;
    case 5:
      // Starts from "no irrigation"; stage 15 tests this switch to choose between checking the
      // codes and dropping the table.
      irrigationSwitch = 0;
      readIrrigationTableIfNeeded(soilModelKind);
      readRadiationCorrectionMethod();
      if (!closeFile(controlFile)) {
        throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
      }
      break;
    case 6:
      zoneGrid = nullptr;
      elevationGrid = nullptr;
      // This program runs as one instance, which reads the grids.
      readGridGeometry(ncols, nrows, xllcorner, yllcorner, cellsize, nodata);
      loadZoneGridAndElevationModel();
      // Fills firstRow and lastRow, the own rows of this instance, and registers the helper grid
      // whose index is used two lines below.
      buildMpiRegions(instanceCellCounts, distributedListA, distributedListB, firstRow, lastRow);
      mpiRegionGrid = mpiRegionsGrid;
      mpiHelperGrid = (*gridRegistry)[mpiHelperIndex].data;
      break;
    case 7:
      rankZoneGrid();
      break;
    case 8:
      loadOtherStandardGrids();
      writeEntry(diagnostics, "before reading variable grids", mpiRank);
      // Opens the control file itself, as stage 5 has closed the shared handle. It runs after the
      // standard grids because variable grids take the registry entries behind them.
      readVariableGridDefinitions();
      break;
    case 9: {
      const int index = isGridPresent("RelCellArea", false);
      // The grid is optional: an index of 0 or less means it is absent, and the null pointer
      // records that.
      relCellArea = index > 0 ? (*gridRegistry)[index].data : nullptr;
      break;
    }
    case 10:
      makeCellSizeGrids();
      break;
    case 11:
      makeCoordinateGrids();
      break;
    case 12:
      // Entry 2 is the elevation model, entry 1 the zone grid. maxElevation becomes nodata when no
      // model cell has a value.
      elevationGrid = gridRegistry != nullptr ? (*gridRegistry)[2].data : nullptr;
      maxElevation = gridMaximum(2);
      break;
    case 13: {
      const int index = isGridPresent("landuse", false);
      // The check turns land-use codes into table positions, and the layer grids are looked up by
      // those positions, so the two calls cannot change places. Without a "landuse" grid the check
      // does nothing.
      checkLanduseCodes(index);
      setUpLanduseLayers(index);
      break;
    }
    case 14:
      if (landuseLayerCount > 0) {
        logged(diagnostics, "generateMultiLayerParameterGrids...",
               [&] { generateMultiLayerParameterGrids(landuseLayerCount); });
      }
      break;
    case 15:
      if (irrigationSwitch != 0) {
        logged(diagnostics, "check_irrig_Codes",
               [&] { check_irrig_Codes(isGridPresent("irrigation_codes", false)); });
      } else {
        // Owner and borrowed pointer are cleared together, so irrigationTable cannot point at a
        // deleted table.
        ownedIrrigationTable.reset();
        irrigationTable = nullptr;
      }
      break;
    case 16:
      logged(diagnostics, "check_SOIL_Codes...",
             [&] { check_SOIL_Codes(isGridPresent("soil_types", false)); });
      break;
    case 17:
      if (soilModelKind == kTopmodelSoilModel) {
        logged(diagnostics, "make_nFK_kWert_and_Na...", [&] { make_nFK_kWert_and_Na(); });
      }
      break;
    case 18:
      logged(diagnostics, "make_Slope_and_Aspect...", [&] { make_Slope_and_Aspect(); });
      break;
    case 19:
      logged(diagnostics, "check_ice_firn_grid...", [&] { check_ice_firn_grid(); });
      break;
    case 20:
      logged(diagnostics, "MakeRegionWeightGrids...", [&] { MakeRegionWeightGrids(); });
      break;
    case 21:
      // An empty stage still uses up one call, which keeps the numbers of the stages after it.
      break;
    case 22:
      // Leaves the control file open for the last stage to close.
      logged(diagnostics, "GetCouplingParameters...", [&] { GetCouplingParameters(); });
      break;
    default:
      // Closes the handle that GetCouplingParameters left open in stage 22, not the one from stage
      // 1.
      if (!closeFile(controlFile)) {
        throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
      }
      setupComplete = 1;
      progressInterval = 1;
      done = true;
      break;
  }
}

// Meant for one call after the last stage: some members are moved out and internControlFile is
// emptied, so a second call would hand over empty values. The land-use and soil tables go over as
// pointers to records that stay here, so the receiver must not use them after deleteModule.
void defaultini::handOverSettings(ModelSettings& s) {
  s.controlFilePath = internControlFile;
  s.progressInterval = outputProgressInterval;
  s.stationWarningSwitch = stationWarningSwitch;
  s.minToIntEnd = minToIntEnd;
  s.meteoCount = meteoCount;
  s.latitude = latitude;
  s.longitude = longitude;
  s.referenceMeridian = referenceMeridian;
  s.localTimeShift = localTimeShift;
  // The names and the output list belong to the receiver from now on; the
  // list's buffer moves with it, so the object's own outputList stays valid
  // as long as the receiver keeps the record.
  s.meteoNames = std::move(meteoNames);
  // A moved-from vector has an unspecified content; clearing it makes it reliably empty.
  meteoNames.clear();
  s.outputListCount = outputListCount;
  s.outputListCodes = std::move(outputListCodes);
  outputListCodes.clear();
  s.gridCount = gridCount;
  s.zoneIndexByCode = zoneIndexByCode;
  s.zoneTable = zoneTable;
  s.validColumnRange = validColumnRange;
  s.zoneCount = zoneCount;
  s.largestZoneCode = largestZoneCode;
  s.regionTable = regionTable;
  s.regionCount = regionCount;
  s.largestRegionCode = largestRegionCode;
  s.regionIndexByCode = regionIndexByCode;
  s.ncols = ncols;
  s.nrows = nrows;
  s.firstRow = firstRow;
  s.lastRow = lastRow;
  s.xllcorner = xllcorner;
  s.yllcorner = yllcorner;
  s.cellsize = cellsize;
  s.nodata = nodata;
  s.startHour = startDate.hour;
  s.startDay = startDate.day;
  s.startMonth = startDate.month;
  s.startYear = startDate.year;
  s.endHour = endDate.hour;
  s.endDay = endDate.day;
  s.endMonth = endDate.month;
  s.endYear = endDate.year;
  s.landuseTable = landuseTable;
  s.soilTable = soilTable;
  // Only the layered-soil build (kind 2) receives the table; for kind 1 the receiver gets null.
  s.irrigationTable = soilModelKind == kLayeredSoilModel ? irrigationTable : nullptr;
  s.multilayerLanduseTable = multilayerLanduseTable;
  s.writeAsciiGrids = writeAsciiGrids;
  s.writeDoubleGrids = writeDoubleGrids;
  s.writeNetcdfGrids = writeNetcdfGrids;
  s.initialStateDirectory = initialStateDirectory;
  s.defaultOutputDirectory = defaultOutputDirectory;
  s.instanceCellCounts = std::move(instanceCellCounts);
  s.distributedListA = std::move(distributedListA);
  s.distributedListB = std::move(distributedListB);
  internControlFile.clear();
}

// Takes things down from borrower to owner: statistics and registry entries let go of grids and
// tables before their storage is freed, and the base comes last.
void defaultini::deleteModule() {
  releaseGridStatistics();
  // The HRU grids the set-up made itself; a given HRU grid stays with its entry.
  if (gridRegistry != nullptr) {
    // The registry entry is released while the owner still holds the grid; the owners are reset
    // only afterwards.
    if (ownedHruGrid) releaseGrid(hruGridIndex);
    if (ownedMasterHruGrid) releaseGrid(masterHruGridIndex);
  }
  ownedHruGrid.reset();
  ownedMasterHruGrid.reset();
  hruGrid = nullptr;
  masterHruGrid = nullptr;
  riverLinks.clear();
  ownRegionLinkCells.clear();
  ownLinkCellsByRegion.clear();
  // The table pointers refer to the record vectors cleared below, so they are set to null first.
  multilayerLanduseTable = nullptr;
  landuseTable = nullptr;
  soilTable = nullptr;
  irrigationTable = nullptr;
  multilayerLanduseRecords.clear();
  landuseRecords.clear();
  soilRecords.clear();
  ownedIrrigationTable.reset();
  releaseCoupling();
  landuseLayerGrids.clear();
  variableReadCodes.clear();

  // The registry entries of the set-up's own grids, then the grids themselves.
  if (gridRegistry != nullptr) {
    // gridCount leaves out entries 1 and 2, hence the + 2: with gridCount 5 the loop covers
    // entries 1 to 7. The second condition keeps the index inside the registry.
    for (int i = 1; i <= gridCount + 2 && i < MAX_GRIDS; ++i) {
      GridRegistryEntry& entry = (*gridRegistry)[i];
      releaseGrid(i);
      entry.outputName.reset();
      entry.statFileName.reset();
      entry.periodUnit.reset();
      entry.periodFileName.reset();
      entry.loadedCopy.reset();
    }
  }
  // Frees the grids themselves, which is possible only now that the loop above has released the
  // entries pointing at them.
  ownedGrids.clear();
  vegetationStacks.clear();
  vegetation = VegetationGrids();
  vegetationGridsMade = false;
  cellFixpointStacks.clear();
  stageStartGrids.clear();
  requiredForcingGrids.clear();
  forcingSumGrids.clear();
  // These pointers own nothing; they are set to null so that none is left pointing at a freed
  // grid.
  zoneGrid = nullptr;
  elevationGrid = nullptr;
  relCellArea = nullptr;
  mpiRegionGrid = nullptr;
  mpiHelperGrid = nullptr;

  zoneTables = ZoneTables();
  zoneTable = nullptr;
  zoneIndexByCode = nullptr;
  validColumnRange = nullptr;
  initialStateDirectory = nullptr;
  defaultOutputDirectory = nullptr;
  initialStateDirectoryText.reset();
  defaultOutputDirectoryText.reset();
  modelobject::deleteModule();
}
