#pragma once
// PLACEHOLDER of the discharge routing `abflussmodellklasse`: it reads the
// head of its section [routing_model] and routes nothing; it has no channels,
// reservoirs or irrigation arrays, so its getters return none. The routing
// model replaces this file; the operations keep their names.

#include <cstdint>
#include <string>
#include <vector>

#include "core/submodel.h"

struct RiverFlowRecord;
struct RoutingTargetTable;
struct SurfaceWaterIrrigationRecord;
struct TracerDefinition;
class SP_class;

class abflussmodellklasse : public teilmodellklasse {
 public:
  // `settings` carries the unsaturated zone's zone data and the run's start
  // date in place of the end date; `readStorage` is the unsaturated zone's
  // read-storage flag.
  abflussmodellklasse(int& error, DiagnosticsStream* diagnostics,
                      StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                      const std::string& moduleName, const SubmodelSettings& settings,
                      int tracerCount, TracerDefinition* tracerDefinitions, int readStorage);

  // The per-subbasin runoff to be routed [mm] per component and subbasin.
  virtual void linkDischargeInput(double** runoff) { dischargeInput = runoff; }
  virtual void initializeLakeModel(bool /*interceptionBeforeSnow*/) {}
  virtual void connectAbstractionsAndInitialize() {}
  virtual void linkIrrigationRequest(SurfaceWaterIrrigationRecord* request) {
    irrigationRequest = request;
  }
  virtual void linkRiverFlowRecords(RiverFlowRecord* records) { riverFlowRecords = records; }
  virtual void readStorageContent(const std::string& /*fileName*/, int /*readStorage*/) {}
  virtual double** getMaxIrrig() const { return nullptr; }
  virtual double** getMaxIrrigFromReservoirs() const { return nullptr; }
  virtual RoutingTargetTable* getRoutingTarget() const { return nullptr; }
  virtual double* getAbfrel() const { return nullptr; }
  // Appends the reservoirs of every channel.
  virtual void collectReservoirs(std::vector<SP_class*>& /*reservoirs*/) {}

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushOutputs() {}
  void deleteModule() override;

  std::int64_t* lakeArray = nullptr;  // per-subbasin lake data; none without lakes
  double** dischargeInput = nullptr;  // not owned
  SurfaceWaterIrrigationRecord* irrigationRequest = nullptr;  // not owned
  RiverFlowRecord* riverFlowRecords = nullptr;                // not owned
};
