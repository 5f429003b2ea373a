#pragma once
// The layered snow pack on top of the soil column: its layers' masses,
// thicknesses and densities kept consistent with their water contents
// (melt, settling, vanishing and merging layers), the melt water it hands
// to the soil, and the column's upper boundary under a snow cover when the
// snow model computes a surface energy balance.
//
// Numbering of soil/soil_column.h: snow layer i = 1..nsnow (1 = top of the
// pack) is column layer i - nsnow; layer 0 lies on the soil. Per-cell code:
// every function writes only what it is given.

#include "soil/soil_column.h"

// Heat constants of the snow layers.
struct SnowBalanceSettings {
  double waterHoldingCapacity = 0.1;  // [-] liquid water a layer holds per unit of ice
  double suctionPerKelvin = 1.22;     // [m/K] of the freezing curve (dTModFactor)
  double cIce = 2090.0;               // [J/(kg K)] ice at 0 degC
  double cWater = 4187.0;             // [J/(kg K)]
};

// The snow stacks of a cell, levels 1..nsnow (1 = top of the pack).
struct SnowPack {
  double* solid = nullptr;    // [mm] solid water equivalent per layer
  double* liquid = nullptr;   // [mm] liquid water equivalent per layer
  double* density = nullptr;  // [-] relative to water
};

// The snow column of a cell: the pack's stacks and the column arrays of its
// layers (water contents, unfrozen shares, thicknesses, temperatures).
struct SnowColumnView {
  int nsnow = 0;
  SnowPack pack;
  LayerValues* theta = nullptr;      // [m3/m3]
  const LayerValues* thetaSat = nullptr;
  LayerValues* thickness = nullptr;  // [m]
  LayerValues* SE = nullptr;         // [-] unfrozen share of the layer water
  LayerValues* temperature = nullptr;  // [degC]
};

// Rebalances the snow layers after their water contents and unfrozen shares
// changed: liquid water beyond the holding capacity or the pore space leaves
// the pack, layers losing ice settle, layers of 0.05 mm ice or less vanish
// (the layers above move down), layers light below 0.8 of their nominal
// density settle to it and, thinner than a quarter of their nominal
// thickness, take in the layer above. `table` is the snow property record
// (nominal thickness, density and freezing-curve parameters per layer).
// Returns the liquid water released [mm].
double snowLayerBalance(const SoilTypeRecord& table, const SnowColumnView& v,
                        const SnowBalanceSettings& settings);

// `top` of the column from the pack's solid water equivalents: minus the
// number of consecutive layers with ice counted up from the bottom layer.
int snowColumnTop(int nsnow, const double* solid);

// Melt water [mm] taken into soil layers 1 and 2 up to saturation; returns
// what neither has room for (never negative).
double takeMeltIntoSoil(double melt, SoilColumn& c);

// Upper boundary of the column under a snow cover whose surface energy
// balance the snow model gives.
struct SnowSurfaceBoundary {
  double energyBalance = 0.0;       // [W/m2] of the snow surface; may be lowered
  double surfaceTemperatureK = 0.0;  // [K] snow surface
  double airTemperature = 0.0;       // [degC]
  double nFactorFreezing = 1.0;      // [-]
  double nFactorThawing = 1.0;       // [-]
  double intervalMinutes = 1440.0;   // [min] model time step
  double cIce = 2090.0;              // [J/(kg K)]
  double cWater = 4187.0;            // [J/(kg K)]
};

struct UpperBoundary {
  double temperature = 0.0;  // [degC]
  double nFactor = 1.0;      // [-]
};

// A snow surface below the melting point with a balance of exactly 0 gives
// its own temperature (not more than 13 K below the air); a positive balance
// drives heat into the top of the pack (the upper one or two snow layers,
// limited to what can melt a single layer in the step); a negative one
// holds the boundary at the top layer's temperature.
UpperBoundary snowUpperBoundary(SnowSurfaceBoundary& b, int top, const SoilColumn& c,
                                const LayerValues& SE, const LayerValues& T,
                                const LayerValues& lambda);
