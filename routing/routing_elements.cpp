// Abstractions and reservoirs of a routing subbasin: their set-up from the
// AL and SP items, the calls the routing model makes once, and their part of
// the routing step at the outlet.
//
// In a step the abstractions come first: without a reservoir they take
// their water from the routed flow at the outlet, with one from the volume
// of the block's last reservoir. Then every reservoir in item order takes
// the outlet flow as its inflow and hands its outflow on, so the reservoirs
// of a block act in series. Internal abstractions hand their water to the
// internal inflow of their number [m³/s].

#include <cstddef>

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "routing/description_text.h"
#include "routing/routing_subbasin.h"

void routingclass::createElements(int subintervals) {
  S = subintervals;
  const double A = setup.tgArea;
  abstractions.resize(static_cast<std::size_t>(setup.alCount) + 1);
  abstractionList.clear();
  for (int l = 1; l <= setup.alCount; ++l) {
    auto element = std::make_unique<AL_class>();
    AbstractionSetup values;
    values.diagnostics = diagnostics;
    values.tracerDefinitions = setup.tracerDefinitions;
    values.tracerCount = setup.tracerCount;
    values.routingCode = setup.code;
    values.tgArea = A;
    values.tgAreaFactor = setup.tgAreaFactor;
    values.timeStep = setup.timeInterval;
    values.outputDirectory = defaultOutputDirectory;
    element->setup(values);
    abstractionList.push_back(element.get());
    abstractions[static_cast<std::size_t>(l)] = std::move(element);
  }
  reservoirs.resize(static_cast<std::size_t>(setup.spCount) + 1);
  for (int r = 1; r <= setup.spCount; ++r) {
    auto element = std::make_unique<SP_class>();
    ReservoirSetup values;
    values.diagnostics = diagnostics;
    values.tracerDefinitions = setup.tracerDefinitions;
    values.tracerCount = setup.tracerCount;
    values.routingCode = setup.code;
    values.cellSize = cellsize;
    values.nodata = nodata;
    values.outputDirectory = defaultOutputDirectory;
    if (setup.lakeModelSwitch != 0 && setup.lakeLinks != nullptr) {
      // A reservoir whose number is a lake code becomes that lake when it
      // builds its table; the others clear the switch there.
      const ReservoirLakeLinks& lakes = *setup.lakeLinks;
      values.lakeSwitch = setup.lakeModelSwitch;
      values.lakeGrids = lakes.grids;
      values.ponds = lakes.ponds;
    }
    element->setup(values);
    reservoirs[static_cast<std::size_t>(r)] = std::move(element);
  }
  if (subbasinOutflow.empty()) {
    const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
    subbasinOutflow.assign(components, std::vector<double>(static_cast<std::size_t>(S) + 2, 0.0));
    channelInflow = subbasinOutflow;
  }
}

namespace {
// The number of the next item `keyword` behind the cursor, checked against
// the item's place `slot` among the `count` items of its kind in the block.
int itemNumber(DiagnosticsStream* diagnostics, int code, routing_text::DescriptionCursor& cursor,
               const char* keyword, const char* what, int slot, int count) {
  std::int64_t number = 0;
  if (!cursor.findKeyword(keyword) || !cursor.readInteger(number) || number < 1 ||
      number > INT32_MAX) {
    throwFatal(diagnostics, 17, "FATAL: routing description of TG ", code, ": no ", what,
               " number after \"", keyword, "\": \"", cursor.excerpt(), "\"");
  }
  if (slot < 1 || slot > count) {
    throwFatal(diagnostics, 42, "FATAL: routing description of TG ", code, ": item ", keyword, " ",
               number,
               " does not match the keywords counted in the block; a keyword text stands "
               "outside an item");
  }
  return static_cast<int>(number);
}
}  // namespace

void routingclass::SetAblaufModus(int j, routing_text::DescriptionCursor& cursor,
                                  const ModelDate& start) {
  const int slot = j - channelCount();
  const int number =
      itemNumber(diagnostics, setup.code, cursor, "AL", "abstraction", slot, setup.alCount);
  AL_class& abstraction = *abstractions[static_cast<std::size_t>(slot)];
  abstraction.descriptionPlace = setup.descriptionPlace;
  abstraction.controlFilePath = controlFilePath;
  abstraction.readParameters(number, cursor, start, runFiles);
}

