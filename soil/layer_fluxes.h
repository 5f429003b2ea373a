#pragma once
// Water fluxes of one iteration of the soil-column solver: hydraulic heads
// from the water contents, Darcy fluxes through the layer interfaces,
// interflow and tile drainage, the limits that keep a flux from overfilling
// a layer or reversing the head gradient, the new water contents, and the
// corrections that keep every layer between its residual and saturated
// water content. One iteration calls updateHydraulicHeads,
// computeLayerFluxes, enforceStorageLimits (or its buffered form) and
// iterateWaterContents, in this order.
//
// Per-cell code: the functions write only the column they are given.

#include <vector>

#include "soil/column_exchange.h"
#include "soil/soil_column.h"

// Darcy flux between two layers [m/s], positive upward: the conductivity
// `k` [m/s] times the head difference h1 - h2 over the distance of the layer
// centres (dz1 + dz2)/2, counted downward. `headDifference` receives h1 - h2.
double darcyFlux(double k, double h1, double h2, double dz1, double dz2,
                 double* headDifference = nullptr);

// Heads of layers top+1 .. min(n, nsoil - 1): the mean of the suctions at the
// start of the sub-step and at the iterate below the layer centre; the
// groundwater layer holds the table elevation when the table lies inside it,
// deeper layers the groundwater head where that is above their centre.
// On iteration 0 the start suctions are computed first. The mean suction of
// the deepest layer computed stays in c.meanSuction.
void updateHydraulicHeads(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                          int iteration);

// Conductivity of interface k [m/s] from the mean of the start and iterate
// water contents of its two layers; `ksat` of the joint column.
double interfaceConductivity(const ColumnParameters& p, const ColumnCell& cell,
                             const SoilColumn& c, int k);
// Relative conductivity [-] of one layer at its mean water content.
struct LayerConductivity {
  int layer = -1000000;  // no layer
  double value = 0.0;
};
// The same, for interfaces k = top+1, top+2, ... in turn: `lower` carries
// the lower layer's relative conductivity from one interface to the next,
// where it is the upper one (looked up once).
double interfaceConductivity(const ColumnParameters& p, const ColumnCell& cell,
                             const SoilColumn& c, int k, LayerConductivity& lower);

// Interflow plus tile drainage leaving layer k [m/s] (limited to the water
// above field capacity); sets c.drainageFlow where layer k holds the drains.
double lateralOutflow(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c, int k,
                      double dt);

// Saturated conductivity of the joint column into c.ksat, with the
// permafrost rule; may limit c.waterInput to the conductivity of frozen
// ground.
void prepareSaturatedConductivity(const ColumnParameters& p, const ColumnCell& cell,
                                  SoilColumn& c);

// Fluxes of all interfaces top..n, interflow, drainage and (with the
// groundwater-flow coupling and a `river`) the river exchange, then the
// limited fluxes. `dt` is the length of the water sub-step [s];
// `riverTracers` receives the river's tracer concentrations when it
// infiltrates.
void computeLayerFluxes(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                        double dt, const RiverCell* river = nullptr,
                        std::vector<double>* riverTracers = nullptr);

// Flux of interface k [m/s] limited so that layer k is not overfilled from
// below and the predicted heads of layers k and k+1 keep their order; may
// scale c.lateralFlux[k] with the flux.
double limitInterfaceFlux(const ColumnParameters& p, SoilColumn& c, int k, double dt);

// New water contents of layers top+1..n from the fluxes (into c.theta, in
// 0..1) and the damped iterate; returns the largest change of a water
// content. `iteration` counts from 1; `averagingCount` receives the weight of
// the running mean from the fourth iteration on.
double iterateWaterContents(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                            int iteration, double dt, int& averagingCount);

// Moves the imbalance of every layer outside thetaRes..thetaSat onto its
// fluxes, lateral outflow and river exchange, sweeping the column from the
// deepest computed layer upward until a sweep finds every layer within its
// limits or `sweeps` sweeps are done. `balance` receives each layer's water
// content from the corrected fluxes. Returns the number of sweeps run.
int enforceStorageLimits(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                         int sweeps, double dt, LayerValues& balance);
// The same for columns of at most 200 layers, every layer weighing ice with
// the soil's effectiveness.
int enforceStorageLimitsBuffered(const ColumnParameters& p, const ColumnCell& cell,
                                 SoilColumn& c, int sweeps, double dt, LayerValues& balance);
