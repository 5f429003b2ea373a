/*
 * Reads and writes single time slices of netCDF grids, translating between the files' axis order
 * and the model's column-by-column layout. The reader splits a combined name into file, variable
 * and time step, takes the file from a cache of open files, and then unpacks, flags and reorders
 * the cells. The writer remembers which files and variables it has handled: an unknown file is
 * created through a work path and moved into place, a known one is reopened and extended. It opens
 * and closes the file for each write, while the reader holds its files until closeAll() or
 * destruction. Helpers throw ordinary exceptions, which the public read and write methods turn
 * into FATAL entries with code 26.
 */
#include "core/netcdf_grid.h"
#include "core/run_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <netcdf>

#include "core/diagnostics_stream.h"
#include "core/netcdf_classic_header.h"
#include "core/output_file.h"

namespace {

using netCDF::NcDim;
using netCDF::NcFile;
using netCDF::NcVar;

// No-data value handed to the model for missing cells [same unit as the grid].
constexpr double kMissingCell = -9999.0;
constexpr int kDeflateLevel = 9;

// Reads every value of a numeric attribute as doubles.
std::vector<double> attributeValues(const netCDF::NcVarAtt& attribute) {
  std::vector<double> values(attribute.getAttLength(), 0.0);
  if (!values.empty()) attribute.getValues(values.data());
  return values;
}

// A netCDF file that closes quietly when it is destroyed: the library's own
// destructor prints a failed close to standard error, while this system
// reports failures through its diagnostics (an explicit close() still throws).
class NetCdfFile : public NcFile {
 public:
  using NcFile::NcFile;
  // An explicit close() leaves the object null, so nothing is closed twice. Otherwise the result
  // of nc_close is dropped and the object marked null, which keeps the base destructor, running
  // next, from closing the same id again. Code that must learn of a failed close has to call
  // close() itself.
  ~NetCdfFile() override {
    if (!isNull()) {
      nc_close(getId());
      nullObject = true;
    }
  }
  NetCdfFile(const NetCdfFile&) = delete;
  NetCdfFile& operator=(const NetCdfFile&) = delete;
};

// Shuffle filter off, deflate on. It has to be called after the variable is defined and before its
// first values are written, because netCDF fixes the storage settings by then.
void compress(const NcVar& variable) {
  variable.setCompression(false, true, kDeflateLevel);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader

NetCdfGridReader::NetCdfGridReader(DiagnosticsStream* diagnostics)
    : diagnostics_(diagnostics) {}

// Defined here, where NcFile is a complete type; the header only declares it, which is not enough
// to destroy the unique_ptr entries.
NetCdfGridReader::~NetCdfGridReader() { closeAll(); }

void NetCdfGridReader::closeAll() {
  currentFile_ = nullptr;
  // The library's file objects close their files on destruction.
  openFiles_.clear();
}

// Returns the cached file or opens and caches it under the exact name string. The reference stays
// valid until closeAll(), since later insertions into the map do not move the file objects. A file
// enters the cache and runFiles only after its open succeeded, so a failed attempt takes no place.
// With 200 files open, those 200 can still be read and only a further one is refused.
NcFile& NetCdfGridReader::openCached(const std::string& fileName, RunFiles& runFiles) {
  auto found = openFiles_.find(fileName);
  if (found != openFiles_.end()) return *found->second;
  if (openFiles_.size() >= kMaxOpenFiles) {
    throwFatal(diagnostics_, 1100,
               "FATAL: more than 200 different netCDF files can not be hold open at the same "
               "time. If you read time series of input grids from netCDF, please put all the "
               "single nc files into one large file or into some groups of files");
  }
  // A malformed classic header can crash the library inside its open; such a
  // file is refused before the library sees it.
  const std::string headerFault = classicNetCdfHeaderFault(fileName);
  // readGrid calls this inside its try block, so the text ends up in the code 26 message.
  if (!headerFault.empty()) throw std::runtime_error(headerFault);
  std::unique_ptr<NcFile> file = std::make_unique<NetCdfFile>(fileName, NcFile::read);
  runFiles.note(fileName, InputUse::setUp);
  // Taken before the move below leaves `file` empty.
  NcFile& opened = *file;
  openFiles_.emplace(fileName, std::move(file));
  return opened;
}

void NetCdfGridReader::readGrid(const std::string& gridName, std::vector<double>& values,
                                int& nrows, int& ncols, RunFiles& runFiles) {
  // "dem.nc<height>3" splits into file "dem.nc", variable "height" and time step 3. Both markers
  // must be present, in this order and with a file name in front, because the substr calls below
  // compute with their positions.
  const auto open = gridName.find('<');
  const auto close = gridName.find('>');
  if (open == std::string::npos || open == 0 || close == std::string::npos || close < open) {
    throwFatal(diagnostics_, 50, "FATAL: Give netcdf input files as filename<varname>timestep.");
  }
  const std::string fileName = gridName.substr(0, open);
  const std::string variableName = gridName.substr(open + 1, close - open - 1);
  const std::string timeText = gridName.substr(close + 1, 10);
  // strtol gives 0 for empty text, which makes "dem.nc<height>" mean the first slice.
  const long timeIndex = std::strtol(timeText.c_str(), nullptr, 10);
  if (variableName.empty()) {
    throwFatal(diagnostics_, 26, "FATAL: No variable name given for reading from netCDF.");
  }
  // Tested ahead of the try block, so that the limit is reported with its own code 1100 outside
  // the reach of the catch below, which reports code 26.
  if (openFiles_.find(fileName) == openFiles_.end() && openFiles_.size() >= kMaxOpenFiles) {
    openCached(fileName, runFiles);  // reports the limit
  }

  try {
    NcFile& file = openCached(fileName, runFiles);
    currentFile_ = &file;
    const NcVar variable = file.getVar(variableName);
    if (variable.isNull()) {
      throwFatal(diagnostics_, 26, "FATAL: cannot find variable ", variableName, " in file ",
                 fileName, " for reading from netCDF.");
    }
    const std::vector<NcDim> dims = variable.getDims();
    if (dims.size() != 3) {
      throw std::runtime_error("variable " + variableName + " has " +
                               std::to_string(dims.size()) +
                               " dimensions, expected three (time and the two grid axes)");
    }
    // Valid steps run from 0 to size - 1. The negative test has to stay, since the cast to an
    // unsigned type would hide the sign.
    if (timeIndex < 0 || static_cast<std::size_t>(timeIndex) >= dims[0].getSize()) {
      throw std::runtime_error("time step " + std::to_string(timeIndex) +
                               " is not in the file (it holds " +
                               std::to_string(dims[0].getSize()) + ")");
    }
    // The grid size comes from the variable's own dimensions: (t, x, y) when
    // its second dimension is "x", otherwise (t, y, x).
    const bool columnsFirst = dims[1].getName() == "x";
    // Rows and columns are told apart here once; start and count further down stay in the file's
    // own order and so use dims directly.
    const NcDim& rowDim = columnsFirst ? dims[2] : dims[1];
    const NcDim& columnDim = columnsFirst ? dims[1] : dims[2];
    const std::size_t rowCount = rowDim.getSize();
    const std::size_t columnCount = columnDim.getSize();
    if (rowCount == 0 || columnCount == 0) {
      throw std::runtime_error("variable " + variableName + " holds an empty grid");
    }

    // Unpacking and missing values.
    double scale = 1.0;
    // With the defaults of 1 and 0 a variable without packing attributes passes through unchanged.
    double offset = 0.0;
    std::vector<double> missing;
    for (const auto& [name, attribute] : variable.getAtts()) {
      // Matches any attribute name that contains this text, not just the exact name. Only the
      // first value counts, and an attribute without values leaves the default.
      if (name.find("scale_factor") != std::string::npos) {
        const auto v = attributeValues(attribute);
        if (!v.empty()) scale = v[0];
      } else if (name.find("add_offset") != std::string::npos) {
        const auto v = attributeValues(attribute);
        if (!v.empty()) offset = v[0];
      }
      // Both attributes may be present and may hold several values; a cell equal to any one of
      // them is missing. They are compared with the values as stored, before scale and offset are
      // applied.
      if (name == "missing_value" || name == "_FillValue") {
        const auto v = attributeValues(attribute);
        missing.insert(missing.end(), v.begin(), v.end());
      }
    }

    // Row orientation from the coordinate of the row axis (its own variable,
    // else "y"), read as real numbers so that fractional coordinates of
    // degree grids keep their order. Without one, rows run upward.
    bool rowsUpward = true;
    NcVar rowCoordinate = file.getVar(rowDim.getName());
    if (rowCoordinate.isNull()) rowCoordinate = file.getVar("y");
    // Needs a one-dimensional coordinate with at least two entries, otherwise the two-value read
    // below would not fit it and the default direction stays.
    if (!rowCoordinate.isNull() && rowCoordinate.getDimCount() == 1 &&
        rowCoordinate.getDim(0).getSize() >= 2) {
      double firstTwo[2] = {0.0, 0.0};
      rowCoordinate.getVar({0}, {2}, firstTwo);
      // First values 50.0 and 49.5 mean the file starts with the top row, so rows run downward.
      // Written as a negation so that equal or NaN coordinates fall back to upward.
      rowsUpward = !(firstTwo[0] > firstTwo[1]);
    }

    // One step along time and the full extent of both grid axes, in the order in which the
    // variable declares them.
    const std::vector<std::size_t> start = {static_cast<std::size_t>(timeIndex), 0, 0};
    const std::vector<std::size_t> count = {1, dims[1].getSize(), dims[2].getSize()};
    const std::size_t cells = rowCount * columnCount;
    std::vector<double> raw(cells);
    std::vector<bool> isMissing(cells, false);
    // Double variables are read and compared in full precision; all other types are fetched as
    // float and widened afterwards.
    if (variable.getType() == netCDF::ncDouble) {
      variable.getVar(start, count, raw.data());
      for (std::size_t i = 0; i < cells; ++i) {
        isMissing[i] = std::isnan(raw[i]) ||
                       std::find(missing.begin(), missing.end(), raw[i]) != missing.end();
      }
    } else {
      std::vector<float> single(cells);
      variable.getVar(start, count, single.data());
      for (std::size_t i = 0; i < cells; ++i) {
        raw[i] = single[i];
        isMissing[i] = std::isnan(single[i]) ||
                       std::any_of(missing.begin(), missing.end(), [&](double m) {
                         // The marker is narrowed to float before comparing. A marker of 1e20 held
                         // as a double differs from the float nearest to it, so comparing in
                         // double would miss such cells.
                         return static_cast<float>(m) == single[i];
                       });
      }
    }

    values.assign(cells, 0.0);
    for (std::size_t c = 0; c < columnCount; ++c) {
      for (std::size_t r = 0; r < rowCount; ++r) {
        // The model wants the northernmost row first. In an upward file of 3 rows, model row 0 is
        // therefore file row 2.
        const std::size_t fileRow = rowsUpward ? rowCount - 1 - r : r;
        // The last dimension varies fastest in the file. For 3 rows and 4 columns in (t, y, x)
        // order running upward, r = 0 and c = 1 give fileRow 2 and source 2 * 4 + 1 = 9, stored at
        // 1 * 3 + 0 = 3.
        const std::size_t source = columnsFirst ? c * rowCount + fileRow : fileRow * columnCount + c;
        // A missing cell gets the marker itself, without scale and offset. Other cells are
        // unpacked: raw 25 with scale 0.5 and offset 5 gives 17.5.
        values[c * rowCount + r] = isMissing[source] ? kMissingCell : raw[source] * scale + offset;
      }
    }
    // The caller's sizes are set last, so a failed read leaves them as they were.
    nrows = static_cast<int>(rowCount);
    ncols = static_cast<int>(columnCount);
  } catch (const std::exception& error) {
    // Collects header faults, netCDF library exceptions and the range checks above under one code.
    throwFatal(diagnostics_, 26, "FATAL: exception occured when reading from netCDF file ",
               fileName, ". Internal message is: ", error.what());
  }
}

// ---------------------------------------------------------------------------
// Writer

NetCdfGridWriter::NetCdfGridWriter(DiagnosticsStream* diagnostics)
    : diagnostics_(diagnostics) {}

NetCdfGridWriter::~NetCdfGridWriter() = default;

// Takes effect for files created afterwards; appendToFile never rewrites the coordinates.
void NetCdfGridWriter::setGeoreference(double originX, double originY, double cellSize) {
  originX_ = originX;
  originY_ = originY;
  cellSize_ = cellSize;
}

// The size is not checked here, because the grid's dimensions are known only when createFile runs.
void NetCdfGridWriter::setLatitudeGrid(std::vector<double> values) {
  latitude_ = std::move(values);
  hasLatitudeGrid_ = true;
}

void NetCdfGridWriter::setLongitudeGrid(std::vector<double> values) {
  longitude_ = std::move(values);
  hasLongitudeGrid_ = true;
}

// Answers from this writer's own list, not from the disk: a file that exists but is not listed
// counts as new and is replaced by the next write. Names are compared as exact strings.
bool NetCdfGridWriter::isKnownFile(const std::string& fileName) const {
  return std::find(createdFiles_.begin(), createdFiles_.end(), fileName) != createdFiles_.end();
}

// File and variable are compared as a pair, so the same variable name in two files is tracked
// separately.
bool NetCdfGridWriter::isKnownVariable(const std::string& fileName,
                                       const std::string& variableName) const {
  return std::find(writtenVariables_.begin(), writtenVariables_.end(),
                   std::make_pair(fileName, variableName)) != writtenVariables_.end();
}

// Listing a name makes the next writeGrid open that file and extend it instead of creating it, so
// the file must exist by then.
void NetCdfGridWriter::addFile(const std::string& fileName) { createdFiles_.push_back(fileName); }

void NetCdfGridWriter::addVariable(const std::string& fileName, const std::string& variableName) {
  writtenVariables_.emplace_back(fileName, variableName);
}

namespace {

NcVar defineDataVariable(NcFile& file, bool useDouble, const std::string& variableName,
                         const NcDim& t, const NcDim& x, const NcDim& y, double nodata) {
  const netCDF::NcType type = useDouble ? netCDF::NcType(netCDF::ncDouble) : netCDF::NcType(netCDF::ncFloat);
  // With y as the last and fastest dimension, the file order equals the model's column-by-column
  // layout, and slices can be written without reordering.
  NcVar data = file.addVar(variableName, type,
                           std::vector<NcDim>{t, x, y});
  compress(data);
  // Stored as double for float variables too; readGrid narrows it again when it compares float
  // cells.
  data.putAtt("missing_value", netCDF::ncDouble, nodata);
  return data;
}

// Writes one full x-y plane at index `slice` of t. The chosen array must hold nrows * ncols
// values, since only a null pointer is detected here.
void putSlice(const NcVar& data, bool useDouble, const double* doubleValues,
              const float* floatValues, std::size_t slice, int nrows, int ncols) {
  const std::vector<std::size_t> start = {slice, 0, 0};
  const std::vector<std::size_t> count = {1, static_cast<std::size_t>(ncols),
                                          static_cast<std::size_t>(nrows)};
  if (useDouble) {
    if (doubleValues == nullptr) throw std::invalid_argument("no double values given");
    data.putVar(start, count, doubleValues);
  } else {
    if (floatValues == nullptr) throw std::invalid_argument("no float values given");
    data.putVar(start, count, floatValues);
  }
}

}  // namespace

void NetCdfGridWriter::writeGrid(bool useDouble, const double* doubleValues,
                                 const float* floatValues, const std::string& fileName,
                                 const std::string& variableName, double nodata, int nrows,
                                 int ncols) {
  try {
    if (nrows <= 0 || ncols <= 0) {
      throw std::invalid_argument("empty grid (" + std::to_string(nrows) + " rows, " +
                                  std::to_string(ncols) + " columns)");
    }
    // Names are recorded only after the write succeeded. A failed creation thus leaves the file
    // unknown and the next write creates it afresh, and a failed first write of a variable leaves
    // that variable new.
    if (!isKnownFile(fileName)) {
      createFile(useDouble, doubleValues, floatValues, fileName, variableName, nodata, nrows,
                 ncols);
      addFile(fileName);
      addVariable(fileName, variableName);
    } else {
      const bool newVariable = !isKnownVariable(fileName, variableName);
      appendToFile(newVariable, useDouble, doubleValues, floatValues, fileName, variableName,
                   nodata, nrows, ncols);
      if (newVariable) addVariable(fileName, variableName);
    }
  } catch (const std::exception& error) {
    throwFatal(diagnostics_, 26, "FATAL: error creating ", fileName, " for writing in netCDF: ",
               error.what());
  }
}

void NetCdfGridWriter::createFile(bool useDouble, const double* doubleValues,
                                  const float* floatValues, const std::string& fileName,
                                  const std::string& variableName, double nodata, int nrows,
                                  int ncols) {
  // Both factors are widened before multiplying, so a large grid does not overflow int.
  const std::size_t cells = static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols);
  // putVar reads as many values as the x-y plane has cells, so a shorter grid would be read past
  // its end. Both checks run before any output is started.
  if (hasLatitudeGrid_ && latitude_.size() != cells) {
    throw std::invalid_argument("the latitude grid does not have the grid's size");
  }
  if (hasLongitudeGrid_ && longitude_.size() != cells) {
    throw std::invalid_argument("the longitude grid does not have the grid's size");
  }
  ReplacingOutput output(fileName);
  {
    // This inner scope ends before commit(), so the file object is gone when the finished file is
    // moved onto its name.
    NetCdfFile file(output.workPath(), NcFile::replace, NcFile::nc4);
    const NcDim x = file.addDim("x", static_cast<std::size_t>(ncols));
    const NcDim y = file.addDim("y", static_cast<std::size_t>(nrows));
    // A dimension added without a size is unlimited, which lets appendToFile add slices.
    const NcDim t = file.addDim("t");

    std::vector<double> xs(static_cast<std::size_t>(ncols));
    for (int i = 0; i < ncols; ++i) xs[static_cast<std::size_t>(i)] = originX_ + i * cellSize_;
    const NcVar xVar = file.addVar("x", netCDF::ncDouble, x);
    compress(xVar);
    xVar.putAtt("units", "m East of reference point");
    xVar.putVar(xs.data());

    std::vector<double> ys(static_cast<std::size_t>(nrows));
    for (int i = 0; i < nrows; ++i) {
      // Runs from the top row down: 3 rows, origin 0 and cell size 100 give 200, 100, 0. With a
      // positive cell size the values fall, so readGrid recognises the order and does not flip the
      // rows.
      ys[static_cast<std::size_t>(i)] = originY_ + (nrows - 1 - i) * cellSize_;
    }
    const NcVar yVar = file.addVar("y", netCDF::ncDouble, y);
    compress(yVar);
    yVar.putAtt("units", "m North of reference point");
    yVar.putVar(ys.data());

    const NcVar tVar = file.addVar("t", netCDF::ncDouble, t);
    const double firstSlice = 0.0;
    // Writing the first entry brings the length of t to 1; the data slice below goes to the same
    // index.
    tVar.putVar({0}, {1}, &firstSlice);

    // Same axis order as the data variables, so latitude and longitude are written straight from
    // the shared layout.
    const std::vector<NcDim> plane = {x, y};
    if (hasLatitudeGrid_) {
      const NcVar lat = file.addVar("lat", netCDF::ncDouble, plane);
      compress(lat);
      lat.putAtt("units", "degrees north");
      lat.putVar({0, 0}, {static_cast<std::size_t>(ncols), static_cast<std::size_t>(nrows)},
                 latitude_.data());
    }
    if (hasLongitudeGrid_) {
      const NcVar lon = file.addVar("lon", netCDF::ncDouble, plane);
      compress(lon);
      lon.putAtt("units", "degrees east");
      lon.putVar({0, 0}, {static_cast<std::size_t>(ncols), static_cast<std::size_t>(nrows)},
                 longitude_.data());
    }

    const NcVar data = defineDataVariable(file, useDouble, variableName, t, x, y, nodata);
    putSlice(data, useDouble, doubleValues, floatValues, 0, nrows, ncols);
    // Closed explicitly because this call throws on failure, and commit() is then not reached; the
    // destructor would drop the error.
    file.close();
  }
  if (!output.commit()) {
    throw std::runtime_error(std::string("cannot move the finished file onto its name (") +
                             std::strerror(errno) + ")");
  }
}

void NetCdfGridWriter::appendToFile(bool newVariable, bool useDouble, const double* doubleValues,
                                    const float* floatValues, const std::string& fileName,
                                    const std::string& variableName, double nodata, int nrows,
                                    int ncols) {
  NetCdfFile file(fileName, NcFile::write);
  const NcDim t = file.getDim("t");
  const NcDim x = file.getDim("x");
  const NcDim y = file.getDim("y");
  if (t.isNull() || x.isNull() || y.isNull()) {
    throw std::runtime_error("the file lacks one of the dimensions t, x and y");
  }
  // The sizes are fixed when the file is created, so a later grid of another shape is refused
  // before anything is written.
  if (x.getSize() != static_cast<std::size_t>(ncols) ||
      y.getSize() != static_cast<std::size_t>(nrows)) {
    throw std::runtime_error("a grid of " + std::to_string(nrows) + " rows and " +
                             std::to_string(ncols) + " columns does not fit the file's " +
                             std::to_string(y.getSize()) + " rows and " +
                             std::to_string(x.getSize()) + " columns");
  }
  if (newVariable) {
    const NcVar data = defineDataVariable(file, useDouble, variableName, t, x, y, nodata);
    // A new variable starts at slice 0 and leaves t alone if it already has entries. Later slices
    // that exist by then hold the fill value until written.
    putSlice(data, useDouble, doubleValues, floatValues, 0, nrows, ncols);
  } else {
    const NcVar data = file.getVar(variableName);
    if (data.isNull()) throw std::runtime_error("variable " + variableName + " is missing");
    // Read before the next putVar, which makes t one longer. All variables share t: after a first
    // write of a and of b, a second write of a goes to slice 1 and a second one of b to slice 2.
    const std::size_t slice = t.getSize();
    const double sliceIndex = static_cast<double>(slice);
    file.getVar("t").putVar({slice}, {1}, &sliceIndex);
    putSlice(data, useDouble, doubleValues, floatValues, slice, nrows, ncols);
  }
  // As in createFile, the explicit close lets a failure reach writeGrid.
  file.close();
}

void appendNcSuffix(std::string& fileName) { fileName += ".nc"; }

std::string variableNameFromPath(const std::string& path) {
  // The folder part goes first, so a dot in a folder name does no harm: "/run.1/ice.nc" gives
  // "ice".
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Without a dot, find returns npos and substr keeps the whole name; a name that starts with a
  // dot becomes empty.
  name = name.substr(0, name.find('.'));
  std::erase_if(name, [](char c) { return c == '_' || c == '-'; });
  return name;
}
