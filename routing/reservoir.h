#pragma once
// A reservoir (`SP_class`) at the outlet of a routing subbasin: it stores
// the routed water and releases it in sub-steps of dTmin seconds, either by
// its control table (outflow as a function of the stored volume) or through
// a hydraulic connection (a rectangular channel to another lake, Manning-
// Strickler flow driven by the difference of the two water levels).
// Abstractions of mode intern_with_rule_from_reservoir take their water
// from it in the same sub-steps.
//
// SP item of a routing description (keys found anywhere behind "SP <n>"):
//   SP 1 (file = reservoir_1.txt V0 = 1e6 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 60 UseRunningAvg = 0)
// and its rule section [abstraction_rule_reservoir_<n>] (routing/control_table.h), or
//   [abstraction_rule_reservoir_2]
//   0
//   HydraulicConnection { TargetReservoir = 1; ChannelWidth = 10; ChannelBottom = 99;
//                         ChannelLength = 1000; RoughnessCoeff = 30 }
//
// The state carried from step to step (and stored in the storage content
// file) is `reservoirState` (volume, tracer concentrations), `UseRunningAvg`
// and `volumeHistory`. Lakes (the same element with water on lake cells of
// the grid) are set up by the lake model; without it a reservoir has no lake
// area and no water level of its own.
//
// Implemented by concern:
//   reservoir.cpp           set-up, SP item, rule section, registries, output table
//   reservoir_balance.cpp   volume balance and outflow of a step
//   reservoir_lake.cpp      lake geometry (none without the lake model)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "routing/control_table.h"
#include "routing/description_text.h"
#include "routing/element_output.h"
#include "routing/lake_table.h"
#include <memory>

class AL_class;
class DiagnosticsStream;
struct TracerDefinition;
namespace routing_text {
class DescriptionCursor;
}

// Per component (0 water, 1..T tracers) one queue pointer per position.
using TranslationQueues = std::vector<std::vector<double*>>;

// What a reservoir shows of itself to reservoirs connected to it.
struct ReservoirLink {
  double* waterLevel = nullptr;  // [m a.s.l.]
  double* dVRate = nullptr;      // balance change of the last step [m³/s]
  double* lakeArea = nullptr;    // [m²]
};
// Reservoirs by number; the first one registered under a number keeps it.
using ReservoirRegistry = std::map<int, ReservoirLink>;
// Routing subbasin code -> whether its outlet reservoir has a hydraulic
// connection (its channel is then not translated).
using ConnectionRegistry = std::map<int, bool>;

// One balance quantity of a step in three units.
struct BalanceTerm {
  double volume = 0.0;  // [m³]
  double depth = 0.0;   // [mm] over the lake area; 0 without one
  double rate = 0.0;    // [m³/s]
};

// The water of the ponds of a step as the soil model gives it, per cell
// [mm] (none owned; each may be null: no such term).
struct PondTerms {
  GridMatrix input = nullptr;        // "pond_input": rain, snow melt and sealed soil's runoff
  GridMatrix evaporation = nullptr;  // "pond_evaporation": to the atmosphere
  GridMatrix toSoil = nullptr;       // "pond_to_soil": into the column (negative: out of it)
  GridMatrix overflow = nullptr;     // "pond_overflow": beyond max ponding, as direct flow
};

// What the routing model hands every reservoir when lakes are on (none
// owned): the grids of the lake cells and the water terms of a step on them.
struct ReservoirLakeLinks {
  const LakeGrids* grids = nullptr;
  PondTerms ponds;
};

// Values handed to every reservoir by its routing subbasin.
struct ReservoirSetup {
  DiagnosticsStream* diagnostics = nullptr;
  TracerDefinition* tracerDefinitions = nullptr;  // records 1..T, not owned
  int tracerCount = 0;                            // T
  int routingCode = 0;                            // code of the block's routing subbasin
  double cellSize = 0.0;                          // [m]
  double nodata = 0.0;
  int lakeSwitch = 0;                            // nonzero: the element is a lake
  const std::string* outputDirectory = nullptr;  // not owned, may be null
  // Lake model only (none owned): the grids of the lake cells and the
  // water terms of a step on their ponds.
  const LakeGrids* lakeGrids = nullptr;
  PondTerms ponds;
};

