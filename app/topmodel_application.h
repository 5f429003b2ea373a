#pragma once
// One run of halvovcz (the TOPMODEL program) for one control file.
//
// init builds the run like halvovzo's: registries, the set-up object, the
// meteorological inputs, the forcing corrections, evapotranspiration, snow
// and interception; then the infiltration model with its TOPMODEL soil
// model in place of the layered soil, routing fed with the soil model's
// subbasin runoff, special output and data assimilation. There is no
// spin-up, external coupling, sub-steps, surface routing, irrigation or
// groundwater flow, and no tracer grids. Each step runs the soil model once
// and then takes real evapotranspiration out of the soil storage.
//
// Implemented by concern:
//   topmodel_application_setup.cpp   init: creation order and links
//   topmodel_application_run.cpp     run: the time loop and its Ctrl-C menu
//   topmodel_application_end.cpp     ClearMemory: flushes, releases, deletion

#include <memory>

#include "app/model_run.h"

class infiltrationsmodellklasse;

class TopmodelApplication : public ModelRun {
 public:
  TopmodelApplication();
  ~TopmodelApplication() override;

  int run() override;
  void ClearMemory() override;
  void withholdEndStates() override;
  std::vector<std::string> storageContentFiles() const override;
  std::string storedStateFile() const override;
  const state_time::StateTime* storedStateTime() const override;
  void carryProgramStepState(step_state::Carried& carried) override;

  // The infiltration model with the soil model it is built on (owned).
  std::unique_ptr<infiltrationsmodellklasse> infiltrationModel;

 private:
  void buildRun(int argc, char** argv, int controlFileIndex) override;
  void createSoilAndRouting();
  void runStep();
  // Shows the Ctrl-C menu when a Ctrl-C is pending and acts on the answer.
  void serveCtrlC();
  // The menu answer: the leading decimal number of one word of standard
  // input, 0 when there is none.
  int readMenuAnswer();
  void cancelWithNextInterval();
  // Every buffered output is written (the Ctrl-C choice 3); the first
  // failure is thrown after all were tried.
  void flushAll();
};
