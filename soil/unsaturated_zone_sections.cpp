// The optional sections of the unsaturated zone read after [unsatzon_model]:
// heat transfer, the tuning of the column iteration, permafrost and lakes,
// and the choice of the grid that brings water to the soil surface.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/key_lines.h"
#include "core/physical_constants.h"
#include "core/parallel_rows.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "soil/heat_transfer.h"
#include "soil/unsaturated_zone_model.h"
#include "soil/water_input.h"

namespace {

constexpr int kLakeError = 215;
constexpr int kCloseError = 11;
// Code of an input grid whose values the model cannot use.
constexpr int kGridValueError = 22;
// Ponding above this [mm] resets a lake cell of a read start state.
constexpr double kLakeResetPondingMethod1 = 1.0;
constexpr double kLakeResetPondingMethod2 = 0.3;

// The keys of [unsatzon_tuning].
const std::vector<std::string> kTuningKeys = {"max_error", "max_iterations"};

}  // namespace

void unsatzonmodellklasse::readHeatTransfer() {
  reopenControlFile();
  if (findSection("[heat_transfer]", false)) {
    readValue(heatTransferFlag, "", range::atLeast(0));
    if (heatTransferFlag > 0) {
      int discarded = 0;
      readValue(heatTransferMethod, " method of heat transfer modelling ", range::atLeast(0));
      readValue(discarded, "");
      readValue(discarded, "");
      // Temperatures lie within the air's range and a lapse rate below a
      // tenth of a kelvin per metre; heat capacities, densities,
      // conductivities and the latent heat are positive and far above any
      // material's; the unfrozen share is a share; the sub-steps are positive,
      // at most the longest model step (a day) and the longest not below the
      // shortest; n-factors as in the land-use table.
      const ValueRange heatCapacity = range::aboveUpTo(0.0, 1e5).in("J/(kg K)");
      const ValueRange density = range::aboveUpTo(0.0, 1e5).in("kg/m3");
      const ValueRange thermalConductivity = range::aboveUpTo(0.0, 1e4).in("W/(m K)");
      const ValueRange subStep = range::aboveUpTo(0.0, kSecondsPerDay).in("s");
      struct Constant {
        double& target;
        const char* description;
        ValueRange range;
      };
      const Constant constants[] = {
          {dTModLowBoundBase, " dTModLowBoundBase ", range::between(-100.0, 100.0).in("deg C")},
          {dTModLapseRate, " dTModLapseRate ", range::between(-0.1, 0.1).in("K/m")},
          {dTModCDrySoil, " dTModCDrySoil ", heatCapacity},
          {dTModRhoDrySoil, " dTModRhoDrySoil ", density},
          {dTModLamDrySoil, " dTModLamDrySoil ", thermalConductivity},
          {dTModKmin, " dTModKmin ", range::aboveUpTo(0.0, 1.0).in("m/s")},
          {dTModLamWat, " dTModLamWat ", thermalConductivity},
          {dTModLamIce, " dTModLamIce ", thermalConductivity},
          {dTModCWater, " dTModCWater ", heatCapacity},
          {dTModCIce20, " dTModCIce20 ", heatCapacity},
          {dTModCIce0, " dTModCIce0 ", heatCapacity},
          {dTModLatHeat, " dTModLatHeat ", range::aboveUpTo(0.0, 1e7).in("J/kg")},
          {dTModRhoWater, " dTModRhoWater ", density},
          {dTModFactor, " dTModFactor ", range::aboveUpTo(0.0, 1e3)},
          {dTModSEForStat, " dTModSEForStat ", range::fraction()},
          {dTModShortestStep, " dTModShortestStep ", subStep},
      };
      for (const Constant& constant : constants) {
        readValue(constant.target, constant.description, constant.range);
      }
      readValue(dTModLongestStep, " dTModLongestStep ",
                range::between(dTModShortestStep, kSecondsPerDay).in("s"));
      readValue(dTModNFactorFreezing, " dTModNFactorFreezing ", range::between(0.0, 100.0));
      readValue(dTModNFactorThawing, " dTModNFactorThawing ", range::between(0.0, 100.0));
      std::string& pointFile = pointFileNames[kPointTemper];
      readValue(pointFile, "Name of the temperature-file for the control point location in ");
      prefixDirectory(defaultOutputDirectory, pointFile);
      OutputPair& table = statisticsPairs[kStatTemper];
      readTwoValues(table.fileName, table.code, "name of the temperstatfiles in ");
      readValue(gridPairs[kGridTemper].fileName, "name of the temper-stacks in ");
      readValue(gridPairs[kGridTemper].code, "Writecode temper in ", range::writeCode());
      readValue(gridPairs[kGridThawDepth].fileName,
                "name of the thawdepth-grid (heat-tr.mod.) in ");
      readValue(gridPairs[kGridThawDepth].code, "Writecode thawdepth (heat-tr.mod.) in ", range::writeCode());
      readValue(gridPairs[kGridSe].fileName, "name of the SE-stack (heat-tr.mod.) in ");
      readValue(gridPairs[kGridSe].code, "Writecode SE-stack (heat-tr.mod.) in ", range::writeCode());
    }
  }
  closeSectionFile();
}