void routingclass::SetSpeicherParams(int j, routing_text::DescriptionCursor& cursor) {
  const int slot = j - channelCount() - setup.alCount;
  const int number =
      itemNumber(diagnostics, setup.code, cursor, "SP", "reservoir", slot, setup.spCount);
  SP_class& reservoir = *reservoirs[static_cast<std::size_t>(slot)];
  reservoir.descriptionPlace = setup.descriptionPlace;
  reservoir.controlFilePath = controlFilePath;
  reservoir.readParameters(number, cursor);
  reservoir.buildLakeTable();
  reservoir.openOutputFile();
  // A lake that starts from stored grids takes the water found on its cells
  // instead of V0.
  if (setup.readLakeGrids != 0) reservoir.sumLakeVolume();
  reservoir.distributeLevelToCells(reservoir.reservoirState[0]);
}

void routingclass::readReservoirRules(std::FILE* controlFile) {
  for (std::size_t r = 1; r < reservoirs.size(); ++r)
    reservoirs[r]->readAbstractionRules(controlFile);
}

void routingclass::registerReservoirs(ReservoirRegistry& registry) {
  for (std::size_t r = 1; r < reservoirs.size(); ++r) reservoirs[r]->registerByLakeCode(registry);
}

void routingclass::registerOutletReservoir(ConnectionRegistry& registry) {
  connections = &registry;
  if (reservoirs.size() > 1) reservoirs.back()->registerByNumber(registry);
}

void routingclass::initializeReservoirOutflows() {
  for (std::size_t r = 1; r < reservoirs.size(); ++r) {
    reservoirs[r]->initializeOutflow(setup.timeInterval);
  }
}

void routingclass::readAbstractionRules(std::FILE* controlFile) {
  for (std::size_t l = 1; l < abstractions.size(); ++l) {
    abstractions[l]->readAbstractionRules(controlFile);
  }
}

void routingclass::flushElementOutputs() {
  for (std::size_t l = 1; l < abstractions.size(); ++l) abstractions[l]->flushOutput(1);
  for (std::size_t r = 1; r < reservoirs.size(); ++r) reservoirs[r]->flushOutput(1);
}

void routingclass::collectReservoirs(std::vector<SP_class*>& list) {
  for (std::size_t r = 1; r < reservoirs.size(); ++r) list.push_back(reservoirs[r].get());
}

bool routingclass::hydraulicallyConnected(int code) const {
  if (connections == nullptr) return false;
  const auto found = connections->find(code);
  return found != connections->end() && found->second;
}

