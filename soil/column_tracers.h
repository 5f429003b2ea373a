#pragma once
// Dissolved substances (tracers) carried by the water of one cell's soil
// column. After the water iteration of a sub-step every layer's tracer moves
// with the sub-step's water fluxes (vertical flow, interflow and drainage,
// the groundwater drain, river exfiltration and infiltration), the
// groundwater zone of the column is mixed, and radioactive tracers decay.
//
// Two kinds of tracer: a non-evaporating tracer stays behind when its water
// evaporates, so a layer keeps its mass (concentration x mm of water); an
// evaporating tracer leaves with the water, so a layer keeps its
// concentration.
//
// Per-cell code: writes only the column's tracer arrays.

#include <csignal>
#include <vector>

#include "core/floating_point_note.h"
#include "soil/soil_column.h"

// One tracer as the column transports it.
struct ColumnTracerKind {
  bool evaporating = false;  // the layer values are concentrations, not masses
  double maxConc = 0.0;      // highest concentration of the water leaving a layer
  bool radioactive = false;
  double halfLife = 0.0;     // [d] of a radioactive tracer
};

// Tracer arrays of one column, allocated once per row of the solver.
struct ColumnTracers {
  ColumnTracers(int nsoil, std::vector<ColumnTracerKind> kinds);
  int count() const { return static_cast<int>(kinds.size()) - 1; }

  std::vector<ColumnTracerKind> kinds;  // 1..count, element 0 unused
  // Per tracer, layers 0..nsoil (0: the water on the soil surface): mass
  // [conc x mm] of a non-evaporating tracer, concentration of an evaporating one.
  std::vector<LayerValues> C;       // current values, updated in place
  std::vector<LayerValues> before;  // the values at the start of the transport
  // Work arrays per layer.
  LayerValues storedRate;          // [m/s] water a layer held at the start, per second
  LayerValues mixingFraction;      // [-] share of the outflow carrying the layer's own water
  LayerValues scaledLateral, scaledDrain, scaledExfiltration, scaledFlux;  // [m/s]
  // Per tracer, of the last transport: what left with interflow, the baseflow
  // and river exfiltration (masses for non-evaporating tracers; for
  // evaporating ones the concentrations of those flows).
  std::vector<double> interflow, baseflow, exfiltration;
  std::vector<double> river;  // tracer concentration of the cell's river water
  // Per tracer, over the water sub-steps since `startCell`: the tracer that
  // left with interflow [conc x mm], and that interflow's water [mm].
  std::vector<double> interflowLoad;
  double interflowWater = 0.0;
  // Per tracer, over the same water sub-steps: the tracer that left with
  // the baseflow [conc x mm].
  std::vector<double> baseflowLoad;
  void startCell();
  // Groundwater flow model coupled: the concentration of its upper layer at
  // the cell (read and written) and the aquifer below the column.
  bool coupled = false;
  std::vector<double> groundwater;  // per tracer
  double aquiferBelow = 0.0;        // [m] aquifer thickness below the column
  // Per tracer, the concentrations of the water reaching the cell's surface:
  // its water input (snow bypass included) and the silting-up water (0
  // without the silting-up model).
  std::vector<double> input, siltingUp;
  // Per tracer, over the water sub-steps of one solve: what left with the
  // direct flow [conc x mm], both kinds, and (non-evaporating tracers) the
  // mass that decayed [conc x mm].
  std::vector<double> directFlow, decayed;
  // The sub-model's floating-point-error flag (null: not watched) and the
  // first place of the cell's transport since `startCell` that saw it
  // raised: i3 the layer, i4 the tracer, a1..a5 the terms I, D, Q, G, X of
  // the layer (after the groundwater zone is mixed: its top layer with its
  // new value and the groundwater's). The caller fills in the cell (i1, i2).
  const volatile std::sig_atomic_t* floatingPointFlag = nullptr;
  FloatingPointNote floatingPoint;
  void noteTerms(int layer, int tracer, double I, double D, double Q, double G, double X) {
    if (floatingPointFlag != nullptr) {
      floatingPoint.noteIfRaised(*floatingPointFlag, 0, 0, layer, tracer, I, D, Q, G, X);
    }
  }
};

// The tracer of the water arriving on the soil surface in a water sub-step
// joins level 0: `arriving` [mm] of water input at the input concentration
// and `silting` [mm] of silting-up water that reaches the surface. A
// non-evaporating tracer adds its mass. An evaporating tracer takes the
// arriving water's concentration, mixed by volume with the `pond` [mm] the
// surface already held.
void addSurfaceTracers(ColumnTracers& t, double arriving, double silting, double pond);

// After the transport: the surface water [mm] that runs off as direct flow,
// `leaving` of the `onSurface` [mm] left on the surface (all of it without
// ponding), takes its share of level 0, a non-evaporating tracer up to its
// highest concentration; `passing` [mm] of silting-up water goes straight
// to the direct flow with its concentration.
void releaseSurfaceTracers(ColumnTracers& t, double leaving, double onSurface, double passing);

// The water of the sub-step that the transport reads besides the column.
struct TracerWaterStep {
  int groundwaterLayer = 1;      // layer holding the table after the sub-step
  double dt = 0.0;               // [s] water sub-step
  double mmPerSubstep = 0.0;     // [mm] per sub-step of a rate of 1 m/s
  double surfaceRate = 0.0;      // [m/s] water arriving at the soil surface
  double interflowTotal = 0.0;   // [m/s] the cell's interflow
  double baseflowRate = 0.0;     // [m/s] the cell's baseflow
  const LayerValues* drain = nullptr;  // [m/s] groundwater drain per layer
  const LayerValues* fill = nullptr;   // [m/s] fill from groundwater per layer
};

// Moves every tracer of the column with the water of one sub-step, mixes
// the groundwater zone (groundwater layer .. nsoil) and decays the
// radioactive tracers over the sub-step.
void transportTracers(const ColumnParameters& p, const SoilColumn& c, const TracerWaterStep& w,
                      ColumnTracers& t);

// Fraction of a radioactive tracer left after `seconds` with a half-life of
// `halfLifeDays`: exp(-t / (1.442695041111 · half-life)).
double decayFactor(double halfLifeDays, double seconds);
