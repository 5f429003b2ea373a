// Set-up of glaciers and permafrost: the sections [ice_firn] and
// [permafrost], the checks of the glacier grids, the glacier and permafrost
// grids, the per-subbasin glacier tables, storages and shares, and the
// glacier list of the dynamic methods.

#include <climits>
#include <sstream>

#include "core/diagnostics_stream.h"
#include "core/text_helpers.h"
#include "snow/snow_model.h"

namespace {

const char* const kNoGridName = "ungueltiger_Name";
// Decimals of the statistics tables, handed to createStatisticsTable and createSubbasinTable as
// the tables are created. The mass balance tables share the melt decimals.
constexpr int kMeltDecimals = 5;
constexpr int kStorageDecimals = 3;
constexpr int kFirnDecimals = 4;
constexpr int kThawDecimals = 4;
// Largest stored mass balance of a glacier cell, either way [mm].
constexpr double kLargestMassBalance = 1.0e7;
// A stored glacier grid outside its range.
constexpr int kStartStateError = 22;

const char* const kMethodMessage =
    "FATAL: \n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for "
    "dynamic model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by "
    "radiation) or 13 (dynamic glaciers with T-Index for ice and firn and the melt method used "
    "for snow as in the snow model)";

// Elsewhere the methods are told apart by comparison with 10: below it the static glaciers of the
// grid ice_firn, above it the dynamic ones with GlacierizedCells and GlacierCodes. A method number
// added here has to lie on the right side of 10.
bool isGlacierMethod(int m) { return m == 1 || m == 2 || m == 11 || m == 12 || m == 13; }

// A value of [ice_firn] or [permafrost] outside its range stops the run with
// the code of the sections' own checks.
constexpr int kRangeError = 80;

// Ranges of [ice_firn]: melt factors as those of the snow model; radiation
// factors 0 and above, each maximum not below its minimum; recession
// constants of the linear storages above 0 steps; outflows at the start 0
// and above; up to a thousand firn layers and elevation bands; the firn
// base within the elevations of the earth; the glacier share of a new
// glacier cell a fraction above 0.
const ValueRange kMeltFactors = range::between(0.0, 1000.0).in("mm/(deg C d)");
const ValueRange kRadiationFactors = range::between(0.0, 1000.0);
// Zero has to stay excluded: routeGlacierRunoff divides by these constants in exp(-1 / k).
const ValueRange kRecessionSteps = range::above(0.0).in("steps");
const ValueRange kStartOutflows = range::between(0.0, 1e4).in("mm per step");
const ValueRange kLayerCounts = range::between(1, 1000);
const ValueRange kElevations = range::elevation();
const ValueRange kFirnPerMetre = range::between(0.0, 1000.0).in("mm/m");
const ValueRange kMonths = range::between(1, 12);
const ValueRange kVolumeAreaScaling = range::above(0.0);
const ValueRange kVolumeAreaExponents = range::between(0.0, 10.0);
const ValueRange kExtraWeights = range::between(0, 1000);
const ValueRange kScalings = range::between(0.0, 100.0);
const ValueRange kSnowPacks = range::between(0.0, 1e6).in("mm");
const ValueRange kNewGlacierShares = range::aboveUpTo(0.0, 1.0);

// Ranges of [permafrost]: days and snow 0 and above; the conductivity of
// frozen ground a positive conductivity of at most 1 m/s.
const ValueRange kDays = range::nonNegative().in("d");
const ValueRange kSnowFreeSnow = range::nonNegative().in("mm");
const ValueRange kFrozenConductivities = range::aboveUpTo(0.0, 1.0).in("m/s");

// Days of a month (February with 29).
int daysOfMonth(int month) {
  // Slot 0 is a filler so that the month itself is the index. February counts 29 days because the
  // evaluation day is given without a year.
  constexpr int days[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 ? days[month] : 31;
}

}  // namespace

// Takes the words of a line in the order of the list and stores each in the integer or the real
// target of its entry. False means a word was missing or unreadable; a value that reads well but
// lies outside its range stops the run instead. Targets before the failing word have been written
// by then, and words beyond the list are ignored.
bool schneemodellklasse::readLineNumbers(const std::string& line,
                                         std::initializer_list<LineNumber> numbers) {
  std::istringstream words(line);
  for (const LineNumber& n : numbers) {
    std::string word;
    if (!(words >> word)) return false;
    if (n.integer != nullptr) {
      std::int64_t value = 0;
      // The limits are those of int, so the cast that stores the value cannot lose anything.
      const control_file::ScanStatus status =
          control_file::integerOfWord(word, INT_MIN, INT_MAX, value);
      // A whole number too large for int is reported as out of range with the item's own limits,
      // not as an unreadable line.
      if (status == control_file::ScanStatus::outOfRange) {
        throwWordOutOfRange(word, n.item, n.range, kRangeError);
      }
      if (status != control_file::ScanStatus::ok) return false;
      *n.integer = static_cast<int>(value);
    } else {
      char* end = nullptr;
      const double value = parseFiniteNumber(word.c_str(), &end);
      // The number has to fill the whole word. A word with characters left over after the number
      // makes the line unreadable rather than being cut short.
      if (end != word.c_str() + word.size()) return false;
      *n.real = value;
    }
    // The range is checked after the value is stored, on the target itself, so one call serves
    // both integers and reals.
    requireReadValue(n.integer != nullptr ? *n.integer : *n.real, n.range, n.item, kRangeError);
  }
  return true;
}

// Creates a table whose rows are the subbasins, not the zones of the snow model. The glacier
// runoff is routed per subbasin, so the melt tables it is formed from need the subbasin index that
// accumulateGlacierStatistics passes to addToSubbasin.
void schneemodellklasse::createSubbasinTable(SnowStatistic& statistic, const std::string& header,
                                             int decimals, StatisticsRegistry* registry) {
  createStatisticsTable(statistic, header, decimals, registry, subbasins.zones.data(),
                        subbasins.zoneCount);
}

// Reads the method first, because it decides which grids are required and how much of the section
// follows. Table names and codes have to be read before the tables are created, and the grids have
// to exist before the glacier list receives pointers to them. Without either glacier grid nothing
// is set up and the control file is not opened.
void schneemodellklasse::setUpGlaciers(StatisticsRegistry* registry) {
  if (isGridPresent("ice_firn", false) == 0 && isGridPresent("GlacierizedCells", false) == 0) {
    return;
  }
  openControlFile();
  findSection("[ice_firn]", true);
  readValue(glacierMethod, "Glacier-Method for ");
  // Checked before the first comparison with 10, so that an unknown number is not taken for a
  // static or a dynamic method.
  if (!isGlacierMethod(glacierMethod)) throwFatal(diagnostics, 80, kMethodMessage);
  // Optional: without this grid glacierCell uses a debris factor of 1.
  debrisOnGlaciers = optionalGrid("debris_on_glaciers");
  if (glacierMethod < 10) {
    glacierizedFraction = requiredGrid("ice_firn");
  } else {
    glacierizedFraction = requiredGrid("GlacierizedCells");
    glacierCodes = requiredGrid("GlacierCodes");
    // The dynamic methods treat glaciers as wholes that may cross the row blocks of several ranks.
    // Rank 0 therefore takes rows 1 to nrows as its snow rows, and the grid checks and the glacier
    // list run there only.
    wholeGridRows = true;
    if (mpiRank == 0) {
      snowFirstRow = 1;
      snowLastRow = nrows;
      checkGlacierGrids();
    }
  }
  // Both kinds of method share this part of the section. The dynamic entries follow it directly,
  // so the two calls have to keep this order.
  readIceFirnSection();
  if (glacierMethod > 10) readDynamicGlacierSection();
  if (!closeFile(controlFile)) throwFatal(diagnostics, 11, "FATAL: cannot close ", controlFilePath);

  if (glacierMethod < 10) {
    // The snow-on-glacier table takes the qglac table's code and its file
    // name with "_qsgl_" before the extension.
    const std::string& name = glacierMeltTable.fileName;
    // The last dot counts, so a name such as qglac.m1.txt becomes qglac.m1_qsgl_.txt.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
      throwFatal(diagnostics, 103, "FATAL: the qglac statistics file name \"", name, "\" of ",
                 moduleName, " has no extension; the snow-on-glacier table is named after it "
                 "with \"_qsgl_\" before the extension (qglac.txt gives qglac_qsgl_.txt)");
    }
    snowOnIceMeltTable.fileName = name.substr(0, dot) + "_qsgl_" + name.substr(dot);
    snowOnIceMeltTable.code = glacierMeltTable.code;
    // Only readDynamicGlacierSection reads a name and code for this table. A static method has
    // none, so both are emptied before the table is created below.
    storageWithoutGlaciersTable.fileName.clear();
    storageWithoutGlaciersTable.code = 0;
  }
  createSubbasinTable(firnMeltTable, "glacier_melt_from_firn_areas__", kMeltDecimals, registry);
  createSubbasinTable(iceMeltTable, "glacier_melt_from_ice_areas__", kMeltDecimals, registry);
  createSubbasinTable(snowOnIceMeltTable, "snow_melt_from_ice_areas__", kMeltDecimals, registry);
  createSubbasinTable(glacierMeltTable, "glacier_melt_total(firn+ice)__", kMeltDecimals, registry);
  // This table is kept by the zones of the snow model, unlike the four before it, and
  // accumulateGlacierStatistics fills it with the zone index.
  createStatisticsTable(storageWithoutGlaciersTable, "snow_storage_in_mm_WITHOUT_GLACIERS_",
                        kStorageDecimals, registry);
  // The yearly swing is kept as mean and half range. A minimum of 0.2 and a maximum of 0.6 give a
  // mean of 0.4 and an amplitude of 0.2. With the two exchanged the amplitude becomes -0.2, which
  // turns the season round.
  snowRadiationFactorMean = (Asnow_min + Asnow_max) / 2.0;
  snowRadiationFactorAmplitude = (Asnow_max - Asnow_min) / 2.0;
  iceRadiationFactorMean = (Aice_min + Aice_max) / 2.0;
  iceRadiationFactorAmplitude = (Aice_max - Aice_min) / 2.0;
  // Method 13 belongs here too: glacierMeltRate uses radiation for every method but 1 and 11. For
  // those two the pointer is not set here, and their formula does not use radiation.
  if (glacierMethod == 2 || glacierMethod == 12 || glacierMethod == 13) {
    // The search takes three names but only two grids are candidates; the third name just fills
    // the last place.
    glacierRadiation = takeMeteoInput(findFirstGridOf3("global_radiation", "Ieff_max", kNoGridName),
                                      MeteoQuantity::globalRadiation);
  }
  // Only rank 0 needs the shares, since routeGlacierRunoff forms the runoff there. On the other
  // ranks glacierShare stays empty. The call needs no more than the glacierized fraction, so it
  // can come before the glacier grids are created.
  if (mpiRank == 0) computeGlacierShares();
  if (glacierMethod > 10) {
    // The names and codes of these three tables come from the dynamic part of the section, so a
    // static method must not create them.
    createSubbasinTable(firnWETable, "WE_in_firn_[mm_per_subbasin]", kFirnDecimals, registry);
    createSubbasinTable(massBalanceTable, "glacier_mass_balance_[mm_per_subbasin]",
                        kMeltDecimals, registry);
    createSubbasinTable(massBalanceGlacierPartTable,
                        "glacier_mass_balance_[mm_GlacierPartOfSubbasin]", kMeltDecimals,
                        registry);
  }
  // Has to come before the glacier list: glacierGrids() hands out the data pointers that this call
  // sets.
  createGlacierGrids();
  if (glacierMethod > 10 && mpiRank == 0) {
    // The list gets the grids and parameters as they stand now, so the section has to be read
    // completely before this, including the optional share of a new glacier cell.
    glacierList = GlacierList(diagnostics, glacierGrids(),
                              GlacierParameters{VAscaling, VAexponent, numElevBands,
                                                extraWeightFactorBand0, relSizeNewGlacier,
                                                glacierDensityRatio});
    // The list has to be built before it is initialised.
    buildGlacierList();
    glacierList.initialise();
  }
}

