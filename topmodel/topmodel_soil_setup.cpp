// Construction of the TOPMODEL soil model: the items of [soil_model], the
// per-subbasin parameter table and its conversions, the statistics tables
// and the state grids.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "core/build_stamp.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "core/value_checks.h"
#include "tables/landuse_record.h"
#include "tables/multilayer_landuse_record.h"
#include "topmodel/topmodel_soil_model.h"

namespace {

// Decimals of the statistics tables.
constexpr int kStatisticsDecimals = 5;
// Bounds of the stored cell stores: a kilometre of water [mm], and the
// lowest saturated share of a root zone [-] (a deficit a billion times its
// pores).
constexpr double kLargestStoredWater = 1.0e6;
constexpr double kLowestSaturatedShare = 1.0e9;
// Storage constants below this [h] are taken as one hour.
constexpr double kShortestStorageHours = 0.001;
// Exponent of the step length in the bypass threshold Pgrenz.
constexpr double kBypassThresholdExponent = 0.6;

const char* const kSectionToken = "[soil_model]";

// Storage constant from hours to minutes; a constant of (almost) 0 is one hour.
double storageMinutes(double hours) {
  return hours >= kShortestStorageHours ? hours * kMinutesPerHour : kMinutesPerHour;
}

double keepAsRead(double value, double /*dt*/) { return value; }
double recessionMillimetres(double value, double /*dt*/) { return value * kMmPerM; }
double storageConstant(double value, double /*dt*/) { return storageMinutes(value); }
double retentionFactor(double value, double dt) { return std::exp(-dt / storageMinutes(value)); }
double perStep(double value, double dt) { return value * dt / kMinutesPerHour; }
double bypassThreshold(double value, double dt) {
  return value * std::pow(dt / kMinutesPerHour, kBypassThresholdExponent);
}

// Skips the rest of the current line.
void skipLine(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
}

}  // namespace

std::span<const StartStateGridRange> topmodelStartStateRanges() {
  // The available soil moisture is the root depth times the field capacity
  // [vol-%] times 10: at most the deepest roots wholly filled with water.
  static const StartStateGridRange ranges[] = {
      {"soil_storage", false, range::fraction().in("(share of the available soil moisture)"), true},
      {"available_soil_moisture", false,
       range::between(0.0, kDeepestRootDepth * kMmPerM).in("mm (field capacity of the root zone)"),
       true},
  };
  return ranges;
}

bodenmodellklasse::bodenmodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                     StatisticsRegistry* statisticsRegistry,
                                     int /*statisticsRegistrySize*/, const std::string& name,
                                     const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  if (error != 0 || !hasOpenSection()) return;
  try {
    writeEntry(diagnostics, "file ", "topmodel_soil_setup.cpp", ", compiled at ", buildDate(), ", ",
               buildTime());
    layerCount = multilayerLanduseTable != nullptr ? multilayerLanduseTable[1].layerCount : 1;
    readItems();
    subbasins = rankZones(zoneGridOfSubbasins);
    subbasins.attachTo(*this);
    const auto G = static_cast<std::size_t>(zoneCount) + 1;
    for (auto* sums : {&percolationSums, &deficitSums, &interflowSums, &slowBaseflowSums}) {
      sums->assign(G, SubbasinSumRecord{});
      for (std::size_t i = 0; i < G; ++i) {
        (*sums)[i].code = zoneTable[i].code;
        (*sums)[i].share = zoneTable[i].areaFraction;
      }
    }
    linkInputGrids();
    buildFlowTimeZones();
    createStatisticsTables(statisticsRegistry);
    for (auto* a : {&QD, &QI, &QB, &QBB, &directFlowInput, &slowBaseflowInput, &percolation,
                    &meanSaturationDeficit, &baseflowAtSaturation, &meanTopographicFactor}) {
      a->assign(G, 0.0);
    }
    Qg = OwnedGrid(diagnostics, 0, 1, zoneCount + 1, 1);
    Qg.fill(0.0);
    readParameterTable();
    readValue(storageReadControl, std::string("read control parameter for storage grids for ") +
                                      kSectionToken);
    readValue(storageContentFileName,
              std::string("name of the storage content file ") + kSectionToken);
    closeControlFile();
    createGrids();
    convertConductivity();
    initialSubbasinState();
    linkGlacierFlags();
    readLakeParameters("[lake_model]");
    if (storageReadControl != 0) {
      readStoredStateTime();
      readStorageContent();
    }
    linkStabilityGrids();
  } catch (...) {
    controlFile.reset();
    error = failureCode();
  }
}

