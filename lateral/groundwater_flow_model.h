#pragma once
// Saturated groundwater flow in one or more aquifer layers below the land
// surface (`gwflowclass`), on the model grid with a finite-difference scheme
// per layer: storage change, lateral flow through inter-cell conductances,
// leakage between layers, boundary inflow and fixed heads, time-weighted
// with `alpha`.
//
// Coupling with the unsaturated zone runs through registry grids only: the
// head of layer 1 starts every sub-step at "[elevation_model]" +
// "groundwater_distance"; after the sub-step the rate at which layer 1 lost
// storage is written into "baseflow"; the heads are published as
// "gw_head_<k>". Grids of other sub-models that are absent count as zero.
//
// Implemented by concern:
//   groundwater_flow_setup.cpp        section, grids, initial heads, lakes, teardown
//   groundwater_flow_conductances.cpp leakage, conductances and cell flows
//   groundwater_flow_solvers.cpp      the sub-step, the point and row solvers
//   groundwater_flow_balance.cpp      cell balance and tracer transport
//   groundwater_flow_outputs.cpp      grid output, control point file

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/submodel.h"

struct RiverFlowRecord;
struct ParameterGridRange;

// The values the aquifers' parameter grids may hold (a layer number follows
// each name), for the grids' cells and their default values.
std::span<const ParameterGridRange> groundwaterGridRanges();
class StatisticsRegistry;

// Solves a tridiagonal system in place by the Thomas algorithm: `lower` is
// the sub-diagonal (lower[0] unused), `diagonal` the diagonal (overwritten),
// `upper` the super-diagonal (upper[m-1] unused), `rhs` the right-hand side
// (overwritten); the solution goes to `x`. All spans have m values.
void solveTridiagonal(const double* lower, double* diagonal, const double* upper, double* rhs,
                      double* x, int m);

// The grids of one aquifer layer.
struct GroundwaterLayer {
  // Owned grids, registered under the names in the comments (<k>: layer).
  OwnedGrid head;             // [m] "gw_head_<k>"
  OwnedGrid headOld;          // [m] "gw_head_old_<k>": heads at the sub-step start
  OwnedGrid headOldOld;       // [m] "gw_head_old_old_<k>": start of the previous sub-step
  OwnedGrid headPrevIter;     // [m] "gw_head_prev_iter_<k>": previous iterate
  OwnedGrid transmissivityX;  // [m2/s] "gw_transmissivity_x_<k>": conductance (r,c)-(r,c+1)
  OwnedGrid transmissivityY;  // [m2/s] "gw_transmissivity_y_<k>": conductance (r,c)-(r+1,c)
  OwnedGrid flowX;            // [m/s] "gw_flow_x_<k>": Darcy flux towards increasing column
  OwnedGrid flowY;            // [m/s] "gw_flow_y_<k>": Darcy flux towards increasing row
  OwnedGrid balance;          // [mm] "gw_balance<k>": storage change left unexplained
  OwnedGrid leakage;          // [m/s] "gw_leakage_<k>": flux from layer k+1 up into k
  OwnedGrid aquiferTop;       // [m] "aquifer_upper_limit<k>"
  OwnedGrid flowHead;         // [m] "gw_flow_head_<k>": heads the sub-step's flows follow
  // Registry entries of the owned grids, in the order above.
  std::vector<int> registryIndex;

  // Grids of the set-up, not owned.
  GridMatrix aquiferThickness = nullptr;    // [m] "aquifer_thickness_<k>"
  GridMatrix conductivityX = nullptr;       // [m/s] "gw_k_x_<k>"
  GridMatrix conductivityY = nullptr;       // [m/s] "gw_k_y_<k>"
  GridMatrix storageCoefficient = nullptr;  // [-] "gw_storage_coeff_<k>"
  GridMatrix fixedHead = nullptr;           // [m] "gw_boundary_fix_h_<k>", nodata: free
  GridMatrix fixedFlux = nullptr;           // [m/s] "gw_boundary_fix_q_<k>" inflow, nodata: none
  GridMatrix leakageCoefficient = nullptr;  // [1/s] "gw_kolmation_<k>" towards layer k+1

  // Output names and write codes of the section.
  std::string headGridName;
  int headWriteCode = 0;
  std::string xFlowGridName;
  int xFlowWriteCode = 0;
  std::string yFlowGridName;
  int yFlowWriteCode = 0;
  std::string balanceGridName;
  int balanceWriteCode = 0;
};

