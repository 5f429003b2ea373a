// Irrigation drawing on the rivers and reservoirs of the routing model,
// linked as the driver links them: every step the water irrigation adds to
// the cells is the water routing takes out of the rivers and reservoirs, and
// the river network and the reservoir keep their balance with that
// withdrawal; the tracer the cells receive is what their sources lose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "core/run_files.h"
#include "core/tracer_definition.h"
#include "lateral/irrigation_fixture.h"
#include "routing/element_table_rows.h"
#include "routing/reservoir.h"
#include "routing/routing_fixture.h"
#include "routing/routing_subbasin.h"

namespace {

using irrigation_test::IrrigationFixture;
using irrigation_test::kCols;
using irrigation_test::kRows;
using irrigation_test::N;
using irrigation_test::scheduleEntry;

class IrrigationFromRivers : public ::testing::Test, public IrrigationFixture {
 protected:
  // Builds irrigation and routing from one control file and links them as
  // the driver does; the routing model reads its runoff from `runoff`.
  // With `tracers` 1 the runoff carries `runoffTracer` and irrigation has
  // its tracer grids and tables (one tracer, per-step rows).
  void buildLinked(const routing_test::RoutingSection& routingSection, int tracers = 0) {
    irrigation = build(routingSection.text(), "");
    int error = -1;
    if (tracers > 0) {
      tracerTable[1].name = "tra";
      tracerTable[1].path = folder;
      tracerTable[1].statExt = "sta";
      tracerTable[1].statCode = 4001;
      irrigation->createTracerGrids(error, 1, tracerTable.data(), &statistics, 200);
      ASSERT_EQ(error, 0) << diagnostics.text();
    }
    routingModel = std::make_unique<abflussmodellklasse>(error, diagnostics.get(),
                                                         &routingStatistics, 200, "routing_model",
                                                         settings, tracers, tracerTable.data(), 0);
    ASSERT_EQ(error, 0) << diagnostics.text();
    routingModel->linkIrrigationRequest(irrigation->getSurfaceWaterRequest(),
                                        irrigation->largestRiverClaims());
    routingModel->linkDischargeInput(runoffRows);
    routingModel->connectAbstractionsAndInitialize();
    irrigation->linkMaxIrrigation(routingModel->getMaxIrrig(),
                                  routingModel->getMaxIrrigFromReservoirs());
    irrigation->linkRoutingTarget(routingModel->getRoutingTarget());
    irrigation->linkAbfrel(routingModel->getAbfrel());
  }

  // Subbasin 1 drains into reservoir 1 (5000 m³, tracer `tracer` at the
  // start), which flows with subbasin 2 into routing subbasin 3.
  static routing_test::RoutingSection reservoirNetwork(double tracer) {
    routing_test::RoutingSection routingSection;
    routingSection.descriptions = {
        "TG 1 (AE=0.04, AF=1.0)",
        "SP 1 (file = sp1.txt V0 = 5000 C0 = " + std::to_string(tracer) +
            " 0 0 0 0 0 0 0 0 dTmin = 60)",
        "TG 3 (AE=0.11, AF=1.0)", routing_test::olItem(1), routing_test::olItem(2)};
    routingSection.after = "\n[abstraction_rule_reservoir_1]\n3\n0 0\n5000 0.01\n20000 0.05\n\n" +
                           section(1, 60.0);
    return routingSection;
  }

  // `perDay` [mm] on subbasin 1 (a tributary) and on 3 (the routing
  // subbasin, served at its outlet) from their rivers on 2 and 3 January;
  // builds and links both models.
  void buildRiverIrrigation(double perDay) {
    addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {perDay, perDay}));
    irrigateRow(1, 1);
    irrigateRow(3, 1);
    routing_test::RoutingSection routingSection;
    routingSection.after = "\n" + section(1, 60.0);
    buildLinked(routingSection);
  }
  // The step's runoff into the river network [m³].
  double runoffVolume() const {
    const abflussmodellklasse& routing = *routingModel;
    const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
    double in = 0.0;
    for (int i = 1; i <= 3; ++i) in += runoff[i] * basinArea * routing.zoneTable[i].areaFraction * 1000.0;
    return in;
  }

  std::vector<double> runoff = {0.0, 5.0, 3.0, 4.0};  // [mm per step]
  std::vector<double> runoffTracer = {0.0, 5.0, 2.0, 2.0};  // concentration of the runoff
  double* runoffRows[2] = {runoff.data(), runoffTracer.data()};
  std::vector<TracerDefinition> tracerTable = std::vector<TracerDefinition>(2);
  StatisticsRegistry routingStatistics{200};
  std::unique_ptr<irrigationclass> irrigation;
  std::unique_ptr<abflussmodellklasse> routingModel;
};

TEST_F(IrrigationFromRivers, WaterAddedToCellsIsWaterTakenFromRiversEveryStep) {
  // 1 mm an hour on subbasin 1 (a tributary) and on 3 (the routing
  // subbasin, served at its outlet) in the hours of 2 and 3 January.
  buildRiverIrrigation(24.0);
  if (HasFatalFailure()) return;
  abflussmodellklasse& routing = *routingModel;

  const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
  double irrigated = 0.0;
  double stored = routing.storedVolume();
  int stepsWithWater = 0;
  for (int step = 0; step < 96; ++step) {
    const std::int64_t day = 1 + step / 24;
    const std::int64_t hour = step % 24;
    irrigation->runTimeStep(hour, day, 1, 2003);
    routing.runTimeStep(hour, day, 1, 2003);
    const double added = irrigation->surfaceWaterVolume;                          // [m³]
    const double taken = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
    EXPECT_NEAR(added, taken, 1e-9 * (1.0 + added)) << "step " << step;
    const double in = runoffVolume();
    const double out = routing.routedFlow[0][3] * routing.volumePerMillimetre(3);
    const double now = routing.storedVolume();
    EXPECT_NEAR(in - taken, out + now - stored, 1e-9 * in) << "step " << step;
    stored = now;
    irrigated += added;
    if (added > 0.0) ++stepsWithWater;
  }
  // Both days irrigate (after the rivers first carry water); the rivers
  // limit nothing here: 1 mm an hour on 7 cells of 100 m, 70 m³ an hour.
  EXPECT_EQ(stepsWithWater, 48);
  EXPECT_NEAR(irrigated, 48 * 70.0, 1e-6);
  for (int c = 1; c <= kCols; ++c) EXPECT_DOUBLE_EQ(grid("irrigation_amounts")[2][c], 0.0);
}

