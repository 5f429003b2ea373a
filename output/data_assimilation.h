#pragma once
// Data assimilation: model states are replaced by observed values at listed
// dates, before the vertical processes of the step, so the assimilated
// states enter that very step.
//
//   [data_assimilation]
//   1      flow control (0 off)
//   1440   time interval [min]
//   2      number of data-assimilation rules
//   grid { grid-ID = snow_storage_total; listfilename = swe_list.txt;
//          options { split-into-liquid-and-solid = true; default-liquid-percentage = 10;
//                    weighing-by-glacierized-fraction = false; }
//   }
//   reservoir { lake-ID = 3; AverageWaterTable = 512.4; listfilename = lake3.txt;
//               options { format = halvo; skiprows = 0; }
//   }
//
// A rule block begins with its kind and ends with the first line that
// closes a brace without opening one, once the braces opened on the lines
// after the first are closed (see section_blocks.h); a block whose first
// line begins otherwise, a blank included, is skipped.
//
// A "grid" rule reads the grid file listed for the step into a registered
// grid (optionally splitting the new total into the snow model's liquid and
// solid storages); a "reservoir" rule sets the water table, and with it the
// volume, of one reservoir or lake of the routing model. Every list file is
// read once, front to back: a rule holds one pending entry, applies it at
// the step of its date and then reads the next. An entry dated on no step,
// or repeating the date of an entry before it, is reported and skipped; the
// entries after it still apply.
//
// Implemented by concern:
//   data_assimilation.cpp                  section, rule list, step, due dates
//   data_assimilation_grid_rule.cpp        grid rule
//   data_assimilation_reservoir_rule.cpp   reservoir rule and its list layouts

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/submodel.h"

class SP_class;
class data_assimilation;

// What a reservoir rule needs of a reservoir or lake of the routing model.
class AssimilatedReservoir {
 public:
  virtual ~AssimilatedReservoir() = default;
  // The lake code the rules name it by ("lake-ID").
  virtual int reservoirNumber() const = 0;
  // Stored volume [m3] at a water level [m a.s.l.]; empty when the
  // reservoir has no level-volume relation (lake model off).
  virtual std::optional<double> volumeFromLevel(double level) = 0;
  // Spreads the level of a stored volume over the lake cells.
  virtual void distributeLevelToCells(double volume) = 0;
  // Sets the stored volume [m3] and the water level [m a.s.l.].
  virtual void setVolumeAndLevel(double volume, double level) = 0;
};

// Head and tail of the rules' FATAL entries.
inline constexpr const char* kAssimilationErrorHead =
    "FATAL: \n---------------------- error in data assimilation model ------------------- \n";
inline constexpr const char* kAssimilationErrorTail =
    "\n-----------------------------------------------------------------------\n";

// Hours since 1 January 1970 of a date whose hour is moved back by
// `shiftHours`; a month outside 1..12 or a day outside 1..31 are carried
// into the next unit, as the calendar functions do.
std::int64_t calendarHours(std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour, std::int64_t shiftHours);
// Whether a date read from a list file is a calendar date (month 1..12,
// day 1..31, hour 0..24).
bool plausibleDate(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);

// The settings every rule shares.
struct RuleContext {
  explicit RuleContext(RunFiles& runFiles) : runFiles(runFiles) {}

  GridRegistry* registry = nullptr;
  RunFiles& runFiles;  // the run's record of the files it reads
  int ncols = 0;
  int nrows = 0;
  int firstRow = 0;
  int lastRow = 0;
  double xllcorner = 0.0;
  double yllcorner = 0.0;
  double cellsize = 0.0;
  double nodata = kNodata;
  double minToIntEnd = 0.0;  // [min] shift from the data's hour stamp to the step end
  int timeInterval = 1440;   // [min]
  ModelDate startDate;       // first step of the run
};

// One rule: its list file and its pending entry.
class data_assimilation_entity {
 public:
  data_assimilation_entity(std::string kind, data_assimilation* owner,
                           DiagnosticsStream* diagnostics, const std::string& block,
                           const RuleContext& context);
  virtual ~data_assimilation_entity() = default;
  data_assimilation_entity(const data_assimilation_entity&) = delete;
  data_assimilation_entity& operator=(const data_assimilation_entity&) = delete;

  // Applies the pending entry when the step's date is its date.
  virtual void apply(std::int64_t hour, std::int64_t day, std::int64_t month,
                     std::int64_t year) = 0;

  const std::string& kind() const { return kind_; }
  bool hasPendingEntry() const { return pending_; }
  // Date of the pending entry.
  const ModelDate& pendingDate() const { return pendingDate_; }

 protected:
  // Reads the next entry of the list file into the pending date and the
  // rule's own fields; false at the end of the list.
  virtual bool readEntry() = 0;
  // Reads entries until one dated at or after the start of the run;
  // `checkFirst` (may be empty) sees the first entry read.
  void positionAtStart(const std::function<void()>& checkFirst = {});
  // Whether the pending entry is due at the step; entries before the step
  // (dated on no step) are reported and skipped first.
  bool entryDue(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year);
  // After the entry of the step was applied: reads the next one, skipping
  // (with a report) entries dated at or before the step.
  void advanceAfter(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year);
  // The rule's text: after the block's first "{" up to and including the next "}".
  const std::string& ruleText() const { return ruleText_; }
  // The "options" text inside the rule text, or empty when there is none.
  std::string optionsText() const;
  void openList(const std::string& fileName);
  // Reads the table head of a list file: a free first line, then four words
  // and a number three times, then five words (the head of a station file
  // of one station). An unreadable head throws std::runtime_error.
  void readListHead();
  static void readListHeadOf(std::istream& list);
  // After the fields of a row beginning at `rowStart` could not be read:
  // true at the end of the list (nothing but white space left). A row that
  // cannot be read stops the run with code 1299, naming the list file, the
  // row and what a row holds (`rowFields`): dropped, it would end the list
  // and every later entry of the rule in silence.
  bool listEnds(std::streampos rowStart, const char* rowFields);
  std::int64_t hoursOf(std::int64_t hour, std::int64_t day, std::int64_t month,
                       std::int64_t year) const;
  void setPending(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);