bodenmodellklasse::~bodenmodellklasse() = default;

void bodenmodellklasse::readItems() {
  const std::string t = kSectionToken;
  // 1 without, 2 with the slow baseflow storage.
  readValue(method, "method for " + t, range::between(1, 2));
  readValue(SD.fileName, "name of the saturation deficit grid for " + t);
  readValue(SD.writeCode, "Writegrid saturation deficit in " + t, range::writeCode());
  readValue(SUZ.fileName, "name of the SUZ grid for " + t);
  readValue(SUZ.writeCode, "Writegrid Drainage in " + t, range::writeCode());
  readValue(SIF.fileName, "name of the SIF grid for " + t);
  readValue(SIF.writeCode, "Writegrid Drainage in " + t, range::writeCode());
  readValue(SBia.fileName, "name of the SBia grid for " + t);
  readValue(SBia.writeCode, "Writegrid SBia-Grid in " + t, range::writeCode());
  readValue(nFKia.fileName, "name of the nFKia grid for " + t);
  readValue(nFKia.writeCode, "Writegrid nFKia-Grid in " + t, range::writeCode());
  readValue(SSP.fileName, "name of the SSP grid for " + t);
  readValue(SSP.writeCode, "Writegrid SSP-Grid in " + t, range::writeCode());
  readValue(QDgrid.fileName, "name of the QD grid for " + t);
  readValue(QDgrid.writeCode, "Writegrid QD-Grid in " + t, range::writeCode());
  readValue(QIgrid.fileName, "name of the QI grid for " + t);
  readValue(QIgrid.writeCode, "Writegrid QI-Grid in " + t, range::writeCode());
  readValue(peakflow.fileName, "name of the Peakflow grid for " + t);
  readTwoValues(qdTable.fileName, qdTable.code, "name of the QD statistics file for " + t);
  readTwoValues(qiTable.fileName, qiTable.code, "name of the QI statistics file for " + t);
  readTwoValues(qbTable.fileName, qbTable.code, "name of the QB statistics file for " + t);
  readTwoValues(qbbTable.fileName, qbbTable.code, "name of the QB statistics file for " + t);
  readTwoValues(qgTable.fileName, qgTable.code, "name of the Qg statistics file for " + t);
  readTwoValues(sbTable.fileName, sbTable.code, "name of the SB statistics file for " + t);
  readTwoValues(suzTable.fileName, suzTable.code, "name of the SUZ statistics file for " + t);
  readTwoValues(sifTable.fileName, sifTable.code, "name of the SIF statistics file for " + t);
  readTwoValues(sdTable.fileName, sdTable.code, "name of the SD statistics file for " + t);
}

std::string bodenmodellklasse::hint() const {
  return "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the "
         "first AND the last subbasin code have\nto be specified with all their parameters like "
         "this:\n(if the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n"
         "0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes "
         "ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";
}

void bodenmodellklasse::readCodeRow() {
  // subbasinCodes[i]: the code of a listed subbasin, 0 or -1 for one that
  // takes the values of the subbasin before it.
  std::FILE* file = controlFile.get();
  const int smallest = static_cast<int>(zoneTable[1].code);
  int previousCode = smallest;
  int previousIndex = 1;
  int lastRead = zoneCount + 1;
  int code = 0;
  do {
    if (std::fscanf(file, "%d", &code) != 1) {
      throwFatal(diagnostics, 10, "FATAL: \n-----------------error------------\nerror reading code[",
                 lastRead, "] for ", moduleName, hint());
    }
    lastRead = code;
    if (code <= 0 || code > largestZoneCode || zoneIndexByCode[code] == 0) {
      throwFatal(diagnostics, 10, "FATAL: \n-----------------error------------\nerror! there is no code ",
                 code, " (from ", controlFilePath, ") for a subbasin in ", moduleName, hint());
    }
    const int p = zoneIndexByCode[code];
    subbasinCodes[static_cast<std::size_t>(p)] = code;
    if (p > previousIndex + 1) {
      if (previousCode > smallest || (previousCode == smallest && subbasinCodes[1] > 0)) {
        for (int i = previousIndex + 1; i < p; ++i) subbasinCodes[static_cast<std::size_t>(i)] = -1;
      } else {
        subbasinCodes[1] = smallest;
        for (int i = 2; i <= p; ++i) subbasinCodes[static_cast<std::size_t>(i)] = -1;
      }
    }
    previousIndex = p;
    previousCode = code;
  } while (code != largestZoneCode);
  skipLine(file);
}

