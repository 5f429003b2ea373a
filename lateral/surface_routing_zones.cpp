// Flow-travel-time zones and the subbasin storages of surface routing: the
// water the step adds to a zone moves one zone towards the outlet per step;
// what leaves zone 1 passes one linear storage for direct runoff and one for
// interflow, whose outflows with the unsaturated zone's baseflow make the
// subbasin's total runoff.

#include <cmath>
#include <cstdio>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/zone_ranking.h"
#include "lateral/surface_routing_model.h"

// Delays and damps the runoff of each subbasin on its way to the outlet. buildFlowTimeZones sizes
// the zone lists from the longest flow time and must come first, because the other steps index
// into them. shiftFlowTimeZones overwrites zone 1 with zone 2, so zone 1 has to be read before the
// next shift. routeSubbasinStorages does that reading, turns the zone sums into means and keeps
// each storage's outflow as the starting state of its next call. Index 0 of the component lists is
// water, and 1 to tracerCount are the tracers.
void surfaceroutingclass::buildFlowTimeZones() {
  writeEntry(diagnostics, "looking for longest flow travel time");
  const int n = zoneCount;
  const int T = tracerCount;
  maxFlowTime.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int r = firstRow; r <= lastRow; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isValidCell(r, c)) continue;
      double& m = maxFlowTime[static_cast<std::size_t>(subbasinOf(r, c))];
      m = flowTimesGrid != nullptr ? std::max(m, flowTimesGrid[r][c]) : 1.0;
    }
  }
  // This also covers subbasins in which the loop met no valid cell; with 0 their lists would lack
  // entry 1, which is written below.
  if (flowTimesGrid == nullptr)
    for (int k = 1; k <= n; ++k) maxFlowTime[static_cast<std::size_t>(k)] = 1.0;
  writeEntry(diagnostics, "done");
  directZones.assign(static_cast<std::size_t>(T) + 1, {});
  interflowZones.assign(static_cast<std::size_t>(T) + 1, {});
  for (int c = 0; c <= T; ++c) {
    for (auto* zones : {&directZones, &interflowZones}) {
      auto& perSubbasin = (*zones)[static_cast<std::size_t>(c)];
      perSubbasin.assign(static_cast<std::size_t>(n) + 1, {});
      for (int k = 1; k <= n; ++k) {
        // The longest time is cut to a whole zone number, and one entry is added for zone 0. A
        // maximum of 3.7 gives entries 0 to 3, and the cell with 3.7 also falls into zone 3, so
        // its index fits.
        const int m = std::max(0, static_cast<int>(maxFlowTime[static_cast<std::size_t>(k)]));
        perSubbasin[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(m) + 1,
                                                         FlowTimeZone{});
      }
    }
  }
  const std::string logName = "modell_" + std::to_string(0) + ".log";
  if (flowTimesGrid == nullptr) {
    for (int c = 0; c <= T; ++c) {
      for (int k = 1; k <= n; ++k) {
        directZones[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)][1].rel = 1.0;
        interflowZones[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)][1].rel = 1.0;
      }
    }
    if (mpiRank == 0) {
      FileHandle log = openFile(logName, "a");
      if (!log) {
        writeEntry(diagnostics, "WARNING: log-file ", logName, " could not be opened");
      } else {
        std::fputs("flow time distribution will not be calculated (no flow time grid provided)\n",
                   log.get());
      }
    }
    return;
  }
  auto& direct0 = directZones[0];
  auto& inter0 = interflowZones[0];
  for (int r = firstRow; r <= lastRow; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isValidCell(r, c)) continue;
      const auto k = static_cast<std::size_t>(subbasinOf(r, c));
      const int z = static_cast<int>(flowTimesGrid[r][c]);
      // Negative times of -1 or less, such as a negative nodata value, belong to no zone. A time
      // from 0 to below 1 lands in zone 0, which the shares below leave out.
      if (z < 0) continue;
      const double w = cellWeight(r, c);
      FlowTimeZone& d = direct0[k][static_cast<std::size_t>(z)];
      FlowTimeZone& i = inter0[k][static_cast<std::size_t>(z)];
      d.n += w;
      d.RelCellSum += w;
      i.n += w;
      i.RelCellSum += w;
    }
  }
  // Other ranks keep an empty handle, so the log tests below skip their output without another
  // look at the rank.
  FileHandle log = mpiRank == 0 ? openFile(logName, "a") : FileHandle{};
  if (mpiRank == 0 && !log) {
    writeEntry(diagnostics, "WARNING:warning: error opening log-file ", logName);
  }
  if (log) std::fputs("Flow time distribution:\n", log.get());
  const int flowTimesIndex = isGridPresent("flow_times", false);
  const std::string flowTimesFile =
      flowTimesIndex > 0 && (*gridRegistry)[flowTimesIndex].fileName
          ? *(*gridRegistry)[flowTimesIndex].fileName
          : std::string("flow_times");
  for (int k = 1; k <= n; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    const int code = static_cast<int>(zoneTable[k].code);
    const int m = static_cast<int>(maxFlowTime[sk]);
    if (log) std::fprintf(log.get(), "TG\t%4d\t(%3d\tZonen):", code, m);
    double o = 0.0;
    for (int z = 1; z <= m; ++z) o += direct0[sk][static_cast<std::size_t>(z)].n;
    // The sum o is the divisor of the shares, so a subbasin without cell weight in zones 1 to m
    // has to stop here.
    if (m < 1 || o == 0.0) {
      throwFatal(diagnostics, 6, "FATAL: all cells in ", flowTimesFile, ", subbasin ", code,
                 " are NODATA!");
    }
    for (int z = 1; z <= m; ++z) {
      const auto sz = static_cast<std::size_t>(z);
      // With weights 2, 3 and 5 in zones 1 to 3, o is 10 and the shares are 0.2, 0.3 and 0.5.
      const double rel = direct0[sk][sz].n / o;
      for (int c = 0; c <= T; ++c) {
        for (auto* zones : {&directZones, &interflowZones}) {
          FlowTimeZone& zone = (*zones)[static_cast<std::size_t>(c)][sk][sz];
          zone.rel = c == 0 ? rel : 0.0;
          zone.zonenwert = z;
        }
      }
      if (log) std::fprintf(log.get(), "\t%5.3f", rel);
      if (z == 1 && !(rel > 0.0)) {
        throwFatal(diagnostics, 61, "FATAL: in flow-travel-time grid: the first time zone of "
                                    "subbasin ",
                   code, " has no cells!");
      }
    }
    for (int z = 1; z <= m; ++z) direct0[sk][static_cast<std::size_t>(z)].n = 0.0;
    if (log) std::fputs("\n", log.get());
  }
  // Zone z then holds the cells of zones z to the last.
  for (int k = 1; k <= n; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    const int m = static_cast<int>(maxFlowTime[sk]);
    // Runs down from the last zone but one, so that each zone adds a sum that is already complete:
    // RelCellSum 2, 3, 5 becomes 10, 8, 5. Running up would give 5, 8, 5.
    for (int z = m - 1; z >= 1; --z) {
      for (auto* zones : {&direct0, &inter0}) {
        auto& list = (*zones)[sk];
        list[static_cast<std::size_t>(z)].n += list[static_cast<std::size_t>(z) + 1].n;
        list[static_cast<std::size_t>(z)].RelCellSum +=
            list[static_cast<std::size_t>(z) + 1].RelCellSum;
      }
    }
  }
}

