// Set-up of the evapotranspiration model: the section [evapotranspiration],
// its checks, the hand-overs of the driver and the lake part of
// [lake_model].

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/key_lines.h"
#include "core/physical_constants.h"
#include "core/region_grids.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "evaporation/evapotranspiration_formulas.h"
#include "evaporation/evapotranspiration_model.h"
#include "tables/multilayer_landuse_record.h"

using namespace evapotranspiration;

namespace {

// Reads the section of the evapotranspiration model from the control file, checks it and derives
// the values the steps work with. The constructor sizes the per-layer results, has readSection
// take the lines in their fixed order and then links the grids; the method number, one of the four
// below, decides whether several layers are allowed. readSection ends with
// checkRadiationCoefficients, which needs the coefficients read before it. The lake part opens the
// control file a second time in a call of its own. Like the hand-overs of grids, it does nothing
// while flowControl is 0.
enum Method : int { kPenmanMonteith = 1, kHamon = 2, kWendling = 3, kHaude = 4 };
constexpr int kMonths = 12;
// The same twelve as an unsigned number, for the index bounds given to requireAllInRange.
constexpr std::size_t kMonthCount = 12;
// Steps shorter than a day make the single-layer methods doubtful.
constexpr double kDailyStepMinutes = kMinutesPerDay;
// The constant term of the radiation cubic may lie on either bound: 0.05 and 0.5 pass, 0.04 and
// 0.51 are refused with code 10.
constexpr double kMinDiffuseFraction = 0.05;  // [-]
constexpr double kMaxDiffuseFraction = 0.5;   // [-]
// Leaves room for rounded coefficients: a sum of 1.005 passes, one of 1.02 does not.
constexpr double kCoefficientSumTolerance = 0.01;
// A cloudiness line shorter than this keeps the defaults.
constexpr std::size_t kShortestCloudinessLine = 3;

// Numbers at the start of a text, up to `count`; stops at the first word
// that is not a number. `stopped` tells whether such a word was met.
int parseNumbers(const std::string& text, std::vector<double>& values, std::size_t count,
                 bool& stopped) {
  std::istringstream words(text);
  std::string word;
  int found = 0;
  stopped = false;
  // The limit is on the size of the whole vector, not on this call, so a caller that passes the
  // same vector again goes on filling it. It is tested before a word is taken: text behind the
  // last wanted number is not looked at and does not set `stopped`.
  while (values.size() < count && words >> word) {
    char* end = nullptr;
    const double value = parseFiniteNumber(word.c_str(), &end);
    // A word counts as a number only when it is used up to its end: "0.5" is stored, "0.5m" stops
    // the reading.
    if (end == word.c_str() || *end != '\0') {
      stopped = true;
      break;
    }
    values.push_back(value);
    ++found;
  }
  return found;
}

}  // namespace

