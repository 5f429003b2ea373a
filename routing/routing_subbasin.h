#pragma once
// One routing subbasin (`routingclass`): the water leaving one subbasin of
// the zone grid together with everything routed into it through channels.
// The routing model builds one per TG block of its routing descriptions.
//
// Channels of a routing subbasin: channel 0 is the subbasin's own runoff,
// channels 1..nOL its OL items (tributaries), then the SUMTRIB items (several
// tributaries joined at their common inlet), then the ZL items (inflows).
// Every channel 1.. has a water level-discharge table (`wqtab`) built once at
// set-up from ten channel parameters with Manning's formula for a
// rectangular main channel and flood plain.
//
// Implemented by concern:
//   routing_subbasin.cpp   construction, area check, teardown, conversions
//   channel_table.cpp      channel parameters, tables, table files, queues
//   external_inflows.cpp   inflow files of "extern" ZL items
//   routing_step.cpp       the routing step: translation, stores, outlet
//   routing_elements.cpp   abstractions (AL) and reservoirs (SP) at the outlet

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/time_series_file.h"
#include "routing/description_text.h"
#include "routing/abstraction.h"
#include "routing/reservoir.h"

struct RiverFlowRecord;
struct SurfaceWaterIrrigationRecord;
struct TracerDefinition;
struct ZoneRecord;

// Per component (0 water, 1..T tracers) one array over positions: 1..n a
// subbasin, n + j the inflow numbered j. Water in mm per model step over the
// position's reference area, tracers as concentrations.
using ComponentArrays = std::vector<std::vector<double>>;
// Per component, per sub-interval 1..S one array over positions (as above).
using SubintervalArrays = std::vector<std::vector<std::vector<double>>>;
// Observed discharge window: rows 0..20 (row 10 the current step), columns 1...
using ObservedRows = std::vector<std::vector<double>>;

// Area shares of the subbasins, shared by all blocks of the routing model.
struct AreaShares {
  // [0] basin area [km²]; [k] share of subbasin k in the basin area [-],
  // raised by each block to the accumulated share of its routing subbasin.
  std::vector<double> relativeArea;
  std::vector<double> areaFactor;  // [k] area factor of subbasin k's block [-]
};

// Kinds of inflow of a ZL item.
inline constexpr int kInflowConstant = 1;
inline constexpr int kInflowIntern = 3;
inline constexpr int kInflowExtern = 4;

// The ten parameters of a channel, in the order of its item.
struct ChannelParameters {
  double kh = 0.0;            // storage constant of the main channel [h]
  double kv = 0.0;            // storage constant of the flood plain [h]
  double mainWidth = 0.0;     // [m]
  double floodWidth = 0.0;    // [m]
  double bankHeight = 0.0;    // depth of the main channel [m]
  double mainManning = 0.0;   // Manning-Strickler coefficient [m^(1/3)/s]
  double floodManning = 0.0;  // [m^(1/3)/s]
  double slope = 0.0;         // [-]; kept as its square root once set
  double length = 0.0;        // [m]
  double area = 0.0;          // catchment area of the channel [km²]
};

// Water level-discharge table and sub-channel state of one channel. Table
// rows 1..N+1 (arrays of N+2 entries); sub-channels 1..n.
struct wqtab {
  std::vector<double> q;           // specific discharge [l/s/km²]
  std::vector<double> qmm;         // the same as flow per model step [mm]
  std::vector<double> Q;           // discharge [m³/s]
  std::vector<double> v;           // discharge-weighted mean velocity [m/s]
  std::vector<double> vm;          // velocity in the main channel [m/s]
  std::vector<double> vf;          // velocity on the flood plain [m/s]
  std::vector<double> t;           // travel time through the channel [h]
  double subchannelCount = 0.0;    // n, sub-channels in series [-]
  std::vector<double> rm;          // hydraulic radius of the main channel [m]
  std::vector<double> rf;          // hydraulic radius of the flood plain [m]
  std::vector<double> dm;          // water depth in the main channel [m]
  std::vector<double> df;          // water depth on the flood plain [m]
  int storageElements = 0;         // n · segmentLength queue slots
  std::vector<int> delta;          // delay through the channel [sub-intervals]
  std::vector<double> floodShare;  // share of the discharge on the flood plain [-]
  int segmentLength = 0;           // S + longest sub-channel delay: slots of one sub-channel
  std::vector<int> queueEnd;       // last filled slot per sub-channel
  // [component][sub-channel]: the water (component 0) [mm] held back or
  // lent when the delay changes, and the tracer it holds (components 1..T)
  // [concentration x mm]; a mass, since the water it holds may be 0 or
  // below.
  std::vector<std::vector<double>> translationBalance;
  std::vector<double> qvzuq;                            // flood-plain share used last step
  std::vector<std::vector<double>> Qaus;                // [sub-channel 0..n+1][sub-interval 0..S+1]
  // The flood-plain part of Qaus; the main-channel part is the rest. Kept
  // apart so that each store keeps its own water when the share changes.
  std::vector<std::vector<double>> QausFlood;
};

