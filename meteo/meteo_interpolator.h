#pragma once
// PLACEHOLDER of the meteorological input `meteointerpol`: it reads the
// method and the first input-file line of its section "[<name>]", and steps
// through the dates of that file (a station file or grid list: five heading
// lines, then records beginning with year, month, day and hour) from the
// record of the model start date to the end date or the end of the file.
// It interpolates nothing and registers no grid. The meteorological
// interpolation replaces this file; the operations keep their names.
//
// Failures: 28 control file, 17 section or value, 49 input file cannot be
// opened, 51 no record with the start date.

#include <cstdint>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "core/model_object.h"
#include "core/submodel_settings.h"

class StatisticsRegistry;

class meteointerpol : public modelobject {
 public:
  // A failure is stored in `error` (any other exception as 103).
  meteointerpol(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                int statisticsRegistrySize, const std::string& name,
                const SubmodelSettings& settings, int resultGridIndex);

  virtual void setNoStationWarning(int on) { noStationWarning = on; }
  virtual void setTimeStepHours(double hours) { hoursToIntervalEnd = hours; }
  // Date of the current data record.
  virtual void getCurrentDate(std::int64_t& hour, std::int64_t& day, std::int64_t& month,
                              std::int64_t& year) const;
  virtual void interpolate(std::int64_t hour, std::int64_t day, std::int64_t month,
                           std::int64_t year);
  // Takes the next record; the end of the data is reached once the current
  // record lies at or after the end date, or the file has no further record.
  virtual void advanceRecord();
  virtual bool isEndOfData() const { return endOfData; }
  // The current record's date becomes the end date.
  virtual void stopAtCurrentDate();
  virtual void flushStatistics() {}
  // Back to the start record: the next advanceRecord takes it again.
  virtual void rewindInput();
  virtual void computeRegressionFromStations(int /*unused*/) {}
  virtual void writeResultGrid() {}
  void deleteModule() override;

  int interpolationMethod = 0;  // method code of the section
  int noStationWarning = 0;     // 1: report cells without a station in reach
  int resultGridIndex = 0;      // registry entry handed over for the result grid
  std::string inputFileName;    // file of the section's first input-file line

 private:
  void readControlSection();
  void readRecordDates();

  std::vector<ModelDate> recordDates_;  // records from the start record on
  std::size_t nextRecord_ = 0;          // index of the next record to take
  ModelDate recordDate_;                // date of the record last taken
  bool endOfData = false;
};
