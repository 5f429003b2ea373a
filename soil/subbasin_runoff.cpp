/*
 * Delays the runoff of cells by flow time and then damps it in one linear storage per subbasin,
 * separately for direct runoff and interflow. Cells add weighted sums to a zone, route() turns
 * zone 1 into a mean and passes it through the storage, and shiftZones() moves the remaining zones
 * one step closer. Component 0 is water and the higher ones are tracer concentrations, which are
 * mixed in proportion to that water. Within a step, cells must be added before route(), and
 * mixTracer() must follow it because it reads the new outflows. The shift comes last, since it
 * discards zone 1.
 */
#include "soil/subbasin_runoff.h"

#include <algorithm>
#include <cmath>
#include <tuple>

// The row pointers are collected again after every assignment, because resizing may move the rows'
// storage. Rows have one extra element so that subbasin codes starting at 1 index them directly.
void RunoffArray::allocate(int components, int subbasins) {
  rows_.assign(static_cast<std::size_t>(components),
               std::vector<double>(static_cast<std::size_t>(subbasins) + 1, 0.0));
  pointers_.clear();
  for (auto& row : rows_) pointers_.push_back(row.data());
}

void SubbasinRunoff::allocate(int subbasins, int tracers, const std::vector<double>& zoneCounts) {
  subbasins_ = subbasins;
  tracers_ = tracers;
  maxzeit = zoneCounts;
  // A list that is too short is filled up with one zone per subbasin; surplus entries are cut off.
  maxzeit.resize(static_cast<std::size_t>(subbasins) + 1, 1.0);
  const int components = tracers + 1;
  for (Zones* zones : {&zoneFZT_QD, &zoneFZT_QI}) {
    zones->assign(static_cast<std::size_t>(components),
                  std::vector<std::vector<FlowTimeZone>>(static_cast<std::size_t>(subbasins) + 1));
    for (auto& component : *zones) {
      for (int s = 1; s <= subbasins; ++s) {
        component[static_cast<std::size_t>(s)].assign(static_cast<std::size_t>(zoneCount(s)) + 1,
                                                      FlowTimeZone{});
      }
    }
  }
  for (RunoffArray* a : {&QD, &QDd, &QI, &QIi, &QBb, &Qg}) a->allocate(components, subbasins);
  baseflowSum_.assign(static_cast<std::size_t>(subbasins) + 1, 0.0);
  cellWeight_.assign(static_cast<std::size_t>(subbasins) + 1, 0.0);
}

void SubbasinRunoff::shiftZones() {
  for (Zones* zones : {&zoneFZT_QD, &zoneFZT_QI}) {
    for (auto& component : *zones) {
      for (int s = 1; s <= subbasins_; ++s) {
        auto& z = component[static_cast<std::size_t>(s)];
        const auto last = static_cast<std::size_t>(zoneCount(s));
        // Ascending order reads each zone before it is overwritten: sums of 5, 2 and 7 become 2, 7
        // and 0. With a single zone the loop is skipped and that zone is just emptied.
        for (std::size_t k = 2; k <= last; ++k) {
          z[k - 1].n = z[k].n;
          z[k - 1].sx = z[k].sx;
          z[k - 1].RelCellSum = z[k].RelCellSum;
        }
        z[last].n = z[last].sx = z[last].RelCellSum = 0.0;
      }
    }
  }
}

// A zone outside the subbasin's range drops the cell without a message. The flow is scaled by the
// unglacierized share but the weight is the full area, so the later mean refers to the whole cell:
// flow 4, area 2 and share 0.5 give 4 / 2 = 2.
void SubbasinRunoff::addCell(int subbasin, int zone, double direct, double interflow,
                             double area, double unglacierized) {
  if (zone < 1 || zone > zoneCount(subbasin)) return;
  for (auto [record, flow] : {std::pair{&directZone(0, subbasin, zone), direct},
                              std::pair{&interflowZone(0, subbasin, zone), interflow}}) {
    record->n += 1.0;
    record->sx += flow * area * unglacierized;
    record->RelCellSum += area;
  }
}

void SubbasinRunoff::addTracerCell(int component, int subbasin, int zone, double directLoad,
                                   double directWater, double interflowLoad,
                                   double interflowWater, double area, double unglacierized) {
  if (zone < 1 || zone > zoneCount(subbasin)) return;
  for (auto [record, load, water] :
       {std::tuple{&directZone(component, subbasin, zone), directLoad, directWater},
        std::tuple{&interflowZone(component, subbasin, zone), interflowLoad, interflowWater}}) {
    // Here the weight contains the water, so dividing sx by RelCellSum gives a concentration
    // weighted by water. Two equal cells with loads 2 and 2 in water 1 and 3 give 4 / 4 = 1.
    record->n += unglacierized * water;
    record->sx += area * unglacierized * load;
    record->RelCellSum += area * unglacierized * water;
  }
}

