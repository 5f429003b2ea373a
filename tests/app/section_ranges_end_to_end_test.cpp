// Both programs on the example basin (three days of its weather) with one
// number of a set-up section, a sub-model's switch or the routing
// descriptions and rules outside the values it can have: each run stops with
// the code of its section and a FATAL entry that names the user's control
// file, the section, the line and the key (or the item), the value and the
// accepted values. An integer item is its whole word: "-1e30" is no -1.

#include <gtest/gtest.h>

#include <string>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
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

struct Case {
  const char* what;
  Program program;
  const char* from;  // text of the control file replaced
  const char* to;
  int code;
  const char* place;   // after "control file <name>, "; "@" stands for the value's line
  const char* reason;  // the value and the accepted values
  const char* valueLine = nullptr;  // a text of the value's line, when `to` does not begin it
};

TEST(SectionRangesEndToEnd, ANumberOutsideItsRangeStopsTheRunWithItsPlace) {
  const Case cases[] = {
      {"irrigation switched by -1e30", Program::halvovzo,
       "[irrigation]\n1               flow control", "[irrigation]\n-1e30           flow control",
       17, "section [irrigation], line @ (irrigation switch in [irrigation])",
       "the value -1e30 is out of range; accepted are whole numbers from 0 to 1",
       "-1e30           flow control"},
      {"snow model switched by -1", Program::halvovcz, "[snow_model]\n1               flow control",
       "[snow_model]\n-1              flow control", 17,
       "section [snow_model], line @ (flow control parameter)",
       "the value -1 is out of range; accepted are values from 0 to 1",
       "-1              flow control"},
      {"latitude of 95 degrees", Program::halvovzo, "48.5    latitude", "95      latitude", 17,
       "section [coordinates], line @ (geographic latitude)",
       "the value 95 is out of range; accepted are values from -90 to 90 deg"},
      {"interception storage grids read by code 2", Program::halvovzo,
       "0               read the storage grids from files (1) or start empty (0)\n# Snow",
       "2               read the storage grids from files (1) or start empty (0)\n# Snow", 17,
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
       "section [infiltration_model], line @ (Durch Makroporen versickernder Anteil P",
       "the value 1e+30 is out of range; accepted are values from 0 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    const std::string control = basin.controlFile(c.program);
    basin.replace(control, c.from, c.to);
    const std::string text = readTextFile(basin.file(control));
    const int line = lineOf(text, c.valueLine != nullptr ? c.valueLine : c.to);
    const BadInputRun run = basin.run(c.program);
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    EXPECT_EQ(run.exitCode, c.code) << halvo_test::outputTail(run.output);
    std::string place = "control file " + control + ", " + c.place;
    const std::size_t at = place.find('@');
    if (at != std::string::npos) place.replace(at, 1, std::to_string(line));
    bool found = false;
    std::string all;
    for (const std::string& reason : halvo_test::fatalReasons(run.diagnostics)) {
      found = found || (contains(reason, place) && contains(reason, c.reason));
      all += reason + "\n";
    }
    EXPECT_TRUE(found) << "no FATAL entry with \"" << place << "\" and \"" << c.reason
                       << "\" among:\n"
                       << all;
  }
}

}  // namespace