verdunstungsmodellklasse::verdunstungsmodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                                   StatisticsRegistry* statisticsRegistry,
                                                   int /*statisticsRegistrySize*/,
                                                   const std::string& name,
                                                   const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  // After an error in the base class, or without an open section, nothing below runs.
  if (error != 0 || !hasOpenSection()) return;
  // The steps that can fail run inside storeFailure. When it reports a failure, the control file
  // may still be open, because closeControlFile was not reached; the reset below lets go of it.
  if (!storeFailure(error, [&] {
        writeEntry(diagnostics, "file ", "etpetr", ", compiled at ", buildDate(), ", ",
                   buildTime());
        linkRegionGrids(*this);
        layerCount = landuseLayerCount(multilayerLanduseTable);
        // Entry 0 is the cell's total and entries 1 to layerCount are the layers, so 3 layers need
        // 4 entries.
        const auto layers = static_cast<std::size_t>(layerCount) + 1;
        potTranspiration.resize(layers);
        realTranspiration.resize(layers);
        potInterceptionEvap.resize(layers);
        etpStatistic.resize(layers);
        etrStatistic.resize(layers);
        eipStatistic.resize(layers);

        // Needs the layer count and the sized vectors: the method is checked against the count,
        // and the file names go into entry 0 of the vectors.
        readSection();
        closeControlFile();
        buildInputMask();
        linkInputGrids();
        createOwnGrids(statisticsRegistry);
        // The result is the grid's index in the registry, with 0 for a grid that is not there. The
        // second name is tried only when the first finds nothing.
        int glacier = isGridPresent("GlacierizedCells", false);
        if (glacier == 0) glacier = isGridPresent("ice_firn", false);
        if (glacier > 0) glacierGrid = (*gridRegistry)[glacier].data;
        // The constant times the step length in hours, 24 for a step of 1440 minutes. It does not
        // depend on the cell, so it is worked out once and handed to the layers by
        // penmanMonteithCell.
        longwaveFactor = kStefanBoltzmann * timeInterval / kMinutesPerHour;
        // A grid that is already linked is kept; the registry is asked only for a pointer that is
        // still null.
        if (spinUpSwitch != 0) {
          if (hruGrid == nullptr) {
            hruGrid = (*gridRegistry)[getGridIndex("HydrologicResponseUnits")].data;
          }
          if (masterHruGrid == nullptr) {
            masterHruGrid = (*gridRegistry)[getGridIndex("MasterHydrologicResponseUnits")].data;
          }
        }
      })) {
    controlFile.reset();
  }
}

std::vector<double> verdunstungsmodellklasse::readNumbers(std::size_t count,
                                                          const std::string& description) {
  // Plain numbers, which may be spread over several lines; reading stops at
  // the first word that is not a number, and the rest of that line is free
  // text. Fewer than `count` when the numbers run out.
  std::vector<double> numbers;
  // Reads at least one line and goes on while numbers are wanted: 12 values may come as 6 and 6,
  // since `numbers` keeps what earlier lines gave.
  std::string line;
  bool stopped = false;
  do {
    markValueRead();
    readRestOfLine(line, description);
    parseNumbers(line, numbers, count, stopped);
    // A word that reads as NaN or an infinite value is a number the model
    // cannot use, not the start of the line's free text.
    std::istringstream words(line);
    std::string word;
    // The bound reaches one word past the accepted numbers, to the word that ended the parsing.
    // With "0.1 0.2 nan" and two numbers taken, i = 2 still looks at "nan", which strtod reads as
    // a number and the finite range refuses.
    for (std::size_t i = 0; i <= numbers.size() && words >> word; ++i) {
      char* end = nullptr;
      const double value = std::strtod(word.c_str(), &end);
      if (end != word.c_str() && *end == '\0') requireReadValue(value, range::finite(), description);
    }
  } while (!stopped && numbers.size() < count && !line.empty());
  return numbers;
}

template <class Values>
void verdunstungsmodellklasse::requireAllInRange(const Values& values, std::size_t first,
                                                 std::size_t last, const ValueRange& range,
                                                 const std::string& name) const {
  // Both ends belong to the checked part, and the vector's size limits it further. The message
  // counts from 1 whatever `first` is: index 1 of a monthly table and index 0 of a plain group are
  // both "value 1".
  for (std::size_t i = first; i <= last && i < values.size(); ++i) {
    requireReadValue(values[i], range, name + " (value " + std::to_string(i - first + 1) + ")");
  }
}

void verdunstungsmodellklasse::readMonthlyValues(std::array<double, 14>& values,
                                                 const std::string& name,
                                                 const std::string& methodName) {
  const std::vector<double> numbers = readNumbers(kMonths, name + " for ");
  // Unlike the groups filled up with 0 in readSection, a short monthly line ends the set-up.
  if (numbers.size() < kMonths) {
    throwFatal(diagnostics, 45, "FATAL: there have to be 12 (monthly) values for the ", name,
               "-parameter for \n", methodName, "-evaporation in the control file.");
  }
  // The numbers count from 0 and the table counts from 1, so that a month is its own index.
  for (int m = 1; m <= kMonths; ++m) values[static_cast<std::size_t>(m)] = numbers[m - 1];
  // Entries 0 and 13 repeat December and January. The step interpolates between neighbouring
  // months, and with them month 1 finds a predecessor and month 12 a successor without a special
  // case.
  values[0] = values[kMonths];
  values[kMonths + 1] = values[1];
}

