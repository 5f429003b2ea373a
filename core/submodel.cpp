// Construction of a sub-model and the head of its control-file section.

#include "core/submodel.h"

#include "core/control_file_origin.h"
#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "core/physical_constants.h"
#include "core/value_checks.h"

namespace {

// Values of the flow control parameter of each sub-model: 0 switches it off,
// 1 on. A negative value would count as on in some operations and as off in
// others (the model would run without its links and its end state).
ValueRange flowControlValues(const std::string& module) {
  // 2: the channels take observed discharges in place of routed ones.
  if (module == "routing_model") return range::between(0, 2);
  // 3: no flow between cells of different zone-grid codes (2 is on as 1).
  if (module == "SurfaceRoutingModel" || module == "groundwater_flow") {
    return range::between(0, 3);
  }
  return range::between(0, 1);
}

}  // namespace

teilmodellklasse::teilmodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                   const std::string& name, const SubmodelSettings& settings,
                                   bool sectionRequired)
    : modelobject(diagnosticsStream, settings.controlFilePath, settings.runFiles,
                  settings.modelObjectOptions()),
      substepCount(settings.substepCount) {
  error = 0;
  moduleName = name.substr(0, kMaxModuleNameLength);
  // Without zone data the object is a dummy: it stays off and reads nothing.
  if (settings.zoneIndexByCode == nullptr) return;
  try {
    storeSettings(settings);
    readSectionHead(sectionRequired);
  } catch (int code) {
    controlFile.reset();
    error = code;
  }
}

void teilmodellklasse::storeSettings(const SubmodelSettings& s) {
  progressInterval = s.progressInterval;
  minToIntEnd = s.minToIntEnd;
  hoursToIntervalEnd = minToIntEnd / kMinutesPerHour;
  outputListCount = s.outputListCount;
  outputList = s.outputList;
  if (outputList != nullptr) outputList[0] = outputListCount;
  gridRegistry = s.gridRegistry;
  zoneIndexByCode = s.zoneIndexByCode;
  zoneTable = s.zoneTable;
  validColumnRange = s.validColumnRange;
  zoneCount = s.zoneCount;
  largestZoneCode = s.largestZoneCode;
  ncols = s.ncols;
  nrows = s.nrows;
  firstRow = s.firstRow;
  lastRow = s.lastRow;
  xllcorner = s.xllcorner;
  yllcorner = s.yllcorner;
  cellsize = s.cellsize;
  nodata = s.nodata;
  startDate = s.startDate;
  endDate = s.endDate;
  endDateKey = dateKey(endDate);
  localTimeShift = s.localTimeShift;
  landuseTable = s.landuseTable;
  soilTable = s.soilTable;
  multilayerLanduseTable = s.multilayerLanduseTable;
  latitude = s.latitude;
  longitude = s.longitude;
  referenceMeridian = s.referenceMeridian;
  solar.latitude = latitude;
  solar.longitude = longitude;
  solar.referenceMeridian = referenceMeridian;
  solar.localTimeShift = localTimeShift;

  if (gridRegistry != nullptr) {
    zoneGrid = (*gridRegistry)[1].data;
    if (isGridPresent("RelCellArea", false) != 0) {
      relCellArea = (*gridRegistry)[getGridIndex("RelCellArea")].data;
    }
  }
}

void teilmodellklasse::readSectionHead(bool sectionRequired) {
  writeEntry(diagnostics, "DEBUG: initializing module ", moduleName);
  openControlFile();

  const std::string token = "[" + moduleName + "]";
  if (!findSection(token, false)) {
    if (sectionRequired) throwMissingSection(token);
    // A sub-model whose section is optional stays off: no error, one
    // WARNING that names the file and the section (a misspelt header would
    // otherwise switch it off unseen).
    writeEntry(diagnostics, "WARNING: the control file ", userLineOf(controlFilePath, 1).file,
               " has no section ", token, ": ", moduleName, " is off in this run");
    flowControl = 0;
    closeControlFile();
    return;
  }

  readValue(flowControl, "flow control parameter for ", flowControlValues(moduleName));
  readValue(timeInterval, "time interval for ",
            range::between(kShortestTimeInterval, kLongestTimeInterval).in("min"));

  hoursToIntervalEnd = minToIntEnd / kMinutesPerHour;
  if (hoursToIntervalEnd > timeInterval / kMinutesPerHour + kIntervalEndToleranceHours) {
    throwFatal(
        diagnostics, 63, "FATAL: \n-------- error --------\n\nthe time step ", timeInterval,
        " minutes as given in the section for the module ", moduleName,
        " \nis shorter than the parameter min_to_int_end with ", minToIntEnd,
        " minutes\nfrom the [program_output]-section which gives the shift from \nthe hour "
        "entry of meteo-data to the time step end\nthis parameter (the 4-th in the section "
        "[program_output])\nshould be set to 0 if the hour markes the end of the time step\n"
        "e.g. like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\nand it "
        "should set to the variable $time, if the hour marks the time step start\ne.g. like in "
        "\"1984 01 01 00\" for daily time steps -> parameter set to 1440 or $time\n\n-------- "
        "error --------");
  }
  stepsPerDay = kMinutesPerDay / timeInterval;

  if (flowControl == 0) {
    // Switched off: the rest of the section keeps settings for another run.
    controlFile.leaveSectionUnread();
    closeControlFile();
  }
}

void teilmodellklasse::closeControlFile() {
  if (!closeFile(controlFile)) throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
}

void teilmodellklasse::closeAfterSectionHead(int& error) {
  if (error != 0 || !hasOpenSection()) return;
  try {
    closeControlFile();
  } catch (int code) {
    error = code;
  }
}
