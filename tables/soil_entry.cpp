// Reading one entry of [soil_table]: the block form with several horizons and
// the one-line form of older control files.

#include <cmath>
#include <cstdint>
#include <exception>
#include <sstream>

#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "tables/soil_type_record.h"
#include "tables/table_text.h"

namespace {

constexpr const char* kSection = "[soil_table]";
constexpr int kBlockErrorCode = 29;
constexpr int kOneLineErrorCode = 30;
// Most layers of one soil type's column (sum of the `layers` list).
constexpr int kMaxLayers = 1000;

// Defaults of the block form for absent keys.
constexpr double kDefaultTau = 0.5;
constexpr double kDefaultRecession = 1.0;
constexpr double kDefaultMacroThreshold = 1000.0;  // [mm/h]
constexpr double kDefaultMacroDepth = 1.0;         // [m]
constexpr double kNotGivenHeatValue = -1.0;
constexpr double kMinimumLnKFrozen = -27.631;  // ln(1e-12)
constexpr double kDefaultMaxRatio = 1000.0;
constexpr double kDefaultFCap = 25.0;
constexpr double kDefaultMSB = 35.0;
constexpr double kDefaultKsatTopmodel = 0.00001;  // [m/s]
constexpr double kDefaultSuction = 300.0;
constexpr double kDefaultMaxInterflowDepth = 2.0;  // [m]
constexpr double kPercentToFraction = 0.01;
constexpr double kGrainSumTolerance = 0.0001;

// One-line form.
constexpr double kTopLayerThickness = 0.05;     // [m]
constexpr double kMinimumLayerThickness = 0.1;  // [m] twice the top layer
constexpr double kMaximumReductionDepth = 2.0;  // [m]

template <class... Pieces>
[[noreturn]] void failWithEntry(DiagnosticsStream* diagnostics, const Pieces&... pieces) {
  writeEntry(diagnostics, pieces...);
  throw TableEntryError{};
}

bool restIsBlank(std::istringstream& in) {
  in.clear();
  char c = 0;
  while (in.get(c)) {
    if (!isBlankCharacter(c)) return false;
  }
  return true;
}

// van Genuchten m = 1 - 1/n, 0 where n is 0.
double vanGenuchtenM(double n) { return n == 0.0 ? 0.0 : 1.0 - 1.0 / n; }

}  // namespace