void bodenmodellklasse::readParameterRow(const char* label,
                                         double TopmodelSubbasinParameters::*field,
                                         double (*convert)(double, double),
                                         const ValueRange& accepted) {
  std::FILE* file = controlFile.get();
  const bool isM = field == &TopmodelSubbasinParameters::m;
  int firstListed = 0;
  for (int i = 1; i <= zoneCount; ++i) {
    const auto si = static_cast<std::size_t>(i);
    if (subbasinCodes[si] <= 0) {
      parameters[si].*field = parameters[si - 1].*field;
      continue;
    }
    double value = 0.0;
    const control_file::ScanStatus status = control_file::readReal(file, value);
    if (status != control_file::ScanStatus::ok && status != control_file::ScanStatus::notFinite) {
      throwFatal(diagnostics, 10, "FATAL: \n-----------------error------------\nerror reading ",
                 label, "[", subbasinCodes[si], "] for ", moduleName, hint(), isM ? "\n" : "");
    }
    // The deficits' recession exp(-SD / m) divides by m: 0 and below
    // cannot be meant.
    if (isM && !(value > 0.0)) {
      throwFatal(diagnostics, 1, "FATAL: recession parameter m for subbasin ", subbasinCodes[si],
                 " is not above 0 (", value, "); ", accepted.text());
    }
    markValueRead();
    requireReadValue(value, accepted,
                     std::string(label) + "[" + std::to_string(subbasinCodes[si]) + "]", 10);
    parameters[si].*field = convert(value, timeInterval);
    if (firstListed == 0) firstListed = i;
  }
  // Subbasins before the first listed one (a subbasin of code 0, or a code
  // row that starts at the second subbasin) take the first column, as the
  // first subbasin does, instead of the empty values before it.
  for (int i = 1; i < firstListed; ++i) {
    parameters[static_cast<std::size_t>(i)].*field =
        parameters[static_cast<std::size_t>(firstListed)].*field;
  }
  skipLine(file);
}

void bodenmodellklasse::readParameterTable() {
  const auto G = static_cast<std::size_t>(zoneCount) + 1;
  parameters.assign(G, TopmodelSubbasinParameters{});
  subbasinCodes.assign(G, 0);
  readCodeRow();
  using P = TopmodelSubbasinParameters;
  // Storages, conductivities, rates and storage constants are not negative,
  // shares lie from 0 to 1; the start deficit is counted in field capacities
  // (above 1 the saturated zone starts below the root zone), up to 100. The
  // upper limits lie far beyond any basin and keep the arithmetic finite:
  // scalings up to 1e4, storage constants up to 1e6 h
  // (constants below 0.001 h count as one hour), storages up to 1e5 mm,
  // rates up to 1e4 mm/h, a bypass threshold up to 1e6 mm/h (no bypass).
  constexpr double kScaling = 1e4;
  constexpr double kStorageHours = 1e6;
  constexpr double kStorageMm = 1e5;
  constexpr double kRateMmPerHour = 1e4;
  const ValueRange storageConstants = range::between(-kStorageHours, kStorageHours);
  readParameterRow("m", &P::m, recessionMillimetres, range::aboveUpTo(0.0, 100.0).in("m"));
  readParameterRow("Tkorr", &P::Tkorr, keepAsRead, range::between(0.0, kScaling));
  readParameterRow("Kkorr", &P::Kkorr, keepAsRead, range::between(0.0, kScaling));
  readParameterRow("k_ELS_QD", &P::kQD, storageConstant, storageConstants);
  readParameterRow("SHmax", &P::SHmax, keepAsRead, range::between(0.0, kStorageMm));
  readParameterRow("k_ELS_QI", &P::kQI, retentionFactor, storageConstants);
  readParameterRow("k_ELS_QBB", &P::kQBB, storageConstant, storageConstants);
  readParameterRow("alpha", &P::alpha, perStep, range::between(0.0, kRateMmPerHour));
  readParameterRow("QBBini", &P::QBBini, keepAsRead, range::between(0.0, kStorageMm));
  readParameterRow("SUZini", &P::SUZini, keepAsRead, range::between(0.0, kStorageMm));
  readParameterRow("SDini", &P::SDini, keepAsRead, range::between(0.0, 100.0));
  readParameterRow("Pgrenz", &P::Pgrenz, bypassThreshold, range::between(0.0, 1e6));
  readParameterRow("Rrueck", &P::Rrueck, keepAsRead, range::between(0.0, 1.0));
  readParameterRow("QDsnow", &P::QDsnow, keepAsRead, range::between(0.0, 1.0));
  for (std::size_t i = 1; i < G; ++i) {
    subbasinCodes[i] = static_cast<int>(zoneTable[i].code);
    QBB[i] = parameters[i].QBBini;  // the slow-baseflow storage starts full with QBBini
  }
}

