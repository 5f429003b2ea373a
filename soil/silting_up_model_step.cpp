// The silting-up model's time step: the cell loop, the expressions of
// method 3, tracers, statistics, grid output and the release at the end.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/expression_parser.h"
#include "core/hru_record.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "soil/silting_up_model.h"
#include "soil/water_input.h"
#include "tables/landuse_record.h"
#include "tables/soil_type_record.h"

namespace {

// Works out, cell by cell, how much of the incoming water a sealing soil surface turns into direct
// runoff. In a time step the rows are computed in parallel: rain energy builds up in a per-cell
// grid, lowers the infiltration capacity, and water above that capacity becomes runoff, with
// tracers mixed in before and released after. Expression failures are collected per row and
// reported once all rows are done. A serial pass then fills the cells that were skipped during
// spin-up from their master cells and feeds the statistics, and the tables and grids are written
// last. The state grids carry over from step to step, so a cell's result depends on its earlier
// steps.
constexpr int kExpressionMethod = 3;
constexpr int kExpressionError = 403;

// Names of the soil parameters SU_PAR01..SU_PAR10 in the expressions.
const char* const kSoilParameterNames[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};

}  // namespace

void siltingupclass::selectWaterInputGrid(bool interceptionBeforeSnow) {
  if (isActive()) lookupWaterInputGrid(interceptionBeforeSnow);
}

// The flag is stored even when a grid is already bound, but a bound grid is never exchanged. While
// none is found, runTimeStep repeats the search with the stored flag.
void siltingupclass::lookupWaterInputGrid(bool interceptionBeforeSnow) {
  snowOutflowFirst = interceptionBeforeSnow;
  if (waterInput != nullptr) return;
  waterInput = findWaterInputGrid(*this, interceptionBeforeSnow);
}

void siltingupclass::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                       StatisticsRegistry* statisticsRegistry, int registrySize) {
  // Cleared before the activity test, so an inactive model reports success.
  error = 0;
  if (!isActive()) return;
  teilmodellklasse::createTracerGrids(error, count, definitions, statisticsRegistry, registrySize);
  if (error != 0) return;
  try {
    // Tracers count from 1, hence the extra element; element 0 stays null. With 3 tracers the
    // vector has 4 entries.
    tracerInputs_.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    // The water the model reads carries its own concentration.
    for (int i = 1; i <= tracerCount; ++i) {
      tracerInputs_[static_cast<std::size_t>(i)] = tracerInputOfWater(waterInput, i);
    }
  } catch (int code) {
    error = code;
  }
}

void siltingupclass::releaseTracerGrids() {
  if (isActive()) teilmodellklasse::releaseTracerGrids();
}

void siltingupclass::writeStatistics() {
  if (!isActive()) return;
  FlushChain chain;
  chain.flush(dispositionStatistics_.table.get());
  chain.flush(runoffStatistics_.table.get());
  for (TracerBlock& block : tracerBlocks) chain.flush(block.statistics.get());
  chain.finish();
}

void siltingupclass::deleteModule() {
  if (isActive()) {
    minRainPause.clear();
    dispositionStatistics_.table.reset();
    runoffStatistics_.table.reset();
    dispositionStatistics_.zones.clear();
    runoffStatistics_.zones.clear();
    releaseOwnGrids();
    landuseLayers.clear();
    vegetationCoverage.clear();
    expressions.clear();
    setUpDone_ = false;
  }
  // Runs for inactive models too, and after the model's own tables, grids and lists are gone.
  modelobject::deleteModule();
}

// Tells whether this process computes the cell: it must lie in a zone and, where a region grid
// exists, in the region numbered like this rank. Both passes of runTimeStep use it, so they visit
// the same cells.
bool siltingupclass::takesPart(int row, int col) const {
  if (zoneGrid[row][col] == nodata) return false;
  if (mpiRegionGrid != nullptr && mpiRegionGrid[row][col] != mpiRank) return false;
  return true;
}

