#pragma once
// One model run of one control file.
//
// PROVISIONAL: init builds the grid registry and the set-up object, runs the
// staged set-up and takes the run-wide settings; the meteorological inputs,
// the sub-models, the time loop and the end of the run come with the full run
// set-up.

#include <memory>
#include <string>

#include "app/defaultini.h"
#include "core/grid_registry.h"
#include "core/memory_handling.h"
#include "core/model_settings.h"
#include "core/statistics_registry.h"

class ModellApplication : public memory_handling {
 public:
  ModellApplication() = default;
  ~ModellApplication() override;

  // Builds the run of the control file argv[controlFileIndex]. A failure is a
  // thrown code after the entry "FATAL: exceptions in ModellApplication::init()
  // caught!".
  void init(DiagnosticsStream* diagnosticsStream, int argc, char** argv, int controlFileIndex);
  // Releases what the run holds; the set-up object is torn down last.
  void ClearMemory();

  int initialised = 0;  // 1 after a complete init
  ModelSettings settings;
  std::string controlFileName;  // the control-file argument, unchanged
  std::unique_ptr<GridRegistry> gridRegistry;
  StatisticsRegistry* statisticsRegistry = nullptr;  // comes with the statistics tables
  int statisticsRegistrySize = kStatisticsRegistrySize;
  int groundwaterSubsteps = 1;  // sub-steps of the soil, surface and groundwater models
  std::unique_ptr<defaultini> setupObject;
  // Spin-up settings of [SpinUp] and the run's hydrologic response units.
  int spinUpSwitch = 0;
  int preSpinUp = 0;          // other than 0: soil-temperature pre-run before the time loop
  int spinUpRepeatCount = 0;  // how often the model time frame is run
  HruList hruList;

 private:
  void buildRun(int argc, char** argv, int controlFileIndex);
};