class SP_class {
 public:
  // Order of the balance quantities in `balance` and in the output table.
  // Spill: the lake's water that ran off its cells beyond their max ponding.
  enum Term { Qin, Qout, Irrig, QGW, ETR, PREC, dV, Abstr, Err, Spill, kTermCount };

  SP_class() { initialize(); }
  virtual ~SP_class() = default;
  SP_class(const SP_class&) = delete;
  SP_class& operator=(const SP_class&) = delete;

  // Clears every field: dTmin 60 s, no running average, no table, no connection.
  void initialize();
  virtual void setup(const ReservoirSetup& values);
  // Reads the keys of SP item `number` behind the cursor: "file", "V0",
  // "C0" (required, code 35), "dTmin" and "UseRunningAvg"; allocates the
  // output buffer.
  virtual void readParameters(int number, routing_text::DescriptionCursor& cursor);
  // Places of the item's values for messages, and the control-file copy
  // the rule section is read from (both set by the routing subbasin).
  routing_text::DescriptionPlace descriptionPlace;
  std::string controlFilePath;
  // Reads [abstraction_rule_reservoir_<n>]: a control table or a hydraulic
  // connection; a section with neither stops with code 17.
  virtual void readAbstractionRules(std::FILE* controlFile);
  virtual void findSection(std::FILE* controlFile, const std::string& section);
  virtual void prefixDirectory(const std::string* directory, std::string& name) const;
  void release();

  virtual void registerByLakeCode(ReservoirRegistry& registry);
  virtual void registerByNumber(ConnectionRegistry& registry);

  // --- a step (reservoir_balance.cpp) -----------------------------------------
  // Volume balance of one step of `timeStep` minutes with the inflow
  // [m³/s] and its tracer concentrations (1..T), after giving the
  // irrigation and then the abstraction volume [m³] handed in by the
  // routing step, as far as the reservoir holds them: irrigation with what
  // is still owed of earlier steps, from the step's inflow when the volume
  // is short (`irrigationDebt`, `abstractionsGiven`).
  virtual void balanceStep(double timeStep, double irrigationVolume, double abstractionVolume,
                           const TranslationQueues* queues, const std::vector<double>& tracerInflow,
                           double inflow, const std::vector<AL_class*>& abstractions,
                           std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour);
  // After the step's balance: irrigation water `volume` [m³] claimed from the
  // river below the reservoir, which is its outflow. It comes out of the
  // step's outflow, then out of the volume; the rest is owed
  // (`irrigationDebt`). Irrig counts what was given.
  virtual void giveOutletIrrigation(double volume);
  // The volume irrigation may claim for the next step [m³]: what the
  // reservoir holds beyond the irrigation water it still owes.
  double volumeFreeForIrrigation() const {
    return std::max(0.0, reservoirState[0] - irrigationDebt);
  }
  // Mean outflow of a step [m³/s] from `reservoirState`[0] and the inflow
  // [m³/s]; sets `abstractionFlow`[0] of every mode-8 abstraction. The
  // volume of its sub-steps never falls below 0.
  virtual double computeOutflow(const TranslationQueues* queues,
                                const std::vector<AL_class*>& abstractions, std::int64_t year,
                                std::int64_t month, std::int64_t day, std::int64_t hour,
                                double inflow, double timeStep);
  // The outflow before the first step: no inflow, no date; never more than
  // the stored volume can give in one step.
  void initializeOutflow(double timeStep);
  virtual double weightedMean(double a, double b, double c, double d) const;

  // --- output table (reservoir.cpp) ---------------------------------------------
  virtual void openOutputFile();
  virtual void appendOutputRow(std::int64_t year, std::int64_t month, std::int64_t day,
                               std::int64_t hour);
  virtual void flushOutput(int flag);

