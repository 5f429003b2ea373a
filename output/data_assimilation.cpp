// Data assimilation: the section, the rule list, the step and the due dates
// of the rules' list entries.

#include "output/data_assimilation.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/key_lines.h"
#include "core/run_files.h"
#include "core/text_helpers.h"
#include "output/section_blocks.h"
#include "routing/reservoir.h"

namespace {

// The keys of the rules and of their options.
const std::vector<std::string> kRuleKeys = {
    "grid-ID", "lake-ID", "AverageWaterTable", "listfilename", "split-into-liquid-and-solid",
    "weighing-by-glacierized-fraction", "default-liquid-percentage", "format", "skiprows"};

// Days from 1 January 1970 to a proleptic Gregorian date (Hinnant's
// days-from-civil algorithm).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too: year -1 gives era -1, which keeps yearOfEra within 0 to
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // Day 0 is 1 March; the integer division yields the uneven month lengths, for example 31 for 1
  // April.
  const std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1 January 1970 the era is 4 and dayOfEra 135080, so
  // 584388 + 135080 - 719468 gives 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::int64_t calendarHours(std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour, std::int64_t shiftHours) {
  // Months beyond the year are carried into the year.
  std::int64_t monthIndex = month - 1;
  // Floor division, so that months below 1 borrow from the year: month 0 has index -1 and carry
  // -1, which makes it December of the year before.
  std::int64_t carry = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
  year += carry;
  monthIndex -= carry * 12;
  // Counting from the first of the month lets days and hours overflow by themselves: 31 April
  // equals 1 May, and hour 24 equals hour 0 of the next day.
  return (daysFromCivil(year, monthIndex + 1, 1) + day - 1) * 24 + hour - shiftHours;
}

bool plausibleDate(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  // A range check only: day 31 passes in every month. The stricter test against the calendar is
  // made in setPending.
  return year > -100000 && year < 100000 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
         hour >= 0 && hour <= 24;
}

// --- common part of a rule ----------------------------------------------------

data_assimilation_entity::data_assimilation_entity(std::string kind, data_assimilation* owner,
                                                   DiagnosticsStream* diagnostics,
                                                   const std::string& block,
                                                   const RuleContext& context)
    : diagnostics_(diagnostics), owner_(owner), context_(context), kind_(std::move(kind)) {
  std::string rest = block;
  ruleText_ = extractBraceBlock(rest);
  // Whole hours, with the fraction cut off: an interval of 1440 min and a minToIntEnd of 0 give
  // 24. List entries, steps and the start of the run all go through hoursOf with this shift, so
  // they stay comparable; shifting just one side would move every due date.
  shiftHours_ =
      static_cast<std::int64_t>((context.timeInterval - context.minToIntEnd) / 60.0);
}

std::string data_assimilation_entity::optionsText() const {
  const std::size_t at = ruleText_.find("options");
  if (at == std::string::npos) return {};
  // The extraction works on a copy, so ruleText_ stays whole for reading the other keys.
  std::string rest = ruleText_.substr(at);
  return extractBraceBlock(rest);
}

void data_assimilation_entity::openList(const std::string& fileName) {
  listFileName_ = fileName;
  // A failed open is not reported here; it leaves list_ in a failed state for the caller to test.
  list_.open(fileName);
  // Its entries are read as they fall due, while the run goes on.
  context_.runFiles.note(fileName, InputUse::whileRunning);
}

void data_assimilation_entity::readListHead() { readListHeadOf(list_); }

void data_assimilation_entity::readListHeadOf(std::istream& list) {
  std::string text;
  std::getline(list, text);
  double number = 0.0;
  // Once an extraction fails, the following ones do nothing, so the single test at the end covers
  // the whole head. Words are split at white space, not at line ends, and the stream is left right
  // behind the fifth word.
  for (int i = 0; i < 3; ++i) {
    for (int w = 0; w < 4; ++w) list >> text;
    list >> number;
  }
  for (int w = 0; w < 5; ++w) list >> text;
  if (!list) throw std::runtime_error("the head of the list file cannot be read");
}

