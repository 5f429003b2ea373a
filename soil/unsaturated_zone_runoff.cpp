// The unsaturated zone's runoff per subbasin: flow-time zones, the per-step
// zone shift and filling, the routing through the linear storages into Qg,
// the runoff statistics records and the accessors of the runoff arrays.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/column_range.h"
#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/grid_registry.h"
#include "core/tracer_definition.h"
#include "core/zonal_statistic.h"
#include "soil/unsaturated_zone_model.h"

namespace {

constexpr int kEmptySubbasin = 6;
constexpr int kEmptyFirstZone = 61;
constexpr int kMissingRunoffArray = 57;

}  // namespace

double unsatzonmodellklasse::cellAreaWeight(int row, int col) const {
  return relCellArea != nullptr ? relCellArea[row][col] : 1.0;
}

int unsatzonmodellklasse::subbasinOf(int row, int col) const {
  return zoneIndexByCode[static_cast<int>(zoneGrid[row][col])];
}

void unsatzonmodellklasse::computeFlowTimeZones() {
  writeEntry(diagnostics, "looking for longest flow travel time");
  const int nsub = zoneCount;
  std::vector<double> zones(static_cast<std::size_t>(nsub) + 1, 0.0);
  GridMatrix flowTimes = linked.flowTimes;
  if (flowTimes == nullptr) {
    std::fill(zones.begin() + 1, zones.end(), 1.0);
  } else {
    // Flow time [s] -> zone number; a cell at the outlet (time 0) or without
    // a flow time drains in the first zone, so its water is never lost.
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (!isActiveCell(r, c)) return;
      const double minutes = flowTimes[r][c] / 60.0;
      const double zone = std::max(1.0, std::ceil(minutes / timeInterval));
      flowTimes[r][c] = zone;
      auto& m = zones[static_cast<std::size_t>(subbasinOf(r, c))];
      m = std::max(m, zone);
    });
  }
  writeEntry(diagnostics, "done");
  // The tracers are set up after the model: every possible tracer gets its
  // rows now, so that the arrays handed to other modules stay valid; rows of
  // tracers the run does not have stay 0.
  subbasinRunoff.allocate(nsub, kMaxTracerCount, zones);

  // Total weight of each subbasin's cells.
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (!isActiveCell(r, c)) return;
    const int s = subbasinOf(r, c);
    subbasinRunoff.setCellWeight(s, subbasinRunoff.cellWeight(s) + cellAreaWeight(r, c));
  });

  const std::string logName = "modell_" + std::to_string(mpiRank) + ".log";
  if (flowTimes == nullptr) {
    for (int t = 0; t <= kMaxTracerCount; ++t) {
      for (int s = 1; s <= nsub; ++s) {
        subbasinRunoff.directZone(t, s, 1).rel = 1.0;
        subbasinRunoff.interflowZone(t, s, 1).rel = 1.0;
      }
    }
    if (mpiRank == 0) {
      FileHandle log = openFile(logName, "a");
      if (log) {
        std::fputs("flow time distribution will not be calculated since no flow time grid "
                   "was provided\n",
                   log.get());
      } else {
        writeEntry(diagnostics, "WARNING: log file ", logName, " could not be opened");
      }
    }
    return;
  }

  std::string dots;
  for (int r = firstRow; r <= lastRow; ++r) {
    dots += '.';
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) {
      if (!isActiveCell(r, c)) continue;
      const int s = subbasinOf(r, c);
      const int z = static_cast<int>(flowTimes[r][c]);
      for (FlowTimeZone* zone :
           {&subbasinRunoff.directZone(0, s, z), &subbasinRunoff.interflowZone(0, s, z)}) {
        zone->n += cellAreaWeight(r, c);
        zone->RelCellSum += cellAreaWeight(r, c);
      }
    }
  }
  writeEntry(diagnostics, dots);

  FileHandle log;
  if (mpiRank == 0) {
    log = openFile(logName, "a");
    if (log) {
      std::fputs("flow time distribution:\n", log.get());
    } else {
      writeEntry(diagnostics, "WARNING: error opening log-file ", logName);
    }
  }
  const GridRegistryEntry& flowTimeEntry = (*gridRegistry)[getGridIndex("flow_times")];
  const std::string gridFile = flowTimeEntry.fileName.value_or("flow_times");
  for (int s = 1; s <= nsub; ++s) {
    const int m = subbasinRunoff.zoneCount(s);
    char line[64];
    std::snprintf(line, sizeof line, "TG\t%4d\t(%3d\tZonen):", static_cast<int>(subbasinCode[static_cast<std::size_t>(s)]), m);
    if (log) std::fputs(line, log.get());
    double v = 0.0;
    for (int j = 1; j <= m; ++j) v += subbasinRunoff.directZone(0, s, j).n;
    if (m < 1 || v == 0.0) {
      throwFatal(diagnostics, kEmptySubbasin, "FATAL: all cells in ", gridFile, ", subbasin ",
                 static_cast<int>(subbasinCode[static_cast<std::size_t>(s)]), " are NODATA!");
    }
    for (int t = 0; t <= kMaxTracerCount; ++t) {
      for (int j = 1; j <= m; ++j) {
        const double rel = subbasinRunoff.directZone(0, s, j).n / v;
        for (FlowTimeZone* zone :
             {&subbasinRunoff.directZone(t, s, j), &subbasinRunoff.interflowZone(t, s, j)}) {
          zone->rel = rel;
          zone->zonenwert = j;
        }
      }
      if (t != 0) continue;
      for (int j = 1; j <= m; ++j) {
        char value[32];
        std::snprintf(value, sizeof value, "\t%5.3f", subbasinRunoff.directZone(0, s, j).rel);
        if (log) std::fputs(value, log.get());
        subbasinRunoff.directZone(0, s, j).n = 0.0;
      }
      if (!(subbasinRunoff.directZone(0, s, 1).rel > 0.0)) {
        throwFatal(diagnostics, kEmptyFirstZone,
                   "FATAL: in flow-travel-time grid: the first time zone of subbasin ",
                   static_cast<int>(subbasinCode[static_cast<std::size_t>(s)]), " has no cells!");
      }
    }
    if (log) std::fputs("\n", log.get());
  }
  log.reset();

  // Zone j starts with the weight of every cell of zone j or farther, so
  // that the first steps divide by the whole subbasin's weight.
  for (int s = 1; s <= nsub; ++s) {
    for (int j = subbasinRunoff.zoneCount(s) - 1; j >= 1; --j) {
      for (auto zone : {&SubbasinRunoff::directZone, &SubbasinRunoff::interflowZone}) {
        FlowTimeZone& here = (subbasinRunoff.*zone)(0, s, j);
        const FlowTimeZone& next = (subbasinRunoff.*zone)(0, s, j + 1);
        here.n += next.n;
        here.RelCellSum += next.RelCellSum;
      }
    }
  }
}