// Outflows of a sub-channel's two linear stores in one sub-interval [mm per
// step]: the inflow x goes by the flood-plain share to the flood plain and
// the rest to the main channel; each store's outflow follows its own last
// outflow with its recession factor per step (exp(-step/k)). Each store
// holds out · f / (1 − f) afterwards.
struct StoreOutflows {
  double main = 0.0;
  double flood = 0.0;
};
StoreOutflows linearStoresStep(double x, const StoreOutflows& before, double floodShare,
                               double mainFactor, double floodFactor);
double linearStoreContent(double out, double factor);

// Translation of a channel: the travel times of its table rows (row 1 the
// slowest, the last row the fastest [h]) give the number of sub-channels in
// series (each spans a travel-time range of at most one step), each row's
// delay through the whole channel in sub-intervals (its travel time in whole
// sub-intervals, which the sub-channels share), and the queue elements of
// all sub-channels (each one's segment holds S plus the longest share).
struct TranslationLayout {
  int subchannels = 1;
  std::vector<int> delay;  // per row 1..; [0] unused [sub-intervals]
  int segmentLength = 0;   // [elements]
  int storageElements = 0;
};
TranslationLayout translationLayout(const std::vector<double>& travelHours, double stepMinutes,
                                    int subintervals);
// Travel time [h] in whole sub-intervals of a step of `stepMinutes` split
// into `subintervals`.
int translationDelay(double travelHours, double stepMinutes, int subintervals);
// Share of sub-channel s (1..n) in a row's delay `total` [sub-intervals]:
// the n sub-channels split it as evenly as whole sub-intervals allow, and
// their shares add up to it, so that the channel translates by its travel
// time however many sub-channels it has.
int subchannelDelay(int total, int subchannels, int s);

// Values handed to every routing subbasin by the routing model.
struct RoutingSubbasinSetup {
  int subbasinCount = 0;      // n_sub
  double timeInterval = 0.0;  // dt [min]
  double tgArea = 0.0;        // catchment area of the block [km²]
  double tgAreaFactor = 1.0;  // F [-]
  int olCount = 0;
  int sumtribCount = 0;
  int joinCount = 0;  // "&" in the block
  int zlCount = 0;
  int alCount = 0;
  int spCount = 0;
  int code = 0;                          // routing subbasin code
  AreaShares* shares = nullptr;          // not owned
  const int* zoneIndexByCode = nullptr;  // not owned
  int largestZoneCode = 0;
  int tracerCount = 0;
  TracerDefinition* tracerDefinitions = nullptr;  // not owned
  int lakeModelSwitch = 0;  // [lake_model] flow control; 0: no lakes
  int readLakeGrids = 0;    // not 0: lakes take their volume from the stored ponding
  const ReservoirLakeLinks* lakeLinks = nullptr;  // lakes on only; not owned
  routing_text::DescriptionPlace descriptionPlace;  // places of the block's values, for messages
};

namespace routing_text {
class DescriptionCursor;
}

class routingclass : public modelobject {
 public:
  routingclass(int& error, DiagnosticsStream* diagnostics, const std::string& controlFilePath,
               RunFiles& runFiles, const ModelObjectOptions& options,
               const RoutingSubbasinSetup& setup);

