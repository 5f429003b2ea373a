// Layered snow: the snowpack as extra layers above the soil column. Its
// switch and constants ([LayeredSnowModel]), the hydraulic and thermal
// properties of its layer types ([LayeredSnowProperties], written like soil
// types) and its stacks with their start state.

#include <algorithm>
#include <string>

#include "core/control_file_origin.h"
#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/layered_snow_properties.h"
#include "tables/soil_type_record.h"
#include "tables/table_text.h"

namespace {

// Passed to throwFatal when layered snow is switched on while heat transfer is off.
constexpr int kHeatTransferRequired = 1041;
// Shared by the failures of the [LayeredSnowProperties] entries: a wrong syntax, a missing closing
// brace, repeated keys and unequal layer counts.
constexpr int kSnowTableError = 30;

}  // namespace

// Reads the switch first and the rest of the section only if it is above 0. With the section
// absent or the switch at 0, the constants and the output names keep the values they had, so other
// code has to test layeredSnowMethod before using them.
void unsatzonmodellklasse::readLayeredSnowModel() {
  // Reset before the search, so that a control file without the section leaves layered snow off
  // whatever an earlier read had set.
  layeredSnowMethod = 0;
  reopenControlFile();
  if (!findSection("[LayeredSnowModel]", false)) {
    closeSectionFile();
    return;
  }
  readValue(layeredSnowMethod, "", range::atLeast(0));
  if (layeredSnowMethod <= 0) {
    closeSectionFile();
    return;
  }
  if (heatTransferFlag == 0) {
    // This path leaves by throwFatal and does not reach closeSectionFile, so the control file is
    // let go here first.
    controlFile.reset();
    throwFatal(diagnostics, kHeatTransferRequired,
               "FATAL: \n-----------------\n Error in model configuration: when using "
               "[LayeredSnowModel], [heat_transfer] must be used as well.\n",
               "It is currently not implemented to rout water through the snow without "
               "accounting\n",
               "for the temperature of the snow pack. So you need to either switch heat_transfer "
               "on or LayeredSnowModel off\n-----------------\n");
  }
  // Densities of snow are positive and at most that of water; the fresh
  // snow's offset is a temperature difference within the air's range; the
  // drainage density is a factor as the channel density of the soil's
  // subbasins; the water held and the effect of ice are shares.
  const ValueRange snowDensity = range::aboveUpTo(0.0, kWaterDensity).in("kg/m3");
  readValue(layeredSnowMethodValue, " method of layered snow model ");
  readValue(dLayeredSnowMaxDensity, " dLayeredSnowMaxDensity", snowDensity);
  readValue(dLayeredSnowMaxDensity2, " dLayeredSnowMaxDensity", snowDensity);
  readValue(dTOffsetFreshSnow, " dTOffsetFreshSnow", range::between(-100.0, 100.0).in("K"));
  readValue(dDrainageDensitiySnow, " dDrainageDensitiySnow", range::between(0.0, 1e3));
  readValue(dWaterHoldingCapacity, " dWaterHoldingCapacity", range::fraction());
  readValue(dSEeffectiveness, " dSEeffectiveness", range::fraction());
  readValue(dSEeffectivenessSoil, " dSEeffectivenessSoil", range::fraction());
  // Row i describes snowPairs[i], so the rows must stay in the order of the snow item constants
  // (kSnowSwes, kSnowTheta and so on) by which registerLayeredSnowGrids picks its pairs. A row out
  // of order would give a stack the file name and write code of another.
  const char* const descriptions[kSnowItemCount][2] = {
      {"name of the SWES-stack in ", "Writecode swes-stack in "},
      {"name of the SWEL-stack in ", "Writecode swel-stack in "},
      {"name of the temperSnow-stack in ", "Writecode temperSnow-stack in "},
      {"name of the thetaSnow-stack in ", "Writecode thetaSnow-stack in "},
      {"name of the hhydSnow-stack in ", "Writecode hhydSnow-stack in "},
      {"name of the hgeoSnow-stack in ", "Writecode hgeoSnow-stack in "},
      {"name of the quSnow-stack in ", "Writecode quSnow-stack in "},
      {"name of the thickSnow-stack in ", "Writecode thickSnow-stack in "},
      {"name of the densSnow-stack in ", "Writecode densSnow-stack in "},
      {"name of the upperIndexSnow_grid in ", "Writecode upperIndexSnow_writegrid in "}};
  for (int i = 0; i < kSnowItemCount; ++i) {
    // Two entries belong to each item, the file name and then its write code, so a missing entry
    // would shift the ones after it.
    OutputPair& pair = snowPairs[static_cast<std::size_t>(i)];
    readValue(pair.fileName, descriptions[i][0]);
    readValue(pair.code, descriptions[i][1], range::writeCode());
  }
  closeSectionFile();
}

