// The routing model's flow arrays, its initialisation routing and its time
// step: subbasin runoff in, every routing subbasin routed in description
// order, the routed discharge and tracer tables out.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "routing/routing_model.h"

namespace {
constexpr double kCubicMetresPerMmKm2 = 1000.0;  // 1 mm over 1 km² [m³]
// One millimetre over 1 km² is 1000 m³; released within one minute that is 1000 / 60 = 16.67 m³/s.
// The factor therefore expects an area in km² and a division by the step length in minutes.
constexpr double kMmPerStepToCubicMetresPerSecond = 16.6666667;  // with km² and min
}  // namespace

// Keeps the caller's row pointers, not a copy: runTimeStep reads them anew in each step, so the
// rows must stay alive and be refreshed in place. Row 0 is the water, rows 1 to tracerCount are
// the tracers, and values count from 1. This has to run before connectAbstractionsAndInitialize,
// which does nothing without the link.
void abflussmodellklasse::linkDischargeInput(double** runoff) {
  if (flowControl <= 0) return;
  if (!runoff) {
    throwFatal(diagnostics, 43,
               "FATAL: No valid discharges for discharge routing!\nYou have to run the model "
               "including at least precipitation interpolation and soil model\nif discharges are "
               "wished.");
  }
  dischargeInput = runoff;
  const auto components = static_cast<std::size_t>(tracerCount) + 1;
  // Positions count from 1: first the subbasins, then the ZL inflows. With 10 zones, 2 ZL and 1 AL
  // the arrays get 16 entries, subbasins at 1 to 10 and inflows at 11 and 12.
  const auto positions =
      static_cast<std::size_t>(zoneCount + itemTotals.zl + itemTotals.al + 3);
  routedFlow.assign(components, std::vector<double>(positions, 0.0));
  subintervalFlow.assign(components,
                         std::vector<std::vector<double>>(
                             static_cast<std::size_t>(timeIntervalSplitting) + 1,
                             std::vector<double>(positions, 0.0)));
  translationQueue.assign(components, std::vector<double*>(positions, nullptr));
}

void abflussmodellklasse::connectAbstractionsAndInitialize() {
  if (flowControl <= 0 || !dischargeInput) return;
  const auto components = static_cast<std::size_t>(tracerCount) + 1;
  const int n = zoneCount;
  const int lastPosition = n + itemTotals.zl;
  for (std::size_t c = 0; c < components; ++c) {
    for (int i = 1; i <= n; ++i) routedFlow[c][static_cast<std::size_t>(i)] = dischargeInput[c][i];
    // No external inflow is read during initialisation, so the inflow positions start without
    // water.
    for (int p = n + 1; p <= lastPosition; ++p) routedFlow[c][static_cast<std::size_t>(p)] = 0.0;
  }
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    routingclass& block = *routingBlocks[b];
    // The blocks keep pointers to members of this model, so the model object must stay at its
    // address as long as they are used.
    block.subintervalFlow = &subintervalFlow;
    block.observedRows = observedFileOpen ? &observedRows : nullptr;
    block.observedColumn = &observedColumn;
    block.allocateFlowArrays(&routedFlow, &translationQueue);
  }
  // Repeats the step's value in each sub-interval without dividing it, so the values stay in mm
  // per step: 2.4 mm with 4 sub-intervals gives four times 2.4, not 0.6.
  auto spreadOverSubintervals = [&] {
    for (std::size_t c = 0; c < components; ++c) {
      for (int s = 1; s <= timeIntervalSplitting; ++s) {
        for (int p = 1; p <= lastPosition; ++p) {
          subintervalFlow[c][static_cast<std::size_t>(s)][static_cast<std::size_t>(p)] =
              routedFlow[c][static_cast<std::size_t>(p)];
        }
      }
    }
  };
  spreadOverSubintervals();

  writeEntry(diagnostics, "checking connection of internal inflows and abstractions");
  pairInternalAbstractions();

  for (std::size_t b = 1; b < routingBlocks.size(); ++b) routingBlocks[b]->fillChannelStorages();

  double hours = 0.0;
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    const routingclass& block = *routingBlocks[b];
    double longest = 0.0;
    for (int j = 1; j <= block.channelCount(); ++j) {
      // Row 1 of each channel's table gives the travel time in hours, cut to whole hours (5.8
      // counts as 5). The slowest channel stands for its block, and the blocks add up as if the
      // water passed through them one after another.
      longest = std::max(longest, std::trunc(block.tables[static_cast<std::size_t>(j)].t[1]));
    }
    hours += longest;
  }
  // Enough steps to cover the summed travel time, and at least one. For 30 h, a 60 min step gives
  // 30 passes; a 1440 min step gives 1.25, rounded up to 2.
  initialisationPasses =
      std::max(1, static_cast<int>(std::ceil(hours / timeInterval * kMinutesPerHour)));
  // Lakes that start from stored grids keep the channels as they are.
  if (readLakeGrids != 0) return;

  if (diagnostics) {
    *diagnostics << "routing the initialization discharges (" << initialisationPasses << " times)";
  }
  // Sized like routedFlow, so the copies in the loop need no allocation.
  ComponentArrays saved = routedFlow;
  for (int pass = 0; pass < initialisationPasses; ++pass) {
    for (std::size_t c = 0; c < components; ++c) {
      std::copy(routedFlow[c].begin() + 1, routedFlow[c].begin() + lastPosition + 1,
                saved[c].begin() + 1);
    }
    spreadOverSubintervals();
    for (std::size_t b = 1; b < routingBlocks.size(); ++b) routingBlocks[b]->routeStep(0, 0, 0, 0);
    if (diagnostics) *diagnostics << ".";
    // Routing overwrites the subbasin positions, so the runoff is put back and each pass starts
    // from the same input. Only positions 1 to n are restored: what a pass left at the inflow
    // positions goes into the next one.
    for (std::size_t c = 0; c < components; ++c) {
      std::copy(saved[c].begin() + 1, saved[c].begin() + n + 1, routedFlow[c].begin() + 1);
    }
  }
  if (diagnostics) *diagnostics << kEndEntry;
}