  DiagnosticsStream* diagnostics_ = nullptr;
  data_assimilation* owner_ = nullptr;
  RuleContext context_;
  std::string listFileName_;
  std::ifstream list_;

 private:
  void skipPassed(std::int64_t stepHours, const char* why);

  std::string kind_;
  std::string ruleText_;
  bool pending_ = false;
  ModelDate pendingDate_;
  std::int64_t pendingHours_ = 0;
  std::int64_t shiftHours_ = 0;  // hours every date is moved back by
};

// Replaces a registered grid by the grid file listed for the step.
class data_assimilation_grid_entity : public data_assimilation_entity {
 public:
  // Failures: 1210 (grid not registered), 1211/1212 (snow storages
  // missing), 1214/1215/1216 (glacier grids missing), 1200 (list file),
  // 1299 (anything else).
  data_assimilation_grid_entity(data_assimilation* owner, DiagnosticsStream* diagnostics,
                                const std::string& block, const RuleContext& context);
  void apply(std::int64_t hour, std::int64_t day, std::int64_t month,
             std::int64_t year) override;

  std::string gridName;  // "grid-ID"
  int gridIndex = 0;
  GridMatrix target = nullptr;
  bool split = false;      // "split-into-liquid-and-solid"
  bool weighing = false;   // "weighing-by-glacierized-fraction"
  double defaultLiquidPercentage = 0.0;  // [%] liquid share where there is no solid snow
  GridMatrix liquid = nullptr;        // "snowstorage_liquid" [mm]
  GridMatrix solid = nullptr;         // "snowstorage_solid" [mm]
  GridMatrix glacierTotal = nullptr;  // "TotalSnowStorage_onGlacier" [mm]
  GridMatrix glacierSolid = nullptr;  // "SolidSnowStorage_onGlacier" [mm]
  GridMatrix glacierLiquid = nullptr; // "LiquidSnowStorage_onGlacier" [mm]
  GridMatrix glacierized = nullptr;   // "GlacierizedCells" [-]
  std::string pendingGridFile;

 protected:
  bool readEntry() override;

 private:
  void construct();
  // Notes every grid file the list names from the run's start on as read
  // while the run goes on, before its first step.
  void noteListedGrids(const std::string& listName) const;
  void splitIntoLiquidAndSolid();
};

// Sets the water table of one reservoir or lake to the listed value.
class data_assimilation_reservoir_entity : public data_assimilation_entity {
 public:
  // Failures: 1220 (lake not found, format not defined), 1200 (list file),
  // 1205 (date of the first entry), 1299 (anything else).
  data_assimilation_reservoir_entity(data_assimilation* owner, DiagnosticsStream* diagnostics,
                                     const std::string& block, const RuleContext& context,
                                     const std::vector<AssimilatedReservoir*>& reservoirs);
  void apply(std::int64_t hour, std::int64_t day, std::int64_t month,
             std::int64_t year) override;

  int lakeCode = 0;                          // "lake-ID"
  AssimilatedReservoir* reservoir = nullptr;  // not owned
  double averageWaterTable = 0.0;             // [m a.s.l.] read, not used
  std::string format;  // empty without options; else "halvo" or the "format" value
  int skipRows = 0;    // lines dropped after an entry is applied
  bool fixedColumns = false;  // the "bafu" layout
  double pendingValue = kNodata;  // [m a.s.l.] water table of the pending entry
  int progressMonth = 0;
  bool constructing = true;
  bool firstRead = true;

 protected:
  bool readEntry() override;

 private:
  void construct(const std::vector<AssimilatedReservoir*>& reservoirs);
  void readHead();
  bool readFixedColumnLine();
  void dropLines(int count);
};

class data_assimilation : public teilmodellklasse {
 public:
  // `settings` carries the run's start date; `reservoirs` and
  // `routingLakeArray` are the routing model's (not owned, may be null).
  // Stores 0, a thrown integer code or 103 in `error`.
  data_assimilation(int& error, DiagnosticsStream* diagnostics,
                    StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                    const std::string& moduleName, const SubmodelSettings& settings,
                    std::vector<SP_class*>* reservoirs, std::int64_t* routingLakeArray);
  // As above with the reservoirs the reservoir rules may name.
  data_assimilation(int& error, DiagnosticsStream* diagnostics,
                    StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                    const std::string& moduleName, const SubmodelSettings& settings,
                    const std::vector<AssimilatedReservoir*>& reservoirs);
  ~data_assimilation() override;

  // Grid rules first, then reservoir rules, each in section order.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushOutputs() {}
  void deleteModule() override;

  int ruleCount = 0;
  std::vector<std::unique_ptr<data_assimilation_entity>> rules;
  int pondingStorageIndex = 0;  // "ponding_storage", once a reservoir rule was read
  int lakeCodesIndex = 0;       // "lake_codes", once a reservoir rule was read

 private:
  void setUp(int& error, const SubmodelSettings& settings,
             const std::vector<AssimilatedReservoir*>& reservoirs);
  void readRules(const SubmodelSettings& settings,
                 const std::vector<AssimilatedReservoir*>& reservoirs);
  // The routing model's reservoirs as the rules see them.
  std::vector<std::unique_ptr<AssimilatedReservoir>> routingReservoirs;
};
