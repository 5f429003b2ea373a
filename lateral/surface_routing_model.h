#pragma once
// PLACEHOLDER of the two-dimensional surface routing `surfaceroutingclass`:
// it reads the head of its section [SurfaceRoutingModel] and routes no
// water; it has no per-subbasin runoff array of its own. Surface routing
// replaces this file; the operations keep their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class surfaceroutingclass : public teilmodellklasse {
 public:
  // `settings` carries the run's sub-step count.
  surfaceroutingclass(int& error, DiagnosticsStream* diagnostics,
                      StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                      const std::string& moduleName, const SubmodelSettings& settings);

  void setSubstepCount(int count) override { substepCount = count; }
  virtual void setDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                              std::int64_t maxDumpFiles);
  // The unsaturated zone's baseflow [mm] per component and subbasin and its
  // recession constants.
  virtual void linkQBb(double** baseflow) { baseflowLink = baseflow; }
  virtual void linkKelsqd(double* constants) { directFlowConstants = constants; }
  virtual void linkKelsqi(double* constants) { interflowConstants = constants; }
  virtual void readStorageContent(const std::string& /*fileName*/, int /*readStorage*/) {}
  // Its per-subbasin runoff [mm] per component and subbasin; none here.
  virtual double** getQg() const { return nullptr; }

  virtual void writeStatistics(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  // One sub-step of overland flow.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void routeSubbasinStorages(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void flushStatistics() {}
  // End of the run; takes the place of deleteModule.
  virtual void releaseGrids(bool routingOrSoilOn);

  double** baseflowLink = nullptr;        // not owned
  double* directFlowConstants = nullptr;  // not owned
  double* interflowConstants = nullptr;   // not owned
  bool dumpMode = false;
  bool closeAfterDump = false;
  bool repairAfterDump = false;
  std::int64_t maxDumpFiles = 0;
};
