#pragma once
// Discharge routing `abflussmodellklasse`: reads [routing_model] with the
// routing descriptions of the river network and builds one routing
// subbasin (`routingclass`) per TG block, with the channels, their water
// level-discharge tables and the inflows of its items.
//
// [routing_model] after its flow control and time interval:
//   qmin qmax N S          specific discharges [l/s/km²] of the tables,
//                          their intervals and the sub-intervals of a step
//   <file> <code>          routed-discharge table and its statistics code
//   <file>                 observed discharges
//   <count>                column pairs that follow
//   <subbasin> <column>    one pair a line
//   <offset>               steps before the goodness of fit starts
//   TG 3 (AE=14.2, AF=1.0)
//   OL 1 (kh=2, kv=10, Bm=4, Bv=40, Tm=1.5, Mm=30, Mv=15, I=0.004, L=3000, AE=5.1)
//   SUMTRIB 4&6&7 (ten values after "=")
//   ZL 1 (mode = constant 2.5, ten values after "=")
//   ZL 2 (mode = extern inflow.dat 1 5, ten values after "=")
//   AL 1 (mode = intern 0.5 0.3 10 m3/s)     abstraction (routing/abstraction.h)
//   SP 1 (file = res1.txt V0 = 1e6 ...)      reservoir (routing/reservoir.h)
//   <a line without any of the keywords ends the descriptions>
// Blocks are written from upstream to downstream.
//
// Implemented by concern:
//   routing_model.cpp               construction, section items, teardown
//   routing_descriptions.cpp        the two passes over the descriptions and the items
//   routing_model_step.cpp          flow arrays, initialisation routing, the time step
//   observed_discharge.cpp          observed discharge and the goodness of fit
//   routing_subbasin.{h,cpp}, channel_table.cpp, external_inflows.cpp

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/discharge_statistic.h"
#include "core/irrigation_exchange.h"
#include "core/time_series_file.h"
#include "core/submodel.h"
#include "routing/routing_subbasin.h"

struct RiverFlowRecord;
struct TracerDefinition;
class SP_class;

namespace routing_text {
class DescriptionCursor;
}

// Occurrences of the item keywords in a text.
struct ItemCounts {
  int ol = 0;
  int zl = 0;
  int al = 0;
  int sp = 0;
  int sumtrib = 0;
  int joins = 0;  // "&"
  void add(const std::string& text);
};

class abflussmodellklasse : public teilmodellklasse {
 public:
  // `settings` carries the unsaturated zone's zone data and the run's start
  // date in place of the end date; `readStorage` is the unsaturated zone's
  // read-storage flag.
  abflussmodellklasse(int& error, DiagnosticsStream* diagnostics,
                      StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                      const std::string& moduleName, const SubmodelSettings& settings,
                      int tracerCount, TracerDefinition* tracerDefinitions, int readStorage);

  virtual int countOccurrences(const std::string& text, const std::string& pattern) const;

