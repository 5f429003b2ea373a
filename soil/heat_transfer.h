#pragma once
// Heat conduction in the joint snow and soil column of one cell: thermal
// conductivity per layer, the latent-heat share of the heat capacity, the
// explicit scheme (interface fluxes, temperature change, limited update)
// and the implicit scheme (one tridiagonal system per heat step, with
// water advection from method 12 on).
//
// Layers top+1..nsoil are present (numbering of soil/soil_column.h);
// heatFlux[k] is the heat flux through interface k, the bottom of layer k
// [W/m²], positive upward. Per-cell code: every function writes only the
// arrays it is given.

#include "soil/soil_column.h"

// Thermal conductivity of still air near 20 degC [W/(m K)], as the soil
// conductivity formulas are defined with it.
inline constexpr double kAirThermalConductivity = 0.0262;

// What computeThermalConductivity last computed a column's conductivities
// from. From one heat sub-step to the next only the temperatures change, so
// most layers keep their water content and unfrozen share (1 in unfrozen
// ground); such a layer keeps its conductivity instead of having it computed
// anew, which gives the same value.
struct ConductivityInputs {
  ConductivityInputs() = default;
  // Layers first..last, none computed yet.
  ConductivityInputs(int first, int last);
  const SoilTypeRecord* soil = nullptr;  // tables of the layers
  const SoilTypeRecord* snow = nullptr;
  double lamWater = 0.0;  // [W/(m K)]
  double lamIce = 0.0;    // [W/(m K)]
  double lnWater = 0.0;   // ln(lamWater)
  double lnIce = 0.0;     // ln(lamIce)
  LayerValues theta;      // [m3/m3] per layer; not a number: no value kept
  LayerValues SE;         // [-]
};

// Heat arrays of one column, indices -nsnow..nsoil + 1.
struct HeatColumn {
  HeatColumn() = default;
  HeatColumn(int nsoil, int nsnow);
  LayerValues temperature;          // [degC] at the start of the heat step
  LayerValues temperatureStart;     // [degC] working copy, the new temperatures
  LayerValues SE;                   // [-] unfrozen share of the layer water
  LayerValues dEOverdT;             // [1/K] slope of SE, then the latent-heat share [J/(m3 K)]
  LayerValues heatCapacity;         // [J/(m3 K)] volumetric, latent share included
  LayerValues thermalConductivity;  // [W/(m K)]
  LayerValues heatFlux;             // [W/m2] through interface k, positive upward
  LayerValues temperatureChange;    // [K] of the explicit heat step
  // Tridiagonal system of the implicit scheme: sub-, main and super-diagonal,
  // right side and solution (the new temperatures).
  LayerValues a, b, c, d, x;
  // Inputs of the values in thermalConductivity.
  ConductivityInputs conductivityInputs;
};

// Thermal conductivity [W/(m K)] of layers top+1..nsoil after the geometric
// mean of solids, water, ice and air (Johansen 1975), the water weighted by
// its unfrozen share SE; layers above the column get kColumnNodata.
// `lamWater` and `lamIce` are the conductivities of water and ice. With
// `inputs` (which must stay with `lambda`), a layer whose tables, water
// content, unfrozen share and water and ice conductivities are those of the
// value lambda holds keeps that value.
void computeThermalConductivity(const ColumnParameters& p, int top, LayerValues& lambda,
                                const LayerValues& SE, const LayerValues& theta,
                                double lamWater, double lamIce,
                                ConductivityInputs* inputs = nullptr);

// Keeps in `type`, per layer 0..layerCount, ln(DryThermalConduct) and the
// conductivity of the layer saturated with unfrozen water (the solids'
// conductivity to the power 1 - n times the water's to the power n, n the
// layer's theta_sat): computeThermalConductivity then takes them instead of
// a logarithm and an exponential per layer and heat sub-step. Call it once
// DryThermalConduct and theta_sat are final; `lamWater` as for
// computeThermalConductivity, which must be given the same value.
void keepThermalConstants(SoilTypeRecord& type, double lamWater);