// Stops the run on input that the dynamic methods cannot work with: a glacierized cell without a
// code, no glacierized cell at all, or no usable code in the subbasins. The first is reported at
// once with its row and column, the other two after the whole grid has been searched.
void schneemodellklasse::checkGlacierGrids() {
  bool anyGlacierized = false;
  bool anyCode = false;
  for (int r = snowFirstRow; r <= snowLastRow; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      const double f = glacierizedFraction[r][c];
      if (f > 0.0) {
        anyGlacierized = true;
        // A glacierized cell without a code would belong to no glacier, so it is refused even
        // outside the subbasins.
        if (glacierCodes[r][c] == nodata) {
          throwFatal(diagnostics, 80,
                     "FATAL: \n-----------Fatal Error:----------\nThere is a cell in the "
                     "GlacierizedCells-grid having no valid value in \n",
                     "GlacierCodes", " (must be an integer ID for each separate glacier) at row ",
                     r, " and col ", c);
        }
      }
      // Only codes above 0 on cells of a subbasin count. A grid whose codes all lie outside the
      // subbasins is refused like an empty one.
      if (subbasinGrid != nullptr && subbasinGrid[r][c] != nodata && glacierCodes[r][c] > 0.0) {
        anyCode = true;
      }
    }
  }
  if (!anyGlacierized) {
    throwFatal(diagnostics, 80,
               "FATAL: \n-----------Fatal Error:----------\nThere are no glacierized cells in "
               "GlacierizedCells-grid (all nodata or equal to 0)!");
  }
  if (!anyCode) {
    const int index = getGridIndex("GlacierCodes");
    // The registry may hold no file name for the grid; the message then shows empty brackets.
    const std::optional<std::string>& file = (*gridRegistry)[index].fileName;
    throwFatal(diagnostics, 80, "FATAL: \n----------- Fatal Error: ----------\nThe ",
               "GlacierCodes", " grid (", file ? *file : std::string(),
               ")contains nodata values only. \n",
               "Dynamic glacier modelling will not be possible without \n",
               "distinct glacier codes for each glacier");
  }
}

