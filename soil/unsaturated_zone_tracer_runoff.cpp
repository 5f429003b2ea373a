// Tracers leaving the soil with the runoff: what each cell's direct flow
// and interflow carry in a step (their flow-time zones are filled with the
// water's, unsaturated_zone_runoff.cpp), the baseflow concentration of each
// subbasin, the mixed concentration of the total
// runoff handed to routing, the tracer statistics rows and the control
// cell's tracer table.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/column_range.h"
#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "core/zonal_statistic.h"
#include "soil/unsaturated_zone_model.h"

namespace {

constexpr int kTracerPointFileError = 65;
constexpr std::int64_t kPointRowDateBytes = 32;  // four 64-bit date fields
// Water content [m3/m3] below which a layer's tracer mass gives no
// concentration, and the value shown then: in the control cell's table and
// in the top-layer concentration grid.
constexpr double kPointDryTheta = 1e-5;
constexpr double kPointDryValue = 1e9;
constexpr double kTopDryTheta = 1e-4;
constexpr double kTopDryValue = 99999.0;

std::string tracerTitle(int t, const TracerDefinition& d) {
  return "tracer concentration for tracer " + std::to_string(t) + " (" + d.name + ") ";
}

}  // namespace

double unsatzonmodellklasse::soilWaterConcentration(int t, StackMatrix thetaStack, int row,
                                                    int col, int k, double minTheta,
                                                    double dryValue) const {
  const SoilTracer& tracer = soilTracers[static_cast<std::size_t>(t)];
  const double value = tracer.stack[row][col][k];
  if (tracer.kind.evaporating) return value;
  const double theta = thetaStack[row][col][k];
  if (!(theta > minTheta)) return dryValue;
  const SoilTypeRecord& soil = soilOf(row, col);
  const double thickness = soil.thickness[static_cast<std::size_t>(std::min(k, soil.layerCount))];
  const double water = theta * kMmPerM * thickness;  // [mm]
  return water > 0.0 ? value / water : dryValue;
}

void unsatzonmodellklasse::createTracerRunoff() {
  tracerRunoff.clear();
  if (soilTracers.empty()) return;
  tracerRunoff.resize(soilTracers.size());
  const int n = maxSoilLayers;
  for (int t = 1; t <= tracerCount; ++t) {
    TracerRunoff& out = tracerRunoff[static_cast<std::size_t>(t)];
    const std::string number = std::to_string(t);
    // The surface side of the column fills the direct-flow grid; it is made
    // here when nothing made it before.
    const std::string directName = "_CONC_QD_" + number + "_";
    out.direct = linkIfPresent(directName);
    if (out.direct == nullptr) out.direct = makeGrid(directName, OutputPair{}).data();
    out.concentration = findOwnGrid("concstor_tracer_" + number + "_" + moduleName)->data();
    for (OwnedGrid* load : {&out.directLoad, &out.interflowLoad, &out.baseflowLoad}) {
      *load = OwnedGrid(diagnostics, nrows, ncols);
      load->fill(0.0);
    }
    if (pointTables.empty()) continue;  // the control cell is not in this process
    const TracerDefinition& d = tracerDefinitions[t];
    PointTableBuffer& point = out.point;
    point.fileName = d.path + d.name.substr(0, 3) + "point." + d.statExt;
    prefixDirectory(defaultOutputDirectory, point.fileName);
    point.values = n + 1;
    point.capacity = std::max<std::int64_t>(
        1, kStatisticsBufferBytes / (point.values * kStatisticsValueBytes + kPointRowDateBytes));
    std::string header = "YY\tMM\tDD\tHH\t" + tracerTitle(t, d);
    header += '[';
    header += std::to_string(controlRow);
    header += "][";
    header += std::to_string(controlColumn);
    header += ']';
    for (int l = 1; l <= n; ++l) {
      header += '[';
      header += std::to_string(l);
      header += "]\t";
    }
    header += '\n';
    FileHandle file = openFile(point.fileName, "wt");
    const bool written = file && std::fputs(header.c_str(), file.get()) >= 0 && closeFile(file);
    if (!written) {
      throwFatal(diagnostics, kTracerPointFileError,
                 "FATAL: error opening tracer concentration file ", point.fileName);
    }
  }
}

