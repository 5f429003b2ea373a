#pragma once
// A test column moved into the column solver's work arrays, with a cell
// state of one vegetation layer (absent unless a test sets it), solved one
// soil sub-step at a time.

#include "soil/column_solver.h"
#include "soil_column_fixture.h"

// A column moved into the solver's work arrays with a cell state of one
// vegetation layer (absent unless a test sets it).
struct ColumnRun {
  ColumnRun(int layers, double dz, double thetaStart, const VanGenuchtenSoil& soil = {},
            bool heatTransfer = false)
      : t(layers, dz, thetaStart, soil), w(layers, 0, 1, heatTransfer) {
    SoilColumn& c = w.column;
    c.top = 0;
    for (int k = 0; k <= layers; ++k) {
      c.thickness[k] = t.column.thickness[k];
      c.thetaSat[k] = k == 0 ? soil.thetaSat : t.column.thetaSat[k];
      c.thetaRes[k] = k == 0 ? soil.thetaRes : t.column.thetaRes[k];
      c.theta[k] = t.column.theta[k];
      c.geodeticHead[k] = t.column.geodeticHead[k];
    }
    // Heads of the start profile; the deepest layer holds the table at the
    // column bottom, the column's lower boundary.
    for (int k = 1; k <= layers; ++k) {
      const double centre = (c.geodeticHead[k - 1] + c.geodeticHead[k]) / 2.0;
      c.hydraulicHead[k] = centre - t.p.suction(k, c.theta[k]);
    }
    c.hydraulicHead[layers] = c.geodeticHead[layers];
    t.cell.channelDensity = 0.0;
    s.vegetation.assign(2, ColumnVegetationLayer{});
    s.potentialTranspiration.assign(2, 0.0);
    // The table at the column bottom.
    s.groundwaterLevel = layers;
    t.cell.groundwaterDistance = c.geodeticHead[layers];
    s.thetaInGwLevel = c.theta[layers];
    settings.intervalMinutes = 60.0;
  }
  void step() { solveColumn(t.p, t.cell, w, s, settings, f); }
  double storage() const { return columnStorage(w.column, t.p.nsoil) + s.pond; }
  double theta(int k) const { return w.column.theta[k]; }

  TestColumn t;
  ColumnWork w;
  ColumnCellState s;
  ColumnSolverSettings settings;
  ColumnFluxes f;
};