// The water the cells give their rivers as baseflow [mm], into the subbasin
// sums. Without groundwater flow that is each sub-step's baseflow. With it
// the "baseflow" grid holds what the aquifer's top layer took from or gave
// to the column, water the groundwater model carries on; the rivers receive
// what the columns exfiltrate into them, added once per step with the
// step's sum.
void unsatzonmodellklasse::addSubbasinBaseflow(bool endOfStep) {
  const bool exfiltration = groundwaterCoupled;
  if (exfiltration != endOfStep) return;
  const GridMatrix water = exfiltration ? stepGrids.riverExfiltration : stepGrids.baseflow;
  if (water == nullptr) return;
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (!isActiveCell(r, c) || water[r][c] == nodata) return;
    subbasinRunoff.addBaseflow(subbasinOf(r, c),
                               water[r][c] * cellAreaWeight(r, c) * unglacierizedShare(r, c));
  });
}

double unsatzonmodellklasse::unglacierizedShare(int row, int col) const {
  const double f = linked.glacierFraction != nullptr ? linked.glacierFraction[row][col] : 0.0;
  return 1.0 - std::clamp(f, 0.0, 1.0);
}

// After the sub-steps: the step's direct flow and interflow of every cell
// enter the flow-time zone of the cell (the first with surface routing),
// and so does the tracer they carried, with the water as its weight, so
// that every tracer zone holds the flow-weighted concentration.
void unsatzonmodellklasse::fillFlowTimeZones() {
  const StepGrids& g = stepGrids;
  const GridMatrix flowTimes = linked.flowTimes;
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (!isActiveCell(r, c)) return;
    const int zone =
        flowTimes == nullptr || surfaceRoutingActive ? 1 : static_cast<int>(flowTimes[r][c]);
    const int s = subbasinOf(r, c);
    const double area = cellAreaWeight(r, c);
    const double share = unglacierizedShare(r, c);
    subbasinRunoff.addCell(s, zone, g.directflow[r][c], g.interflow[r][c], area, share);
    for (std::size_t t = 1; t < tracerRunoff.size(); ++t) {
      const TracerRunoff& out = tracerRunoff[t];
      subbasinRunoff.addTracerCell(static_cast<int>(t), s, zone, out.directLoad[r][c],
                                   g.directflow[r][c], out.interflowLoad[r][c],
                                   g.interflow[r][c], area, share);
    }
  });
}