void SoilTypeRecord::checkRanges(const modelobject& reader, const std::string& section,
                                 int errorCode) const {
  // Definitions of the parameters: a layer has a thickness, water contents
  // are shares of the volume with theta_res below theta_sat, conductivities
  // are not negative, and van Genuchten's curve needs alpha > 0, n > 1 and
  // 0 < m <= 1. The upper limits lie beyond any soil: a conductivity of
  // 1 m/s, layers and depths of 1 km, a macropore rate of 1e6 mm/h. Factors
  // of the conductivity with depth are not negative, Mualem's tortuosity
  // exponent lies within +-100; the ratio limit of two layers'
  // conductivities is at least 1. Negative heat values and a
  // negative KMinFrozenSoil mean "not given" (the soil model puts its own
  // in); given ones are positive (KMinFrozenSoil 0 stands for the lowest
  // conductivity).
  const EntryRanges ranges(reader, section, code, name, errorCode);
  const ValueRange conductivity = range::between(0.0, 1.0).in("m/s");
  const ValueRange depth = range::between(0.0, 1e3).in("m");
  const ValueRange factor = range::between(0.0, 100.0);
  const ValueRange macroRate = range::between(0.0, 1e6).in("mm/h");
  // A layer's value as the entry writes it: the block form gives one value
  // per horizon, the one-line form one value for all layers (its
  // conductivities are derived from ksat_topmodel and kReduction).
  const auto layerPlace = [&](const std::string& key, int k) {
    if (horizonCount <= 0) {
      if (key == "ksat") {
        return "ksat of layer " + std::to_string(k) + " (from ksat_topmodel and kReduction)";
      }
      return key;
    }
    int horizon = 1;
    for (int last = 0; horizon < horizonCount; ++horizon) {
      last += horizonLayers[static_cast<std::size_t>(horizon)];
      if (k <= last) break;
    }
    const bool scaled = key == "thickness" && ThicknessScaling != 1.0;
    return key + " (horizon " + std::to_string(horizon) +
           (scaled ? ", times ThicknessScaling" : "") + ")";
  };
  const auto requireLayers = [&](const char* key, const std::vector<double>& row,
                                 const ValueRange& accepted) {
    for (int k = 1; k <= layerCount && k < static_cast<int>(row.size()); ++k) {
      const double value = row[static_cast<std::size_t>(k)];
      if (!accepted.accepts(value)) ranges.require(layerPlace(key, k), value, accepted);
    }
  };
  // A heat value that is given: not negative and within its range.
  const auto requireGivenLayers = [&](const char* key, const std::vector<double>& row,
                                      const ValueRange& accepted) {
    for (int k = 1; k <= layerCount && k < static_cast<int>(row.size()); ++k) {
      const double value = row[static_cast<std::size_t>(k)];
      if (value < 0.0 || accepted.accepts(value)) continue;
      ranges.require(layerPlace(key, k), value, accepted.orNotGiven(-1.0));
    }
  };
  // The values read come before those derived from them: the one-line
  // form derives its conductivities from ksat_topmodel and kReduction.
  ranges.require("FCap", FCap, range::between(0.0, 100.0));
  // The drainable porosity mSB - FCap [vol %] is not negative.
  ranges.require("mSB", mSB, range::between(FCap, 100.0));
  ranges.require("ksat_topmodel", ksat_topmodel, conductivity);
  ranges.require("suction", suction, range::between(0.0, 1e6));
  if (horizonCount == 0 && layerCount > 0) ranges.require("kReduction", kReduction, factor);
  requireLayers("thickness", thickness, range::aboveUpTo(0.0, 1e3).in("m"));
  requireLayers("ksat", ksat, conductivity);
  requireLayers("theta_sat", theta_sat, range::aboveUpTo(0.0, 1.0));
  for (int k = 1; k <= layerCount && k < static_cast<int>(theta_res.size()); ++k) {
    const auto at = static_cast<std::size_t>(k);
    const ValueRange residual = range::between(0.0, theta_sat[at]);
    if (!residual.accepts(theta_res[at])) {
      ranges.require(layerPlace("theta_res", k), theta_res[at], residual);
    }
  }
  requireLayers("alpha", alpha, range::aboveUpTo(0.0, 1e3).in("1/m"));
  ValueRange vanGenuchtenN = range::between(1.0, 100.0);
  vanGenuchtenN.lowestIncluded = false;
  requireLayers("Par_n", Par_n, vanGenuchtenN);
  requireLayers("Par_m", Par_m, range::aboveUpTo(0.0, 1.0));
  requireLayers("Par_tau", Par_tau, range::between(-100.0, 100.0));
  requireLayers("k_recession", k_recession, factor);
  requireGivenLayers("DryHeatCapacity", DryHeatCapacity, range::aboveUpTo(0.0, 1e5).in("J/(kg K)"));
  requireGivenLayers("DryDensity", DryDensity, range::aboveUpTo(0.0, 1e5).in("kg/m3"));
  requireGivenLayers("DryThermalConduct", DryThermalConduct,
                     range::aboveUpTo(0.0, 1e4).in("W/(m K)"));
  if (layerCount > 0) ranges.require("maxratio", maxratio, range::atLeast(1.0));
  if (horizonCount > 0) {
    // Keys of the block form only.
    if (!(KMinFrozenSoil < 0.0)) {
      ranges.require("KMinFrozenSoil", KMinFrozenSoil, conductivity.orNotGiven(-1.0));
    }
    ranges.require("EvapMaxDepth", EvapMaxDepth, depth);
    ranges.require("ThicknessScaling", ThicknessScaling, range::aboveUpTo(0.0, 1e3));
    ranges.require("MaxInterflowDepth", MaxInterflowDepth, depth);
    ranges.require("PMacroThresh", PMacroThresh, macroRate);
    ranges.require("MacroCapacity", MacroCapacity, macroRate);
    ranges.require("CapacityRedu", CapacityRedu, factor);
    ranges.require("MacroDepth", MacroDepth, depth);
    for (std::size_t i = 0; i < suPar.size(); ++i) {
      ranges.require(std::string("SU_PAR") + (i < 10 ? "0" : "") + std::to_string(i), suPar[i],
                     range::finite());
    }
  }
}