void abflussmodellklasse::pairInternalAbstractions() {
  const std::string head =
      "FATAL: \n ---> Error in connecting internal abstractions with internal inflows:\n";
  // Internal inflows receive the water of the internal abstraction of their
  // number, which must stand in another routing subbasin.
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    const routingclass& receiver = *routingBlocks[b];
    for (int l = 1; l <= receiver.setup.zlCount; ++l) {
      if (receiver.inflowMode[static_cast<std::size_t>(l)] != kInflowIntern) continue;
      const int g = receiver.inflowNumber[static_cast<std::size_t>(l)];
      int found = 0;
      // The scan goes on after a match, because a second abstraction with the same number has to
      // be found and stops the run with code 300.
      for (std::size_t i = 1; i < routingBlocks.size(); ++i) {
        routingclass& giver = *routingBlocks[i];
        for (std::size_t a = 1; a < giver.abstractions.size(); ++a) {
          AL_class& abstraction = *giver.abstractions[a];
          if (!abstraction.isInternal() || abstraction.abstractionNumber != g) continue;
          if (++found > 1) {
            throwFatal(diagnostics, 300, head, "in routing description ", i, " for TG ",
                       giver.setup.code, ":\nInflow ", g,
                       " is already connected to an internal abstraction.\nEach abstaction "
                       "(AL-element) must be conencted to exactly one internal "
                       "inflow(ZL-element)\n");
          }
          if (giver.setup.code == receiver.setup.code) {
            throwFatal(diagnostics, 301, head, "Abstraction AL ", g, " from routing description ",
                       i, " and inflow ZL ", g, " are both defined for the same routing-subbasin TG ",
                       giver.setup.code, ".\nthis is not allowed\n");
          }
          // A receiving subbasin without OL channels has no first tributary to name, so 0 is
          // passed.
          const int target =
              receiver.setup.olCount > 0 ? receiver.positionOfCode(receiver.channelCode[1]) : 0;
          abstraction.setRuleState(receiver.position, target, receiver.setup.tgArea,
                                   receiver.setup.tgAreaFactor, receiver.setup.tgArea);
        }
      }
      if (found == 0) {
        throwFatal(diagnostics, 302, head, "in routing description ", b, " for TG ",
                   receiver.setup.code, ":\nInternal Inflow ZL ", g,
                   " has no conenction to an internal abstraction.\nthis is not allowed\n");
      }
    }
  }
  // The search above starts from the inflows and cannot notice an abstraction that no inflow asks
  // for. This second pass looks from the other side and must follow the pairing.
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    const routingclass& block = *routingBlocks[k];
    for (std::size_t a = 1; a < block.abstractions.size(); ++a) {
      const AL_class& abstraction = *block.abstractions[a];
      if (abstraction.isInternal() && abstraction.connectedRouting <= 0) {
        throwFatal(diagnostics, 303, head, "in routing description ", k, " for TG ",
                   block.setup.code, ":\nInternal abstraction AL ", abstraction.abstractionNumber,
                   " is not connected to any internal inflow.\n");
      }
    }
  }
}

