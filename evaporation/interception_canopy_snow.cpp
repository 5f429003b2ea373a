// Snow held in the canopy (interception methods above 20): the section's
// canopy lines, the canopy grids and tables, the day-temperature stack, and
// the canopy snow of one cell, which comes before the liquid store.
//
// Water of a cell and step with the canopy snow model running:
//   precipitation + load before = liquid output + solid output + sublimation
//                                 + load after,
// where the liquid output enters the liquid store and the solid output
// ("Snow_canopy_unload_solid") goes to the snow model.

#include <algorithm>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/step_state.h"
#include "evaporation/interception_model.h"
#include "snow/canopy_snow.h"

namespace {

constexpr int kDecimals = 5;
// Canopy grids are registered below this entry (fifteen fit below 1000).
constexpr int kLastCanopyGridEntry = 985;
constexpr double kFreshCanopyAlbedo = 0.2;     // [-] canopy snow albedo of an empty canopy
constexpr double kCanopyFirstGuessOffset = 0.5;  // [K] canopy above the sub-canopy air
constexpr double kDayShiftDivisor = 3.0;       // [-] day mean [deg C] / 3 = temperature shift
constexpr double kLargestDayShift = 2.0;       // [K]
constexpr double kPercent = 100.0;             // [%]

using Grid = interzeptionsmodellklasse::CanopyGrid;

struct CanopyGridSpec {
  const char* name;            // registry name
  const char* header;          // statistics header; null: no table
  const char* item;            // section item named in a read error
  const char* statisticsItem;  // when the statistics line names it otherwise
};

// By CanopyGrid.
constexpr CanopyGridSpec kSpecs[interzeptionsmodellklasse::kCanopyGridCount] = {
    {"Snow_canopy_load", "SCN_LOAD_in_mm", "snow canopy load", nullptr},
    {"Snow_canopy_albedo", "SCN_ALBEDO_Dimensionless", "snow canopy albedo", nullptr},
    {"Snow_canopy_age", "SCN_AGE_Number_of_time_steps_per_day", "snow canopy age", nullptr},
    {"Snow_canopy_sublim", "SCN_SUBLIMATION_mm_per_time_step", "snow canopy sublimation",
     nullptr},
    {"Snow_canopy_unload_solid", "SCN_SNOW_Throughfall_mm_per_time_step",
     "snow canopy unload (snow)", nullptr},
    {"Snow_canopy_unload_liquid", "SCN_Output_rain_mm_per_time_step",
     "snow canopy liquid water output", nullptr},
    {"Snow_canopy_temperature", "SCN_sub-canopy_temperature", "sub-canopy temperature",
     "sub-canopy stemperature"},
    {"Snow_canopy_rh", "SCN_sub-canopy_relative_humidity", "sub-canopy relative humidity",
     nullptr},
    {"Snow_canopy_rad", "SCN_sub-canopy_shortwave_radiation", "sub-canopy shortwave radiation",
     nullptr},
    {"Snow_canopy_wind", "SCN_sub-canopy_windspeed", "sub-canopy windspeed", nullptr},
    {"Snow_canopy_IR_radiation", nullptr, nullptr, nullptr},
    {"Canopy_Energy_balance", "CEB_canopy_energy_balance", "canopy energy balance",
     "canopy energy balance output"},
    {"CEB_Canopy_Temperature", "CEB_canopy_temperature", "canopy temperature", nullptr},
    {"CEB_Canopy_Temperature_Old", "CEB_canopy_temperature_old", "previous canopy temperature",
     nullptr},
    {"CEB_DUMMY", "CEB_dummy", "canopy minus air temperature", nullptr},
};

// Order of the grid lines in the section.
constexpr Grid kSectionOrder[] = {
    Grid::kCanopyTemperature, Grid::kCanopyHumidity,    Grid::kCanopyRadiation,
    Grid::kCanopyWind,        Grid::kCanopyLoad,        Grid::kCanopyAge,
    Grid::kCanopyAlbedo,      Grid::kCanopySublimation, Grid::kCanopyUnloadSolid,
    Grid::kCanopyUnloadLiquid};
constexpr Grid kEnergyBalanceSectionOrder[] = {Grid::kEnergyBalance, Grid::kCanopyLeafTemperature,
                                               Grid::kCanopyLeafTemperatureOld,
                                               Grid::kCanopyAirDifference};
// Order of the tables.
constexpr Grid kStatisticsOrder[] = {
    Grid::kCanopyLoad,        Grid::kCanopyAge,         Grid::kCanopyAlbedo,
    Grid::kCanopySublimation, Grid::kCanopyUnloadSolid, Grid::kCanopyUnloadLiquid,
    Grid::kCanopyTemperature, Grid::kCanopyHumidity,    Grid::kCanopyRadiation,
    Grid::kCanopyWind,        Grid::kEnergyBalance,     Grid::kCanopyLeafTemperature,
    Grid::kCanopyLeafTemperatureOld, Grid::kCanopyAirDifference};

bool isState(Grid g) {
  return g == Grid::kCanopyLoad || g == Grid::kCanopyAlbedo || g == Grid::kCanopyAge ||
         g == Grid::kCanopyLeafTemperatureOld;
}

// What a stored canopy holds: its snow load [mm], the albedo of that snow
// [-], the snow's age [d] (up to a million days) and the canopy's
// temperature of the step before [K] (from the coldest air on Earth with
// room to spare; 0 where none was computed yet).
constexpr double kOldestCanopySnow = 1.0e6;  // [d]
constexpr double kColdestCanopy = 150.0;      // [K]
constexpr double kWarmestCanopy = 350.0;      // [K]

ValueRange storedRange(Grid g, const ValueRange& load) {
  switch (g) {
    case Grid::kCanopyLoad:
      return load;
    case Grid::kCanopyAlbedo:
      return range::fraction().in("(albedo of the canopy's snow)");
    case Grid::kCanopyAge:
      return range::between(0.0, kOldestCanopySnow).in("d (age of the canopy's snow)");
    default:
      return range::between(kColdestCanopy, kWarmestCanopy).in("K").orNotGiven(0.0);
  }
}

}  // namespace

