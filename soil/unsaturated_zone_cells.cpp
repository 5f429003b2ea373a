// One row of the soil sub-step: each cell's column is loaded from the
// model's stacks and grids, solved, stored back, and its fluxes are added
// to the step's sums.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/diagnostics_stream.h"
#include "core/drained_column.h"
#include "core/physical_constants.h"
#include "soil/column_solver.h"
#include "soil/lake_surfaces.h"
#include "soil/unsaturated_zone_dump.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/landuse_record.h"

namespace {

// Depth standing for the whole column in the depth means [m].
constexpr double kWholeColumn = 9999.0;
// A river link code that names no subbasin.
constexpr int kInvalidRiverLink = 199;

// Only a missing grid gives the fallback. A present grid returns its cell unchanged, its no-data
// code included, so callers that must tell no-data apart need a test of their own (as the clamp of
// the glacier fraction or `clay > 0.0` below).
double valueOr(GridMatrix grid, int r, int c, double fallback) {
  return grid != nullptr ? grid[r][c] : fallback;
}

}  // namespace

// Guards the river draws in `solveRow`: a true result guarantees that `linked.riverLinks` can be
// indexed and that `riverFlowRecords` is not empty, and `solveRow` reads both without testing them
// again.
bool unsatzonmodellklasse::riverDrawsActive() const {
  return groundwaterCoupled && surfaceWaterInteraction >= 2 && linked.riverLinks != nullptr &&
         !riverFlowRecords.empty();
}

// The list is cleared before the checks, so a run without lakes, or without one of the grids, ends
// with no levels and not with those of an earlier call. `solveRow` only looks levels up in this
// list; it has to be refilled from the current ponding before the rows are solved if lake cells
// are to see up-to-date levels.
void unsatzonmodellklasse::findLakeLevels() {
  lakeLevels.clear();
  const GridMatrix ponding = stepGrids.ponding;
  if (lakeFlag != 1 || lakeCodes == nullptr || ponding == nullptr ||
      linked.elevation == nullptr) {
    return;
  }
  const LakeCellGrids lakes{lakeCodes, ponding, linked.elevation, nodata, firstRow, lastRow, ncols};
  lakeLevels = lakeSurfaces(lakes, [this](int r, int c) { return isActiveCell(r, c); });
}

// Turns the value of a river link cell into the index of its flow record. Fractions are cut off:
// 7.9 becomes code 7 and gives `zoneIndexByCode[7]`. A value such as 0.5 becomes 0 and ends in the
// fatal error, although `solveRow` treats every link above 0 as a drawing cell.
int unsatzonmodellklasse::riverSubbasinOf(double linkCode) const {
  const double code = std::trunc(linkCode);
  // The range test has to come before the lookup, since the code is used directly as an array
  // index. The second test rejects codes within the range that belong to no zone of this run.
  if (code >= 1.0 && code <= largestZoneCode) {
    const int index = zoneIndexByCode[static_cast<int>(code)];
    if (index >= 1 && index <= largestZoneCode && index <= zoneCount) return index;
  }
  const long shown = static_cast<long>(code);
  throwFatal(diagnostics, kInvalidRiverLink,
             "FATAL: \n\n -------- error! ---------------------------------------------\n\n"
             "There is a river link \"",
             shown,
             "\" from the river link grid\nwhich is not valid for the current routing "
             "structure -> there is no routing \ndescription for a river with code ",
             shown, "\n", "Please check your River link grid if there are cells defined as "
             "routing link ", shown, " and replace those values by nodata (-9999).\n",
             "-------------------------------------------------------------\n\n");
}

