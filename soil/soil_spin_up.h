#pragma once
// Soil temperatures from a pre-run over the forcing: the mean annual
// temperature at the top of the permafrost from freezing and thawing degree
// days (the TTOP model, Smith & Riseborough 1996), and an initial profile
// that follows the geothermal gradient below it.

#include "tables/soil_type_record.h"

namespace soil_spin_up {

// Geothermal heat flux where no lower-boundary flux is given [W/m2].
inline constexpr double kGeothermalHeatFlux = 0.06;

// Conductivity of a layer [W/(m K)] with all its water conducting as
// `lamWaterOrIce`: (n - theta) 0.0262 + h lamSolids^((1-n)/h) lamX^(theta/h),
// h = (1 - n) + theta.
double layerConductivity(double porosity, double lamSolids, double theta, double lamWaterOrIce);

// Mean annual temperature at the top of the permafrost [degC] over `years`:
// (lamThawed nT TDD - lamFrozen nF FDD) / (lamFrozen years 365).
double topOfPermafrostTemperature(double lamThawed, double lamFrozen, double nThawing,
                                  double nFreezing, double thawingDegreeDays,
                                  double freezingDegreeDays, double years);

// First soil layer whose lower boundary lies at least 1 m deep (`nsoil`
// when none does).
int referenceLayer(const SoilTypeRecord& soil, int nsoil);

// Inputs of one cell's profile.
struct ProfileCell {
  double meanTemperature = 0.0;  // [degC] mean air temperature of the pre-run
  double topTemperature = 0.0;   // [degC] of topOfPermafrostTemperature at the reference layer
  double heatFlux = kGeothermalHeatFlux;  // [W/m2] geothermal
  double lamWater = 0.5562;      // [W/(m K)]
  double lamIce = 2.33;          // [W/(m K)]
};

// Temperatures of levels 0..nsoil (T[0] is set only under permafrost)
// from the cell's water contents theta[1..nsoil] and layer elevations
// z[0..nsoil]: with permafrost (topTemperature < 0) the reference layer
// takes topTemperature, layers above it lie on the line to the mean
// temperature at the surface, deeper layers warm by the geothermal
// gradient (through ice where the layer above is not above 0 degC);
// otherwise layer 1 takes the mean temperature and deeper layers warm by
// the gradient through water.
void initialProfile(const SoilTypeRecord& soil, int nsoil, const double* theta, const double* z,
                    const ProfileCell& cell, double* T);

}  // namespace soil_spin_up
