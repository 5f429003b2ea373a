// Tracer grids of a sub-model and the concentration helpers.

#include <cmath>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/model_date.h"
#include "core/physical_constants.h"
#include "core/submodel.h"
#include "core/tracer_definition.h"

namespace {

// Decimals of the tracer statistics: six significant digits.
constexpr int kTracerStatisticsPrecision = kSignificantDigitsPrecision;

// "<path><name><module>.<extension>" with the name and the extension cut to
// three, the module name to five characters.
std::string tracerFileName(const TracerDefinition& d, const std::string& moduleName,
                           const std::string& extension) {
  // Parts shorter than their limit are used whole: path "out/", name "nitrate", module "soilmodel"
  // and extension "stat" give "out/nitsoilm.sta".
  return d.path + d.name.substr(0, 3) + moduleName.substr(0, 5) + "." + extension.substr(0, 3);
}

}  // namespace

// Finds which registered grid holds `water` and lets its name choose the first candidate. For
// tracer 2 and "snowcover_outflow" the candidates are "concflux_tracer_2_snow_model",
// "concflux_tracer_2_irrigation" and "concflux_tracer_2_input". A null or unregistered `water`
// starts with irrigation.
GridMatrix teilmodellklasse::tracerInputOfWater(GridMatrix water, int tracer) const {
  std::string waterName;
  for (int i = 1; i <= MAX_GRIDS && water != nullptr; ++i) {
    const GridRegistryEntry& entry = (*gridRegistry)[i];
    // Grids are matched by address, not by content; a match without an internal name does not end
    // the search.
    if (entry.data == water && entry.internalName) {
      waterName = *entry.internalName;
      break;
    }
  }
  const std::string stem = "concflux_tracer_" + std::to_string(tracer) + "_";
  const std::string irrigation = stem + "irrigation";
  const std::string input = stem + "input";
  std::string first = irrigation;
  if (waterName == "snowcover_outflow") {
    first = stem + "snow_model";
  } else if (waterName.rfind("throughfall", 0) == 0) {
    first = stem + "interception_model";
  }
  return (*gridRegistry)[findFirstGridOf3(first, irrigation, input)].data;
}