void interzeptionsmodellklasse::readCanopySection() {
  canopyGrids.resize(kCanopyGridCount);
  canopyStatistics.resize(kCanopyGridCount);
  const auto readGroup = [this](Grid g) {
    const CanopyGridSpec& spec = kSpecs[g];
    const std::string item = spec.item;
    const std::string statisticsItem = spec.statisticsItem ? spec.statisticsItem : spec.item;
    readValue(canopyGrids[g].fileName, "name " + item + " grid for ");
    readValue(canopyGrids[g].writeCode, "write code " + item + " grid for ", range::writeCode());
    readTwoValues(canopyStatistics[g].fileName, canopyStatistics[g].code,
                  "name " + statisticsItem + " statistics file for ");
  };
  for (Grid g : kSectionOrder) readGroup(g);
  // The thresholds and the scaling take the ranges of the land-use table's
  // leaf area index and roughness length.
  readValue(minLaiSnowCanopy,
            "minimum LAI value above which the snow canopy model will be started for",
            range::between(0.0, 100.0));
  readValue(minZ0SnowCanopy,
            "minimum z0 value above which the snow canopy model will be started for",
            range::between(0.0, 100.0).in("m"));
  readValue(laiScalingSnowCanopy, "LAI scaling factor for the snow canopy model for",
            range::between(0.0, 100.0));
  if (canopyEnergyBalanceActive()) {
    for (Grid g : kEnergyBalanceSectionOrder) readGroup(g);
  }
  canopyGrids[kCanopyLongwave].fileName = "SCN_IR";
  canopyGrids[kCanopyLongwave].writeCode = 0;
}

void interzeptionsmodellklasse::linkCanopyInputs() {
  auto grid = [this](const std::string& name) { return (*gridRegistry)[getGridIndex(name)].data; };
  // The forcing of the canopy's snow passes the door of the meteorological
  // inputs; the radiation and the cloudiness come from the
  // evapotranspiration, which takes their inputs itself.
  airTemperatureGrid =
      takeMeteoInput(findFirstGridOf3("corr_temperature", "temperature", "temperature_14"),
                     MeteoQuantity::airTemperature);
  radiationGrid = grid("AspectCorrectedGlobalRadiation");
  windGrid = takeMeteoInput(getGridIndex("wind_speed"), MeteoQuantity::windSpeed);
  humidityGrid = takeMeteoInput(getGridIndex("air_humidity"), MeteoQuantity::relativeHumidity);
  cloudinessGrid = grid("cloudiness");
  const int depth = static_cast<int>(kMinutesPerDay / timeInterval);
  dayTemperatureStack = std::make_unique<GridStack>(depth, firstRow, lastRow, nrows, ncols);
  if (!canopyEnergyBalanceActive()) return;
  // The snow cover below: each one missing stops the set-up with 1160.
  const auto snowGrid = [this](const std::string& name, const std::string& message) {
    const int index = isGridPresent(name, false);
    if (index == 0) throwFatal(diagnostics, 1160, message);
    return (*gridRegistry)[index].data;
  };
  groundAlbedoGrid =
      snowGrid("albedo",
               "FATAL: Albedo not available in advanced snow interception model with canopy "
               "energy balance (should be available when an extended snow model is used)");
  snowStorageTotalGrid =
      snowGrid("snow_storage_total",
               "FATAL: total snow storage not available in advanced snow interception model with "
               "canopy energy balance (use any snow model to have this grid been created for "
               "you)");
  surfaceTemperatureGrid =
      snowGrid("surftemp",
               "FATAL: snow surface temperatur not available in advanced snow interception model "
               "with canopy energy balance (in snow model, an energy balance approach should be "
               "used)");
}

