#pragma once
// A station's series over the run judged for its unit (MeteoInput::
// judgeStationUnits), in three steps, each of which can be followed and
// tested on its own:
//
//   the evidence gathered  noteSeriesValue: each value of a station's series
//                          with what the station could read then, in its own
//                          unit, in each unit it may be mistaken for and under
//                          the other hemisphere's sun (StationEvidence)
//   the causes weighed     weighSeriesCauses: the causes that explain most of
//                          the series, or none that does (SeriesVerdict)
//   the message written    seriesRefusalText (the FATAL entry of a series
//                          that stops the run), darkSpellWarningText (the
//                          WARNING of a short run that may be a dark spell)

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/meteo_values.h"
#include "core/model_date.h"
#include "core/station_conditions.h"

struct StationTable;
struct StationValueRule;

namespace station_series {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Causes explain a series alike where one explains as many of its values
// as the other but for a tenth (a glitch, a day at a bound).
inline constexpr std::int64_t kAlikeNumerator = 9;
inline constexpr std::int64_t kAlikeDenominator = 10;

// A verdict rests on a tenth of a series' values at least, and, where it
// explains no more than half of the values that do not read as the same
// number in either unit (the others fit read either way), on three values:
// fewer are glitches (one or two bad readings of a short run), each
// missing with its WARNING, not a series in another unit.
inline constexpr std::int64_t kSeriesPerTellingValue = 10;
inline constexpr std::int64_t kLeastVerdictValues = 3;

// What a vapour pressure beyond what the quantity can be tells besides its
// unit: whether it lies within what the quantity can be without the air
// beside it, within it were that air's temperature in deg F (and near what
// the humidity of the station gives then), and that temperature [deg C]
// (NaN: none known).
struct ValueClues {
  bool withoutAir = false;
  bool fahrenheit = false;
  bool fahrenheitNearHumidity = false;
  double air = StationConditions::kUnknown;
};

// The lowest and highest of values noted one by one.
struct Span {
  double lowest = kInfinity;
  double highest = -kInfinity;
  void note(double value);
  bool varies() const { return highest > lowest; }
};

// Values of a station's series that lie beyond what the quantity can be
// there, as the file gives them: the lowest and highest, where the first
// lay and what the station could read then, what they tell besides.
struct SeriesValues {
  std::int64_t within = 0;   // within the missing-value bound
  std::int64_t outside = 0;  // beyond it
  // Of those within, the global radiations below only what most days of a
  // run let through, not below what one day lets through: a dark spell's.
  std::int64_t dark = 0;
  Span outsideValues;
  Span values;
  ModelDate firstDate;
  StationConditions firstConditions;
  double firstValue = 0.0;  // as the file gives it
  // Of every value noted, those with each clue, and the air beside them.
  std::int64_t withoutAir = 0;
  std::int64_t fahrenheit = 0;
  std::int64_t fahrenheitNearHumidity = 0;
  Span air;
  // The highest of the values, read in the unit that explains them, over
  // what the station's highest values likely lie near (likelyHighestValue).
  double likeness = -kInfinity;