// Moves the contents for water and tracers alike. The fields rel and zonenwert stay where they
// are, since they describe the zone and not the water in it.
void surfaceroutingclass::shiftFlowTimeZones() {
  for (auto* zones : {&directZones, &interflowZones}) {
    for (auto& component : *zones) {
      for (std::size_t k = 1; k < component.size(); ++k) {
        auto& list = component[k];
        const int m = static_cast<int>(maxFlowTime[k]);
        if (m < 1) continue;
        // Ascending order reads zone z before the next pass overwrites it; descending order would
        // copy the last zone into all the others.
        for (int z = 2; z <= m; ++z) {
          FlowTimeZone& to = list[static_cast<std::size_t>(z) - 1];
          const FlowTimeZone& from = list[static_cast<std::size_t>(z)];
          to.n = from.n;
          to.sx = from.sx;
          to.RelCellSum = from.RelCellSum;
        }
        // The last zone has no successor, so it is emptied; otherwise its water would be passed on
        // again at the next shift. With a single zone the loop above does nothing and this clears
        // zone 1.
        FlowTimeZone& last = list[static_cast<std::size_t>(m)];
        last.n = last.sx = last.RelCellSum = 0.0;
      }
    }
  }
}


void surfaceroutingclass::routeSubbasinStorages(std::int64_t, std::int64_t, std::int64_t,
                                                std::int64_t) {
  if (flowControl == 0) return;
  const int T = tracerCount;
  // A subbasin's column of a table shows the value itself; its weight is
  // the subbasin's share of the basin area (kept in the table's zone-table
  // copy), so the basin column is the area-weighted mean of the subbasins,
  // as in the tables that add cell values.
  auto setTableValue = [](StatisticSetting& s, int k, double value) {
    if (s.table) {
      s.table->addValue(0, 0, k, value, s.zones[static_cast<std::size_t>(k)].areaFraction);
    }
  };
  for (int k = 1; k <= zoneCount; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    auto store = [&](auto& zones, OwnedGrid& inflow, OwnedGrid& outflow, double constant) {
      const FlowTimeZone& zone1 = zones[0][sk].size() > 1 ? zones[0][sk][1] : FlowTimeZone{};
      // Dividing by the weight of the cells turns the zone's sum into a mean; a zone without
      // weight gives 0.
      inflow[0][k] = zone1.RelCellSum != 0.0 ? zone1.sx / zone1.RelCellSum : 0.0;
      for (int t = 1; t <= T; ++t) {
        const FlowTimeZone& z = zones[static_cast<std::size_t>(t)][sk][1];
        inflow[t][k] = z.RelCellSum > 0.0 ? z.sx / z.RelCellSum : 0.0;
      }
      // A is the part of the previous outflow that remains after one step, so interval and
      // constant must share a time unit. With a constant of 0 or less, A is 0 and the inflow
      // passes within the same step. For an interval of 60 and a constant of 120, A is 0.607, and
      // inflow 10 with previous outflow 4 gives Q = 3.93 + 2.43 = 6.36.
      const double A = constant > 0.0 ? std::exp(-timeInterval / constant) : 0.0;
      const double I = inflow[0][k];
      const double P = outflow[0][k];
      const double Q = I * (1.0 - A) + A * P;
      // The tracer value of the outflow is the mean of the inflow's value and the previous
      // outflow's, weighted by their parts in Q. With the numbers above, an inflow value of 1 and
      // a previous value of 5 give (3.93 + 12.13) / 6.36 = 2.53.
      for (int t = 1; t <= T; ++t) {
        outflow[t][k] =
            Q > 0.0 ? ((1.0 - A) * I * inflow[t][k] + A * P * outflow[t][k]) / Q : 0.0;
      }
      // This becomes P of the next call, so a second call within a step would run the recession
      // twice.
      outflow[0][k] = Q;
      return Q;
    };
    // Without a linked constant the storage gets 0 and passes its inflow on undamped.
    const double qd = store(directZones, directInflow, directOutflow,
                            linkedKelsqd != nullptr ? linkedKelsqd[k] : 0.0);
    setTableValue(qdsr, k, qd);
    const double qi = store(interflowZones, interflowInflow, interflowOutflow,
                            linkedKelsqi != nullptr ? linkedKelsqi[k] : 0.0);
    setTableValue(qisr, k, qi);
    const double qb = linkedQBb != nullptr ? linkedQBb[0][k] : 0.0;
    Qg[0][k] = qd + qi + qb;
    setTableValue(qbsr, k, qb);
    setTableValue(qgsr, k, Qg[0][k]);
  }
  const ModelDate& d = currentDate;
  for (StatisticSetting* s : {&qdsr, &qisr, &qgsr, &qbsr, &surfaceStorage}) {
    if (s->table) s->table->writeStep(d.year, d.month, d.day, d.hour);
  }
  routeTracers();
  writeGridOutput(ownGridIndices[0], 1, false);
  writeStackOutput(ownGridIndices[0]);
  writeGridOutput(ownGridIndices[1], 1, false);
  writeStackOutput(ownGridIndices[1]);
}

// Null tells the caller that surface routing is switched off, while a missing matrix with routing
// switched on is a fatal error.
double** surfaceroutingclass::getQg() {
  if (flowControl == 0) return nullptr;
  if (!Qg) {
    throwFatal(diagnostics, 57,
               "FATAL: Qg (surface routing) not initialized (may be, tracer module not linked? -> "
               "programmers error!)");
  }
  return Qg.get();
}
