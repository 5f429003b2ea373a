#pragma once
// Ctrl-C during a model run never stops it in the middle of a time step: the
// SIGINT handler only raises the command flag of the run being made, and the
// time loop looks at the flag at the start of the next step.
//
// File operations that must not be cut short ignore SIGINT while they run
// (`ignoreSigint`) and end either with `rearmSigintHandler` (a later Ctrl-C
// raises the flag again) or with `resetSigintToDefault` (a later Ctrl-C ends
// the process at once). An operation that fails with an error code leaves
// SIGINT ignored.
//
// A signal that the process was started with ignored stays ignored: `nohup`
// starts a program with SIGHUP ignored, and a non-interactive shell starts
// its background jobs with SIGINT ignored; a user who asked for that must
// not see the run end by a closed terminal or a Ctrl-C meant for another
// program. `keepStartupIgnoredSignals` notes these signals at the start of
// the program; no function below installs a handler or the default action
// for them afterwards.

#include <atomic>
#include <csignal>

// What the SIGINT handler may touch of a run: its command flag. The
// application object of a run derives from this type.
struct InterruptibleApplication {
  // 0 nothing pending, 1 Ctrl-C pressed; the time loop stores the menu answer
  // here as well (0 continue, 1 cancel with the next interval, 2 cancel at
  // once, 3 flush all buffers and go on).
  volatile std::sig_atomic_t commandFlag = 0;
};

// The run whose control file is being run, not owned; null while no run is
// current (before the first set-up has completed and between two runs).
// Lock-free, so the signal handler may read it.
extern std::atomic<InterruptibleApplication*> currentApplication;
static_assert(std::atomic<InterruptibleApplication*>::is_always_lock_free);

// The SIGINT handler: ignores further Ctrl-C until it is installed again;
// when the current run's flag is 0 it sets it to 1 and writes
// "\nCntr-C pressed! please wait...\n\n" to standard output. A pending request
// or a chosen answer is never overwritten; without a current run nothing
// else happens.
extern "C" void sigintHandler(int signalNumber);

// A request to end the run that batch schedulers (SIGTERM) and a closed
// terminal (SIGHUP) send: the number of the first such signal, 0 while none
// came. Process-wide, so that a request between two runs is not lost. The
// time loop serves it at the start of the next step like the Ctrl-C answer
// "cancel with next interval", without the menu: the step is completed, every
// output is written and the run ends with status 99.
extern volatile std::sig_atomic_t terminationSignal;

// The SIGTERM and SIGHUP handler: records the first signal and writes a
// line to standard output; the handler stays installed, so a later signal
// changes nothing.
extern "C" void terminationHandler(int signalNumber);
// Installs terminationHandler for SIGTERM and SIGHUP, each unless it stays
// ignored.
void installTerminationHandlers();

// Notes which of SIGINT, SIGHUP and SIGTERM the process was started with
// ignored (they stay ignored from here on), and ignores SIGPIPE: a console
// whose reader went away (`| head`, a closed terminal under `| tee`) makes
// writes to it fail instead of ending the run. Called once, at the start of
// the program.
void keepStartupIgnoredSignals();

// Installs sigintHandler for SIGINT (unless SIGINT stays ignored).
void rearmSigintHandler();
// Gives SIGINT the operating system's default action (ends the process),
// unless SIGINT stays ignored.
void resetSigintToDefault();
// Ignores SIGINT; the start of a protected file operation.
void ignoreSigint();