// Reads the entries common to static and dynamic methods in the order of the control file. Each is
// read whatever the method, so the degree-day factors must be present for a radiation method and
// MF for a degree-day method, although glacierMeltRate uses one kind or the other.
void schneemodellklasse::readIceFirnSection() {
  readValue(DDFice, "DDFice  for ", kMeltFactors, kRangeError);
  readValue(DDFfirn, "DDFfirn for ", kMeltFactors, kRangeError);
  readValue(DDFsnow, "DDFsnow for ", kMeltFactors, kRangeError);
  readValue(MF, "MF  for ", kMeltFactors, kRangeError);
  // The radiation factors swing between their minima in late December and
  // their maxima in late June, as the melt factor does; maxima below the
  // minima turn the season round for a glacier of the southern hemisphere.
  readValue(Aice_min, "Aice_min for ", kRadiationFactors, kRangeError);
  readValue(Aice_max, "Aice_max for ", kRadiationFactors, kRangeError);
  // Only a warning: the run goes on with the values as given, and the amplitude computed from them
  // in setUpGlaciers is then negative.
  warnOfSeasonTurnedRound(Aice_min, Aice_max, "Aice_min", "Aice_max", "radiation factor of ice");
  readValue(Asnow_min, "Asnow_min for ", kRadiationFactors, kRangeError);
  readValue(Asnow_max, "Asnow_max for ", kRadiationFactors, kRangeError);
  warnOfSeasonTurnedRound(Asnow_min, Asnow_max, "Asnow_min", "Asnow_max",
                          "radiation factor of snow");
  // The recession constants count model steps, not hours or days. A control file taken over to
  // another step length needs them converted.
  readValue(kice_els, "kice_els for ", kRecessionSteps, kRangeError);
  readValue(kfirn_els, "kfirn_els ", kRecessionSteps, kRangeError);
  readValue(ksnow_els, "ksnow_els for ", kRecessionSteps, kRangeError);
  // One start outflow per storage holds for all subbasins, so the three values are read into
  // locals and then spread over the vectors.
  double initialIce = 0.0, initialFirn = 0.0, initialSnow = 0.0;  // [mm per step]
  readValue(initialIce, "initial Qice_els for ", kStartOutflows, kRangeError);
  readValue(initialFirn, "initial Qfirn_els ", kStartOutflows, kRangeError);
  readValue(initialSnow, "initial Qsnow_els for ", kStartOutflows, kRangeError);
  // Subbasin indices run from 1 to zoneCount, hence one slot more. Slot 0 belongs to no subbasin;
  // it is set to 0 and routeGlacierRunoff starts at 1.
  const std::size_t n = static_cast<std::size_t>(subbasins.zoneCount) + 1;
  Qice_els.assign(n, initialIce);
  Qfirn_els.assign(n, initialFirn);
  Qsnow_els.assign(n, initialSnow);
  Qice_els[0] = Qfirn_els[0] = Qsnow_els[0] = 0.0;

  readValue(firnMelt.fileName, "name of the firn grid for ");
  readValue(firnMelt.writeCode, "write code for firn grid for ", range::writeCode());
  readTwoValues(firnMeltTable.fileName, firnMeltTable.code, "name of the qfirn-statistic-file for ");
  readValue(iceMelt.fileName, "name of the ice grid for ");
  readValue(iceMelt.writeCode, "write code for ice grid for ", range::writeCode());
  readTwoValues(iceMeltTable.fileName, iceMeltTable.code, "name of the qice-statistic-file for ");
  // For static methods this name also supplies the file name of the snow-on-glacier table, so it
  // must have an extension.
  readTwoValues(glacierMeltTable.fileName, glacierMeltTable.code,
                "name of the qglac-statistic-file for ");
}