// The reads follow the order of the lines in the section, so a read that is added, dropped or
// moved shifts the later ones to other lines. The values of the methods not chosen are read and
// checked too, for the same reason.
void verdunstungsmodellklasse::readSection() {
  // Ranges of the single values and groups of [evapotranspiration]: the four
  // methods (another one would find no formula, reported as code 46 by the
  // grid checks); the monthly factors of Hamon as the land-use table's, those
  // of Haude up to 10 mm/hPa; the coast factor of Wendling, which weighs the
  // advective term (0.5 to 1 in use; ten times the inland value at most); the
  // clear-sky transmissivity and its annual amplitude shares; the height
  // scale of the daily temperature amplitude above 0 up to 100 km, the
  // amplitudes up to 50 K; the annual variability of the day's share of the
  // amplitude within one share either way.
  const ValueRange methods = range::between(kPenmanMonteith, kHaude).whole();
  const ValueRange coastFactors = range::between(0.0, 10.0);
  const ValueRange hamonFactors = range::between(0.0, 100.0);
  const ValueRange haudeFactors = range::between(0.0, 10.0).in("mm/hPa");
  readValue(method, "method for ", methods, 46);
  // With these methods computeCell fills only the total and layer 1; further layers would be left
  // without values.
  if (method > kPenmanMonteith && layerCount > 1) {
    throwFatal(diagnostics, 44,
               "FATAL: ---------------------- error in evapotranspiration model -------------------\n",
               "Modelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
               "for unlayered Vegetation. Actual parameters: method: ",
               method, ", number of layers: ", layerCount);
  }
  // Only a warning: the run goes on with the short step.
  if (method > kPenmanMonteith && timeInterval < kDailyStepMinutes) {
    writeEntry(diagnostics,
               "WARNING: Modelling evapotranspiration after HAMON, WENDLING or HAUDE should only "
               "be used\nfor daily time steps or larger. The actual time step is less than 1440 "
               "min.\nactual parameters: method: ",
               method, ", timestep: ", timeInterval, " minutes");
  }
  readMonthlyValues(PEC, "PEC", "HAMON");
  // Entries 0 and 13 are copies, so checking 1 to 12 covers the table.
  requireAllInRange(PEC, 1, kMonthCount, hamonFactors, "monthly factor of Hamon");
  readMonthlyValues(fh, "fh", "HAUDE");
  requireAllInRange(fh, 1, kMonthCount, haudeFactors, "monthly factor of Haude");
  readValue(fk, "fk - Coastfactor (WENDLING) for", coastFactors);

  // From here on an output takes three reads: the grid's name, its write code, and the statistics
  // file with its code. The names of the layered outputs go into entry 0, the cell's total.
  readValue(potTranspiration[0].fileName, "Name of the ETP-Grids for ");
  readValue(etpWriteCode, "Writegrid ETP for ", range::writeCode());
  readTwoValues(etpStatistic[0].fileName, etpStatistic[0].code, "Name of ETP-stat.file for ");
  readValue(realTranspiration[0].fileName, "Name of the ETR-Grids for ");
  readValue(etrWriteCode, "Writegrid ETR for    ", range::writeCode());
  readTwoValues(etrStatistic[0].fileName, etrStatistic[0].code,
                "Name of the ETR-stat.file for ");
  readValue(potentialEvaporation.fileName, "Name of the evaporation_potential-grid for ");
  readValue(evapWriteCode, "Writegrid EVAP for    ", range::writeCode());
  readTwoValues(evapStatistic.fileName, evapStatistic.code,
                "Name of the evaporation_potential-stat.files for ");
  readValue(realEvaporation.fileName, "Name of the evaporation_real grid for ");
  readValue(evarWriteCode, "Writegrid evaporation real for    ", range::writeCode());
  readTwoValues(evarStatistic.fileName, evarStatistic.code,
                "Name of the evaporation_real-stat.files for ");
  readValue(snowEvaporation.fileName, "Name of the snow evaporation grid for ");
  readValue(evrsWriteCode, "Writegrid snow evaporation for    ", range::writeCode());
  readTwoValues(evrsStatistic.fileName, evrsStatistic.code, "");
  readValue(potInterceptionEvap[0].fileName, "Name of the EIP-Grids for ");
  readValue(eipWriteCode, "", range::writeCode());
  readTwoValues(eipStatistic[0].fileName, eipStatistic[0].code, "Name of EIP-stat.file for ");
  // This one has a statistics file only, with no grid name or write code before it.
  readTwoValues(rgexStatistic.fileName, rgexStatistic.code, "Name of the RGEX-stat.file for ");

  // The radiation and temperature parameters: plain numbers, one group per
  // line (the amplitudes may spread over several lines).
  auto readGroup = [this](std::size_t count, const std::string& what) {
    std::vector<double> numbers = readNumbers(count, what);
    numbers.resize(count, 0.0);  // values that cannot be read stay 0
    return numbers;
  };
  // Coefficients in rising powers of the cubic that turns relative sunshine into relative
  // radiation; their sum is checked at the end of the section.
  const std::vector<double> r = readGroup(4, "radiation coefficients for ");
  for (std::size_t i = 0; i < 4; ++i) radiationCoefficients[i] = r[i];
  // The cubic for the other direction, from relative radiation to relative sunshine, used when
  // radiation is the only one of the two that is given.
  const std::vector<double> cs = readGroup(4, "sunshine coefficients for ");
  for (std::size_t i = 0; i < 4; ++i) CS[i] = cs[i];
  const std::vector<double> tr = readGroup(2, "transmissivity for ");
  requireAllInRange(tr, 0, 1, range::fraction(), "clear-sky transmissivity");
  // prepareStep adds the amplitude times a cosine of the season to the mean: 0.7 and 0.05 give
  // values between 0.65 and 0.75.
  transmissivityMean = tr[0];
  transmissivityAmplitude = tr[1];
  amplitudeScaleHeight = readGroup(1, "scale height of the temperature amplitude for ")[0];
  // The height is the divisor in the exponential of penmanMonteithCell. A number that could not be
  // read arrives as 0 and is refused here, because the range starts above 0.
  requireReadValue(amplitudeScaleHeight, range::aboveUpTo(0.0, 1e5).in("m"),
                   "scale height of the temperature amplitude");
  const std::vector<double> amplitudes = readGroup(kMonths, "temperature amplitudes for ");
  // Checked before the shift to month indices, hence 0 to 11 here and not 1 to 12.
  requireAllInRange(amplitudes, 0, kMonthCount - 1, range::between(0.0, 50.0).in("K"),
                    "daily temperature amplitude");
  for (int m = 1; m <= kMonths; ++m) {
    monthlyAmplitude[static_cast<std::size_t>(m)] = amplitudes[static_cast<std::size_t>(m - 1)];
  }
  // The same repeated border months as in readMonthlyValues, for the interpolation in prepareStep.
  monthlyAmplitude[0] = monthlyAmplitude[kMonths];
  monthlyAmplitude[kMonths + 1] = monthlyAmplitude[1];

  // Read without readGroup, which would turn a missing value into 0 and so hide that the line is
  // incomplete.
  const std::vector<double> split = readNumbers(2, "fraction for temperature amplitude for ");
  if (split.size() < 2) {
    throwFatal(diagnostics, 10,
               "FATAL: error reading fraction for temperature amplitude for day/night\n",
               "or the annual variability\n");
  }
  // The range of this share is checked in checkRadiationCoefficients, where the night's share is
  // derived from it.
  amplitude_fraction_day = split[0];
  annualVariability = split[1];
  requireReadValue(annualVariability, range::between(-1.0, 1.0),
                   "annual variability of the temperature amplitude");
  readOptionalLines();
  checkRadiationCoefficients();
}