// Fills snowProperties.types in two passes: the entries are read and checked while the control
// file is open, then the thermal values are completed and the densities reported. It has to run
// before registerLayeredSnowGrids, which takes the layer count and the start profile from these
// records.
void unsatzonmodellklasse::readLayeredSnowProperties() {
  reopenControlFile();
  findSection("[LayeredSnowProperties]", true);
  int count = 0;
  // The snow stacks are built from snow type 1.
  readValue(count, "number of snow types in [LayeredSnowProperties] ", range::atLeast(1));
  std::vector<SoilTypeRecord>& types = snowProperties.types;
  types.clear();
  // Record 0 is no snow type. It takes the number of types, which puts snow type i at index i;
  // registerLayeredSnowGrids later stores the largest layer count in it.
  types.emplace_back(count);
  std::FILE* file = controlFile.get();
  for (int i = 1; i <= count; ++i) {
    // The reference is good for this pass only: the next emplace_back may move the records to new
    // memory.
    SoilTypeRecord& type = types.emplace_back(i);
    std::string text;
    // Taken before readTableLine moves on, because the check for repeated keys needs the place
    // where the entry begins.
    const long entryStart = std::ftell(file);
    if (!readTableLine(file, text) || !isBlockEntryLine(text)) {
      controlFile.reset();
      throwFatal(diagnostics, kSnowTableError,
                 "FATAL: entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, "
                 "i.e. no very-old-style soil table entries are allowed here\n\n");
    }
    // An entry may run over several lines; they are gathered into text up to its closing brace
    // before anything is parsed.
    if (!completeBlockEntry(file, text)) {
      controlFile.reset();
      throwFatal(diagnostics, kSnowTableError, "FATAL: snow type ", i,
                 " in [LayeredSnowProperties]: end of the control file reached before \"}\"");
    }
    checkRepeatedTableKeys(*this, "[LayeredSnowProperties]", entryStart, text, soilTableKeys(),
                           kSnowTableError);
    type.readMultipleHorizonsEntry(*this, text, "[LayeredSnowProperties]");
    // Comparing each type with the one before it is enough to make all counts equal. Counts of 3,
    // 3 and 4 stop at type 3, and the message names types 3 and 2.
    if (i >= 2 && types[i].layerCount != types[i - 1].layerCount) {
      controlFile.reset();
      throwFatal(diagnostics, kSnowTableError,
                 "FATAL: the numbers of snow layers has to be equal for all snow types\n(here: "
                 "snow type ",
                 types[i].code, ": ", types[i].layerCount, " layers, but snow type ",
                 types[i - 1].code, ": ", types[i - 1].layerCount, " layers)\n\n");
    }
  }
  closeSectionFile();
  for (int i = 1; i <= count; ++i) {
    SoilTypeRecord& type = types[static_cast<std::size_t>(i)];
    std::vector<int> withoutDensity;  // layers that give no DryDensity
    for (int l = 1; l <= type.layerCount; ++l) {
      // A negative DryDensity marks a value that was not given. The layers are noted before
      // completeThermalValues works on the record, so that the warning can still name those that
      // take the default.
      if (type.DryDensity[static_cast<std::size_t>(l)] < 0.0) withoutDensity.push_back(l);
    }
    completeThermalValues(type);
    warnAboutSnowDensity(type, withoutDensity);
  }
}

