#pragma once
// Two-dimensional overland flow `surfaceroutingclass` (section
// [SurfaceRoutingModel]): the surface water that the unsaturated zone leaves
// in "directflow" flows from cell to cell down the slopes in adaptive
// sub-steps until it reaches a river cell, where it becomes the cell's
// direct flow. The direct flow of the river cells and the interflow then
// pass the flow-travel-time zones and two linear storages per subbasin; the
// subbasin's total runoff `Qg` is what discharge routing reads while surface
// routing is on.
//
// Flow-path methods:
//   1..5  kinematic: each cell sends its water to its eight neighbours by flow
//         weights from the slope (1, 3 split, 2, 4, 5 one direction; 3..5 use
//         the water surface), with Manning-Strickler velocities
//   6     diffusive: implicit head equation over the four faces
//
// Every phase of a sub-step reads one set of grids and writes another (or
// only the cell's own entries), so the results do not depend on the number
// of threads.
//
// Implemented by concern:
//   surface_routing_setup.cpp      construction: items, grids, roughness,
//                                  plan curvature, statistics tables, links
//   surface_routing_paths.cpp      slope, aspect and flow weights
//   surface_routing_velocity.cpp   velocities, friction, outflows, cell finish
//   surface_routing_step.cpp       the time step with its adaptive sub-steps
//   surface_routing_diffusive.cpp  the diffusive method and the head dump
//   surface_routing_zones.cpp      flow-time zones and subbasin storages
//   surface_routing_storage.cpp    the restart section of the storage file
//   surface_routing_tracers.cpp    tracer grids and the tracer mass carried
//                                  with the surface water

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/flow_time_zone.h"
#include "core/statistics_registry.h"
#include "core/submodel.h"

// Fastest water runs over a surface [m/s]: beyond any flood wave; a stored
// velocity above it is no velocity the model computed.
inline constexpr double kFastestSurfaceVelocity = 100.0;

// A per-subbasin sum of one sub-step: count and sum.
struct SurfaceStepSum {
  double count = 0.0;
  double sum = 0.0;
};

class surfaceroutingclass : public teilmodellklasse {
 public:
  // Direction offsets 1..8 clockwise from north (index 0 unused).
  static constexpr int kRowOffset[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
  static constexpr int kColOffset[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
  // Opposite direction of 1..8 (N-S, NE-SW, E-W, SE-NW).
  static constexpr int kOpposite[9] = {0, 5, 6, 7, 8, 1, 2, 3, 4};
  static constexpr int kLevels = 10;  // levels 1..10 of the stacks, level 0 in front

  // Stores 0 or the failure code in `error` (2 glacier grids, 10 method,
  // 11 close, 12 registry full, 17 item, 33 grid missing, 103 anything else).
  surfaceroutingclass(int& error, DiagnosticsStream* diagnostics,
                      StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                      const std::string& moduleName, const SubmodelSettings& settings);
  ~surfaceroutingclass() override;

  void setSubstepCount(int count) override { substepCount = count; }
  virtual void setDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                              std::int64_t maxDumpFiles);
  // The unsaturated zone's baseflow [mm per step] per component and
  // subbasin and its storage constants of direct flow and interflow [min];
  // kept only while the module is on.
  virtual void linkQBb(double** baseflow);
  virtual void linkKelsqd(double* constants);
  virtual void linkKelsqi(double* constants);

  // --- flow-time zones and subbasin storages (surface_routing_zones.cpp) ----
  virtual void buildFlowTimeZones();
  // Moves the water of every zone one zone towards the outlet.
  void shiftFlowTimeZones();
  virtual void routeSubbasinStorages(std::int64_t hour, std::int64_t day, std::int64_t month,
                                     std::int64_t year);
  // Total runoff [mm per step] per component and subbasin; null while off.
  virtual double** getQg();

  // --- restart section (surface_routing_storage.cpp) ------------------------
  virtual void readStorageContent(const std::string& fileName, int readCode);
  virtual void writeStorageContent(bool append);
  // Stops with 71: the file's value of `description` is not this run's;
  // `place` names the file, section and line where it stands.
  [[noreturn]] virtual void reportStorageMismatch(const std::string& description,
                                                  double controlValue, double fileValue,
                                                  const std::string& place = "");

  // --- the step (surface_routing_step.cpp) -----------------------------------
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  // Start of a model step: statistics rows, zone shift.
  virtual void beginTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                             std::int64_t year);
  // One driver sub-step of overland flow.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  // Largest stable sub-step [s] from the velocities of the last flow
  // computation; 1e36 when nothing flows.
  virtual double maxStableSubstep() const;
  // Sub-step length that divides the driver's sub-step `stepSeconds` whole,
  // given the stable length, within the limits.
  double chooseSubstep(double stepSeconds, double stable) const;
  virtual void flushStatistics();
  // End of the run: the restart section, then the grids; ends with deleteModule.
  virtual void releaseGrids(bool append);