void siltingupclass::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                 std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
  if (!isActive()) return;
  // The grid is looked for once, in the first active step; computeRow relies on the stored answer
  // afterwards.
  if (!surfaceRoutingChecked) {
    surfaceRoutingPresent = isGridPresent("SurfaceRoutingWeights", false) > 0;
    surfaceRoutingChecked = true;
  }
  if (dispositionStatistics_.table) dispositionStatistics_.table->startStep();
  if (runoffStatistics_.table) runoffStatistics_.table->startStep();
  for (TracerBlock& block : tracerBlocks) {
    if (block.statistics) block.statistics->startStep();
  }
  if (waterInput == nullptr) lookupWaterInputGrid(snowOutflowFirst);

  const int d = static_cast<int>(day);
  const int m = static_cast<int>(month);
  const int y = static_cast<int>(year);
  // One slot per row, so parallel rows never write to the same one. Rows 5 to 8 give 4 slots and
  // row 7 uses slot 2; an empty row range gives none.
  std::vector<RowFailure> failures(
      lastRow >= firstRow ? static_cast<std::size_t>(lastRow - firstRow + 1) : 0);
  forEachRow(firstRow, lastRow, [&](int row) {
    // Method 3: one parser and variable list per row.
    std::unique_ptr<ParserVariableList> variables;
    std::unique_ptr<ExpressionParser> parser;
    if (method == kExpressionMethod) {
      variables = std::make_unique<ParserVariableList>();
      parser = std::make_unique<ExpressionParser>(variables.get());
    }
    computeRow(row, d, m, y, parser.get(), variables.get(),
               failures[static_cast<std::size_t>(row - firstRow)]);
  });
  // Rows are checked in ascending order, so the lowest failing row is the one reported, whichever
  // thread finished first. This comes before the statistics, which would otherwise take in
  // half-computed rows.
  for (const RowFailure& failure : failures) {
    if (!failure.failed) continue;
    throwFatal(diagnostics, kExpressionError, "FATAL: \n-----------------error------------\n",
               "in instance ", moduleName, "\nexpression ", failure.expression,
               " could not be parsed correctly. ", "Parser message: ", failure.message);
  }

  // A separate pass after the parallel one, because a master cell may lie in a later row than the
  // cell that copies from it.
  for (int row = firstRow; row <= lastRow; ++row) {
    const int first = validColumnRange != nullptr ? validColumnRange[row].first : 1;
    const int last = validColumnRange != nullptr ? validColumnRange[row].last : ncols;
    for (int col = first; col <= last; ++col) {
      if (!takesPart(row, col)) continue;
      // The same condition under which computeRow skips a cell; the two must stay alike, or a cell
      // would be left out or have its own result overwritten.
      if (spinUpSwitch != 0 && masterHruGrid != nullptr && masterHruGrid[row][col] == nodata) {
        copyFromMaster(row, col);
      }
      collectStatistics(row, col);
    }
  }

  if (dispositionStatistics_.table) dispositionStatistics_.table->writeStep(year, month, day, hour);
  if (runoffStatistics_.table) runoffStatistics_.table->writeStep(year, month, day, hour);
  for (const GridOutput* output :
       {&dispositionOut_, &rainPauseOut_, &kineticEnergyOut_, &tillageOut_, &runoffOut_}) {
    writeGridOutput(output->index, 1, false);
  }
  for (TracerBlock& block : tracerBlocks) {
    if (!block.statistics) continue;
    block.statistics->writeStep(year, month, day, hour);
    writeGridOutput(block.fluxIndex, 1, false);
  }
}

// Gives a skipped cell the state and results of its master cell, found through the unit number in
// hruGrid. If no usable master is found, the cell keeps its values.
void siltingupclass::copyFromMaster(int row, int col) {
  if (hruGrid == nullptr || hruList == nullptr) return;
  const double unit = hruGrid[row][col];
  // The negated test also rejects NaN. Unit numbers index the list from 0, so a list of 5 records
  // accepts units 0 to 4.
  if (!(unit >= 0.0) || unit >= static_cast<double>(hruList->size())) return;
  const HruRecord* record = (*hruList)[static_cast<std::size_t>(unit)];
  // The master must lie in the rows held here, since its values are read straight from the same
  // grids.
  if (record == nullptr || record->row < firstRow || record->row > lastRow || record->column < 1 ||
      record->column > ncols) {
    return;
  }
  const int r = record->row;
  const int c = record->column;
  surfaceStorage[row][col] = surfaceStorage[r][c];
  timeSinceTillage[row][col] = timeSinceTillage[r][c];
  rainPause[row][col] = rainPause[r][c];
  kineticEnergy[row][col] = kineticEnergy[r][c];
  disposition[row][col] = disposition[r][c];
  waterInput[row][col] = waterInput[r][c];
  directRunoff[row][col] = directRunoff[r][c];
}

