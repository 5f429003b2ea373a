/*
 * Turns the run's ModelSettings into the record that sub-models are constructed from.
 * submodelSettingsFrom fills the record once, withZoneDataOf derives a variant for modules that
 * work on another module's zone ranking, and modelObjectOptions extracts the part the model-object
 * base needs. Tables, zone data and lists are passed on as pointers, so records made from the same
 * settings share them, and a change made through one is seen by the others.
 */
#include "core/submodel_settings.h"

#include "core/model_settings.h"

// Runs in the initializer list of teilmodellklasse, before storeSettings. An option not assigned
// here keeps the default of ModelObjectOptions.
ModelObjectOptions SubmodelSettings::modelObjectOptions() const {
  ModelObjectOptions options;
  options.writeAsciiGrids = writeAsciiGrids;
  options.writeDoubleGrids = writeDoubleGrids;
  options.writeNetcdfGrids = writeNetcdfGrids;
  options.initialStateDirectory = initialStateDirectory;
  options.defaultOutputDirectory = defaultOutputDirectory;
  options.spinUpSwitch = spinUpSwitch;
  options.hruList = hruList;
  return options;
}

SubmodelSettings submodelSettingsFrom(ModelSettings& settings, GridRegistry* gridRegistry,
                                      RunFiles& runFiles, int spinUpSwitch,
                                      std::vector<HruRecord*>* hruList) {
  SubmodelSettings s(runFiles);
  s.controlFilePath = settings.controlFilePath;
  s.progressInterval = settings.progressInterval;
  s.latitude = settings.latitude;
  s.longitude = settings.longitude;
  s.referenceMeridian = settings.referenceMeridian;
  s.minToIntEnd = settings.minToIntEnd;
  s.localTimeShift = settings.localTimeShift;

  s.xllcorner = settings.xllcorner;
  s.yllcorner = settings.yllcorner;
  s.cellsize = settings.cellsize;
  s.nodata = settings.nodata;
  s.ncols = settings.ncols;
  s.nrows = settings.nrows;
  s.firstRow = settings.firstRow;
  s.lastRow = settings.lastRow;

  s.outputListCount = settings.outputListCount;
  // Null unless there is storage to point at, because storeSettings writes the count into element
  // 0 of a non-null list. The codes start at 1, so 3 codes need a vector of 4 elements.
  s.outputList = settings.outputListCount > 0 && !settings.outputListCodes.empty()
                     ? settings.outputListCodes.data()
                     : nullptr;
  s.gridRegistry = gridRegistry;

  s.zoneIndexByCode = settings.zoneIndexByCode;
  s.zoneTable = settings.zoneTable;
  s.validColumnRange = settings.validColumnRange;
  s.zoneCount = settings.zoneCount;
  s.largestZoneCode = settings.largestZoneCode;
  s.regionTable = settings.regionTable;
  s.regionIndexByCode = settings.regionIndexByCode;
  s.regionCount = settings.regionCount;
  s.largestRegionCode = settings.largestRegionCode;

  s.startDate = ModelDate{settings.startHour, settings.startDay, settings.startMonth,
                          settings.startYear};
  s.endDate = ModelDate{settings.endHour, settings.endDay, settings.endMonth, settings.endYear};

  s.landuseTable = settings.landuseTable;
  s.soilTable = settings.soilTable;
  s.multilayerLanduseTable = settings.multilayerLanduseTable;

  s.writeAsciiGrids = settings.writeAsciiGrids;
  s.writeDoubleGrids = settings.writeDoubleGrids;
  s.writeNetcdfGrids = settings.writeNetcdfGrids;
  s.initialStateDirectory = settings.initialStateDirectory;
  s.defaultOutputDirectory = settings.defaultOutputDirectory;

  // These point at the vectors themselves and still hold after a vector grows; outputList points
  // at elements and would dangle after a reallocation.
  s.instanceCellCounts = &settings.instanceCellCounts;
  s.distributedListA = &settings.distributedListA;
  s.distributedListB = &settings.distributedListB;
  s.spinUpSwitch = spinUpSwitch;
  s.hruList = hruList;
  s.substepCount = 1;
  return s;
}

SubmodelSettings withZoneDataOf(const SubmodelSettings& base, const modelobject& zoneSource) {
  SubmodelSettings s = base;
  // The pointers are taken as they stand now, so the source must have its ranking before this
  // call. Column ranges and region data stay those of the base.
  s.zoneIndexByCode = zoneSource.zoneIndexByCode;
  s.zoneTable = zoneSource.zoneTable;
  s.zoneCount = zoneSource.zoneCount;
  s.largestZoneCode = zoneSource.largestZoneCode;
  return s;
}