  // --- lake geometry (reservoir_lake.cpp) ---------------------------------------
  // A reservoir with the lake switch on whose number is a code of the lake
  // grid becomes a lake: it builds its level-volume table here. Any other
  // reservoir stays one without lake (the switch is cleared).
  virtual void buildLakeTable();
  virtual double levelFromVolume(double volume) const;
  virtual double volumeFromLevel(double level) const;
  // Spreads the level of `volume` [m³] over the lake cells and sets `waterLevel`.
  virtual void distributeLevelToCells(double volume);
  // `reservoirState` from the water and tracers on the lake cells.
  virtual void sumLakeVolume();
  // Entry `entry` of the level array of the lake's level-volume table
  // [m a.s.l.]; 0 without a table.
  virtual double lakeTableLevel(int entry) const;
  bool isLake() const { return lakeSwitch != 0; }

  // --- members -----------------------------------------------------------------
  DiagnosticsStream* diagnostics = nullptr;
  TracerDefinition* tracerDefinitions = nullptr;
  int T = 0;
  int routingCode = 0;
  double cellSize = 0.0;  // [m]
  double nodata = 0.0;
  int lakeSwitch = 0;
  const std::string* outputDirectory = nullptr;
  std::int64_t stepYear = 0, stepMonth = 0, stepDay = 0, stepHour = 0;

  int reservoirNumber = 0;
  std::vector<double> reservoirState;  // [0] volume [m³], [k] concentrations
  std::vector<double> previousState;   // of the step before (lakes)
  std::vector<double> lakeState;       // scratch of the lake cells
  double outflow = 0.0;                // mean outflow of the last step [m³/s]
  std::deque<double> volumeHistory;    // start volumes of the last steps [m³]
  double dTmin = 60.0;                 // sub-step length [s]
  int UseRunningAvg = 0;               // running-average span [h]

  ControlTable table;
  bool hydraulicConnection = false;
  int targetReservoir = 0;
  double channelWidth = 0.0;    // [m]
  double channelBottom = 0.0;   // [m a.s.l.]
  double channelLength = 0.0;   // [m]
  double roughnessCoeff = 0.0;  // Strickler coefficient [m^(1/3)/s]
  const LakeGrids* lakeGrids = nullptr;  // not owned
  PondTerms ponds;
  std::unique_ptr<LakeSurface> lake;  // lakes only
  double targetLevel = 0.0;     // water level of the target in the step [m a.s.l.]
  double waterLevel = 0.0;      // [m a.s.l.]; lakes only

  BalanceTerm balance[kTermCount];
  double lakeArea = 0.0;  // [m²]
  double stepSeconds = 0.0;  // [s] of the last step's balance
  // Irrigation water the irrigated cells received that the reservoir has not
  // given yet, as it did not hold it [m³]: it is given first in the next
  // steps, and irrigation is offered only the volume beyond it.
  double irrigationDebt = 0.0;
  // Part of the abstraction volume handed in that the reservoir gave [m³],
  // after irrigation; the abstractions' receivers get this.
  double abstractionsGiven = 0.0;

  std::string outputFileName;
  ElementOutputTable output;
  ReservoirRegistry* reservoirRegistry = nullptr;    // not owned
  ConnectionRegistry* connectionRegistry = nullptr;  // not owned

 private:
  double tableOutflow(const TranslationQueues* queues, const std::vector<AL_class*>& abstractions,
                      double inflow, double timeStep);
  double connectionOutflow(const TranslationQueues* queues,
                           const std::vector<AL_class*>& abstractions, double inflow,
                           double timeStep);
  // `firstLinePosition`: where the connection's first line starts in the
  // control file, for messages.
  void readHydraulicConnection(std::FILE* controlFile, const std::string& firstLine,
                               long firstLinePosition);
  // Lake part of a step: the water terms of the lake's ponds and the volume
  // taken from them (reservoir_lake.cpp).
  void takeLakeTerms();
  // dV, Err and every term's depth and rate from the step's volumes.
  void closeBalance();
};

// Manning-Strickler discharge [m³/s] of a rectangular channel of width b
// [m] with flow depth h [m] and slope s [-] (negative s: negative flow).
double rectangularChannelFlow(double strickler, double b, double h, double s);