TEST_F(IrrigationFromRivers, RiversGiveWhatTheyCarryAndOweTheRest) {
  // 100 mm an hour in the hours of 2 and 3 January, far more than the rivers
  // carry: the cells get what their river carried in the hour before. From
  // noon of 2 January the runoff stops and from noon of 3 January it comes
  // back at half, so the rivers carry less than they offered. In every hour
  // a river gives at most what it carries, what it gives leaves its flow in
  // that hour, and what it lacked is owed and given first from its next
  // hours: by the end of 4 January (no irrigation) the cells have received
  // exactly what the rivers gave. Tributaries 1 and 2 are served from their
  // own rivers, routing subbasin 3 at its outlet, which also carries the
  // tributaries' water.
  struct Case {
    const char* what;
    std::vector<int> irrigatedRows;
  };
  const Case cases[] = {{"a tributary", {1}},
                        {"the routing subbasin", {3}},
                        {"every cell: the tributaries and the outlet below them", {1, 2, 3}}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    table.entries.resize(1);
    addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {2400.0, 2400.0}));
    for (int r = 1; r <= kRows; ++r) irrigateRow(r, 0);
    for (int r : t.irrigatedRows) irrigateRow(r, 1);
    routing_test::RoutingSection routingSection;
    routingSection.after = "\n" + section(1, 60.0);
    runoff = {0.0, 5.0, 3.0, 4.0};
    buildLinked(routingSection);
    if (HasFatalFailure()) return;
    abflussmodellklasse& routing = *routingModel;

    const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
    const bool tributaryOnly = t.irrigatedRows == std::vector<int>{1};
    double stored = routing.storedVolume();
    double owed = 0.0;      // [m³] the rivers owe the cells
    double received = 0.0;  // [m³] over the run
    double given = 0.0;
    double largestDebt = 0.0;
    for (int step = 0; step < 96; ++step) {
      const std::int64_t day = 1 + step / 24;
      const std::int64_t hour = step % 24;
      if (step == 36) runoff = {0.0, 0.0, 0.0, 0.0};
      if (step == 60) runoff = {0.0, 2.5, 1.5, 2.0};
      irrigation->runTimeStep(hour, day, 1, 2003);
      routing.runTimeStep(hour, day, 1, 2003);
      const double added = irrigation->surfaceWaterVolume;                               // [m³]
      const double taken = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
      const double debt = routing.irrigationOwedByRivers() * basinArea * 1000.0;         // [m³]
      EXPECT_GE(debt, 0.0) << "step " << step;
      // What the cells received is what the rivers gave, or still owe.
      EXPECT_NEAR(added + owed, taken + debt, 1e-9 * (1.0 + added + owed)) << "step " << step;
      for (std::size_t b = 1; b < routing.routingBlocks.size(); ++b) {
        const auto& flow = *routing.routingBlocks[b]->subintervalFlow;
        for (const auto& interval : flow[0]) {
          for (double q : interval) EXPECT_GE(q, 0.0) << "step " << step;
        }
      }
      for (int p = 1; p <= 3; ++p) {
        EXPECT_GE(routing.routedFlow[0][p], 0.0) << "step " << step;
        // What a stored state's river may owe holds every debt of the run.
        EXPECT_LE(routing.riverIrrigationDebt[static_cast<std::size_t>(p)],
                  routing.largestRiverDebt(static_cast<std::size_t>(p)))
            << "subbasin " << p << ", step " << step;
      }
      if (tributaryOnly) {
        // The tributary gives at most its hour's runoff, and its flow in
        // that hour is the runoff less what it gave.
        const double carried = runoff[1] * routing.volumePerMillimetre(1);  // [m³]
        EXPECT_LE(taken, carried * (1.0 + 1e-12)) << "step " << step;
        EXPECT_NEAR(routing.routedFlow[0][1] * routing.volumePerMillimetre(1), carried - taken,
                    1e-9 * (1.0 + carried))
            << "step " << step;
      }
      // The river network: runoff in = routed out + withdrawals + storage change.
      const double in = runoffVolume();
      const double out = routing.routedFlow[0][3] * routing.volumePerMillimetre(3);
      const double now = routing.storedVolume();
      EXPECT_NEAR(in - taken, out + now - stored, 1e-9 * (1.0 + in)) << "step " << step;
      stored = now;
      owed = debt;
      received += added;
      given += taken;
      largestDebt = std::max(largestDebt, debt);
    }
    // The rivers fell below what they offered and owed water, which they
    // gave once they carried it again.
    EXPECT_GT(largestDebt, 1.0);
    EXPECT_GT(received, 0.0);
    EXPECT_NEAR(owed, 0.0, 1e-9);
    EXPECT_NEAR(received, given, 1e-9 * received);
    routingModel.reset();
    irrigation.reset();
  }
}

TEST_F(IrrigationFromRivers, ARoutingSubbasinBelowAnotherIsOfferedWhatItsRiverCarries) {
  // Routing subbasin 1 (no tributaries) flows into routing subbasin 3. The
  // cells of both claim 10 mm an hour from their rivers for ten days;
  // subbasin 1's river carries 1 mm an hour, which its own cells take, and
  // no other runoff reaches subbasin 3's river, which only gives what its
  // channels held at the start as they drain. Subbasin 3's cells are offered
  // what their river carries beyond what it owes, not also the request of
  // subbasin 1, which left subbasin 1's river before it flowed on: they
  // receive what their river gives, and it never owes more than a fraction
  // of an hour's claim (a river offered water it did not hold owed 37 mm
  // after ten days, and more every hour).
  std::vector<std::int64_t> months(10, 1), days;
  for (int d = 1; d <= 10; ++d) days.push_back(d);
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, months, days,
                         std::vector<double>(10, 240.0)));
  irrigateRow(1, 1);
  irrigateRow(3, 1);
  routing_test::RoutingSection routingSection;
  routingSection.descriptions = {"TG 1 (AE=0.04, AF=1.0)", "TG 3 (AE=0.11, AF=1.0)",
                                 routing_test::olItem(1), routing_test::olItem(2)};
  routingSection.after = "\n" + section(1, 60.0);
  runoff = {0.0, 1.0, 0.0, 0.0};
  buildLinked(routingSection);
  if (HasFatalFailure()) return;
  abflussmodellklasse& routing = *routingModel;
  const GridMatrix amounts = grid("irrigation_amounts");
  double received = 0.0;  // [mm] on a cell of subbasin 3
  for (int step = 0; step < 240; ++step) {
    irrigation->runTimeStep(step % 24, 1 + step / 24, 1, 2003);
    routing.runTimeStep(step % 24, 1 + step / 24, 1, 2003);
    received += amounts[3][1];
    ASSERT_LT(routing.riverIrrigationDebt[3], 0.1) << "step " << step;
    ASSERT_LE(routing.riverIrrigationDebt[3], routing.largestRiverDebt(3)) << "step " << step;
  }
  EXPECT_GT(received, 10.0);  // the channels' water was given
}

