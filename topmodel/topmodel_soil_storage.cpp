// The [soil_model] section of the storage content file: the parameters as
// held (a check that the file belongs to the same configuration), the
// flow-time zones with the direct flow in transit, and the content of the
// direct-flow storage. The cells restart from the state grids.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "core/file_handle.h"
#include "core/state_time.h"
#include "core/storage_content.h"
#include "core/value_checks.h"
#include "topmodel/topmodel_soil_model.h"

namespace {

// Largest stored mean saturation deficit [mm]: a kilometre of water.
constexpr double kLargestMeanDeficit = 1.0e6;
// Relative margin of the lowest stored mean deficit for the rounding of the
// sums over the cells.
constexpr double kMeanDeficitRounding = 1.0e-9;

const char* const kSection = "[soil_model]";
// Labels of the stores behind each subbasin's QD line, up to the subbasin
// number: "(QBB[1])", "(SDmean[1])".
const char* const kSlowBaseflowLabel = "(QBB[";
const char* const kMeanDeficitLabel = "(SDmean[";

// One stored parameter row: the field, the label of the row, and what its
// values are as the file holds them (the run's converted values).
struct StoredRow {
  double TopmodelSubbasinParameters::*field;
  const char* label;     // label in messages
  const char* rowLabel;  // text after the values
  const char* unit;      // of the values in the file
};

const StoredRow kStoredRows[] = {
    {&TopmodelSubbasinParameters::m, "m", "(m:\trecession constant)\n",
     "mm (the control file's m in m times 1000)"},
    {&TopmodelSubbasinParameters::Tkorr, "Tkorr",
     "(Tkorr:\ttransmissivity scaling for saturated zone)\n", "(a factor)"},
    {&TopmodelSubbasinParameters::Kkorr, "Kkorr",
     "(Kkorr:\ttransmissivity scaling for unsaturated zone)\n", "(a factor)"},
    {&TopmodelSubbasinParameters::kQD, "k_ELS_QD", "(k_ELS_QD:\trecession constant surface flow)\n",
     "min (the control file's hours times 60)"},
    {&TopmodelSubbasinParameters::SHmax, "SD_QI_lim",
     "(SD_QI_lim:\tmaximum interflow storage capacity)\n", "mm"},
    {&TopmodelSubbasinParameters::kQI, "k_ELS_QI", "(k_ELS_QI:\trecession constant interflow)\n",
     "(the share of the interflow store kept per step, exp(-step/k) of the control file's k in "
     "hours)"},
    {&TopmodelSubbasinParameters::SUZini, "anffuell",
     "(anffuell:\tinitial interflow storage content)\n", "mm"},
    {&TopmodelSubbasinParameters::SDini, "anfdefi", "(anfdefi:\tinitial saturation deficit)\n",
     "(in field capacities)"},
    {&TopmodelSubbasinParameters::Pgrenz, "Pgrenz",
     "(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)\n",
     "mm per step (the control file's mm/h times the step in hours to the power 0.6)"},
    {&TopmodelSubbasinParameters::Rrueck, "rueck",
     "(rueck:\treinfiltrating fraction of infiltration excess)\n", "(a share)"},
    {&TopmodelSubbasinParameters::QDsnow, "SR_Anteil",
     "(SR_Anteil:\tsurface runoff fraction of snowmelt)\n", "(a share)"},
};

// A row's label as the reader finds it: without its line feed.
std::string withoutLineFeed(const char* text) {
  std::string label = text;
  if (!label.empty() && label.back() == '\n') label.pop_back();
  return label;
}

}  // namespace