void siltingupclass::collectStatistics(int row, int col) {
  const double zone = zoneGrid[row][col];
  // The code is used as an array index below, so values outside 1 to largestZoneCode are dropped
  // first.
  if (zone < 1.0 || zone > largestZoneCode) return;
  const int rank = zoneIndexByCode[static_cast<int>(zone)];
  if (dispositionStatistics_.table) {
    dispositionStatistics_.table->addValue(row, col, rank, disposition[row][col], 1.0);
  }
  if (runoffStatistics_.table) {
    runoffStatistics_.table->addValue(row, col, rank, directRunoff[row][col], 1.0);
  }
  // Tracer tables: the runoff-weighted mean concentration of the runoff.
  const double R = directRunoff[row][col];
  // The runoff is the weight: runoffs of 1 and 3 mm with concentrations 10 and 2 average to (10 +
  // 6) / 4 = 4, and a cell without runoff counts for nothing.
  for (TracerBlock& block : tracerBlocks) {
    if (block.statistics) block.statistics->addValue(row, col, rank, block.flux[row][col], R);
  }
}

// Evaluates the expressions from first up to but not including last, in list order, and stops at
// the first result containing "Error". Results are not returned; the caller reads them from the
// variable list attached to the parser.
bool siltingupclass::evaluateExpressions(ExpressionParser& parser, std::size_t first,
                                         std::size_t last, RowFailure& failure) const {
  for (std::size_t i = first; i < last && i < expressions.size(); ++i) {
    const std::string& result = parser.parse(expressions[i]);
    if (result.find("Error") != std::string::npos) {
      failure.failed = true;
      failure.expression = expressions[i];
      failure.message = result;
      return false;
    }
  }
  return true;
}