// Sorts the layers into two groups, those without a DryDensity and those whose DryDensity is above
// what nominalSnowDensity returns, and writes one warning for the snow type that covers both.
// Nothing is written if both groups are empty. The run goes on with the densities named.
void unsatzonmodellklasse::warnAboutSnowDensity(const SoilTypeRecord& type,
                                                const std::vector<int>& withoutDensity) const {
  // The layers whose snow is not laid at the DryDensity they give, and the
  // densities their snow is laid at.
  std::vector<int> limited;
  for (int l = 1; l <= type.layerCount; ++l) {
    const auto at = static_cast<std::size_t>(l);
    // Layers without a given density are left out here, so no layer is reported in both groups.
    if (std::find(withoutDensity.begin(), withoutDensity.end(), l) == withoutDensity.end() &&
        nominalSnowDensity(type, l) < type.DryDensity[at]) {
      limited.push_back(l);
    }
  }
  if (withoutDensity.empty() && limited.empty()) return;
  const auto layersText = [](const std::vector<int>& layers) {
    std::vector<std::string> numbers;
    for (int l : layers) numbers.push_back(std::to_string(l));
    return (layers.size() == 1 ? "layer " : "layers ") + enumerationText(numbers);
  };
  const auto laidAt = [&](const std::vector<int>& layers) {
    std::string text;
    for (std::size_t j = 0; j < layers.size(); ++j) {
      const double density = nominalSnowDensity(type, layers[j]);  // [kg/m3]
      // Neighbouring layers of equal density are named once: 450, 450 and 400 become "450, 400
      // kg/m3", while 450, 400 and 450 are all listed.
      if (j > 0 && density == nominalSnowDensity(type, layers[j - 1])) continue;
      text += (text.empty() ? "" : ", ") + numberText(density);
    }
    return text + " kg/m3";
  };
  std::string text = "WARNING: control file " + userLineOf(controlFilePath, 0).file +
                     ", section [LayeredSnowProperties], entry " + std::to_string(type.code) +
                     " " + type.name + ": ";
  if (!withoutDensity.empty()) {
    const std::vector<int>& layers = withoutDensity;
    text += layersText(layers) + (layers.size() == 1 ? " gives" : " give") +
            " no DryDensity and take the dry soil's density of [heat_transfer] (dTModRhoDrySoil), " +
            numberText(dTModRhoDrySoil) + " kg/m3, for the snow put into them";
    std::vector<int> above;
    for (int l : layers) {
      // Only layers that cannot hold the default density get the addition about theta_sat; for the
      // others the default named before is already the density of their snow.
      if (nominalSnowDensity(type, l) < dTModRhoDrySoil) above.push_back(l);
    }
    if (!above.empty()) {
      text += "; a snow layer holds ice and water up to its theta_sat, so their snow is laid at " +
              laidAt(above);
    }
  }
  if (!limited.empty()) {
    text += std::string(withoutDensity.empty() ? "" : "; ") + "the DryDensity of " +
            layersText(limited) + " lies above what a snow layer holds up to its theta_sat: " +
            "their snow is laid at " + laidAt(limited);
  }
  writeEntry(diagnostics, text,
             " (fresh snow lies at some 50 to 200 kg/m3, settled snow at 200 to 500 kg/m3)");
}

