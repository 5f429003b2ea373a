// Abstractions: the AL item, the amount of a step by mode, the rule table
// and the output table.

#include "routing/abstraction.h"

#include <algorithm>
#include <cmath>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "core/model_object.h"
#include "core/tracer_definition.h"
#include "core/value_checks.h"
#include "routing/description_text.h"
#include "routing/routing_constants.h"

namespace {
// Read budget of an abstraction input series [bytes].
constexpr std::uint64_t kInputByteBudget = 1000000;
// Doubles of a row besides the tracers: the date, the flow, one spare.
constexpr int kAbstractionRowDoubles = 5;
// Two-digit years of a series are years of the 1900s.
constexpr int kTwoDigitYearLimit = 1000;
constexpr int kCenturyOffset = 1900;

// Searches for the form anywhere in the word, so a bracketed "[m3/s]" matches too. A unit that
// matches none of the forms leaves the flows as millimetres.
bool inCubicMetresPerSecond(const std::string& unit) {
  for (const char* form : {"m^3/s", "m3/s", "m3s"}) {
    if (unit.find(form) != std::string::npos) return true;
  }
  return false;
}
}  // namespace

// The neutral values carry meaning for the other methods: mode 0 is "no mode recognised" in
// readParameters, abstractionNumber 0 turns release into a no-op, and connectedRouting -1 with
// targetPosition 0 keeps the target cap switched off.
void AL_class::initialize() {
  diagnostics = nullptr;
  T = 0;
  tracerDefinitions = nullptr;
  output = ElementOutputTable{};
  abstractionFraction = minResidualFlow = maxAbstraction = 0.0;
  mode = 0;
  outputFileName.clear();
  inputFileName.clear();
  stepYear = stepMonth = stepDay = stepHour = 0;
  abstractionFlow.clear();
  routingCode = 0;
  abstractionNumber = 0;
  table = ControlTable{};
  tgArea = 0.0;
  tgAreaFactor = 1.0;
  timeStep = 0.0;
  input.reset();
  inputColumn = 0;
  connectedRouting = -1;
  handedArea = -1.0;
  handedFactor = 1.0;
  targetPosition = 0;
  targetArea = 0.0;
  outputDirectory = nullptr;
}

// Must run before readParameters, which already needs the time step for unit conversion, the
// tracer names for the table header and the directory for the output path.
void AL_class::setup(const AbstractionSetup& values) {
  diagnostics = values.diagnostics;
  tracerDefinitions = values.tracerDefinitions;
  T = values.tracerCount;
  routingCode = values.routingCode;
  tgArea = values.tgArea;
  tgAreaFactor = values.tgAreaFactor;
  timeStep = values.timeStep;
  outputDirectory = values.outputDirectory;
  // One entry more than there are tracers, so the indices 0 to T are valid.
  abstractionFlow.assign(static_cast<std::size_t>(T) + 1, 0.0);
}

// The "::" is needed: without it the name would resolve to this method and the call would recurse
// without end.
void AL_class::prefixDirectory(const std::string* directory, std::string& name) const {
  ::prefixDirectory(directory, name);
}

void AL_class::findSection(std::FILE* controlFile, const std::string& section) {
  findRuleSection(controlFile, diagnostics, section);
}