// Goes on where readIceFirnSection stopped and reads the entries of the dynamic methods in the
// order of the control file. The lines with several numbers are taken as a whole and split by
// readLineNumbers; all but the last of them must be readable.
void schneemodellklasse::readDynamicGlacierSection() {
  readTwoValues(snowOnIceMeltTable.fileName, snowOnIceMeltTable.code,
                "name of the qSnowOnGlac-statistic-file for ");
  // With 1 the firn stack, the mass balances and the snow on the glaciers are read from stored
  // grids; with 0 they start new.
  readValue(readGlacierGrids, "read grid parameter for glacier model ", range::between(0, 1),
            kRangeError);
  // The next line that is not blank; the place of its values is its start.
  const auto nextLine = [&](const char* description) {
    // An empty text ends the loop as well, so the reader cannot circle for ever when nothing more
    // comes. readLineNumbers then finds no word and returns false, and the caller decides whether
    // that is fatal.
    std::string line;
    do {
      markValueRead();
      readRestOfLine(line, description);
    } while (!line.empty() && isBlankText(line));
    return line;
  };
  {
    // These three describe the firn at the start of a run without stored grids. When a stack is
    // read, createFirnStack replaces firn_levels by the number of levels found in the file.
    if (!readLineNumbers(nextLine("firn levels "),
                         {{nullptr, &firn_levels, "firn_levels", kLayerCounts},
                          {&firn_base, nullptr, "firn_base", kElevations},
                          {&deltafirnper100m, nullptr, "deltafirnper100m", kFirnPerMetre}})) {
      throwFatal(diagnostics, 80, "FATAL: \n------------- Fatal Error: -------------\n",
                 "Could not read the three parameters firn_levels (int),\n",
                 "firn_base (double), and deltafirnper100m (double)  \n",
                 "for dynamic glacier modelling ");
    }
  }
  {
    // The line is kept in a local because the day stands before the month: the day is first held
    // against 1 to 31, and against the length of its month only once both are known.
    const std::string line = nextLine("evaluation date ");
    // The day is judged within the month that follows it on the line.
    const bool read = readLineNumbers(line, {{nullptr, &GMBEvalDay, "GMBEvalDay",
                                              range::between(1, 31)},
                                             {nullptr, &GMBEvalMonth, "GMBEvalMonth", kMonths}});
    if (read) {
      // For "31 9" the first check passes, but September has 30 days, so the run stops here. "29
      // 2" is accepted.
      requireReadValue(GMBEvalDay, range::between(1, daysOfMonth(GMBEvalMonth)), "GMBEvalDay",
                       kRangeError);
    } else {
      throwFatal(diagnostics, 80, "FATAL: \n------------- Fatal Error: -------------\n",
                 "Could not read the two parameters GMBEvalDay (int 1...31)\n",
                 "and GMBEvalMonth (int 1..12) for dynamic glacier modelling ");
    }
  }
  {
    // These four values are not used by the cell code of the step; they go to the glacier list as
    // its GlacierParameters.
    if (!readLineNumbers(nextLine("volume-area relation "),
                         {{&VAscaling, nullptr, "VAscaling", kVolumeAreaScaling},
                          {&VAexponent, nullptr, "VAexponent", kVolumeAreaExponents},
                          {nullptr, &numElevBands, "numElevBands", kLayerCounts},
                          {nullptr, &extraWeightFactorBand0, "extraWeightFactorBand0",
                           kExtraWeights}})) {
      throwFatal(diagnostics, 80, "FATAL: \n------------- Fatal Error: -------------\n",
                 "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
                 "extraWeightFactorBand0\n",
                 "for Volume-Area-Relation in dynamic glacier modelling ");
    }
  }
  readValue(firnTotal.fileName, "name of the firn stack for ");
  readValue(firnTotal.writeCode, "write code for the firn stack in ", range::writeCode());
  readTwoValues(firnWETable.fileName, firnWETable.code, "name of the firn-statistic-file for ");
  readValue(glacierMassBalance.fileName, "name of the glacier mass balance grid for ");
  readValue(glacierMassBalance.writeCode, "write code for glacier mass balance grid in ", range::writeCode());
  readValue(oldGlacierMassBalance.fileName,
            "name of the glacier mass balance grid (old reference) for ");
  readValue(oldGlacierMassBalance.writeCode,
            "write code for glacier mass balance grid (old reference) in ", range::writeCode());
  readTwoValues(massBalanceTable.fileName, massBalanceTable.code,
                "name of the glacier mass balance statistics file (1) for ");
  readTwoValues(massBalanceGlacierPartTable.fileName, massBalanceGlacierPartTable.code,
                "name of the glacier mass balance statistics file (2) for ");
  // Read whether or not a debris grid exists. glacierCell multiplies the ice melt of each glacier
  // cell by it, so a value of 1 leaves the melt unchanged when there is no debris grid.
  readValue(debrisScalingFactor,
            "global debris scaling factor (requirede when using a debris_on_glaciers grid) ",
            kScalings, kRangeError);
  readTwoValues(storageWithoutGlaciersTable.fileName, storageWithoutGlaciersTable.code,
                "name of the snow statistics for snow on glacier for ");
  // Pairs a grid with the texts of its two entries, so that the seven grids below can be read in
  // one loop.
  struct Item {
    SnowGrid* grid;
    const char* fileText;
    const char* codeText;
  };
  // The order of this table is the order of the entries in the control file, so a row cannot be
  // moved without moving the entries. The temperature grids are listed whatever the snow method,
  // although createGlacierGrids makes them only for methods with an energy balance.
  const Item items[] = {
      {&glacierSolidStorage,
       "name of the snow storage grid (solid fraction of WE, glacierized fraction of cell) for ",
       "write code for snow storage grid (solid fraction of WE, glacierized fraction of cell) in "},
      {&glacierLiquidStorage,
       "name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell) for ",
       "write code for snow storage grid (liquid fraction of WE, glacierized fraction of cell) "
       "in "},
      {&glacierTotalStorage,
       "name of the snow storage grid (total on glacierized fraction of cell) for ",
       "write code for snow storage grid (total on glacierized fraction of cell) in "},
      {&glacierSnowMelt,
       "name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for ",
       "write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in "},
      {&glacierSurfaceTemperature,
       "name of the snow surface temperature grid (incl. rain, total on glacierized fraction of "
       "cell) for ",
       "write code for snow surface temperature  (incl. rain, total on glacierized fraction of "
       "cell) in "},
      {&glacierSnowTemperature,
       "name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) for ",
       "write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) "
       "in "},
      {&glacierSnowEvaporation,
       "name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) for ",
       "write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) "
       "in "},
  };
  for (const Item& item : items) {
    readValue(item.grid->fileName, item.fileText);
    readValue(item.grid->writeCode, item.codeText, range::writeCode());
  }
  // Read into locals so that a half readable line changes nothing: with "800 x" the first value is
  // stored before the second fails, and both members keep what they had. A value outside its range
  // still stops the run.
  double maxSnowPack = 0.0, relSize = 0.0;
  if (readLineNumbers(nextLine("maxSnowPackToCreateGlacier "),
                      {{&maxSnowPack, nullptr, "maxSnowPackToCreateGlacier", kSnowPacks},
                       {&relSize, nullptr, "relSizeNewGlacier", kNewGlacierShares}})) {
    maxSnowPackToCreateGlacier = maxSnowPack;
    relSizeNewGlacier = relSize;
    return;
  }
  // A missing line is no error, since both values are optional. The run goes on with the values
  // the members already hold.
  writeEntry(diagnostics, "WARNING: \n------------- warning: -------------\n",
             "Could not read the two optional parameters maxSnowPackToCreateGlacier (double),\n",
             "and relSizeNewGlacier (double) for dynamic glacier modelling that will be used for "
             "creating new glaciers\n",
             "Setting default values of 1000 and 0.25, i.e. 1000 mm SWE will rmain on a cell that "
             "is partly glacierized already, the rest is put into the glacier.\n",
             "For cells with no existing glacier, the amount > 1000 will be used to create a "
             "glacier that encompasses 25% of the cell");
}

