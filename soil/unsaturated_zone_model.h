#pragma once
// PLACEHOLDER of the unsaturated zone `unsatzonmodellklasse`: it reads the
// head of its section [unsatzon_model], keeps the zone data it was given and
// moves no water; it has no per-subbasin arrays, so every array getter
// returns none. The unsaturated zone replaces this file; the operations keep
// their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

struct RiverFlowRecord;
struct RiverLinkLists;
struct LayeredSnowProperties;

class unsatzonmodellklasse : public teilmodellklasse {
 public:
  // `settings` carries the irrigation table and, as sub-step count, the
  // run's; `riverLinks` are the set-up object's river-link and region lists.
  unsatzonmodellklasse(int& error, DiagnosticsStream* diagnostics,
                       StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                       const std::string& moduleName, const SubmodelSettings& settings,
                       const RiverLinkLists* riverLinks);

  void setSubstepCount(int count) override { substepCount = count; }
  virtual void computeFillablePoreVolume() {}
  virtual void selectWaterInputGrid(bool interceptionBeforeSnow) {
    waterInputAfterCanopy = interceptionBeforeSnow;
  }
  virtual void setDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                              std::int64_t maxDumpFiles);
  virtual bool isHeatTransferActive() const { return false; }
  virtual bool isLayeredSnowActive() const { return false; }
  virtual const LayeredSnowProperties* getSnowPropertyTable() const { return nullptr; }
  virtual double getFreshSnowTemperatureOffset() const { return 0.0; }

  // Per-subbasin arrays [component][subbasin] and recession constants.
  virtual double** getBaseflowArray() const { return nullptr; }
  virtual double* getKelsqd() const { return nullptr; }
  virtual double* getKelsqi() const { return nullptr; }
  virtual double** getTotalRunoffArray() const { return nullptr; }
  virtual RiverFlowRecord* getSubbasinExchange() const { return nullptr; }
  virtual std::string getStorageContentFileName() const { return {}; }
  virtual int getReadStorageFlag() const { return 0; }
  virtual void setSurfaceRoutingActive(bool active) { surfaceRoutingActive = active; }
  virtual void prepareMPIReinfiltration() {}
  virtual void coupleGroundwaterStorage(int /*minutes*/) {}

  virtual void beginTimeStep(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  // One sub-step.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void routeSubbasinRunoff(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void writeStatistics() {}
  virtual void beginSpinUp(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void finishSpinUp() {}
  // End of the run; takes the place of deleteModule.
  virtual void finishRun(bool routingOn);

  int groundwaterFlowActive = 0;  // 1 when groundwater flow is on (set by the run set-up)
  bool waterInputAfterCanopy = false;
  bool surfaceRoutingActive = false;
  bool dumpMode = false;
  bool closeAfterDump = false;
  bool repairAfterDump = false;
  std::int64_t maxDumpFiles = 0;
};
