// The vegetation parameter grids through the run: every step the daily mean
// temperature grows and the vegetation period counts the step; at the end of
// each day the moving mean temperature, the dynamic phenology and every
// layer's parameters follow the date, and the balance of the vegetation
// period is marked for resetting or writing on the table's days.

#include <iomanip>

#include "app/defaultini.h"
#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "core/step_state.h"

namespace {

constexpr int kProgressNameWidth = 20;
constexpr std::int64_t kHoursPerDay = 24;

// Day of the year with February of 28 days, as the phenology counts days.
int phenologyDayOfYear(const int (&daysPerMonth)[13], int day, int month) {
  int dayOfYear = day;
  for (int m = 1; m < month && m <= 12; ++m) dayOfYear += daysPerMonth[m];
  return dayOfYear;
}

// The two builds' forms of the daily update.
enum class VegetationForm { layeredSoil, topmodel };

}  // namespace

void defaultini::updateDynamicPhenology(int dayOfYear, int /*layerCount*/) {
  ::updateDynamicPhenology(vegetation, dayOfYear);
}

namespace {

// Finds the temperature grid (and, with `withDryness`, the root-zone suction)
// once; dynamic phenology cannot run without temperature.
void bindPhenologyInputs(defaultini& setup, bool withDryness) {
  VegetationGrids& g = setup.vegetation;
  if (g.temperature != nullptr) return;
  const int index = setup.isGridPresent("temperature", false);
  if (index == 0) {
    throwFatal(setup.diagnostics, 33, "FATAL: could not find grid with label \"", "temperature",
               "\". \nThis grid must be present (either by interpolating ",
               "or by reading or as standard grid) for using dynamic phenology");
  }
  g.temperature = setup.takeMeteoInput(index, MeteoQuantity::airTemperature);
  const int theta = withDryness ? setup.isGridPresent("MeanThetaInRootZone", false) : 0;
  g.meanTheta = theta > 0 ? (*setup.gridRegistry)[theta].data : nullptr;
}

// The day's progress line: every day with a progress interval of 1, else
// when the hour at the end of the step is a multiple of the interval.
void writeVegetationProgress(defaultini& setup, const ModelDate& step, const ModelDate& shown,
                             std::int64_t hoursToEnd) {
  DiagnosticsStream& out = *setup.diagnostics;
  const int interval = setup.progressInterval;
  if (interval == 1) {
    out << "INFO: " << std::setw(kProgressNameWidth) << "actual parameters" << " "
        << dateText(step) << " " << step.hour << ". h" << kEndEntry;
  } else if (interval > 1 && (hoursToEnd + setup.currentDate.hour) % interval == 0) {
    out << "INFO: " << std::setw(kProgressNameWidth) << "actual parameters" << " "
        << dateText(shown) << " " << shown.hour << ". h " << "(time of meteo data)" << kEndEntry;
  }
}

// Marks every registry entry up to the first without a name for resetting or
// writing its vegetation-period balance on the table-wide days.
void markVegetationBalance(defaultini& setup, int day, int month, int year, bool writeOnReset) {
  const LanduseRecord& tableWide = setup.landuseRecords[0];
  const int dayOfYear = tableWide.getDayOfYear(day, month, year);
  const bool reset = dayOfYear == tableWide.JDVegetationResetForBalance;
  const bool write =
      dayOfYear == tableWide.JDVegetationWriteForBalance && (writeOnReset || !reset);
  if (!reset && !write) return;
  GridRegistry& registry = *setup.gridRegistry;
  for (int i = 1; i < MAX_GRIDS && registry[i].internalName; ++i) {
    if (reset) registry[i].vegetationResetDue = 1;
    if (write) registry[i].vegetationWriteDue = 1;
  }
}

void updateVegetation(defaultini& setup, const ModelDate& step, int stepMinutes,
                      VegetationForm form, const SoilStorageGrids* soil) {
  if (!setup.vegetationGridsMade) return;
  VegetationGrids& g = setup.vegetation;
  const bool topmodel = form == VegetationForm::topmodel;
  if (g.dynamicPhenology) {
    // The TOPMODEL build has no root-zone suction: no dryness term there.
    bindPhenologyInputs(setup, !topmodel);
    accumulateDailyTemperature(g, stepMinutes);
  }

  const auto hoursToEnd = static_cast<std::int64_t>(setup.getHoursToIntervalEnd());
  if (step.hour + hoursToEnd == kHoursPerDay) {
    writeVegetationProgress(setup, step, topmodel ? setup.currentDate : step, hoursToEnd);
    if (g.dynamicPhenology) {
      advanceMovingMeanTemperature(g);
      if (setup.movingMeanTemperatureIndex > 0) {
        setup.writeGridOutput(setup.movingMeanTemperatureIndex, 1, false);
      }
    }
    const int d = static_cast<int>(step.day);
    const int m = static_cast<int>(step.month);
    const int y = static_cast<int>(step.year);
    if (g.dynamicPhenology) {
      setup.updateDynamicPhenology(phenologyDayOfYear(setup.daysPerMonth, d, m), g.layerCount());
    }
    // halvovcz without its soil model hands no root-zone grids: its
    // vegetation still follows the season.
    if (!topmodel) {
      evaluateDailyParameters(g, setup.diagnostics, d, m, y);
    } else {
      evaluateDailyParametersWithRootZone(g, setup.diagnostics, d, m, y, soil);
    }
    if (g.dynamicPhenology) resetDailyTemperature(g);
    markVegetationBalance(setup, d, m, y, !topmodel);
  }
  countVegetationDuration(g);
}

}  // namespace

