// Checks, repair and file helpers of the dump mode of the soil column.

#include "soil/column_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file_handle.h"
#include "core/output_file.h"

namespace {

// Values at or below this mark an absent layer.
constexpr double kAbsentLayer = -9998.9;
// Tolerance of the water-content and temperature checks.
constexpr double kThetaTolerance = 0.001;    // [m3/m3]
constexpr double kTemperatureTolerance = 0.001;  // [K]

// Pads a single character with a zero, so 7 becomes "07" while 12 stays "12"; longer values are
// never cut.
std::string twoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// Values a layer's temperature is compared with: its own saved value, the
// upper boundary for the layer `uppermost` or else the layer above (saved
// and current) where the column holds one, and the layer below (saved and
// current).
std::vector<double> temperatureNeighbours(int k, int uppermost, int nsoil,
                                          const HeatColumn& current, const HeatColumn& saved,
                                          double upper) {
  // The saved value always goes in, so the list is never empty and the callers can dereference
  // max_element and min_element. The layer's own current value stays out, since it is what gets
  // judged.
  std::vector<double> values = {saved.temperature[k]};
  // Index first() is the interface above the topmost layer, so a layer directly below it gets no
  // neighbour above unless it is `uppermost`.
  if (k == uppermost) {
    values.push_back(upper);
  } else if (k - 1 > current.temperature.first()) {
    values.push_back(saved.temperature[k - 1]);
    values.push_back(current.temperature[k - 1]);
  }
  if (k < nsoil) {
    values.push_back(saved.temperature[k + 1]);
    values.push_back(current.temperature[k + 1]);
  }
  return values;
}

}  // namespace

// Each layer loop runs from the top down and stops at its first failure, so a flag carries the
// uppermost failing layer and says nothing about those below it. Nothing in the column is changed.
ColumnDumpFlags checkColumnForDump(int nsoil, const SoilColumn& c, double baseflow,
                                   const HeatColumn* heat, const ColumnDumpHeat& h) {
  ColumnDumpFlags f;
  f.baseflow = baseflow < -kDumpBaseflowLimit || baseflow > kDumpBaseflowLimit;
  // The column's arrays start at the interface above its uppermost snow
  // layer: layers 1 - nsnow .. nsoil, whatever `top` is now.
  const int nsnow = -c.theta.first();
  const int first = 1 - nsnow;
  for (int k = first; k <= nsoil; ++k) {
    const double theta = c.theta[k];
    // A value at or below the absent mark is not counted as negative. With a saturation of 0.4, a
    // content of 0.4005 passes and 0.402 fails.
    if ((theta < 0.0 && theta > kAbsentLayer) || theta > c.thetaSat[k] + kThetaTolerance) {
      f.theta = true;
      f.thetaLayer = k;
      break;
    }
  }
  // Each pass compares layer k with k - 1, so the loop starts one below the topmost layer. With
  // three snow layers it visits -1 and 0; with one or none it does not run.
  for (int k = 2 - nsnow; k <= 0; ++k) {
    if (c.theta[k - 1] > 0.0 && c.theta[k] <= kAbsentLayer) {
      f.thetaSnow = true;
      f.thetaSnowLayer = k;
      break;
    }
  }
  if (heat != nullptr && h.saved != nullptr) {
    for (int k = first; k <= nsoil; ++k) {
      const double T = heat->temperature[k];
      if (T <= kAbsentLayer) continue;
      const std::vector<double> near = temperatureNeighbours(k, c.top + 1, nsoil, *heat,
                                                             *h.saved, h.upperBoundary);
      const double highest = *std::max_element(near.begin(), near.end());
      const double lowest = *std::min_element(near.begin(), near.end());
      // With neighbours of 2, 3 and 5 degrees, anything from 1.999 to 5.001 passes.
      if (T < kDumpLowestTemperature || T > kDumpHighestTemperature ||
          T > highest + kTemperatureTolerance || T < lowest - kTemperatureTolerance) {
        f.heat = true;
        f.heatLayer = k;
        break;
      }
    }
  }
  return f;
}