// The soil water's concentration at the groundwater table of every cell
// starts the tracer's concentration grid (and, coupled, the groundwater's);
// the baseflow-weighted subbasin mean starts the total runoff's tracer row.
void unsatzonmodellklasse::computeInitialTracerRunoff() {
  if (tracerRunoff.empty()) return;
  const SoilGrid* baseflowGrid = findOwnGrid("baseflow");
  if (baseflowGrid == nullptr) return;
  const GridMatrix baseflow = baseflowGrid->data();
  const GridMatrix level = findOwnGrid("groundwater_level")->data();
  const StackMatrix theta = findOwnGrid("theta")->levels();
  const auto size = static_cast<std::size_t>(zoneCount) + 1;
  for (int t = 1; t <= tracerCount; ++t) {
    const TracerDefinition& d = tracerDefinitions[t];
    const SoilTracer& tracer = soilTracers[static_cast<std::size_t>(t)];
    const GridMatrix concentration = tracerRunoff[static_cast<std::size_t>(t)].concentration;
    std::vector<double> load(size, 0.0), water(size, 0.0);
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (!isActiveCell(r, c)) return;
      const int g = std::clamp(static_cast<int>(level[r][c]), 1, maxSoilLayers);
      double conc = soilWaterConcentration(t, theta, r, c, g, 0.0, 0.0);
      if (!tracer.kind.evaporating && d.maxConc > 0.0) conc = std::min(conc, d.maxConc);
      concentration[r][c] = conc;
      if (tracer.groundwater != nullptr) tracer.groundwater[r][c] = conc;
      const double flow = cellAreaWeight(r, c) * baseflow[r][c];
      const auto s = static_cast<std::size_t>(subbasinOf(r, c));
      load[s] += flow * conc;
      water[s] += flow;
    });
    for (int s = 1; s <= zoneCount; ++s) {
      const auto at = static_cast<std::size_t>(s);
      subbasinRunoff.Qg[t][s] = water[at] > 0.0 ? load[at] / water[at] : 0.0;
    }
  }
}

void unsatzonmodellklasse::startTracerStep() {
  if (tracerRunoff.empty()) return;
  forEachRow(firstRow, lastRow, [&](int r) {
    const ColumnRange range = validColumnRange[r];
    for (std::size_t t = 1; t < tracerRunoff.size(); ++t) {
      for (int c = range.first; c <= range.last; ++c) {
        tracerRunoff[t].directLoad[r][c] = 0.0;
        tracerRunoff[t].interflowLoad[r][c] = 0.0;
        tracerRunoff[t].baseflowLoad[r][c] = 0.0;
      }
    }
  });
  for (std::size_t t = 1; t < tracerBlocks.size(); ++t) {
    // The baseflow records gather whether or not the table is written: the
    // total runoff's concentration needs them.
    for (ZoneRecord& z : tracerBlocks[t].zones) z.weight = z.cellCount = z.areaWeight = 0.0;
    if (tracerBlocks[t].statistics) tracerBlocks[t].statistics->startStep();
  }
}

void unsatzonmodellklasse::addTracerRunoff(int row, int col, double directFlow,
                                           double interflow, const ColumnTracers& column) {
  for (std::size_t t = 1; t < tracerRunoff.size(); ++t) {
    tracerRunoff[t].baseflowLoad[row][col] = column.baseflowLoad[t];
    TracerRunoff& out = tracerRunoff[t];
    const SoilTracer& tracer = soilTracers[t];
    const double direct = out.direct[row][col];
    const double inter = tracer.interflow[row][col];
    // A non-evaporating tracer's grids hold masses, an evaporating one's
    // concentrations of the flow.
    out.directLoad[row][col] += tracer.kind.evaporating ? direct * directFlow : direct;
    out.interflowLoad[row][col] += tracer.kind.evaporating ? inter * interflow : inter;
  }
}

