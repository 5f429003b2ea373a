#pragma once
// Start profile of one soil column: the elevations of the layer boundaries,
// the groundwater layer, water contents in hydrostatic equilibrium above it
// and the groundwater grids read off the profile.
//
// Arrays are indexed by level 0..n (n = layers of the column): z[l] is the
// elevation of the lower boundary of layer l [m], z[0] the soil surface;
// theta[l] the water content of layer l [m3/m3], theta[0] the surface value;
// heads[l] the hydraulic head of layer l [m].

#include "tables/soil_type_record.h"

namespace soil_start {

// z[0] = surface, z[l] = z[l-1] - thickness of layer l.
void geodeticHeads(const SoilTypeRecord& soil, double surface, int n, double* z);

// Groundwater layer of a computed start: floor((n - 1) / divisor) + 1,
// limited to 0..n-1 (a layer must remain below it for the equilibrium).
int groundwaterLayerFromDivisor(int n, double divisor);

// Groundwater layer of a groundwater distance read from file (negative below
// the surface [m]): the number of consecutive layers from the top whose lower
// boundary lies less deep than the table, limited to 0..n-1.
int groundwaterLayerFromDistance(const double* z, int n, double distance);

// Water contents in equilibrium with the centre of layer g + 1 for layers
// 1..g (suction = elevation of the layer centre above that centre),
// saturation below, theta[0] = theta_sat of layer 1; hydraulic heads
// heads[0] = z[0], heads[l] = layer centre - suction of theta[l].
void equilibriumProfile(const SoilTypeRecord& soil, const double* z, int n, int g,
                        double* theta, double* heads);

// The groundwater grids read off a profile: the deepest run of saturated
// layers (theta above 0.9995 theta_sat) reaching up from layer n - 1.
struct GroundwaterStart {
  double level = 0.0;         // layer of the groundwater table, 0 = none found
  double thetaAtLevel = 0.0;  // water content of the layer above it [m3/m3]
  double distance = 0.0;      // [m] table below the surface (negative)
};
GroundwaterStart scanGroundwater(const SoilTypeRecord& soil, const double* z,
                                 const double* theta, int n);

// Mean water content of the root zone down to `rootDepth` [m] (0..n layers
// of `soil`), as the soil model starts "SB_1_grid".
double rootZoneMeanTheta(const SoilTypeRecord& soil, const double* theta, int n,
                         double rootDepth);

}  // namespace soil_start