  // The per-subbasin runoff to be routed [mm] per component and subbasin.
  // Keeps the runoff and allocates the flow arrays; none stops with 43.
  virtual void linkDischargeInput(double** runoff);
  // Lakes (routing_lakes.cpp): whether lakes are modelled, read from
  // [lake_model]; the lake grids and the count of lake cells once the
  // grids of the other sub-models exist; the water input of the lake cells.
  virtual void readLakeModelSwitch(const std::string& sectionName);
  virtual void initializeLakeModel(bool interceptionBeforeSnow);
  void fillPrecOnLakes();
  // Queues, the pairing of internal inflows and the initialisation routing
  // of the first runoff (channels start near a steady state).
  virtual void connectAbstractionsAndInitialize();
  // The surface-water request of irrigation (routing_irrigation.cpp): each
  // step the blocks take every subbasin's request out of its river.
  // `largestClaims` is the most a step's request can claim from each
  // subbasin's river [mm per step over the subbasin, 0..n]
  // (irrigationclass::largestRiverClaims): it bounds what a stored state's
  // rivers can owe.
  virtual void linkIrrigationRequest(SurfaceWaterIrrigationRecord* request,
                                     std::vector<double> largestClaims);
  // The most the river of subbasin position p can owe its cells after a
  // step [mm per step over the reference area of the position's flow].
  double largestRiverDebt(std::size_t p) const;
  // The subbasins' river-flow records (none: not kept); every block keeps
  // them and writes the records of its tributaries (river_flow_records.cpp).
  virtual void linkRiverFlowRecords(RiverFlowRecord* records);
  // Storage content file (routing_state.cpp): keeps `fileName` for the end
  // of the run and, unless `readStorage` is 0, 2 or 4, restores the state of
  // every routing subbasin from its section [routing_model].
  virtual void readStorageContent(const std::string& fileName, int readStorage);
  // Creates the storage content file with the section [routing_model].
  virtual void writeStorageContent();
  // The lines of the water the rivers and reservoirs held for irrigation at
  // the end of the stored run, when the file has them.
  void readIrrigationWater(std::FILE* file, const std::string& path);
  [[noreturn]] virtual void reportStorageMismatch(const std::string& what, double controlValue,
                                                  double fileValue);
  // River and reservoir water available for irrigation [component][subbasin]
  // (mm over the subbasin), the target table and the area shares; none
  // while routing is off.
  virtual double** getMaxIrrig() const;
  virtual double** getMaxIrrigFromReservoirs() const;
  virtual RoutingTargetTable* getRoutingTarget() const;
  virtual double* getAbfrel() const;
  // Irrigation water the blocks took from the rivers in the last step
  // [mm over the basin area].
  double irrigationWithdrawnLastStep() const;
  // Irrigation water the cells received that the rivers have not given yet,
  // after the last step [mm over the basin area].
  double irrigationOwedByRivers() const;
  // Appends the reservoirs of every routing subbasin in description order.
  virtual void collectReservoirs(std::vector<SP_class*>& reservoirs);

  // Decay factors of radioactive tracers and the tracer concentration tables.
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  void releaseTracerGrids() override;

  // Water held in all channels [m³]; water at a position p (mm per step)
  // is worth volumeOf(p) m³ per mm.
  double storedVolume() const;
  double volumePerMillimetre(int p) const;
  int initialisationPasses = 0;  // times the first runoff was routed at set-up

  // The unit of the routed-discharge table and of the goodness of fit: 0 mm
  // per step, 1 m³/s (no effect while routing is off).
  virtual void setDischargeUnit(int unit);

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushOutputs();
  void deleteModule() override;

  // --- members ------------------------------------------------------------------
  std::int64_t* lakeArray = nullptr;  // per-subbasin lake data; none without lakes
  double** dischargeInput = nullptr;  // not owned
  SurfaceWaterIrrigationRecord* irrigationRequest = nullptr;  // not owned
  RiverFlowRecord* riverFlowRecords = nullptr;                // not owned