// The conductivity of one layer from its porosity n, the solids'
// conductivity, water content theta and unfrozen share SE.
double layerThermalConductivity(double porosity, double lamSolids, double theta, double SE,
                                double lamWater, double lamIce);

// Turns the slope of the unfrozen share [1/K] into the latent heat released
// per kelvin [J/(m3 K)]: (theta - thetaRes) L rho slope, 0 where theta is
// at or below thetaRes.
void computeApparentLatentHeat(int top, int nsoil, const LayerValues& theta,
                               const LayerValues& thetaRes, LayerValues& dEOverdT,
                               double latentHeat, double waterDensity);

// Temperature of the upper boundary of the explicit scheme: the given one
// when above no data, else nFactor times the air temperature.
double explicitUpperTemperature(double upperTemperature, double airTemperature, double nFactor);

// Explicit scheme: heat fluxes through interfaces top..nsoil from the
// temperatures T; the boundary fluxes act over half the outer layer.
void computeHeatFluxes(int top, int nsoil, LayerValues& heatFlux, const LayerValues& lambda,
                       const LayerValues& thickness, const LayerValues& T,
                       double lowerTemperature, double airTemperature, double nFactor,
                       double upperTemperature);

// Temperature change of layers top+1..nsoil over `seconds` whole seconds.
void computeTemperatureChange(int top, int nsoil, LayerValues& change, const LayerValues& heatFlux,
                              const LayerValues& thickness, const LayerValues& heatCapacity,
                              int seconds);

// Adds the change to Tn; with `limit` keeps each new temperature within
// what its neighbours' previous temperatures Tp allow for the directions of
// its two boundary fluxes (no layer overshoots the layer heat comes from).
void limitLayerTemperatures(int top, int nsoil, LayerValues& Tn, const LayerValues& Tp,
                            const LayerValues& change, const LayerValues& heatFlux,
                            double lowerTemperature, double airTemperature,
                            double surfaceTemperature, bool limit);

// Lower boundary temperature of the implicit scheme: the given one, or with
// a prescribed heat flux [W/m2] the temperature that drives it over half
// the lowest layer from its old temperature.
double implicitLowerTemperature(double givenTemperature, bool fluxGiven, double heatFlux,
                                double thickness, double lambda, double oldTemperature);

// Inputs of one implicit heat step besides the column arrays.
struct ImplicitHeatStep {
  int method = 11;                 // 11 conduction, 12 and above with water advection
  double seconds = 0.0;            // [s] heat step
  double nFactor = 1.0;            // [-]
  double upperTemperature = 0.0;   // [degC] before the n-factor
  double lowerTemperature = 0.0;   // [degC] see implicitLowerTemperature
  double inflowTemperature = 0.0;  // [degC] of macropore water (air, or 0 under snow)
};

// Implicit scheme (backward Euler): builds the tridiagonal system of layers
// top+1..nsoil in h.a..h.d from h.thermalConductivity, h.heatCapacity and the
// old temperatures h.temperature, and solves it (Thomas algorithm) into h.x.
// `macroporeInflow` [m/s] per layer and the water fluxes `flux` [m/s]
// (positive upward) carry heat from method 12 on.
void assembleHeatEquation(int top, int nsoil, HeatColumn& h, const LayerValues& thickness,
                          const ImplicitHeatStep& step, const LayerValues* macroporeInflow,
                          const LayerValues& flux);

// Heat content of layers top+1..nsoil [J/m2] relative to 0 degC with the
// given capacities.
double columnHeatContent(int top, int nsoil, const LayerValues& T, const LayerValues& heatCapacity,
                         const LayerValues& thickness);

// Heat sub-steps of a model step of `stepSeconds`: the smallest n >= 1 with
// |change| <= |0.25 (air - T)| n (or the step length at the shortest
// step) and the step length not above the longest step.
int heatSubstepCount(double stepSeconds, double trialChange, double airMinusTop,
                     double shortestStep, double longestStep);
