#pragma once
// What the runs of both programs share: the registries and the set-up
// object, the meteorological inputs, the forcing corrections, the
// evapotranspiration, snow and interception models, routing, special output
// and data assimilation; the forcing part of a time step, the step's
// outputs, the date of the step and the end of the inputs.
//
// Each program's application derives from this and adds its soil models,
// its order of creation and its time loop: ModellApplication (halvovzo,
// layered soil) and TopmodelApplication (halvovcz, TOPMODEL soil with
// infiltration).

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/defaultini.h"
#include "app/tracer_ini.h"
#include "core/grid_registry.h"
#include "core/interrupt_handling.h"
#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/model_settings.h"
#include "core/run_files.h"
#include "core/state_time.h"
#include "core/statistics_registry.h"
#include "core/step_state.h"
#include "core/submodel_settings.h"

class meteointerpol;
class precicorrclass;
class RegionalSuperposition;
class expokorrklasse;
class verdunstungsmodellklasse;
class interzeptionsmodellklasse;
class schneemodellklasse;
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

// Interpolation methods that fit their elevation regression to the station
// values of the step.
inline constexpr int kFirstStationRegressionMethod = 10;
inline constexpr int kLastStationRegressionMethod = 11;

// Runs every operation even when one fails; returns the code of the first
// failure (0 when all succeeded). One table that cannot be written must not
// cost the buffered rows of all others.
template <class... Operations>
int runEach(const Operations&... operations) {
  int firstFailure = 0;
  auto attempt = [&firstFailure](const auto& operation) {
    try {
      operation();
    } catch (int code) {
      if (firstFailure == 0) firstFailure = code;
    }
  };
  (attempt(operations), ...);
  return firstFailure;
}

// Creates a module whose constructor reports failure through its first
// argument, and throws that code on when it is not 0. The module is kept in
// `target` either way.
template <class T, class... Arguments>
T& createChecked(std::unique_ptr<T>& target, Arguments&&... arguments) {
  int error = 0;
  target = std::make_unique<T>(error, std::forward<Arguments>(arguments)...);
  if (error != 0) throw error;
  return *target;
}

class ModelRun : public memory_handling, public InterruptibleApplication {
 public:
  ModelRun();
  ~ModelRun() override;

  // Builds the run of the control file argv[controlFileIndex] (buildRun). A
  // failure is a thrown code after the entry "FATAL: exceptions in
  // ModellApplication::init() caught!".
  void init(DiagnosticsStream* diagnosticsStream, int argc, char** argv, int controlFileIndex);
  // The time loop; the final command flag (0 normal end, 99 cancelled with
  // the next interval). A cancel at once throws ProcessStop{98}.
  virtual int run() = 0;
  // Flushes every buffered output, releases every module (writing end
  // states) and deletes them; failures are thrown codes.
  virtual void ClearMemory() = 0;
  // The end of a run whose time loop failed (the failure has written its
  // FATAL entry): an entry tells where the run stopped, then the end of the
  // run (ClearMemory) writes every buffered row. The end states are written
  // when they are those after a whole step (or the start states, before the
  // first step): the failure came before the step's computation began or
  // after it was complete. A failure in the middle of a step's computation
  // leaves a state of which part belongs to the step; then no end state is
  // written. Failures of the end itself are reported by their entries and
  // not thrown: the run ends with the code of the failure that stopped it.
  // A run cancelled at once (the answer 2 while waiting for the coupled
  // model, which ends the run with its code 98) writes nothing.
  void endAfterFailure();

  // Where the Ctrl-C menu reads its answer; standard input by default. An
  // input at its end (or closed) answers 0: continue.
  std::istream* menuInput;
  // Someone can answer the Ctrl-C menu: standard input is a terminal, or the
  // caller gave the menu its own input.
  bool menuCanBeAnswered() const;
  // Called at the end of every time step, after its outputs (none: nothing
  // is called); lets the caller follow the state of the run step by step.
  std::function<void()> afterStep;

  // --- run state ------------------------------------------------------------
  int initialised = 0;                  // 1 after a complete init
  RunFiles runFiles;                    // the files this run reads, noted by its readers
  ModelSettings settings;               // the set-up object's hand-over
  SubmodelSettings submodelSettings;    // the common construction settings
  ModelDate stepDate;                   // date of the current step
  ModelDate forcingDate;                // date of the last step whose forcing was interpolated
  bool forcingDateKnown = false;        // a step's forcing has been interpolated
  bool endReached = false;              // every input reported the end of its data
  int interceptionMethod = 0;
  bool interceptionBeforeSnow = false;  // interception method 11 or more
  std::string controlFileName;          // the control-file argument, unchanged