// Cubic metres held by 1 mm at position p. A basin of 200 km² with a share of 0.25 gives 50000 m³;
// if a routing block with area factor 0.5 stands there, 100000 m³. Positions without a block use
// the plain share.
double abflussmodellklasse::volumePerMillimetre(int p) const {
  const auto i = static_cast<std::size_t>(p);
  const double basin = abfrel.relativeArea[0];  // [km²]
  if (p >= 1 && p <= zoneCount) {
    for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
      if (routingBlocks[b]->position == p) {
        return basin * abfrel.relativeArea[i] / routingBlocks[b]->setup.tgAreaFactor *
               kCubicMetresPerMmKm2;
      }
    }
  }
  return basin * abfrel.relativeArea[i] * kCubicMetresPerMmKm2;
}

double abflussmodellklasse::irrigationWithdrawnLastStep() const {
  double total = 0.0;
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) total += routingBlocks[b]->irrigationWithdrawn;
  return total;
}

double abflussmodellklasse::irrigationOwedByRivers() const {
  double total = 0.0;
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) total += routingBlocks[b]->irrigationOwed;
  return total;
}

// Depths refer to areas of different size, so each block's water is turned into m³ before it is
// added.
double abflussmodellklasse::storedVolume() const {
  double volume = 0.0;
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    const routingclass& block = *routingBlocks[b];
    volume += block.storedWater() * volumePerMillimetre(block.position);
  }
  return volume;
}

// Unit 1 selects m³/s; with another value simulatedDischarge returns mm per step. The call has no
// effect while flowControl is not positive.
void abflussmodellklasse::setDischargeUnit(int unit) {
  if (flowControl > 0) dischargeUnit = unit;
}

double abflussmodellklasse::simulatedDischarge(int i) const {
  const double q = routedFlow[0][static_cast<std::size_t>(i)];  // [mm per step]
  if (dischargeUnit != 1) return q;
  // [m³/s] over the subbasin's catchment (a routing subbasin's divided by its
  // block's area factor).
  return volumePerMillimetre(i) / kCubicMetresPerMmKm2 * kMmPerStepToCubicMetresPerSecond /
         timeInterval * q;
}

void abflussmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year) {
  if (flowControl <= 0 || !dischargeInput) {
    teilmodellklasse::runTimeStep(hour, day, month, year);
    return;
  }
  teilmodellklasse::runTimeStep(hour, day, month, year);
  fillPrecOnLakes();
  const auto components = static_cast<std::size_t>(tracerCount) + 1;
  const int n = zoneCount;
  prepareIrrigationRequests();
  for (std::size_t c = 0; c < components; ++c) {
    // Routed results of the last step still stand here, so the runoff must be copied in afresh
    // before routing.
    for (int i = 1; i <= n; ++i) routedFlow[c][static_cast<std::size_t>(i)] = dischargeInput[c][i];
  }
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    routingBlocks[b]->readExternalInflows(routedFlow, year, month, day, hour);
  }
  const int lastPosition = n + itemTotals.zl;
  // Must follow both the runoff copy and the external inflows, otherwise the sub-intervals would
  // hold values of the step before.
  for (std::size_t c = 0; c < components; ++c) {
    for (int s = 1; s <= timeIntervalSplitting; ++s) {
      for (int p = 1; p <= lastPosition; ++p) {
        subintervalFlow[c][static_cast<std::size_t>(s)][static_cast<std::size_t>(p)] =
            routedFlow[c][static_cast<std::size_t>(p)];
      }
    }
  }
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    // The blocks share the flow arrays, so the description order decides which results a block
    // finds there. The date goes in as year, month, day, hour, the reverse of this method's own
    // parameters.
    routingBlocks[b]->routeStep(year, month, day, hour);
    if (riverFlowRecords != nullptr) routingBlocks[b]->updateRiverFlowRecords();
  }
  passRequestsDownstream();
  compareWithObserved(hour, day, month, year);

  if (dischargeTable) {
    dischargeTable->startStep();
    for (int i = 1; i <= n; ++i) {
      dischargeTable->addValue(0, 0, i, simulatedDischarge(i), 1.0);
    }
    dischargeTable->writeDischargeStep(year, month, day, hour);
  }
  // Table 0 is passed over because water goes through dischargeTable. Tracer values are written as
  // routed, whatever the discharge unit, and the second bound keeps t within routedFlow.
  for (std::size_t t = 1; t < tracerTables.size() && t < components; ++t) {
    zonalstatistic* table = tracerTables[t].statistics.get();
    if (!table) continue;
    table->startStep();
    for (int i = 1; i <= n; ++i) {
      table->addValue(0, 0, i, routedFlow[t][static_cast<std::size_t>(i)], 1.0);
    }
    table->writeStep(year, month, day, hour);
  }
}
