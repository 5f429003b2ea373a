// The example's river cells of the valley and of the lake under weather and
// irrigation that move their columns within a day: a storm that fills a
// valley column above its river bottom, a lake that rises over its edge and
// falls off it again, a lake the irrigation draws empty. Each run covers a
// few weeks from the example's stored state with its weather or its claims
// changed, and writes for every valley and lake river cell its day's river
// exfiltration, the level its river drains it to and the water in its
// column.
//
// The river takes the water that stands above that level as the bed's
// conductance lets it, on the day it stands there: no cell gives nothing on
// a day that starts with its column full above its drain level, and none
// gives a day's lump after a quiet day. The valley's bed drains a column a
// metre above it within hours, faster than a daily step: the column takes
// sub-steps, so water that fills it within a day reaches the river that day.
// The lake's bed is sealed (a tenth of the valley's conductance), so a lake
// that falls off a cell, or is drawn empty within a day, leaves a bed that
// gives its water up over days. Frozen banks keep their ice: only liquid
// water leaves a column for its river, so a hard frost or a cold snowy
// winter gives the rivers no day's lump, and a thawing bank gives its river
// its water as the thaw makes it liquid.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/example_weathers.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::coldSnowyWinter;
using halvo_test::hardFrostThenAThaw;
using halvo_test::lateFrostThenAMildThaw;
using halvo_test::longFrostThenAColdRain;
using halvo_test::readTextFile;
using halvo_test::writeTextFile;

constexpr int kGridColumns = 80;
constexpr double kGridLeft = 3500000.0;  // [m] of the grids
constexpr double kGridTop = 5606000.0;   // [m]
constexpr double kGridCellSize = 100.0;  // [m]
// Water in a saturated column of the valley's and the lake's soil [mm], as
// the statistics of the water in the soil column count it.
constexpr double kFullColumn = 1884.0;
constexpr double kQuietDay = 1.0;    // [mm] of exfiltration
constexpr double kLump = 50.0;       // [mm] of exfiltration
constexpr double kDrainDepth = 0.1;  // [m] of a full column above its drain level
// A river cell saws with this many day-to-day changes in a row, each larger
// than kSawSize and each against the one before.
constexpr int kSawTurns = 4;
constexpr double kSawSize = 10.0;  // [mm] of exfiltration
// The lake's four river cells from its upper edge down (row, column counted
// from 0), the deepest where its level-volume table holds nothing.
constexpr int kLakeRows[] = {36, 37, 38, 39};
constexpr int kLakeColumn = 39;

struct Date {
  int day, month;
};

// One river cell's days: its exfiltration [mm], the level its river drains
// it to [m a.s.l.] and the water in its column [mm] at each day's end.
struct RiverCellDays {
  int row = 0, column = 0;  // counted from 0
  double ground = 0.0;      // [m a.s.l.]
  std::vector<double> exfiltration, drainLevel, water;
  std::string name() const {
    return "(" + std::to_string(row) + ", " + std::to_string(column) + ")";
  }
};

struct Window {
  const char* what;
  Date start, end;
  double rainFactor;  // precipitation of the example times this
  // Every cell outside the lake claims this (nullptr: the example's
  // irrigation): "starting from 6 1 with 400 mm 30 times every 3 days".
  const char* claim;
  int rainShift = 0;  // [d] the example's precipitation falls this many days later
  // Changes the weather of the copy in its folder (nullptr: the example's).
  void (*weather)(const fs::path& folder) = nullptr;
  int soilMethod = 2;  // of [unsatzon_model]: 2 the fixed step, 3 the dynamic one
};

std::string dateText(int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%d-%02d", month, day);
  return text;
}

// Multiplies every station's precipitation in the example's station file
// and moves it `shift` days later (the year's last days to its start).
void changePrecipitation(const fs::path& file, double factor, int shift) {
  std::istringstream in(readTextFile(file.string()));
  std::vector<std::string> lines;
  std::vector<std::size_t> days;  // indices of the dated lines
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("2003", 0) == 0) days.push_back(lines.size());
    lines.push_back(line);
  }
  const auto n = static_cast<long>(days.size());
  std::vector<std::string> changed = lines;
  for (long d = 0; d < n; ++d) {
    std::istringstream date(lines[days[static_cast<std::size_t>(d)]]);
    std::istringstream values(lines[days[static_cast<std::size_t>(((d - shift) % n + n) % n)]]);
    std::string word, line;
    for (int i = 0; i < 4 && date >> word; ++i) line += (i > 0 ? " " : "") + word;
    for (int i = 0; values >> word; ++i) {
      if (i < 4) continue;
      if (std::stod(word) >= 0.0) word = std::to_string(std::stod(word) * factor);
      line += " " + word;
    }
    changed[days[static_cast<std::size_t>(d)]] = line;
  }
  std::string out;
  for (const std::string& line : changed) out += line + "\n";
  writeTextFile(file.string(), out);
}

