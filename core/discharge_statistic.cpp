// Discharge statistics per subbasin and their goodness-of-fit tables.

#include "core/discharge_statistic.h"

#include <cmath>

#include "core/interrupt_handling.h"

namespace {

// Accumulates simulated/observed pairs into sums, forms two goodness-of-fit measures from them,
// and writes the discharge rows and fit blocks of the table. The measures need the sums alone, so
// they never go back to the series. Table columns count from 1 while the vector from columnZones
// counts from 0, which is why its index k goes with element k + 1. The constructor sizes the
// observed arrays, writeHeader fills their codes and weights and writes the header,
// writeDischargeStep adds the rows that are due, and writeGoodnessOfFit flushes what is still
// buffered before it appends the blocks.
constexpr int kMinimumFitCount = 3;  // fewer values give no variance worth comparing
constexpr const char* kFitFrameLine = "----------------------\n";

}  // namespace

void addDischargePair(GoodnessOfFitSums& lin, GoodnessOfFitSums& log, double simulated,
                      double observed) {
  // The negated test also drops a NaN observation, which compares false with everything. For an
  // observed 2 and a simulated 0 only lin grows, by a difference of -2, since 0 has no logarithm;
  // the two sets can therefore hold different counts.
  if (!(observed > 0.0)) return;
  lin.addPair(simulated, observed);
  if (simulated > 0.0) log.addPair(std::log(simulated), std::log(observed));
}

double observedVariance(const GoodnessOfFitSums& sums) {
  const double n = sums.observedCount;
  if (n < kMinimumFitCount) return kFitNotAvailable;
  // Sample variance without a second pass over the values: 1, 2 and 3 have the sum 6 and the
  // square sum 14, which gives (14 - 36 / 3) / 2 = 1.
  return (sums.observedSquareSum - sums.observedSum * sums.observedSum / n) / (n - 1.0);
}

namespace {

// Observed variance when the sums carry enough pairs and observed values that
// vary; 0 otherwise (no measure can be formed).
double usableVariance(const GoodnessOfFitSums& sums) {
  if (sums.differenceCount < kMinimumFitCount || sums.observedCount < kMinimumFitCount) {
    return 0.0;
  }
  const double variance = observedVariance(sums);
  // Rounding can leave a tiny negative variance for constant observations; it becomes 0 here, as
  // does NaN, so the callers can compare with exactly 0.0 before they divide.
  return variance > 0.0 ? variance : 0.0;
}

}  // namespace

double rSquare(const GoodnessOfFitSums& sums) {
  const double variance = usableVariance(sums);
  if (variance == 0.0) return kFitNotAvailable;
  const double n = sums.differenceCount;
  // Divided by n - 1 like the variance, so the divisors cancel when both counts agree. Observed 1,
  // 2, 3 against simulated 2, 3, 4 gives a square sum of 3 and a result of 1 - 1.5 / 1 = -0.5.
  const double meanSquaredError = sums.differenceSquareSum / (n - 1.0);
  return 1.0 - meanSquaredError / variance;
}

double coefficientOfVariation(const GoodnessOfFitSums& sums) {
  const double variance = usableVariance(sums);
  if (variance == 0.0) return kFitNotAvailable;
  const double n = sums.differenceCount;
  // Subtracting the mean difference removes a constant offset: three differences of 1 give (3 - 9
  // / 3) / 2 = 0 and thus a measure of 1, where rSquare falls to -0.5 for observed 1, 2, 3.
  const double errorVariance =
      (sums.differenceSquareSum - sums.differenceSum * sums.differenceSum / n) / (n - 1.0);
  return 1.0 - errorVariance / variance;
}

