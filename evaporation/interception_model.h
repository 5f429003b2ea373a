#pragma once
// Interception model `interzeptionsmodellklasse`: the canopy store of every
// cell and vegetation layer. Each step the water reaching the canopy fills
// the store of each layer by the layer's cover fraction up to its capacity
// (mm per unit of leaf area index times the LAI); what does not fit, and the
// uncovered share, falls through to the next layer. The store evaporates up
// to the layer's potential transpiration (ones digit 1 of the method) or
// potential interception evaporation (ones digit 2), and that evaporation is
// taken out of "pot_transpiration"k in place.
//
// Methods: 1, 2 run after the snow model on "snowcover_outflow" (else
// "precipitation"); 11, 12 before the snow model on "precipitation", which
// then takes "throughfall0" as its input. 21, 22 first pass the
// precipitation through the snow held in the crowns (canopy snow model of
// the snow subsystem): the canopy keeps, sublimates, melts and unloads snow,
// and only the liquid part enters the liquid store; the snow model takes the
// unloaded snow ("Snow_canopy_unload_solid") and the sub-canopy weather.
// 31, 32 also solve the canopy energy balance for the canopy temperature.
//
// Grids per layer k = 0..n, layer 0 the cell (sums; throughfall of the
// lowest layer): "throughfall"k, "interception_evaporation"k [mm per step],
// "interception_storage"k [mm].
//
//   interception_model_setup.cpp  the section, links, own grids and tables, teardown
//   interception_model_step.cpp   the step and the cell balance
//   interception_canopy_snow.cpp  the canopy snow grids, tables and cell step
//   interception_start_state.cpp  the stores read back against this run's canopy

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/submodel.h"
#include "evaporation/grid_stack.h"
#include "evaporation/zone_statistic_table.h"

class StatisticsRegistry;
struct StartStateChange;
namespace step_state {
class Carried;
}

class interzeptionsmodellklasse : public teilmodellklasse {
 public:
  interzeptionsmodellklasse(int& error, DiagnosticsStream* diagnostics,
                            StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                            const std::string& moduleName, const SubmodelSettings& settings);

  // One rule for every operation: the model is on for any non-zero switch.
  bool isActive() const { return flowControl != 0; }
  // The method code while the model is on, else 0.
  virtual int getMethod() const { return isActive() ? method : 0; }
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushStatistics();
  void deleteModule() override;
  // The air temperatures of the last day of steps, whose mean the canopy's
  // snow takes as the day's (steps shorter than a day), for a run that goes
  // on from this run's end state (core/step_state.h).
  void carryStepState(step_state::Carried& carried);
  // Tracers (interception_tracers.cpp): the base grids, and as the input
  // concentration of each tracer the first present of the snow model's,
  // the irrigation's and the input's outflow concentration (33: none).
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  void releaseTracerGrids() override;

  // One cell of the step (public for tests and benchmarks).
  void computeCell(int row, int col);

  // A grid of the model with its output settings.
  struct OwnGrid {
    std::string fileName;
    int index = 0;      // registry entry
    int writeCode = 0;  // output code of the grid
    OwnedGrid grid;
    double* operator[](int row) const { return grid[row]; }
  };
  using OwnStatistic = ZoneStatisticTable;

  // --- parameters (read once) --------------------------------------------------------
  int readgrid = 0;                     // 1: storages are read from their files
  double maxWaterLayerThickness = 0.0;  // [mm per unit LAI] capacity without IntercepCap
  int throughfallWriteCode = 0, evaporationWriteCode = 0, storageWriteCode = 0;
  int layerCount = 1;  // vegetation layers n
  // Snow held in the canopy (methods above 20): the canopy snow model runs
  // in a cell only above both minima.
  double minLaiSnowCanopy = 0.0;      // [m2/m2] summed leaf area index of the layers
  double minZ0SnowCanopy = 0.0;       // [m] largest roughness length of the layers
  double laiScalingSnowCanopy = 1.0;  // [-] factor on the summed LAI for the canopy snow
  bool snowCanopyActive() const { return method > 20; }
  bool canopyEnergyBalanceActive() const { return method > 30; }
  // Rain/snow partition; the run set-up copies the snow model's values here
  // when interception runs before snow.
  double transitionZone = 0.0;     // [K] half width of the rain/snow transition
  double rainSnowThreshold = 0.0;  // [deg C] rain/snow threshold temperature