  std::unique_ptr<GridRegistry> gridRegistry;
  std::unique_ptr<StatisticsRegistry> statisticsRegistry;
  int statisticsRegistrySize = kStatisticsRegistrySize;
  int nextFreeGridIndex = 0;  // registry entry handed to the input being created

  int tracerCount = 0;
  TracerDefinition* tracerDefinitions = nullptr;  // owned by the tracer set-up

  std::vector<SP_class*> reservoirs;         // the routing model's reservoirs; elements not owned
  std::int64_t* routingLakeArray = nullptr;  // the routing model's; not owned

  // --- modules both programs have (owned) -------------------------------------
  std::unique_ptr<defaultini> setupObject;
  std::vector<std::unique_ptr<meteointerpol>> interpolators;  // 1..n, element 0 unused
  std::unique_ptr<precicorrclass> precipitationCorrection;
  std::unique_ptr<data_assimilation> dataAssimilation;
  std::unique_ptr<RegionalSuperposition> regionalSuperposition;
  std::unique_ptr<schneemodellklasse> snowModel;
  std::unique_ptr<interzeptionsmodellklasse> interceptionModel;
  std::unique_ptr<abflussmodellklasse> routingModel;
  std::unique_ptr<verdunstungsmodellklasse> evapotranspiration;
  std::unique_ptr<expokorrklasse> radiationCorrection;
  std::unique_ptr<SpecialOutputClass> specialOutput;
  std::unique_ptr<tracer_ini_class> tracerSetup;

 protected:
  // The program's own set-up of the run.
  virtual void buildRun(int argc, char** argv, int controlFileIndex) = 0;

  // --- set-up (model_run_setup.cpp) --------------------------------------------
  // The registries and the set-up object with its staged set-up, its
  // per-grid statistics and its hand-over of the settings.
  void buildSetupObject(int soilModelKind);
  // One input per name of the settings, each with its own result grid.
  void createInterpolators();
  // Once every sub-model has taken its inputs: each input judged as it is
  // taken (meteointerpol::checkInputAsTaken), before the first step.
  void checkInputsAsTaken();
  // The tracer definitions.
  void createTracerSetup();
  // Regional superposition, precipitation and radiation correction.
  void createForcingCorrections();
  // Evapotranspiration, snow and interception, linked to each other;
  // `linkSoilStorage`: evapotranspiration takes its soil water from the
  // shared soil storage grids.
  void createEvapotranspirationSnowInterception(bool linkSoilStorage);
  // Special output (with the given settings' sub-step count), the routing
  // model's reservoirs and data assimilation, which receives them.
  void createOutputModules(const SubmodelSettings& outputSettings);
  // Deletes the inputs, the modules both programs have and the statistics
  // registry, after every module has been released.
  void deleteSharedModules();

  // --- time step (model_run_step.cpp) -------------------------------------------
  // The computation of the model's state in a step begins (after the step's
  // forcing is interpolated) and is complete (before the step's outputs),
  // for endAfterFailure; the spin-up of the start state before the first
  // step is such a computation too.
  void beginStateComputation();
  void completeStateComputation(const ModelDate& step);
  void completeStartStateComputation();
  std::size_t inputCount() const;
  // The first input's current date, or -9999 in every field without inputs.
  void takeDateFromFirstInput();
  // Station regressions, station correction, interpolation, regional
  // superposition and grid correction of the step's forcing.
  void interpolateForcing();
  // When another input holds another date than the first one, from which the
  // step's date is taken, and the first input's own records do not follow
  // the previous step by one step length (a record missing, or out of date
  // order), the first input's file is at fault: a FATAL naming it, code 52.
  void checkFirstInputDates() const;
  // The step length [min]: that of the first sub-model on of
  // evapotranspiration, snow, interception and routing; 1440 when all are
  // off.
  int stepMinutes() const;
  // The interpolated grids and the superposition's outputs.
  void writeForcingOutputs();
  // Standard and variable grids, per-grid statistics and special output of
  // the step.
  void writeStepOutputs();
  // Every input advances; the run ends when every input has reached the end
  // of its data (with no input, after one step). An input whose data end
  // before the run's end date while another input's go on is a FATAL entry
  // naming its file and the last date it holds, code 52.
  void advanceInputs();
  // A termination signal (SIGTERM, SIGHUP) not yet served: writes its
  // WARNING entry and returns true; the caller then cancels with the next
  // interval as Ctrl-C with 1 does. False once the run is cancelled.
  bool takeTerminationRequest();
  // A Ctrl-C with nobody to answer the menu (standard input is no terminal,
  // as under a batch system or a workflow manager): writes its WARNING entry,
  // takes the request back and returns true; the caller then ends the run
  // as a termination signal does.
  bool takeUnanswerableInterrupt();
  // The Ctrl-C answer "cancel now": nothing is flushed or saved.
  [[noreturn]] void cancelNow();
  // The status the time loop ends with (commandFlag). A run cancelled with
  // the next interval (a termination signal, the Ctrl-C answer 1, the
  // coupled model's "Finish") writes which step it stopped after, the step
  // a run that goes on from its end states follows.
  int timeLoopStatus();

