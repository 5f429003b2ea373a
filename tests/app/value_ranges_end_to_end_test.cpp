// Both programs on the example basin (three days of its weather) with one
// number of the control file or its tables outside the values it can have:
// each run stops with the code of its section and a FATAL entry that names
// the user's control file (not its preprocessed copy), the section, the key
// or the line as the control file has it, the value and the accepted range.
// An integer item is its whole word: "-1e30" is no -1.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::kControl;
using halvo_test::kTopmodelControl;
using halvo_test::Program;
using halvo_test::readTextFile;

// Line number (from 1) of the first line of `text` that contains `fragment`.
int lineOf(const std::string& text, const std::string& fragment) {
  const std::size_t at = text.find(fragment);
  if (at == std::string::npos) return 0;
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

struct RangeCase {
  const char* what;
  Program program;
  const char* from;  // text of the control file replaced
  const char* to;
  int code;
  // The place as the message gives it; "@" stands for the line of `to` in
  // the user's control file.
  const char* place;
  const char* reason;  // value and accepted range
  const char* lineText = nullptr;  // the text on the line of "@", when not `to`
};

std::string withLine(std::string place, int line) {
  const std::size_t at = place.find('@');
  if (at != std::string::npos) place.replace(at, 1, std::to_string(line));
  return place;
}

// Runs the case and expects its exit code and a FATAL entry with its place
// and reason.
void expectStopWithItsPlace(const RangeCase& c) {
  SCOPED_TRACE(c.what);
  BadInputBasin basin;
  const std::string control = c.program == Program::halvovzo ? kControl : kTopmodelControl;
  basin.replace(control, c.from, c.to);
  const std::string text = readTextFile(basin.file(control));
  const int line = c.lineText == nullptr ? lineOf(text, c.to) : lineOf(text, c.lineText);
  const std::string place = "control file " + control + ", " + withLine(c.place, line);
  halvo_test::expectStopWithFatalEntry(basin, c.program, c.code, {place, c.reason});
}

TEST(ValueRangesEndToEnd, ANumberOutsideItsRangeStopsTheRunWithItsPlace) {
  const RangeCase cases[] = {
      {"transmissivity scaling of 2^31", Program::halvovcz, "5e-7  5e-7      Tkorr",
       "2147483648  5e-7      Tkorr", 10, "section [soil_model], line @ (Tkorr[1])",
       "the value 2147483648 is out of range; accepted are values from 0 to 10000"},
      {"start deficit of 1e30", Program::halvovcz, "0.45  1.1       SDini",
       "0.45  1e30       SDini", 10, "section [soil_model], line @ (SDini[3])",
       "the value 1e+30 is out of range; accepted are values from 0 to 100"},
      {"colmation default of 2^31", Program::halvovzo,
       "gw_kolmation_1.asc     gw_kolmation_1         fillcode = 0",
       "gw_kolmation_1  gw_kolmation_1  fillcode = 0  readcode = 0  defaultValue = 2147483648", 17,
       "section [standard_grids], line @ (defaultValue of grid gw_kolmation_1)",
       "the value 2147483648 is out of range; accepted are values from 0 to 1 1/s"},
      {"albedo -5 of grassland", Program::halvovzo, "Albedo = 0.2 0.2 0.23",
       "Albedo = -5 0.2 0.23", 29, "section [landuse_table], entry 2 grassland, Albedo (value 1)",
       "the value -5 is out of range; accepted are values from 0 to 1"},
      {"leaf area -1", Program::halvovzo, "LAI = 1 1.5 4.5", "LAI = 1 -1 4.5", 29,
       "section [landuse_table], entry 2 grassland, LAI (value 2)",
       "the value -1 is out of range; accepted are values from 0 to 100"},
      {"negative canopy resistance", Program::halvovzo, "rsc = 120 90", "rsc = -120 90", 29,
       "section [landuse_table], entry 2 grassland, rsc (value 1)",
       "the value -120 is out of range; accepted are values from 0 to 1e+06 s/m"},
      {"negative interception resistance", Program::halvovzo, "rs_interception = 20 20",
       "rs_interception = 20 -20", 29,
       "section [landuse_table], entry 1 forest, rs_interception (value 2)",
       "the value -20 is out of range; accepted are values from 0 to 1e+06 s/m"},
      {"cover fraction 99999999999", Program::halvovzo, "VCF = 0.7 0.75",
       "VCF = 0.7 99999999999", 29, "section [landuse_table], entry 2 grassland, VCF (value 2)",
       "the value 99999999999 is out of range; accepted are values from 0 to 1"},
      {"snow catch factor -1", Program::halvovzo, "1.2             snow: constant",
       "-1              snow: constant", 17,
       "section [precipitation_correction], line @ (constant of the snow correction)",
       "the value -1 is out of range; accepted are values from 0 to 100"},
      {"air humidity's lower limit above its upper one", Program::halvovzo,
       "0               lower limit [-] (the relative",
       "1e30            lower limit [-] (the relative", 17,
       "section [air_humidity], line @ (upper limit of results)",
       "the value 100 is out of range; accepted are finite values from 1e+30",
       "100             upper limit [-]"},
      {"start month 13", Program::halvovzo, "1       start month", "13      start month", 17,
       "section [model_time], line @ (starting month)",
       "the value 13 is out of range; accepted are values from 1 to 12"},
      {"end month 0", Program::halvovcz, "12      end month", "0       end month", 17,
       "section [model_time], line @ (end month)",
       "the value 0 is out of range; accepted are values from 1 to 12"},
      {"31 April", Program::halvovzo, "1       start day\n1       start month",
       "31      start day\n4       start month", 17, "section [model_time], line @ (starting day)",
       "the value 31 is out of range; accepted are values from 1 to 30"},
      {"an end a year before the start", Program::halvovzo, "2003    end year",
       "2002    end year", 17, "section [model_time], line @ (end of the model time)",
       "lies before the start"},
      // The free text after a group of numbers began at the first word that
      // is no finite number: "nan" ended the group, whose missing values
      // became 0.
      {"a coefficient of the radiation from the sunshine duration nan", Program::halvovzo,
       "0.23 0.43 0.34 0.0", "0.23 nan 0.34 0.0", 17,
       "section [evapotranspiration], line @ (radiation coefficients)",
       "the value nan is out of range; accepted are finite values"},
  };
  for (const RangeCase& c : cases) expectStopWithItsPlace(c);
}

// Values of the set-up, of a sub-model's switch, of the routing descriptions
// and rules, of the soil table and of the lines the soil column's tuning
// reads whole: each names its own place.
TEST(ValueRangesEndToEnd, SectionsReadInTheirOwnWaysNameThePlaceToo) {
  const RangeCase cases[] = {
      {"irrigation switched by -1e30", Program::halvovzo,
       "[irrigation]\n1               flow control", "[irrigation]\n-1e30           flow control",
       17, "section [irrigation], line @ (irrigation switch in [irrigation])",
       "the value -1e30 is out of range; accepted are whole numbers from 0 to 1",
       "-1e30           flow control"},
      {"irrigation ending at a drier soil than where it starts", Program::halvovzo,
       "1 arable_summer 2 2 3.0 2.0", "1 arable_summer 2 2 3.0 4.0", 29,
       "section [irrigation_table], line @ (entry 1 arable_summer, psi_wet, not above psi_dry)",
       "the value 4 is out of range; accepted are values from 0 to 3 m"},
      {"snow model switched by -1", Program::halvovcz, "[snow_model]\n1               flow control",
       "[snow_model]\n-1              flow control", 17,
       "section [snow_model], line @ (flow control parameter)",
       "the value -1 is out of range; accepted are values from 0 to 1",
       "-1              flow control"},
      {"latitude of 95 degrees", Program::halvovzo, "48.5    latitude", "95      latitude", 17,
       "section [coordinates], line @ (geographic latitude)",
       "the value 95 is out of range; accepted are values from -90 to 90 deg"},
      {"interception storage grids read by code 2", Program::halvovzo,
       "1               read the storage grids: the canopy's water and snow at the year's "
       "end (scripts/make-example.py --start-state)\n# Snow",
       "2               read the storage grids: the canopy's water and snow at the year's "
       "end (scripts/make-example.py --start-state)\n# Snow",
       17,
       "section [interception_model], line @ (readgrid parameter)",
       "the value 2 is out of range; accepted are values from 0 to 1"},
      {"channel storage constant of 1e30 hours", Program::halvovzo,
       "OL 2 (kh=2.0,", "OL 2 (kh=1e30,", 17, "section [routing_model], line @ (TG 3, OL 2, kh)",
       "the value 1e+30 is out of range; accepted are values above 0 to 1e+06 h"},
      {"reservoir outflow of -3 m3/s in its rule", Program::halvovzo, "600000   3.0",
       "600000   -3", 17,
       "section [abstraction_rule_reservoir_1], line @ (table point 4, rule column 1)",
       "the value -3 is out of range; accepted are values from 0 to 1e+06 m3/s"},
      {"abstracted share of 2", Program::halvovzo, "extern abstraction_1.txt 0.05 0.1 0.2",
       "extern abstraction_1.txt 0.05 2 0.2", 17,
       "section [routing_model], line @ (AL 1, abstracted fraction)",
       "the value 2 is out of range; accepted are values from 0 to 1"},
      {"macropore share of 1e30", Program::halvovcz, "0.2             share of the excess",
       "1e30            share of the excess", 17,
       "section [infiltration_model], line @ (share P of the excess seeping through macropores",
       "the value 1e+30 is out of range; accepted are values from 0 to 1"},
      {"a conductivity of 3e30 m/s in the soil table", Program::halvovzo,
       "ksat = 5e-6 3e-6 1e-6", "ksat = 5e-6 3e30 1e-6", 29,
       "section [soil_table], entry 1 loam, ksat (horizon 2)",
       "the value 3e+30 is out of range; accepted are values from 0 to 1 m/s"},
      {"a convergence limit of the soil column above 1", Program::halvovzo,
       "max_error = 1e-5", "max_error = 1e30", 17,
       "section [unsatzon_tuning], line @ (max_error)",
       "the value 1e+30 is out of range; accepted are values above 0 to 1"},
      {"a negative write code of an interpolated grid", Program::halvovzo,
       "temperature.asc result grid\n73 ", "temperature.asc result grid\n-73", 17,
       "section [temperature], line @ (grid write code for result grid)",
       "the value -73 is out of range; accepted are whole numbers from 0",
       "-73             write code"},
  };
  for (const RangeCase& c : cases) expectStopWithItsPlace(c);
}

}  // namespace