// Reads the item in the order of its text, so each read continues where the cursor stopped. The
// mode decides which parts follow: a file name, three flow numbers with a unit, or an input
// series. Input that cannot be used ends in a fatal error, and the output table is created last,
// once its file name is known.
void AL_class::readParameters(int number, routing_text::DescriptionCursor& cursor,
                              const ModelDate& start, RunFiles& runFiles) {
  abstractionNumber = number;
  const auto unreadable = [&](const char* what) {
    throwFatal(diagnostics, 17, "FATAL: abstraction ", number, " (TG ", routingCode, "): ", what,
               " cannot be read: \"", cursor.excerpt(), "\"");
  };
  std::string word;
  if (!cursor.readItemWord(word, true)) unreadable("the mode after \"=\"");
  const std::pair<const char*, int> modes[] = {{"intern", kIntern},
                                               {"extern", kExtern},
                                               {"from_file", kFromFile},
                                               {"intern_with_rule", kInternWithRule},
                                               {"extern_with_rule", kExternWithRule},
                                               {"intern_with_rule_from_reservoir", kFromReservoir}};
  // The whole word must match. An unknown word leaves mode as it was, so the test below relies on
  // initialize having set it to 0.
  for (const auto& [name, value] : modes) {
    if (word == name) mode = value;
  }
  if (mode == 0) {
    throwFatal(diagnostics, 44, "FATAL: the modus ", "\"", word, "\"",
               " is not supported for abstraction ", number);
  }

  const auto readFileName = [&](std::string& name, bool afterEquals, const char* what) {
    if (!cursor.readItemWord(name, afterEquals)) unreadable(what);
  };
  // For these modes the name stands directly after the mode word and before the numbers; from_file
  // names its output file only after the input column.
  if (mode == kExtern || mode == kExternWithRule)
    readFileName(outputFileName, false, "the output file name");
  if (mode == kIntern || mode == kExtern) {
    // Ranges of the three numbers: flows 0 and above, up to 1e6 (m3/s or
    // mm, by the unit that follows); the abstracted share of the flow above
    // the residual flow a fraction.
    const ValueRange flows = range::between(0.0, 1e6);
    // Tests the value first, so the text describing the place is built only for a rejected number.
    const auto require = [&](double value, const ValueRange& accepted, const char* what) {
      if (accepted.accepts(value)) return;
      requireValue(diagnostics, 17, value, accepted,
                   routing_text::placeOf(descriptionPlace, cursor.position(),
                                         "AL " + std::to_string(number) + ", " + what));
    };
    std::string unit;
    // A "nan" reads as a number but is no flow or fraction.
    if (!cursor.readNumber(minResidualFlow) || std::isnan(minResidualFlow)) {
      unreadable("the residual flow");
    }
    require(minResidualFlow, flows, "residual flow");
    if (!cursor.readNumber(abstractionFraction) || std::isnan(abstractionFraction)) {
      unreadable("the abstracted fraction");
    }
    require(abstractionFraction, range::fraction(), "abstracted fraction");
    if (!cursor.readNumber(maxAbstraction) || std::isnan(maxAbstraction)) {
      unreadable("the largest abstraction");
    }
    require(maxAbstraction, flows, "largest abstraction");
    if (!cursor.readItemWord(unit, false)) unreadable("the unit of the flows");
    // The unit comes after the numbers, so the range checks above see the values as written and
    // the conversion follows here. From then on both flows are millimetres per step, the unit
    // abstractionAmount compares them in; the fraction has no unit and stays.
    if (inCubicMetresPerSecond(unit)) {
      minResidualFlow = cubicMetresToMillimetres(minResidualFlow, routingArea(), timeStep);
      maxAbstraction = cubicMetresToMillimetres(maxAbstraction, routingArea(), timeStep);
    }
  }
  if (mode == kFromFile) {
    if (!cursor.findKeyword("input_file")) unreadable("\"input_file\"");
    readFileName(inputFileName, true, "the input file name");
    double column = 0.0;
    // Accepts whole numbers from 0 upwards: 2 passes, while 2.5, -1 and "nan" are refused, the
    // last because it is unequal to itself.
    if (!cursor.readNumberAfterEquals(column) || column < 0.0 || column != std::trunc(column)) {
      unreadable("the input column");
    }
    inputColumn = static_cast<int>(column);
    readFileName(outputFileName, true, "the output file name");

    input = std::make_unique<TimeSeriesFile>(inputFileName, 0, kInputByteBudget, runFiles,
                                             diagnostics);
    if (input->status() == TimeSeriesFile::kOpenFailed) {
      throwFatal(diagnostics, 37, "FATAL: error opening ", inputFileName, " for abstraction ",
                 number);
    }
    bool found = false;
    // Leaves the series standing on the row of the start date, so the first getValue in
    // abstractionAmount delivers the value of the first step. The date must match to the hour.
    while (input->status() != TimeSeriesFile::kUnreadable &&
           input->status() != TimeSeriesFile::kPastLastRow) {
      int y = 0, m = 0, d = 0, h = 0;
      input->getRowDate(y, m, d, h);
      // A row dated 95 is compared as 1995.
      if (y < kTwoDigitYearLimit) y += kCenturyOffset;
      if (y == start.year && m == start.month && d == start.day && h == start.hour) {
        found = true;
        break;
      }
      input->nextRow();
    }
    if (!found) {
      throwFatal(diagnostics, 38, "FATAL: starting date ", dateText(start), ", ", start.hour,
                 ". h in ", inputFileName, " not found.");
    }
    // Columns count from 0, so column 3 needs at least four value columns.
    if (inputColumn >= input->valueCount()) {
      throwFatal(diagnostics, 17, "FATAL: abstraction ", number, ": ", inputFileName, " has ",
                 input->valueCount(), " value columns; column ", inputColumn,
                 " (counted from 0) does not exist");
    }
  }
  if (writesTable()) {
    prefixDirectory(outputDirectory, outputFileName);
    // The column line is written twice, with the line naming the abstraction between the two.
    std::string head = "YY\tMM\tDD\tHH\tm^3/s";
    for (int k = 1; k <= T; ++k) head += "\t" + tracerDefinitions[k].name;
    const std::string header =
        head + "\nabstraction_" + std::to_string(number) + "\n" + head + "\n";
    output.allocate(T + kAbstractionRowDoubles);
    if (!output.create(outputFileName, header)) {
      throwFatal(diagnostics, 37, "FATAL: error opening ", outputFileName, " for abstraction ",
                 number);
    }
  }
}

