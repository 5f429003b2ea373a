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

void installTerminationHandlers() {
  std::signal(SIGTERM, terminationHandler);
  std::signal(SIGHUP, terminationHandler);
}

void rearmSigintHandler() { std::signal(SIGINT, sigintHandler); }

void resetSigintToDefault() { std::signal(SIGINT, SIG_DFL); }

void ignoreSigint() { std::signal(SIGINT, SIG_IGN); }