// Creates or reads the grids of the glacierized part of the cells. Static methods get the two melt
// grids alone; the data pointers of the others stay null, and glacierCell and
// accumulateGlacierStatistics recognise by that whether snow on the glacier is kept.
void schneemodellklasse::createGlacierGrids() {
  const int first = snowFirstRow;
  const int last = snowLastRow;
  // The two melt grids cover the rows of this rank, whereas the state grids below use the snow
  // rows, which on rank 0 are the whole grid for dynamic methods.
  createNew(firnMelt, "melt_from_firn", GridStart::zeroInSubbasins, firstRow, lastRow);
  createNew(iceMelt, "melt_from_ice", GridStart::zeroInSubbasins, firstRow, lastRow);
  if (glacierMethod < 10) return;
  createFirnStack();
  const bool read = readGlacierGrids == 1;
  // The range matters for stored grids only; a new grid starts at 0 in the subbasins.
  const auto readOrNew = [&](SnowGrid& grid, const std::string& name, const ValueRange& stored) {
    if (read) {
      readStoredGrid(grid, name, stored, true, first, last);
    } else {
      createNew(grid, name, GridStart::zeroInSubbasins, first, last);
    }
  };
  // The balance since the last evaluation day and the one before [mm]: the
  // water a glacier gained or lost, at most ten kilometres either way. Each
  // of the two grids fills its gaps from the other; then every cell of the
  // subbasins holds a balance.
  const ValueRange balance = range::between(-kLargestMassBalance, kLargestMassBalance)
                                 .in("mm (the glacier's mass balance)");
  // Gaps have to be allowed while the two grids are read, because they are filled from each other
  // only afterwards. The strict range is applied after that.
  const ValueRange eitherBalance = balance.orNotGiven(nodata);
  readOrNew(glacierMassBalance, "GlacierMassBalance", eitherBalance);
  readOrNew(oldGlacierMassBalance, "OldGlacierMassBalance", eitherBalance);
  if (read) {
    for (int r = first; r <= last; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        double& now = glacierMassBalance.data[r][c];
        double& old = oldGlacierMassBalance.data[r][c];
        // If the current balance is missing and the old one is -350 mm, both become -350 mm. Two
        // given values are left alone, and two gaps stay gaps, which the check below refuses
        // inside the subbasins.
        if (now == nodata && old != nodata) now = old;
        if (old == nodata && now != nodata) old = now;
      }
    }
    std::string shown = glacierMassBalance.fileName;
    prefixDirectory(initialStateDirectory, shown);
    // Checking one grid is enough: after the filling a cell has a balance in both or in neither,
    // and the given values were held against the range when they were read.
    requireValue(
        diagnostics, kStartStateError, glacierMassBalance.data, GridShape{nrows, ncols, nodata},
        GridPlace::startState(
            shown + " (or, where it holds none, " + oldGlacierMassBalance.fileName + ")",
            "GlacierMassBalance",
            [&](int r, int c) { return r >= first && r <= last && subbasinGrid[r][c] != nodata; }),
        [&](int, int) { return balance; });
  }
  const ValueRange water = range::snowWaterEquivalent();
  readOrNew(glacierSolidStorage, "SolidSnowStorage_onGlacier", water);
  readOrNew(glacierLiquidStorage, "LiquidSnowStorage_onGlacier", water);
  readOrNew(glacierTotalStorage, "TotalSnowStorage_onGlacier", water);
  // The same condition guards the use of these grids in glacierCell, so the two have to change
  // together.
  if (hasEnergyBalance(snowMethod)) {
    const ValueRange temperature = stored_snow::temperature(nodata);
    for (SnowGrid* grid : {&glacierSurfaceTemperature, &glacierSnowTemperature}) {
      const std::string name =
          grid == &glacierSurfaceTemperature ? "surftemp_onGlacier" : "snowtemp_onGlacier";
      // A stored file is read only if no grid of that name is registered yet. Otherwise the
      // registered grid is taken, or a new one is created when nothing is to be read.
      if (read && isGridPresent(name, false) == 0) {
        readOrNew(*grid, name, temperature);
      } else {
        takeOrCreate(*grid, name, GridStart::zeroInSubbasins, nullptr, first, last);
      }
    }
    // The section has no entry for this grid, so its name is fixed here and its write code is 0.
    glacierEnergyBalance.fileName = "EnergyBalance_onGlacier";
    glacierEnergyBalance.writeCode = 0;
    takeOrCreate(glacierEnergyBalance, "EnergyBalance_onGlacier", GridStart::zeroEverywhere,
                 nullptr, first, last);
  }
  // Makes a real copy with its own memory. Pointing to the source would make old and present state
  // change together, and the glacier list could no longer tell them apart.
  const auto copyOf = [&](SnowGrid& grid, const std::string& name, GridMatrix source) {
    grid.fileName = name;
    grid.writeCode = 0;
    grid.owned = OwnedGrid(diagnostics, first, last, ncols, nrows);
    for (int r = first; r <= last; ++r) {
      // Starts at column 0, not 1, so that the whole row of the source is taken over.
      for (int c = 0; c <= ncols; ++c) grid.owned[r][c] = source[r][c];
    }
    registerNew(grid, name, first, last);
  };
  copyOf(glacierizedCellsOld, "GlacierizedCellsOld", glacierizedFraction);
  copyOf(glacierCodesOld, "GlacierCodesOld", glacierCodes);
  // Melt and evaporation start at 0 even when the stored grids are read. Their names and write
  // codes come from the table in readDynamicGlacierSection.
  createNew(glacierSnowMelt, "SnowMelt_onGlacier", GridStart::zeroInSubbasins, firstRow, lastRow);
  createNew(glacierSnowEvaporation, "SnowEvaporation_onGlacier", GridStart::zeroInSubbasins,
            firstRow, lastRow);
}