// The example's irrigation grid with code 1 on every cell of the basin
// outside the lake.
void irrigateEveryCellOutsideTheLake(const fs::path& folder) {
  const std::vector<double> zones = halvo_test::asciiGridValues((folder / "zone.asc").string());
  const std::vector<double> lake =
      halvo_test::asciiGridValues((folder / "lake_codes.asc").string());
  std::istringstream header(readTextFile((folder / "zone.asc").string()));
  std::string text;
  for (int i = 0; i < 6; ++i) {
    std::string line;
    std::getline(header, line);
    text += line + "\n";
  }
  for (std::size_t i = 0; i < zones.size(); ++i) {
    text += zones[i] > 0.0 && !(lake[i] > 0.0) ? "1" : "0";
    text += (i + 1) % kGridColumns == 0 ? "\n" : " ";
  }
  writeTextFile((folder / "irrigation.asc").string(), text);
}

class ExampleRiverCells : public ::testing::Test {
 protected:
  // Runs the example over the window and returns its river cells' days,
  // dated by "M-DD".
  std::vector<RiverCellDays> run(const Window& w) {
    const fs::path folder = root.path() / w.what;
    fs::create_directories(folder / "output");
    halvo_test::copyExampleBasin(folder);
    std::string control = readTextFile((folder / "small_basin.ctl").string());
    halvo_test::setRunStart(control, w.start.day, w.start.month);
    halvo_test::setRunEnd(control, w.end.day, w.end.month);
    if (w.rainFactor != 1.0 || w.rainShift != 0) {
      changePrecipitation(folder / "precipitation.dat", w.rainFactor, w.rainShift);
    }
    if (w.claim != nullptr) {
      irrigateEveryCellOutsideTheLake(folder);
      halvo_test::replaceOnce(control, "starting from 6 1 with 4 mm 30 times every 3 days",
                              w.claim);
    }
    if (w.soilMethod == 3) {
      halvo_test::replaceOnce(control, "\n2               method: finite differences",
                              "\n3               method: finite differences");
      halvo_test::replaceOnce(control, "soil_storage.txt  name of the storage content file\n",
                              "soil_storage.txt  name of the storage content file\n"
                              "60              minimum dynamic time step [s]\n"
                              "soil_substeps.sta 0\nsubsteps.asc\n0\n");
    }
    // A fourth point table: every valley and lake river cell.
    const auto coordinates = halvo_test::patternMatches(
        control,
        "filename = valley_exfiltration.txt;[^{]*\\{[^}]*Xcoords =([^;]*);\\s*Ycoords =([^;]*);");
    EXPECT_EQ(coordinates.size(), 1u) << "the valley's river cells in the control file";
    if (coordinates.size() != 1) return {};
    std::string xs = coordinates[0][1], ys = coordinates[0][2];
    for (int row : kLakeRows) {
      xs += ", " + std::to_string(kGridLeft + (kLakeColumn + 0.5) * kGridCellSize);
      ys += ", " + std::to_string(kGridTop - (row + 0.5) * kGridCellSize);
    }
    std::string entities;
    for (const char* each : {"river_exfiltration EX", "river_drain_level DL", "SB_2_grid SB"}) {
      std::istringstream words(each);
      std::string id, symbol;
      words >> id >> symbol;
      entities += "  entity { ID = " + id + "; Symbol = " + symbol + "; Xcoords = " + xs +
                  "; Ycoords = " + ys + "; }\n";
    }
    halvo_test::replaceOnce(control, "numfiles = 3;", "numfiles = 4;");
    // Right after the last block: an empty line would open another block.
    halvo_test::replaceOnce(control, "}\n\n# The snow survey",
                            "}\n{ filename = river_cells.txt; header = river_cells;\n" + entities +
                                "}\n\n# The snow survey");
    writeTextFile((folder / "small_basin.ctl").string(), control);
    if (w.weather != nullptr) w.weather(folder);
    if (HasFailure()) return {};
    const auto result =
        halvo_test::runHalvovzoIn(folder, "small_basin.ctl", halvo_test::kTwoPassiveThreads);
    EXPECT_EQ(result.exitCode, 0) << halvo_test::outputTail(result.output);
    if (result.exitCode != 0) return {};
    return cellsOf(readTextFile((folder / "output" / "river_cells.txt").string()),
                   halvo_test::asciiGridValues((folder / "dem.asc").string()));
  }