void bodenmodellklasse::writeStorageContent() {
  std::string name = storageContentFileName;
  prefixDirectory(defaultOutputDirectory, name);
  FileHandle file =
      storage_content::openForSection(diagnostics, name, appendStorageSection ? "a" : "w", kSection);
  std::FILE* f = file.get();
  std::fprintf(f, "[soil_model]\n%d (number of subasins)\n", zoneCount);
  for (int i = 1; i <= zoneCount; ++i) std::fprintf(f, "%.0f\t", zoneTable[i].code);
  std::fputs("(code)\n", f);
  for (const StoredRow& row : kStoredRows) {
    for (int i = 1; i <= zoneCount; ++i) {
      std::fprintf(f, "%g\t", parameters[static_cast<std::size_t>(i)].*row.field);
    }
    std::fputs(row.rowLabel, f);
  }
  for (int i = 1; i <= zoneCount; ++i) {
    const auto s = static_cast<std::size_t>(i);
    const int zones = static_cast<int>(maxzeit[s]);
    std::fprintf(f, "%d %d (zone %d and maxzeit)\n", i, zones, i);
    for (int k = 1; k <= zones; ++k) {
      const FlowTimeZone& z = flowTimeZones[s][static_cast<std::size_t>(k)];
      for (double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) {
        storage_content::writeExact(f, v);
      }
      std::fputs("(zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n", f);
    }
    storage_content::writeExact(f, QD[s]);
    std::fprintf(f, "(QD[%d])\n", i);
    // The stores a continued run needs besides QD: the slow baseflow store
    // and the mean saturation deficit the next step's baseflow starts from.
    storage_content::writeExact(f, QBB[s]);
    std::fprintf(f, "%s%d])\n", kSlowBaseflowLabel, i);
    storage_content::writeExact(f, meanSaturationDeficit[s]);
    std::fprintf(f, "%s%d])\n", kMeanDeficitLabel, i);
  }
  std::fputs("\n", f);
  storage_content::closeSection(diagnostics, file, name, kSection);
}

void bodenmodellklasse::reportStorageMismatch(const std::string& label, double held,
                                              double inFile) {
  throwFatal(diagnostics, 71, "FATAL: error in storage file content reading ", label,
             ":\nvalue in actual control is:   ", held, "\nbut value in storage file is: ", inFile,
             "\nHalvo throws... (storage content file ", storagePath(), ")");
}

std::string bodenmodellklasse::storagePath() const {
  std::string name = storageContentFileName;
  prefixDirectory(initialStateDirectory, name);
  return name;
}

void bodenmodellklasse::readStoredStateTime() {
  storedStateTime = state_time::read(diagnostics, storagePath());
  if (!storedStateTime || storedStateTime->stepMinutes == timeInterval) return;
  throwFatal(diagnostics, storage_content::kSectionMismatch, "FATAL: ",
             state_time::stepChangeText(*storedStateTime, timeInterval),
             ": the parts of the state kept in steps cannot be read in steps of another length: "
             "the channels' translation queues and outflows ([routing_model]), the flow-time "
             "zones with the direct flow in transit and the outflows of the direct-flow and the "
             "slow baseflow stores ([soil_model]), the glacier storages ([snow_model]) and the "
             "step counts of the sums under way ([period_sums]). Every read control parameter "
             "for storage grids of [soil_model] but 0 reads them (now ",
             storageReadControl,
             "), and 0 starts the whole state from its computed start: run with a time step of ",
             numberText(storedStateTime->stepMinutes), " min to go on from this state");
}

void bodenmodellklasse::readStorageContent() {
  const std::string name = storagePath();
  FileHandle file = openFile(name, "rt");
  if (!file) throwFatal(diagnostics, 64, "FATAL: error opening storage content file ", name);
  runFiles.note(name, InputUse::setUp);
  storage_content::SectionLines in(diagnostics, file.get(), name, kSection);
  if (!in.find("soil_model")) {
    throwFatal(diagnostics, 71, "FATAL: error locking for the section soil_model in ",
               storageContentFileName);
  }
  if (const double count = in.next(1, "(number of subasins)")[0]; count != zoneCount) {
    reportStorageMismatch("number of subbasins", zoneCount, count);
  }
  const auto subbasins = static_cast<std::size_t>(zoneCount);
  const std::vector<double> codes = in.next(subbasins, "(code)");
  for (int i = 1; i <= zoneCount; ++i) {
    const double held = zoneTable[i].code;
    const double code = codes[static_cast<std::size_t>(i - 1)];
    if (code != held) reportStorageMismatch("subbasin code", held, code);
  }
  // The parameters as this run holds them: a file of another configuration
  // is told by them. Both values are shown as the file holds them.
  for (const StoredRow& row : kStoredRows) {
    const std::vector<double> stored = in.next(subbasins, withoutLineFeed(row.rowLabel));
    for (int i = 1; i <= zoneCount; ++i) {
      const double held = parameters[static_cast<std::size_t>(i)].*row.field;
      const double value = stored[static_cast<std::size_t>(i - 1)];
      if (!storage_content::disagrees(value, held)) continue;
      throwFatal(diagnostics, 71, "FATAL: error in storage file content reading ", row.label,
                 " of subbasin ", numberText(zoneTable[i].code), ": this run's value is ",
                 numberText(held), ", the file's ", numberText(value), ", both ", row.unit,
                 ": the file belongs to another configuration (", in.place(), ")");
    }
  }
  // Files written before the QBB and SDmean lines existed lack both for
  // every subbasin; a file with them holds both for each.
  bool storesStored = false;
  for (int i = 1; i <= zoneCount; ++i) {
    const bool stored = readStoredSubbasin(in, i);
    if (i == 1) {
      storesStored = stored;
    } else if (stored != storesStored) {
      in.fail(std::string("the lines \"(QBB[") + std::to_string(i) + "])\" and \"(SDmean[" +
              std::to_string(i) + "])\" " + (stored ? "are given" : "are missing") +
              " after the QD line of subbasin " + std::to_string(i) + ", those of subbasin 1 " +
              (stored ? "are missing" : "are given") +
              ": the file holds them for every subbasin or for none");
    }
  }
  if (zoneCount >= 1 && !storesStored) {
    writeEntry(diagnostics, "WARNING: storage content file ", storagePath(),
               ", section [soil_model]: no slow baseflow store (QBB) and mean saturation deficit "
               "(SDmean) of the subbasins (a file of an older layout): QBB starts from QBBini, "
               "the mean deficit from the deficit grid");
  }
}

