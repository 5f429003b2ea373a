#pragma once
// One model run of one control file.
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

#include "app/defaultini.h"
#include "app/dump_options.h"
#include "app/tracer_ini.h"
#include "core/grid_registry.h"
#include "core/hru_record.h"
#include "core/interrupt_handling.h"
#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/model_settings.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"

class meteointerpol;
class precicorrclass;
class RegionalSuperposition;
class expokorrklasse;
class verdunstungsmodellklasse;
class interzeptionsmodellklasse;
class schneemodellklasse;
class siltingupclass;
class unsatzonmodellklasse;
class surfaceroutingclass;
class irrigationclass;
class gwflowclass;
class abflussmodellklasse;
class SpecialOutputClass;
class data_assimilation;
class SP_class;

// Values of the command flag (Ctrl-C menu answer or coupling command).
inline constexpr int kCommandContinue = 0;
inline constexpr int kCommandCancelWithNextInterval = 1;
inline constexpr int kCommandCancelNow = 2;
inline constexpr int kCommandFlushAndContinue = 3;
// The cancel with the next interval has been carried out: the run ends after
// the current step and its result is this value.
inline constexpr int kCommandCancelled = 99;
// Exit status of a run cancelled at once.
inline constexpr int kCancelledAtOnceStatus = 98;

// Sub-models whose floating-point-error flag the SIGFPE handler raises.
inline constexpr std::size_t kFloatingPointFlagCount = 8;

class ModellApplication : public memory_handling, public InterruptibleApplication {
 public:
  ModellApplication();
  // Frees what is left without writing anything; the end of a run
  // (ClearMemory) is where outputs are flushed and failures reported.
  ~ModellApplication() override;

  // Builds the run of the control file argv[controlFileIndex]. A failure is a
  // thrown code after the entry "FATAL: exceptions in ModellApplication::init()
  // caught!".
  void init(DiagnosticsStream* diagnosticsStream, int argc, char** argv, int controlFileIndex);
  // The time loop. Returns the final command flag: 0 after a normal end, 99
  // after a cancel with the next interval. A cancel at once throws
  // ProcessStop{98}; failures are thrown codes.
  virtual int run();
  // Flushes every buffered output, releases every module (writing end
  // states) and deletes them; failures are thrown codes.
  virtual void ClearMemory();

  // Waits for the external model's semaphore file at `path`, looking every
  // `milliseconds`, and takes its command into commandFlag; a cancel at once
  // while waiting throws 98.
  virtual int WaitForFile(const std::string& path, std::int64_t milliseconds);

  // The SIGFPE handler's work: raises the floating-point-error flag of the
  // sub-models unless the unsaturated zone's flag is already raised. Returns
  // true when it raised them. Only touches signal-safe flags.
  bool raiseFloatingPointErrorFlags() noexcept;

  // Where the Ctrl-C menu reads its answer; standard input by default. An
  // input at its end (or closed) answers 0: continue.
  std::istream* menuInput;

  // --- run state ------------------------------------------------------------
  int initialised = 0;                          // 1 after a complete init
  ModelDate lastCouplingDate{-1, -1, -1, -1};   // step of the last coupling wait
  char couplingMode = 'I';                      // coupling mode of the current step
  ModelSettings settings;                       // the set-up object's hand-over
  SubmodelSettings submodelSettings;            // the common construction settings
  ModelDate stepDate;                           // date of the current step
  bool endReached = false;                      // every input reported the end of its data
  int interceptionMethod = 0;
  bool interceptionBeforeSnow = false;          // interception method 11 or more
  std::string controlFileName;                  // the control-file argument, unchanged
  int substepCount = 1;                         // sub-steps of soil, surface and groundwater
  DumpOptions dumpOptions;

  std::unique_ptr<GridRegistry> gridRegistry;
  std::unique_ptr<StatisticsRegistry> statisticsRegistry;
  int statisticsRegistrySize = kStatisticsRegistrySize;
  int nextFreeGridIndex = 0;  // registry entry handed to the input being created

  int tracerCount = 0;
  TracerDefinition* tracerDefinitions = nullptr;  // owned by the tracer set-up

  // Spin-up settings of [SpinUp] and the run's hydrologic response units.
  int spinUpSwitch = 0;
  int preSpinUp = 0;          // other than 0: soil-temperature pre-run before the time loop
  int spinUpRepeatCount = 0;  // how often the model time frame is run
  HruList hruList;
  RiverLinkLists riverLinkLists;  // views of the set-up object's lists

  std::vector<SP_class*> reservoirs;        // the routing model's reservoirs; elements not owned
  std::int64_t* routingLakeArray = nullptr;  // the routing model's; not owned

  // --- modules (owned) --------------------------------------------------------
  std::unique_ptr<defaultini> setupObject;
  std::vector<std::unique_ptr<meteointerpol>> interpolators;  // 1..n, element 0 unused
  std::unique_ptr<precicorrclass> precipitationCorrection;
  std::unique_ptr<data_assimilation> dataAssimilation;
  std::unique_ptr<RegionalSuperposition> regionalSuperposition;
  std::unique_ptr<schneemodellklasse> snowModel;
  std::unique_ptr<interzeptionsmodellklasse> interceptionModel;
  std::unique_ptr<siltingupclass> siltingUpModel;
  std::unique_ptr<surfaceroutingclass> surfaceRouting;
  std::unique_ptr<unsatzonmodellklasse> unsaturatedZone;
  std::unique_ptr<irrigationclass> irrigationModel;
  std::unique_ptr<abflussmodellklasse> routingModel;
  std::unique_ptr<verdunstungsmodellklasse> evapotranspiration;
  std::unique_ptr<expokorrklasse> radiationCorrection;
  std::unique_ptr<gwflowclass> groundwaterFlow;
  std::unique_ptr<SpecialOutputClass> specialOutput;
  std::unique_ptr<tracer_ini_class> tracerSetup;

 private:
  // --- set-up (modell_application_setup.cpp) ------------------------------------
  void buildRun(int argc, char** argv, int controlFileIndex);
  void createInterpolators();
  void createSubmodels(int argc, char** argv);
  void linkRouting();
  void applyInterceptionOrder();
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
  [[noreturn]] void cancelNow();
  int readMenuAnswer();
  void takeDateFromFirstInput();
  void advanceInputs();
  // Every buffered output is written (the Ctrl-C choice 3).
  void flushChain(bool includeDataAssimilation);
  void runPreSpinUp();

  // --- set-up object and coupling per step (modell_application_hooks.cpp) --------
  void updateSetupGrids(int stepMinutes);
  void writeSetupGrids();
  bool couplingActive() const;
  void waitForCouplingPartner();
  // `repetition`: the spin-up repetition the step belongs to.
  void writeCouplingOutput(int repetition);

  // Flags the SIGFPE handler raises; element 0 is the unsaturated zone's.
  std::array<std::atomic<volatile std::sig_atomic_t*>, kFloatingPointFlagCount>
      floatingPointFlags_{};
};
