#pragma once
// netCDF grid files: one reader and one writer per model object.
//
// Values travel between the model and these classes in one layout: a grid of
// nrows x ncols values as one array, column after column (column 1 first),
// each column from the northernmost row downward, so that row r and column c
// (both from 1) sit at index (c - 1) * nrows + (r - 1).
//
// Files written: netCDF-4, dimensions "x" (ncols), "y" (nrows) and an
// unlimited "t"; coordinate variables "x", "y" (first value for the top row)
// and "t" (slice index); optional "lat"/"lon" over (x, y); each data variable
// over (t, x, y), float or double, with "missing_value", deflate level 9.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DiagnosticsStream;
class RunFiles;

namespace netCDF {
class NcFile;
}

class NetCdfGridReader {
 public:
  // Files kept open at the same time; a further file stops the run (1100).
  static constexpr std::size_t kMaxOpenFiles = 200;

  explicit NetCdfGridReader(DiagnosticsStream* diagnostics);
  ~NetCdfGridReader();
  NetCdfGridReader(const NetCdfGridReader&) = delete;
  NetCdfGridReader& operator=(const NetCdfGridReader&) = delete;

  // Reads one time slice given as "file<variable>timestep" (a missing time
  // step means 0) into `values` in the shared layout. Packed values are
  // unpacked with "scale_factor"/"add_offset"; cells holding the variable's
  // "missing_value" or "_FillValue" (or NaN) come back as -9999.
  // Failures: FATAL entry and code 50 (malformed name), 26 (no
  // variable name, unknown variable, any netCDF error), 1100 (too many files).
  // A file opened for the first time is noted in `runFiles`.
  void readGrid(const std::string& gridName, std::vector<double>& values, int& nrows,
                int& ncols, RunFiles& runFiles);
  // Closes every cached file.
  void closeAll();

  std::size_t openFileCount() const { return openFiles_.size(); }

 private:
  netCDF::NcFile& openCached(const std::string& fileName, RunFiles& runFiles);

  DiagnosticsStream* diagnostics_;  // not owned
  std::map<std::string, std::unique_ptr<netCDF::NcFile>> openFiles_;
  netCDF::NcFile* currentFile_ = nullptr;
};

class NetCdfGridWriter {
 public:
  explicit NetCdfGridWriter(DiagnosticsStream* diagnostics);
  ~NetCdfGridWriter();
  NetCdfGridWriter(const NetCdfGridWriter&) = delete;
  NetCdfGridWriter& operator=(const NetCdfGridWriter&) = delete;

  // Georeference used when a file is created: the model grid's xllcorner,
  // yllcorner [m] and cell size [m].
  void setGeoreference(double originX, double originY, double cellSize);
  // Latitude [degrees north] / longitude [degrees east] of every cell in the
  // shared layout, written as "lat"/"lon" into files created afterwards.
  void setLatitudeGrid(std::vector<double> values);
  void setLongitudeGrid(std::vector<double> values);

  // Writes one slice of `variableName`. The first write of a file by this
  // writer creates it (replacing an older file; the new file appears under
  // its name only when complete); the first write of a further variable
  // defines it at slice 0; later writes append at the current length of "t".
  // Only the array that matches `useDouble` is read; it holds nrows * ncols
  // values. Failures: FATAL entry and code 26.
  void writeGrid(bool useDouble, const double* doubleValues, const float* floatValues,
                 const std::string& fileName, const std::string& variableName, double nodata,
                 int nrows, int ncols);

  bool isKnownFile(const std::string& fileName) const;
  bool isKnownVariable(const std::string& fileName, const std::string& variableName) const;
  void addFile(const std::string& fileName);
  void addVariable(const std::string& fileName, const std::string& variableName);

  double originX() const { return originX_; }
  double originY() const { return originY_; }
  double cellSize() const { return cellSize_; }
  bool hasLatitudeGrid() const { return hasLatitudeGrid_; }
  bool hasLongitudeGrid() const { return hasLongitudeGrid_; }

 private:
  void createFile(bool useDouble, const double* doubleValues, const float* floatValues,
                  const std::string& fileName, const std::string& variableName, double nodata,
                  int nrows, int ncols);
  void appendToFile(bool newVariable, bool useDouble, const double* doubleValues,
                    const float* floatValues, const std::string& fileName,
                    const std::string& variableName, double nodata, int nrows, int ncols);

  DiagnosticsStream* diagnostics_;  // not owned
  double originX_ = 0.0;            // [m] x of the western edge
  double originY_ = 0.0;            // [m] y of the southern edge
  double cellSize_ = 1.0;           // [m]
  bool hasLatitudeGrid_ = false;
  bool hasLongitudeGrid_ = false;
  std::vector<double> latitude_;   // [degrees north], shared layout
  std::vector<double> longitude_;  // [degrees east], shared layout
  std::vector<std::string> createdFiles_;
  std::vector<std::pair<std::string, std::string>> writtenVariables_;
};

// Appends ".nc" to the whole file name.
void appendNcSuffix(std::string& fileName);
// The netCDF variable name of a grid file: the name after the last "/" or
// "\", cut before its first ".", without "_" and "-"
// (/out/snow_cover-2.grd gives snowcover2).
std::string variableNameFromPath(const std::string& path);
