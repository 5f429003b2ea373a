#pragma once
// PLACEHOLDER of the precipitation correction `precicorrclass`: it reads the
// switch at the head of [precipitation_correction] (the section must exist)
// and corrects nothing. The precipitation correction replaces this file; the
// operations keep their names.

#include <memory>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/submodel_settings.h"

class meteointerpol;

class precicorrclass : public modelobject {
 public:
  // `interpolators` (1..n, element 0 unused) and `names` (1..n) belong to the
  // application. A failure is stored in `error` (other exceptions as 103).
  precicorrclass(int& error, DiagnosticsStream* diagnostics,
                 const std::vector<std::unique_ptr<meteointerpol>>* interpolators,
                 const std::vector<std::string>* names, const SubmodelSettings& settings);

  virtual void setMaximumElevation(double metres) { maximumElevation = metres; }
  virtual void correctStationData() {}
  virtual void correctGrid() {}
  void deleteModule() override;

  int correctionSwitch = 0;  // first value of the section; 0: no correction
  // The correction works on the precipitation grid instead of the station
  // values (set when an input it needs is no interpolator).
  bool gridMode = false;
  double maximumElevation = 0.0;  // [m] highest elevation of the model area
};