// The tuning section is a list of "key = value" lines up to the next
// section header or the end of the file, across empty lines; lines may end
// in LF or CR LF. The key is the whole text before the "=": a key that is
// neither max_error nor max_iterations (a misspelling would leave the
// setting at its default) stops the run naming the line and the key it
// likely means; the value is the first word after the "=" (a ";" may end
// it), a number, and free text may follow it. A key given a second time
// stops the run: one of its two values would be passed over.
void unsatzonmodellklasse::readTuning() {
  reopenControlFile();
  if (findSection("[unsatzon_tuning]", false)) {
    std::FILE* file = controlFile.get();
    std::string line;
    // The limit is a change of a water content, a share; each iteration
    // solves the column once more, and a million of them in one sub-step
    // would not end.
    const ValueRange errorLimit = range::aboveUpTo(0.0, 1.0);
    const ValueRange iterations = range::between(1.0, 1e6);
    KeyLines keyLines(diagnostics, controlFilePath, "[unsatzon_tuning]");
    while (true) {
      line.clear();
      const long lineStart = std::ftell(file);
      int c = std::fgetc(file);
      // Blanks within the line only: its line end ends an empty line.
      while (c != '\n' && c != EOF && isBlankCharacter(static_cast<char>(c))) c = std::fgetc(file);
      for (; c != EOF; c = std::fgetc(file)) {
        line += static_cast<char>(c);
        if (c == '\n' || line.size() >= kMaxLineLength) break;
      }
      if (line.empty()) break;  // the end of the file
      if (line.front() == '[') {
        std::fseek(file, lineStart, SEEK_SET);  // the next section's header
        break;
      }
      const std::string text = trimBlanks(line);
      if (text.empty()) continue;
      markValueRead(lineStart);
      const std::size_t equals = text.find('=');
      const std::string key = trimBlanks(text.substr(0, equals));
      if (equals == std::string::npos ||
          std::find(kTuningKeys.begin(), kTuningKeys.end(), key) == kTuningKeys.end()) {
        throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace("key line"), ": ",
                   unknownKeyText(key, text, kTuningKeys));
      }
      const std::string after = trimBlanks(text.substr(equals + 1));
      keyLines.note(key, lineStart, after, RepeatedKey::stops);
      std::string word = after.substr(0, after.find_first_of(kBlankCharacters));
      word = word.substr(0, word.find(';'));
      double value = 0.0;
      if (control_file::realOfWord(word, value) != control_file::ScanStatus::ok) {
        throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace(key), ": the text \"", word,
                   "\" after the \"=\" of \"", text, "\" is no number; ", kWholeWordNumbers);
      }
      const bool isError = key == kTuningKeys[0];
      requireReadValue(value, isError ? errorLimit : iterations, key);
      (isError ? max_error : max_iterations) = value;
    }
  }
  closeSectionFile();
}

void unsatzonmodellklasse::readPermafrost() {
  if (heatTransferFlag > 0) return;
  if (isGridPresent("PermafrostThawDepth", false) == 0 ||
      isGridPresent("SnowFreeDaysGrid", false) == 0 ||
      isGridPresent("ThawCoeffPermaFrost", false) == 0) {
    return;
  }
  reopenControlFile();
  findSection("[permafrost]", true);
  int integerItem = 0;
  double realItem = 0.0;
  std::string fileItem;
  int codeItem = 0;
  readValue(integerItem, "");
  readValue(realItem, "");
  readValue(realItem, "");
  readTwoValues(fileItem, codeItem, "");
  // A positive conductivity of at most 1 m/s, as the snow model reads it
  // (its out-of-range code is that of the section's checks there).
  constexpr int kPermafrostRangeError = 80;
  readValue(reducedKsatPermafrost, "reduced k_sat (in m/s)", range::aboveUpTo(0.0, 1.0).in("m/s"),
            kPermafrostRangeError);
  closeSectionFile();
  linked.permafrostThawDepth = linkRequired("PermafrostThawDepth");
}

