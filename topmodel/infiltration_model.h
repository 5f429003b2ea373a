#pragma once
// The infiltration model `infiltrationsmodellklasse` of the second program:
// the TOPMODEL soil model with an infiltration-excess step in front of it.
// Each step it decides per cell whether the water input exceeds what the
// soil can take up (Green and Ampt 1911: time to surface saturation from
// the conductivity, the capillary suction of the soil type and the
// fillable porosity, then the infiltration after saturation), splits the
// excess into surface runoff and a share that seeps through macropores,
// lowers the water input by the surface runoff and runs the soil model's
// step, which adds the surface runoff to the cells' direct flow.
//
// The soil part reads [soil_model]; this class reads [infiltration_model]:
//   1 switch (0 off, 1 on, 2 grids only), 2 time interval [min],
//   3/4 excess grid file and write code, 5 statistics file and code,
//   6/7 saturation marker grid file and write code, 8 macropore fraction.

#include <cstdint>
#include <string>

#include "topmodel/topmodel_soil_model.h"

// Result of the infiltration step of one cell.
struct GreenAmptResult {
  double excess = 0.0;      // [mm per step] surface runoff
  double waterInput = 0.0;  // [mm per step] what enters the soil (with the macropore share)
  bool saturated = false;   // the surface was saturated in the step
};

// One cell's step. D water input and E conductivity [mm per step], v
// fillable porosity [-], suction [mm], wasSaturated: the surface was
// saturated in the step before; macroporeFraction [-] of the excess that
// seeps into the soil. Without excess the water input is D unchanged.
GreenAmptResult greenAmptStep(double D, double E, double v, double suction, bool wasSaturated,
                              double macroporeFraction);

// Code of a control file that switches infiltration on without the soil
// model.
inline constexpr int kInfiltrationWithoutSoilModel = 47;

class infiltrationsmodellklasse : public bodenmodellklasse {
 public:
  // Builds the soil part ("soil_model"), then reads [<moduleName>]. Stores 0
  // or the failure code in `error`: the soil part's code unchanged, 11 close,
  // 12 registry full, 17 section or value, 28 open, 33 "fillable_porosity"
  // missing, 47 infiltration on with the soil model off, 103 anything else.
  infiltrationsmodellklasse(int& error, DiagnosticsStream* diagnostics,
                            StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                            const std::string& moduleName, const SubmodelSettings& settings);

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  void flushStatistics() override;
  void deleteModule() override;

  // --- control values -----------------------------------------------------------
  std::string infiltrationModuleName;
  int infiltrationSwitch = 0;      // 0 off, 1 on, 2 (or negative) grids only
  double macroporeFraction = 0.0;  // [-] share of the excess seeping through macropores
  Statistic excessTable;
  StateGrid excess;                // "infiltration_excess" [mm per step]
  StateGrid saturationMarker;      // "infiltration_saturation": 1 saturated in the step, else 0
  GridMatrix fillablePorosity = nullptr;  // "fillable_porosity" [-]; not owned

 private:
  void readInfiltrationSection(StatisticsRegistry* statisticsRegistry);
  void registerInfiltrationGrids();
  void infiltrationStep();
  // Fillable porosity of a cell [-]: drainage pores left above the water
  // table and the free pores of the root zone.
  double cellFillablePorosity(int row, int col) const;
  double soilSuction(int row, int col) const;  // [mm]
};