routstatistic::routstatistic(int& error, DiagnosticsStream* diagnostics, GridMatrix relCellArea,
                             int nrows, int ncols, ZoneRecord* zones, const double* areaFractions,
                             int zoneCount, int statisticsCode, int precision,
                             const std::string& path, const std::string* directory,
                             int outputListCount, const int* outputList)
    : zonalstatistic(error, diagnostics, relCellArea, nrows, ncols, zones, zoneCount,
                     statisticsCode, precision, path, directory, outputListCount, outputList),
      areaFractions_(areaFractions) {
  // After this early return the observed vectors stay empty, and observedValues() then returns a
  // null pointer.
  if (isOff() || !ready()) return;
  // No total column: every column is a subbasin's, and a row of kind 1 or 3
  // has none at all.
  descriptor_.columnCount -= 1;
  // Element 0 and one element at the end lie outside the columns, which run from 1 to entries - 2.
  std::size_t entries = 2;
  if (columnsForEveryZone()) {
    entries = static_cast<std::size_t>(zoneCount_) + 2;
    observed_.columnCount = zoneCount_;
    observed_.valueColumnCount = zoneCount_;
  } else if (kind_ == kBasinAveraged || kind_ == kBasinSummed) {
    observed_.columnCount = 1;
    descriptor_.valueColumnCount = 0;
    observed_.valueColumnCount = 0;
  } else {
    entries = static_cast<std::size_t>(selectedCount_) + 2;
    observed_.columnCount = selectedCount_;
    observed_.valueColumnCount = selectedCount_;
  }
  observedValues_.assign(entries, 0.0);
  observedAccumulated_.assign(entries, 0.0);
  observedWeights_.assign(entries, 0.0);
  observedCodes_.assign(entries, 0);
  // The descriptor borrows these pointers, so they are taken after the vectors have their final
  // size; resizing a vector later would leave them dangling.
  observed_.values = observedValues_.data();
  observed_.accumulated = observedAccumulated_.data();
  observed_.weights = observedWeights_.data();
  observed_.codes = observedCodes_.data();
  observed_.internalName = observedName_.c_str();
}

std::vector<int> routstatistic::columnZones() const {
  std::vector<int> zones;
  if (columnsForEveryZone()) {
    for (int i = 1; i <= zoneCount_; ++i) zones.push_back(i);
  } else if (columnsForListedZones()) {
    for (int j = 1; j <= selectedCount_; ++j) zones.push_back(selectedIndex_[j]);
  }
  return zones;
}

int routstatistic::writeHeader(const std::string& name, const std::string& subModelName,
                               StatisticsRegistry* registry, RunFiles& /*runFiles*/) {
  if (isOff()) return -1;
  // SIGINT stays ignored until the file is closed again, so that an interrupt cannot cut the
  // header short. The return for a table that is off comes first and leaves the signal handling
  // alone.
  ignoreSigint();
  openFile("wt");

  internalName_ = name + "_submodel:" + subModelName;
  descriptor_.internalName = internalName_.c_str();
  int observedIndex = -1;
  const int ownIndex = registry != nullptr ? registry->firstFree() : -1;
  if (ownIndex >= 0) {
    (*registry)[ownIndex] = descriptor_;
    if (registry->isFree(ownIndex + 1)) {
      (*registry)[ownIndex + 1] = observed_;
      observedIndex = ownIndex + 1;
    }
  }

  const std::vector<int> zones = columnZones();
  std::FILE* file = file_.get();
  std::fprintf(file, "YY\tMM\tDD\tHH");
  for (std::size_t k = 0; k < zones.size(); ++k) {
    const double code = zones_[zones[k]].code;
    std::fprintf(file, "\t\"%.0lf\"", code);
    values_[k + 1] = 0.0;
    codes_[k + 1] = static_cast<std::int64_t>(code);
    observedCodes_[k + 1] = static_cast<std::int64_t>(code);
    observedValues_[k + 1] = 0.0;
  }
  std::fprintf(file, "\n");
  std::fprintf(file, "%s\n", internalName_.c_str());
  std::fprintf(file, "--\t--\t--\t--");
  for (std::size_t k = 0; k < zones.size(); ++k) {
    const double fraction = areaFractions_[zones[k]];
    std::fprintf(file, "\t%.7lf", fraction);
    weights_[k + 1] = fraction;
    observedWeights_[k + 1] = fraction;
  }
  std::fprintf(file, "\n");

  closeFile();
  resetSigintToDefault();
  return observedIndex;
}