void defaultini::carryStepState(step_state::Carried& carried, int stepMinutes) {
  VegetationGrids& g = vegetation;
  if (!vegetationGridsMade || !g.dynamicPhenology || g.dailyMeanTemperature == nullptr ||
      stepMinutes >= kMinutesPerDay) {
    return;
  }
  carried.grid(
      "TemperatureAVG", g.dailyMeanTemperature, g.firstRow, g.lastRow, g.ncols, g.nodata,
      [&g](std::int64_t r, std::int64_t c) {
        const int row = static_cast<int>(r);
        const int col = static_cast<int>(c);
        const bool valid = g.validColumns == nullptr ||
                           (col >= g.validColumns[row].first && col <= g.validColumns[row].last);
        return valid && g.ownsCell(row, col);
      },
      range::finite().in("deg C (the day's mean temperature summed over its steps so far)"));
}

void defaultini::updateVegetationParameters(std::int64_t hour, std::int64_t day,
                                            std::int64_t month, std::int64_t year,
                                            int stepMinutes) {
  updateVegetation(*this, ModelDate{hour, day, month, year}, stepMinutes,
                   VegetationForm::layeredSoil, nullptr);
}

void defaultini::updateVegetationParametersNoMoistureStress(
    std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year, int stepMinutes,
    GridMatrix soilStorageOld, GridMatrix saturatedPartition, GridMatrix inactiveFieldCapacity,
    GridMatrix inactiveSoilMoisture) {
  const int available = isGridPresent("available_soil_moisture", false);
  const int storage = isGridPresent("soil_storage", false);
  SoilStorageGrids soil;
  const bool withSoil = soilStorageOld != nullptr && saturatedPartition != nullptr &&
                        inactiveFieldCapacity != nullptr && inactiveSoilMoisture != nullptr &&
                        available > 0 && storage > 0;
  if (withSoil) {
    soil = SoilStorageGrids{(*gridRegistry)[available].data, (*gridRegistry)[storage].data,
                            soilStorageOld, saturatedPartition, inactiveFieldCapacity,
                            inactiveSoilMoisture};
  }
  updateVegetation(*this, ModelDate{hour, day, month, year}, stepMinutes,
                   VegetationForm::topmodel, withSoil ? &soil : nullptr);
}