TEST_F(IrrigationFromRivers, ReservoirGivesWhatItsSubbasinsCellsReceive) {
  // Subbasin 1 drains into a reservoir; its four cells get 1 mm an hour in
  // the hours of 2 and 3 January, which the reservoir holds many times.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {24.0, 24.0}));
  irrigateRow(1, 1);
  const routing_test::RoutingSection routingSection = reservoirNetwork(0.0);
  buildLinked(routingSection);
  if (HasFatalFailure()) return;
  abflussmodellklasse& routing = *routingModel;
  SP_class& reservoir = *routing.routingBlocks[1]->reservoirs[1];
  double** offered = routing.getMaxIrrigFromReservoirs();

  const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
  const double ownArea = basinArea * routing.zoneTable[1].areaFraction;  // [km²]
  double fromReservoir = 0.0;
  double stored = routing.storedVolume() + reservoir.reservoirState[0];
  for (int step = 0; step < 96; ++step) {
    const std::int64_t day = 1 + step / 24;
    const std::int64_t hour = step % 24;
    const double before = reservoir.reservoirState[0];
    irrigation->runTimeStep(hour, day, 1, 2003);
    routing.runTimeStep(hour, day, 1, 2003);
    const double after = reservoir.reservoirState[0];
    const BalanceTerm* b = reservoir.balance;
    const double added = irrigation->surfaceWaterVolume;                               // [m³]
    const double fromRivers = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
    EXPECT_NEAR(added, fromRivers + b[SP_class::Irrig].volume, 1e-9 * (1.0 + added))
        << "step " << step;
    // The reservoir's step: change = inflow - outflow - irrigation - abstractions.
    EXPECT_EQ(reservoir.irrigationDebt, 0.0);
    EXPECT_NEAR(after - before,
                b[SP_class::Qin].volume - b[SP_class::Qout].volume - b[SP_class::Irrig].volume -
                    b[SP_class::Abstr].volume,
                1e-9 * before);
    // What the reservoir offers for the next step: its volume over the subbasin [mm].
    EXPECT_NEAR(offered[0][1], after / (ownArea * 1000.0), 1e-12 * after);
    // The whole network: runoff in = routed out + withdrawals + storage change.
    const double in = runoffVolume();
    const double out = routing.routedFlow[0][3] * routing.volumePerMillimetre(3);
    const double now = routing.storedVolume() + after;
    EXPECT_NEAR(in - fromRivers - b[SP_class::Irrig].volume, out + now - stored, 1e-9 * in)
        << "step " << step;
    stored = now;
    fromReservoir += b[SP_class::Irrig].volume;
  }
  // Every irrigated hour is served by the reservoir: 1 mm on 4 cells of 100 m.
  EXPECT_NEAR(fromReservoir, 48 * 40.0, 1e-6);

  // The reservoir's table shows the irrigation (column Irrig in m³).
  routing.flushOutputs();
  const auto rows = routing_test::elementTableRows(halvo_test::readTextFile(dir.file("sp1.txt")));
  ASSERT_EQ(rows.size(), 96u);
  double tableIrrigation = 0.0;
  for (const auto& row : rows) tableIrrigation += row[13];
  EXPECT_NEAR(tableIrrigation, fromReservoir, 1e-4 * fromReservoir);
}

TEST_F(IrrigationFromRivers, AClaimAboveTheReservoirsVolumeIsGivenByItsOutflowAndVolume) {
  // Subbasin 1's four cells ask for 100 mm an hour in the hours of 2 and 3
  // January, 4000 m³ an hour, far more than the reservoir (5000 m³ at the
  // start, 200 m³ of inflow an hour) holds after its first hour; its rule
  // releases at least 0.04 m³/s, however little it holds. Each hour the
  // reservoir gives what it holds, and the rest of the cells' claim is
  // promised from the river below it, its outflow of the hour before,
  // which the same draw empties. The cells receive only what the reservoir
  // and that river give, in every hour; what neither holds is owed and
  // given from the inflow of the next hours. No irrigation on 4 January:
  // the debt is paid by its end, and the water the cells received is the
  // water their sources gave.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {2400.0, 2400.0}));
  irrigateRow(1, 1);
  routing_test::RoutingSection network = reservoirNetwork(0.0);
  network.after = "\n[abstraction_rule_reservoir_1]\n3\n0 0.04\n5000 0.05\n20000 0.1\n\n" +
                  section(1, 60.0);
  buildLinked(network);
  if (HasFatalFailure()) return;
  abflussmodellklasse& routing = *routingModel;
  SP_class& reservoir = *routing.routingBlocks[1]->reservoirs[1];
  const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]

  double received = 0.0;  // [m³] over the run
  double given = 0.0;
  double promisedBeyondTheVolume = 0.0;  // [m³]
  int stepsBeyondTheVolume = 0;
  double stored = routing.storedVolume() + reservoir.reservoirState[0];
  double owed = reservoir.irrigationDebt;
  for (int step = 0; step < 96; ++step) {
    const std::int64_t day = 1 + step / 24;
    const std::int64_t hour = step % 24;
    const double free = reservoir.volumeFreeForIrrigation();
    irrigation->runTimeStep(hour, day, 1, 2003);
    routing.runTimeStep(hour, day, 1, 2003);
    const BalanceTerm* b = reservoir.balance;
    const double added = irrigation->surfaceWaterVolume;                                  // [m³]
    const double fromRivers = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
    const double debt = reservoir.irrigationDebt;
    // What the cells received is what the sources gave, or still owe.
    EXPECT_NEAR(added, fromRivers + b[SP_class::Irrig].volume + debt - owed,
                1e-9 * (1.0 + added))
        << "step " << step;
    EXPECT_NEAR(routing.irrigationOwedByRivers(), 0.0, 1e-12) << "step " << step;
    // The reservoir's own balance and the network's close with it.
    EXPECT_NEAR(b[SP_class::Err].volume, 0.0, 1e-9 * (1.0 + stored)) << "step " << step;
    const double in = runoffVolume();
    const double out = routing.routedFlow[0][3] * routing.volumePerMillimetre(3);
    const double now = routing.storedVolume() + reservoir.reservoirState[0];
    EXPECT_NEAR(in - fromRivers - b[SP_class::Irrig].volume, out + now - stored, 1e-9 * in)
        << "step " << step;
    stored = now;
    owed = debt;
    received += added;
    given += fromRivers + b[SP_class::Irrig].volume;
    if (added > free + 1.0) {
      promisedBeyondTheVolume += added - free;
      ++stepsBeyondTheVolume;
    }
  }
  // The cells were promised water beyond what the reservoir held, and every
  // cubic metre of it came from the reservoir and its river.
  EXPECT_GT(stepsBeyondTheVolume, 24);
  EXPECT_GT(promisedBeyondTheVolume, 100.0 * stepsBeyondTheVolume);
  EXPECT_EQ(reservoir.irrigationDebt, 0.0);
  EXPECT_NEAR(received, given, 1e-9 * received);
}