void verdunstungsmodellklasse::readOptionalLines() {
  // Name and code that stand when the line is blank or shorter than three characters.
  cloudinessStatistic.fileName = "cloudiness";
  cloudinessStatistic.code = 0;
  const std::string description = "Name of the cloudiness-stat.file for ";
  // Remembered because the line is read twice: first to see whether it says something, then from
  // its start as a statistics line.
  const long lineStart = std::ftell(controlFile.get());
  std::string line;
  readRestOfLine(line, description);
  // A line that says something is the statistics line, read as every one.
  if (line.size() >= kShortestCloudinessLine && !isBlankText(line)) {
    readStatisticsLineAt(lineStart, cloudinessStatistic.fileName, cloudinessStatistic.code,
                         description);
  }
  markValueRead();
  const long keyLineStart = std::ftell(controlFile.get());
  readRestOfLine(line, "HamonCorrectionOpenWater for ");
  // The key as a whole word before its "=" ("OldHamonCorrectionOpenWater"
  // holds none); another key there is a misspelt one, whose value would be
  // passed over without a word.
  const std::vector<std::string> keys = {"HamonCorrectionOpenWater"};
  if (const std::optional<KeyItem> unknown = firstUnknownKey(line, keys)) {
    markValueRead(keyLineStart);
    throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace("key line"), ": ",
               unknownKeyText(unknown->key, trimBlanks(unknown->value), keys));
  }
  const std::size_t key = keyItemPosition(line, keys[0]);
  // Without the key the position is handed on as npos, the block below is skipped and the
  // correction keeps its value.
  const std::size_t equals = key == std::string::npos ? key : line.find('=', key);
  if (equals != std::string::npos) {
    char* end = nullptr;
    // strtod also accepts "nan" and "inf", so such a value reaches the range check and is refused
    // there.
    const double value = std::strtod(line.c_str() + equals + 1, &end);
    if (end != line.c_str() + equals + 1) {
      requireReadValue(value, range::between(0.0, 100.0), "HamonCorrectionOpenWater");
    }
    HamonCorrectionOpenWater = parseFiniteNumber(line.c_str() + equals + 1, nullptr);
  }
}