// Computes one row and writes only to that row's cells and its own failure slot, which is what
// lets rows run in parallel. The order within a cell matters: the tillage age and rain pause
// decide how the energy grows, and the energy sets the capacity that splits the water.
void siltingupclass::computeRow(int row, int day, int month, int year, ExpressionParser* parser,
                                ParserVariableList* variables, RowFailure& failure) {
  const double dt = timeInterval;                 // [min]
  const double stepHours = dt / kMinutesPerHour;  // [h]
  const int first = validColumnRange != nullptr ? validColumnRange[row].first : 1;
  const int last = validColumnRange != nullptr ? validColumnRange[row].last : ncols;
  // Element 0 of each table carries the number of records; the records start at 1. A missing table
  // counts as 0, so every cell then fails the range test below.
  const int landuseCount = landuseTable != nullptr ? landuseTable[0].code : 0;
  const int soilCount = soilTable != nullptr ? soilTable[0].code : 0;
  for (int col = first; col <= last && !failure.failed; ++col) {
    if (!takesPart(row, col)) continue;
    if (spinUpSwitch != 0 && masterHruGrid != nullptr && masterHruGrid[row][col] == nodata) {
      continue;
    }
    // W and S are references into the grids: assigning to them changes the stored water at once.
    double& W = waterInput[row][col];      // [mm per step]
    double& S = surfaceStorage[row][col];  // [mm]
    // S ends a step holding the cell's whole water. Without surface routing it is cleared here, or
    // the last step's water would be added again in W + S.
    if (!surfaceRoutingPresent) S = 0.0;
    // Must come before W and S are merged, because mixing needs the two amounts separately.
    tracersIn(row, col, W, S);

    // Land use: the highest layer with a land use; tillage and residues come
    // from layer 1.
    int k = landuseLayerCount;
    // With 3 layers, no data in layer 3 and a code in layer 2, k ends at 2. The search stops at
    // layer 1 even if that has no data; the range test below catches this case.
    while (k > 1 && static_cast<int>(landuseLayers[static_cast<std::size_t>(k)][row][col]) ==
                        static_cast<int>(nodata)) {
      --k;
    }
    const double landuse1 = landuseLayers[1][row][col];
    const double landuseK = landuseLayers[static_cast<std::size_t>(k)][row][col];
    const double soilIndex = soilTypes[row][col];
    // Guards the table look-ups below. Written as a negated conjunction so that NaN fails as well
    // as no data and codes beyond the table.
    if (!(landuse1 >= 1.0 && landuse1 <= landuseCount && landuseK >= 1.0 &&
          landuseK <= landuseCount && soilIndex >= 1.0 && soilIndex <= soilCount)) {
      // A cell without land use or soil cannot seal: its water stays input.
      W += S;
      S = W;
      directRunoff[row][col] = 0.0;
      continue;
    }
    const LanduseRecord& tillageUse = landuseTable[static_cast<int>(landuse1)];
    const LanduseRecord& currentUse = landuseTable[static_cast<int>(landuseK)];
    // Capped at 1 so that 1 - cover cannot turn negative: residues of 0.7 and vegetation of 0.5
    // give 1.0, and the rain then adds no energy.
    const double cover = std::min(
        1.0, tillageUse.getSRResidCovrgForDate(diagnostics, day, month, year, 1,
                                               elevation[row][col], row, col) +
                 vegetationCoverage[static_cast<std::size_t>(k)][row][col]);  // [-]

    const SoilTypeRecord& soil = soilTable[static_cast<int>(soilIndex)];
    const double Dg = silting_up::geometricMeanGrainDiameter(soil);  // [um]

    const int dayOfYear = currentUse.getDayOfYear(day, month, year);
    // Without a valid first tillage date the cell produces no direct runoff, whatever its
    // capacity.
    const bool tilled = !tillageUse.SoilTillage.empty() && tillageUse.SoilTillage[0] >= -9997;
    double& T = timeSinceTillage[row][col];  // [d]
    T = silting_up::timeSinceTillage(T, dayOfYear, tillageUse.SoilTillage,
                                     tillageUse.soilTillageCount);

    // 2 mm in a 30-minute step is 4 mm/h.
    const double I = W / stepHours;  // [mm/h]
    double& P = rainPause[row][col];  // [d]
    // A step above the dry threshold sets the pause to zero; otherwise the pause grows by the
    // step's length, about 0.042 d for 60 minutes.
    P = I > silting_up::kDryIntensity ? 0.0 : P + dt / kMinutesPerDay;

    double e = 0.0;         // [J/m2 per mm]
    double& Ek = kineticEnergy[row][col];  // [J/m2]
    double I0 = 0.0;        // [mm/h]
    double Iinf = 0.0;      // [mm/h]
    double Cv = 0.0;        // [m2/J]
    if (method == kExpressionMethod) {
      // The list is shared by the cells of the row, so the values of the previous cell are removed
      // first.
      variables->clear();
      for (int i = 0; i < 10; ++i) {
        // suPar counts from 1: "A" receives suPar[1] and "J" suPar[10].
        variables->setVariable(kSoilParameterNames[i], soil.suPar[static_cast<std::size_t>(i) + 1]);
      }
      variables->setVariable("K", Dg);
      variables->setVariable("L", soil.sand);
      variables->setVariable("M", soil.clay);
      variables->setVariable("N", soil.silt);
      variables->setVariable("O", T);
      // The expression names are independent of the C++ names: "P" is the rain intensity here, not
      // the rain pause P, and "W" read back below is the unit rain energy, not the water W.
      variables->setVariable("P", I);
      variables->setVariable("Q", Ek);
      variables->setVariable("R", dt);
      // The first group of expressions sees the energy of the previous step in "Q", because it
      // supplies the unit energy needed to update it. The group from capacityExpression_ on runs
      // after the update. A failure leaves the loop and so ends the row.
      if (!evaluateExpressions(*parser, 0, capacityExpression_, failure)) break;
      double Z = 0.0;
      variables->getVariable("Z", Z);
      Cv = Z;
      variables->getVariable("W", e);
    } else {
      I0 = parameters_.A;
      Iinf = silting_up::finalInfiltrationCapacity(parameters_, Dg, soil.sand);
      e = silting_up::unitRainEnergy(I);
      Cv = silting_up::disposition(parameters_, Dg, soil.sand, T);
    }
    disposition[row][col] = Cv;

    if (T > 0.0) {
      // Energy reaching uncovered soil: 10 mm/h at 20 J/m2 per mm with a cover of 0.25 over 0.5 h
      // gives 75 J/m2.
      const double stepEnergy = I * e * (1.0 - cover) * stepHours;  // [J/m2]
      const double zone = zoneGrid[row][col];
      // Codes outside the valid range fall back to entry 0 of minRainPause.
      const int rank = zone >= 1.0 && zone <= largestZoneCode
                           ? zoneIndexByCode[static_cast<int>(zone)]
                           : 0;
      // Energy adds up while the pause is shorter than the zone's minimum, then starts over with
      // this step's share. For a minimum of 2 d, a pause of 1.5 d still accumulates and one of 2 d
      // restarts. A wet step has P = 0, so with a positive minimum the restart falls in a dry
      // step.
      Ek = minRainPause[static_cast<std::size_t>(rank)] > P ? Ek + stepEnergy : stepEnergy;
    } else {
      // At a tillage age of zero the surface counts as freshly broken up, so the accumulated
      // energy is dropped.
      Ek = 0.0;
    }

    double V = 0.0;  // [mm] infiltration capacity of the step
    if (method == kExpressionMethod) {
      // Replaces the old energy with the updated one before the capacity is evaluated.
      variables->setVariable("Q", Ek);
      if (!evaluateExpressions(*parser, capacityExpression_, expressions.size(), failure)) break;
      variables->getVariable("V", V);
      variables->clear();
    } else {
      V = silting_up::infiltrationCapacity(I0, Iinf, Cv, Ek) * stepHours;
    }

    const double w = W + S;  // [mm]
    W = w;
    S = w;
    double R = 0.0;  // [mm]
    if (tilled) {
      // Water above the capacity runs off: w = 12 mm and V = 8 mm give R = 4 mm and leave W at 8
      // mm; with V at 12 mm or more, R is 0.
      R = w - std::min(w, V);
      W = w - R;
    }
    directRunoff[row][col] = R;
    tracersOut(row, col, R, S);
  }
}

