#pragma once
// The water of every soil column of the example basin, step by step, from
// the grids the soil model writes after every daily step in double
// precision: what a column holds (soil and pond), what reached its surface,
// what it gave the atmosphere and what ran off. End-to-end tests add the
// exchanges they switch on (pumping, an external groundwater table) and
// check that every cell closes its balance.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "support/test_support.h"

namespace soil_balance {

inline constexpr double kNoData = -9999.0;
// How closely a cell's balance closes in a step [mm].
inline constexpr double kTolerance = 1e-4;

// A grid of the example written after every step: the line of the control
// file that names it (its write code follows on the next line) and the stem
// of its dated files ("<stem>_YYYYMMDD.024").
struct DatedGrid {
  const char* nameLine;
  const char* stem;
};

// Soil water of the whole profile, and water ponding on the surface [mm].
inline constexpr DatedGrid kStorage = {"sb1.asc         soil water content of the profile\n",
                                       "sb1"};
inline constexpr DatedGrid kPond = {
    "pond.asc        ponding storage (the lake's water on its cells)\n", "pond"};
// Water reaching the soil surface [mm]: the snow cover's outflow (rain,
// irrigation and melt after the canopy), and the runoff of sealed arable
// soil, which the silting-up model takes out of it and hands on as direct
// flow.
inline constexpr DatedGrid kSnowOutflow = {
    "snow_outflow.asc    name of the grid of water leaving the snow cover\n", "snow_outflow"};
inline constexpr DatedGrid kSealedRunoff = {
    "silting_runoff.asc      name of the direct-runoff grid [mm]\n", "silt"};
// Water the soil gives to the atmosphere [mm]: root uptake and soil
// evaporation.
inline constexpr DatedGrid kTranspiration = {
    "etr.asc         file name of the real transpiration grids\n", "etr_"};
inline constexpr DatedGrid kSoilEvaporation = {
    "evar.asc        file name of the real soil evaporation grid\n", "evar"};
// Runoff [mm].
inline constexpr DatedGrid kDirectFlow = {"qd.asc          direct flow\n", "qd"};
inline constexpr DatedGrid kInterflow = {"qi.asc          interflow\n", "qi"};
inline constexpr DatedGrid kBaseflow = {"deltagw.asc     baseflow\n", "delt"};
// Irrigation amounts of the step [mm].
inline constexpr DatedGrid kIrrigation = {"irrig.asc       irrigation amounts\n", "irri"};

inline const std::vector<DatedGrid> kColumnGrids = {
    kStorage,       kPond,           kSnowOutflow, kSealedRunoff, kTranspiration,
    kSoilEvaporation, kDirectFlow, kInterflow,   kBaseflow};

// Makes the run write `grids` after every step, and every grid in double
// precision.
inline void writeAfterEveryStep(std::string& control, const std::vector<DatedGrid>& grids) {
  halvo_test::replaceOnce(control, "WriteAsciiGrids = 1",
                          "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  for (const DatedGrid& grid : grids) {
    const std::string line = grid.nameLine;
    const std::size_t at = control.find(line);
    if (at == std::string::npos) {
      ADD_FAILURE() << "the example's control file no longer names " << line;
      continue;
    }
    const std::size_t code = at + line.size();
    control.replace(code, control.find_first_of(" \t\n", code) - code, "2");
  }
}

// Cells of a dated grid of `folder`'s outputs at the end of day `day` of
// 2003 (1 = 1 January); empty when the file is missing.
inline std::vector<double> cells(const std::string& outputFolder, const DatedGrid& grid, int day) {
  int month = 1;
  while (day > daysInMonth(month, 2003)) day -= daysInMonth(month++, 2003);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "2003%02d%02d", month, day);
  return halvo_test::doubleGridValues(outputFolder + "/" + grid.stem + "_" + stamp + ".024");
}

// One day's terms of every cell [mm].
struct ColumnDay {
  std::vector<double> stored;      // soil and pond at the end of the day
  std::vector<double> input;       // reaching the surface
  std::vector<double> atmosphere;  // to the atmosphere
  std::vector<double> runoff;      // direct flow, interflow and baseflow
  std::vector<double> baseflow;
};

inline ColumnDay columnDay(const std::string& outputFolder, int day) {
  ColumnDay d;
  auto at = [&](const DatedGrid& g) { return cells(outputFolder, g, day); };
  d.stored = at(kStorage);
  const std::vector<double> pond = at(kPond), outflow = at(kSnowOutflow),
                            sealed = at(kSealedRunoff), etr = at(kTranspiration),
                            evar = at(kSoilEvaporation), qd = at(kDirectFlow),
                            qi = at(kInterflow);
  d.baseflow = at(kBaseflow);
  const std::size_t n = d.stored.size();
  for (const std::vector<double>* v : {&pond, &outflow, &sealed, &etr, &evar, &qd, &qi,
                                        static_cast<const std::vector<double>*>(&d.baseflow)}) {
    if (v->size() != n) {
      ADD_FAILURE() << "day " << day << ": a grid is missing or has another size";
      return ColumnDay{};
    }
  }
  d.input.assign(n, 0.0);
  d.atmosphere.assign(n, 0.0);
  d.runoff.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (d.stored[i] == kNoData) continue;
    d.stored[i] += pond[i];
    d.input[i] = outflow[i] + sealed[i];
    d.atmosphere[i] = etr[i] + evar[i];
    d.runoff[i] = qd[i] + qi[i] + d.baseflow[i];
  }
  return d;
}

}  // namespace soil_balance