  // --- channel tables (channel_table.cpp) -------------------------------------
  // Stores the code (and for a SUMTRIB channel the joined codes) and the ten
  // parameters of channel j (defaults for values not above 0), builds its
  // table and returns its storage elements.
  virtual int setChannelParameters(int j, int code, const std::vector<int>* joinedCodes, int S,
                                   int useObservedInflow, const ChannelParameters& parameters,
                                   double qmin, double qmax, double intervals,
                                   bool divideByAreaFactor);
  // Manning-Strickler velocity of `discharge` [m³/s] in a rectangular channel
  // of `width` [m], iterated from `velocity` [m/s] until two passes differ by
  // at most `tolerance` or `maxPasses` passes are done; depth [m], hydraulic
  // radius [m] and velocity receive the last pass. `passes` (optional)
  // receives the number of passes.
  virtual double manningVelocity(double discharge, double width, double& depth,
                                 double& hydraulicRadius, double& velocity, double manning,
                                 double rootOfSlope, double tolerance, int maxPasses,
                                 int* passes = nullptr) const;
  // Table row 1..N+1 of a flow of `flowMm` [mm per model step] in channel j.
  virtual int wqTableIndex(int j, double flowMm) const;
  // Writes "wq_table.<position>" (OL, SUMTRIB) or "wq_tabZL.<number>" (ZL)
  // for every channel into `directory` (the working directory when empty).
  virtual void writeWqTables(const std::string& directory = "");
  // Links the routing model's flow arrays, sets the start values of the
  // inflows and allocates and fills the queues of every channel's positions.
  virtual void allocateFlowArrays(ComponentArrays* routedFlow,
                                  std::vector<std::vector<double*>>* translationQueue);
  // Initial sub-channel state from the flows at the channels' positions.
  virtual void fillChannelStorages();
  // The largest storage elements over all channels, at least m.
  virtual double maxStorageElements(double m) const;
  virtual double peakOfSubintervals(const std::vector<double>& values) const;

  // --- inflows (external_inflows.cpp) ------------------------------------------
  // Stores number and kind of the inflow of channel j; for an "extern" inflow
  // opens `fileName` and finds the run's start date in it (search from
  // `startRow`), taking the tracer values from column `firstTracerColumn` on.
  virtual void openExternalInflowFile(int j, int number, int mode, const std::string& fileName,
                                      int startRow, double constant, int firstTracerColumn,
                                      const ModelDate& start);
  // One row of every "extern" inflow into `routedFlow`, checked against the
  // step's date.
  virtual void readExternalInflows(ComponentArrays& routedFlow, std::int64_t year,
                                   std::int64_t month, std::int64_t day, std::int64_t hour);

  // --- routing step (routing_step.cpp) -------------------------------------------
  // Routes one model step: the subbasin's own runoff and every channel's
  // inflow through its sub-channels (delay queue, then main-channel and
  // flood-plain linear stores) to the outlet at position P. Calls with
  // month < 1 (initialisation) write no output.
  virtual void routeStep(std::int64_t year, std::int64_t month, std::int64_t day,
                         std::int64_t hour);
  // Water held in the block's channels (queues, translation balances and
  // linear stores) [mm over the outlet's reference area, as routedFlow[0][P]
  // counts it].
  virtual double storedWater() const;
  // Tracer `k` (1..T) held in the queues and translation balances
  // [concentration x mm over the outlet's reference area]; the linear
  // stores keep none.
  virtual double storedTracer(int k) const;
  // Factor turning a flow of channel j into a flow at the outlet.
  double outletFactor(int j) const;

