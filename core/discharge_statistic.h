#pragma once
// Statistics table of routed discharge per subbasin and the goodness of fit
// of simulated against observed discharge.
//
// `routstatistic` is a zonal statistics table whose rows hold one value per
// subbasin and no basin total, whose header carries the subbasin area
// fractions handed in by its owner, and which registers a second descriptor,
// "observed Runoff", through which the owner publishes the observed
// discharge. At the end of the run it appends the goodness-of-fit tables for
// time shifts of -10 to +10 steps.
//
// Calling order: construct; writeHeader; every step startStep, the owner's
// update of the subbasin records (for a discharge q: cellCount += q,
// weight += 1, areaWeight += 1), writeDischargeStep; at the end of the run
// writeGoodnessOfFit (which flushes the buffered rows first).

#include <cstdint>
#include <string>
#include <vector>

#include "core/zonal_statistic.h"

// Marks a goodness-of-fit measure that cannot be computed.
inline constexpr double kFitNotAvailable = -9999.0;
inline constexpr int kLargestTimeShift = 10;  // [steps]
inline constexpr int kTimeShiftCount = 2 * kLargestTimeShift + 1;

// Sums of one subbasin and time shift; a difference is simulated minus
// observed discharge (or their natural logarithms in the logarithm set).
struct GoodnessOfFitSums {
  double differenceCount = 0.0;       // n_e [-]
  double differenceSum = 0.0;         // sum of differences
  double differenceSquareSum = 0.0;   // sum of squared differences
  double observedCount = 0.0;         // n_o [-]
  double observedSum = 0.0;           // sum of observed values
  double observedSquareSum = 0.0;     // sum of squared observed values

  // Adds one simulated/observed pair to both the difference and the observed sums.
  void addPair(double simulated, double observed) {
    const double difference = simulated - observed;
    differenceCount += 1.0;
    differenceSum += difference;
    differenceSquareSum += difference * difference;
    observedCount += 1.0;
    observedSum += observed;
    observedSquareSum += observed * observed;
  }
};

// Adds a discharge pair to the sums of the discharges (`lin`) when the
// observed value is above 0, and to those of their natural logarithms
// (`log`) when the simulated value is above 0 as well.
void addDischargePair(GoodnessOfFitSums& lin, GoodnessOfFitSums& log, double simulated,
                      double observed);

// Variance of the observed values; kFitNotAvailable for fewer than three.
double observedVariance(const GoodnessOfFitSums& sums);
// 1 - (mean squared error) / (observed variance), the Nash-Sutcliffe
// efficiency (Nash and Sutcliffe 1970) when every difference has its
// observed value. kFitNotAvailable for fewer than three pairs or observed
// values that do not vary.
double rSquare(const GoodnessOfFitSums& sums);
// 1 - (variance of the differences) / (observed variance): like rSquare, but
// blind to a constant offset. kFitNotAvailable in the same cases.
double coefficientOfVariation(const GoodnessOfFitSums& sums);

// Goodness-of-fit sums of every subbasin position 1..zoneCount for every
// time shift -10..+10.
class GoodnessOfFitTables {
 public:
  explicit GoodnessOfFitTables(int zoneCount)
      : zoneCount_(zoneCount),
        sums_(static_cast<std::size_t>(kTimeShiftCount) * (static_cast<std::size_t>(zoneCount) + 1)) {}

  GoodnessOfFitSums& at(int shift, int subbasin) { return sums_[index(shift, subbasin)]; }
  const GoodnessOfFitSums& at(int shift, int subbasin) const {
    return sums_[index(shift, subbasin)];
  }
  int zoneCount() const { return zoneCount_; }

 private:
  std::size_t index(int shift, int subbasin) const {
    return static_cast<std::size_t>(shift + kLargestTimeShift) *
               (static_cast<std::size_t>(zoneCount_) + 1) +
           static_cast<std::size_t>(subbasin);
  }
  int zoneCount_;
  std::vector<GoodnessOfFitSums> sums_;
};

class routstatistic : public zonalstatistic {
 public:
  // The arguments of zonalstatistic with the subbasin area fractions after
  // the zone table: element 0 the basin area, element i the area fraction of
  // subbasin i (not owned). The owner passes no relative cell area, one row
  // and one column, and its own zone table.
  routstatistic(int& error, DiagnosticsStream* diagnostics, GridMatrix relCellArea, int nrows,
                int ncols, ZoneRecord* zones, const double* areaFractions, int zoneCount,
                int statisticsCode, int precision, const std::string& path,
                const std::string* directory, int outputListCount, const int* outputList);

  // Writes the header lines, enters the table's descriptor in the first free
  // registry record i and the observed descriptor in record i + 1 when that
  // one is free as well. Returns i + 1, or -1 when the observed descriptor was
  // not registered (also when the table is off): the owner then publishes no
  // observed values through the registry.
  int writeHeader(const std::string& name, const std::string& subModelName,
                  StatisticsRegistry* registry, RunFiles& runFiles) override;
  // Appends the row of the step when it is due; each subbasin's value is its
  // cellCount / areaWeight (0 without weight).
  virtual void writeDischargeStep(std::int64_t year, std::int64_t month, std::int64_t day,
                                  std::int64_t hour);
  // Flushes the buffered rows and appends the R-square, log R-square,
  // coeff.var.lin and coeff.var.log blocks. Also stores each subbasin's
  // coeff.var.lin of shift 0 in its zone record (cellCount, weight 1).
  virtual void writeGoodnessOfFit(const GoodnessOfFitTables& lin, const GoodnessOfFitTables& log);

  // Observed values of the latest step, columns 1..; the owner writes them.
  double* observedValues() { return observedValues_.empty() ? nullptr : observedValues_.data(); }
  const StatisticsDescriptor& observedDescriptor() const { return observed_; }

 private:
  std::vector<int> columnZones() const;
  void writeFitBlock(std::FILE* file, const char* label, const char* capitalLabel,
                     const GoodnessOfFitTables& tables, double (*measure)(const GoodnessOfFitSums&),
                     bool storeShiftZero);

  const double* areaFractions_ = nullptr;  // not owned
  StatisticsDescriptor observed_;
  std::vector<double> observedValues_;
  std::vector<double> observedAccumulated_;
  std::vector<double> observedWeights_;
  std::vector<std::int64_t> observedCodes_;
  std::string observedName_ = "observed Runoff";
};
