#pragma once
// PLACEHOLDER of the groundwater flow model `gwflowclass`: it reads the head
// of its section [groundwater_flow] and moves no groundwater. Groundwater
// flow replaces this file; the operations keep their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

struct RiverFlowRecord;

class gwflowclass : public teilmodellklasse {
 public:
  // `settings` carries the unsaturated zone's zone data, the irrigation
  // table and the run's sub-step count.
  gwflowclass(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
              int statisticsRegistrySize, const std::string& moduleName,
              const SubmodelSettings& settings);

  void setSubstepCount(int count) override { substepCount = count; }
  virtual void linkRiverFlowRecords(RiverFlowRecord* records) { riverFlowRecords = records; }
  virtual void linkQg(double** totalRunoff) { totalRunoffLink = totalRunoff; }
  virtual void beginStep(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  // One sub-step.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void writeStepOutputs(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void flushOutputs() {}
  void deleteModule() override;

  RiverFlowRecord* riverFlowRecords = nullptr;  // not owned
  double** totalRunoffLink = nullptr;           // not owned
};
