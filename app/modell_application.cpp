/*
 * Builds a run's grid registry and set-up object from its control file and releases them again.
 * init stores the diagnostics stream first, because buildRun writes to it and reports failures
 * through it as int codes. ClearMemory also runs from the destructor, so it has to cope with a run
 * that was never built or is already cleared.
 */
#include "app/modell_application.h"

#include <new>

#include "core/diagnostics_stream.h"

ModellApplication::~ModellApplication() {
  try {
    ClearMemory();
  } catch (...) {
    // A destructor never throws.
  }
}

void ModellApplication::init(DiagnosticsStream* diagnosticsStream, int argc, char** argv,
                             int controlFileIndex) {
  diagnostics = diagnosticsStream;
  try {
    buildRun(argc, argv, controlFileIndex);
  } catch (int) {
    writeEntry(diagnostics, "FATAL: exceptions in ModellApplication::init() caught!");
    throw;
  }
}

void ModellApplication::buildRun(int /*argc*/, char** argv, int controlFileIndex) {
  // Stays 0 until the last statement, so a build that throws is never marked as initialised.
  initialised = 0;
  writeEntry(diagnostics, "file ", "modell_application.cpp", ", compiled at ", __DATE__, ", ",
             __TIME__);
  controlFileName = argv[controlFileIndex];

  try {
    gridRegistry = std::make_unique<GridRegistry>();
  } catch (const std::bad_alloc&) {
    throwFatal(diagnostics, 1, "FATAL: no free memory for creating grids ");
  }

  int error = 0;
  setupObject = std::make_unique<defaultini>(error, diagnostics, controlFileName,
                                             statisticsRegistry, statisticsRegistrySize,
                                             kLayeredSoilModel, gridRegistry.get());
  if (error != 0) throw error;
  for (bool done = false; !done;) setupObject->initStep(done);
  setupObject->createGridStatistics();
  setupObject->handOverSettings(settings);
  setupObject->setInitialised(1);
  setupObject->setUpSpinUp(spinUpSwitch, preSpinUp, spinUpRepeatCount, hruList);
  groundwaterSubsteps = setupObject->readGroundwaterSubsteps();

  writeEntry(diagnostics, "end of initialization reached...");
  initialised = 1;
}

void ModellApplication::ClearMemory() {
  if (setupObject) {
    // The set-up object goes before the grid registry, to which it was given a raw pointer.
    setupObject->deleteModule();
    setupObject.reset();
  }
  gridRegistry.reset();
  hruList.clear();
}