TEST_F(IrrigationFromRivers, AReservoirBelowTributariesGivesWhatItsOwnCellsReceive) {
  // The reservoir lies at the outlet of routing subbasin 3, whose block
  // area (0.11 km², with its tributaries 1 and 2) is larger than its own
  // area (three cells, 0.03 km²). Its offer and its withdrawal are
  // millimetres over the subbasin's own area, the area irrigation spreads
  // them over: the reservoir loses what the three cells receive, not 11/3
  // of it.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {24.0, 24.0}));
  irrigateRow(3, 1);
  routing_test::RoutingSection routingSection;
  routingSection.descriptions = {"TG 3 (AE=0.11, AF=1.0)", routing_test::olItem(1),
                                 routing_test::olItem(2),
                                 "SP 3 (file = sp3.txt V0 = 5000 C0 = 0 dTmin = 60)"};
  routingSection.after = "\n[abstraction_rule_reservoir_3]\n3\n0 0\n5000 0.01\n20000 0.05\n\n" +
                         section(1, 60.0);
  buildLinked(routingSection);
  if (HasFatalFailure()) return;
  abflussmodellklasse& routing = *routingModel;
  routingclass& block = *routing.routingBlocks[1];
  SP_class& reservoir = *block.reservoirs[1];
  double** offered = routing.getMaxIrrigFromReservoirs();
  const double basinArea = routing.zoneTable[0].areaFraction;            // [km²]
  const double ownArea = basinArea * routing.zoneTable[3].areaFraction;  // [km²]
  ASSERT_NEAR(ownArea, 0.03, 1e-12);
  ASSERT_NEAR(block.setup.tgArea / block.setup.tgAreaFactor, 0.11, 1e-9);

  double fromReservoir = 0.0;
  for (int step = 0; step < 96; ++step) {
    irrigation->runTimeStep(step % 24, 1 + step / 24, 1, 2003);
    routing.runTimeStep(step % 24, 1 + step / 24, 1, 2003);
    const BalanceTerm* b = reservoir.balance;
    const double added = irrigation->surfaceWaterVolume;                                  // [m³]
    const double fromRivers = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
    EXPECT_NEAR(added, fromRivers + b[SP_class::Irrig].volume, 1e-9 * (1.0 + added))
        << "step " << step;
    EXPECT_NEAR(offered[0][3], reservoir.reservoirState[0] / (ownArea * 1000.0),
                1e-12 * reservoir.reservoirState[0]);
    fromReservoir += b[SP_class::Irrig].volume;
  }
  // The reservoir serves every irrigated hour: 1 mm on 3 cells of 100 m.
  EXPECT_NEAR(fromReservoir, 48 * 30.0, 1e-6);
}

TEST_F(IrrigationFromRivers, OnlyRoutingSubbasinsPassTheirRequestDownstream) {
  // 1 flows into routing subbasin 2, 2 into 3. The request of a tributary
  // that is no routing subbasin (1) is taken from its own river before the
  // channel, so the rivers below already carry less and irrigation's next
  // step withdraws nothing for it below: nothing is added to the water
  // available below it. A routing subbasin's request (2) is taken at its
  // outlet and withdrawn again down the chain by irrigation's next step, so
  // the available water below it gets that request back (area ratio 4/3).
  struct Case {
    int irrigatedRow;
    double passedToThree;  // [mm over subbasin 3]
  };
  for (const Case& t : {Case{1, 0.0}, Case{2, 4.0 / 3.0}}) {
    SCOPED_TRACE(t.irrigatedRow);
    table.entries.resize(1);
    addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1}, {2}, {24.0}));
    for (int r = 1; r <= kRows; ++r) irrigateRow(r, r == t.irrigatedRow ? 1 : 0);
    routing_test::RoutingSection routingSection;
    routingSection.descriptions = {"TG 2 (AE=0.08, AF=1.0)", routing_test::olItem(1),
                                   "TG 3 (AE=0.11, AF=1.0)", routing_test::olItem(2, 0.08)};
    routingSection.after = "\n" + section(1, 60.0);
    buildLinked(routingSection);
    if (HasFatalFailure()) return;
    abflussmodellklasse& routing = *routingModel;
    double** available = routing.getMaxIrrig();
    const double* shares = routing.getAbfrel();
    const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
    for (int step = 0; step < 30; ++step) {
      irrigation->runTimeStep(step % 24, 1 + step / 24, 1, 2003);
      routing.runTimeStep(step % 24, 1 + step / 24, 1, 2003);
      const double added = irrigation->surfaceWaterVolume;                               // [m³]
      const double taken = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
      EXPECT_NEAR(added, taken, 1e-9 * (1.0 + added)) << "step " << step;
      // The outlet's own availability: its routed flow over its own area.
      const double outlet = shares[3] / routing.zoneTable[3].areaFraction * routing.routedFlow[0][3];
      const double passed = step >= 24 ? t.passedToThree : 0.0;  // 1 mm an hour from 2 January
      EXPECT_NEAR(available[0][3] - outlet, passed, 1e-9 * (1.0 + outlet)) << "step " << step;
    }
    routingModel.reset();
    irrigation.reset();
  }
}