// Sets up the firn layers of each cell, read or computed, and a grid of their sum. Level 0 of the
// stack holds the sum and levels 1 to firn_levels the layers. The grid firnTotal repeats level 0,
// and takeFromFirn later keeps both in step with the layers.
void schneemodellklasse::createFirnStack() {
  const int first = snowFirstRow;
  const int last = snowLastRow;
  if (readGlacierGrids == 1) {
    StackMatrix stack = nullptr;
    // The level count comes from the file and overrides the one in the control file. It has to be
    // set before the stack is adopted and checked, as both use it.
    firn_levels = readStack(firnTotal.fileName, stack, true);
    firnStack.adopt(stack, 1, nrows, firn_levels);
    // The firn of every year [mm]: as much water as snow can hold; a cell
    // without a glacier holds none (nodata).
    std::string shown = firnTotal.fileName;
    prefixDirectory(initialStateDirectory, shown);
    requireValue(
        diagnostics, kStartStateError, firnStack.get(), GridShape{nrows, ncols, nodata}, 0,
        firn_levels,
        GridPlace::startState(shown, "firn",
                              [this](int r, int c) { return subbasinGrid[r][c] != nodata; }),
        [this](int, int, int) { return range::snowWaterEquivalent().orNotGiven(nodata); });
  } else {
    firnStack = OwnedStack(diagnostics, nrows, ncols, firn_levels);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        // Cells outside the subbasins or without ice get nodata in each level, which keeps them
        // apart from glacier cells below the firn base, whose firn is 0.
        const bool glacier = subbasinGrid[r][c] != nodata && glacierizedFraction[r][c] > 0.0;
        // No division by 100: the gradient is per metre of elevation.
        const double level =
            glacier ? std::max(0.0, (elevation[r][c] - firn_base) * deltafirnper100m) : nodata;
        // All layers start alike. At 3200 m, with a firn base of 2800 m and a gradient of 0.5
        // mm/m, each layer gets 200 mm, and seven layers give 1400 mm in level 0. At 2700 m the
        // negative product is cut to 0.
        double sum = 0.0;
        for (int l = 1; l <= firn_levels; ++l) {
          firnStack[r][c][l] = level;
          sum += level;
        }
        firnStack[r][c][0] = glacier ? sum : nodata;
      }
    }
  }
  // Set after both branches, since either one may have supplied the stack; the lines below and
  // takeFromFirn work through this pointer.
  firnLevels = firnStack.get();
  firnTotal.owned = OwnedGrid(diagnostics, first, last, ncols, nrows);
  // The loop below starts at column 1, so the fill gives the remaining places a defined value.
  firnTotal.owned.fill(nodata);
  for (int r = first; r <= last; ++r) {
    for (int c = 1; c <= ncols; ++c) firnTotal.owned[r][c] = firnLevels[r][c][0];
  }
  firnTotal.index = requireFreeGridIndex("FATAL: no free grid left ", "");
  firnTotal.data = firnTotal.owned.get();
  // The registry keeps a stack's top level (levels 0..firn_levels), as the
  // stack writer reads it.
  registerGrid(firnTotal.index, firnTotal.fileName, firnTotal.data, firnLevels, firn_levels,
               "firn_WE_stack", firnTotal.writeCode, first, last);
  (*gridRegistry)[firnTotal.index].dataGridSeparate = 1;
}