void SubbasinRunoff::mixTracer(int component, int subbasin, double baseflowConcentration) {
  const int t = component;
  const int i = subbasin;
  QBb[t][i] = baseflowConcentration;
  const double water = QBb[0][i] + QIi[0][i] + QDd[0][i];  // [mm]
  Qg[t][i] = water > 0.0 ? (QBb[0][i] * QBb[t][i] + QIi[0][i] * QIi[t][i] +
                            QDd[0][i] * QDd[t][i]) / water
                         : 0.0;
}

namespace {

// Share of a linear storage's last outflow that flows out again in the
// next step; 0 passes the inflow straight through.
double storageFactor(double stepMinutes, double constant, bool retention) {
  // The step and the storage constant must be in the same unit, minutes; a larger constant brings
  // the factor closer to 1 and damps more.
  return retention ? std::exp(-stepMinutes / constant) : 0.0;
}

}  // namespace

void SubbasinRunoff::route(double stepMinutes, const std::vector<double>& kelsqd,
                           const std::vector<double>& kelsqi, bool retention,
                           const std::vector<unsigned char>& hasGlacier) {
  for (int i = 1; i <= subbasins_; ++i) {
    const auto si = static_cast<std::size_t>(i);
    auto pass = [&](Zones& zones, RunoffArray& arriving, RunoffArray& outflow, double constant) {
      for (int t = 0; t <= tracers_; ++t) {
        const FlowTimeZone& z1 = zones[static_cast<std::size_t>(t)][si][1];
        // A zone without weight brings nothing (no cell with area reached it).
        arriving[t][i] = z1.RelCellSum > 0.0 ? z1.sx / z1.RelCellSum : 0.0;
      }
      const double e = storageFactor(stepMinutes, constant, retention);
      // With 10 arriving, a last outflow of 4 and e = 0.5, the new outflow is 5 + 2 = 7.
      const double p = arriving[0][i] * (1.0 - e) + e * outflow[0][i];
      for (int t = 1; t <= tracers_; ++t) {
        outflow[t][i] = p > 0.0 ? (arriving[0][i] * arriving[t][i] * (1.0 - e) +
                                   e * outflow[0][i] * outflow[t][i]) / p
                                : 0.0;
      }
      // Water is replaced only after the tracer loop, which still needs the previous outflow as
      // the weight of the old concentration.
      outflow[0][i] = p;
    };
    pass(zoneFZT_QD, QD, QDd, kelsqd[si]);
    const double w = cellWeight_[si];
    QBb[0][i] = w > 0.0 ? std::max(0.0, baseflowSum_[si] / w) : 0.0;
    // The sum is used up here so that the next step starts from zero, while the cell weight stays
    // for later steps and for heldWater().
    baseflowSum_[si] = 0.0;
    pass(zoneFZT_QI, QI, QIi, kelsqi[si]);
    const bool glacier = si < hasGlacier.size() && hasGlacier[si] != 0;
    // Under a glacier the value already in Qg[0][i] is added, so it must be set anew before each
    // call; otherwise the previous total would be counted again.
    Qg[0][i] = QDd[0][i] + QIi[0][i] + QBb[0][i] + (glacier ? Qg[0][i] : 0.0);
  }
}

double SubbasinRunoff::heldWater(int subbasin, double stepMinutes,
                                 const std::vector<double>& kelsqd,
                                 const std::vector<double>& kelsqi, bool retention) const {
  const auto s = static_cast<std::size_t>(subbasin);
  double held = 0.0;
  auto store = [&](double outflow, double constant) {
    const double e = storageFactor(stepMinutes, constant, retention);
    // The stored water is the sum of all later outflows without new inflow, outflow * (e + e^2 +
    // ...): 7 with e = 0.5 gives 3.5 + 1.75 + ... = 7. A factor of 1 would divide by zero and
    // yields 0.
    return e < 1.0 ? outflow * e / (1.0 - e) : 0.0;
  };
  held += store(QDd[0][subbasin], kelsqd[s]) + store(QIi[0][subbasin], kelsqi[s]);
  // Zone k's sum reaches zone 1 after k - 1 shifts, divided there by the
  // weight zone 1 has then: the weight of every cell once.
  const double w = cellWeight_[s];
  if (w > 0.0) {
    for (const Zones* zones : {&zoneFZT_QD, &zoneFZT_QI}) {
      const auto& z = (*zones)[0][s];
      // Zone 1 is left out because route() has already passed it into the storage, so the result
      // fits the state between route() and shiftZones().
      for (std::size_t k = 2; k < z.size(); ++k) held += z[k].sx / w;
    }
  }
  return held;
}