// Brings the incoming water's tracers into the surface store. For evaporating tracers the store is
// a concentration, mixed by the two water amounts; for the others it is an amount that grows by
// water times concentration.
void siltingupclass::tracersIn(int row, int col, double W, double S) {
  for (int i = 1; i <= tracerCount && tracerDefinitions != nullptr; ++i) {
    const TracerDefinition& tracer = tracerDefinitions[i];
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
    double& store = block.storage[row][col];
    // Decay comes before the dry-step exit, so it also acts without water input, and before the
    // new tracer is added, which stays undecayed in this step. A store of 8 with factor 0.5, then
    // 2 mm at concentration 3, gives 4 + 6 = 10.
    if (tracer.radioactive == 1) store *= tracer.decayFactor;
    if (W <= 0.0) continue;
    const auto at = static_cast<std::size_t>(i);
    const GridMatrix input = at < tracerInputs_.size() ? tracerInputs_[at] : nullptr;
    // Water without a concentration grid counts as tracer-free and dilutes an evaporating tracer.
    const double concentration = input != nullptr ? input[row][col] : 0.0;
    if (tracer.evaporating != 0) {
      store = mixConcentrations(store, concentration, S, W);
    } else {
      store += W * concentration;
    }
  }
}

void siltingupclass::tracersOut(int row, int col, double R, double S) {
  // Also keeps the division by R below from meeting zero.
  if (R <= 0.0) return;
  for (int i = 1; i <= tracerCount && tracerDefinitions != nullptr; ++i) {
    const TracerDefinition& tracer = tracerDefinitions[i];
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
    double& store = block.storage[row][col];
    if (tracer.evaporating != 0) {
      // The store is already a concentration, which runoff leaving the cell does not change, so
      // nothing is subtracted.
      block.flux[row][col] = store;
      continue;
    }
    const double released = std::min(S * tracer.maxConc, S * store / (R + S));
    store -= released;
    // Turns the released amount into the runoff's concentration, so flux means the same for both
    // kinds of tracer and collectStatistics can weight it with the runoff.
    block.flux[row][col] = released / R;
  }
}