void verdunstungsmodellklasse::checkRadiationCoefficients() {
  if (amplitude_fraction_day < 0.0 || amplitude_fraction_day > 1.0) {
    throwFatal(diagnostics, 10,
               "FATAL: The splitting of the temperature amplitude between day and night\nhas to be done "
               "in a way that the fraction for the bright day is between 0..1\nread: "
               "amplitude_fraction_day: ",
               amplitude_fraction_day);
  }
  // The two shares add up to 1: 0.6 for the day leaves 0.4 for the night.
  amplitudeFractionNight = 1.0 - amplitude_fraction_day;
  const auto& r = radiationCoefficients;
  if (r[0] < kMinDiffuseFraction) {
    throwFatal(diagnostics, 10, "FATAL: fraction of diffuse radiation is too small: ", r[0],
               " (should be 0.05 ... 0.5)\n");
  }
  if (r[0] > kMaxDiffuseFraction) {
    throwFatal(diagnostics, 10, "FATAL: fraction of diffuse radiation is too large: ", r[0],
               " (should be 0.05 ... 0.5)\n");
  }
  // With relative sunshine 1 the cubic is just this sum. At 1 a fully sunny step gets exactly the
  // clear-sky radiation.
  const double sum = r[0] + r[1] + r[2] + r[3];
  if (std::fabs(sum - 1.0) > kCoefficientSumTolerance) {
    throwFatal(diagnostics, 10,
               "FATAL: the coefficients of the global radiation model must add up to 1\n",
               " their sum: ", r[0], " + ", r[1], " + ", r[2], " + ", r[3], " = ", sum);
  }
  bool linear = true;
  // The threshold is a root of the CS cubic between 0 and 1; computeCellRadiation sets the
  // sunshine to 0 up to it. `linear` tells the two failures apart: coefficients without even a
  // linear term, or a curve without a root in that interval.
  if (!sunshineThresholdOf(CS, sunshineThreshold, linear)) {
    if (!linear) {
      throwFatal(diagnostics, 10,
                 "FATAL: The coefficients for sunshine duration modelling are wrong!\nThere must "
                 "be at minimum a linear relationship\nbetween radiation and sunshine "
                 "duration\nCS[0]=",
                 CS[0], ", CS[1]=", CS[1], ", CS[2]=", CS[2], ", CS[3]=", CS[3]);
    }
    throwFatal(diagnostics, 10,
               "FATAL: The coefficients for sunshine duration modelling are wrong!\nNo null point "
               "(root) was found between 0 and 1!\nCS[0]=",
               CS[0], ", CS[1]=", CS[1], ", CS[2]=", CS[2], ", CS[3]=", CS[3],
               "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239");
  }
}