// The flow-time zones, the direct flow in transit and the two stores of
// subbasin `i`. Flows are depths per step [mm] from 0; the mean deficit
// [mm] is not below the lowest one a step can leave (lowestMeanDeficit),
// below which the baseflow exp(-deficit/m) of the first step would be out
// of all measure.
bool bodenmodellklasse::readStoredSubbasin(storage_content::SectionLines& in, int i) {
  const auto s = static_cast<std::size_t>(i);
  const std::string index = std::to_string(i);
  const std::vector<double> zone = in.next(2, "(zone " + index + " and maxzeit)");
  if (zone[0] != i) reportStorageMismatch("actual zone", i, zone[0]);
  const int zones = static_cast<int>(maxzeit[s]);
  if (zone[1] != zones) reportStorageMismatch("maxzeit of actual subbasin", maxzeit[s], zone[1]);
  for (int k = 1; k <= zones; ++k) {
    const std::vector<double> v = in.next(5, "(zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)");
    FlowTimeZone& z = flowTimeZones[s][static_cast<std::size_t>(k)];
    z = FlowTimeZone{v[0], v[1], v[2], v[3], v[4]};
    const std::string item = in.place() + ", zoneFZT[" + index + "][" + std::to_string(k) + "]";
    for (const storage_content::StoredEntry& entry : storage_content::storedZoneEntries(z, 0)) {
      requireValue(diagnostics, storage_content::kSectionMismatch, entry.value, entry.range,
                   item + entry.suffix);
    }
  }
  QD[s] = in.next(1, "(QD[" + index + "])")[0];
  requireValue(diagnostics, storage_content::kSectionMismatch, QD[s],
               storage_content::storedFlowRange(0), in.place() + ", QD[" + index + "]");
  // Files written before these lines existed lack both: QBB then starts
  // from QBBini and the deficit from the cells, as before. One of the two
  // alone is a line lost.
  const std::string slowLabel = kSlowBaseflowLabel + index + "])";
  const std::string meanLabel = kMeanDeficitLabel + index + "])";
  std::vector<double> stored;
  const bool slow = in.nextIf(1, slowLabel, stored);
  if (slow) {
    QBB[s] = stored[0];
    requireValue(diagnostics, storage_content::kSectionMismatch, QBB[s],
                 storage_content::storedFlowRange(0), in.place() + ", QBB[" + index + "]");
  }
  if (!in.nextIf(1, meanLabel, stored)) {
    if (slow) in.fail("after it the line \"" + meanLabel + "\" is expected");
    return false;
  }
  if (!slow) in.fail("before it the line \"" + slowLabel + "\" is expected");
  meanSaturationDeficit[s] = stored[0];
  requireValue(diagnostics, storage_content::kSectionMismatch, stored[0],
               range::between(lowestMeanDeficit(i), kLargestMeanDeficit)
                   .in(storageReadControl == 1
                           ? "mm (from the mean of the subbasin's cell deficits in the grid " +
                                 SD.fileName + ", each taken up to SD_QI_lim)"
                           : std::string("mm (from the lowest mean a step leaves with the "
                                         "subbasin's baseflow, its cells' deficits spread by "
                                         "their topographic index)")),
               in.place() + ", SDmean[" + index + "]");
  return true;
}