void routingclass::routeElements(std::int64_t year, std::int64_t month, std::int64_t day,
                                 std::int64_t hour) {
  SubintervalArrays& flow = *subintervalFlow;
  ComponentArrays& routed = *routedFlow;
  const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
  const auto P = static_cast<std::size_t>(position);
  const double dt = setup.timeInterval;
  const double area = setup.tgArea / setup.tgAreaFactor;  // [km²]
  const double stepSeconds = kSecondsPerMinute * dt;
  SP_class* last = reservoirs.size() > 1 ? reservoirs.back().get() : nullptr;
  std::vector<double> amount(components, 0.0);

  // Hands `flowM3s` [m³/s] to the internal inflow of abstraction `number`.
  const auto handToInflow = [&](int number, double flowM3s) {
    const auto q = static_cast<std::size_t>(positionOfInflow(number));
    for (int i = 1; i <= S; ++i) {
      const auto si = static_cast<std::size_t>(i);
      flow[0][si][q] = flowM3s;
      for (std::size_t k = 1; k < components; ++k) flow[k][si][q] = routed[k][P];
    }
    routed[0][q] = flowM3s;
  };

  // Irrigation water the last reservoir gives in this step [m³].
  reservoirIrrigationVolume = last == nullptr ? 0.0 : reservoirIrrigationVolumeOfStep(month);
  abstractionSum = 0.0;
  // With a reservoir the abstractions' flows [m³/s] wait for its balance:
  // their receivers get what it gives.
  std::vector<double> asked(abstractions.size(), 0.0);
  std::vector<double> askedTracers(components, 0.0);
  if (setup.alCount > 0) {
    availableFlow =
        last == nullptr
            ? routed[0][P]
            : cubicMetresToMillimetres(
                  (last->reservoirState[0] - reservoirIrrigationVolume) / stepSeconds, area, dt);
    for (std::size_t l = 1; l < abstractions.size(); ++l) {
      AL_class& a = *abstractions[l];
      if (a.mode == AL_class::kFromReservoir) continue;
      const double x =
          a.abstractionAmount(routed, abstractionSum, availableFlow, year, month, day, hour);
      amount[0] = millimetresToCubicMetres(x, area, dt);
      if (last != nullptr) {
        asked[l] = amount[0];
        for (std::size_t k = 1; k < components; ++k) askedTracers[k] = last->reservoirState[k];
        continue;
      }
      for (std::size_t k = 1; k < components; ++k) amount[k] = routed[k][P];
      if (month >= 1) a.appendOutputRow(year, month, day, hour, amount);
      routed[0][P] -= x;
      for (int i = 1; i <= S; ++i) flow[0][static_cast<std::size_t>(i)][P] -= x;
      if (a.isInternal()) handToInflow(a.abstractionNumber, amount[0]);
    }
  }
  // The abstractions' share of what the last reservoir gave [m³/s], handed
  // out in the elements' order, as they computed their amounts. The
  // initialisation routing (no date) draws on no reservoir: its receivers
  // get what the abstractions ask for, as the channels' start.
  const auto deliverFromReservoir = [&](const SP_class& reservoir) {
    const bool dated = month >= 1;
    double left = reservoir.abstractionsGiven / stepSeconds;
    for (std::size_t l = 1; l < abstractions.size(); ++l) {
      AL_class& a = *abstractions[l];
      if (a.mode == AL_class::kFromReservoir) continue;
      amount[0] = dated ? std::min(asked[l], left) : asked[l];
      left -= amount[0];
      for (std::size_t k = 1; k < components; ++k) amount[k] = askedTracers[k];
      if (dated) a.appendOutputRow(year, month, day, hour, amount);
      if (a.isInternal()) handToInflow(a.abstractionNumber, amount[0]);
    }
    if (dated) {
      abstractionSum =
          cubicMetresToMillimetres(reservoir.abstractionsGiven / stepSeconds, area, dt);
    }
  };

  std::vector<double> tracerInflow(components, 0.0);
  for (std::size_t r = 1; r < reservoirs.size(); ++r) {
    SP_class& reservoir = *reservoirs[r];
    const bool isLast = &reservoir == last;
    const double inflow = millimetresToCubicMetres(routed[0][P], area, dt);  // [m³/s]
    const double abstracted = isLast && month >= 1
                                  ? millimetresToCubicMetres(abstractionSum, area, dt) * stepSeconds
                                  : 0.0;  // [m³]
    for (std::size_t k = 1; k < components; ++k) tracerInflow[k] = routed[k][P];
    reservoir.balanceStep(dt, isLast ? reservoirIrrigationVolume : 0.0, abstracted,
                          translationQueue, tracerInflow, inflow, abstractionList, year, month,
                          day, hour);
    if (isLast && setup.alCount > 0) deliverFromReservoir(reservoir);
    if (isLast) {
      // The river below is the reservoir's outflow: irrigation's claim on it
      // comes out of the outflow and the volume, and is offered again from
      // the outflow before the claim.
      outletFlowBeforeIrrigation = cubicMetresToMillimetres(reservoir.outflow, area, dt);
      reservoir.giveOutletIrrigation(outletIrrigationVolumeOfStep(month));
    }
    for (std::size_t l = 1; l < abstractions.size(); ++l) {
      AL_class& a = *abstractions[l];
      if (a.mode != AL_class::kFromReservoir) continue;
      amount[0] = a.abstractionFlow[0];
      for (std::size_t k = 1; k < components; ++k) amount[k] = reservoir.reservoirState[k];
      handToInflow(a.abstractionNumber, amount[0]);
      if (year > 0) a.appendOutputRow(year, month, day, hour, amount);
    }
    routed[0][P] = cubicMetresToMillimetres(reservoir.outflow, area, dt);
    for (std::size_t k = 1; k < components; ++k) routed[k][P] = reservoir.reservoirState[k];
    for (int i = 1; i <= S; ++i) {
      for (std::size_t k = 0; k < components; ++k) {
        flow[k][static_cast<std::size_t>(i)][P] = routed[k][P];
      }
    }
    if (month >= 1) {
      if (isLast) offerReservoirToIrrigation(reservoir);
      reservoir.appendOutputRow(year, month, day, hour);
    }
  }
}