// `definitions` is read from index 1 to `count`, so it needs count + 1 elements. An exception
// inside the lambda ends the loop, and later tracers get no grids.
void teilmodellklasse::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                         StatisticsRegistry* statisticsRegistry,
                                         int /*registrySize*/) {
  error = 0;
  storeFailure(error, [&] {
    // This comes before the check of `count`, so a call with 0 tracers still drops the earlier
    // grids.
    if (!tracerBlocks.empty()) releaseTracerGrids();
    tracerCount = count;
    if (count < 1 || definitions == nullptr) return;
    tracerDefinitions = definitions;
    tracerBlocks.resize(static_cast<std::size_t>(count) + 1);

    for (int i = 1; i <= count; ++i) {
      TracerDefinition& d = definitions[i];
      TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
      if (d.radioactive != 0) {
        const double stepDays = timeInterval / kMinutesPerDay;  // [d]
        // Exponential decay over one time step, written back into the caller's definition. It
        // holds only for the current `timeInterval`, and `halfTime` must be in days and not zero.
        d.decayFactor = std::exp(-stepDays / (kMeanLifePerHalfLife * d.halfTime));
      }

      // Each tracer has its own zone records, sized before their address goes to the statistics;
      // entry 0 is copied too.
      block.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
      for (int z = 0; z <= zoneCount && zoneTable != nullptr; ++z) {
        block.zones[static_cast<std::size_t>(z)].code = zoneTable[z].code;
        block.zones[static_cast<std::size_t>(z)].areaFraction = zoneTable[z].areaFraction;
      }
      block.statisticsFileName = tracerFileName(d, moduleName, d.statExt);
      int statisticsError = 0;
      block.statistics = std::make_unique<zonalstatistic>(
          statisticsError, diagnostics, relCellArea, nrows, ncols, block.zones.data(), zoneCount,
          d.statCode, kTracerStatisticsPrecision, block.statisticsFileName, defaultOutputDirectory,
          outputListCount, outputList);
      if (statisticsError != 0) throw statisticsError;
      block.statistics->writeHeader(
          "tracer concentration for tracer " + std::to_string(i) + " (" + d.name + ") ", moduleName,
          statisticsRegistry, runFiles);

      const std::string fullRegistry =
          "FATAL: no free grid left. Please contact the author to set the number of available "
          "grids to a larger value ";
      // Built piece by piece: g++ 12 warns falsely (-Wrestrict) on the chained form.
      std::string suffix = "_";
      // Tracer 2 of module "snow_model" gets "_2_snow_model". tracerInputOfWater builds the same
      // "concflux_tracer_2_snow_model", so both places must change together.
      suffix += std::to_string(i);
      suffix += '_';
      suffix += moduleName;
      block.gridFileName = tracerFileName(d, moduleName, d.gridExt);

      // Stored concentration: read, or 0 inside the zone grid.
      block.storage = OwnedGrid(diagnostics, nrows, ncols);
      if (readInitialStates == 1) {
        // Cells that the reader does not set stay nodata.
        block.storage.fill(nodata);
        GridMatrix target = block.storage.get();
        readGrid(block.gridFileName, target, {.verbose = true});
      } else {
        for (int r = firstRow; r <= lastRow; ++r) {
          for (int c = 1; c <= ncols; ++c) {
            // Without a zone grid every cell visited here becomes nodata.
            const bool inside = zoneGrid != nullptr && zoneGrid[r][c] != nodata;
            block.storage[r][c] = inside ? 0.0 : nodata;
          }
        }
      }
      block.storageIndex = requireFreeGridIndex(fullRegistry, "");
      registerGrid(block.storageIndex, block.gridFileName, block.storage.get(), nullptr, 1,
                   "concstor_tracer" + suffix, d.gridCode, 1, nrows);

      // Outflow concentration, in the next free entry.
      block.flux = OwnedGrid(diagnostics, nrows, ncols);
      block.fluxIndex = requireFreeGridIndex(fullRegistry, "");
      // The outflow grid shares the file name of the storage grid but passes 0 where that one
      // passes `d.gridCode`.
      registerGrid(block.fluxIndex, block.gridFileName, block.flux.get(), nullptr, 1,
                   "concflux_tracer" + suffix, 0, 1, nrows);
    }
  });
}

double teilmodellklasse::tracerMass(double concentration, double volume) const {
  return concentration * volume;
}

// Volume-weighted mean: 10 at concentration 2 and 30 at 6 give (20 + 180) / 40 = 5. A total volume
// of zero gives 0 instead of a division by zero.
double teilmodellklasse::mixConcentrations(double concentrationA, double concentrationB,
                                           double volumeA, double volumeB) const {
  const double volume = volumeA + volumeB;
  if (volume == 0.0) return 0.0;
  return (volumeA * concentrationA + volumeB * concentrationB) / volume;
}

// The loss removes water but no tracer: volume 10 at concentration 2 with a loss of 5 gives 20 / 5
// = 4. When nothing is left the result is 0.
double teilmodellklasse::concentrateByLoss(double concentration, double volume,
                                           double loss) const {
  const double left = volume - loss;
  if (left == 0.0) return 0.0;
  return volume * concentration / left;
}

void teilmodellklasse::releaseTracerGrids() {
  for (TracerBlock& block : tracerBlocks) {
    if (gridRegistry != nullptr) {
      // Registry entries go before the blocks are cleared, because they refer to grids the blocks
      // own. Indices of 0 or less mark nothing to release.
      if (block.storageIndex > 0) releaseGrid(block.storageIndex);
      if (block.fluxIndex > 0) releaseGrid(block.fluxIndex);
    }
  }
  tracerBlocks.clear();
}