// Needs readParameters first, because the mode decides whether there is a table and the number is
// part of the section name: abstraction 3 reads [abstraction_rule_abstraction_3].
void AL_class::readAbstractionRules(std::FILE* controlFile) {
  if (!hasTable()) return;
  const std::string section =
      "[abstraction_rule_abstraction_" + std::to_string(abstractionNumber) + "]";
  findSection(controlFile, section);
  std::string line;
  // The variable line is handed on to readControlTable, so the two calls must stay in this order.
  const int N = readRulePointCount(controlFile, diagnostics, section, line);
  // ruleValue reads the last point of the table directly, so an empty table must not get past this
  // check.
  if (N < 1) {
    throwFatal(diagnostics, 17, "FATAL: ", section,
               ": the abstraction rule needs at least one table point (found ", N, ")");
  }
  readControlTable(controlFile, diagnostics, section, N, line, table, controlFilePath);
  warnOfWindowsNeverApplying(diagnostics, table, section, timeStep);
}

// Does nothing for an object that never received a number. The number itself is kept, and a
// repeated call merely resets members that are already empty.
void AL_class::release() {
  if (abstractionNumber == 0) return;
  output = ElementOutputTable{};
  abstractionFlow.clear();
  input.reset();
  table = ControlTable{};
}

// Turns a flow into a depth per step over the given area. Area and step must not be 0, and the way
// back through millimetresToCubicMetres must use the same two values.
double AL_class::cubicMetresToMillimetres(double q, double area, double step) const {
  return q * kCubicMetresPerSecondToMmFactor * step / area;
}

double AL_class::millimetresToCubicMetres(double h, double area, double step) const {
  return h * area * kMmToCubicMetresPerSecondFactor / step;
}

// The cap in the rule methods takes effect only when both routing and position are above 0. The
// receiving area is kept separately because the flow at the target is a depth over that area, not
// over this element's own.
void AL_class::setRuleState(int routing, int position, double area, double factor,
                            double receivingArea) {
  connectedRouting = routing;
  targetPosition = position;
  handedArea = area;
  handedFactor = factor;
  targetArea = receivingArea;
}

// All amounts here are millimetres per step. The caller passes in what earlier abstractions took
// from the same flow, and this call adds its own amount, so several abstractions share one flow in
// the order they are called.
double AL_class::abstractionAmount(const std::vector<std::vector<double>>& routedFlow,
                                   double& abstractedSum, double availableFlow, std::int64_t year,
                                   std::int64_t month, std::int64_t day, std::int64_t hour) {
  stepYear = year;
  stepMonth = month;
  stepDay = day;
  stepHour = hour;
  const double Q = availableFlow;
  const double left = Q - abstractedSum;
  double a = 0.0;
  switch (mode) {
    case kIntern:
    case kExtern:
      // The fraction applies to the whole flow above the residual, not just to what is left. With
      // residual 2, fraction 0.5 and maximum 3, a flow of 10 gives 4, limited to 3.
      a = left >= minResidualFlow ? (Q - minResidualFlow) * abstractionFraction : 0.0;
      // Protects the residual flow after earlier abstractions. In the same example with 6 already
      // taken, 4 is left; taking 4 would leave 0, so the amount drops to 2. With only 1 left it
      // becomes -1, which the next line raises to 0.
      if (left - a < minResidualFlow) a = left - minResidualFlow;
      a = std::min(maxAbstraction, std::max(0.0, a));
      break;
    case kFromFile: {
      const double v =
          cubicMetresToMillimetres(input->getValue(inputColumn), routingArea(), timeStep);
      a = std::min(left, v);
      // The value is read before the series moves on. A call with month 0 uses the current row
      // without consuming it.
      if (month > 0) input->nextRow();
      break;
    }
    case kInternWithRule:
    case kExternWithRule: {
      // The table is entered with the whole flow in cubic metres per second, while the result is
      // limited to what is left in millimetres.
      const double x = millimetresToCubicMetres(Q, routingArea(), timeStep);
      a = std::min(left, abstractionFromTable(x, routedFlow, year, month, day, hour));
      break;
    }
    default:
      break;
  }
  // A missing value of the series, or no flow left, abstracts nothing.
  a = std::max(0.0, a);
  abstractedSum += a;
  return a;
}