void bodenmodellklasse::createStatisticsTable(Statistic& statistic, const std::string& heading,
                                              StatisticsRegistry* registry,
                                              const std::string& owner) {
  statistic.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
  for (int z = 0; z <= zoneCount; ++z) {
    statistic.zones[static_cast<std::size_t>(z)].code = zoneTable[z].code;
    statistic.zones[static_cast<std::size_t>(z)].areaFraction = zoneTable[z].areaFraction;
  }
  int tableError = 0;
  statistic.table = std::make_unique<zonalstatistic>(
      tableError, diagnostics, relCellArea, nrows, ncols, statistic.zones.data(), zoneCount,
      statistic.code, kStatisticsDecimals, statistic.fileName, defaultOutputDirectory,
      outputListCount, outputList);
  if (tableError != 0) throw tableError;
  statistic.table->writeHeader(heading, owner.empty() ? moduleName : owner, registry,
                               runFiles);
}

void bodenmodellklasse::createStatisticsTables(StatisticsRegistry* registry) {
  createStatisticsTable(qdTable, "gebildeter Direktabfluss in mm je Zone (QD)", registry);
  createStatisticsTable(qiTable, "gebildeter Interflow in mm je Zone (Summe aus QBB, QB und QI)",
                        registry);
  createStatisticsTable(
      qbTable, "gebildeter schneller Basisabfluss in mm je Zone (Summe aus QBB und QB)", registry);
  if (method == 2) {
    createStatisticsTable(qbbTable, "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB)",
                          registry);
  }
  createStatisticsTable(
      qgTable, "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)", registry);
  createStatisticsTable(sbTable, "Bodenspeicher in 1/1 je Zone ", registry);
  createStatisticsTable(suzTable, "Drainspeicher in mm je Zone ", registry);
  createStatisticsTable(sifTable, "Interflowspeicher in mm je Zone ", registry);
  createStatisticsTable(sdTable, "Saettigungsdefizit in mm je Zone  ", registry);
}

void bodenmodellklasse::registerStateGrid(StateGrid& grid, int index, const std::string& name) {
  grid.index = index;
  grid.data = grid.owned.get();
  registerGrid(index, grid.fileName, grid.data, nullptr, 1, name, grid.writeCode, 1, nrows);
}

