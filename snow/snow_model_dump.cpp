// Dump mode: a cell whose layered snow column is implausible (snow above an
// empty layer, or liquid water in a layer without snow) is written to a
// binary dump file in the working folder for inspection, up to the largest
// number of dump files; with close-after-dump the run stops.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "snow/snow_model.h"

namespace {

// Checks one cell's layered snow at a time, and when the column is implausible builds a file name
// from the findings and writes the cell's state as raw doubles followed by the date. The check
// only records messages and a stop request in the report it is given; a later pass over the
// collected reports writes the messages and ends the run if asked. Cells share the dump counter,
// which decides who may still write a file.
std::string twoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  // Padding keeps the date part of the name at fixed width: 7 becomes "07", 12 stays as it is.
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

// The two numbers are layer indices, not counts, and 0 leaves that part out. Rank 0, row 12,
// column 7, snow above an empty layer at 3, on 5 January 2020 at hour 6 gives
// "MPI_0_swes(3)_dump_row_12_col_7_2020010506.dmp".
std::string schneemodellklasse::dumpFileName(int row, int col, int snowAboveEmpty,
                                             int liquidWithoutSnow) const {
  std::string name = "MPI_" + std::to_string(mpiRank) + "_";
  if (snowAboveEmpty > 0) name += "swes(" + std::to_string(snowAboveEmpty) + ")_";
  if (liquidWithoutSnow > 0) name += "swel(" + std::to_string(liquidWithoutSnow) + ")_";
  name += "dump_row_" + std::to_string(row) + "_col_" + std::to_string(col) + "_" +
          std::to_string(currentDate.year) + twoDigits(currentDate.month) +
          twoDigits(currentDate.day) + twoDigits(currentDate.hour) + ".dmp";
  return name;
}

// The file has no header, and its length depends on the layer count and active options, so a
// reader must know the same configuration and follow exactly this order.
void schneemodellklasse::writeDumpFile(const std::string& name, int row, int col) const {
  std::vector<double> values;
  const int n = snowLayerLimits.layerCount();
  for (StackMatrix stack :
       {layeredSolidWE, layeredLiquidWE, snowLayerThickness, snowLayerDensity}) {
    // Level 0 goes out ahead of layers 1 to n, so three layers give four values per stack.
    for (int level = 0; level <= n; ++level) values.push_back(stack[row][col][level]);
  }
  values.push_back(upperIndexSnow[row][col]);
  // A zero stands in for an absent grid, so the values after it keep their position.
  values.push_back(snowEvaporation != nullptr ? snowEvaporation[row][col] : 0.0);
  values.push_back(solidStorage.data[row][col]);
  values.push_back(liquidStorage.data[row][col]);
  values.push_back(totalStorage.data[row][col]);
  values.push_back(temperature[row][col]);
  values.push_back(albedoInput[row][col]);
  for (int k = 1; k <= landuseLayerCount; ++k) {
    values.push_back(landuseGrids[static_cast<std::size_t>(k)][row][col]);
  }
  values.push_back(elevation[row][col]);
  values.push_back(precipitationInput[row][col]);
  if (hasGlacierGrid()) values.push_back(glacierizedFraction[row][col]);
  if (glacierSolidStorage.data != nullptr) {
    values.push_back(glacierSolidStorage.data[row][col]);
    values.push_back(glacierLiquidStorage.data[row][col]);
    values.push_back(glacierSnowEvaporation.data[row][col]);
    if (hasEnergyBalance(snowMethod)) {
      values.push_back(glacierSnowTemperature.data[row][col]);
      values.push_back(glacierSurfaceTemperature.data[row][col]);
      values.push_back(glacierEnergyBalance.data[row][col]);
    }
  }
  if (hasEnergyBalance(snowMethod)) {
    values.push_back(snowTemperature.data[row][col]);
    values.push_back(surfaceTemperature.data[row][col]);
    values.push_back(energyBalance.data[row][col]);
    values.push_back(airHumidity[row][col]);
    values.push_back(cloudiness[row][col]);
    values.push_back(globalRadiation[row][col]);
  }
  if (dynamicGlaciers()) {
    for (int level = 0; level <= firn_levels; ++level) values.push_back(firnLevels[row][col][level]);
  }
  if (lakeFlowControl != 0 && lakeCodes != nullptr && pondingStorage != nullptr) {
    values.push_back(lakeCodes[row][col]);
    values.push_back(pondingStorage[row][col]);
  }
  if (windSpeed != nullptr) values.push_back(windSpeed[row][col]);
  if (radiationCorrection != nullptr) values.push_back(radiationCorrection[row][col]);
  // The date follows the doubles as four 32-bit integers: hour, day, month, year. It is therefore
  // the last 16 bytes, whichever optional values precede it.
  const std::int32_t date[4] = {
      static_cast<std::int32_t>(currentDate.hour), static_cast<std::int32_t>(currentDate.day),
      static_cast<std::int32_t>(currentDate.month), static_cast<std::int32_t>(currentDate.year)};
  // A dump is a diagnostic aid: a file that cannot be written is left out.
  FileHandle file = openFile(name, "wb");
  if (!file) return;
  std::fwrite(values.data(), sizeof(double), values.size(), file.get());
  std::fwrite(date, sizeof(date[0]), 4, file.get());
  closeFile(file);
}

void schneemodellklasse::checkSnowColumn(int row, int col, DumpReport& report) {
  const int n = snowLayerLimits.layerCount();
  // Snow above an empty layer needs a pair of layers to compare.
  if (n < 2) return;
  const double* solid = layeredSolidWE[row][col];
  const double* liquid = layeredLiquidWE[row][col];
  int snowAboveEmpty = 0;
  int liquidWithoutSnow = 0;
  for (int i = 1; i < n; ++i) {
    // Layers count from 1, so 0 means nothing found yet and the first hit is kept. Solid values 5,
    // 0, 3 give 1.
    if (snowAboveEmpty == 0 && solid[i] > 0.0 && solid[i + 1] <= 0.0) snowAboveEmpty = i;
    if (liquidWithoutSnow == 0 && liquid[i] > 0.0 && solid[i] <= 0.0) liquidWithoutSnow = i;
  }
  if (snowAboveEmpty == 0 && liquidWithoutSnow == 0) return;
  const std::int64_t limit = dumpOptions.maxDumpFiles;
  // Counted atomically: cells of several rows may find a fault at once.
  const std::int64_t before = dumpFileCount.fetch_add(1);
  if (limit == 0 || before < limit) {
    writeDumpFile(dumpFileName(row, col, snowAboveEmpty, liquidWithoutSnow), row, col);
  }
  const std::int64_t count = before + 1;
  if (dumpOptions.closeAfterDump) {
    // Only a request: the run ends in reportDumps.
    report.stop = true;
    return;
  }
  if (count < limit && dumpOptions.repairAfterDump) {
    report.messages.push_back(
        "DEBUG: \n ---- Snow model: command line option -repairAfterDump active! --------\n"
        "nothing to here");
  } else if (count == limit) {
    // Just one cell can draw the count equal to the limit, so this notice is issued once per
    // counter.
    report.messages.push_back(
        "DEBUG: \n ---- Snow model: command line option -dumpmode:" + std::to_string(limit) +
        " with maxDumpFiles=" + std::to_string(count) + " active! --------\n\n " +
        std::to_string(count) +
        " has now be written. Continuing from now on without writing dump files "
        "for this instance and MPI-rank...");
  }
}

void schneemodellklasse::reportDumps(const std::vector<DumpReport>& reports) {
  bool stop = false;
  for (const DumpReport& report : reports) {
    for (const std::string& message : report.messages) writeEntry(diagnostics, message);
    stop = stop || report.stop;
  }
  if (stop) {
    // Raised after the loop, so messages from every report are written first.
    throwFatal(diagnostics, 199,
               "FATAL: \n\n -------- Snowm odel: command line option -closeAfterDump active! "
               "---------------------------------------------\n\n",
               " a dumpfile has been written and Halvo aborts now.\n",
               "-------------------------------------------------------------\n\n");
  }
}
