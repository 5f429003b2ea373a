// Structures the TOPMODEL soil model derives at set-up: the input grids,
// the flow-travel-time zones and their log, the conductivity per step, the
// deficit offsets, the initial subbasin state, the glacier flags and the
// slope-stability switch.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/diagnostics_stream.h"
#include "core/flow_time_zone.h"
#include "core/file_handle.h"
#include "core/value_checks.h"
#include "tables/landuse_record.h"
#include "tables/soil_type_record.h"
#include "topmodel/topmodel_soil_model.h"

namespace {

const char* const kModelLog = "modell.log";

// The topographic index ln(a / tan(slope)) of a real cell lies inside this
// range. Its lowest value has the smallest specific catchment area a any
// grid gives (a fraction of a cell width: 1 cm) over the steepest slope (tan
// of 89.9 deg, about 600): ln(0.01 / 600) = -11; below, the baseflow at
// saturation exp(ln(T) - index) would grow beyond anything the soil holds.
// The basin's area over a nearly flat cell gives about 35; a value beyond
// 100 would underflow the baseflow.
constexpr double kLowestTopographicIndex = -12.0;
constexpr double kLargestTopographicIndex = 100.0;
// Code of a grid whose values the model cannot use.
constexpr int kGridValueError = 22;

}  // namespace

int bodenmodellklasse::subbasinOf(int row, int col) const {
  const long code = std::lround(zoneGridOfSubbasins[row][col]);
  if (code < 0 || code > largestZoneCode) return 0;
  return zoneIndexByCode[code];
}

double bodenmodellklasse::drainablePorosity(int row, int col) const {
  if (soilTable == nullptr || soilTypes == nullptr) return 0.0;
  const int type = static_cast<int>(soilTypes[row][col]);
  if (type < 1 || type > soilTable[0].code) return 0.0;
  return soilTable[type].mSBMinusFCap;
}

double bodenmodellklasse::deepestRootDepth(int row, int col) const {
  double R = rootDepth[1][row][col];  // [m]
  for (int k = 2; k <= layerCount; ++k) {
    const double v = rootDepth[static_cast<std::size_t>(k)][row][col];
    if (v > nodata && v > R) R = v;
  }
  return R;
}

double bodenmodellklasse::rootZonePores(int row, int col, int subbasin) const {
  return deepestRootDepth(row, col) * kMmPerM * drainablePorosity(row, col) *
         parameters[static_cast<std::size_t>(subbasin)].Rrueck;
}

double bodenmodellklasse::shallowestRootDepth(int row, int col) const {
  const int entries = landuseTable != nullptr ? landuseTable[0].code : 0;
  double shallowest = kDeepestRootDepth;  // [m]
  bool found = false;
  for (std::size_t k = 1; k < landuseLayers.size(); ++k) {
    if (landuseLayers[k] == nullptr) continue;
    const double value = landuseLayers[k][row][col];
    const int position = value > nodata ? static_cast<int>(value) : 0;
    if (position < 1 || position > entries) continue;
    for (double depth : landuseTable[position].RootDepth) {
      shallowest = std::min(shallowest, depth);
      found = true;
    }
  }
  return found ? std::max(shallowest, kMinimumRootDepth) : kMinimumRootDepth;
}

// The inactive store lies below the roots and holds the capacity of the
// root zone that the roots gave up. The daily update of the vegetation
// keeps the root zone's capacity a [mm] times the depth R [m] of its
// deepest roots: as the roots deepen from R1 to R2 the capacity falls from
// a R2 / R1 to a and the difference, with its water, becomes inactive store;
// as they rise again it goes back. The saturated zone reaching into the
// store only lowers it (to the room left between the roots and the table,
// or to none), and a computed start has none. So the store holds at most
// what the capacity fell by since the roots were shallowest: with the
// shallowest depth Rmin of the cell's vegetation, a (R / Rmin - 1). A
// billionth of the capacity allows for the round-off of the daily updates.
double bodenmodellklasse::largestInactiveCapacity(int row, int col) const {
  constexpr double kRoundOff = 1e-9;  // [-] of the root zone's capacity
  const double a = std::max(0.0, availableSoilMoisture[row][col]);  // [mm]
  const double R = deepestRootDepth(row, col);                       // [m]
  const double Rmin = shallowestRootDepth(row, col);                 // [m]
  return a * (std::max(0.0, R / Rmin - 1.0) + kRoundOff);
}

bool bodenmodellklasse::isSaturatedCell(int row, int col) const {
  if (iceFirn != nullptr && static_cast<int>(iceFirn[row][col]) != static_cast<int>(nodata)) {
    return true;
  }
  return lakeCodes != nullptr && static_cast<int>(lakeCodes[row][col]) != static_cast<int>(nodata);
}

