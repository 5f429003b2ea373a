#pragma once
// The run-wide settings that the set-up object hands over once after its
// staged set-up; the application passes them to the meteorological inputs,
// the tracer definitions and every sub-model.
//
// Ownership after the hand-over: the control-file name, the meteorological
// names, the output-list codes and the distributed-run data are values of the
// record and belong to whoever holds it (the application). The tables, the
// zone and region data and the two directories stay owned by the set-up
// object; the record only points at them, and they live until its teardown.

#include <cstdint>
#include <string>
#include <vector>

#include "core/model_object.h"

struct IrrigationTable;

struct ModelSettings {
  std::string controlFilePath;   // the preprocessed control file "<control file>.intern"
  int progressInterval = 0;      // [h] interval of the per-step progress line
  int stationWarningSwitch = 0;  // 1: report cells without a station in the search radius
  double minToIntEnd = 0.0;      // [min] shift from the data's hour stamp to the step end
  int meteoCount = 0;            // number of meteorological inputs
  double latitude = 0.0;           // [deg] geographic latitude
  double longitude = 0.0;          // [deg] geographic longitude
  double referenceMeridian = 0.0;  // [deg] meridian of the time zone
  double localTimeShift = 0.0;     // [h] shift of the data time to local time
  std::vector<std::string> meteoNames;  // names at 1..meteoCount (element 0 empty)
  int outputListCount = 0;              // subbasin codes in the output list
  // Subbasin codes at 1..outputListCount, strictly ascending; element 0 holds
  // the count. Empty when the count is 0 or less.
  std::vector<int> outputListCodes;
  int gridCount = 0;  // grids the set-up object registered after entries 1 and 2

  // Zone (subbasin) data of the zone ranking; owned by the set-up object.
  int* zoneIndexByCode = nullptr;
  ZoneRecord* zoneTable = nullptr;
  ColumnRange* validColumnRange = nullptr;  // per row 1..nrows
  int zoneCount = 0;
  int largestZoneCode = 0;
  // Region data; owned by the set-up object.
  RegionRecord* regionTable = nullptr;
  int regionCount = 0;
  int largestRegionCode = 0;
  int* regionIndexByCode = nullptr;

  // Geometry of the model grid.
  int ncols = 0;
  int nrows = 0;
  int firstRow = 0;  // first row of this instance (1 in a one-instance run)
  int lastRow = 0;   // last row of this instance (nrows in a one-instance run)
  double xllcorner = 0.0;  // x of the lower left corner [grid units]
  double yllcorner = 0.0;  // y of the lower left corner [grid units]
  double cellsize = 0.0;   // [grid units]
  double nodata = kNodata;

  // First and last step of the run.
  std::int64_t startHour = 0;
  std::int64_t startDay = 0;
  std::int64_t startMonth = 0;
  std::int64_t startYear = 0;
  std::int64_t endHour = 0;
  std::int64_t endDay = 0;
  std::int64_t endMonth = 0;
  std::int64_t endYear = 0;

  // Parameter tables; owned by the set-up object.
  LanduseRecord* landuseTable = nullptr;
  SoilTypeRecord* soilTable = nullptr;
  IrrigationTable* irrigationTable = nullptr;  // null unless the layered-soil build reads it
  MultilayerLanduseRecord* multilayerLanduseTable = nullptr;  // null without [multilayer_landuse]

  bool writeAsciiGrids = false;
  bool writeDoubleGrids = false;
  bool writeNetcdfGrids = false;
  // Put in front of relative names of files read / written; null when not
  // given. Owned by the set-up object.
  const std::string* initialStateDirectory = nullptr;
  const std::string* defaultOutputDirectory = nullptr;

  // Distributed-run data: cell count per instance and the two lists of the
  // region partition.
  std::vector<std::int64_t> instanceCellCounts;
  std::vector<int> distributedListA;
  std::vector<int> distributedListB;
};