void interzeptionsmodellklasse::createCanopyGrids(StatisticsRegistry* registry) {
  int index = findFreeGridIndex();
  if (index == 0 || index > kLastCanopyGridEntry) {
    throwFatal(diagnostics, 12, "FATAL: no free grid left", MAX_GRIDS);
  }
  const ValueRange load = readgrid == 1 ? storedCrownSnowRange() : range::nonNegative();
  for (int g = 0; g < canopyGridCount(); ++g) {
    const Grid which = static_cast<Grid>(g);
    OwnGrid& grid = canopyGrids[static_cast<std::size_t>(g)];
    const ValueRange stored = storedRange(which, load);
    registerOwnGrid(grid, kSpecs[g].name, grid.writeCode,
                    readgrid == 1 && isState(which) ? &stored : nullptr, index++);
    if (which == kCanopyAlbedo && readgrid != 1) {
      for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c <= ncols; ++c) {
          if (zoneGrid[r][c] != nodata) grid[r][c] = kFreshCanopyAlbedo;
        }
      }
    }
  }
  if (readgrid == 1) warnAboutCrownSnowAboveCapacity();
  for (Grid g : kStatisticsOrder) {
    if (g >= canopyGridCount()) break;
    createZoneStatisticTable(*this, canopyStatistics[g], kSpecs[g].header, moduleName, kDecimals,
                             registry);
  }
}

void interzeptionsmodellklasse::pushDayTemperature(std::int64_t hour, std::int64_t day,
                                                   std::int64_t month, std::int64_t year) {
  if (lastStepDate[0] == hour && lastStepDate[1] == day && lastStepDate[2] == month &&
      lastStepDate[3] == year) {
    return;
  }
  OwnedGrid copy(diagnostics, firstRow, lastRow, ncols, nrows);
  copy.fill(0.0);
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (mpiRegionGrid == nullptr || mpiRegionGrid[r][c] == mpiRank) {
      copy[r][c] = airTemperatureGrid[r][c];
    }
  });
  dayTemperatureStack->push(std::move(copy));
}

void interzeptionsmodellklasse::carryStepState(step_state::Carried& carried) {
  GridStack* stack = dayTemperatureStack.get();
  if (!isActive() || stack == nullptr || stack->maxDepth < 2) return;
  carried.gridList(
      "dayTemperatures", stack->maxDepth, [stack] { return stack->held(); },
      [this, stack] {
        OwnedGrid grid(diagnostics, firstRow, lastRow, ncols, nrows);
        grid.fill(0.0);
        GridMatrix cells = grid.get();
        stack->push(std::move(grid));
        return cells;
      },
      firstRow, lastRow, ncols, 0.0,
      [this](std::int64_t r, std::int64_t c) {
        return ownsCell(static_cast<int>(r), static_cast<int>(c));
      },
      range::finite().in("deg C (the air temperature of a step of the last day)"));
}