void unsatzonmodellklasse::readLakeModel(const std::string& sectionName) {
  if (isGridPresent("lake_codes", false) == 0) {
    writeEntry(diagnostics, "INFO: no LAKE-grid was found in ", moduleName, "\n",
               "Lake modelling is switched off for ", moduleName, ".");
    return;
  }
  reopenControlFile();
  findSection(sectionName, true);
  readValue(lakeFlag, "flow control parameter for ", range::between(0, 1));
  if (spinUpSwitch != 0) lakeFlag = 0;
  if (lakeFlag == 0) {
    closeSectionFile();
    return;
  }
  if (pondFlag == 0) {
    writeEntry(diagnostics, "FATAL: \n\n=======================================\n",
               "!!!! ERROR !!!! \n\n", "Error in initialization method for ", sectionName, ".\n",
               "pond_use must be set in ", moduleName, "\n", "for using the ", sectionName,
               "\n\n=======================================\n");
    controlFile.reset();
    throw kLakeError;
  }
  readValue(lakeInitMethod, "initialization method for ");
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, kCloseError, "FATAL: error closing ", controlFilePath,
               "after reading initialization method for ", sectionName);
  }
  lakeCodes = linkRequired("lake_codes");
  // A lake's surface lies at its cells' elevation plus their maximum
  // ponding: every lake cell needs a value.
  if (linked.maxPonding != nullptr) {
    const GridRegistryEntry& lakes = (*gridRegistry)[getGridIndex("lake_codes")];
    requireValue(diagnostics, kGridValueError, linked.maxPonding, GridShape{nrows, ncols, nodata},
                 GridPlace::parameterGrid(
                     pondingFile, "max_ponding_storage",
                     GridArea{lakeCodes, "a cell of a lake",
                              "the lake grid " + lakes.fileName.value_or(std::string())}),
                 range::finite());
  }
  if (lakeInitMethod != 1 && lakeInitMethod != 2) {
    throwFatal(diagnostics, kLakeError, "FATAL: \n\n=======================================\n",
               "!!!! ERROR !!!! \n\n ", "Error in initialization method for ", sectionName, ".\n",
               "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
               "In either case, theta_soil will be set to saturation,\n",
               "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
               "will be set to 0.", "\n\n=======================================\n");
  }

  SoilGrid* theta = ownGrid("theta");
  SoilGrid* distance = ownGrid("groundwater_distance");
  SoilGrid* level = ownGrid("groundwater_level");
  SoilGrid* pond = ownGrid("ponding_storage");
  SoilGrid* drainLevel = ownGrid("drainage_level");
  const int irrigationIndex = isGridPresent("irrigation_amounts", false);
  GridMatrix irrigationAmounts =
      irrigationIndex > 0 ? (*gridRegistry)[irrigationIndex].data : nullptr;
  GridMatrix elevation = (*gridRegistry)[2].data;
  const double threshold =
      lakeInitMethod == 1 ? kLakeResetPondingMethod1 : kLakeResetPondingMethod2;
  const bool soilStateRead = readInitialStates == 1 || readInitialStates == 3;
  // Cells are independent; every one changes only its own values.
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c) || lakeCodes[r][c] < 0.0) continue;
      // Without a ponding grid the ponding counts as 0.
      const double ponding = pond != nullptr ? pond->data()[r][c] : 0.0;  // [mm]
      const bool reset =
          readInitialStates == 0 || (readInitialStates > 0 && ponding > threshold);
      if (reset) {
        if (lakeInitMethod == 2) {
          if (drainLevel != nullptr) drainLevel->data()[r][c] = -1.0;
          linked.slope[r][c] = 0.0;
          if (irrigationAmounts != nullptr) irrigationAmounts[r][c] = 0.0;
        }
        // A soil state read from the stored grids goes on as it was: a run
        // continued from them starts from the water contents and the
        // groundwater table the earlier run ended with.
        if (!soilStateRead) {
          distance->data()[r][c] = 0.0;
          level->data()[r][c] = 1.0;
          const SoilTypeRecord& soil = soilOf(r, c);
          for (int l = 1; l <= maxSoilLayers - 1; ++l) {
            theta->levels()[r][c][l] = soil.theta_sat[static_cast<std::size_t>(l)];
          }
        }
      }
      if (lakeInitMethod == 2 && linked.maxPonding != nullptr) {
        elevation[r][c] -= linked.maxPonding[r][c] / kMmPerM;
      }
    }
  });
  if (lakeInitMethod == 2) mpiGatherGrid(2);
}

void unsatzonmodellklasse::completeThermalValues(SoilTypeRecord& type) const {
  for (int l = 0; l <= type.layerCount; ++l) {
    const auto at = static_cast<std::size_t>(l);
    if (at < type.DryDensity.size() && type.DryDensity[at] < 0.0) {
      type.DryDensity[at] = dTModRhoDrySoil;
    }
    if (at < type.DryHeatCapacity.size() && type.DryHeatCapacity[at] < 0.0) {
      type.DryHeatCapacity[at] = dTModCDrySoil;
    }
    if (at < type.DryThermalConduct.size() && type.DryThermalConduct[at] < 0.0) {
      type.DryThermalConduct[at] = dTModLamDrySoil;
    }
  }
  if (type.KMinFrozenSoil < 0.0) {
    type.KMinFrozenSoil = dTModKmin;
    type.lnKMinFrozenSoil = std::log(dTModKmin);
  }
  for (int l = 1; l <= type.layerCount; ++l) type.buildFreezingCurve(l, dTModFactor);
  keepThermalConstants(type, dTModLamWat);
}

void unsatzonmodellklasse::completeSoilTable() {
  for (int s = 1; s <= soilTable[0].code; ++s) completeThermalValues(soilTable[s]);
}

void unsatzonmodellklasse::selectWaterInputGrid(bool interceptionBeforeSnow) {
  if (isActive()) lookupWaterInputGrid(interceptionBeforeSnow);
}

void unsatzonmodellklasse::lookupWaterInputGrid(bool interceptionBeforeSnow) {
  snowOutflowFirst = interceptionBeforeSnow;
  if (waterInputGrid != nullptr) return;
  waterInputGrid = findWaterInputGrid(*this, interceptionBeforeSnow);
}