void unsatzonmodellklasse::addTracerStatistics() {
  if (tracerRunoff.empty()) return;
  const StepGrids& g = stepGrids;
  const bool exfiltration = groundwaterCoupled && g.riverExfiltration != nullptr;
  const int n = maxSoilLayers;
  for (int t = 1; t <= tracerCount; ++t) {
    const SoilTracer& tracer = soilTracers[static_cast<std::size_t>(t)];
    std::vector<ZoneRecord>& zones = tracerBlocks[static_cast<std::size_t>(t)].zones;
    // Baseflow records. Coupled with groundwater flow: the concentration of
    // the groundwater layer's water, weighted by the river exfiltration.
    // Otherwise the tracer the columns drained with their baseflow over the
    // baseflow's water, so that the subbasin's baseflow carries exactly the
    // tracer its cells lost with it.
    const GridMatrix drained = tracerRunoff[static_cast<std::size_t>(t)].baseflowLoad.get();
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (!isActiveCell(r, c)) return;
      const double d = unglacierizedShare(r, c);
      if (d <= 0.0) return;
      const double area = cellAreaWeight(r, c);
      ZoneRecord& z = zones[static_cast<std::size_t>(subbasinOf(r, c))];
      if (!exfiltration) {
        const double b = g.baseflow[r][c];  // [mm]
        if (b == nodata) return;
        z.cellCount += area * d * drained[r][c];
        z.weight += d * b;
        z.areaWeight += area * d * b;
        return;
      }
      const double b = g.riverExfiltration[r][c];  // [mm]
      if (!(b > 0.0)) return;
      const int level = std::clamp(static_cast<int>(g.groundwaterLevel[r][c]), 1, n);
      const double conc = soilWaterConcentration(t, g.theta, r, c, level, 0.0, 0.0);
      const double weight = tracer.kind.evaporating ? d * b : d;
      z.cellCount += area * conc * weight;
      z.weight += weight;
      z.areaWeight += area * weight;
    });
    // The control cell's soil water concentration per layer.
    TracerRunoff& out = tracerRunoff[static_cast<std::size_t>(t)];
    if (out.point.values == 0) continue;
    std::vector<double> values(static_cast<std::size_t>(n) + 1, nodata);
    for (int k = 1; k <= n; ++k) {
      values[static_cast<std::size_t>(k)] = soilWaterConcentration(
          t, g.theta, controlRow, controlColumn, k, kPointDryTheta, kPointDryValue);
    }
    if (appendTableRow(out.point, values)) writePointTable(out.point, 1, 0);
  }
}

void unsatzonmodellklasse::routeTracerRunoff(std::int64_t hour, std::int64_t day,
                                             std::int64_t month, std::int64_t year) {
  if (tracerRunoff.empty()) return;
  for (int t = 1; t <= tracerCount; ++t) {
    const GridMatrix concentration = tracerRunoff[static_cast<std::size_t>(t)].concentration;
    forEachRow(firstRow, lastRow, [&](int r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = range.first; c <= range.last; ++c) {
        if (!isActiveCell(r, c)) continue;
        concentration[r][c] =
            soilWaterConcentration(t, stepGrids.theta, r, c, 1, kTopDryTheta, kTopDryValue);
      }
    });
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(t)];
    if (mpiRank == 0) {
      for (int i = 1; i <= zoneCount; ++i) {
        ZoneRecord& z = block.zones[static_cast<std::size_t>(i)];
        subbasinRunoff.mixTracer(t, i, z.areaWeight > 0.0 ? z.cellCount / z.areaWeight : 0.0);
        // The table shows the total runoff's concentration of the subbasin.
        z.cellCount = subbasinRunoff.Qg[t][i];
        z.weight = z.areaWeight = 1.0;
      }
    }
    if (block.statistics) block.statistics->writeStep(year, month, day, hour);
  }
}

void unsatzonmodellklasse::writeTracerPointTables() {
  FlushChain chain;
  for (TracerRunoff& out : tracerRunoff) {
    chain.run([&] { writePointTable(out.point, 1, 0); });
  }
  chain.finish();
}