double bodenmodellklasse::lowestMeanDeficit(int subbasin) const {
  const auto s = static_cast<std::size_t>(subbasin);
  const bool glacier = !glacierFlags.empty() && glacierFlags[s] != 0;
  if (storageReadControl == 1) {
    // The cells' deficits were read with the section, as the step left
    // them. The step's mean deficit is the mean of these plus the baseflow,
    // minus the percolation, plus the slow baseflow; a cell's percolation
    // comes out of its drainage store, which the step holds at most at the
    // deficit less SD_QI_lim (nothing where the deficit is below it). So the
    // mean is not below the mean of the cells' deficits taken up to
    // SD_QI_lim. A glacierised subbasin holds 0.
    const double cap = parameters[s].SHmax;  // [mm]
    double sum = 0.0;
    double weight = 0.0;
    for (int r = 1; r <= nrows; ++r) {
      for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
        if (isValidCell(r, c) && subbasinOf(r, c) == subbasin) {
          sum += cellWeight(r, c) * std::min(SD.data[r][c], cap);
          weight += cellWeight(r, c);
        }
      }
    }
    double lowest = weight > 0.0 ? sum / weight : 0.0;
    if (glacier) lowest = std::min(lowest, 0.0);
    // The step sums the cells in another order: a margin far above the
    // rounding of the sums.
    return lowest - kMeanDeficitRounding * std::max(1.0, std::abs(lowest));
  }
  // The cells start from the parameters. The step spreads the mean x it
  // starts from over the cells, x less the cell's offset m (index - mean
  // index) [mm], and leaves a mean not below that of these deficits taken up
  // to SD_QI_lim plus the baseflow Q0 exp(-x/m): the lowest of this over
  // all x. Cells saturated by a glacier or a lake hold 0. Without a
  // baseflow the lowest is the one that saturates the driest cell.
  const double Q0 = baseflowAtSaturation[s];  // [mm per step]
  const double m = parameters[s].m;           // [mm]
  const double cap = parameters[s].SHmax;     // [mm]
  std::vector<std::pair<double, double>> cells;  // offset [mm], weight
  double weight = 0.0;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
      if (!isValidCell(r, c) || subbasinOf(r, c) != subbasin) continue;
      weight += cellWeight(r, c);
      if (!isSaturatedCell(r, c)) cells.emplace_back(topographicFactor[r][c], cellWeight(r, c));
    }
  }
  if (!(Q0 > 0.0 && m > 0.0 && weight > 0.0)) {
    double driest = 0.0;
    for (const auto& cell : cells) driest = std::min(driest, cell.first);
    return driest;
  }
  std::sort(cells.begin(), cells.end());
  // Between two breaks x = offset + SD_QI_lim the capped cells (the first
  // k by offset) stay the same and the mean is linear in x, so the lowest
  // lies where its slope meets that of the baseflow, or at a break.
  double uncappedWeight = 0.0;
  double uncappedSum = 0.0;  // weighted offsets [mm]
  for (const auto& cell : cells) {
    uncappedWeight += cell.second;
    uncappedSum += cell.second * cell.first;
  }
  double cappedWeight = 0.0;
  double lowest = std::numeric_limits<double>::infinity();
  const std::size_t n = cells.size();
  for (std::size_t k = 0; k <= n; ++k) {
    if (k > 0) {
      cappedWeight += cells[k - 1].second;
      uncappedWeight -= cells[k - 1].second;
      uncappedSum -= cells[k - 1].second * cells[k - 1].first;
    }
    const double capped = cappedWeight * cap / weight;
    if (k == n || uncappedWeight <= 0.0) {
      // Every cell capped: the baseflow falls towards 0 as x grows.
      lowest = std::min(lowest, capped);
      continue;
    }
    const double from = k == 0 ? -std::numeric_limits<double>::infinity() : cells[k - 1].first + cap;
    const double to = cells[k].first + cap;
    const double x =
        std::clamp(m * std::log(Q0 * weight / (m * uncappedWeight)), from, std::max(from, to));
    const double mean = capped + (uncappedWeight * x - uncappedSum) / weight;
    lowest = std::min(lowest, mean + Q0 * std::exp(-x / m));
  }
  lowest = std::min(lowest, 0.0);
  return lowest - kMeanDeficitRounding * std::max(1.0, std::abs(lowest));
}