void routstatistic::writeDischargeStep(std::int64_t year, std::int64_t month, std::int64_t day,
                                       std::int64_t hour) {
  if (isOff()) return;
  if (stepsPerRow_ > 1 && zoneCount_ >= 1) addSavedAccumulators(1);
  if (stepCounter_ != stepsPerRow_) {
    if (stepsPerRow_ > 1) saveAccumulators();
    return;
  }
  startRow(year, month, day, hour);
  observed_.year = year;
  observed_.month = month;
  observed_.day = day;
  observed_.hour = hour;

  for (int i = 1; i <= zoneCount_; ++i) {
    const ZoneRecord& zone = zones_[i];
    // The weight cancels out: a cellCount of 6 with weight 2 and areaWeight 2 gives 3 * 1 = 3. The
    // tests keep both divisors from being 0.
    const double value = (zone.weight > 0.0 && zone.areaWeight != 0.0)
                             ? (zone.cellCount / zone.weight) * (zone.weight / zone.areaWeight)
                             : 0.0;
    // A listed column is filled when the zone's code equals the list entry whose turn it is, so
    // one pass over the zones suffices, provided the list follows the order of the zone table.
    if (columnsForEveryZone()) {
      storeInRow(value);
    } else if (columnsForListedZones() && rowPosition_ < selectedCount_ &&
               static_cast<int>(zone.code) == outputList_[rowPosition_ + 1]) {
      storeInRow(value);
    }
  }
  if (stepsPerRow_ > 1) clearSavedAccumulators();
  stepCounter_ = 0;
  if (bufferedRows() >= rowCapacity_) flushBuffer();
}

void routstatistic::writeFitBlock(std::FILE* file, const char* label, const char* capitalLabel,
                                  const GoodnessOfFitTables& tables,
                                  double (*measure)(const GoodnessOfFitSums&),
                                  bool storeShiftZero) {
  const std::vector<int> zones = columnZones();
  for (int shift = -kLargestTimeShift; shift <= kLargestTimeShift; ++shift) {
    std::fprintf(file, "%s\t%d", shift == 0 ? capitalLabel : label, shift);
    for (int zone : zones) {
      const double value = measure(tables.at(shift, zone));
      std::fprintf(file, "\t%.*lf", precision_ - 1, value);
      // With weight 1, cellCount / weight reads back as the measure, kFitNotAvailable included.
      // This overwrites the discharge totals in the record, so it must come after the last step.
      if (storeShiftZero && shift == 0) {
        zones_[zone].cellCount = value;
        zones_[zone].weight = 1.0;
      }
    }
    std::fprintf(file, "\n");
  }
}

void routstatistic::writeGoodnessOfFit(const GoodnessOfFitTables& lin,
                                       const GoodnessOfFitTables& log) {
  if (isOff()) return;
  // The file is opened for appending below, so rows still in the buffer have to be written first
  // or they would end up behind the fit blocks.
  flushBuffer();
  ignoreSigint();
  openFile("a+");
  std::FILE* file = file_.get();
  std::fprintf(file, "%s", kFitFrameLine);
  writeFitBlock(file, "lin. R-square", "LIN. R-SQUARE", lin, rSquare, false);
  std::fprintf(file, "%s", kFitFrameLine);
  writeFitBlock(file, "log. R-square", "LOG. R-SQUARE", log, rSquare, false);
  std::fprintf(file, "%s", kFitFrameLine);
  writeFitBlock(file, "coeff.var.lin", "COEFF.VAR.LIN", lin, coefficientOfVariation, true);
  std::fprintf(file, "%s", kFitFrameLine);
  writeFitBlock(file, "coeff.var.log", "COEFF.VAR.LOG", log, coefficientOfVariation, false);
  std::fprintf(file, "%s", kFitFrameLine);
  closeFile();
  resetSigintToDefault();
}