  // --- inputs (registry grids, not owned) ---------------------------------------------
  // Per layer, index 1..n (element 0 unused).
  std::vector<GridMatrix> landuseGrids, laiGrids, coverGrids;
  // Per layer, index 0..n.
  std::vector<GridMatrix> potTranspirationGrids;        // [mm per step]; lowered in place
  std::vector<GridMatrix> potInterceptionEvapGrids;     // [mm per step]
  GridMatrix inputWaterGrid = nullptr;  // [mm per step] water reaching the canopy
  GridMatrix glacierGrid = nullptr;     // [-] glacier fraction; null without glaciers
  std::vector<GridMatrix> tracerInputs;  // 1..tracerCount: concentration reaching the canopy
  // Per layer 1..n, for the canopy snow model.
  std::vector<GridMatrix> roughnessGrids;  // [m]
  // Weather above the canopy (methods above 20).
  GridMatrix airTemperatureGrid = nullptr;  // [deg C]
  GridMatrix radiationGrid = nullptr;       // [W/m2] slope-corrected global radiation
  GridMatrix windGrid = nullptr;            // [m/s]
  GridMatrix humidityGrid = nullptr;        // [0..1] relative humidity
  GridMatrix cloudinessGrid = nullptr;      // [0..1]
  // Snow cover below the canopy (methods above 30), of the snow model's last step.
  GridMatrix groundAlbedoGrid = nullptr;        // [-] "albedo"
  GridMatrix snowStorageTotalGrid = nullptr;    // [mm] "snow_storage_total"
  GridMatrix surfaceTemperatureGrid = nullptr;  // [K] "surftemp"

  // --- own grids and tables, 0..n ---------------------------------------------------
  std::vector<OwnGrid> throughfall, evaporation, storage;
  std::vector<OwnStatistic> throughfallStatistics, evaporationStatistics, storageStatistics;

  // Canopy snow grids (methods above 20; the last four only above 30), in
  // the order of their registry entries.
  enum CanopyGrid {
    kCanopyLoad,           // "Snow_canopy_load" [mm] snow held in the crowns (state)
    kCanopyAlbedo,         // "Snow_canopy_albedo" [-] (state)
    kCanopyAge,            // "Snow_canopy_age" [d] (state)
    kCanopySublimation,    // "Snow_canopy_sublim" [mm per step]
    kCanopyUnloadSolid,    // "Snow_canopy_unload_solid" [mm per step] snow reaching the ground
    kCanopyUnloadLiquid,   // "Snow_canopy_unload_liquid" [mm per step] liquid leaving the snow
    kCanopyTemperature,    // "Snow_canopy_temperature" [deg C] sub-canopy air
    kCanopyHumidity,       // "Snow_canopy_rh" [0..1] sub-canopy relative humidity
    kCanopyRadiation,      // "Snow_canopy_rad" [W/m2] sub-canopy short-wave
    kCanopyWind,           // "Snow_canopy_wind" [m/s] sub-canopy wind
    kCanopyLongwave,       // "Snow_canopy_IR_radiation" [W/m2] long-wave below the canopy
    kEnergyBalance,        // "Canopy_Energy_balance" [W/m2] residual
    kCanopyLeafTemperature,     // "CEB_Canopy_Temperature" [K]
    kCanopyLeafTemperatureOld,  // "CEB_Canopy_Temperature_Old" [K] (state)
    kCanopyAirDifference,       // "CEB_DUMMY" [K] canopy minus air temperature
    kCanopyGridCount
  };
  int canopyGridCount() const { return canopyEnergyBalanceActive() ? kCanopyGridCount : 11; }
  std::vector<OwnGrid> canopyGrids;            // by CanopyGrid
  std::vector<OwnStatistic> canopyStatistics;  // by CanopyGrid; none for the long-wave
  // Air temperature of the last day of steps [deg C] (methods above 20).
  std::unique_ptr<GridStack> dayTemperatureStack;
  std::int64_t lastStepDate[4] = {-1, -1, -1, -1};  // hour, day, month, year of the last push