void unsatzonmodellklasse::routeRunoffAtOutlets() {
  if (mpiRank != 0) return;
  subbasinRunoff.route(timeInterval, kelsqd, kelsqi, !surfaceRoutingActive, subbasinHasGlacier);
  // The runoff tables show the routed value of each subbasin, weighted by
  // the subbasin's share of the model's cells.
  double total = 0.0;
  for (int s = 1; s <= zoneCount; ++s) total += subbasinRunoff.cellWeight(s);
  auto show = [&](const char* titleStart, RunoffArray& values) {
    for (StatisticsTable& t : statisticsTables) {
      if (t.title.rfind(titleStart, 0) != 0 || !t.table || t.table->isOff()) continue;
      for (int s = 1; s <= zoneCount; ++s) {
        ZoneRecord& z = t.zones[static_cast<std::size_t>(s)];
        const double share = total > 0.0 ? subbasinRunoff.cellWeight(s) / total : 0.0;
        z.weight = z.areaWeight = share;
        z.cellCount = share * values[0][s];
      }
    }
  };
  show("direct discharge", subbasinRunoff.QDd);
  show("base flow [", subbasinRunoff.QBb);
  show("Interflow", subbasinRunoff.QIi);
  show("total runoff", subbasinRunoff.Qg);
}

double** unsatzonmodellklasse::runoffArray(RunoffArray& array, const char* name) const {
  if (!isActive()) return nullptr;
  double** rows = array.get();
  if (rows == nullptr) {
    throwFatal(diagnostics, kMissingRunoffArray, "FATAL: ", name,
               " not initialized (may be, tracer module not linked? -> programmers error!)");
  }
  if (rows[0] == nullptr) {
    throwFatal(diagnostics, kMissingRunoffArray, "FATAL: ", name,
               "[0] not initialized (may be, tracer module not linked? -> programmers error!)");
  }
  return rows;
}

double** unsatzonmodellklasse::getTotalRunoffArray() const {
  return runoffArray(subbasinRunoff.Qg, "Qg");
}
double** unsatzonmodellklasse::getDirectFlowArray() const {
  return runoffArray(subbasinRunoff.QD, "QD");
}
double** unsatzonmodellklasse::getInterflowArray() const {
  return runoffArray(subbasinRunoff.QI, "QI");
}
double** unsatzonmodellklasse::getBaseflowArray() const {
  return runoffArray(subbasinRunoff.QBb, "QBb");
}