  // The cells of the point table (symbol/column/row counted from 1 in its
  // first heading) and its days.
  std::vector<RiverCellDays> cellsOf(const std::string& table, const std::vector<double>& dem) {
    std::istringstream lines(table);
    std::string heading;
    std::getline(lines, heading);
    const std::vector<std::string> columns = halvo_test::headingWords(table);
    std::map<std::pair<int, int>, std::size_t> index;
    std::vector<RiverCellDays> cells;
    for (std::size_t i = 4; i < columns.size(); ++i) {
      int column = 0, row = 0;
      if (std::sscanf(columns[i].c_str() + columns[i].find('/'), "/%d/%d", &column, &row) != 2) {
        continue;
      }
      const auto key = std::make_pair(row - 1, column - 1);
      if (index.count(key) == 0) {
        index[key] = cells.size();
        RiverCellDays cell;
        cell.row = row - 1;
        cell.column = column - 1;
        cell.ground = dem[static_cast<std::size_t>(cell.row * kGridColumns + cell.column)];
        cells.push_back(cell);
      }
    }
    dates.clear();
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("2003", 0) != 0) continue;
      std::istringstream row(line);
      int year = 0, month = 0, day = 0, hour = 0;
      row >> year >> month >> day >> hour;
      dates.push_back(dateText(month, day));
      for (std::size_t i = 4; i < columns.size(); ++i) {
        double value = 0.0;
        row >> value;
        int column = 0, r = 0;
        std::sscanf(columns[i].c_str() + columns[i].find('/'), "/%d/%d", &column, &r);
        RiverCellDays& cell = cells[index[{r - 1, column - 1}]];
        const char symbol = columns[i][0];
        if (symbol == 'E') {
          cell.exfiltration.push_back(value);
        } else if (symbol == 'D') {
          cell.drainLevel.push_back(value);
        } else {
          cell.water.push_back(value);
        }
      }
    }
    EXPECT_GT(cells.size(), 100u) << "the valley's and the lake's river cells";
    EXPECT_GT(dates.size(), 15u);
    return cells;
  }

  // Days that start with a cell's column full at least kDrainDepth above
  // its drain level and on which its river takes nothing.
  std::string fullColumnsGivingNothing(const std::vector<RiverCellDays>& cells) const {
    std::string found;
    for (const RiverCellDays& c : cells) {
      for (std::size_t d = 1; d < dates.size(); ++d) {
        if (c.water[d - 1] >= kFullColumn - 0.5 && c.drainLevel[d] <= c.ground - kDrainDepth &&
            !(c.exfiltration[d] > 0.0)) {
          found += " " + c.name() + " on " + dates[d];
        }
      }
    }
    return found;
  }

  // Days on which a cell gives its river more than kLump after a day under
  // kQuietDay.
  std::string lumpsAfterQuietDays(const std::vector<RiverCellDays>& cells) const {
    std::string found;
    for (const RiverCellDays& c : cells) {
      for (std::size_t d = 1; d < dates.size(); ++d) {
        if (c.exfiltration[d - 1] < kQuietDay && c.exfiltration[d] > kLump) {
          char text[96];
          std::snprintf(text, sizeof text, " %s on %s (%.1f, %.1f mm)", c.name().c_str(),
                        dates[d].c_str(), c.exfiltration[d - 1], c.exfiltration[d]);
          found += text;
        }
      }
    }
    return found;
  }

  // Cells whose river exfiltration saws: kSawTurns day-to-day changes in a
  // row, each larger than kSawSize and each against the one before.
  std::string sawingCells(const std::vector<RiverCellDays>& cells) const {
    std::string found;
    for (const RiverCellDays& c : cells) {
      const std::vector<double>& e = c.exfiltration;
      int turns = 0;
      for (std::size_t d = 1; d < e.size(); ++d) {
        const double change = e[d] - e[d - 1];  // [mm]
        const bool against = turns > 0 && (change > 0.0) != (e[d - 1] - e[d - 2] > 0.0);
        turns = std::fabs(change) > kSawSize ? (against ? turns + 1 : 1) : 0;
        if (turns == kSawTurns) {
          const std::size_t first = d - kSawTurns;
          std::string days;
          for (std::size_t i = first; i <= d; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, " %.1f", e[i]);
            days += text;
          }
          found += " " + c.name() + " from " + dates[first] + ":" + days + " mm;";
          break;
        }
      }
    }
    return found;
  }

  // Runs the window and checks every river cell's days: no day with a full
  // column giving nothing, no lump after a quiet day.
  std::vector<RiverCellDays> runAndCheck(const Window& w) {
    std::vector<RiverCellDays> cells = run(w);
    if (cells.empty()) return cells;
    EXPECT_EQ(fullColumnsGivingNothing(cells), "");
    EXPECT_EQ(lumpsAfterQuietDays(cells), "");
    return cells;
  }

  halvo_test::TempDir root;
  std::vector<std::string> dates;  // "M-DD" of the table's days
};

