#pragma once
// Dump mode of the soil column: after the iteration of every water sub-step
// a cell's values are checked against their plausible ranges (baseflow,
// water contents, gaps in the snowpack, temperatures); a cell that fails is
// written to a binary dump file with its state at the start of the
// sub-step, and may be repaired (the offending values put back into range).
//
// Pure per-cell functions; the unsaturated zone runs them in its row loop.

#include <cstdint>
#include <string>
#include <vector>

#include "soil/column_solver.h"

// The cell's state at the start of a water sub-step, as the dump file holds it.
struct ColumnDumpState {
  SoilColumn column;
  LayerValues thetaNew;
  HeatColumn heat;         // empty without heat transfer
  int rootLayers = 0;
  double waterInput = 0.0;  // [m/s]
  double baseflow = 0.0;    // [m/s] the cell's baseflow rate
  double upperBoundary = 0.0;  // [degC] upper boundary temperature (heat transfer)
};

// Which checks failed, each with the layer it found.
struct ColumnDumpFlags {
  bool baseflow = false;     // "dgw"
  bool theta = false;
  int thetaLayer = 0;
  bool thetaSnow = false;    // an absent snow layer under a layer holding water
  int thetaSnowLayer = 0;
  bool heat = false;
  int heatLayer = 0;
  bool any() const { return baseflow || theta || thetaSnow || heat; }
};

// Largest plausible baseflow rate of a cell, either way [m/s].
inline constexpr double kDumpBaseflowLimit = 10.0;
// Plausible soil temperatures [degC].
inline constexpr double kDumpLowestTemperature = -70.0;
inline constexpr double kDumpHighestTemperature = 70.0;

// Heat values the temperature check and repair compare with.
struct ColumnDumpHeat {
  const HeatColumn* saved = nullptr;  // null: heat transfer off
  double upperBoundary = 0.0;  // [degC] n-factor x upper boundary temperature (the check's value)
  double nFactorAir = 0.0;     // [degC] n-factor x air temperature (the repair's value)
};

// Runs the checks in their order on the cell's current values, over the
// layers the column's arrays hold (snow layers included): the baseflow, the
// water contents, gaps in the snowpack and the temperatures. The uppermost
// computed layer (top + 1) compares its temperature with the upper boundary,
// every other layer with the layers above and below it.
ColumnDumpFlags checkColumnForDump(int nsoil, const SoilColumn& c, double baseflow,
                                   const HeatColumn* heat, const ColumnDumpHeat& h);

// Puts the failed values back into range (soil layers only).
void repairColumnAfterDump(const ColumnDumpFlags& flags, int nsoil, SoilColumn& c,
                           double& baseflow, HeatColumn* heat, const ColumnDumpHeat& h);

// The name of a cell's dump files without the extension: "MPI_<rank>_",
// the failed checks ("heat(k)_", "theta(k)_", "dgw_", "thetasnow(k)_"),
// then "dump_row_<r>_col_<c>_substep_<n>_<yyyymmddhh>".
std::string columnDumpName(int rank, const ColumnDumpFlags& flags, int row, int col, int substep,
                           std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour);

// Appends native-order bytes of values to a dump buffer.
class DumpBuffer {
 public:
  void addInt(std::int64_t value);  // as a 4-byte integer (low 32 bits)
  void addDouble(double value);
  // Layers -nsnow..nsoil of `values`; layers it does not hold are no data.
  void addColumn(const LayerValues& values, int nsnow, int nsoil);
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Writes `bytes` as the file `name` whole or not at all (written under a
// temporary name, then renamed); false when it could not be written.
bool writeWholeFile(const std::string& name, const std::vector<unsigned char>& bytes,
                    bool binary);