void bodenmodellklasse::linkInputGrids() {
  const GridRegistry& registry = *gridRegistry;
  conductivity = registry[getGridIndex("hydraulic_conductivity")].data;
  const int topographicIndex = getGridIndex("topographic_faktor");
  topographicFactor = registry[topographicIndex].data;
  // Every cell's deficit offset and the subbasin means come from this grid:
  // a hole or an absurd value in the basin would spread over every cell.
  const int zones = isGridPresent("zonegrid_soilmodel", false);
  const GridArea area{zoneGridOfSubbasins, "a cell of the model area",
                      zones > 0 ? "the zone grid " + registry[zones].fileName.value_or("")
                                : std::string()};
  requireValue(diagnostics, kGridValueError, topographicFactor, GridShape{nrows, ncols, nodata},
               GridPlace::parameterGrid(registry[topographicIndex].fileName.value_or(""),
                                        "topographic_faktor", area),
               range::between(kLowestTopographicIndex, kLargestTopographicIndex)
                   .in("(ln(a / tan(slope)), a in m)"));
  soilStorage = registry[getGridIndex("soil_storage")].data;
  availableSoilMoisture = registry[getGridIndex("available_soil_moisture")].data;
  rootDepth.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  landuseLayers.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  for (int k = 1; k <= layerCount; ++k) {
    rootDepth[static_cast<std::size_t>(k)] =
        registry[getGridIndex("root_depth" + std::to_string(k))].data;
    if (const int i = isGridPresent("landuse" + std::to_string(k), false); i > 0) {
      landuseLayers[static_cast<std::size_t>(k)] = registry[i].data;
    }
  }
  soilTypes = registry[getGridIndex("soil_types")].data;
  if (const int i = isGridPresent("snowstorage_solid", false); i > 0) solidSnow = registry[i].data;
  if (const int i = isGridPresent("flow_times", false); i > 0) {
    flowTimes = registry[i].data;
    flowTimesFileName = registry[i].fileName.value_or("");
  } else {
    writeEntry(diagnostics, kNoFlowTimeGridNote);
  }
}

void bodenmodellklasse::buildFlowTimeZones() {
  writeEntry(diagnostics, "looking for longest flow travel time");
  const auto G = static_cast<std::size_t>(zoneCount) + 1;
  maxzeit.assign(G, 0.0);
  if (flowTimes != nullptr) {
    for (int r = 1; r <= nrows; ++r) {
      for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
        if (!isValidCell(r, c)) continue;
        // A cell without a flow time, or with one of 0 s, reaches the outlet
        // within the step (zone 1): zone 0 would never be emptied and a
        // negative zone lies outside the subbasin's zones.
        const int t = std::max(1, flowTimeSteps(flowTimes[r][c], timeInterval));
        flowTimes[r][c] = t;
        double& longest = maxzeit[static_cast<std::size_t>(subbasinOf(r, c))];
        longest = std::max(longest, static_cast<double>(t));
      }
    }
  } else {
    std::fill(maxzeit.begin() + 1, maxzeit.end(), 1.0);
  }
  flowTimeZones.assign(G, {});
  for (std::size_t s = 1; s < G; ++s) {
    flowTimeZones[s].assign(static_cast<std::size_t>(maxzeit[s]) + 1, FlowTimeZone{});
  }
  if (flowTimes != nullptr) {
    if (diagnostics != nullptr) {
      for (int r = 1; r <= nrows; ++r) *diagnostics << ".";
      *diagnostics << kEndEntry;
    }
    for (int r = 1; r <= nrows; ++r) {
      for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
        if (!isValidCell(r, c)) continue;
        FlowTimeZone& zone = flowTimeZones[static_cast<std::size_t>(subbasinOf(r, c))]
                                          [static_cast<std::size_t>(flowTimes[r][c])];
        zone.n += cellWeight(r, c);
        zone.RelCellSum += cellWeight(r, c);
      }
    }
    writeFlowTimeLog();
  } else {
    for (std::size_t s = 1; s < G; ++s) flowTimeZones[s][1].rel = 1.0;
    FileHandle log = openFile(kModelLog, "a");
    if (!log) throwFatal(diagnostics, 5, "FATAL: the model log cannot be opened");
    std::fputs("Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n", log.get());
    closeFile(log);
  }
  // Zone k then holds the cells of zone k and of all zones behind it.
  for (std::size_t s = 1; s < G; ++s) {
    auto& zones = flowTimeZones[s];
    for (std::size_t k = zones.size() - 1; k >= 2; --k) {
      zones[k - 1].n += zones[k].n;
      zones[k - 1].RelCellSum += zones[k].RelCellSum;
    }
  }
}

void bodenmodellklasse::writeFlowTimeLog() {
  FileHandle log = openFile(kModelLog, "a");
  if (!log) throwFatal(diagnostics, 5, "FATAL: the model log cannot be opened");
  std::fputs("Fliesszeitverteilung:\n", log.get());
  for (int s = 1; s <= zoneCount; ++s) {
    const auto si = static_cast<std::size_t>(s);
    auto& zones = flowTimeZones[si];
    const int zoneMax = static_cast<int>(maxzeit[si]);
    std::fprintf(log.get(), "TG\t%4d\t(%3d\tZonen):", static_cast<int>(zoneTable[s].code),
                 zoneMax);
    double total = 0.0;
    for (int k = 1; k <= zoneMax; ++k) total += zones[static_cast<std::size_t>(k)].n;
    if (zoneMax < 1 || total == 0.0) {
      closeFile(log);
      throwFatal(diagnostics, 6, "FATAL: all cells in flow time grid ", flowTimesFileName,
                 ", sub basin ", static_cast<int>(zoneTable[s].code), " are NODATA!");
    }
    for (int k = 1; k <= zoneMax; ++k) {
      FlowTimeZone& zone = zones[static_cast<std::size_t>(k)];
      zone.zonenwert = k;
      zone.rel = zone.n / total;
      std::fprintf(log.get(), "\t%5.3f", zone.rel);
    }
    if (!(zones[1].rel > 0.0)) {
      closeFile(log);
      throwFatal(diagnostics, 61,
                 "FATAL: Error in flow-travel-time grid: the first time zone of subbasin ", s,
                 " has no cells!");
    }
    std::fputc('\n', log.get());
  }
  closeFile(log);
}