  // --- flow paths (surface_routing_paths.cpp) ---------------------------------
  // Gradient, aspect [deg from north] and class (1 river, 2 interior,
  // 3 border) of a cell.
  virtual void computeSlopeAspect(int row, int col, double& gradient, double& aspect,
                                  int& cellClass) const;
  virtual void computeFlowWeights(int row, int col, int& cellClass, int substepCounter,
                                  double gradient, double aspect);
  // Methods 1 and 2 find the flow paths on the elevation model alone: a
  // cell's class, weights and main direction follow from the elevation, zone,
  // river and plan-curvature grids, which stay as they are during a run.
  // They are computed in the first sub-step of the run and kept; later
  // sub-steps only renew what changes (the stable weights count and the
  // water-surface level of the velocity stack).
  bool flowPathsFixed() const { return flowpathMethod == 1 || flowpathMethod == 2; }
  // Class of a cell whose flow path is kept (1 river, 2 interior, 3 border).
  signed char& fixedCellClass(int row, int col) {
    return fixedCellClasses[static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols + 2) +
                            static_cast<std::size_t>(col)];
  }
  // What computeFlowWeights writes for a cell whose flow path is kept.
  void reuseFlowPath(int row, int col, int substepCounter);
  // Mean of the valid (not nodata) neighbours into grid[row][col].
  virtual void fillFromNeighbourMean(int row, int col, GridMatrix grid) const;
  virtual void computePlanCurvature();

  // --- velocities and cell update (surface_routing_velocity.cpp) --------------
  virtual void computeCellOutflows(int row, int col, int substepCounter, int refreshMark,
                                   int cellClass);
  // Strickler coefficient N of v = N y^0.66667 r for the cell's land use.
  virtual double effectiveStrickler(int row, int col, int landuse, int cultivation, double v,
                                    double y, double residue, double slopeFactor) const;
  // Inflow and outflow [m3] of a cell over dt [s].
  virtual void gatherCellExchange(int row, int col, double dt, double& qIn, double& qOut) const;
  // A raised floating-point-error flag seen by a direction of a cell: the
  // first of each row is kept and reported after the parallel loop, in row
  // order, as code 99 with the direction, weight, velocity and outflow.
  void noteFloatingPointError(int row, int col, int direction, double weight, double velocity,
                              double outflow);
  // Methods 1 to 5: storage update of a cell after a sub-step of dt [s].
  void finishCellKinematic(int row, int col, double dt);

  // --- diffusive method (surface_routing_diffusive.cpp) ----------------------
  virtual void runFlowpathSweep();
  // One sweep of the head equation; returns the largest head change [m].
  virtual double runVelocityIteration(int sweep, double dt);
  // The implicit head equation of a linked land cell over dt [s], from the
  // heads `before` of the sweep: scaled conductances c (N, E, S, W, [m2/s]),
  // effective neighbour heads e [m], the denominator D = dx dy / dt + Σ c
  // [m2/s] and the new head [m].
  struct HeadEquation {
    double dx = 0.0, dy = 0.0;                  // [m]
    double c[4] = {0.0, 0.0, 0.0, 0.0};
    double e[4] = {0.0, 0.0, 0.0, 0.0};
    double D = 0.0;
    double next = 0.0;
  };
  HeadEquation headEquation(int row, int col, double dt, GridMatrix before) const;
  virtual void runStateUpdate();
  void finishCellDiffusive(int row, int col, double dt);
  // Name of the dump file of a non-finite head.
  std::string dumpFileName(int row, int col, int sweep) const;

  // --- tracers (surface_routing_tracers.cpp) --------------------------------------
  // Links the soil's direct-flow and interflow concentration grids and the
  // silting-up model's tracer storages (own grids where that model has none).
  void linkTracerGrids();
  // Take-over of a cell: the tracer of the surface water becomes the cell's
  // stored concentration.
  void takeOverTracers(int row, int col);
  // Copies the stored concentrations, which the cell finish reads at the
  // neighbours while it rewrites them at the cell.
  void snapshotTracerConcentrations();
  // Methods 1 to 5: tracer part of the cell finish; `storageBefore` and
  // `storageAfter` [mm] the surface storage before and after the sub-step,
  // `qOut` [mm] the outflow before a deficit lowered it.
  void finishCellTracers(int row, int col, double dt, double storageBefore, double qOut,
                         double storageAfter, bool riverCell);
  // End of the call: concentrations handed to the silting-up storages and
  // added to the flow-time zones of subbasin s, zone f, for cell weight r.
  void accumulateTracers(int row, int col, int s, int f, double r);
  // Tracer concentration of every subbasin's total runoff, its table rows.
  void routeTracers();

  // --- cells ------------------------------------------------------------------
  bool isValidCell(int row, int col) const {
    return zoneGrid[row][col] != nodata &&
           (mpiRegionGrid == nullptr || mpiRegionGrid[row][col] == mpiRank);
  }
  bool isRiverCell(int row, int col) const {
    return riverDepthGrid[row][col] > 0.0 && riverWidthGrid[row][col] > 0.0;
  }
  bool inGrid(int row, int col) const { return row >= 1 && row <= nrows && col >= 1 && col <= ncols; }
  int subbasinOf(int row, int col) const {
    return zoneIndexByCode[static_cast<int>(zoneGrid[row][col])];
  }
  double cellWeight(int row, int col) const {
    return relCellArea != nullptr ? relCellArea[row][col] : 1.0;
  }
  double cellSizeX(int row, int col) const {
    return cellSizeXGrid != nullptr ? cellSizeXGrid[row][col] : cellsize;
  }
  double cellSizeY(int row, int col) const {
    return cellSizeYGrid != nullptr ? cellSizeYGrid[row][col] : cellsize;
  }
  // Land-use table position of the cell: the top layer holding a code; -1 none.
  int landuseOf(int row, int col) const;
  double driverSubstepSeconds() const;

  // --- settings -----------------------------------------------------------------
  int flowpathMethod = 0;
  struct StatisticSetting {
    std::string fileName;
    int code = 0;
    std::vector<ZoneRecord> zones;  // the table's zone-table copy, 0..zoneCount
    std::unique_ptr<zonalstatistic> table;
  };
  StatisticSetting qdsr, qisr, qbsr, qgsr, surfaceStorage;
  std::string velocityFileName, fluxesFileName;
  int velocityWriteCode = 0, fluxesWriteCode = 0;
  double aNlMaxError = 0.0;          // [m]
  int aNlMaxIterations = 0;
  double velocityMaxError = 0.0;     // [m/s]
  int velocityMaxIterations = 0;
  double minSubstep = 0.0;           // [s]
  double maxSubstep = 0.0;           // [s]
  double cropRoughnessMinDepth = 0.0;  // [m]
  double concentrationFactor = 1.0;  // [-]

  bool dumpMode = false;
  bool closeAfterDump = false;
  bool repairAfterDump = false;
  std::int64_t maxDumpFiles = 0;
  std::int64_t dumpCount = 0;
  std::string storageFileName;

  // --- grids from the registry (not owned) --------------------------------------
  GridMatrix elevationGrid = nullptr;   // [m]
  int landuseLayerCount = 1;
  std::vector<GridMatrix> landuseGrids;         // 1..L
  std::vector<GridMatrix> vegetationCoverGrids; // 1..L
  GridMatrix soilTypesGrid = nullptr;
  GridMatrix siltingUpStorageGrid = nullptr;  // "SurfStorSiltingUp" [mm]
  GridMatrix directflowGrid = nullptr;        // [mm]
  GridMatrix interflowGrid = nullptr;         // [mm]
  GridMatrix riverDepthGrid = nullptr;        // [m]
  GridMatrix riverWidthGrid = nullptr;        // [m]
  GridMatrix riverLinksGrid = nullptr;
  GridMatrix flowTimesGrid = nullptr;         // [steps] or none
  GridMatrix cellSizeXGrid = nullptr;         // [m] or none
  GridMatrix cellSizeYGrid = nullptr;         // [m] or none

  // --- own grids and stacks ------------------------------------------------------
  OwnedStack velocityStack, fluxesStack, weightsStack;
  OwnedGrid velocityGrid, fluxesGrid, weightsGrid;
  OwnedGrid headGrid, headOldGrid, roughnessXGrid, roughnessYGrid, manningCoeffGrid;
  OwnedGrid ownPlanCurvature, ownQIn, ownQOut, ownCriticalShearStress, ownSurfaceStorage;
  GridMatrix planCurvatureGrid = nullptr;
  GridMatrix qInGrid = nullptr;              // [m3], then [mm]
  GridMatrix qOutGrid = nullptr;             // [m3], then [mm]
  GridMatrix criticalShearStressGrid = nullptr;  // [N/m2]
  std::vector<int> ownGridIndices;           // registry entries to release
  // Copy of the heads of the previous sweep (diffusive method).
  OwnedGrid headSweepGrid;

  // --- per subbasin ----------------------------------------------------------------
  std::vector<double> maxFlowTime;  // 1..zoneCount: zones of the subbasin
  // [component][subbasin][zone 0..maxFlowTime]
  std::vector<std::vector<std::vector<FlowTimeZone>>> directZones, interflowZones;
  OwnedGrid directInflow, directOutflow, interflowInflow, interflowOutflow, Qg;
  double** linkedQBb = nullptr;      // not owned
  double* linkedKelsqd = nullptr;    // [min] not owned
  double* linkedKelsqi = nullptr;    // [min] not owned
  // Sub-step sums per subbasin: storage at the start and end [m], river inflow [mm].
  std::vector<SurfaceStepSum> storageAtStart, storageAtEnd, riverInflow;
  std::vector<double> vanishedStorage;  // [mm] per subbasin
  double currentSubstep = 0.0;          // [s]
  std::vector<FloatingPointNote> floatingPointNotes;  // per row 1..nrows

  // --- tracers, 1..T (element 0 unused) ---------------------------------------------
  // The soil's concentrations of direct flow and interflow (not owned); on
  // river cells "_CONC_QD_" holds tracer mass [mm * concentration] during a call.
  std::vector<GridMatrix> tracerConcQD, tracerConcQI;
  // Concentration of the water left on the surface ("concstor_tracer_<t>_SiltingUpModel").
  std::vector<GridMatrix> siltingUpTracerStorage;
  std::vector<int> siltingUpTracerGridIndex;  // own registry entry, -1 taken from the registry
  std::vector<OwnedGrid> ownSiltingUpTracer;
  bool siltingUpTracerLinked = false;         // every silting-up storage from the registry
  std::vector<OwnedGrid> tracerSnapshot;      // stored concentrations before the finish loop
  int lastSubstepCount = 0;             // sub-steps of the last call
  // Cell classes of the kept flow paths of methods 1 and 2, (nrows + 2) x
  // (ncols + 2) cells; empty until the first sub-step has computed them.
  std::vector<signed char> fixedCellClasses;

 private:
  void readItems();
  void adjustSubstepLimits();
  void createOwnGrids();
  // With the read control parameter 1: the velocities of the velocity stack's
  // file (levels 1..8) in every valid cell.
  void readStoredVelocities();
  void computeRoughness();
  void createStatisticsTables(StatisticsRegistry* registry);
  void createStatisticsTable(StatisticSetting& s, const std::string& heading, int precision,
                             StatisticsRegistry* registry);
  void linkStepGrids();
  void takeOverSurfaceWater();
  void sumStorage(std::vector<SurfaceStepSum>& sums, bool clipNegative, bool withRiverInflow,
                  double dt);
  void accumulateZones();
  void runKinematicSubstep(int counter, int refreshMark);
  void runDiffusiveSubstep(double dt);
};