// Links the snow model's grids, then creates the snow stacks, either from stored files or with a
// computed start. The snow types must have been read, and in the computed case the soil's
// "geodetic_heads" must be filled, since the snow layers are stacked on the soil surface.
void unsatzonmodellklasse::registerLayeredSnowGrids() {
  LinkedGrids& g = linked;
  g.surfaceTemperature = linkIfPresent("surftemp");
  g.energyBalance = linkIfPresent("EnergyBalance");
  g.surfaceTemperatureGlacier = linkIfPresent("surftemp_onGlacier");
  g.energyBalanceGlacier = linkIfPresent("EnergyBalance_onGlacier");
  g.rainFraction = linkIfPresent("rain_fraction");
  // A link made earlier is kept; the grid is looked up only if there is none yet.
  if (g.snowStorageSolid == nullptr) g.snowStorageSolid = linkIfPresent("snowstorage_solid");
  g.snowStorageLiquid = linkIfPresent("snowstorage_liquid");
  g.snowStorageTotal = linkIfPresent("snow_storage_total");
  g.meltFromSnowcover = linkIfPresent("melt_from_snowcover");
  requireFreeGridIndex("FATAL: no more free grids in memeory, (max. ", ")!");

  std::vector<SoilTypeRecord>& types = snowProperties.types;
  maxSnowLayers = 0;
  // Starts at 1 because record 0 is no snow type.
  for (std::size_t i = 1; i < types.size(); ++i) {
    maxSnowLayers = std::max(maxSnowLayers, types[i].layerCount);
  }
  types[0].layerCount = maxSnowLayers;
  snowProperties.maxSnowLayers = maxSnowLayers;
  const int n = maxSnowLayers;
  const bool heat = heatTransferFlag > 0;
  const auto& p = snowPairs;

  // Decides between the two starts: true means that the pack is not read from stored stacks but
  // set up below.
  layeredSnowComputedStart =
      !readsSwitchedState("(layered snow)", p[kSnowTheta].fileName, "[LayeredSnowModel]",
                          "layered snow",
                          "no pack of its own: the snow cover the snow model starts from "
                          "becomes its pack");
  if (!layeredSnowComputedStart) {
    adoptReadStack("theta_Snow", p[kSnowTheta], n, "FATAL: wrong number of snow levels in stack ");
    const char* const wrong = "FATAL: wrong number of levels in stack ";
    adoptReadStack("geodetic_height_Snow", p[kSnowHgeo], n, wrong);
    adoptReadStack("hydraulic_heads_Snow", p[kSnowHhyd], n, wrong);
    adoptReadStack("SnowWaterEquivalentSolid", p[kSnowSwes], n, wrong);
    adoptReadStack("SnowWaterEquivalentLiquid", p[kSnowSwel], n, wrong);
    adoptReadStack("SnowLayerThickness", p[kSnowThick], n, wrong);
    adoptReadStack("SnowDensity", p[kSnowDens], n, wrong);
    // Without heat transfer there is no snow temperature stack, neither read here nor made in the
    // other branch.
    if (heat) adoptReadStack("Temperature_Stack_Snow", p[kSnowTemper], n, wrong);
    // The uppermost snow layer with ice, a layer of the pack or one below
    // it (no pack).
    SoilGrid& upper = makeGrid("upperIndexSnow", p[kSnowUpperIndex]);
    upper.grid.fill(nodata);
    readCheckedStateGrid(upper.output.fileName, upper.grid.get(), upper.internalName,
                         [this](int r, int c) { return isActiveCell(r, c); },
                         [n](int, int) {
                           return range::between(1.0, n + 1.0).whole().in(
                               "(a snow layer, or " + std::to_string(n + 1) + " for none)");
                         });
    // Runs after all stacks and the index grid are read, as the state can only be checked as a
    // whole.
    checkReadSnowState();
    warnAboutSnowWaterAboveHold();
    // The stored temperatures are the start values, so they must not be initialised again; the
    // computed start sets the flag to true instead.
    snowTemperatureToInitialise = false;
  } else {
    StackMatrix theta = makeStack("theta_Snow", p[kSnowTheta], n).levels();
    StackMatrix height = makeStack("geodetic_height_Snow", p[kSnowHgeo], n).levels();
    StackMatrix heads = makeStack("hydraulic_heads_Snow", p[kSnowHhyd], n).levels();
    StackMatrix solid = makeStack("SnowWaterEquivalentSolid", p[kSnowSwes], n).levels();
    StackMatrix liquid = makeStack("SnowWaterEquivalentLiquid", p[kSnowSwel], n).levels();
    StackMatrix thickness = makeStack("SnowLayerThickness", p[kSnowThick], n).levels();
    StackMatrix density = makeStack("SnowDensity", p[kSnowDens], n).levels();
    StackMatrix temperature =
        heat ? makeStack("Temperature_Stack_Snow", p[kSnowTemper], n).levels() : nullptr;
    GridMatrix upper = makeGrid("upperIndexSnow", p[kSnowUpperIndex]).data();
    snowTemperatureToInitialise = true;

    const SoilTypeRecord& s = types[1];
    StackMatrix soilHeights = ownGrid("geodetic_heads")->levels();
    // Each pass writes cells of its own row only, so the rows do not depend on each other.
    forEachRow(1, nrows, [&](int r) {
      for (int c = 1; c <= ncols; ++c) {
        const bool active = isActiveCell(r, c);
        for (StackMatrix stack :
             {theta, height, heads, solid, liquid, thickness, density, temperature}) {
          // The temperature stack is null without heat transfer.
          if (stack == nullptr) continue;
          // Inactive cells get nodata in every stack. In active cells only thickness, density and
          // temperature do; theta, heights and heads get their start values below.
          if (!active || stack == thickness || stack == density || stack == temperature) {
            for (int m = 0; m <= n; ++m) stack[r][c][m] = nodata;
          }
        }
        if (!active) continue;
        double* G = height[r][c];
        // Index n is the lower edge of the lowest snow layer and equals the soil surface. Layers
        // count downwards, layer m lying between G[m - 1] and G[m].
        G[n] = soilHeights[r][c][0];
        for (int m = n - 1; m >= 0; --m) G[m] = G[m + 1] + s.thickness[static_cast<std::size_t>(m)];
        // The start water content is the residual one of snow type 1, and the suction in the heads
        // below is derived from it.
        for (int m = 1; m <= n; ++m) theta[r][c][m] = s.theta_res[static_cast<std::size_t>(m)];
        for (int m = n; m >= 1; --m) {
          // Hydraulic head is the height of the layer's centre less the suction. With edges at
          // 100.2 and 100.0 and a suction of 0.5, the head is 100.1 - 0.5 = 99.6.
          heads[r][c][m] = (G[m - 1] + G[m]) / 2.0 - s.getSuctionForTheta(m, theta[r][c][m]);
        }
        // Index 0 lies half of layer 1's thickness above the head of layer 1: a thickness of 0.2
        // and a head of 99.6 give 99.7. It needs heads[1], so it comes after the loop.
        heads[r][c][0] = s.thickness[1] / 2.0 + heads[r][c][1];
        upper[r][c] = n;
      }
    });
  }
  // Made new after either start: the downward flux is not among the stacks adopted from a stored
  // state.
  makeStack("q_down_Snow", p[kSnowQu], n);
  // The stacks and grids made above have taken indices, so the next free one is looked up again.
  nextFreeGridIndex = findFreeGridIndex();
}

// True if this run has layered snow off but starts from a stored state written with it on. The
// stored switch is asked for only when readInitialStates is 1.
bool unsatzonmodellklasse::stateHeldLayeredSnow() const {
  return layeredSnowMethod <= 0 && readInitialStates == 1 && storedSwitch("(layered snow)") == 1;
}