  // The canopy snow of one cell: takes the water reaching the canopy [mm],
  // returns what enters the liquid store [mm] (public for tests).
  double canopySnowCell(int row, int col, double water);

 private:
  void readSection();
  void linkInputGrids();
  void createOwnGrids(StatisticsRegistry* registry);
  // Creates and registers one of the model's grids: 0 in the zones, or,
  // with `stored`, read as a start state whose every zone cell holds a value
  // `stored` accepts (code 22 otherwise).
  void registerOwnGrid(OwnGrid& grid, const std::string& internalName, int writeCode,
                       const ValueRange* stored, int index);
  void createStatistic(OwnStatistic& statistic, const std::string& header,
                       StatisticsRegistry* registry);
  bool isDomainCell(int row, int col) const;
  double glacierFraction(int row, int col) const;
  double capacity(int layer, int row, int col) const;
  // The stores read back (interception_start_state.cpp): the water per unit
  // of leaf area of a land-use entry [mm]; the largest capacity any land
  // use of the run can have [mm]; the range of a layer's stored water (0
  // the cell's sum), from none to ten times that largest capacity (1 mm at
  // least); and a layer's capacity at the state's date, with the larger
  // leaf area of the run's first day and of the day before.
  double capacityPerLeafArea(int entry) const;
  double largestCapacity() const;
  ValueRange storedWaterRange(int layer, double largest) const;
  double capacityAtStateDate(int layer, int row, int col) const;
  double leafAreaAtStateDate(int layer, int row, int col) const;
  // The snow the crowns hold read back: at most ten times the largest load
  // the crowns of this run can hold [mm]; a cell's crown capacity at the
  // state's date (0 where its crowns hold no snow) [mm].
  ValueRange storedCrownSnowRange() const;
  double crownSnowCapacityAtStateDate(int row, int col) const;
  // Snow stored above the crowns' capacity at the state's date (a state of
  // a run with a larger LAI scaling or leaf area) falls to the ground with
  // the first step; one WARNING gives the cells and the snow over the basin.
  void warnAboutCrownSnowAboveCapacity();
  // [mm] by cell, the stored load above the crowns' capacity that the first
  // step lets fall; empty once it fell or when there is none.
  std::vector<double> crownSnowToUnload;
  // Water stored above the capacity of the state's date leaves the canopy
  // with the first step (layerBalance spills it); one WARNING per layer
  // gives the cells and the water over the basin.
  void warnAboutStoredWaterAboveCapacity();
  // Of the cells of the model area, those whose stored value in `grid` lies
  // above `held` [mm], the cell's capacity, and by how much over the basin;
  // with `excess`, each cell's excess [mm] at row * (ncols + 1) + col.
  StartStateChange storedAboveCapacity(const OwnGrid& grid,
                                       const std::function<double(int, int)>& held,
                                       std::vector<double>* excess) const;
  // Fills, spills and evaporates the store of one layer with input `in`;
  // returns the layer's throughfall.
  double layerBalance(int layer, int row, int col, double in);
  void addStatistics();
  // Canopy snow (interception_canopy_snow.cpp).
  void readCanopySection();
  void linkCanopyInputs();
  void createCanopyGrids(StatisticsRegistry* registry);
  void pushDayTemperature(std::int64_t hour, std::int64_t day, std::int64_t month,
                          std::int64_t year);
  // The canopy grids of a cell whose canopy holds no snow: the water passes
  // as it is, the sub-canopy weather is the weather above, and a load left
  // from earlier steps falls to the ground. Returns the water.
  double withoutCanopySnow(int row, int col, double water);
  void wholeGlacierBeforeSnow(int row, int col);
  // Tracer stores and throughfall concentrations of a one-layer cell after
  // layerBalance, from the water reaching the canopy and the store before.
  void oneLayerTracers(int row, int col, double water, double storedBefore);
  void deleteCanopyGrids();
};