const TableKeys& soilTableKeys() {
  // The rows are read from a key's last occurrence, the single values
  // (and the method word) from its first.
  static const TableKeys keys = [] {
    const std::vector<std::string> rows = {
        "layers",   "ksat",        "theta_sat",       "theta_res",  "alpha",
        "Par_n",    "thickness",   "Par_tau",         "k_recession", "DryHeatCapacity",
        "DryDensity", "DryThermalConduct", "Par_m"};
    std::vector<std::string> known = {
        "method", "Method", "layers", "ksat", "theta_sat", "theta_res", "alpha", "Par_n",
        "thickness", "EvapMaxDepth", "ThicknessScaling", "GrainSizeDist", "Par_tau",
        "k_recession", "PMacroThresh", "MacroCapacity", "CapacityRedu", "MacroDepth",
        "DryHeatCapacity", "DryDensity", "DryThermalConduct", "KMinFrozenSoil", "maxratio",
        "FCap", "mSB", "ksat_topmodel", "suction", "Par_m", "MaxInterflowDepth"};
    for (int i = 0; i <= 10; ++i) {
      known.push_back((i < 10 ? "SU_PAR0" : "SU_PAR") + std::to_string(i));
    }
    return TableKeys{known, {"method", "Method"}, {"layers"}, {"layers"}, {"MultipleHorizons"},
                     rows, {}};
  }();
  return keys;
}

int SoilTypeRecord::readLayerRow(const std::string& keyText, const std::string& key,
                                 std::vector<double>* row, int& horizons) {
  const std::string list = requiredKeyValue(keyText, key, true);
  if (horizons <= 0) {
    const std::vector<int> layers = readIntegerList(list);
    if (layers.empty()) throw TableEntryError{};
    std::int64_t total = 0;
    for (int count : layers) {
      if (count < 0) throw TableEntryError{};
      total += count;
    }
    if (total < 1 || total > INT32_MAX - 1) throw TableEntryError{};
    horizons = static_cast<int>(layers.size());
    horizonLayers.assign(layers.size() + 1, 0);
    horizonLayers[0] = static_cast<int>(total);
    for (int h = 1; h <= horizons; ++h) horizonLayers[h] = layers[h - 1];
    return horizonLayers[0];
  }

  std::vector<double>& target = *row;
  std::istringstream in(list);
  double value = 0.0;
  bool anyRead = false;
  bool exhausted = false;
  int layer = 0;
  for (int h = 1; h <= horizons; ++h) {
    if (!exhausted) {
      double next = 0.0;
      if (in >> next) {
        value = next;
        anyRead = true;
      } else {
        exhausted = true;
        if (!restIsBlank(in)) throw TableEntryError{};
      }
    }
    if (!anyRead) throw TableEntryError{};
    for (int i = 0; i < horizonLayers[h]; ++i) target[++layer] = value;
  }
  target[0] = target[1];
  return layer;
}

double SoilTypeRecord::readSingleValue(const std::string& keyText, const std::string& key) {
  std::istringstream in(requiredKeyValue(keyText, key));
  double value = 0.0;
  if (!(in >> value)) throw TableEntryError{};
  return value;
}

void SoilTypeRecord::readGrainSizeDistribution(const std::string& keyText) {
  std::istringstream in(requiredKeyValue(keyText, "GrainSizeDist"));
  double* fractions[] = {&sand, &silt, &clay, &stones1, &stones2, &stones3, &stones4};
  int read = 0;
  for (double* fraction : fractions) {
    double value = 0.0;
    if (!(in >> value)) {
      if (!restIsBlank(in)) throw TableEntryError{};
      break;
    }
    *fraction = value;
    ++read;
  }
  if (read == 0) throw TableEntryError{};
}

