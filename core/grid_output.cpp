// Scheduled output of registered grids.

#include "core/model_object.h"

// PLACEHOLDER until the scheduled grid output lands: registration with write
// mode 8 already calls this, so that work only has to fill in the body.
void modelobject::writeGridOutput(int /*index*/, int /*restrictToRegion*/,
                                  bool /*suppressAggregates*/) {}
