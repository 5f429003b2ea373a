// PLACEHOLDER of the evapotranspiration model (see evapotranspiration_model.h).

#include "evaporation/evapotranspiration_model.h"

// Hands construction, the potential step and teardown on to the base classes; the two statistics
// registry arguments are ignored, and parameters keep their in-class defaults, such as one
// vegetation layer.
verdunstungsmodellklasse::verdunstungsmodellklasse(int& error,
                                                   DiagnosticsStream* diagnosticsStream,
                                                   StatisticsRegistry* /*statisticsRegistry*/,
                                                   int /*statisticsRegistrySize*/,
                                                   const std::string& name,
                                                   const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void verdunstungsmodellklasse::computePotentialET(std::int64_t hour, std::int64_t day,
                                                  std::int64_t month, std::int64_t year) {
  // The qualified name fixes the base version, even if a derived class overrides runTimeStep.
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

// Without the modelobject qualifier this would call itself endlessly.
void verdunstungsmodellklasse::deleteModule() { modelobject::deleteModule(); }