void bodenmodellklasse::createGrids() {
  const char* const full = "FATAL: no free grid left in memory at position ";
  SBold.fileName = "$$sbold_grid$$";
  SBold.writeCode = 0;
  peakflow.writeCode = 3;
  // What the cell stores of a run's end can hold, read back as a start:
  // the local deficit [mm] of either sign, a kilometre of water at most;
  // the drainage store [mm] from 0; the interflow store [mm] from 0 to the
  // subbasin's largest one (SD_QI_lim: the step spills the rest); the fill
  // of the inactive store [-] from 0 to 1 and its capacity [mm] from 0 to
  // what the roots gave up (largestInactiveCapacity); the
  // saturated share of the root zone [-] up to 1 (saturated to the surface),
  // negative where the saturated zone lies below the roots, by the deficit
  // over the root zone's pores.
  const auto subbasinParameters = [this](int r, int c) -> const TopmodelSubbasinParameters& {
    return parameters[static_cast<std::size_t>(subbasinOf(r, c))];
  };
  using RangeAt = std::function<ValueRange(int, int)>;
  const RangeAt deficit = [](int, int) {
    return range::between(-kLargestStoredWater, kLargestStoredWater).in("mm (saturation deficit)");
  };
  const RangeAt store = [](int, int) {
    return range::between(0.0, kLargestStoredWater).in("mm");
  };
  const RangeAt interflow = [&](int r, int c) {
    return range::between(0.0, std::max(0.0, subbasinParameters(r, c).SHmax))
        .in("mm (up to the subbasin's SD_QI_lim)");
  };
  const RangeAt fill = [](int, int) { return range::fraction().in("(fill of the inactive store)"); };
  // A glacier or lake cell, which forms no runoff of its own, holds 1
  // (whether or not the lake model is on in this run).
  const auto cellsOf = [this](const char* name) -> GridMatrix {
    const int index = isGridPresent(name, false);
    return index > 0 ? (*gridRegistry)[index].data : nullptr;
  };
  const GridMatrix lakes = cellsOf("lake_codes");
  const GridMatrix glaciers = cellsOf("ice_firn");
  const RangeAt inactive = [=, this](int r, int c) {
    const bool saturated = (lakes != nullptr && lakes[r][c] > nodata) ||
                           (glaciers != nullptr && glaciers[r][c] > nodata);
    const double most = largestInactiveCapacity(r, c);
    return range::between(0.0, saturated ? std::max(most, 1.0) : most)
        .in("mm (the root zone's capacity given up as the roots deepened from their shallowest "
            "depth of the year, " +
            numberText(shallowestRootDepth(r, c)) + " m, to the " +
            numberText(deepestRootDepth(r, c)) + " m they reach now" +
            (saturated ? "; a glacier or lake cell holds 1)" : ")"));
  };
  const RangeAt share = [](int, int) {
    return range::between(-kLowestSaturatedShare, 1.0).in("(saturated share of the root zone)");
  };
  struct Made {
    StateGrid* grid;
    const char* name;
    RangeAt stored;  // empty: never read
  };
  const Made made[] = {{&SD, "saturation_deficite", deficit},
                       {&SUZ, "unsaturated_zone_storage", store},
                       {&SIF, "interflow_storage", interflow},
                       {&SBia, "inaktive_soil_moisture", fill},
                       {&nFKia, "inaktive_field_capacity", inactive},
                       {&SSP, "saturated_soil_partition", share},
                       {&SBold, "soil_storage_old", nullptr},
                       {&QDgrid, "directflow", nullptr},
                       {&QIgrid, "interflow", nullptr},
                       {&peakflow, "peakflow", nullptr}};
  for (const Made& m : made) {
    StateGrid& g = *m.grid;
    g.owned = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
    g.owned.fill(nodata);
    GridMatrix target = g.owned.get();
    if (m.stored && storageReadControl == 1) {
      readCheckedStateGrid(g.fileName, target, m.name,
                           [this](int r, int c) { return isValidCell(r, c); }, m.stored);
    } else if (&g == &SBold) {
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) target[r][c] = soilStorage[r][c];
    } else {
      for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
          if (!isValidCell(r, c)) continue;
          const auto& p = parameters[static_cast<std::size_t>(subbasinOf(r, c))];
          double v = 0.0;
          if (&g == &SD) v = p.SDini * availableSoilMoisture[r][c];
          if (&g == &SIF) v = p.SUZini;
          if (&g == &SBia) v = 1.0;
          target[r][c] = v;
        }
      }
    }
    registerStateGrid(g, requireFreeGridIndex(full, ""), m.name);
  }
  cellPercolation = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  cellRecharge = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  cellPercolation.fill(0.0);
  cellRecharge.fill(0.0);
}