  // --- abstractions and reservoirs (routing_elements.cpp) -----------------------
  // Creates the block's abstractions and reservoirs (before their items are
  // read); `subintervals` is S.
  void createElements(int subintervals);
  // Parse one AL item (item number j of the block) and one SP item behind
  // the cursor; the reservoir then creates its output table.
  virtual void SetAblaufModus(int j, routing_text::DescriptionCursor& cursor,
                              const ModelDate& start);
  virtual void SetSpeicherParams(int j, routing_text::DescriptionCursor& cursor);
  virtual void readReservoirRules(std::FILE* controlFile);
  virtual void registerReservoirs(ReservoirRegistry& registry);
  // Registers the block's last reservoir under the routing subbasin code.
  virtual void registerOutletReservoir(ConnectionRegistry& registry);
  virtual void initializeReservoirOutflows();
  virtual void readAbstractionRules(std::FILE* controlFile);
  virtual void flushElementOutputs();
  virtual void collectReservoirs(std::vector<SP_class*>& list);
  virtual double getAbstractionSum() const { return abstractionSum; }
  // Abstractions, then reservoirs in item order, at the outlet.
  void routeElements(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);
  // Whether the routing subbasin of `code` ends in a reservoir with a
  // hydraulic connection (its channel then passes its inflow untranslated).
  bool hydraulicallyConnected(int code) const;
  // --- river-flow records (river_flow_records.cpp) ------------------------------
  // Keeps the records (none: none kept) and the block's number and writes
  // the records of its tributaries.
  virtual void linkRiverFlowRecords(RiverFlowRecord* records, int block);
  // After each step: for every subbasin whose channel (OL, or a joined
  // channel's subbasins) flows into this block, its routed flow, discharge
  // [m³/s], velocity [m/s], catchment area, block and channel; the soil's
  // draws start again from 0.
  virtual void updateRiverFlowRecords();
  // Takes the river water the soil drew in the step out of the inflows of
  // channel j (OL and SUMTRIB), converting the record's draw to mm in place.
  void takeRiverExchange(int j);
  // Positions of the subbasins of channel j: the joined codes, then its own.
  std::vector<int> tributaryPositions(int j) const;

  // --- storage content (routing_state.cpp) --------------------------------------
  // Writes the block's part of the section [routing_model]: the queues and
  // sub-channel stores of every channel position, then its reservoirs.
  virtual void writeStorageContent(std::FILE* file) const;
  // What the river-flow lines of a part gave the run: lines written with
  // groundwater flow that this run, without it, passes over, and positions
  // whose lines a run without groundwater flow did not write (their records
  // keep the values the link computed).
  struct StoredRiverFlow {
    int unused = 0;   // positions whose lines were passed over
    int missing = 0;  // positions without lines, starting from the link's values
  };
  // Reads the block's part; a part that does not fit the block (another
  // routing subbasin, component, position, queue length or sub-channel
  // count) stops with code 71 naming the labelled line where it was found.
  virtual StoredRiverFlow readStorageContent(std::FILE* file, const std::string& fileName);

  // --- subbasin (routing_subbasin.cpp) ----------------------------------------
  // Channel shares and the reconciled block area; run after all blocks exist.
  virtual void checkBasinArea();
  virtual double cubicMetresToMillimetres(double Q, double area, double dt) const;
  virtual double millimetresToCubicMetres(double q, double area, double dt) const;
  virtual double weightedMean(double a, double b, double wa, double wb) const;
  void deleteModule() override;

  // Position in the flow arrays of a subbasin code (its index) or of inflow
  // number `number` (n_sub + number).
  int positionOfCode(int code) const { return setup.zoneIndexByCode[code]; }
  int positionOfInflow(int number) const { return setup.subbasinCount + number; }
  int channelCount() const { return setup.olCount + setup.sumtribCount + setup.zlCount; }
  bool isSumtribChannel(int j) const {
    return j > setup.olCount && j <= setup.olCount + setup.sumtribCount;
  }
  bool isInflowChannel(int j) const { return j > setup.olCount + setup.sumtribCount; }
  // Inflow number l (1..nZL) of channel j.
  int inflowOfChannel(int j) const { return j - setup.olCount - setup.sumtribCount; }

  // --- members ------------------------------------------------------------------
  RoutingSubbasinSetup setup;
  int position = 0;  // P, index of the routing subbasin code
  int S = 1;         // sub-intervals of a model step
  int useObservedInflow = 0;
  // Per channel 0..channelCount().
  std::vector<int> channelCode;
  std::vector<std::vector<int>> joinedCodes;  // SUMTRIB channels: codes after "&"
  std::vector<ChannelParameters> parameters;
  std::vector<double> qmin;          // [l/s/km²]
  std::vector<double> qmax;          // [l/s/km²]
  std::vector<double> intervals;     // N [-]
  std::vector<double> logStep;       // ln(qmax/qmin)/N
  std::vector<double> channelShare;  // 0..nOL+nSUMTRIB
  std::vector<wqtab> tables;
  // Shared by the channels: per component T+1 arrays of S+1 sub-intervals.
  std::vector<std::vector<double>> channelInflow;
  std::vector<std::vector<double>> subbasinOutflow;