bool data_assimilation_entity::listEnds(std::streampos rowStart, const char* rowFields) {
  // The failed read left the fail bit set, and seekg does nothing while it is set, so the state is
  // cleared before each jump back to rowStart.
  list_.clear();
  list_.seekg(rowStart);
  std::string word;
  if (!(list_ >> word)) return true;
  list_.clear();
  list_.seekg(rowStart);
  std::string row;
  // Skipping white space first makes the message quote the row that failed rather than an empty
  // line before it. No return follows the call below, so this function relies on throwFatal not
  // returning.
  std::getline(list_ >> std::ws, row);
  throwFatal(diagnostics_, 1299, kAssimilationErrorHead, "the list file ", listFileName_,
             " holds the row \"", trimBlanks(row), "\", which cannot be read; a row holds ",
             rowFields, kAssimilationErrorTail);
}

std::int64_t data_assimilation_entity::hoursOf(std::int64_t hour, std::int64_t day,
                                               std::int64_t month, std::int64_t year) const {
  return calendarHours(year, month, day, hour, shiftHours_);
}

void data_assimilation_entity::setPending(std::int64_t year, std::int64_t month, std::int64_t day,
                                          std::int64_t hour) {
  // Stored before the check because the message prints it.
  pendingDate_ = ModelDate{hour, day, month, year};
  // An entry is dated by a day of the calendar (no 29 February of a common
  // year, no 31 April).
  if (!isCalendarDate(pendingDate_)) {
    throwFatal(diagnostics_, 1299, kAssimilationErrorHead, "the list file ", listFileName_,
               " holds an entry dated ", dateWithHourText(pendingDate_),
               ", which is no date of the calendar (", calendarFault(pendingDate_),
               "); every entry is dated by a real day: a month from 1 to 12, a day of that month "
               "(29 February in leap years only) and an hour from 0 to 24",
               kAssimilationErrorTail);
  }
  // Must come after the calendar check: calendarHours would quietly carry 31 April to 1 May and
  // the entry would be applied on a wrong day.
  pendingHours_ = hoursOf(hour, day, month, year);
}

// Needs an open list placed behind its head. It has to be called from a derived class, because
// readEntry is pure virtual and cannot be reached while the base is being constructed. Entries
// before the start are passed over without a report, unlike in skipPassed, and one dated exactly
// at the start stays pending.
void data_assimilation_entity::positionAtStart(const std::function<void()>& checkFirst) {
  const ModelDate& s = context_.startDate;
  const std::int64_t start = hoursOf(s.hour, s.day, s.month, s.year);
  pending_ = readEntry();
  // Runs before the skipping, so the check sees the first entry of the list even when it lies
  // before the start of the run.
  if (pending_ && checkFirst) checkFirst();
  while (pending_ && pendingHours_ < start) pending_ = readEntry();
}

// The bound is inclusive, and both callers depend on that: entryDue passes the hour before the
// step to keep an entry of the step itself, while advanceAfter passes the step to drop a repeated
// date. Only the pending entry is compared, so lists should ascend: with 5 May listed before 3
// May, the latter is reported once the former has been applied.
void data_assimilation_entity::skipPassed(std::int64_t stepHours, const char* why) {
  while (pending_ && pendingHours_ <= stepHours) {
    writeEntry(diagnostics_, "WARNING: data assimilation: entry ", pendingDate_.year, "-",
               pendingDate_.month, "-", pendingDate_.day, " ", pendingDate_.hour, " of ",
               listFileName_, why, " and is skipped; the later entries still apply");
    pending_ = readEntry();
  }
}

bool data_assimilation_entity::entryDue(std::int64_t hour, std::int64_t day, std::int64_t month,
                                        std::int64_t year) {
  // After the end of the list nothing is pending, and the list is not read again.
  if (!pending_) return false;
  const std::int64_t step = hoursOf(hour, day, month, year);
  // Entries that fell between two steps: those before this step.
  skipPassed(step - 1, " falls on no model step");
  // With steps at hours 24 and 48, an entry at hour 30 is dropped at step 48, whereas one at 48 is
  // due and one at 60 stays pending.
  return pending_ && pendingHours_ == step;
}

// To be called with the date of the step just applied. Without this call the entry would stay
// pending, and the next step would report it as falling on no model step.
void data_assimilation_entity::advanceAfter(std::int64_t hour, std::int64_t day,
                                            std::int64_t month, std::int64_t year) {
  pending_ = readEntry();
  skipPassed(hoursOf(hour, day, month, year), " is not later than the entry applied before it");
}

// --- the sub-model -------------------------------------------------------------

