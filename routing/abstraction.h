#pragma once
// An abstraction (`AL_class`) at the outlet of a routing subbasin: water
// taken from the routed flow, either handed to the internal inflow (ZL item
// of mode intern) of the same number elsewhere in the network or leaving
// the basin (then written to its own table).
//
// AL items of a routing description, by mode:
//   AL 1 (mode = intern 0.5 0.3 10 m3/s)           residual flow, fraction, maximum, unit
//   AL 2 (mode = extern al2.txt 0.5 0.3 10 mm)     output file, then as intern
//   AL 3 (mode = from_file input_file = al3.dat column = 0 output = al3.txt)
//   AL 4 (mode = intern_with_rule)                 table of [abstraction_rule_abstraction_4]
//   AL 5 (mode = extern_with_rule al5.txt)
//   AL 6 (mode = intern_with_rule_from_reservoir)  table over the reservoir volume
// Flows given with a unit word holding "m3/s", "m^3/s" or "m3s" are in m³/s,
// otherwise in mm per time step over the routing subbasin. The rule modes
// read a control table (routing/control_table.h): the channel flow [m³/s]
// (modes 6, 7) or the reservoir volume [m³] (mode 8) gives the abstraction
// [m³/s].

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "core/time_series_file.h"
#include "routing/control_table.h"
#include "routing/description_text.h"
#include "routing/element_output.h"

class DiagnosticsStream;
class RunFiles;
struct TracerDefinition;
namespace routing_text {
class DescriptionCursor;
}
using TranslationQueues = std::vector<std::vector<double*>>;

// Values handed to every abstraction by its routing subbasin.
struct AbstractionSetup {
  DiagnosticsStream* diagnostics = nullptr;
  TracerDefinition* tracerDefinitions = nullptr;  // not owned
  int tracerCount = 0;
  int routingCode = 0;
  double tgArea = 0.0;                           // [km²]
  double tgAreaFactor = 1.0;                     // [-]
  double timeStep = 0.0;                         // [min]
  const std::string* outputDirectory = nullptr;  // not owned, may be null
};

class AL_class {
 public:
  static constexpr int kIntern = 3;
  static constexpr int kExtern = 4;
  static constexpr int kFromFile = 5;
  static constexpr int kInternWithRule = 6;
  static constexpr int kExternWithRule = 7;
  static constexpr int kFromReservoir = 8;

  AL_class() { initialize(); }
  virtual ~AL_class() = default;
  AL_class(const AL_class&) = delete;
  AL_class& operator=(const AL_class&) = delete;

  void initialize();
  virtual void setup(const AbstractionSetup& values);
  // Parses AL item `number` behind the cursor; opens the input series
  // (mode 5, searched to the run's start; noted in `runFiles` as read while
  // the run goes on) and creates the output table (modes 4, 5, 7).
  virtual void readParameters(int number, routing_text::DescriptionCursor& cursor,
                              const ModelDate& start, RunFiles& runFiles);
  // Places of the item's values for messages, and the control-file copy
  // the rule section is read from (both set by the routing subbasin).
  routing_text::DescriptionPlace descriptionPlace;
  std::string controlFilePath;
  // Rule modes: reads [abstraction_rule_abstraction_<n>] (at least one point).
  virtual void readAbstractionRules(std::FILE* controlFile);
  virtual void findSection(std::FILE* controlFile, const std::string& section);
  virtual void prefixDirectory(const std::string* directory, std::string& name) const;
  void release();

  // Amount of the step [mm over the routing subbasin] from the available
  // flow [mm]; adds it to `abstractedSum` [mm]. Never negative, never more
  // than the available flow left.
  virtual double abstractionAmount(const std::vector<std::vector<double>>& routedFlow,
                                   double& abstractedSum, double availableFlow, std::int64_t year,
                                   std::int64_t month, std::int64_t day, std::int64_t hour);
  // Rule modes 6, 7: the table's abstraction for the channel flow x [m³/s], in mm.
  virtual double abstractionFromTable(double x, const std::vector<std::vector<double>>& routedFlow,
                                      std::int64_t year, std::int64_t month, std::int64_t day,
                                      std::int64_t hour);
  // Mode 8: abstraction [m³/s] of one sub-step for the reservoir volume x [m³],
  // the rule's rate times the share of the step its hour window covers.
  virtual double evaluateRule(double x, const TranslationQueues* queues, std::int64_t year,
                              std::int64_t month, std::int64_t day, std::int64_t hour);
  virtual void setRuleState(int routing, int position, double handedArea, double handedFactor,
                            double area);
  virtual double cubicMetresToMillimetres(double q, double area, double timeStep) const;
  virtual double millimetresToCubicMetres(double h, double area, double timeStep) const;

  virtual void appendOutputRow(std::int64_t year, std::int64_t month, std::int64_t day,
                               std::int64_t hour, const std::vector<double>& values);
  virtual void flushOutput(int flag);

  bool isInternal() const {
    return mode == kIntern || mode == kInternWithRule || mode == kFromReservoir;
  }
  bool hasTable() const {
    return mode == kInternWithRule || mode == kExternWithRule || mode == kFromReservoir;
  }
  bool writesTable() const {
    return mode == kExtern || mode == kFromFile || mode == kExternWithRule;
  }
  double routingArea() const { return tgArea / tgAreaFactor; }  // [km²]

  // --- members -----------------------------------------------------------------
  DiagnosticsStream* diagnostics = nullptr;
  int T = 0;
  TracerDefinition* tracerDefinitions = nullptr;
  ElementOutputTable output;
  double abstractionFraction = 0.0;  // [-]
  double minResidualFlow = 0.0;      // [mm per step]
  double maxAbstraction = 0.0;       // [mm per step]
  int mode = 0;
  std::string outputFileName;
  std::string inputFileName;
  std::int64_t stepYear = 0, stepMonth = 0, stepDay = 0, stepHour = 0;
  std::vector<double> abstractionFlow;  // [0] mode 8: abstraction of the step [m³/s]
  int routingCode = 0;
  int abstractionNumber = 0;
  ControlTable table;
  double tgArea = 0.0;        // [km²]
  double tgAreaFactor = 1.0;  // [-]
  double timeStep = 0.0;      // [min]
  std::unique_ptr<TimeSeriesFile> input;
  int inputColumn = 0;  // 0-based
  int connectedRouting = -1;
  double handedArea = -1.0;
  double handedFactor = 1.0;
  int targetPosition = 0;
  double targetArea = 0.0;  // [km²]
  const std::string* outputDirectory = nullptr;

 private:
  double capByTarget(double result, int k, double targetFlow) const;
  double ruleValue(const ControlTable::Selection& sel, double x) const;
};