  // Per inflow 1..nZL.
  std::vector<int> inflowNumber;
  std::vector<int> inflowMode;
  std::vector<int> inflowTracerColumn;  // first tracer value column of the file (0-based)
  std::vector<std::unique_ptr<TimeSeriesFile>> inflowFiles;
  std::vector<std::vector<double>> inflowValues;  // [component][inflow]

  ComponentArrays* routedFlow = nullptr;                          // not owned
  SubintervalArrays* subintervalFlow = nullptr;                   // not owned
  const ObservedRows* observedRows = nullptr;                     // not owned; none without a file
  const std::vector<int>* observedColumn = nullptr;               // not owned
  std::vector<double> channelWeight;  // SUMTRIB channels: weight sum of the last mix
  std::vector<std::vector<double*>>* translationQueue = nullptr;  // not owned
  // Abstractions 1..nAL and reservoirs 1..nSP ([0] empty), in item order.
  std::vector<std::unique_ptr<AL_class>> abstractions;
  std::vector<std::unique_ptr<SP_class>> reservoirs;
  std::vector<AL_class*> abstractionList;  // the same, for the reservoirs' balance
  double abstractionSum = 0.0;  // abstracted in the step [mm over the block]
  double availableFlow = 0.0;   // flow the abstractions may take [mm]
  ConnectionRegistry* connections = nullptr;  // not owned
  // Irrigation: the request records, the river and reservoir water available
  // for it (all not owned; none without irrigation) and what the last step
  // took from the rivers [mm over the basin area] and from the last
  // reservoir [m³].
  SurfaceWaterIrrigationRecord* irrigationRequest = nullptr;
  ComponentArrays* maxirrig = nullptr;
  ComponentArrays* maxirrigFromReservoirs = nullptr;
  double irrigationWithdrawn = 0.0;
  // Irrigation water the cells received that a river did not carry in its
  // step: it is given out of the river's next steps first [subbasin] (mm per
  // step over the reference area of the position's flow; not owned).
  std::vector<double>* riverIrrigationDebt = nullptr;
  double irrigationOwed = 0.0;  // [mm over the basin area] owed by the block's rivers after the step
  double reservoirIrrigationVolume = 0.0;
  // A block ending in a reservoir: its outflow before irrigation's claim on
  // the river below it [mm per step over the block].
  double outletFlowBeforeIrrigation = 0.0;
  // Routing block of each subbasin position (0: none), not owned; a routing
  // subbasin's request is served at its own outlet.
  const std::vector<int>* blockOfPosition = nullptr;
  RiverFlowRecord* riverFlowTable = nullptr;  // not owned; none while not linked
  int blockNumber = 0;                         // 1..blocks, given with the records
  // Queues this block allocated: [position][component] slots 0..size-1.
  std::vector<std::pair<int, std::vector<std::vector<double>>>> queues;

  // The most irrigation water the block's last reservoir can offer [mm over
  // the block's own subbasin]: what it holds beyond the water it still
  // owes; 0 without a reservoir or without irrigation.
  double offerableIrrigation() const;

 private:
  void buildTable(int j, bool divideByAreaFactor);
  void splitFloodPlain(int j, int row, double Q);
  void allocateQueue(int position, int storageElements);
  double observedInflow(int p) const;  // row 10 of p's column, or no-data
  void mixJoinedChannel(int j, int h);
  void translate(int j, int h);
  // Storage content of one channel position and of the reservoirs.
  void writePositionGroup(std::FILE* file, int j, int p, bool inflow) const;
  void writeSubchannels(std::FILE* file, int j) const;
  void writeReservoirStates(std::FILE* file) const;
  // Routed flow, discharge and velocity of the river-flow record of p.
  void writeRiverFlowLines(std::FILE* file, int p) const;
  // Components a record holds: water and the tracers, at most ten.
  int riverFlowComponents() const;
  // routing_irrigation.cpp
  bool irrigationActive(std::int64_t month) const;
  void irrigateTributaries();
  void irrigateOutlet();
  double ownSubbasinArea() const;  // [km²]; 0 without irrigation
  // Irrigation water claimed from the river below the block's outlet in the
  // step [m³] (its own subbasin's request beyond the reservoir's share).
  double outletIrrigationVolumeOfStep(std::int64_t month) const;
  double reservoirIrrigationVolumeOfStep(std::int64_t month) const;  // [m³]
  void offerReservoirToIrrigation(const SP_class& last);
};