double interzeptionsmodellklasse::canopySnowCell(int row, int col, double water) {
  const auto cell = [&](Grid g) -> double& { return canopyGrids[g][row][col]; };
  double laiSum = 0.0;  // [m2/m2]
  double z0max = 0.0;   // [m]
  for (int k = 1; k <= layerCount; ++k) {
    laiSum += laiGrids[static_cast<std::size_t>(k)][row][col];
    z0max = std::max(z0max, roughnessGrids[static_cast<std::size_t>(k)][row][col]);
  }
  const double T = airTemperatureGrid[row][col];  // [deg C]
  const double canopyLai = laiSum * laiScalingSnowCanopy;
  // The canopy snow formulas take the logarithm of the LAI: a scaling of 0
  // counts as too little canopy.
  if (!(laiSum > minLaiSnowCanopy && z0max > minZ0SnowCanopy && canopyLai > 0.0)) {
    return withoutCanopySnow(row, col, water);
  }

  CanopySnowState s;
  const double dayMean = dayTemperatureStack->meanAt(row, col);  // [deg C]
  s.airTemperature = T + kMeltingPointInKelvin;
  s.precipitation = water;
  s.dailyMeanTemperature = dayMean + kMeltingPointInKelvin;
  s.temperatureOffset =
      std::clamp(dayMean / kDayShiftDivisor, -kLargestDayShift, kLargestDayShift);
  s.relativeHumidity = kPercent * humidityGrid[row][col];
  s.shortwaveRadiation = radiationGrid[row][col];
  s.windSpeed = windGrid[row][col];
  s.cloudiness = cloudinessGrid[row][col];
  s.timeStepSeconds = kSecondsPerMinute * timeInterval;
  s.leafAreaIndex = canopyLai;
  // A stored load above the crowns' capacity at the state's date falls to
  // the ground with the first step.
  double unloaded = 0.0;  // [mm]
  if (!crownSnowToUnload.empty()) {
    unloaded = crownSnowToUnload[static_cast<std::size_t>(row * (ncols + 1) + col)];
    cell(kCanopyLoad) -= unloaded;
  }
  s.snowAlbedo = cell(kCanopyAlbedo);
  s.snowLoadPrevious = cell(kCanopyLoad);
  s.snowAge = cell(kCanopyAge);
  splitRainSnow(s.snowfall, s.rainfall, T, rainSnowThreshold, transitionZone, water);
  s.updateCanopySnow();
  s.snowfall += unloaded;

  if (canopyEnergyBalanceActive()) {
    s.groundSurfaceTemperature = surfaceTemperatureGrid[row][col];
    s.shortwaveAboveCanopy = radiationGrid[row][col];
    s.groundAlbedo = groundAlbedoGrid[row][col];
    s.snowAlbedoStart = cell(kCanopyAlbedo);  // the albedo at the step start
    s.canopyTemperature = s.airTemperature + kCanopyFirstGuessOffset;
    const double previous = cell(kCanopyLeafTemperatureOld);
    s.canopyTemperaturePrevious = previous == 0.0 ? s.canopyTemperature : previous;
    if (snowStorageTotalGrid[row][col] > 0.0) {
      s.solveCanopyTemperature();
      cell(kEnergyBalance) = s.energyBalanceResidual;
      cell(kCanopyLeafTemperature) = s.canopyTemperature;
      cell(kCanopyLeafTemperatureOld) = s.canopyTemperature;
    } else {
      // No snow below: no balance is solved.
      cell(kEnergyBalance) = 0.0;
      cell(kCanopyLeafTemperature) = s.airTemperature;
      cell(kCanopyLeafTemperatureOld) = s.airTemperature;
    }
    cell(kCanopyAirDifference) = s.canopyAirTemperatureDifference;
  }

  cell(kCanopyUnloadLiquid) = s.rainfall;
  cell(kCanopyUnloadSolid) = s.snowfall;
  cell(kCanopyTemperature) = s.airTemperature - kMeltingPointInKelvin;
  cell(kCanopyHumidity) = s.relativeHumidity / kPercent;
  cell(kCanopyRadiation) = s.shortwaveRadiation;
  cell(kCanopyWind) = s.windSpeed;
  cell(kCanopyLongwave) = s.longwaveRadiation;
  cell(kCanopyAlbedo) = s.snowAlbedo;
  cell(kCanopyLoad) = s.snowLoad;
  cell(kCanopyAge) = s.snowAge;
  cell(kCanopySublimation) = s.sublimation;
  return s.rainfall;
}

double interzeptionsmodellklasse::withoutCanopySnow(int row, int col, double water) {
  const auto cell = [&](Grid g) -> double& { return canopyGrids[g][row][col]; };
  const double T = airTemperatureGrid[row][col];  // [deg C]
  // Too little canopy: the water passes to the liquid store as it is, and
  // snow the crowns still held (after the LAI fell below the minimum)
  // falls to the ground.
  cell(kCanopyUnloadLiquid) = water;
  cell(kCanopyUnloadSolid) = std::max(cell(kCanopyLoad), 0.0);
  cell(kCanopyTemperature) = T;
  cell(kCanopyHumidity) = humidityGrid[row][col];
  cell(kCanopyRadiation) = radiationGrid[row][col];
  cell(kCanopyWind) = windGrid[row][col];
  cell(kCanopyLongwave) = 0.0;
  cell(kCanopyLoad) = 0.0;
  cell(kCanopyAge) = 0.0;
  cell(kCanopySublimation) = 0.0;
  cell(kCanopyAlbedo) = kFreshCanopyAlbedo;
  if (canopyEnergyBalanceActive()) {
    cell(kEnergyBalance) = 0.0;
    cell(kCanopyAirDifference) = 0.0;
    cell(kCanopyLeafTemperature) = T + kZeroCelsiusInKelvin;
    cell(kCanopyLeafTemperatureOld) = T + kZeroCelsiusInKelvin;
  }
  return water;
}

void interzeptionsmodellklasse::deleteCanopyGrids() {
  dayTemperatureStack.reset();
  canopyStatistics.clear();
  for (OwnGrid& grid : canopyGrids) {
    if (grid.index > 0) releaseGrid(grid.index);
    grid.index = 0;
    grid.grid.reset();
  }
  canopyGrids.clear();
}
