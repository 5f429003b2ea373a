// Tracer grids of a sub-model and the concentration helpers.
//
// PLACEHOLDER: the tracer grids are built with the tracer definitions
// (issue 10), which replaces this file. Until then a sub-model handles no
// tracer: creating and releasing do nothing, and the helpers return 0.

#include "core/submodel.h"

void teilmodellklasse::createTracerGrids(int& error, int /*count*/,
                                         TracerDefinition* /*definitions*/,
                                         StatisticsRegistry* /*statisticsRegistry*/,
                                         int /*registrySize*/) {
  error = 0;
}

double teilmodellklasse::tracerMass(double /*concentration*/, double /*volume*/) const {
  return 0.0;
}

double teilmodellklasse::mixConcentrations(double /*concentrationA*/, double /*concentrationB*/,
                                           double /*volumeA*/, double /*volumeB*/) const {
  return 0.0;
}

double teilmodellklasse::concentrateByLoss(double /*concentration*/, double /*volume*/,
                                           double /*loss*/) const {
  return 0.0;
}

void teilmodellklasse::releaseTracerGrids() {}