namespace {

// A reservoir of the routing model as the reservoir rules see it. Without
// the lake model it has no level-volume relation, so a listed level gives
// no volume.
class RoutingReservoir : public AssimilatedReservoir {
 public:
  explicit RoutingReservoir(SP_class& reservoir) : reservoir_(reservoir) {}
  int reservoirNumber() const override { return reservoir_.reservoirNumber; }
  std::optional<double> volumeFromLevel(double level) override {
    if (!reservoir_.isLake()) return std::nullopt;
    return reservoir_.volumeFromLevel(level);
  }
  void distributeLevelToCells(double volume) override {
    reservoir_.distributeLevelToCells(volume);
  }
  void setVolumeAndLevel(double volume, double level) override {
    // Volume and level are stored as given, without deriving one from the other, so the caller
    // must pass a matching pair.
    reservoir_.reservoirState[0] = volume;
    reservoir_.waterLevel = level;
  }

 private:
  // Not owned: the routing model's reservoir must outlive this adapter.
  SP_class& reservoir_;
};

}  // namespace

data_assimilation::data_assimilation(int& error, DiagnosticsStream* diagnosticsStream,
                                     StatisticsRegistry* /*statisticsRegistry*/,
                                     int /*statisticsRegistrySize*/, const std::string& name,
                                     const SubmodelSettings& settings,
                                     std::vector<SP_class*>* reservoirs,
                                     std::int64_t* /*routingLakeArray*/)
    : teilmodellklasse(error, diagnosticsStream, name, settings, false) {
  std::vector<AssimilatedReservoir*> targets;
  if (reservoirs != nullptr) {
    for (SP_class* reservoir : *reservoirs) {
      if (reservoir == nullptr) continue;
      routingReservoirs.push_back(std::make_unique<RoutingReservoir>(*reservoir));
      // The adapter lives on the heap, so this pointer stays valid when routingReservoirs grows.
      // The list of targets itself is local and ends with the constructor, so rules may keep its
      // pointers but no reference to it.
      targets.push_back(routingReservoirs.back().get());
    }
  }
  setUp(error, settings, targets);
}

data_assimilation::data_assimilation(int& error, DiagnosticsStream* diagnosticsStream,
                                     StatisticsRegistry* /*statisticsRegistry*/,
                                     int /*statisticsRegistrySize*/, const std::string& name,
                                     const SubmodelSettings& settings,
                                     const std::vector<AssimilatedReservoir*>& reservoirs)
    : teilmodellklasse(error, diagnosticsStream, name, settings, false) {
  setUp(error, settings, reservoirs);
}

void data_assimilation::setUp(int& error, const SubmodelSettings& settings,
                              const std::vector<AssimilatedReservoir*>& reservoirs) {
  // An earlier failure keeps its code, and a missing section is no error: the module then simply
  // has no rules.
  if (error != 0 || !hasOpenSection()) return;
  try {
    readRules(settings, reservoirs);
    closeControlFile();
    // Reached only when every rule was read, so a failure leaves the module without this mark.
    setInitialised(1);
  } catch (int code) {
    // No exception of the reading leaves the constructor; whoever creates the module has to look
    // at the error code. An integer is stored as it is, while other standard exceptions are
    // written out here and become 103.
    error = code;
  } catch (const std::exception& e) {
    writeEntry(diagnostics, "FATAL: error in section [data_assimilation]: ", e.what());
    error = 103;
  } catch (...) {
    error = failureCode();
  }
}

data_assimilation::~data_assimilation() = default;

