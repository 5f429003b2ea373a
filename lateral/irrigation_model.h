#pragma once
// PLACEHOLDER of the irrigation model `irrigationclass`: it reads the head of
// its section [irrigation] and irrigates nothing; it requests no surface
// water. The irrigation model replaces this file; the operations keep their
// names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

struct RiverFlowRecord;
struct RoutingTargetTable;
struct SurfaceWaterIrrigationRecord;

class irrigationclass : public teilmodellklasse {
 public:
  // `settings` carries the unsaturated zone's zone data and the irrigation
  // table.
  irrigationclass(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                  int statisticsRegistrySize, const std::string& moduleName,
                  const SubmodelSettings& settings);

  // The surface-water request records while the model is on; none here.
  virtual SurfaceWaterIrrigationRecord* getSurfaceWaterRequest() const { return nullptr; }
  virtual void linkRiverFlowRecords(RiverFlowRecord* records) { riverFlowRecords = records; }
  virtual void linkQg(double** totalRunoff) { totalRunoffLink = totalRunoff; }
  virtual void linkTracerStorages() {}
  virtual void linkMaxIrrigation(double** fromRivers, double** fromReservoirs) {
    maxIrrigation = fromRivers;
    maxIrrigationFromReservoirs = fromReservoirs;
  }
  virtual void linkRoutingTarget(RoutingTargetTable* table) { routingTarget = table; }
  virtual void linkAbfrel(double* values) { abfrel = values; }

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushStatistics() {}
  void deleteModule() override;

  RiverFlowRecord* riverFlowRecords = nullptr;    // not owned
  double** totalRunoffLink = nullptr;             // not owned
  double** maxIrrigation = nullptr;               // not owned
  double** maxIrrigationFromReservoirs = nullptr;  // not owned
  RoutingTargetTable* routingTarget = nullptr;    // not owned
  double* abfrel = nullptr;                       // not owned
};