// Works in cubic metres per second. With a cap of 5, a target flow of 4 and a result of 3, only 1
// is allowed; if the target already carries 6, the result is 0.
double AL_class::capByTarget(double result, int k, double targetFlow) const {
  const RuleColumn& column = table.columns[static_cast<std::size_t>(k)];
  // A column without a cap leaves the result as it is.
  if (column.hasCap() && result + targetFlow > column.targetCap) {
    return std::max(0.0, column.targetCap - targetFlow);
  }
  return result;
}

// If the last point is 20 with the value 3, a flow of 25 gives 3. Tables with flowIndex set go to
// lookup whatever the flow.
double AL_class::ruleValue(const ControlTable::Selection& sel, double x) const {
  // Above the table the last value of the day's column, without blending.
  if (!table.flowIndex && x > table.F[static_cast<std::size_t>(table.N)]) {
    return table.C[static_cast<std::size_t>(sel.k)][static_cast<std::size_t>(table.N)];
  }
  return table.lookup(sel, x);
}

// Takes the flow in cubic metres per second but returns millimetres over the element's own area,
// ready for abstractionAmount.
double AL_class::abstractionFromTable(double x, const std::vector<std::vector<double>>& routedFlow,
                                      std::int64_t year, std::int64_t month, std::int64_t day,
                                      std::int64_t hour) {
  stepYear = year;
  stepMonth = month;
  stepDay = day;
  stepHour = hour;
  const ControlTable::Selection sel = table.select(ruleDayOfYear(month, day));
  double result = ruleValue(sel, x);
  // Without a valid target in the first row of routedFlow, the table value is used uncapped.
  if (connectedRouting > 0 && targetPosition > 0 && !routedFlow.empty() &&
      static_cast<std::size_t>(targetPosition) < routedFlow[0].size()) {
    // Uses targetArea, since the flow there is a depth over the receiving area; the own area would
    // scale it wrongly against the cap.
    const double g = millimetresToCubicMetres(
        routedFlow[0][static_cast<std::size_t>(targetPosition)], targetArea, timeStep);
    result = capByTarget(result, sel.k, g);
  }
  return cubicMetresToMillimetres(result, routingArea(), timeStep);
}

// Unlike abstractionFromTable, this returns the amount in the table's own unit without converting
// it to millimetres, and it weights the amount by the time window.
double AL_class::evaluateRule(double x, const TranslationQueues* queues, std::int64_t year,
                              std::int64_t month, std::int64_t day, std::int64_t hour) {
  stepYear = year;
  stepMonth = month;
  stepDay = day;
  stepHour = hour;
  const ControlTable::Selection sel = table.select(ruleDayOfYear(month, day));
  if (month < 1) return 0.0;
  // Week days and hours apply as to a reservoir's columns: the rule takes
  // its amount for the share of the step its window covers.
  const double share = table.activeShare(sel.k, year, month, day, hour, timeStep / kMinutesPerHour);
  if (share <= 0.0) return 0.0;
  double result = ruleValue(sel, x);
  // The queues may be missing, empty, too short or hold a null entry for the target; in each case
  // the result stays uncapped.
  if (connectedRouting >= 1 && targetPosition >= 1 && queues && !queues->empty() &&
      static_cast<std::size_t>(targetPosition) < (*queues)[0].size() &&
      (*queues)[0][static_cast<std::size_t>(targetPosition)] != nullptr) {
    const double g = millimetresToCubicMetres(
        (*queues)[0][static_cast<std::size_t>(targetPosition)][1], targetArea, timeStep);
    result = capByTarget(result, sel.k, g);
  }
  // The cap limits the full rate before the share is applied: 4 capped to 2 with a share of 0.25
  // gives 0.5.
  return share * result;
}

// Uses the same test as readParameters, so rows go only to a table that was created there.
void AL_class::appendOutputRow(std::int64_t year, std::int64_t month, std::int64_t day,
                               std::int64_t hour, const std::vector<double>& values) {
  if (!writesTable()) return;
  output.append(diagnostics, year, month, day, hour, values);
}

// A flag of 0 or below leaves the table untouched.
void AL_class::flushOutput(int flag) {
  if (flag > 0 && writesTable()) output.flush(diagnostics);
}