// Bundles the grid pointers for the glacier list. They point to the model's own grids, so changes
// made through them are seen by the step code. Call it only after createGlacierGrids, which sets
// several of them.
GlacierGrids schneemodellklasse::glacierGrids() const {
  GlacierGrids g;
  g.nrows = nrows;
  g.ncols = ncols;
  g.cellSize = cellsize;
  g.nodata = nodata;
  g.columns = validColumnRange;
  g.subbasins = subbasinGrid;
  g.elevation = elevation;
  g.fraction = glacierizedFraction;
  g.fractionOld = glacierizedCellsOld.data;
  g.codes = glacierCodes;
  g.codesOld = glacierCodesOld.data;
  g.firnTotal = firnTotal.data;
  // The names cross here: the member firnLevels is the stack itself, while the field firnLevels of
  // the bundle is the number of levels, held in firn_levels.
  g.firnStack = firnLevels;
  g.firnLevels = firn_levels;
  g.massBalance = glacierMassBalance.data;
  g.oldMassBalance = oldGlacierMassBalance.data;
  return g;
}

// Sums the glacierized and the ice-free cell fractions of each subbasin. It serves the set-up and
// later calls after the glaciers have changed; only the first call creates the table, and later
// ones start the sums again from 0.
void schneemodellklasse::computeGlacierShares() {
  // An empty table marks the call at set-up. Later calls also leave out cells that have no zone.
  const bool atSetUp = glacierShare.empty();
  if (atSetUp) glacierShare.assign(static_cast<std::size_t>(subbasins.zoneCount) + 1, {});
  // Only the sums are reset. Clearing hasGlacier as well would lose the mark of a subbasin whose
  // ice has gone.
  for (SubbasinGlacierShare& share : glacierShare) {
    share.glacierizedCells = share.unglacierizedCells = 0.0;
  }
  for (int r = 1; r <= nrows; ++r) {
    const int firstCol = validColumnRange != nullptr ? validColumnRange[r].first : 1;
    const int lastCol = validColumnRange != nullptr ? validColumnRange[r].last : ncols;
    for (int c = firstCol; c <= lastCol; ++c) {
      if (subbasinGrid[r][c] == nodata || (!atSetUp && zoneGrid[r][c] == nodata)) continue;
      const int code = static_cast<int>(subbasinGrid[r][c]);
      // Guards the look-up in zoneIndexByCode: a code below 0 or above the largest one has no
      // entry there.
      if (code < 0 || code > subbasins.largestZoneCode) continue;
      SubbasinGlacierShare& share =
          glacierShare[static_cast<std::size_t>(subbasins.zoneIndexByCode[static_cast<std::size_t>(code)])];
      const double f = glacierizedFraction[r][c];
      // The static grid ice_firn holds codes, not fractions. Firn, code 2, is cut to 1 and so
      // counts as a fully glacierized cell like ice, code 1. A dynamic fraction of 0.3 adds 0.3 to
      // the glacierized and 0.7 to the ice-free sum.
      const double clamped = f > 1.0 ? 1.0 : (f < 0.0 ? 0.0 : f);
      // A subbasin where the yearly update placed a new glacier routes its
      // melt from then on; a subbasin keeps the mark when its ice is gone.
      if (f > 0.0) share.hasGlacier = true;
      share.glacierizedCells += clamped;
      share.unglacierizedCells += 1.0 - clamped;
    }
  }
}