// Precipitation doubled: storms in late August fill valley columns above
// their river bottom within a day, while their tables, which rise in a day
// only within their own layer, stay at the bottom. On the old exchange,
// which drained the table the column last put, three valley cells gave
// nothing on 1 September with their columns full and 73 to 97 mm the day
// after, and the lake's edge gave nothing with its column full.
TEST_F(ExampleRiverCells, AStormFillingAValleyColumnReachesTheRiverOnTheDayTheColumnStandsFull) {
  runAndCheck({"precipitation doubled", {15, 8}, {10, 9}, 2.0, nullptr});
}

// Precipitation half as much again: the lake rises over its upper edge in
// early December and falls off it again. On the old exchange, which
// compared the table the column last put (a metre down: the pond soaked
// the column from above) with the lake, the edge gave nothing on 4
// December with its column full 0.4 m above the lake and 143 mm the day
// after.
TEST_F(ExampleRiverCells, TheLakesEdgeGivesItsWaterAsTheLakeFallsOffIt) {
  runAndCheck({"precipitation half as much again", {15, 11}, {15, 12}, 1.5, nullptr});
}

// The example's precipitation 60 days later: the lake falls off its edge in
// mid-March, some 0.3 m a day. On the old exchange, which compared the
// table the column last put with the lake, the cell below the edge gave
// nothing for the days the lake stood below its ground and then 82 mm in a
// day (13 March).
TEST_F(ExampleRiverCells, TheColumnsBelowTheLakesEdgeFollowTheLakeDownInMarch) {
  runAndCheck({"precipitation 60 days later", {1, 1}, {31, 3}, 1.0, nullptr, 60});
}

// Precipitation doubled from the year's start: the lake falls off its
// edge by more than 0.3 m a day in April and June. Through a bed as
// conductive as the valley's, the edge cells gave nothing while the lake
// stood over them and then the water of their column above the lake's new
// level in a day (60 mm on 11 April, 52 mm on 14 June).
TEST_F(ExampleRiverCells, TheLakesBedGivesItsWaterOverDaysAsTheLakeFallsOffItsEdge) {
  runAndCheck({"precipitation doubled from January", {1, 1}, {20, 6}, 2.0, nullptr});
}

// Every cell outside the lake claims 30 mm every day from 1 June: the
// claims draw the lake down on 1 June and keep it low. Through a bed as
// conductive as the valley's, its river cells gave nothing while the lake
// stood over them and then their column's water above the river bottom
// in a day (120 and 140 mm on 2 June).
TEST_F(ExampleRiverCells, ALakeDrawnDownEveryDayGivesItsBedsWaterOverDays) {
  runAndCheck({"30 mm a day", {25, 5}, {20, 6}, 1.0,
               "starting from 6 1 with 30 mm 200 times every 1 days"});
}

// Every cell outside the lake claims 30 mm every day from 1 July: the
// valley's columns stay wet into the winter, and early December's rain
// saturates their upper layers over a river layer the aquifer keeps
// drawing, so the water stands perched for days and then fills the river
// layer within a day. With one water sub-step a day the river saw that
// water only the next day, all of it: the valley cell below the lake gave
// 60 mm on 6 December after 0.5 mm (in the year's run two cells further
// down, 69 and 63 mm on 5 and 7 December).
TEST_F(ExampleRiverCells, AValleyColumnFilledWithinADayGivesItsWaterThatDay) {
  runAndCheck({"30 mm a day from July", {20, 6}, {15, 12}, 1.0,
               "starting from 7 1 with 30 mm 184 times every 1 days"});
}