// One tracer carried with the groundwater.
struct GroundwaterTracer {
  double decayFactor = 1.0;  // [-] fraction left after one sub-step
  bool radioactive = false;
  // Per layer 1..n (0 unused).
  std::vector<std::vector<ZoneRecord>> zones;
  std::vector<std::unique_ptr<zonalstatistic>> statistics;
  std::vector<std::string> statisticsFileName;
  std::vector<OwnedGrid> concentration;  // concentration of the layer's water
  std::vector<std::string> gridFileName;
  std::vector<int> concentrationIndex;
  OwnedGrid scratch;  // new concentrations of the layer being transported
  int scratchIndex = 0;
  // New concentrations of the layer above the one being transported, kept
  // until that layer has taken the old ones of the layer above.
  OwnedGrid pending;
};

class gwflowclass : public teilmodellklasse {
 public:
  gwflowclass(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
              int statisticsRegistrySize, const std::string& moduleName,
              const SubmodelSettings& settings);
  ~gwflowclass() override;

  void deleteModule() override;
  void setSubstepCount(int count) override { substepCount = count; }
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  void releaseTracerGrids() override;
  // One sub-step of Δt seconds.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;

  virtual void initializeLakes(const std::string& section);
  virtual void computeConductances();
  virtual void writeControlPointFluxes();
  virtual void computeCellFlows();
  // One sweep of the point iteration over layer k with the terms that the
  // sub-step's solve of the layer prepared; returns the largest (scaled)
  // head change.
  virtual double sweepGaussSeidel(int k);
  // Solves every row of layer k as tridiagonal systems; returns the largest
  // head change.
  virtual double sweepRowTridiagonal(int k);
  // Cells whose change of this sub-step (a - b) reverses the change of the
  // previous one (b - c), both beyond maxErrorAllowed.
  virtual double countOscillations(GridMatrix a, GridMatrix b, GridMatrix c);
  virtual void beginStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                         std::int64_t year);
  virtual void writeStepOutputs(std::int64_t hour, std::int64_t day, std::int64_t month,
                                std::int64_t year);
  virtual void linkQg(double** totalRunoff);
  virtual void linkRiverFlowRecords(RiverFlowRecord* records);
  virtual void flushOutputs();

  // --- settings ---------------------------------------------------------------
  int solverMethod = 0;          // 1 point iteration, 2 row-wise tridiagonal, else none
  int maxIterations = 0;         // sweeps per layer and sub-step (method 1)
  double maxErrorAllowed = 0.0;  // [m] stop criterion of method 1, oscillation threshold
  double alpha = 1.0;            // [-] weight of the new heads
  double sorParameter = 1.0;     // [-] relaxation factor of method 1
  int dynamicRelaxation = 0;     // 1: per-cell relaxation factors
  int layerCount = 0;            // n
  int controlRow = 0;            // control cell; 0 0 for none
  int controlColumn = 0;
  std::string controlPointFileName;
  int usePondFlag = 0;
  int pondsActive = 0;
  double frozenDepthScaling = 1.0;  // [-] factor on the frozen depth of layer 1
  int lakeFlowControl = 0;
  int lakeInitMethod = 0;
  double cellSizeX = 0.0;  // [m]
  double cellSizeY = 0.0;  // [m]

  // --- grids of other sub-models (not owned; null when absent) -----------------
  GridMatrix elevation = nullptr;            // [m] "[elevation_model]"
  GridMatrix rechargeGrid = nullptr;         // "groundwater_recharge" (not used)
  GridMatrix groundwaterDistance = nullptr;  // [m] head of layer 1 minus elevation
  // What the soil's rivers draw from the columns of layer 1: the rate
  // coefficient [1/s] (0: no river) and the river bottom [m].
  GridMatrix riverDrain = nullptr;       // "river_drain_coefficient"
  GridMatrix riverDrainLevel = nullptr;  // "river_drain_level"
  GridMatrix soilTypes = nullptr;            // "soil_types"
  GridMatrix baseflowGrid = nullptr;         // [m/s] "baseflow"
  GridMatrix cellSizeXGrid = nullptr;        // [m] "CellSizeX"
  GridMatrix cellSizeYGrid = nullptr;        // [m] "CellSizeY"
  GridMatrix glacierGrid = nullptr;          // [-] "GlacierizedCells" or "ice_firn"
  GridMatrix pondingStorage = nullptr;       // [mm] "ponding_storage"
  GridMatrix thawDepthGrid = nullptr;        // [m] thaw depth (negative below ground)
  GridMatrix frozenSoilGrid = nullptr;       // [m] frozen depth in the groundwater
  GridMatrix siltingUpStorage = nullptr;     // [mm] "SurfStorSiltingUp"
  GridMatrix lakeCodes = nullptr;            // "lake_codes"
  int baseflowIndex = 0;                     // registry entry of "baseflow"

  std::vector<GroundwaterLayer> layers;  // 1..layerCount, 0 unused

  // --- iteration diagnostics ---------------------------------------------------
  int substepOfStep = 0;  // sub-steps since beginStep, for the convergence warning
  int oscillationCount = 0;
  double oscillationSum = 0.0;
  double oscillationMax = 0.0;
  int iterationCount = 0;
  double relaxationSum = 0.0;
  double relaxationCount = 0.0;
  double lastError = 0.0;

  // --- control point -------------------------------------------------------------
  struct ControlRecord {
    std::int64_t year = 0, month = 0, day = 0, hour = 0;
    std::vector<double> values;  // 1..6n, 0 unused
  };
  std::uint64_t controlRowsPerBuffer = 0;
  std::vector<ControlRecord> controlBuffer;  // 1..controlRowsPerBuffer, 0 unused
  std::uint64_t controlRowsBuffered = 0;

  std::vector<GroundwaterTracer> tracers;  // 1..tracerCount, 0 unused

  double** qg = nullptr;                        // stored, not read
  RiverFlowRecord* riverFlowRecords = nullptr;  // stored, not read

  // --- helpers shared by the source files ----------------------------------------
  // Δt of the scheme [s].
  double timeStepSeconds() const;
  bool isActive(int r, int c) const;
  // Glacier fraction clamped to 0..1, 0 without a glacier grid.
  double glacierFraction(int r, int c) const;
  double dxAt(int r, int c) const;
  double dyAt(int r, int c) const;
  bool zoneValid(int r, int c) const { return zoneGrid[r][c] != nodata; }
  bool ownRegion(int r, int c) const;
  // Start head of layer 1 from the unsaturated zone's groundwater table [m].
  void requireStartHeads(const std::string& fileName, GridMatrix heads,
                         const std::string& internalName);
  double layer1StartHead(int r, int c) const;
  // Net vertical inflow of layer k per area [m/s].
  double leakageInflow(int k, int r, int c) const;
  // Inflow of the fixed boundary flux [m/s], 0 where none.
  double boundaryInflow(int k, int r, int c) const;
  // First and last row of the grids with halo rows.
  int haloFirstRow() const { return firstRow > 1 ? firstRow - 1 : firstRow; }
  int haloLastRow() const { return lastRow < nrows ? lastRow + 1 : lastRow; }
  int firstColumn(int r) const;
  int lastColumn(int r) const;

 private:
  void readSection();
  void readPondFlag();
  void readTuningSection();
  void linkInputGrids();
  void takeLayer1ThicknessFromSoil();
  void createOwnedGrids();
  void createControlPointFile();
  void computeLeakage();
  void prepareLayer(int k);
  void solveLayer(int k, std::int64_t hour, std::int64_t day, std::int64_t month,
                  std::int64_t year);
  // Fills pointCells with what the sweeps of the point iteration over layer
  // k take unchanged from sweep to sweep within the sub-step.
  void preparePointIteration(int k);
  void closeLayerBalance(int k);
  void writeBaseflow();
  void balanceAndTransport(int k);
  // New heads and concentrations of layer k become the state; the
  // concentrations come from the pending grids or from the scratch grids.
  void takeOver(int k, bool fromPending);
  void keepPendingConcentrations();
  void bufferControlRow();
  // A grid of this module's rows (halo or handled) filled with `value`.
  OwnedGrid newGrid(bool halo, double value) const;
  // Registers `grid` in the first free registry entry; returns the entry.
  int registerOwned(const std::string& fileName, const OwnedGrid& grid,
                    const std::string& internalName, int writeCode);
  GridMatrix linkedGrid(const std::string& name) const;   // required
  GridMatrix optionalGrid(const std::string& name) const;  // null when absent
  bool controlCellHere() const;

  StatisticsRegistry* statisticsRegistry_ = nullptr;

  // One cell of the point iteration, with the terms of its new head that
  // stay the same in every sweep of a sub-step (the conductances, the storage
  // and the sources are fixed while the heads are iterated).
  struct PointCell {
    int col = 0;
    bool fixed = false;        // the cell has a fixed head, which the sweep sets
    bool confined = false;     // head of the sub-step start at or above the layer top
    double fixedHead = 0.0;    // [m]
    double cN = 0.0, cS = 0.0, cE = 0.0, cW = 0.0;  // [m2/s] weights of the neighbours
    double oldHeadTerm = 0.0;  // [m3/s] (1 - alpha) (cN + cS + cE + cW) h_old
    double sourceTerm = 0.0;   // [m3/s] A q
    double denominator = 0.0;  // [m2/s] alpha (cN + cS + cE + cW) + S A / dt
    double storageTerm = 0.0;  // [m2/s] S A / dt
  };
  // The cells of a layer in sweep order: per row and colour (cells with row +
  // column even, then odd) the slice pointStart[i] .. pointStart[i] +
  // pointCount[i], i = 2 (row - firstRow) + colour.
  std::vector<PointCell> pointCells;
  std::vector<std::size_t> pointStart;
  std::vector<std::size_t> pointCount;
};
