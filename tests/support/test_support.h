#pragma once
// Helpers shared by the tests: temporary folders, small text files, text
// grids and the example basin. Captured diagnostics are in
// support/captured_diagnostics.h, small grids and zone tables in
// support/zone_grids.h: this header stays free of the model's headers.

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace halvo_test {

// A fresh folder under the system's temporary directory, removed with its
// content when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Makes `folder` the working directory for the lifetime of the object, so
// that relative file names (a control file's, the diagnostics file) are
// found and written there.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Writes `content` to `path` (binary, replacing the file).
void writeTextFile(const std::string& path, const std::string& content);
// Whole content of a file; empty when it cannot be read.
std::string readTextFile(const std::string& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// The lines of `text`, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);
// Whether `part` occurs in `text`.
bool contains(const std::string& text, const std::string& part);
// How often `part` occurs in `text`, overlapping occurrences included.
int countOf(const std::string& text, const std::string& part);
// Replaces the first occurrence of `from` in `text`; the test fails when it
// is missing (the text it edits, e.g. the example's control file, changed).
void replaceOnce(std::string& text, const std::string& from, const std::string& to);
// Sets the end of the model time of a control file (its lines "<n> end day",
// "<n> end month" and, when `year` is given, "<n> end year") to the given
// date, each number in the eight columns before its key as the examples
// write it; the test fails when a line is missing. The end hour stays
// unless `hour` is given.
void setRunEnd(std::string& control, int day, int month, int year = 0, int hour = 0);
// As setRunEnd for the first step of the run.
void setRunStart(std::string& control, int day, int month, int hour = 0);
// Every match of the regular expression `pattern` (ECMAScript grammar) in
// `text`, in order, each as the whole match followed by its groups.
std::vector<std::vector<std::string>> patternMatches(const std::string& text,
                                                     const std::string& pattern);
// Whether the regular expression `pattern` matches the whole of `text`.
bool matchesPattern(const std::string& text, const std::string& pattern);
// The last 3000 characters of a program's output, for failure messages.
std::string outputTail(const std::string& output);
// Arithmetic mean of `values`; 0 for none.
double meanOf(const std::vector<double>& values);

// Basin totals (the last column) of a statistics table, one per data row;
// heading rows (not starting with the four date numbers) are skipped.
std::vector<double> basinTotals(const std::string& table);
// The values of every data row of a table (a statistics or point table),
// without the row's four date numbers; heading rows are skipped.
std::vector<std::vector<double>> tableRows(const std::string& table);
// The words of a table's first line (the column headings of a point table).
std::vector<std::string> headingWords(const std::string& table);

// The subbasins' values (the columns between the date and the basin total)
// of every data row of a statistics table.
std::vector<std::vector<double>> subbasinValues(const std::string& table);

// Values of a text grid file (after its six header lines), row by row;
// empty when the file cannot be read.
std::vector<double> asciiGridValues(const std::string& path);
// The values of a text grid file that are not its nodata value, row by row;
// empty when the file cannot be read.
std::vector<double> validGridValues(const std::string& path);
// Values of a grid file written in double precision (after its twelve
// header values), row by row; empty when the file cannot be read.
std::vector<double> doubleGridValues(const std::string& path);

// Writes to `target` a grid with the header of the grid file `zoneFile`
// whose cells are value(column, zone code) where the zone grid has a code
// and nodata where it has none.
void writeGridOverZones(const std::string& zoneFile, const std::string& target,
                        const std::function<double(int, double)>& value);
// The nodata value of the model's grids (kNodata) and of the example's grid
// files; N is its short form in grids that a test writes out cell by cell.
inline constexpr double kGridNodata = -9999.0;
inline constexpr double N = kGridNodata;
// Not a number, where a test hands one to the code under test.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The example basin shipped with the sources.
inline const std::filesystem::path kExampleBasin =
    std::filesystem::path(HALVO_SOURCE_DIR) / "examples" / "small_basin";
// The example basin's control files: of halvovzo and of halvovcz.
inline constexpr const char* kControl = "small_basin.ctl";

// The environment of a run on two passive threads (its outputs are those of
// any thread count).
inline constexpr const char* kTwoPassiveThreads = "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE";
inline constexpr const char* kTopmodelControl = "small_basin_topmodel.ctl";
// The lines of the example's control file from [routing_model] to the
// section after its reservoir's rule, in daily steps ($step put in).
std::string exampleRoutingSections();
// The example basin's meteorological inputs; each has its station file
// "<input>.dat" there.
inline const std::vector<std::string> kExampleInputs = {
    "temperature",    "precipitation",    "wind_speed",        "air_humidity",
    "vapor_pressure", "global_radiation", "sunshine_duration", "air_pressure"};
// Copies the files of the folder `source` into the existing folder `target`.
void copyFolderFiles(const std::filesystem::path& source, const std::filesystem::path& target);
// Copies the example basin into the existing folder `target` and makes the
// folder "output" there, where its control file sends the results.
void copyExampleBasin(const std::filesystem::path& target);
// Sets the flow-control line after each of the given section heads (e.g.
// "unsatzon_model") of a control file's text to 0, switching that sub-model
// off; the test fails when a head or its flow-control line is missing.
void switchOffSubmodels(std::string& control, const std::vector<std::string>& sections);
// Copies the example basin as copyExampleBasin does, with the soil model and
// the sub-models that need its water or grids (irrigation, groundwater,
// routing, lakes) switched off: for
// tests of the forcing, vegetation, snow, evapotranspiration and the driver,
// whose results do not depend on the soil and which need not pay for every
// cell's soil column over the example's year.
void copyExampleBasinWithoutSoil(const std::filesystem::path& target);
// The glacier example shipped with the sources.
inline const std::filesystem::path kGlacierExample =
    std::filesystem::path(HALVO_SOURCE_DIR) / "examples" / "glacier_basin";
// Copies the glacier example into the existing folder `target` and makes the
// folder "output" there, where its control file sends the results.
void copyGlacierExample(const std::filesystem::path& target);
// Adds `grids` (whole lines) to a control file's [standard_grids] behind
// its count line and raises the count by as many lines.
void addStandardGrids(std::string& control, const std::string& grids);

// The example's soil, aquifer, snow cover, canopy, sealing, surface water
// and leaf-out start from the state the example's year leaves behind, stored
// with it; this turns its control file to the start the soil computes from
// its groundwater layer, without snow, with an empty canopy, no sealing, no
// water on the surface and the forest's leaf-out not begun, for a run whose
// sub-models, network or start day differ from the example's (the stored
// state belongs to the example as it is).
void startFromComputedState(std::string& control);
// The same for halvovcz's control file: its TOPMODEL soil from the start
// values of [soil_model], the root zone and the root depth from the soil and
// land-use tables, no snow, an empty canopy and no leaf-out.
void startTopmodelFromComputedState(std::string& control);
// Removes the example's lake from its control file: lakes off and no
// ponding, so that every cell's water input goes into the soil or runs off
// and no water is stored on the lake cells between steps.
void removeExampleLake(std::string& control);
// Turns the example's control file into its June tracer week: the run starts
// on 14 June, one conserved tracer (chloride) comes with the rain at a
// concentration of 1 everywhere, and subbasin 1 is irrigated on 15, 17 and
// 19 June. It starts from the computed state (the stored one holds no
// tracers), and the soil exchanges little water with the deep aquifer and
// none with the rivers, so that the week's tracer stays out of the aquifers.
void useExampleTracerWeek(std::string& control);
// Keeps the heading of the station file `path` and its records up to the one
// whose line begins with `lastRecordStart`; the test fails when none does.
void cutStationFileAfter(const std::string& path, const std::string& lastRecordStart);
// Cuts every station file of the example basin copied into `folder` after
// its record that begins with `lastRecordStart`.
void cutExampleInputsAfter(const std::filesystem::path& folder,
                           const std::string& lastRecordStart);
// Rewrites the records of a station file (the lines that begin with a
// year): `edit` receives each record's year, month, day, hour and values and
// returns the lines that replace it (empty: the record is left out). The
// header lines stay.
void rewriteStationRecords(
    const std::string& file,
    const std::function<std::string(int year, int month, int day, int hour,
                                    const std::vector<double>& values)>& edit);
// The example's weather of January in hourly steps in `folder`: every daily
// record of its station files becomes 24 hourly ones (hours 1 to 24, the
// day's precipitation spread evenly); the other months are left out.
void makeExampleJanuaryHourly(const std::filesystem::path& folder);

// Code thrown by `action` as an int; `whenNothingThrown` when it returns
// normally, -2 when it throws anything else.
template <class Action>
int thrownCode(Action&& action, int whenNothingThrown = -1) {
  try {
    action();
  } catch (int code) {
    return code;
  } catch (...) {
    return -2;
  }
  return whenNothingThrown;
}

}  // namespace halvo_test