// A flag switches on a pass over all soil layers, not just the layer it names. A gap in the
// snowpack has no repair here, and the flags keep their values.
void repairColumnAfterDump(const ColumnDumpFlags& flags, int nsoil, SoilColumn& c,
                           double& baseflow, HeatColumn* heat, const ColumnDumpHeat& h) {
  if (flags.baseflow) baseflow = std::clamp(baseflow, -kDumpBaseflowLimit, kDumpBaseflowLimit);
  if (flags.theta) {
    for (int k = 1; k <= nsoil; ++k) {
      if (c.theta[k] < 0.0) c.theta[k] = 0.0;
      if (c.theta[k] > c.thetaSat[k] + kThetaTolerance) c.theta[k] = c.thetaSat[k];
    }
  }
  if (flags.heat && heat != nullptr && h.saved != nullptr) {
    for (int k = 1; k <= nsoil; ++k) {
      // The reference writes straight into the column, so layer k + 1 is then compared with the
      // already repaired layer k. Changing the loop's direction would change the results.
      double& T = heat->temperature[k];
      if (T < kDumpLowestTemperature) {
        T = kDumpLowestTemperature;
        continue;
      }
      if (T > kDumpHighestTemperature) {
        T = kDumpHighestTemperature;
        continue;
      }
      // Soil layer 1 looks at the air, also under snow.
      const std::vector<double> near =
          temperatureNeighbours(k, 1, nsoil, *heat, *h.saved, h.nFactorAir);
      const double highest = *std::max_element(near.begin(), near.end());
      const double lowest = *std::min_element(near.begin(), near.end());
      if (T > highest + kTemperatureTolerance) {
        // With neighbours of 2 and 5 degrees, 9 becomes 5, while 5.0005 lies within the tolerance
        // and stays.
        T = highest;
      } else if (T < lowest - kTemperatureTolerance) {
        T = lowest;
      }
    }
  }
}

// Rank 3 with a heat failure in layer 2 at row 10, column 4, sub-step 1 on 2020-01-05, hour 6,
// gives "MPI_3_heat(2)_dump_row_10_col_4_substep_1_2020010506".
std::string columnDumpName(int rank, const ColumnDumpFlags& flags, int row, int col, int substep,
                           std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour) {
  std::string name = "MPI_" + std::to_string(rank) + "_";
  if (flags.heat) name += "heat(" + std::to_string(flags.heatLayer) + ")_";
  if (flags.theta) name += "theta(" + std::to_string(flags.thetaLayer) + ")_";
  if (flags.baseflow) name += "dgw_";
  if (flags.thetaSnow) name += "thetasnow(" + std::to_string(flags.thetaSnowLayer) + ")_";
  name += "dump_row_" + std::to_string(row) + "_col_" + std::to_string(col) + "_substep_" +
          std::to_string(substep) + "_" + std::to_string(year) + twoDigits(month) +
          twoDigits(day) + twoDigits(hour);
  return name;
}

// Values follow each other without tags or padding, so a reader must know the order and types of
// the calls.
void DumpBuffer::addInt(std::int64_t value) {
  const auto v = static_cast<std::int32_t>(value);
  unsigned char raw[sizeof v];
  std::memcpy(raw, &v, sizeof v);
  bytes_.insert(bytes_.end(), raw, raw + sizeof v);
}

void DumpBuffer::addDouble(double value) {
  unsigned char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes_.insert(bytes_.end(), raw, raw + sizeof value);
}

// Writes nsnow + nsoil + 1 values whatever range `values` holds, which keeps the record length
// fixed: 3 snow and 30 soil layers give 34 doubles.
void DumpBuffer::addColumn(const LayerValues& values, int nsnow, int nsoil) {
  for (int k = -nsnow; k <= nsoil; ++k) {
    const bool held = k >= values.first() && k <= values.last();
    addDouble(held ? values[k] : kColumnNodata);
  }
}

bool writeWholeFile(const std::string& name, const std::vector<unsigned char>& bytes,
                    bool binary) {
  ReplacingOutput output(name);
  FileHandle file = openFile(output.workPath(), binary ? "wb" : "w");
  if (!file) return false;
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // Closing comes first in the condition so that it also happens after a failed write. Buffered
  // bytes may only fail to reach the disk at the close, so its result must be known before the
  // commit.
  if (!closeFile(file) || !written) return false;
  return output.commit();
}