void SoilTypeRecord::readMultipleHorizonsEntry(const modelobject& reader,
                                               const std::string& entryText,
                                               const std::string& section) {
  DiagnosticsStream* diagnostics = reader.diagnostics;
  if (entryText.find("MultipleHorizons") == std::string::npos) {
    throwFatal(diagnostics, kBlockErrorCode, "FATAL: soil table definition method unknown ",
               entryText);
  }
  try {
    if (!readCodeAndName(entryText, code, name)) throw TableEntryError{};
    if (name.size() > kMaxTableNameLength) throwOverlongTableName(reader, section, code, name);
    const std::size_t brace = entryText.find('{');
    if (brace == std::string::npos) throw TableEntryError{};
    const std::string text = entryText.substr(brace);

    horizonCount = -1;
    layerCount = readLayerRow(text, "layers", nullptr, horizonCount);
    // Every layer takes rows of this record and, in the soil model, a level
    // of every cell's column: the count is checked before anything is sized.
    if (layerCount > kMaxLayers) {
      writeEntry(diagnostics, "FATAL: Soil table code ", code, ": layers gives ", layerCount,
                 " layers; accepted are 1 to ", kMaxLayers, " layers");
      throw TableEntryError{};
    }
    const int n = layerCount;
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    for (std::vector<double>* row :
         {&thickness, &ksat, &theta_sat, &theta_res, &Par_m, &Par_n, &alpha, &Par_tau, &k_recession,
          &DryHeatCapacity, &DryDensity, &DryThermalConduct}) {
      row->assign(size, 0.0);
    }
    readLayerRow(text, "ksat", &ksat, horizonCount);
    readLayerRow(text, "theta_sat", &theta_sat, horizonCount);
    readLayerRow(text, "theta_res", &theta_res, horizonCount);
    readLayerRow(text, "alpha", &alpha, horizonCount);
    readLayerRow(text, "Par_n", &Par_n, horizonCount);
    readLayerRow(text, "thickness", &thickness, horizonCount);

    EvapMaxDepth =
        hasTableKey(text, "EvapMaxDepth") ? readSingleValue(text, "EvapMaxDepth") : thickness[1];
    ThicknessScaling = 1.0;
    if (hasTableKey(text, "ThicknessScaling")) {
      ThicknessScaling = readSingleValue(text, "ThicknessScaling");
      if (ThicknessScaling != 1.0) {
        writeEntry(diagnostics, "INFO: Soil layers for soil type ", code,
                   " will be scaled by a factor of ", ThicknessScaling);
      }
    }
    totalDepth = 0.0;
    for (int i = 0; i <= n; ++i) thickness[i] *= ThicknessScaling;
    for (int i = 1; i <= n; ++i) totalDepth += thickness[i];

    if (hasTableKey(text, "GrainSizeDist")) readGrainSizeDistribution(text);
    for (int i = 0; i < static_cast<int>(suPar.size()); ++i) {
      const std::string key = std::string("SU_PAR") + (i < 10 ? "0" : "") + std::to_string(i);
      suPar[i] = hasTableKey(text, key) ? readSingleValue(text, key) : 0.0;
    }
    if (hasTableKey(text, "Par_tau")) {
      readLayerRow(text, "Par_tau", &Par_tau, horizonCount);
    } else {
      Par_tau.assign(size, kDefaultTau);
    }
    if (hasTableKey(text, "k_recession")) {
      readLayerRow(text, "k_recession", &k_recession, horizonCount);
    } else {
      k_recession.assign(size, kDefaultRecession);
    }
    auto singleOr = [&text](const char* key, double fallback) {
      return hasTableKey(text, key) ? readSingleValue(text, key) : fallback;
    };
    PMacroThresh = singleOr("PMacroThresh", kDefaultMacroThreshold);
    MacroCapacity = singleOr("MacroCapacity", 0.0);
    CapacityRedu = singleOr("CapacityRedu", 1.0);
    MacroDepth = singleOr("MacroDepth", kDefaultMacroDepth);
    for (auto [key, row] :
         {std::pair{"DryHeatCapacity", &DryHeatCapacity}, std::pair{"DryDensity", &DryDensity},
          std::pair{"DryThermalConduct", &DryThermalConduct}}) {
      if (hasTableKey(text, key)) {
        readLayerRow(text, key, row, horizonCount);
      } else {
        row->assign(size, kNotGivenHeatValue);
      }
    }
    if (hasTableKey(text, "KMinFrozenSoil")) {
      KMinFrozenSoil = readSingleValue(text, "KMinFrozenSoil");
      lnKMinFrozenSoil = KMinFrozenSoil > 0.0 ? std::log(KMinFrozenSoil) : kMinimumLnKFrozen;
    }
    maxratio = singleOr("maxratio", kDefaultMaxRatio);
    FCap = singleOr("FCap", kDefaultFCap);
    mSB = singleOr("mSB", kDefaultMSB);
    ksat_topmodel = singleOr("ksat_topmodel", kDefaultKsatTopmodel);
    suction = singleOr("suction", kDefaultSuction);
    mSBMinusFCap = (mSB - FCap) * kPercentToFraction;
    if (hasTableKey(text, "Par_m")) {
      readLayerRow(text, "Par_m", &Par_m, horizonCount);
    } else {
      for (int i = 0; i <= n; ++i) Par_m[i] = vanGenuchtenM(Par_n[i]);
    }
    MaxInterflowDepth = singleOr("MaxInterflowDepth", kDefaultMaxInterflowDepth);

    if (!(sand > 0.0)) {
      failWithEntry(diagnostics,
                    "FATAL: Grainsize distribution: fraction of sand must be > 0 \nsoil type: ",
                    code, "\n", entryText);
    }
    for (double fraction : {silt, clay, stones1, stones2, stones3, stones4}) {
      if (fraction < 0.0) {
        failWithEntry(diagnostics,
                      "FATAL: Grainsize distribution: all grain size fractions must be >= 0 "
                      "(sand must be >0)\nsoil type: ",
                      code, "\n", entryText);
      }
    }
    const double sum = sand + silt + clay + stones1 + stones2 + stones3 + stones4;
    if (std::fabs(1.0 - sum) > kGrainSumTolerance) {
      failWithEntry(diagnostics,
                    "FATAL: Grainsize distribution: sum of all fractions (sand, silt, clay, "
                    "stones1..4) must be 1.0\n soil type: ",
                    code, "\n", entryText);
    }
    checkRanges(reader, section, kBlockErrorCode);
    PMacroThresh /= kMmPerHourPerMetrePerSecond;
    MacroCapacity /= kMmPerHourPerMetrePerSecond;
    buildLayerTables();
  } catch (const TableEntryError&) {
    throwFatal(diagnostics, kBlockErrorCode, "FATAL: Soil table code ", code,
               ": some values could not be read\n", entryText);
  } catch (const std::exception&) {
    throwFatal(diagnostics, kBlockErrorCode, "FATAL: Soil table code ", code,
               ": some values could not be read\n", entryText);
  }

  // Conductivity recession with depth: down to MaxInterflowDepth every layer's
  // ksat falls by its horizon's factor per metre below the top of the horizon.
  if (horizonCount > 0) {
    double layerTop = 0.0;    // [m] depth of the top of layer j
    double horizonTop = 0.0;  // [m] depth of the top of the layer's horizon
    int horizon = 1;
    int layersLeftInHorizon = horizonLayers[1];
    for (int j = 1; j <= layerCount; ++j) {
      while (layersLeftInHorizon == 0 && horizon < horizonCount) {
        layersLeftInHorizon = horizonLayers[++horizon];
        horizonTop = layerTop;
      }
      const double midpoint = layerTop + 0.5 * thickness[j];
      if (midpoint > MaxInterflowDepth) break;
      ksat[j] *= std::pow(k_recession[j], midpoint - horizonTop);
      layerTop += thickness[j];
      --layersLeftInHorizon;
    }
  }
}

