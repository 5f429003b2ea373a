// Per-step work of the set-up object and the external coupling, called by
// the time loop at their places in the step.

#include "app/external_coupling.h"
#include "app/modell_application.h"
#include "meteo/meteo_interpolator.h"
#include "soil/unsaturated_zone_model.h"

namespace {

// Date of the last coupling wait before the first one: every mode waits at
// the next step.
constexpr ModelDate kNoCouplingYet{-1, -1, -1, -1};

}  // namespace

void ModellApplication::updateSetupGrids(int stepMinutes) {
  const ModelDate& d = stepDate;
  setupObject->updatePeriodicGrids(d.hour, d.day, d.month, d.year, stepMinutes);
  setupObject->updateVegetationParameters(d.hour, d.day, d.month, d.year, stepMinutes);
}

bool ModellApplication::couplingActive() const { return setupObject->isCouplingActive(); }

int ModellApplication::WaitForFile(const std::string& path, std::int64_t milliseconds) {
  return waitForSemaphoreFile(diagnostics, *this, path, milliseconds, *menuInput);
}

void ModellApplication::waitForCouplingPartner() {
  couplingMode = setupObject->getExternalGridCouplingMode();
  if (!couplingPeriodChanges(couplingMode, stepDate, lastCouplingDate)) return;
  WaitForFile(setupObject->getSemaphoreFileName(), setupObject->getWaitInterval());
  lastCouplingDate = stepDate;
  const ModelDate& d = stepDate;
  setupObject->readExternalGrids(d.year, d.month, d.day, d.hour);
  if (setupObject->readsExternalGwTable()) {
    unsaturatedZone->coupleGroundwaterStorage(setupObject->getExternalModelTimestep());
  }
}

void ModellApplication::writeCouplingOutput(int repetition) {
  // The period is judged with the date of the next record.
  if (interpolators.size() > 1) takeDateFromFirstInput();
  couplingMode = setupObject->getExternalGridCouplingMode();
  const CouplingPeriodEnd end =
      couplingPeriodEnd(couplingMode, stepDate, lastCouplingDate, endReached);
  if (!end.ended) {
    setupObject->accumulateCouplingOutput();
    return;
  }
  const ModelDate& d = stepDate;
  setupObject->writeCouplingOutput(static_cast<int>(d.hour), static_cast<int>(d.day),
                                   static_cast<int>(d.month), static_cast<int>(d.year),
                                   end.hourEnded, end.dayEnded, end.monthEnded, end.yearEnded);
  const std::string inform = setupObject->getInformSemaphoreFileName();
  // The end of a spin-up repetition is not the end of the run: the external
  // model is handed the turn as after any period and told to finish only
  // when the last repetition ends, else it would stop while the run waits
  // for it.
  if (!endReached || spinUpRepetitionFollows(repetition)) {
    writeSemaphoreFile(diagnostics, inform, setupObject->getInformSemaphoreContent());
    // The repetition starts again at the first date, with a new period.
    if (endReached) lastCouplingDate = kNoCouplingYet;
  } else {
    writeFinishSemaphore(diagnostics, inform);
    writeFinishSemaphore(diagnostics, inform + kFinishedSuffix);
  }
}