  // --- the end of a run stopped by a failure (model_run_failure.cpp) -----------
  // Set by endAfterFailure: ClearMemory writes no closing line of a
  // successful end.
  bool stoppedByFailure = false;
  // Set by endAfterFailure for a failure in the middle of a step's
  // computation: after its flushes ClearMemory clears the ready flags of the
  // modules (withholdEndStates), which then write no end state.
  bool endStatesWithheld = false;
  // Clears the ready flag of every module of the run.
  virtual void withholdEndStates() = 0;
  // The storage content files the run writes at its end, where it writes
  // them (none when no module keeps one).
  virtual std::vector<std::string> storageContentFiles() const = 0;
  // The storage content file the run reads its start state from (empty
  // when it starts from the computed state).
  virtual std::string storedStateFile() const = 0;
  // The time of the stored state the run goes on from, where its storage
  // content file holds it (core/state_time.h); null otherwise.
  virtual const state_time::StateTime* storedStateTime() const = 0;

  // --- the run's files (model_run_files.cpp) ------------------------------------
  // Every file of the end state: the storage content files and the grids
  // written under their plain names at the end of the run.
  std::vector<std::string> endStateFiles() const;
  // Before the first step: a WARNING where the outputs go when the control
  // file gives no output folder; a FATAL (code 31) for an output that would
  // replace a file the run reads while it goes on; one WARNING naming the
  // inputs read at the set-up that outputs replace.
  void checkOutputsBeforeFirstStep();
  // After a failure in the middle of a step, which writes no end state: the
  // end-state files an earlier run left where this run writes its own are
  // renamed with ".before-<start of this run>", never deleted, so that no
  // continued run takes them for this run's. Returns "old -> new" texts.
  std::vector<std::string> setOlderEndStateAside();
  // The modules both programs have, for withholdEndStates.
  void withholdSharedEndStates();
  // The sections the application adds to the storage content files behind
  // every module's own: the time of the state (core/state_time.h) and the
  // sums and means of a year, a month or a day under way after the last
  // step whose state the run holds (core/period_sums.h); empty when no end
  // state is written. Taken before the modules release their grids, with
  // the storage content files they go to.
  std::string endStateSections();
  // Appends them to those files, after every module wrote its section.
  void appendEndStateSections(const std::string& sections);
  // What the modules carry from step to step within a day
  // (core/step_state.h): empty in steps of a day or longer.
  step_state::Carried carriedStepState();
  // What one program's own modules add to it.
  virtual void carryProgramStepState(step_state::Carried& /*carried*/) {}
  // Before the first step of a run that reads a start state: the sums of the
  // period the run starts inside, from that state, when the run's first
  // step is the one after the state's last (else a WARNING).
  void restorePeriodSums();
  // Before the first step of a run that reads a start state: what the
  // modules carry from step to step within a day (core/step_state.h), from
  // that state, when the run's first step is the one after the state's last
  // in steps of the same length.
  void restoreStepState();
  // Before the first step: a leaf-out day read back from a state is not
  // later than the state's last step (defaultini::checkStoredLeafOut).
  void checkStoredLeafOut();
  // The run's first step, and the step before it (the date of the state
  // the run starts from, as the run takes it).
  ModelDate firstStep() const;
  ModelDate stepBeforeFirst() const;

 private:
  std::string runStartStamp_;     // start of the run, YYYYMMDDTHHMMSS
  bool computingState_ = false;   // a failure now leaves a state partly of the step
  bool stateComputed_ = false;    // a step's state has been computed
  ModelDate stateDate_;           // the step whose state the model holds
  std::vector<std::string> endStateSectionFiles_;  // where endStateSections go
};