void verdunstungsmodellklasse::setRadiationCorrectionGrid(GridMatrix grid) {
  // A null grid is allowed and means no correction; computeCellRadiation then works with the
  // factor 1.
  if (flowControl != 0) radiationCorrectionGrid = grid;
}

void verdunstungsmodellklasse::setSnowModelData(GridMatrix solidSnowStorage) {
  if (flowControl != 0) solidSnowGrid = solidSnowStorage;
}

void verdunstungsmodellklasse::linkSoilStorageGrids() {
  if (flowControl == 0) return;
  // Looked up by name, so both grids have to be in the registry before this is called.
  soilStorageGrid = (*gridRegistry)[getGridIndex("soil_storage")].data;
  availableSoilMoistureGrid = (*gridRegistry)[getGridIndex("available_soil_moisture")].data;
}

void verdunstungsmodellklasse::readLakeParameters(const std::string& section) {
  if (flowControl == 0) return;
  // A missing lake grid is no error: the message is written and the control file is not opened at
  // all.
  if (isGridPresent("lake_codes", false) == 0) {
    writeEntry(diagnostics, "INFO: no LAKE-grid was found in ", moduleName, "\n",
               "Lake modelling is switched off for ", moduleName, ".\n");
    return;
  }
  // The constructor has closed the file after its own section, so it is opened anew and searched
  // for this one.
  openControlFile();
  findSection(section, true);
  readValue(lakeFlowControl, "flow control parameter for ", range::between(0, 1));
  // During spin-up lakes stay off whatever the section says; the remaining lines are then not read
  // and the lake grids not linked.
  if (spinUpSwitch != 0) {
    lakeFlowControl = 0;
  } else if (lakeFlowControl != 0) {
    readValue(lakeInitMethod, "initialization method for ");
    // The open water's albedo is a share, its roughness length positive
    // (as the snow's, at most 100 m).
    readValue(Albedo_OpenWater, "Albedo_OpenWater for ", range::fraction());
    readValue(z0_OpenWater, "z0_OpenWater for ", range::aboveUpTo(0.0, 100.0).in("m"));
    lakeCodesGrid = (*gridRegistry)[getGridIndex("lake_codes")].data;
    // Two names are possible for the ponding grid; as above, index 0 means not found.
    int ponding = isGridPresent("ponding_storage", false);
    if (ponding == 0) ponding = isGridPresent("ponding_storage_top", false);
    if (ponding == 0) {
      // Let go before the throw, since the closing at the end of the method is not reached on this
      // path.
      controlFile.reset();
      throwFatal(diagnostics, 28, "FATAL: \nLAKE-grid was found, but no POND-Grid. For using lakes,",
                 "\nboth grids as well as the MAXPOND grid must be present.");
    }
    pondingGrid = (*gridRegistry)[ponding].data;
    if (lakeInitMethod != 1 && lakeInitMethod != 2) {
      controlFile.reset();
      throwFatal(diagnostics, 211, "FATAL: Error in initialization method for ", section, ".\n",
                 "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
                 "In either case, theta_soil will be set to saturated, if the cell is marked "
                 "as lake and POND is > 0.");
    }
  }
  // release gives up the ownership, so the file is closed once, here, where the result of fclose
  // can be checked.
  if (std::fclose(controlFile.release()) != 0) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath,
               "after reading initialization method for ", section);
  }
}