  StatisticsRegistry* statisticsRegistry = nullptr;  // not owned
  ModelDate runStart;                                // first step of the run
  ModelObjectOptions blockOptions;  // output settings handed to every routing subbasin
  ItemCounts itemTotals;            // over all descriptions
  int blockCount = 0;               // TG blocks
  int useObservedInflow = 0;        // 1 when the flow control parameter is 2
  double qMin = 0.0;                // [l/s/km²]
  double qMax = 0.0;                // [l/s/km²]
  double tableIntervals = 0.0;      // N [-]
  int timeIntervalSplitting = 1;    // S, sub-intervals of a step
  std::string dischargeTableFile;
  int dischargeTableCode = 0;
  std::string observedDischargeFile;
  int columnDescriptorCount = 0;
  std::vector<int> observedColumn;  // per subbasin index 0..n; 0 = none
  int fitStartOffset = 0;           // [steps]
  int fitStepCount = 0;             // steps compared with observed discharge
  // Lines of the description block being read: the offset of each in the
  // block text and its position in the control file.
  std::vector<std::pair<std::size_t, long>> blockLineStarts;
  long currentLineStart = -1;  // position of the line read last in the control file
  // Observed discharge (observed_discharge.cpp): the file, a window of 21
  // rows around the step (row 10 the step's own, row 10 + s the row s steps
  // later; columns 1..observedColumnCount, none without a file), the date of
  // the row at the reader, the rows past the end of the file that entered the
  // window (above 10: the step's own row is one of them, nothing is compared)
  // and the goodness-of-fit sums per time shift.
  TimeSeriesFile observedDischarge;
  bool observedFileOpen = false;
  ObservedRows observedRows;
  ModelDate observedRowDate;
  int observedEndCount = 11;
  int observedColumnCount = 0;
  // Rows are matched to the steps by their dates when a step lasts whole
  // hours (dates carry whole hours; shorter steps take the rows in order):
  // the date the next window row is due for [h since the epoch, as
  // hoursSinceEpoch], the step [h], the last row taken, and what was already
  // reported of gaps and of rows dated between the steps.
  bool observedByDate = false;
  std::int64_t observedStepHours = 0;        // [h]
  std::int64_t nextObservedSlot = 0;         // [h]
  std::int64_t observedGapReportedUntil = 0;  // [h]
  bool observedRowTaken = false;
  ModelDate lastObservedDate;
  bool offStepRowReported = false;
  GoodnessOfFitTables fitSumsLinear{0};
  GoodnessOfFitTables fitSumsLog{0};
  int dischargeUnit = 0;  // 0 mm per step, 1 m³/s
  int dischargeTableIndex = -1;
  double maxStorageElements = 0.0;
  int lakeModelSwitch = 0;  // [lake_model] flow control; 0: no lakes
  // The creator's read-state switch, replaced by the "readgrids" item of
  // [lake_model]; not 0: the lakes start from stored grids and the channels
  // skip the initialisation routing.
  int readLakeGrids = 0;
  // Registry indices of the grids the lake balance reads (0: absent).
  struct LakeGridIndex {
    int lakeCodes = 0;
    int ponding = 0;
    int transpiration = 0;  // "real_transpiration0"
    int qDownExt = 0;
    int baseflow = 0;
    int waterInput = 0;              // snow cover outflow, throughfall or precipitation
    std::vector<int> tracerStorage;  // per tracer 1..T
  } lakeGridIndex;
  std::vector<std::int64_t> lakeCellsPerMPIRank;  // lake cells per process rank
  // With lakes on, the grids of the lake cells and of a lake step that every
  // reservoir is handed (none owned; lakeCodes null: lakes off).
  LakeGrids lakeGrids;
  ReservoirLakeLinks lakeLinks;
  bool interceptionBeforeSnow = false;
  std::string storageFileName;  // storage content file of the run; empty: none
  AreaShares abfrel;
  RoutingTargetTable routingTarget;
  // Per position: whether some subbasin's channel flows into it (a routing
  // subbasin with tributaries).
  std::vector<bool> drainedInto;
  ComponentArrays maxirrig;                // [component][subbasin] [mm]
  ComponentArrays maxirrigFromReservoirs;  // [component][subbasin] [mm over the subbasin]
  std::vector<double*> maxirrigRows;       // row pointers handed to irrigation
  std::vector<double*> maxirrigFromReservoirsRows;
  // Irrigation water each river still owes [subbasin] [mm per step over the
  // reference area of the position's flow].
  std::vector<double> riverIrrigationDebt;
  // The most a step's request can claim from each subbasin's river [mm per
  // step over the subbasin].
  std::vector<double> largestRiverClaims;
  ComponentArrays routedFlow;                       // [component][position]
  SubintervalArrays subintervalFlow;                // [component][sub-interval][position]
  std::vector<std::vector<double*>> translationQueue;  // [component][position]
  // Reservoirs by number and outlet reservoirs by routing subbasin code,
  // shared by the reservoirs of all blocks.
  ReservoirRegistry reservoirRegistry;
  ConnectionRegistry connectionRegistry;
  std::vector<std::unique_ptr<routingclass>> routingBlocks;  // 1..blockCount, [0] empty
  std::unique_ptr<routstatistic> dischargeTable;
  OwnedGrid precOnLakes;
  int precOnLakesIndex = 0;
  // Per tracer 1..T a zone-table copy and its concentration table.
  struct TracerTable {
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> statistics;
    std::string fileName;
  };
  std::vector<TracerTable> tracerTables;
  std::vector<double> subintervalDecay;  // per tracer: fraction left after a sub-interval [-]