void data_assimilation::readRules(const SubmodelSettings& settings,
                                  const std::vector<AssimilatedReservoir*>& reservoirs) {
  // Index 0 counts as not found, here and for the grids of the reservoir rules.
  if (const int index = isGridPresent("MPIRegions", false); index > 0) {
    mpiRegionGrid = (*gridRegistry)[index].data;
    const int helper = isGridPresent("MPIHelper", false);
    mpiHelperGrid = helper > 0 ? (*gridRegistry)[helper].data : nullptr;
  } else {
    mpiRegionGrid = nullptr;
    mpiHelperGrid = nullptr;
  }
  readValue(ruleCount, "number of data-assimilation rules ", range::atLeast(0));

  // Every rule keeps its own copy, so this local may end with the function. The record of files
  // inside it is a reference and stays shared.
  RuleContext context(runFiles);
  context.registry = gridRegistry;
  context.ncols = ncols;
  context.nrows = nrows;
  context.firstRow = firstRow;
  context.lastRow = lastRow;
  context.xllcorner = xllcorner;
  context.yllcorner = yllcorner;
  context.cellsize = cellsize;
  context.nodata = nodata;
  context.minToIntEnd = minToIntEnd;
  context.timeInterval = getTimeInterval();
  context.startDate = settings.startDate;

  // A rule that cannot be built for any other reason than a reported
  // failure (a missing key, a rule without braces) stops with 1299.
  auto build = [&](const std::string& block, auto make) {
    try {
      rules.push_back(make());
    } catch (int) {
      // Passed on unchanged, so that setUp stores the specific code instead of the general 1299.
      throw;
    } catch (const std::exception& e) {
      throwFatal(diagnostics, 1299, kAssimilationErrorHead, "the rule\n", block,
                 "cannot be read: ", e.what(), kAssimilationErrorTail);
    }
  };
  for (int i = 0; i < ruleCount; ++i) {
    // Taken before the block is read, because the messages and the key check below need the place
    // where it begins.
    const long blockStart = std::ftell(controlFile.get());
    const std::string block = readSectionBlock(*this, "a rule block of [data_assimilation]");
    // A block of another kind would be dropped, and the observations it
    // lists never applied.
    if (block.rfind("grid", 0) != 0 && block.rfind("reservoir", 0) != 0) {
      markValueRead(blockStart);
      const std::string text = trimBlanks(block.substr(0, block.find('\n')));
      // Trimming removes the leading blank: " grid {" fails the test above but matches here, so
      // the message can name the blank as the cause.
      const bool indented = text.rfind("grid", 0) == 0 || text.rfind("reservoir", 0) == 0;
      throwFatal(diagnostics, 1299, "FATAL: ", controlFilePlace("rule " + std::to_string(i + 1)),
                 ": the rule block \"", text, "\" begins ",
                 indented ? "with a blank" : "neither with grid nor with reservoir",
                 "; a rule block begins with the word grid or reservoir in the first column");
    }
    // Each key is looked for from the start of the rule: of a key given
    // twice the first is read, with a WARNING naming both lines.
    KeyLines keyLines(diagnostics, controlFilePath, "[data_assimilation]",
                      "rule " + std::to_string(i + 1));
    // The object is made anew for each block, so the same key in two different rules is no repeat.
    keyLines.noteItems(block, blockStart, kRuleKeys);
    keyLines.warnAboutRepeats();
    if (block.rfind("grid", 0) == 0) {
      build(block, [&]() -> std::unique_ptr<data_assimilation_entity> {
        return std::make_unique<data_assimilation_grid_entity>(this, diagnostics, block, context);
      });
    } else if (block.rfind("reservoir", 0) == 0) {
      // Looked up once, at the first reservoir rule, and on all ranks: runTimeStep decides by
      // these indices whether to synchronise the grids, and ranks that disagreed would not all
      // enter the exchange. Keep it outside the rank test below.
      if (pondingStorageIndex == 0 && lakeCodesIndex == 0) {
        pondingStorageIndex = getGridIndex("ponding_storage");
        lakeCodesIndex = getGridIndex("lake_codes");
      }
      // Only rank 0 holds reservoir rules and reads their lists, so on other ranks the list of
      // rules can be shorter than ruleCount.
      if (mpiRank == 0) {
        build(block, [&]() -> std::unique_ptr<data_assimilation_entity> {
          return std::make_unique<data_assimilation_reservoir_entity>(this, diagnostics, block,
                                                                      context, reservoirs);
        });
      }
    }
  }
}

void data_assimilation::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                    std::int64_t year) {
  // Switched off, not even the base class's step runs, and the pending entries stay where they
  // are.
  if (flowControl == 0) return;
  teilmodellklasse::runTimeStep(hour, day, month, year);
  for (const auto& rule : rules) {
    // Grid rules exist and run on every rank.
    if (rule->kind() == "grid") rule->apply(hour, day, month, year);
  }
  if (!rules.empty() && mpiRank == 0) {
    for (const auto& rule : rules) {
      if (rule->kind() == "reservoir") rule->apply(hour, day, month, year);
    }
  }
  if (pondingStorageIndex > 0 && lakeCodesIndex > 0) {
    // Done at every step, whether or not an entry was due: the other ranks hold no reservoir rule
    // and cannot tell that rank 0 changed something. It has to follow the rules so that their new
    // values are part of the exchange.
    mpiSyncGridPair(pondingStorageIndex, lakeCodesIndex);
  }
}

void data_assimilation::deleteModule() {
  // The rules go first: they hold plain pointers to this module and to registered grids, and
  // destroying them also closes their list files.
  rules.clear();
  modelobject::deleteModule();
}