void bodenmodellklasse::convertConductivity() {
  for (int r = 1; r <= nrows; ++r) {
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
      conductivity[r][c] =
          isValidCell(r, c) ? conductivityPerStep(conductivity[r][c], timeInterval) : nodata;
    }
  }
}

void bodenmodellklasse::initialSubbasinState() {
  const auto G = static_cast<std::size_t>(zoneCount) + 1;
  std::vector<SubbasinSumRecord> sums(G);
  auto forValidCells = [&](auto&& body) {
    for (int r = 1; r <= nrows; ++r)
      for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c)
        if (isValidCell(r, c)) body(r, c, static_cast<std::size_t>(subbasinOf(r, c)));
  };
  // Mean topographic index and the baseflow at saturation.
  forValidCells([&](int r, int c, std::size_t s) {
    sums[s].sum += topographicFactor[r][c];
    sums[s].count += cellWeight(r, c);
    sums[s].weight += cellWeight(r, c);
  });
  for (std::size_t s = 1; s < G; ++s) {
    meanTopographicFactor[s] = sums[s].weight > 0.0 ? sums[s].sum / sums[s].weight : nodata;
    baseflowAtSaturation[s] =
        ::baseflowAtSaturation(timeInterval, parameters[s].Tkorr, meanTopographicFactor[s]);
  }
  // Deficit offsets m·(λ - λ̄) and the subbasin mean of the start deficits.
  std::fill(sums.begin(), sums.end(), SubbasinSumRecord{});
  forValidCells([&](int r, int c, std::size_t s) {
    topographicFactor[r][c] = (topographicFactor[r][c] - meanTopographicFactor[s]) * parameters[s].m;
    sums[s].sum += SD.data[r][c];
    sums[s].count += cellWeight(r, c);
    sums[s].weight += cellWeight(r, c);
  });
  for (std::size_t s = 1; s < G; ++s) {
    meanSaturationDeficit[s] = sums[s].weight > 0.0 ? sums[s].sum / sums[s].weight : 0.0;
    QB[s] = baseflowAtDeficit(baseflowAtSaturation[s], meanSaturationDeficit[s], parameters[s].m);
  }
  for (auto& record : interflowSums) record.count = record.sum = record.weight = 0.0;
  // A computed start spreads the subbasin's mean deficit over its cells by
  // their topographic index. A read start state keeps the cells' deficits
  // the last step left: the infiltration of the first step takes them, as
  // it does in a run that goes on through that step.
  const bool keepCellDeficits = storageReadControl == 1;
  forValidCells([&](int r, int c, std::size_t s) {
    if (!keepCellDeficits) SD.data[r][c] = meanSaturationDeficit[s] - topographicFactor[r][c];
    interflowSums[s].sum += (1.0 - parameters[s].kQI) * SIF.data[r][c];
    interflowSums[s].count += cellWeight(r, c);
    interflowSums[s].weight += cellWeight(r, c);
  });
  for (std::size_t s = 1; s < G; ++s) Qg[0][s] = interflowSums[s].mean() + QB[s];
}

void bodenmodellklasse::linkGlacierFlags() {
  const int index = isGridPresent("ice_firn", false);
  if (index <= 0) return;
  iceFirn = (*gridRegistry)[index].data;
  glacierFlags.assign(static_cast<std::size_t>(zoneCount) + 1, 0);
  for (int r = 1; r <= nrows; ++r)
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c)
      if (isValidCell(r, c) && iceFirn[r][c] > nodata)
        glacierFlags[static_cast<std::size_t>(subbasinOf(r, c))] = 1;
}

void bodenmodellklasse::linkStabilityGrids() {
  const char* const names[] = {"root_cohesion", "soil_cohesion", "wet_soil_density",
                               "internal_friction_angle", "soil_depth", "soil_stability_index",
                               "slope_angle"};
  GridMatrix* targets[] = {&rootCohesion, &soilCohesion, &wetSoilDensity, &frictionAngle,
                           &soilDepth,    &stabilityIndex, &slopeAngle};
  stabilityEnabled = true;
  for (const char* name : names) stabilityEnabled = stabilityEnabled && isGridPresent(name, false) > 0;
  if (!stabilityEnabled) return;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    *targets[i] = (*gridRegistry)[isGridPresent(names[i], false)].data;
  }
}
