#pragma once
// PLACEHOLDER of the snow and glacier model `schneemodellklasse`: it reads
// the head of its section [snow_model] and stores no snow. The snow model
// replaces this file; the operations keep their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

struct LayeredSnowProperties;

class schneemodellklasse : public teilmodellklasse {
 public:
  // Stores an integer failure code in `error`; other exceptions pass.
  schneemodellklasse(int& error, DiagnosticsStream* diagnostics,
                     StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                     const std::string& moduleName, const SubmodelSettings& settings);

  virtual void setRadiationCorrectionLink(GridMatrix grid) { radiationCorrectionGrid = grid; }
  // The solid snow storage grid while the model is on; none while it stores nothing.
  virtual GridMatrix getSolidSnowStorage() const { return nullptr; }
  // The method code while the model is on, else 0.
  virtual int getSnowMethod() const { return flowControl > 0 ? method : 0; }
  virtual void setCanopySnowInput(bool fromCanopy) { canopySnowInput = fromCanopy; }
  virtual void linkLakeModel(const std::string& /*section*/) {}
  virtual void setHeatTransferActive(bool active) { heatTransferActive = active; }
  virtual void linkLayeredSnowModel(bool /*layeredSnowOn*/,
                                    const LayeredSnowProperties* /*snowProperties*/,
                                    double /*freshSnowTemperatureOffset*/) {}
  virtual void setDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                              std::int64_t maxDumpFiles);
  virtual void setTotalRunoffLink(double** totalRunoff) { totalRunoffLink = totalRunoff; }
  virtual void readStorageContent(const std::string& /*fileName*/, int /*readStorage*/) {}

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void finishTimeStep(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void writeStatistics() {}
  void deleteModule() override;

  // Rain/snow partition, also handed to interception when it runs first.
  double transitionZone = 0.0;     // [K] "transzone": width of the rain/snow transition
  double rainSnowThreshold = 0.0;  // [deg C] "T0R": rain/snow threshold temperature
  GridMatrix radiationCorrectionGrid = nullptr;  // not owned, may be null
  double** totalRunoffLink = nullptr;  // [mm] per component and subbasin; not owned
  bool canopySnowInput = false;        // input from the interception's canopy outputs
  bool heatTransferActive = false;     // the unsaturated zone models heat transfer
  bool dumpMode = false;
  bool closeAfterDump = false;
  bool repairAfterDump = false;
  std::int64_t maxDumpFiles = 0;
};