 private:
  void readSectionItems();
  void pairInternalAbstractions();
  // Irrigation (routing_irrigation.cpp).
  void buildRoutingTarget();
  void prepareIrrigationRequests();
  void passRequestsDownstream();
  void readColumnPairs(const ValueRange& columns);
  // Routing descriptions (routing_descriptions.cpp).
  void countDescriptions();
  void skipToDescriptions();
  void readDescriptions();
  bool readBlockText(std::string& currentLine, std::string& blockText);
  // The place of a value of the block being read that ends at `textOffset`
  // of its text (controlFilePlace with the line of the user's file).
  std::string descriptionPlace(std::size_t textOffset, const std::string& item);
  // The position in the control file's copy of `textOffset` of the block text.
  long copyPositionOf(std::size_t textOffset) const;
  // Notes the keys of every TG, OL, SUMTRIB, ZL and SP item of the block of
  // routing subbasin `code`: a key given twice in one item stops where the
  // item's values are read by their order (TG and the channel items), and
  // is named with a WARNING where the first is read (SP).
  void checkItemKeys(const std::string& text, int code);
  void buildBlock(int k, const std::string& blockText);
  void readChannelItems(routingclass& block, routing_text::DescriptionCursor& cursor,
                        const std::string& keyword, int& item);
  void readChannelValues(routingclass& block, routing_text::DescriptionCursor& cursor,
                         const std::string& itemName, ChannelParameters& values);
  void routingClassGeometry(routingclass& block) const;
  void setUpElements();
  // A tributary's code (item j of the block, `itemName` at `textOffset` of
  // its text): a subbasin of the zones other than the block's own, whose
  // outflow no item of any block routes yet.
  int checkedTributary(const routingclass& block, std::int64_t code, int j, bool lineBreak,
                       const std::string& itemName, std::size_t textOffset);
  // Per subbasin code, the item that routes its outflow ("TG 3, OL 1"),
  // empty while none does.
  std::vector<std::string> tributaryItems;
  // The item of every reservoir number read so far ("TG 3, SP 1").
  std::map<int, std::string> reservoirItems;
  void createDischargeTable();
  // Observed discharge (observed_discharge.cpp).
  void openObservedDischarge();
  void readObservedRowDate();
  // Fills a new window row: the observations of the reader's row when the
  // row is dated for the row's step, else no observation (a gap or the end
  // of the file).
  void takeObservedRow(std::vector<double>& row);
  void skipObservedRowsBefore(std::int64_t slot);
  void reportObservedGap(std::int64_t slot);
  void compareWithObserved(std::int64_t hour, std::int64_t day, std::int64_t month,
                           std::int64_t year);
  void writeGoodnessOfFit();
  // The step's routed value of subbasin i in the unit of the discharge table.
  double simulatedDischarge(int i) const;
  void createPrecOnLakes();
  // With lakes on, the grids every reservoir is handed (once; a missing
  // required grid stops with code 33).
  void linkLakeGrids();
  // A WARNING for every code of the lake grid that names no reservoir:
  // its cells belong to no lake.
  void warnOfLakeCodesWithoutReservoir() const;
};