  void note(double value, bool withinBound, bool darkSpell, const ModelDate& date,
            const StationConditions& conditions, const ValueClues& clues);
  void noteLikeness(double read, double likely);
  // Values beyond the missing-value bound count only when they vary, as a
  // series does, unlike the one value a file marks missing values with.
  bool outsideVaries() const { return outside > 1 && outsideValues.varies(); }
  std::int64_t noted() const { return within + outside; }
  // Those that count, a dark spell's only where `darkCounts`.
  std::int64_t counted(bool darkCounts) const {
    return within - (darkCounts ? 0 : dark) + (outsideVaries() ? outside : 0);
  }
  // Whether most of the values noted have a clue, or all but a tenth.
  bool most(std::int64_t withClue) const { return 2 * withClue > noted(); }
  bool nearlyAll(std::int64_t withClue) const {
    return kAlikeDenominator * withClue >= kAlikeNumerator * noted();
  }
  // How far the values' reading lies from a likely one (0: on it); infinite
  // where nothing tells.
  double misfit() const;
};

// What one station's series over the run says of one cause of values beyond
// what the quantity can be (a mistaken unit, the other hemisphere's sun):
// the values it explains, and those that fit as they are and read so alike
// (0 for a unit that is a factor, a full hour of daylight for hours of
// sunshine, a summer's dew points), which cannot tell the causes apart.
struct UnitEvidence {
  SeriesValues explained;
  std::int64_t same = 0;
  // Of `same`, those that read as the same number in either unit.
  std::int64_t identical = 0;
  // Of the vapour pressures beside a hygrometer (StationEvidence::besideAir),
  // those that read in this unit lie near what the humidity gives.
  std::int64_t nearHumidity = 0;
};

// A vapour pressure lies within a factor of 1.25 of what the humidity and
// air temperature of the same station give (a hygrometer's error of 5 to 10
// % of humidity, a day's mean humidity and temperature taken for the mean
// of its hours); a series whose values lie beyond it on nearly all of the
// run's steps, and read in one unit within it, is in that unit.
inline constexpr double kVapourBesideHygrometer = 1.25;

// What a station's series over the run says of its unit.
struct StationEvidence {
  std::int64_t values = 0;  // finite values within the missing-value bound
  std::vector<UnitEvidence> units;  // by MeteoBounds::mistakenUnits
  UnitEvidence otherHemisphere;
  // Beyond what the quantity can be there, and no marker of a missing value.
  SeriesValues beyond;
  // Days of the values within the bound judged against what most of a
  // run's days let through (global radiation with the sun above
  // kLowSunRadiation) [d].
  double floorDays = 0.0;
  // Vapour pressures (finite, above 0, within the missing-value bound) beside
  // the air temperature and humidity of the same station, and those of them
  // farther from what these give than kVapourBesideHygrometer.
  std::int64_t besideAir = 0;
  SeriesValues offHumidity;
  // Values of the station's series that tell the units apart, for a unit
  // whose evidence is `unit`, or for no unit.
  std::int64_t tellingApart(const UnitEvidence& unit) const;
  std::int64_t tellingApart() const;
  // The values that do not read as the same number in either unit.
  std::int64_t readingApart(const UnitEvidence& unit) const;
  // A dark spell can make most of a run shorter than twice its days.
  bool darkSpellCounts() const { return floorDays >= 2.0 * kDarkSpellDays; }
};

// How the series of one input are judged: the quantity, the section's
// scaling factor, whether global radiation is judged by the sun (and by
// its days, where its steps are shorter) and against the other
// hemisphere's sun (a latitude that lost its sign).
struct SeriesJudging {
  const MeteoBounds* bounds = nullptr;
  double factor = 1.0;  // [-]
  bool vapour = false;
  DataSteps steps;
  bool radiation = false;
  bool byDays = false;
  std::int64_t stepsPerDay = 1;
  DataSteps mirrored;  // the steps at the other hemisphere's latitude
  bool mirror = false;
  // The latitudes a day's sum is judged at: each hemisphere's, and
  // DataSteps::kLatitudeMargin either side [degrees].
  double latitudes[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
};
SeriesJudging seriesJudgingOf(const StationValueRule& rule);

// What a station can read over a whole day, where `top` [Wh/m2] reaches the
// top of the atmosphere over it at the latitudes of SeriesJudging.
StationConditions dayConditions(const double (&top)[3]);

// The evidence gathered: one value `v` of a station's series (as the file
// gives it; within the missing-value bound or not) on `date`, with what the
// station could read then (`conditions`) and under the other hemisphere's
// sun (`other`; null: not judged).
void noteSeriesValue(const SeriesJudging& judging, StationEvidence& station, double v,
                     bool withinBound, const ModelDate& date, const StationConditions& conditions,
                     const StationConditions* other);

// The evidence gathered of every station of one file over the run's
// records, from the first to the last.
struct FileEvidence {
  std::vector<StationEvidence> stations;  // [1..N], index 0 unused
  ModelDate first;
  ModelDate last;
};

// The verdict on a station's series: the values it rests on, of how many
// that tell, its text and what its causes say the values are ("values in
// kJ/m2 or of the sun at 33.9 degrees south"); no values: the series runs.
struct SeriesVerdict {
  const SeriesValues* values = nullptr;
  std::int64_t telling = 0;
  std::string text;
  std::string valuesAre;
  // The values lie within what the quantity can be, but far from what the
  // humidity and air temperature beside them give (vapour pressure).
  bool besideHumidity = false;
};

// The causes weighed: those that explain most of a station's series (a
// mistaken unit, the other hemisphere's sun), each resting on a tenth of
// the series at least: the one that explains the most values first, of as
// many the one whose reading lies nearest what the station likely read,
// then in the order of the units; several that explain it alike are named
// as equals. Where none does, a series beyond what the quantity can be on
// most of its steps, varying as measurements do, in a unit none explains.
// A dark spell's values count where `darkCounts`. Where nothing lies beyond,
// a vapour series far from what the humidity and temperature beside it give
// on nearly all of its steps, which a mistaken unit (dew points first) reads
// near it on nearly all.
SeriesVerdict weighSeriesCauses(const SeriesJudging& judging, const StationEvidence& station,
                                bool darkCounts);

// Where the air beside a refused vapour series comes from: the temperature
// input's first file and the station of the same place there (0: none, the
// air interpolated at the station's place), and that input's place.
struct AirBeside {
  const StationTable* table = nullptr;
  int station = 0;
  std::string inputPlace;
  // The humidity input's first file and the station of the same place (0:
  // none).
  const StationTable* humidityTable = nullptr;
  int humidityStation = 0;
};

// The message written: the FATAL entry's text (after "FATAL: ") of the
// series of station `station` of `table` over the run from `first` to
// `last`, refused by `verdict` (`darkCounts` as weighed); for a vapour
// series whose values fit without the air beside them, `air` is named
// as a cause as well.
std::string seriesRefusalText(const SeriesJudging& judging, const StationTable& table,
                              int station, const SeriesVerdict& verdict, bool darkCounts,
                              const ModelDate& first, const ModelDate& last,
                              const std::string& inputPlace, const AirBeside& air);

// The WARNING's text (after "WARNING: ") of the stations of `table`
// ("1 (RadA1)") whose short run lies below only what most days of a
// longer run let through; `firstDark` is the verdict on the first of them,
// station `firstStation`, with its dark spell's values counted.
std::string darkSpellWarningText(const SeriesJudging& judging, const StationTable& table,
                                 const std::vector<std::string>& stations, int firstStation,
                                 const SeriesVerdict& firstDark, const ModelDate& first,
                                 const ModelDate& last, const std::string& inputPlace);

// The name of station s of `table` (empty where it has none).
const std::string& stationName(const StationTable& table, int station);

// "33.9 degrees south"
std::string latitudeText(double latitude);

}  // namespace station_series