TEST_F(IrrigationFromRivers, IrrigationWaterCarriesTheTracerItsSourcesLose) {
  // Subbasin 1 drains into a reservoir (tracer 9 at the start, its runoff
  // brings 5) that serves its cells; subbasin 2's cells draw on its river
  // (runoff at 2); subbasin 3's cells pump groundwater (4). Every step
  // 0.5 mm of rain at 3 falls on all cells.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1}, {2}, {24.0}));
  addEntry(scheduleEntry(kIrrigationFromGroundwater, {1}, {2}, {12.0}));
  irrigateRow(1, 1);
  irrigateRow(2, 1);
  irrigateRow(3, 2);
  constexpr double kRain = 0.5, kRainTracer = 3.0, kGroundwaterTracer = 4.0;
  add("concflux_tracer_1_input", kRainTracer);
  const routing_test::RoutingSection routingSection = reservoirNetwork(9.0);
  buildLinked(routingSection, 1);
  if (HasFatalFailure()) return;
  linkWell(*irrigation, kGroundwaterTracer);
  // Tracer held in the soil columns of subbasin 3 [conc x mm].
  auto columnTracer = [&] {
    double mass = 0.0;
    for (int c = 1; c <= kCols; ++c) {
      if (zoneGrid[3][c] == N) continue;
      for (int k = 1; k <= 4; ++k) mass += tracerMasses[3][c][k];
    }
    return mass;
  };
  abflussmodellklasse& routing = *routingModel;
  SP_class& reservoir = *routing.routingBlocks[1]->reservoirs[1];
  GridMatrix rain = grid("precipitation");
  GridMatrix amounts = grid("irrigation_amounts");
  GridMatrix flux = grid("concflux_tracer_1_irrigation");

  const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
  constexpr double kCubicMetresPerMm = 100.0 * 100.0 / 1000.0;  // one cell
  double reservoirMass = 0.0;
  double riverMass = 0.0;
  double groundwaterMass = 0.0;
  std::vector<std::vector<double>> expectedRows;
  for (int step = 0; step < 30; ++step) {
    const std::int64_t day = 1 + step / 24;
    const std::int64_t hour = step % 24;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) rain[r][c] = kRain;
    }
    const double reservoirTracer = reservoir.reservoirState[1];
    const double groundwaterTracer = columnTracer();
    irrigation->runTimeStep(hour, day, 1, 2003);
    routing.runTimeStep(hour, day, 1, 2003);

    // Tracer [concentration x m³] the irrigation water brought to the cells
    // of each subbasin (row), and the subbasins' mean concentration of all
    // water reaching the cells.
    std::vector<double> received(kRows + 1, 0.0);
    std::vector<double> row(kRows, 0.0);
    for (int r = 1; r <= kRows; ++r) {
      double water = 0.0;
      for (int c = 1; c <= kCols; ++c) {
        if (zoneGrid[r][c] == N) continue;
        const double A = amounts[r][c];
        ASSERT_DOUBLE_EQ(rain[r][c], kRain + A);
        received[static_cast<std::size_t>(r)] +=
            (flux[r][c] * rain[r][c] - kRainTracer * kRain) * kCubicMetresPerMm;
        row[static_cast<std::size_t>(r - 1)] += flux[r][c] * rain[r][c];
        water += rain[r][c];
      }
      row[static_cast<std::size_t>(r - 1)] /= water;
    }
    expectedRows.push_back(row);
    const BalanceTerm* b = reservoir.balance;
    const double fromRivers = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
    EXPECT_NEAR(received[1], reservoirTracer * b[SP_class::Irrig].volume,
                1e-9 * (1.0 + received[1]))
        << "step " << step;
    EXPECT_NEAR(received[2], 2.0 * fromRivers, 1e-9 * (1.0 + received[2])) << "step " << step;
    EXPECT_NEAR(received[3], kGroundwaterTracer * irrigation->groundwaterVolume,
                1e-9 * (1.0 + received[3]))
        << "step " << step;
    EXPECT_NEAR(received[3], (groundwaterTracer - columnTracer()) * kCubicMetresPerMm,
                1e-9 * (1.0 + received[3]))
        << "step " << step;
    reservoirMass += received[1];
    riverMass += received[2];
    groundwaterMass += received[3];
  }
  // Six hours of 0.5 mm on subbasin 3's three cells, pumped at 4.
  EXPECT_NEAR(groundwaterMass, 6 * 15.0 * kGroundwaterTracer, 1e-6);
  // Six hours of 1 mm on four cells: 40 m³ an hour from the reservoir,
  // whose tracer falls from 9 towards its inflow's 5, and from the river.
  EXPECT_GT(reservoirMass, 6 * 40.0 * 5.0);
  EXPECT_LT(reservoirMass, 6 * 40.0 * 9.0);
  EXPECT_NEAR(riverMass, 6 * 40.0 * 2.0, 1e-6);

  // The tracer table holds, per step and subbasin, the concentration of the
  // rain and irrigation water together.
  irrigation->flushStatistics();
  const auto rows = halvo_test::subbasinValues(halvo_test::readTextFile(folder + "trairrig.sta"));
  ASSERT_EQ(rows.size(), expectedRows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u) << "row " << i;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(rows[i][k], expectedRows[i][k], 1e-5 * expectedRows[i][k]) << "row " << i;
    }
  }
  EXPECT_DOUBLE_EQ(expectedRows[0][0], kRainTracer);  // no irrigation on 1 January
  irrigation->releaseTracerGrids();
}

