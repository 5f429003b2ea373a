#pragma once
// One run of halvovzo (the layered-soil program) for one control file.
//
// init builds the run: the grid and statistics registries, the set-up object
// with its staged set-up, one meteorological input per name of
// [meteo_names], then every sub-model in a fixed order, linked to each other
// by handing getter results to setters. After a complete init every module
// exists, also when its section switches it off, so the time loop calls all
// of them in their fixed order without tests. run steps through the model
// time; ClearMemory flushes every buffered output and then lets every module
// release its data and write its end state.
//
// Implemented by concern:
//   modell_application_setup.cpp   init: creation order, links, dump options
//   modell_application_run.cpp     run: the time loop, sub-steps, Ctrl-C menu
//   modell_application_end.cpp     ClearMemory: flushes, releases, deletion
//   modell_application_hooks.cpp   per-step work of the set-up object and the
//                                  external coupling

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/dump_options.h"
#include "app/model_run.h"
#include "core/hru_record.h"

class siltingupclass;
class unsatzonmodellklasse;
class surfaceroutingclass;
class irrigationclass;
class gwflowclass;

// Sub-models whose floating-point-error flag the SIGFPE handler raises.
inline constexpr std::size_t kFloatingPointFlagCount = 8;

class ModellApplication : public ModelRun {
 public:
  ModellApplication();
  // Frees what is left without writing anything; the end of a run
  // (ClearMemory) is where outputs are flushed and failures reported.
  ~ModellApplication() override;

  // The time loop. Returns the final command flag: 0 after a normal end, 99
  // after a cancel with the next interval. A cancel at once throws
  // ProcessStop{98}; failures are thrown codes.
  int run() override;
  // Flushes every buffered output, releases every module (writing end
  // states) and deletes them; failures are thrown codes.
  void ClearMemory() override;
  void withholdEndStates() override;
  std::vector<std::string> storageContentFiles() const override;
  std::string storedStateFile() const override;
  const state_time::StateTime* storedStateTime() const override;

  // Waits for the external model's semaphore file at `path`, looking every
  // `milliseconds`, and takes its command into commandFlag; a cancel at once
  // while waiting throws 98.
  virtual int WaitForFile(const std::string& path, std::int64_t milliseconds);

  // The SIGFPE handler's work: raises the floating-point-error flag of the
  // sub-models unless the unsaturated zone's flag is already raised. Returns
  // true when it raised them. Only touches signal-safe flags.
  bool raiseFloatingPointErrorFlags() noexcept;

  // --- run state of this program ---------------------------------------------
  ModelDate lastCouplingDate{-1, -1, -1, -1};   // step of the last coupling wait
  char couplingMode = 'I';                      // coupling mode of the current step
  int substepCount = 1;                         // sub-steps of soil, surface and groundwater
  DumpOptions dumpOptions;

  // Spin-up settings of [SpinUp] and the run's hydrologic response units.
  int spinUpSwitch = 0;
  int preSpinUp = 0;          // other than 0: soil-temperature pre-run before the time loop
  int spinUpRepeatCount = 0;  // how often the model time frame is run
  HruList hruList;
  RiverLinkLists riverLinkLists;  // views of the set-up object's lists

  // --- modules of this program (owned) ------------------------------------------
  std::unique_ptr<siltingupclass> siltingUpModel;
  std::unique_ptr<surfaceroutingclass> surfaceRouting;
  std::unique_ptr<unsatzonmodellklasse> unsaturatedZone;
  std::unique_ptr<irrigationclass> irrigationModel;
  std::unique_ptr<gwflowclass> groundwaterFlow;

 private:
  // --- set-up (modell_application_setup.cpp) ------------------------------------
  void buildRun(int argc, char** argv, int controlFileIndex) override;
  void createSubmodels(int argc, char** argv);
  void linkRouting();
  void publishFloatingPointFlags() noexcept;

  // --- time loop (modell_application_run.cpp) -------------------------------------
  void runStep(int& repetition);
  // Whether the time range runs again after repetition `repetition` ends.
  bool spinUpRepetitionFollows(int repetition) const;
  // Shows the Ctrl-C menu when it is pending and stores the answer.
  void serveCtrlC();
  // Acts on the command flag at the start of a step.
  void actOnCommand();
  void cancelWithNextInterval();
  int readMenuAnswer();
  // Every buffered output is written (the Ctrl-C choice 3).
  void flushChain(bool includeDataAssimilation);
  void runPreSpinUp();

  // --- set-up object and coupling per step (modell_application_hooks.cpp) --------
  void updateSetupGrids(int stepMinutes);
  bool couplingActive() const;
  void waitForCouplingPartner();
  // `repetition`: the spin-up repetition the step belongs to.
  void writeCouplingOutput(int repetition);

  // Flags the SIGFPE handler raises; element 0 is the unsaturated zone's.
  std::array<std::atomic<volatile std::sig_atomic_t*>, kFloatingPointFlagCount>
      floatingPointFlags_{};
};