// Works through the row cell by cell: load the column, let `solveColumn` advance it by one
// sub-step, write the state back, add the fluxes to the step's grids. The work objects `w`, `p`,
// `s`, `f` and `river` are built once and reused for all cells of the row, so whatever differs
// between cells must be set anew for each one, or a cell would inherit its neighbour's value. Log
// lines and floating-point notes are only collected here.
void unsatzonmodellklasse::solveRow(int r, std::vector<std::string>& logLines,
                                    DumpRowReport& dumps) {
  const StepGrids& g = stepGrids;
  const int n = maxSoilLayers;
  const int layers = landuseLayerCount;
  const bool heatOn = heatTransferFlag > 0;
  // Layered snow lies on the soil as further layers of the column.
  const int nsnow = heatOn && layeredSnowMethod > 0 ? maxSnowLayers : 0;
  ColumnWork w(n, nsnow, layers, heatOn);
  w.tracers = makeColumnTracers();
  SoilColumn& col = w.column;
  col.top = 0;
  ColumnParameters p;
  p.nsoil = n;
  p.nsnow = nsnow;
  SnowStacks snow;
  SnowBalanceSettings snowSettings;
  if (nsnow > 0) {
    p.snow = &snowProperties.types[1];
    p.dSEeffectiveness = dSEeffectiveness;
    p.dDrainageDensitiySnow = dDrainageDensitiySnow;
    snow = snowStacks();
    snowSettings.waterHoldingCapacity = dWaterHoldingCapacity;
    snowSettings.suctionPerKelvin = dTModFactor;
    snowSettings.cIce = dTModCIce0;
    snowSettings.cWater = dTModCWater;
  }
  p.kSatClay = kSatClay;
  p.reducedKsatPermafrost = reducedKsatPermafrost;
  p.surfaceWaterInteraction = surfaceWaterInteraction;
  p.groundwaterFlowCoupled = groundwaterCoupled;
  p.cellsize = cellsize;
  p.dSEeffectivenessSoil = dSEeffectivenessSoil;
  ColumnSolverSettings settings;
  settings.methode = methode;
  settings.intervalMinutes = timeInterval;
  settings.substepCount = substepCount;
  settings.minStep = dParameterMinStep;
  settings.maxError = max_error;
  settings.maxIterations = max_iterations;
  // A null pointer here goes together with `nsnow` being 0, so the snow settings reach the solver
  // only if they were filled in above.
  settings.snow = nsnow > 0 ? &snowSettings : nullptr;
  settings.layeredSnowMethod = layeredSnowMethod;
  ColumnHeatSettings heat;
  StackMatrix soilTemperature = nullptr;
  StackMatrix soilSE = nullptr;
  GridMatrix thawDepthGrid = nullptr;
  GridMatrix frozenSoilGrid = nullptr;  // [m] frozen soil in the groundwater (coupled runs)
  if (heatOn) {
    heat.method = heatTransferMethod;
    heat.lamWater = dTModLamWat;
    heat.lamIce = dTModLamIce;
    heat.latentHeat = dTModLatHeat;
    heat.waterDensity = dTModRhoWater;
    heat.cWater = dTModCWater;
    heat.cIce0 = dTModCIce0;
    heat.cIce20 = dTModCIce20;
    heat.shortestStep = dTModShortestStep;
    heat.longestStep = dTModLongestStep;
    heat.seForStat = dTModSEForStat;
    // `timeInterval` is in minutes, the heat step in seconds: 60 minutes become 3600 s. It is the
    // whole interval, not a sub-step.
    heat.stepSeconds = timeInterval * kSecondsPerMinute;
    settings.heat = &heat;
    // Both stacks must exist whenever heat transfer is on, as they are dereferenced at once. The
    // thaw depth and frozen soil grids are optional; their pointers stay null if absent and are
    // tested before each write.
    soilTemperature = findOwnGrid("Soil_Temperature_Stack")->levels();
    soilSE = findOwnGrid("Soil_SE_Stack")->levels();
    const SoilGrid* thaw = findOwnGrid("ThawDepthTMod");
    thawDepthGrid = thaw != nullptr ? thaw->data() : nullptr;
    const SoilGrid* frozen = groundwaterCoupled ? findOwnGrid("frozenSoilInGroundwater") : nullptr;
    frozenSoilGrid = frozen != nullptr ? frozen->data() : nullptr;
  }
  ColumnCellState s;
  // Land use layers are numbered from 1, hence the extra element. Entry 0 is not filled by the
  // loading loop below and keeps its default.
  s.vegetation.assign(static_cast<std::size_t>(layers) + 1, ColumnVegetationLayer{});
  s.potentialTranspiration.assign(static_cast<std::size_t>(layers) + 1, 0.0);
  s.siltingUpStoresSurface = siltingUpStoresSurface;
  s.lakeFlag = lakeFlag;
  s.baseflowCoupled = groundwaterCoupled;
  // Once an external model's table has been taken over, its cells keep the
  // baseflow it left (0) and recharge the external model; a cell it gives no
  // table for goes on by its own baseflow law.
  const GridMatrix externalTable =
      externalGroundwaterCoupled ? ownGrid("GWTableExtern")->data() : nullptr;
  ColumnFluxes f;
  // Kept as a double so that the divisions below are not integer ones. Inputs given for the whole
  // step are divided by it: 6 mm of water input with 3 sub-steps enter each sub-step as 2 mm.
  const double N = substepCount;
  CellDump dump(*this, r, dumps);
  if (dumpMode) settings.check = &dump;

  // The river of a cell; with draws, its subbasin's record as it stands
  // after the cells computed before it.
  const bool rivers = groundwaterCoupled && surfaceWaterInteraction >= 1 &&
                      linked.riverDepth != nullptr && linked.riverWidth != nullptr &&
                      linked.riverKolmation != nullptr;
  // Only the river cells of the pseudo-row draw, one after the other.
  const bool drawRow = riverDrawsActive() && inPseudoRow(r);
  RiverCell river;
  river.lakeFlag = lakeFlag;
  river.substepCount = substepCount;

  // A cell reported by `computedElsewhere` is left before anything is written for it, so not even
  // the flux copy at the end of the loop or the control cell's flag is touched here.
  const ColumnRange range = rowRange(r);
  for (int c = range.first; c <= range.last; ++c) {
    if (computedElsewhere(r, c)) continue;
    // Messages and the control cell name the cell itself, also in the pseudo-row.
    int shownRow = r;
    int shownCol = c;
    placeOf(r, c, shownRow, shownCol);
    // The control cell's rows come from a computed column: none in a
    // spin-up by response units, where most cells are copies.
    const bool isControl =
        spinUpSwitch == 0 && shownRow == controlRow && shownCol == controlColumn;
    // `drawRow` must be tested first: it is what ensures that the link grid exists. Zero and
    // negative links, such as a no-data code of -9999, draw nothing.
    const bool draws = drawRow && linked.riverLinks[r][c] > 0.0;
    // The control cell gets its rows whether it is computed, glacierized or
    // skipped; values of a column that was not computed are no-data.
    if (isControl) setControlColumnValues(nodata);
    if (isActiveCell(r, c) && !copiesItsMaster(shownRow, shownCol)) {
      // The clamp also handles no-data: a code of -9999 becomes 0, so the cell counts as free of
      // ice. Only a fraction of 1 or more skips the column; a cell with 0.6 is solved like any
      // other.
      const double glacier =
          std::clamp(valueOr(linked.glacierFraction, r, c, 0.0), 0.0, 1.0);
      const int zone = zoneIndexByCode[static_cast<int>(zoneGrid[r][c])];
      const auto sub = static_cast<std::size_t>(zone);
      if (glacier >= 1.0) {
        // A fully glacierized cell moves no water through a soil column.
        for (GridMatrix grid :
             {g.drainage, g.ponding, linked.realEvaporation, g.infiltrationExcess,
              g.totalInfiltration, g.directflow, g.interflow, g.macropore, g.recharge,
              g.capillaryRise, g.percolation, g.substeps, g.baseflow, g.riverInfiltration,
              g.riverExfiltration, g.pondInput, g.pondEvaporation, g.pondToSoil,
              g.pondOverflow}) {
          // The sums are set to 0 here, not added to. Water contents, heads, temperatures and the
          // groundwater level of the cell are not in the list and keep their values.
          if (grid != nullptr) grid[r][c] = 0.0;
        }
        for (GridMatrix grid : linked.realTranspiration) {
          if (grid != nullptr) grid[r][c] = 0.0;
        }
        if (isControl) setControlColumnValues(0.0);
      } else {
        // Load the column.
        const SoilTypeRecord& soil = soilOf(r, c);
        p.soil = &soil;
        double* theta = g.theta[r][c];
        double* heads = g.hydraulicHeads[r][c];
        double* z = g.geodeticHeads[r][c];
        double* q = g.qDown[r][c];
        for (int k = 0; k <= n; ++k) {
          // Model layers below the last one of the soil type take over its properties: with 20
          // soil layers and `n` = 30, layers 21 to 30 all read entry 20. Index 0 lies above the
          // first real layer and gets no thickness, so it adds nothing to sums over depth.
          const auto i = static_cast<std::size_t>(std::min(k, soil.layerCount));
          col.thickness[k] = k == 0 ? 0.0 : soil.thickness[i];
          col.thetaSat[k] = soil.theta_sat[i];
          col.thetaRes[k] = soil.theta_res[i];
          col.theta[k] = theta[k];
          col.hydraulicHead[k] = heads[k];
          col.geodeticHead[k] = z[k];
          col.flux[k] = q[k];
        }
        if (heatOn) {
          for (int k = 0; k <= n; ++k) {
            w.heat.temperature[k] = soilTemperature[r][c][k];
            w.heat.SE[k] = soilSE[r][c][k];
          }
          // Has to be renewed for each cell, as `s` still holds the heat data of the cell solved
          // before.
          s.heat = heatCellOf(r, c);
        }
        if (nsnow > 0) loadSnowColumn(r, c, snow, w, s);
        ColumnCell cell;
        cell.groundwaterDistance = g.groundwaterDistance[r][c];
        cell.permafrostThawDepth = valueOr(linked.permafrostThawDepth, r, c, kColumnNodata);
        cell.drainageGrid = linked.drainageDepth != nullptr;
        if (cell.drainageGrid) {
          cell.drainageDistance = linked.drainageDistance[r][c];
          const SoilGrid* level = findOwnGrid("drainage_level");
          cell.drainageLevel = level != nullptr ? static_cast<int>(level->data()[r][c]) : 0;
        }
        cell.tangensBeta = valueOr(g.tangensBeta, r, c, 0.0);
        cell.channelDensity = channelDensity[sub];
        // -9999 stands for no clay layer. Otherwise the layer is the first whose lower edge
        // reaches the clay depth: with layers of 0.5 m and clay at 1.2 m the edges are 0.5, 1.0
        // and 1.5 m, which gives layer 3. Clay deeper than the column falls back to the bottom
        // layer `n`.
        cell.clayLayer = -9999;
        const double clay = valueOr(linked.clayDepth, r, c, 0.0);
        if (clay > 0.0) {
          double depth = 0.0;
          cell.clayLayer = n;
          for (int k = 1; k <= n; ++k) {
            depth += col.thickness[k];
            if (depth >= clay) {
              cell.clayLayer = k;
              break;
            }
          }
        }

        // The cell's inputs of this sub-step.
        s.waterInput = valueOr(waterInputGrid, r, c, 0.0) / N;
        s.siltingUp = valueOr(linked.siltingUp, r, c, 0.0);
        s.soilEvaporationDemand = valueOr(linked.potentialEvaporation, r, c, 0.0) / N;
        // A layered snow pack takes all the water input: none bypasses it.
        s.snowSolid = nsnow > 0 ? -1.0 : valueOr(linked.snowStorageSolid, r, c, -1.0);
        s.snowRunoffFraction = snowRunoffFraction[sub];
        for (int k = 1; k <= layers; ++k) {
          const auto at = static_cast<std::size_t>(k);
          ColumnVegetationLayer& v = s.vegetation[at];
          const GridMatrix landuse = linked.landuse[at];
          // `present` decides whether the rest of the entry counts: for an absent layer the loop
          // goes on before the vegetation is reset, so the values of an earlier cell remain in it.
          v.present = landuse != nullptr && landuse[r][c] != nodata;
          s.potentialTranspiration[at] = valueOr(linked.potentialTranspiration[at], r, c, 0.0) / N;
          if (!v.present) continue;
          // Without a land use table the defaults must apply, not the table values of the previous
          // cell. With a table, the land use code of the grid is used directly as the index of the
          // record.
          v.vegetation = Vegetation{};
          if (landuseTable != nullptr) {
            const LanduseRecord& use = landuseTable[static_cast<int>(landuse[r][c])];
            v.vegetation.rootDist = use.RootDist;
            v.vegetation.hReduDry = use.HReduDry;
            v.vegetation.tReduWet = use.TReduWet;
            v.vegetation.limitReduWet = use.LimitReduWet;
          }
          v.vegetation.rootDepth = valueOr(linked.rootDepth[at], r, c, 0.0);
          // Missing grids mean full cover but a root depth of 0.
          v.vegetation.cover = valueOr(linked.vegetationCoverage[at], r, c, 1.0);
        }
        s.maxPond = valueOr(linked.maxPonding, r, c, 0.0);
        s.pond = valueOr(g.ponding, r, c, 0.0);
        s.lakeCell = lakeCodes != nullptr && lakeCodes[r][c] != nodata;
        s.externalTable = externalTable != nullptr && externalTable[r][c] != nodata;
        // Set per cell, overriding the value given before the loop: the external table may cover
        // only part of the cells, and a covered one must not hand its setting on to the next.
        s.baseflowCoupled = groundwaterCoupled || s.externalTable;
        s.qbReduction = qbReduction[sub];
        s.kelsqlatInverse = kelsqlatInverse[sub];
        // Baseflow is carried from one sub-step to the next: it is loaded here and later replaced
        // by `f.baseflow`, not summed like directflow and interflow.
        s.baseflow = g.baseflow[r][c];
        s.groundwaterLevel = g.groundwaterLevel[r][c];
        s.thetaInGwLevel = g.thetaInGwLevel[r][c];
        // Stays null unless the cell draws; the bookkeeping after the solution depends on it. It
        // points into `riverFlowRecords`, so that vector must not be resized while the cell is
        // being solved.
        RiverFlowRecord* drawnFrom = nullptr;
        if (rivers) {
          river.depth = linked.riverDepth[r][c];
          river.width = linked.riverWidth[r][c];
          river.kolmation = linked.riverKolmation[r][c];
          river.lakeCell = s.lakeCell;
          river.pondingStorage = s.pond;
          // Reset for each cell, since `river` is shared by the row. A lake whose code is not in
          // `lakeLevels` thus stays without a known level instead of using that of another lake.
          river.lakeLevelKnown = false;
          if (s.lakeCell) {
            const double code = lakeCodes[r][c];
            for (const auto& [lake, level] : lakeLevels) {
              if (lake != code) continue;
              river.lakeLevelKnown = true;
              river.lakeLevel = level;
            }
          }
          river.subbasin = 0;
          // The three aquifer grids count only together; if one is missing, all three values are
          // 0.
          const bool aquifer = linked.aquiferLeakage != nullptr &&
                               linked.aquiferHead != nullptr && linked.aquiferStorage != nullptr;
          river.aquiferLeakage = aquifer ? linked.aquiferLeakage[r][c] : 0.0;
          river.aquiferHead = aquifer ? linked.aquiferHead[r][c] : 0.0;
          river.aquiferStorage = aquifer ? linked.aquiferStorage[r][c] : 0.0;
          if (draws) {
            river.subbasin = riverSubbasinOf(linked.riverLinks[r][c]);
            drawnFrom = &riverFlowRecords[static_cast<std::size_t>(river.subbasin)];
            river.discharge = drawnFrom->flowm3s;
            river.velocity = drawnFrom->speed;
            // Hands over what earlier cells took from the same record, so the result depends on
            // the order in which the cells are computed.
            river.drawn = drawnFrom->riverExchange;
          }
          cell.river = &river;
        }

        if (w.tracers) loadColumnTracers(r, c, col, *w.tracers);
        dump.startCell(c, &s, shownRow, shownCol);
        // Advances the column in `w` and the state in `s`, and leaves the fluxes in `f`.
        // `plan.water` is the number of water sub-steps used; the river draw, the `substeps` grid
        // and the control cell's values rely on it or on its `mmPerSubstep`.
        const SubstepPlan plan = solveColumn(p, cell, w, s, settings, f);
        if (w.tracers) {
          storeColumnTracers(r, c, *w.tracers, f.directFlow);
          addTracerRunoff(r, c, f.directFlow, f.interflow, *w.tracers);
          // The row keeps the first cell whose transport saw the raised
          // floating-point-error flag; it is reported after the row loop.
          FloatingPointNote& rowNote =
              floatingPointNotes[static_cast<std::size_t>(r - notesFirstRow)];
          if (w.tracers->floatingPoint.seen && !rowNote.seen) {
            rowNote = w.tracers->floatingPoint;
            rowNote.i1 = shownRow;
            rowNote.i2 = shownCol;
          }
        }
        // The river water the cell drew, as a mean rate over its water
        // sub-steps, counts against what its river allows the cells after it.
        if (drawnFrom != nullptr) {
          // The rate is summed over the water sub-steps, hence the division. With a cell size of
          // 100, a summed rate of 0.000004 and 4 water sub-steps, the record grows by 10000 x
          // 0.000004 / 4 = 0.01.
          drawnFrom->riverExchange += cellsize * cellsize * f.riverInfiltrationRate / plan.water;
        }

        // Store the column and the cell's values back.
        for (int k = 1; k <= n; ++k) {
          theta[k] = col.theta[k];
          heads[k] = col.hydraulicHead[k];
          q[k] = col.flux[k];
        }
        if (heatOn) {
          for (int k = 1; k <= n; ++k) {
            soilTemperature[r][c][k] = w.heat.temperature[k];
            soilSE[r][c][k] = w.heat.SE[k];
          }
          if (thawDepthGrid != nullptr) thawDepthGrid[r][c] = f.thawDepth;
          if (frozenSoilGrid != nullptr) {
            frozenSoilGrid[r][c] = f.frozenInGroundwater;
            // Frozen ground at the column's bottom switches the leakage
            // between the aquifer's first two layers.
            const GridMatrix bed =
                f.deepestLayerFrozen ? linked.colmationFrozen : linked.colmationUnfrozen;
            if (linked.colmation != nullptr && bed != nullptr) {
              linked.colmation[r][c] = bed[r][c];
            }
          }
        }
        g.groundwaterLevel[r][c] = s.groundwaterLevel;
        g.groundwaterDistance[r][c] = cell.groundwaterDistance;
        if (rivers && g.riverDrain != nullptr && g.riverDrainLevel != nullptr) {
          // As the next step's exchange will see the river: with the pond
          // the cell ends this one with.
          river.pondingStorage = s.pond;
          g.riverDrain[r][c] = riverDrainCoefficient(p, river);
          g.riverDrainLevel[r][c] = riverDrainLevel(col, river);
        }
        g.thetaInGwLevel[r][c] = s.thetaInGwLevel;
        g.baseflow[r][c] = f.baseflow;
        if (g.ponding != nullptr) g.ponding[r][c] = s.pond;
        // One test covers four grids: `pondInput`, `pondEvaporation`, `pondToSoil` and
        // `pondOverflow` have to be allocated together.
        if (g.pondInput != nullptr) {
          g.pondInput[r][c] += f.pondInput;
          g.pondEvaporation[r][c] += f.pondEvaporation;
          g.pondToSoil[r][c] += f.pondToSoil;
          g.pondOverflow[r][c] += f.pondOverflow;
        }
        // From here on the fluxes are added, so the grids hold totals over the sub-steps solved so
        // far. They are not cleared in this branch; a new step must start with them at zero.
        g.directflow[r][c] += f.directFlow;
        g.interflow[r][c] += f.interflow;
        if (g.drainage != nullptr) g.drainage[r][c] += f.drainage;
        g.macropore[r][c] += f.macropore;
        g.recharge[r][c] += f.recharge;
        g.percolation[r][c] += f.percolation;
        g.capillaryRise[r][c] += f.capillaryRise;
        g.infiltrationExcess[r][c] += f.infiltrationExcess;
        g.totalInfiltration[r][c] += f.totalInfiltration;
        if (g.riverInfiltration != nullptr) g.riverInfiltration[r][c] += f.riverInfiltration;
        if (g.riverExfiltration != nullptr) g.riverExfiltration[r][c] += f.riverExfiltration;
        if (linked.realEvaporation != nullptr) linked.realEvaporation[r][c] += f.soilEvaporation;
        if (nsnow > 0) storeSnowColumn(r, c, snow, w, s, f);
        // Starts at 0, unlike the loading loop, as the solver also delivers an entry 0 of the
        // transpiration.
        for (int k = 0; k <= layers; ++k) {
          const GridMatrix real = linked.realTranspiration[static_cast<std::size_t>(k)];
          if (real != nullptr) real[r][c] += f.transpiration[static_cast<std::size_t>(k)];
        }

        // Summaries of the column.
        const double root = f.rootDepth;  // [m]
        // Mode 1 yields an amount that grows with depth, so it is divided by the root depth here
        // and turned into mm for `sb2`; mode 0 below is used as a mean without division. Without
        // roots the top layer stands in, which also avoids dividing by zero.
        g.sb1[r][c] = root > 0.0 ? layerMeanBetweenDepths(soil, col.theta, 1, 0.0, root) / root
                                 : col.theta[1];
        const double rootMean =
            root > 0.0 ? layerMeanBetweenDepths(soil, col.theta, 0, 0.0, root) : 1.0;
        g.meanThetaRootZone[r][c] = soil.getSuctionForTheta(1, rootMean);
        g.sb2[r][c] = kMmPerM * layerMeanBetweenDepths(soil, col.theta, 1, 0.0, kWholeColumn);
        g.root[r][c] = kMmPerM * root;
        if (g.substeps != nullptr) g.substeps[r][c] = plan.water;
        if (linked.gwStorageCoefficient != nullptr) {
          // The level serves as a layer index, so it is cut to a whole number and kept within the
          // column: 0 becomes 1, and anything below the bottom becomes `n`.
          const int level = std::clamp(static_cast<int>(s.groundwaterLevel), 1, n);
          linked.gwStorageCoefficient[r][c] =
              tableStorageCoefficient(col.thetaSat[level], w.fieldCapacity[level]);
        }
        if (irrigation != nullptr && linked.etRatio != nullptr) {
          double potential = 0.0;
          double real = 0.0;
          for (int k = 1; k <= layers; ++k) {
            potential += valueOr(linked.potentialTranspiration[static_cast<std::size_t>(k)], r, c,
                                 0.0);
            // This is the sum up to the present sub-step, while the potential is that of the whole
            // step. The ratio is overwritten each time and compares like with like only after the
            // last sub-step. It needs the transpiration and `sb1` stored above.
            real += valueOr(linked.realTranspiration[static_cast<std::size_t>(k)], r, c, 0.0);
          }
          const bool dry = g.sbHigh != nullptr && g.sbHigh[r][c] > g.sb1[r][c];
          // Cells that are not dry, and those without potential transpiration, get 1, meaning no
          // shortage; this also keeps the divisor above zero. With a potential of 4 mm and 3 mm
          // transpired, a dry cell gets 0.75.
          linked.etRatio[r][c] = dry && potential > 0.0 ? real / potential : 1.0;
        }
        // One line for every water sub-step that needed many iterations.
        for (const IterationNote& note : f.longIterations) {
          char line[160];
          std::snprintf(line, sizeof line,
                        "%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n",
                        static_cast<int>(currentDate.day), static_cast<int>(currentDate.month),
                        static_cast<int>(currentDate.hour), shownRow, shownCol, note.iterations,
                        note.error);
          logLines.emplace_back(line);
        }
        if (isControl) {
          // What each layer gave the atmosphere over the step; the interflow
          // and the infiltration of the last water sub-step.
          const double mm = plan.mmPerSubstep;
          for (int k = 0; k <= n; ++k) {
            controlEtrRow[static_cast<std::size_t>(k)] = w.etTaken[k];
            if (k > 0) controlInterflowRow[static_cast<std::size_t>(k)] = col.lateralFlux[k] * mm;
          }
          // The sign is turned because a negative flux at index 0 counts as infiltration: -2 with
          // 0.5 mm per unit gives 1 mm.
          controlSurfaceInfiltration = -col.flux[0] * mm;
        }
      }
    }
    // Stands outside the active-cell test, so skipped and glacierized cells also pass on the top
    // value of their flux stack, provided they have one.
    if (g.qDownGrid != nullptr && g.qDown[r][c] != nullptr) {
      g.qDownGrid[r][c] = g.qDown[r][c][0];
      if (g.qDownExt != nullptr) g.qDownExt[r][c] = g.qDown[r][c][0];
    }
    if (isControl) controlCellVisited = true;
  }
}
