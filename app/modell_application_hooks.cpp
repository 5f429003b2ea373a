// Per-step work of the set-up object and the external coupling, called by
// the time loop at their places in the step.
//
// HOOKS: the work below is supplied by later parts of the set-up and by the
// external coupling; until then each call does nothing and the coupling is
// never active. Each body is the one place its work enters the time loop.

#include "app/modell_application.h"

// Periodic re-reading of standard grids and the vegetation parameters of the
// step (periodic grids, vegetation parameter grids).
void ModellApplication::updateSetupGrids(int /*stepMinutes*/) {}

// The set-up object's standard and variable grids, written by their write
// codes (per-step grid output).
void ModellApplication::writeSetupGrids() {}

// True while the run is coupled with an external model (external coupling).
bool ModellApplication::couplingActive() const { return false; }

// Waits for the external model's semaphore file when the coupling period
// asks for it, takes its command into commandFlag and reads the exchange
// grids (external coupling).
void ModellApplication::waitForCouplingPartner() {}

// Accumulates or writes the exchange grids and statistics at the end of a
// coupling period and informs the external model (external coupling).
void ModellApplication::writeCouplingOutput() {}