void SoilTypeRecord::readOldFormatEntry(const modelobject& reader, const std::string& line,
                                        int soilModelKind) {
  DiagnosticsStream* diagnostics = reader.diagnostics;
  try {
    std::istringstream in(line);
    int codeRead = 0;
    std::string nameRead;
    if (!(in >> codeRead)) throw TableEntryError{};
    code = codeRead;
    if (!(in >> nameRead)) throw TableEntryError{};
    name = std::move(nameRead);
    if (name.size() > kMaxTableNameLength) throwOverlongTableName(reader, kSection, code, name);
    if (!(in >> FCap >> mSB >> ksat_topmodel >> suction)) throw TableEntryError{};
    mSBMinusFCap = (mSB - FCap) * kPercentToFraction;
    if (soilModelKind != 2) {
      checkRanges(reader, kSection, kOneLineErrorCode);
      return;
    }

    if (!(in >> method) || method != 1) {
      failWithEntry(diagnostics, "FATAL: error reading soil parameters for soil type ", code,
                    ": only old method 1 (van-Genuchten Parameter) is supported in Halvo newer "
                    "than 6.4.\n",
                    "Use the new soil type table format instead.");
    }
    double thetaSat = 0.0;
    double thetaRes = 0.0;
    double alphaValue = 0.0;
    double nValue = 0.0;
    int n = 0;
    if (!(in >> thetaSat >> thetaRes >> alphaValue >> nValue >> n)) throw TableEntryError{};
    // The profile has a thin top layer and a second layer that completes the
    // first regular thickness, so it needs at least two layers.
    if (n < 2) {
      failWithEntry(diagnostics, "FATAL: soil type ", code, ": the one-line form needs at least ",
                    2, " layers (here ", n, ")");
    }
    if (n > kMaxLayers) {
      failWithEntry(diagnostics, "FATAL: soil type ", code, ": ", n,
                    " layers; accepted are 2 to ", kMaxLayers, " layers");
    }
    layerCount = n;
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    theta_sat.assign(size, thetaSat);
    theta_res.assign(size, thetaRes);
    alpha.assign(size, alphaValue);
    Par_n.assign(size, nValue);
    Par_m.assign(size, vanGenuchtenM(nValue));
    Par_tau.assign(size, kDefaultTau);
    thickness.assign(size, 0.0);
    ksat.assign(size, 0.0);

    double t = 0.0;
    if (!(in >> t >> maxratio >> kReduction)) throw TableEntryError{};
    thickness[0] = t;
    buildLayerTables();
    if (t < kMinimumLayerThickness) {
      failWithEntry(diagnostics, "FATAL: \nerror soil type ", code,
                    ":\nthickness of single layers (here ", t,
                    " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer "
                    "(here ",
                    kTopLayerThickness, " m)");
    }
    thickness[1] = kTopLayerThickness;
    thickness[2] = t - kTopLayerThickness;
    for (int i = 3; i <= n; ++i) thickness[i] = t;

    // Conductivity falls with depth d as K * r^d: d is the midpoint of the top
    // layer, half the regular thickness for the second layer and the midpoint
    // of every further layer down to 2 m; deeper layers keep the value of the
    // layer above.
    const double k = ksat_topmodel;
    const double r = kReduction;
    ksat[1] = k * std::pow(r, 0.5 * kTopLayerThickness);
    ksat[2] = k * std::pow(r, (thickness[2] - kTopLayerThickness) * 0.5 + kTopLayerThickness);
    for (int i = 3; i <= n; ++i) {
      const double depth = (i - 1.5) * t;
      ksat[i] = depth <= kMaximumReductionDepth ? k * std::pow(r, depth) : ksat[i - 1];
    }
    ksat[0] = ksat[1];
    checkRanges(reader, kSection, kOneLineErrorCode);
  } catch (const TableEntryError&) {
    throwFatal(diagnostics, kOneLineErrorCode, "FATAL: soil table code ", code,
               ": some values could not be read\n", line);
  } catch (const std::exception&) {
    throwFatal(diagnostics, kOneLineErrorCode, "FATAL: soil table code ", code,
               ": some values could not be read\n", line);
  }
}
