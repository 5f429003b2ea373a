#pragma once
// The groundwater below the cells as a source of pumped water. The
// unsaturated zone holds that water in its soil columns and provides the
// source; irrigation draws on it for the cells it waters from groundwater,
// so that the water (and the tracer it carries) a cell receives is the
// water its column gives.

class GroundwaterSource {
 public:
  virtual ~GroundwaterSource() = default;
  // Pumps up to `amount` [mm] from the groundwater of cell (row, col) and
  // returns the water pumped [mm] (less than asked only when the column
  // holds less drainable water). `concentrations[t]` receives, for tracers
  // t = 1..tracerCount(), the concentration of the pumped water (0 when
  // nothing was pumped). Each call changes only the cell's own column, so
  // cells may pump in parallel.
  virtual double pump(int row, int col, double amount, double* concentrations) = 0;
  virtual int tracerCount() const = 0;
};