// Active only if both permafrost grids are present; with one of them missing nothing is read or
// created. The control file is opened again here, because setUpGlaciers closes it after its own
// section.
void schneemodellklasse::setUpPermafrost(StatisticsRegistry* registry) {
  if (isGridPresent("ThawCoeffPermaFrost", false) == 0 ||
      isGridPresent("PermafrostThawDepth", false) == 0) {
    return;
  }
  // The section has no entries for the two day counters, so their file names are emptied before
  // the grids are taken or created.
  snowFreeDaysGrid.fileName.clear();
  snowCoverDaysGrid.fileName.clear();
  takeOrCreate(snowFreeDaysGrid, "SnowFreeDaysGrid", GridStart::zeroInZones, nullptr, firstRow,
               lastRow);
  takeOrCreate(snowCoverDaysGrid, "SnowCoverDaysGrid", GridStart::zeroInZones, nullptr,
               firstRow, lastRow);
  // Plain pointers to the data of the two counter grids; they can be set only after takeOrCreate.
  snowFreeDays = snowFreeDaysGrid.data;
  snowCoverDays = snowCoverDaysGrid.data;
  thawCoefficient = requiredGrid("ThawCoeffPermaFrost");
  thawDepth = requiredGrid("PermafrostThawDepth");
  rootDepth = requiredGrid("root_depth1");
  openControlFile();
  findSection("[permafrost]", true);
  readValue(permafrostMethod, "Permafrost-Method for ");
  // The error comes before the remaining entries are read, so a wrong method is reported as such
  // and not as a bad value further down.
  if (permafrostMethod != 1) {
    throwFatal(diagnostics, 80, "FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))");
  }
  readValue(Min_Snow_Age_Refreeze, "Min_Snow_Age_Refreeze for ", kDays, kRangeError);
  readValue(Max_SWE_SnowFree, "Max_SWE_SnowFree for ", kSnowFreeSnow, kRangeError);
  readTwoValues(thawDepthTable.fileName, thawDepthTable.code, "name of thaw depth statistics file ");
  readValue(reducedKsat, "reduced k_sat (in m/s)", kFrozenConductivities, kRangeError);
  // Kept by zones, not subbasins, to match the zone index used in accumulateGlacierStatistics.
  createStatisticsTable(thawDepthTable, "thaw_depth_in_m_", kThawDecimals, registry);
  if (!closeFile(controlFile)) throwFatal(diagnostics, 11, "FATAL: cannot close ", controlFilePath);
}

// Does nothing for static glaciers, which have no list.
void schneemodellklasse::buildGlacierList() {
  if (!dynamicGlaciers()) return;
  glacierList.build();
}

// Passes on without testing the method; callers that may run with static glaciers use
// rebuildGlacier instead.
void schneemodellklasse::rebuildGlacierList(int code, bool full) { glacierList.rebuild(code, full); }

void schneemodellklasse::rebuildGlacier(int code, bool full) {
  if (dynamicGlaciers()) rebuildGlacierList(code, full);
}

// Like growGlacier below, it hands the code straight to the list and does not test the method. The
// list is filled by setUpGlaciers on rank 0 with a dynamic method only.
void schneemodellklasse::registerChangeableCells(int code) {
  glacierList.registerChangeableCells(code);
}

void schneemodellklasse::growGlacier(int code) { glacierList.growGlacier(code); }
