#pragma once
// The settings every sub-model, meteorological input and correction receives
// when the run set-up creates it: one record in place of a long positional
// argument list, filled once from the run's ModelSettings so that every
// module gets the same values in the same meaning.
//
// Nothing in the record is owned: the texts and arrays it points at belong
// to the application (output list, distributed-run data) or to the set-up
// object (tables, zone and region data, directories) and outlive every
// module of the run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "core/model_object.h"

struct ModelSettings;
struct GridRegistry;
class RunFiles;
struct ZoneRecord;
struct RegionRecord;
struct HruRecord;
struct LanduseRecord;
struct SoilTypeRecord;
struct MultilayerLanduseRecord;
struct IrrigationTable;

struct SubmodelSettings {
  // The settings of modules of the run whose record of read files is
  // `runFiles`.
  explicit SubmodelSettings(RunFiles& runFiles) : runFiles(runFiles) {}

  std::string controlFilePath;  // the preprocessed control file "<control file>.intern"
  int unusedInteger = 0;        // passed on by the creator, read by no module
  int progressInterval = 0;     // [h] interval of the per-step progress line
  double latitude = 0.0;           // [deg] geographic latitude of the model area
  double longitude = 0.0;          // [deg] geographic longitude of the model area
  double referenceMeridian = 0.0;  // [deg] meridian of the area's clock time
  double minToIntEnd = 0.0;        // [min] shift from the data's hour stamp to the step end
  double localTimeShift = 0.0;     // [h] shift of the data time to local time

  // Geometry of the model grid.
  double xllcorner = 0.0;  // [grid units]
  double yllcorner = 0.0;  // [grid units]
  double cellsize = 0.0;   // [grid units]
  double nodata = kNodata;
  int ncols = 0;
  int nrows = 0;
  int firstRow = 0;
  int lastRow = 0;

  // Subbasin codes of [output_list] at 1..outputListCount; element 0 holds
  // the count. Null when the list is empty.
  int outputListCount = 0;
  int* outputList = nullptr;

  GridRegistry* gridRegistry = nullptr;
  std::reference_wrapper<RunFiles> runFiles;  // the run's record of the files it reads

  // Zone data of a zone ranking. A null zoneIndexByCode makes a sub-model a
  // dummy that reads nothing and stays off.
  int* zoneIndexByCode = nullptr;
  ZoneRecord* zoneTable = nullptr;
  ColumnRange* validColumnRange = nullptr;  // per row 1..nrows
  int zoneCount = 0;
  int largestZoneCode = 0;

  // Region data of the set-up object (meteorological inputs, corrections).
  RegionRecord* regionTable = nullptr;
  int* regionIndexByCode = nullptr;
  int regionCount = 0;
  int largestRegionCode = 0;

  ModelDate startDate;  // first step of the run
  ModelDate endDate;    // last step of the run

  // Parameter tables of the set-up object.
  LanduseRecord* landuseTable = nullptr;
  SoilTypeRecord* soilTable = nullptr;
  MultilayerLanduseRecord* multilayerLanduseTable = nullptr;  // null without [multilayer_landuse]
  IrrigationTable* irrigationTable = nullptr;  // handed only to the modules that read it

  bool writeAsciiGrids = false;
  bool writeDoubleGrids = false;
  bool writeNetcdfGrids = false;
  const std::string* initialStateDirectory = nullptr;   // null when not given
  const std::string* defaultOutputDirectory = nullptr;  // null when not given

  // Distributed-run data (a one-process run keeps them for completeness).
  const std::vector<std::int64_t>* instanceCellCounts = nullptr;
  const std::vector<int>* distributedListA = nullptr;
  const std::vector<int>* distributedListB = nullptr;
  int spinUpSwitch = 0;
  std::vector<HruRecord*>* hruList = nullptr;

  // Sub-steps per time step: the run's count for the modules that run in
  // sub-steps, 1 for the others.
  int substepCount = 1;

  // The options of the model-object base that these settings carry.
  ModelObjectOptions modelObjectOptions() const;
};

// The common settings of the run: everything from `settings` (whose output
// list and distributed-run data must stay in place while modules use them),
// with the grid registry, the record of read files, the spin-up switch and
// the HRU list of the run and a sub-step count of 1. The irrigation table is
// left out; the creator adds it for the modules that read it.
SubmodelSettings submodelSettingsFrom(ModelSettings& settings, GridRegistry* gridRegistry,
                                      RunFiles& runFiles, int spinUpSwitch,
                                      std::vector<HruRecord*>* hruList);

// A copy of `base` with the zone data of `zoneSource` (a module with a zone
// ranking of its own) in place of the set-up object's.
SubmodelSettings withZoneDataOf(const SubmodelSettings& base, const modelobject& zoneSource);