// Every cell outside the lake claims 400 mm every third day from 1 June:
// on 1 June the claims draw the lake empty. A lake that holds no water
// stands at its lowest cell's ground: that cell's river is the lake's
// bottom, and its column, saturated under the lake, keeps its water (133 mm
// went to its river on 2 June while the lake's empty surface was taken for
// the river bottom below it). The cells above it drain to their own river
// bottoms as the sealed bed lets them, over days (through a bed as
// conductive as the valley's: 120 and 140 mm on 2 June).
TEST_F(ExampleRiverCells, ALakeDrawnEmptyStandsAtItsLowestCellsGround) {
  const std::vector<RiverCellDays> cells =
      runAndCheck({"the lake drawn empty", {25, 5}, {10, 6}, 1.0,
                   "starting from 6 1 with 400 mm 30 times every 3 days"});
  if (cells.empty()) return;
  for (const RiverCellDays& c : cells) {
    if (c.row != kLakeRows[3] || c.column != kLakeColumn) continue;
    for (std::size_t d = 0; d < dates.size(); ++d) {
      EXPECT_LT(c.exfiltration[d], kQuietDay) << "the lake's deepest cell on " << dates[d];
    }
    return;
  }
  ADD_FAILURE() << "the lake's deepest river cell is not in the table";
}

// Three weeks of -15 deg C freeze the valley's banks (the freezing draws
// water up until the top layers hold their saturated water content of ice
// and water), then 80 mm of rain at +8 deg C and a week at +6 deg C. The
// banks keep their ice until it thaws, and give their rivers the water as
// the thaw makes it liquid: no day's lump, and by mid-April the valley's
// and the lake's river cells give their rivers nearly what they gave before
// the frost. While the river counted ice as water, 21 valley cells gave 82
// to 96 mm in a day after a day under 1 mm from 5 to 11 February (cell
// (4, 40) 0.4 then 89 mm on 8 February).
TEST_F(ExampleRiverCells, FrozenBanksGiveTheirRiverTheirWaterAsTheyThaw) {
  const std::vector<RiverCellDays> cells = runAndCheck(
      {"hard frost then a thaw", {1, 1}, {15, 4}, 1.0, nullptr, 0, hardFrostThenAThaw});
  if (cells.empty()) return;
  // [mm a day] of all cells, over the first ten days and the last ten.
  double before = 0.0, after = 0.0;
  for (const RiverCellDays& c : cells) {
    for (std::size_t d = 0; d < 10; ++d) before += c.exfiltration[d] / 10.0;
    for (std::size_t d = dates.size() - 10; d < dates.size(); ++d) {
      after += c.exfiltration[d] / 10.0;
    }
  }
  EXPECT_GT(after, 0.9 * before) << "the thawed banks give their rivers " << after
                                 << " mm a day, before the frost " << before;
}

// Under the dynamic time step (soil method 3), two months at -8 deg C with
// 16 mm of snow a day: the snow stays on the ground, the banks freeze under
// it (the soil's heat sees the air through the snow), and no river cell
// gives a day's lump in mid-frost. While the river counted ice as water,
// 18 valley cells gave 104 to 123 mm in a day after a dry one from 20 to
// 28 February.
TEST_F(ExampleRiverCells, AColdSnowyWinterKeepsTheBanksIceUnderTheDynamicStep) {
  runAndCheck({"cold snowy winter", {1, 1}, {15, 3}, 1.0, nullptr, 0, coldSnowyWinter, 3});
}

// Seven weeks of frost over the aquifer, then 60 mm of rain at +1 deg C and
// a week at +1 deg C: the river's layer and the layers above it stay frozen
// while the aquifer below keeps the valley's columns full. The river drains
// the step's water from the table the aquifer exchanges with, so that what
// the aquifer gives for the river reaches it, and the river cells recede
// smoothly through the thaw. While the river drained the table its liquid
// water held and the aquifer gave the column water for the table that ice
// and water fill, the frozen columns filled to the ground and emptied every
// other day: from 5 to 16 March ten valley cells swung by some 30 mm a day
// (cell (27, 40) 45.7, 23.6, 55.6, 24.0, 55.2 mm on 5 to 9 March, where it
// gives a steady 53 mm).
TEST_F(ExampleRiverCells, ThawingBanksOverAFullAquiferGiveTheirRiverASmoothRecession) {
  const std::vector<RiverCellDays> cells = runAndCheck(
      {"long frost then a cold rain", {1, 1}, {20, 3}, 1.0, nullptr, 0, longFrostThenAColdRain});
  if (cells.empty()) return;
  EXPECT_EQ(sawingCells(cells), "");
}

// Another frost and thaw over the aquifer: February and March's first
// twenty days at -18 deg C, then 30 mm at +3 deg C and ten days at +3 deg C.
TEST_F(ExampleRiverCells, BanksThawingAfterALateFrostGiveTheirRiverASmoothRecession) {
  const std::vector<RiverCellDays> cells = runAndCheck(
      {"late frost then a mild thaw", {1, 1}, {10, 4}, 1.0, nullptr, 0, lateFrostThenAMildThaw});
  if (cells.empty()) return;
  EXPECT_EQ(sawingCells(cells), "");
}

}  // namespace