// A run split while its cells are irrigated from a lake and a river goes on
// from its storage content file as the one run: irrigation draws on the
// water the lake and the rivers offered at the end of the step before the
// split, and a lake that gave its cells more than it held (it lost water to
// evaporation after offering it) gives what it still owes first, as does a
// river whose runoff fell below what it offered.
TEST_F(IrrigationFromRivers, ARunSplitWhileALakeAndARiverIrrigateGoesOnAsOneRun) {
  // Subbasin 1's four cells get 2 mm an hour on 1 January from lake 1 on
  // the first two cells of row 1 (100 mm of water on each), from which 5 mm
  // evaporate every hour of that day, while the lake's inflow brings 0.1 mm
  // over the subbasin; subbasin 2's cells get as much from its river, whose
  // runoff halves from the hour 12 on: in that hour its cells get the 0.2 mm
  // it offered, the river carries 0.1 mm and owes the rest to the next hour.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1}, {1}, {48.0}));
  irrigateRow(1, 1);
  irrigateRow(2, 1);
  registry[2].fileName = "dem.asc";
  registry[2].internalName = "[elevation_model]";
  registry[2].data = add("ground", 100.0);
  add("zonegrid_soilmodel", 0.0);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) grid("zonegrid_soilmodel")[r][c] = zoneGrid[r][c];
  }
  GridMatrix lakeCodes = add("lake_codes", N);
  lakeCodes[1][1] = lakeCodes[1][2] = 1.0;
  GridMatrix maxPonding = add("max_ponding_storage", 0.0);
  maxPonding[1][1] = maxPonding[1][2] = 3000.0;  // [mm]
  GridMatrix ponding = add("ponding_storage", 0.0);       // [mm]
  GridMatrix evaporation = add("real_transpiration0", 0.0);  // [mm per step]
  add("throughfall0", 0.0);
  routing_test::RoutingSection routingSection;
  routingSection.descriptions = {
      "TG 1 (AE=0.04, AF=1.0)", "SP 1 (file = sp1.txt V0 = 0 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 60)",
      "TG 3 (AE=0.11, AF=1.0)", routing_test::olItem(1), routing_test::olItem(2)};
  routingSection.after = "\n[abstraction_rule_reservoir_1]\n2\n0 0\n100000 0.001\n\n"
                         "[lake_model]\n1 flow control\n1 et\n2 snow\n3 soil\n1 readgrids\n\n" +
                         section(1, 60.0);

  // The lake's debt, what it gave and holds [m³], the cells' surface water
  // [m³] and the outlet's flow [m³/s] after every step.
  constexpr int kSteps = 30;
  constexpr std::size_t kValues = 5;
  auto run = [&](int first, int last) {
    abflussmodellklasse& routing = *routingModel;
    SP_class& lake = *routing.routingBlocks[1]->reservoirs[1];
    std::vector<double> out;
    for (int step = first; step < last; ++step) {
      const std::int64_t day = 1 + step / 24;
      const std::int64_t hour = step % 24;
      runoff[2] = step < 12 ? 0.2 : 0.1;
      irrigation->runTimeStep(hour, day, 1, 2003);
      // The soil's step: evaporation from the lake's cells.
      for (int c = 1; c <= 2; ++c) {
        evaporation[1][c] = day == 1 ? std::min(5.0, ponding[1][c]) : 0.0;
        ponding[1][c] -= evaporation[1][c];
      }
      routing.runTimeStep(hour, day, 1, 2003);
      out.insert(out.end(), {lake.irrigationDebt, lake.balance[SP_class::Irrig].volume,
                             lake.reservoirState[0], irrigation->surfaceWaterVolume,
                             routing.routedFlow[0][3]});
    }
    return out;
  };
  auto start = [&] {
    irrigation.reset();
    routingModel.reset();
    ponding[1][1] = ponding[1][2] = 100.0;
    runoff = {0.0, 0.1, 0.2, 0.2};  // the set-up's routing starts from it
    buildLinked(routingSection);
    routingModel->initializeLakeModel(false);
  };

  start();
  if (HasFatalFailure()) return;
  const std::vector<double> whole = run(0, kSteps);
  // A debt arose and was paid off within the run.
  double largestDebt = 0.0;
  for (std::size_t i = 0; i < whole.size(); i += kValues) {
    largestDebt = std::max(largestDebt, whole[i]);
  }
  EXPECT_GT(largestDebt, 10.0);
  EXPECT_EQ(whole[whole.size() - kValues], 0.0);

  struct Split {
    const char* when;
    int step;       // the first step of the continued run
    bool owing;     // the lake owes water at the split
    bool riverOwing;  // the river of subbasin 2 owes water at the split
  };
  const Split splits[] = {{"while the lake offers its water", 6, false, false},
                          {"while the river owes water", 13, true, true},
                          {"while the lake owes water", 14, true, false}};
  std::string owingState;  // the state written while the river owes water
  for (const Split& split : splits) {
    SCOPED_TRACE(split.when);
    start();
    if (HasFatalFailure()) return;
    run(0, split.step);
    routingModel->readStorageContent("state.txt", 0);
    routingModel->writeStorageContent();
    const std::vector<double> cells = {ponding[1][1], ponding[1][2]};
    const std::string state = halvo_test::readTextFile(dir.file("state.txt"));
    if (split.riverOwing) owingState = state;
    EXPECT_EQ(halvo_test::contains(state, " (irrigation owed by reservoir 1)\n"), split.owing)
        << state;
    EXPECT_EQ(halvo_test::contains(state, " (irrigation water owed by the rivers)\n"),
              split.riverOwing)
        << state;

    // The continued run: its set-up starts the lake from other water, which
    // the stored state replaces, as it replaces the water offered.
    start();
    if (HasFatalFailure()) return;
    routingModel->readStorageContent("state.txt", 1);
    EXPECT_EQ(ponding[1][1], cells[0]);
    EXPECT_EQ(ponding[1][2], cells[1]);
    const std::vector<double> continued = run(split.step, kSteps);
    ASSERT_EQ(continued.size(), whole.size() - kValues * split.step);
    const char* const names[] = {"debt", "irrigation given", "volume", "cells' surface water",
                                 "outlet"};
    for (std::size_t i = 0; i < continued.size(); ++i) {
      ASSERT_EQ(continued[i], whole[kValues * split.step + i])
          << names[i % kValues] << " of step " << split.step + static_cast<int>(i / kValues);
    }
  }

  // The water the rivers and the lake offered is read line by line by its
  // label, each value within what it can be: a line lost or out of place,
  // water a river cannot hold, more than the lake holds or an offer where
  // no reservoir is stops the continued run, naming the line.
  const std::string stored = halvo_test::readTextFile(dir.file("state.txt"));
  const std::string river = "(irrigation water in the rivers [component 0])";
  const std::string offered = "(irrigation water offered by the reservoirs [component 0])";
  // The line holding `label`, with its line feed.
  // The line of `text` holding `label`, with its line feed.
  const auto lineIn = [&](const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    EXPECT_NE(at, std::string::npos) << text;
    const std::size_t start = text.rfind('\n', at) + 1;
    return std::make_pair(start, text.find('\n', at) + 1 - start);
  };
  const auto lineWith = [&](const std::string& label) { return lineIn(stored, label); };
  const auto without = [&](const std::string& label) {
    std::string text = stored;
    const auto [start, length] = lineWith(label);
    return text.erase(start, length);
  };
  // `file` with word `index` (from 0) of the line holding `label` replaced.
  const auto withWordIn = [&](std::string file, const std::string& label, int index,
                              const std::string& word) {
    std::size_t start = lineIn(file, label).first;
    for (int i = 0; i < index; ++i) start = file.find(' ', start) + 1;
    return file.replace(start, file.find(' ', start) - start, word);
  };
  const auto withWord = [&](const std::string& label, int index, const std::string& word) {
    return withWordIn(stored, label, index, word);
  };
  // The rivers' debt: subbasin 2's river (a tributary, whose cells claim
  // 2 mm an hour) owes at most what the 4 sub-intervals of its steps can
  // lack of that claim; the river of subbasin 1 ends in the lake, which
  // serves its cells, and subbasin 3's cells claim nothing.
  const std::string debt = "(irrigation water owed by the rivers)";
  const auto withDebt = [&](int index, const std::string& word) {
    return withWordIn(owingState, debt, index, word);
  };
  std::string debtTwice = owingState;
  {
    const auto [start, length] = lineIn(owingState, debt);
    debtTwice.insert(start + length, owingState.substr(start, length));
  }
  std::string lakeDebtTwice = owingState;
  {
    const auto [start, length] = lineIn(owingState, "(irrigation owed by reservoir 1)");
    lakeDebtTwice.insert(start + length, owingState.substr(start, length));
  }
  // The last block's last line given twice, before the irrigation lines.
  std::string lastLineTwice = owingState;
  {
    const std::size_t at = lastLineTwice.rfind("0 (number of reservoirs)\n");
    lastLineTwice.insert(at, "0 (number of reservoirs)\n");
  }
  const std::string debtRange =
      " is out of range; accepted are values from 0 to 8.00008 mm (a river owes at most what "
      "the 4 sub-intervals of its steps lacked of the largest claim of a step";
  std::string swapped = stored;
  {
    const auto [first, firstLength] = lineWith(river);
    const auto [second, secondLength] = lineWith(offered);
    ASSERT_EQ(first + firstLength, second);
    swapped.replace(first, firstLength + secondLength,
                    stored.substr(second, secondLength) + stored.substr(first, firstLength));
  }
  struct Case {
    const char* what;
    std::string file;
    int code;
    std::vector<std::string> message;
  };
  const Case cases[] = {
      {"as written", stored, -1, {}},
      {"the two lines swapped", swapped, 71,
       {"its label is not the one of this place", "and then \"" + river + "\""}},
      {"the lake's line lost", without(offered), 71, {"and then \"" + offered + "\""}},
      {"the rivers' line lost", without(river), 71, {"and then \"" + river + "\""}},
      {"a river holding -0.5 mm", withWord(river, 0, "-0.5"), 71,
       {river + " of subbasin 1: the value -0.5 is out of range"}},
      {"the lake offering 1e12 mm", withWord(offered, 0, "1e12"), 71,
       {offered + " of subbasin 1: the value 1e+12 is out of range; accepted are values from 0 to ",
        " mm (what the subbasin's last reservoir holds beyond the irrigation water it owes"}},
      {"an offer below a subbasin without reservoir", withWord(offered, 2, "0.5"), 71,
       {offered + " of subbasin 3: the value 0.5 is out of range; accepted are values from 0 to 0 "
                  "mm"}},
      {"a river owing as written", owingState, -1, {}},
      {"a river owing the claims of its 4 sub-intervals", withDebt(1, "8"), -1, {}},
      {"a river owing 1e3 mm", withDebt(1, "1000"), 71,
       {debt + " of subbasin 2: the value 1000" + debtRange}},
      {"a river owing 1e6 mm", withDebt(1, "1e6"), 71,
       {debt + " of subbasin 2: the value 1e+06" + debtRange}},
      {"a river owing 1e30 mm", withDebt(1, "1e30"), 71,
       {debt + " of subbasin 2: the value 1e+30" + debtRange}},
      {"a river owing -1 mm", withDebt(1, "-1"), 71, {debt + " of subbasin 2: the value -1"}},
      {"a debt above the lake that serves its cells", withDebt(0, "0.5"), 71,
       {debt + " of subbasin 1: the value 0.5 is out of range; accepted are values from 0 to 0 mm"}},
      {"a debt where no cell claims", withDebt(2, "0.5"), 71,
       {debt + " of subbasin 3: the value 0.5 is out of range; accepted are values from 0 to 0 mm"}},
      // The lake's block is the first: the next block's head is wrong.
      {"the lake's debt line twice", lakeDebtTwice, 71, {"error reading subbasin code"}},
      {"a line of the last block twice", lastLineTwice, 71,
       {"(\"0 (number of reservoirs)\"): no line of the section stands here"}},
      {"the debt line twice", debtTwice, 71,
       {"(\"" + owingState.substr(lineIn(owingState, debt).first,
                                  lineIn(owingState, debt).second - 1) +
            "\"): the irrigation lines of the rivers and reservoirs are written once each and "
            "this one follows the last of them"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::writeTextFile(dir.file("state.txt"), c.file);
    start();
    if (HasFatalFailure()) return;
    const std::size_t before = diagnostics.text().size();
    EXPECT_EQ(halvo_test::thrownCode([&] { routingModel->readStorageContent("state.txt", 1); }),
              c.code);
    for (const std::string& part : c.message) {
      EXPECT_TRUE(halvo_test::contains(diagnostics.text().substr(before), part))
          << diagnostics.text().substr(before);
    }
  }
}

// The example basin's river network through its whole year, with every
// cell outside the lake claiming 400 mm from the rivers and the reservoir
// every third day from 1 June, far more than they carry. The network routes
// the daily runoff of the stored reference run; irrigation and routing are
// stepped as the driver steps them. Subbasin 1's cells draw on the
// reservoir at its outlet, subbasin 2's on its river (a tributary of 3),
// subbasin 3's on the outlet's river, which also carries subbasin 2's
// water. The cells receive over the year what the rivers and the reservoir
// gave, and no flow goes below 0.
class ExampleYearIrrigatedFromRivers : public ::testing::Test {
 protected:
  static constexpr int kExampleRows = 60;
  static constexpr int kExampleCols = 80;

  ExampleYearIrrigatedFromRivers() : cwd(dir.path()) {
    folder = dir.path().string() + "/";
    const auto example = [](const char* name) {
      return halvo_test::asciiGridValues((halvo_test::kExampleBasin / name).string());
    };
    const std::vector<double> zoneCells = example("zone.asc");
    const std::vector<double> lakeCells = example("lake_codes.asc");
    zoneGrid = halvo_test::gridOfCells(kExampleRows, kExampleCols, zoneCells);
    zones = halvo_test::rankedZones(zoneGrid.get(), kExampleRows, kExampleCols, 100.0);
    registry[1].fileName = "zone.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();
    std::vector<double> codes(zoneCells.size(), 0.0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      codes[i] = zoneCells[i] > 0.0 && !(lakeCells[i] > 0.0) ? 1.0 : 0.0;
    }
    add("irrigation_codes", codes);
    for (const char* name : {"precipitation", "Max_Pumping", "irrigation_amounts"}) add(name, 0.0);
    add("SB_1_grid", 0.2);
    add("SBLOW_grid", 0.1);
    add("SBHIGH_grid", 0.3);
    add("ETR2ETP", 1.0);
    add("root_depth1", 0.5);
    // 400 mm every third day from 1 June, 30 times.
    std::vector<std::int64_t> months, days;
    std::int64_t month = 6, day = 1;
    for (int i = 0; i < 30; ++i) {
      months.push_back(month);
      days.push_back(day);
      day += 3;
      if (day > daysInMonth(month, 2003)) day -= daysInMonth(month++, 2003);
    }
    table.entries.resize(1);
    table.entries.push_back(irrigation_test::scheduleEntry(
        kIrrigationFromSurfaceWater, months, days, std::vector<double>(30, 400.0)));
    table.entries[0].code = 1;
    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kExampleCols;
    settings.nrows = kExampleRows;
    settings.firstRow = 1;
    settings.lastRow = kExampleRows;
    settings.cellsize = 100.0;
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
    settings.irrigationTable = &table;
    settings.endDate = ModelDate{24, 1, 1, 2003};
    std::filesystem::copy_file(halvo_test::kExampleBasin / "observed_discharge.dat",
                               dir.file("observed_discharge.dat"));
  }

  void add(const std::string& name, double value) {
    add(name, std::vector<double>(kExampleRows * kExampleCols, value));
  }
  void add(const std::string& name, const std::vector<double>& cells) {
    grids.push_back(halvo_test::gridOfCells(kExampleRows, kExampleCols, cells));
    GridRegistryEntry& entry = registry[nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
  }

  // The example's [routing_model] to its reservoir's rule, then [irrigation],
  // in daily steps.
  static std::string controlText() {
    return "[output_interval]\n24\n0\n1 unit\n0\n" + halvo_test::exampleRoutingSections() + "\n" +
           irrigation_test::IrrigationFixture::section(1, 1440.0);
  }

  halvo_test::TempDir dir;
  halvo_test::WorkingDirectory cwd;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  GridRegistry registry;
  StatisticsRegistry statistics{200};
  StatisticsRegistry routingStatistics{200};
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  IrrigationTable table;
  std::vector<OwnedGrid> grids;
  int nextIndex = 2;
  std::vector<TracerDefinition> tracerTable = std::vector<TracerDefinition>(1);
};

TEST_F(ExampleYearIrrigatedFromRivers, CellsReceiveWhatTheRiversAndTheReservoirGive) {
  halvo_test::writeTextFile(settings.controlFilePath, controlText());
  int error = -1;
  irrigationclass irrigation(error, diagnostics.get(), &statistics, 200, "irrigation", settings);
  ASSERT_EQ(error, 0) << diagnostics.text();
  error = -1;
  abflussmodellklasse routing(error, diagnostics.get(), &routingStatistics, 200, "routing_model",
                              settings, 0, tracerTable.data(), 0);
  ASSERT_EQ(error, 0) << diagnostics.text();
  const std::vector<std::vector<double>> runoffRows =
      halvo_test::subbasinValues(halvo_test::readTextFile(
          (std::filesystem::path(HALVO_TEST_DATA_DIR) / "reference" / "small_basin" /
           "surf_qg.sta")
              .string()));
  ASSERT_EQ(runoffRows.size(), 365u);
  std::vector<double> water = {0.0, runoffRows[0][0], runoffRows[0][1], runoffRows[0][2]};
  double* components[1] = {water.data()};
  routing.linkIrrigationRequest(irrigation.getSurfaceWaterRequest(),
                                irrigation.largestRiverClaims());
  routing.linkDischargeInput(components);
  routing.connectAbstractionsAndInitialize();
  routing.setInitialised(1);
  irrigation.linkMaxIrrigation(routing.getMaxIrrig(), routing.getMaxIrrigFromReservoirs());
  irrigation.linkRoutingTarget(routing.getRoutingTarget());
  irrigation.linkAbfrel(routing.getAbfrel());
  ASSERT_EQ(routing.blockCount, 2);
  routingclass& outlet = *routing.routingBlocks[2];
  SP_class& reservoir = *routing.routingBlocks[1]->reservoirs[1];

  const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
  const double perMm = basinArea * 1000.0;                     // [m³ per mm over the basin]
  const double stored0 = routing.storedVolume() + reservoir.reservoirState[0];  // [m³]
  double in = 0.0, out = 0.0, abstracted = 0.0;                               // [m³]
  double received = 0.0, fromRivers = 0.0, fromReservoir = 0.0;                // [m³]
  double largestDebtShare = 0.0;  // of what a stored state's river may owe
  int month = 1, day = 1;
  for (const std::vector<double>& row : runoffRows) {
    water = {0.0, row[0], row[1], row[2]};
    irrigation.runTimeStep(24, day, month, 2003);
    routing.runTimeStep(24, day, month, 2003);
    for (int i = 1; i <= 3; ++i) {
      const auto p = static_cast<std::size_t>(i);
      in += water[p] * perMm * routing.zoneTable[i].areaFraction;
      EXPECT_GE(routing.routedFlow[0][i], 0.0) << month << "-" << day;
      const double debt = routing.riverIrrigationDebt[p];
      const double most = routing.largestRiverDebt(p);
      if (debt > 0.0) largestDebtShare = std::max(largestDebtShare, debt / most);
    }
    for (std::size_t b = 1; b < routing.routingBlocks.size(); ++b) {
      for (const auto& interval : (*routing.routingBlocks[b]->subintervalFlow)[0]) {
        for (double q : interval) EXPECT_GE(q, 0.0) << month << "-" << day;
      }
    }
    out += routing.routedFlow[0][3] * routing.volumePerMillimetre(3);
    abstracted += outlet.millimetresToCubicMetres(outlet.getAbstractionSum(), outlet.setup.tgArea,
                                                  1440.0) *
                  1440.0 * 60.0;
    received += irrigation.surfaceWaterVolume;
    fromRivers += routing.irrigationWithdrawnLastStep() * perMm;
    fromReservoir += reservoir.balance[SP_class::Irrig].volume;
    if (++day > daysInMonth(month, 2003)) {
      day = 1;
      ++month;
    }
  }
  // The rivers owed water, and never more than a stored state may hold.
  EXPECT_GT(largestDebtShare, 0.0);
  EXPECT_LE(largestDebtShare, 1.0);
  const double owed = routing.irrigationOwedByRivers() * perMm + reservoir.irrigationDebt;
  // The claims drew on every source: the reservoir and both rivers.
  EXPECT_GT(fromReservoir, 5.0 * perMm);
  EXPECT_GT(fromRivers, 10.0 * perMm);
  // The year closes: the cells received what the sources gave, or still owe.
  EXPECT_NEAR(received, fromRivers + fromReservoir + owed, 1e-9 * received);
  EXPECT_NEAR((received - fromRivers - fromReservoir) / perMm, 0.0, 0.3)
      << "received " << received / perMm << " mm, rivers gave " << fromRivers / perMm
      << " mm, the reservoir " << fromReservoir / perMm << " mm";
  // The network gave it: runoff in = out + abstraction + irrigation + storage change.
  const double change = routing.storedVolume() + reservoir.reservoirState[0] - stored0;
  EXPECT_NEAR(in, out + abstracted + fromRivers + fromReservoir + change, 1e-6 * in);
  routing.deleteModule();
}

}  // namespace
