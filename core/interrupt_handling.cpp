#include "core/interrupt_handling.h"

#include <unistd.h>

std::atomic<InterruptibleApplication*> currentApplication{nullptr};

extern "C" void sigintHandler(int /*signalNumber*/) {
  // Only async-signal-safe calls here: signal(), an atomic load, write().
  std::signal(SIGINT, SIG_IGN);
  InterruptibleApplication* application = currentApplication.load();
  if (application == nullptr || application->commandFlag != 0) return;
  application->commandFlag = 1;
  static constexpr char kMessage[] = "\nCntr-C pressed! please wait...\n\n";
  if (::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1) < 0) {
    // Nothing can be done about a failed write inside a signal handler.
  }
}

volatile std::sig_atomic_t terminationSignal = 0;

extern "C" void terminationHandler(int signalNumber) {
  // Only async-signal-safe calls here: a flag store and write().
  if (terminationSignal != 0) return;
  terminationSignal = signalNumber;
  static constexpr char kMessage[] =
      "\nTermination requested: the run ends after this step, writing all outputs...\n\n";
  if (::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1) < 0) {
    // Nothing can be done about a failed write inside a signal handler.
  }
}

namespace {

// The signals the process was started with ignored (keepStartupIgnoredSignals).
bool sigintStaysIgnored = false;
bool sighupStaysIgnored = false;
bool sigtermStaysIgnored = false;

bool isIgnored(int signalNumber) {
  struct sigaction action {};
  return ::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Sets the action of `signalNumber` unless the signal stays ignored.
void setAction(int signalNumber, bool staysIgnored, void (*action)(int)) {
  if (!staysIgnored) std::signal(signalNumber, action);
}

}  // namespace

void keepStartupIgnoredSignals() {
  sigintStaysIgnored = isIgnored(SIGINT);
  sighupStaysIgnored = isIgnored(SIGHUP);
  sigtermStaysIgnored = isIgnored(SIGTERM);
  std::signal(SIGPIPE, SIG_IGN);
}

void installTerminationHandlers() {
  setAction(SIGTERM, sigtermStaysIgnored, terminationHandler);
  setAction(SIGHUP, sighupStaysIgnored, terminationHandler);
}

void rearmSigintHandler() { setAction(SIGINT, sigintStaysIgnored, sigintHandler); }

void resetSigintToDefault() { setAction(SIGINT, sigintStaysIgnored, SIG_DFL); }

void ignoreSigint() { std::signal(SIGINT, SIG_IGN); }
