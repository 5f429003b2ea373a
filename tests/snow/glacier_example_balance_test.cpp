// halvovzo on the glacier example (examples/glacier_basin) with its soil
// model: every calendar year, which holds one yearly glacier update (30
// September), closes its water balance in each subbasin over every store:
// the snow beside the ice, the snow and firn on it (each weighted by its
// part of the cell), the soil under the ice-free part, and the glacier
// runoff stores. Water enters as precipitation, as ice melt and as soil
// water freed where the ice retreated (soil_sb2_immo.sta); it leaves as
// glacier runoff, as the soil's runoff and as firn whose oldest level turns
// into ice at the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;

using halvo_test::kGridNodata;
constexpr int kSubbasins = 2;
constexpr int kFirnLevels = 5;  // levels 1..5 after the total in level 0
constexpr double kTolerance = 1.0;  // [mm] per subbasin and year

class GlacierBalanceRun {
 public:
  GlacierBalanceRun() {
    using halvo_test::replaceOnce;
    halvo_test::copyGlacierExample(folder.path());
    const std::string path = folder.file("glacier_basin.ctl");
    std::string control = readTextFile(path);
    replaceOnce(control, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    // Write codes: 2 every step, 7 at the end of every year, 30 the sum of
    // every month (the update comes at the end of September).
    const std::pair<const char*, const char*> codes[] = {
        {"firn.stk        name of the firn stack\n3 ", "2 "},
        {"firn_melt.asc   name of the firn grid for the firn melt\n0 ", "2 "},
        {"sb1.asc         soil water content of the profile\n0 ", "7 "},
        {"qd.asc          direct flow\n0 ", "30 "},
        {"qi.asc          interflow\n0 ", "30 "},
        {"deltagw.asc     baseflow\n0 ", "30 "}};
    for (const auto& [line, code] : codes) {
      std::string from(line);
      replaceOnce(control, from, from.substr(0, from.size() - 2) + code);
    }
    halvo_test::writeTextFile(path, control);
    result = halvo_test::runHalvovzoIn(folder.path(), "glacier_basin.ctl",
                                       "OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=2");
    for (double z : halvo_test::asciiGridValues(folder.file("zone.asc"))) zones.push_back(z);
  }
  std::vector<double> grid(const std::string& name) const {
    std::vector<double> values = halvo_test::doubleGridValues(folder.file("output/" + name));
    EXPECT_EQ(values.size() % zones.size(), 0u) << name;
    if (values.empty()) ADD_FAILURE() << "no grid " << name;
    for (double& v : values) v = v == kGridNodata ? 0.0 : v;
    return values;
  }
  std::vector<double> dated(const std::string& stem, int year, int month, int day) const {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d.024", year, month, day);
    return grid(stem + stamp);
  }
  // Rows of a statistics table: date → the values of the two subbasins.
  using Rows = std::map<std::array<int, 3>, std::array<double, kSubbasins>>;
  Rows table(const std::string& name) const {
    Rows rows;
    std::istringstream lines(readTextFile(folder.file("output/" + name)));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      int y = 0, m = 0, d = 0, h = 0;
      std::array<double, kSubbasins> v{};
      if (words >> y >> m >> d >> h >> v[0] >> v[1]) rows[{y, m, d}] = v;
    }
    return rows;
  }
  int subbasin(std::size_t cell) const { return static_cast<int>(zones[cell]); }
  bool inSubbasin(std::size_t cell) const { return zones[cell] >= 1 && zones[cell] <= kSubbasins; }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
  std::vector<double> zones;
};

double share(double f) { return std::clamp(f, 0.0, 1.0); }

TEST(GlacierExampleBalance, EveryYearClosesInEachSubbasinOverEveryStore) {
  const GlacierBalanceRun run;
  ASSERT_EQ(run.result.exitCode, 0) << halvo_test::outputTail(run.result.output);
  std::array<double, kSubbasins + 1> cells{};
  for (std::size_t i = 0; i < run.zones.size(); ++i) {
    if (run.inSubbasin(i)) cells[static_cast<std::size_t>(run.subbasin(i))] += 1.0;
  }
  // Per subbasin [mm]: adds `value` of cell i.
  using PerSubbasin = std::array<double, kSubbasins + 1>;
  const auto add = [&](PerSubbasin& sum, std::size_t i, double value) {
    if (!run.inSubbasin(i)) return;
    const auto s = static_cast<std::size_t>(run.subbasin(i));
    sum[s] += value / cells[s];
  };
  // The stores at the end of a year.
  const auto stores = [&](int year) {
    const std::vector<double> u = run.dated("glacier_fraction", year, 12, 31),
                              free = run.dated("snow_storage", year, 12, 31),
                              onIce = run.dated("snow_on_glacier", year, 12, 31),
                              firn = run.dated("firn", year, 12, 31),
                              soil = run.dated("sb1", year, 12, 31);
    PerSubbasin sum{};
    for (std::size_t i = 0; i < run.zones.size(); ++i) {
      const double f = share(u[i]);
      add(sum, i, (1.0 - f) * (free[i] + soil[i]) + f * (onIce[i] + firn[i * (kFirnLevels + 1)]));
    }
    return sum;
  };
  const auto rain = run.table("p_rain.sta"), snow = run.table("p_snow.sta"),
             iceMelt = run.table("qice.sta"), glacierRunoff = run.table("qglac.sta"),
             freedSoil = run.table("soil_sb2_immo.sta");
  for (int year = 2001; year <= 2003; ++year) {
    SCOPED_TRACE(year);
    const std::vector<double> uBefore = run.dated("glacier_fraction", year - 1, 12, 31),
                              uAfter = run.dated("glacier_fraction", year, 12, 31);
    PerSubbasin in{}, out{};
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= daysInMonth(month, year); ++day) {
        const std::array<int, 3> date = {year, month, day};
        for (const auto* t : {&rain, &snow, &iceMelt, &freedSoil, &glacierRunoff}) {
          ASSERT_EQ(t->count(date), 1u) << month << "-" << day;
        }
        for (std::size_t s = 1; s <= kSubbasins; ++s) {
          in[s] += rain.at(date)[s - 1] + snow.at(date)[s - 1] + iceMelt.at(date)[s - 1] +
                   freedSoil.at(date)[s - 1];
          out[s] += glacierRunoff.at(date)[s - 1];
        }
      }
      // The soil's runoff from the ice-free part of its cells, whose share
      // changes at the end of September.
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "_%04d%02d.sum", year, month);
      const std::vector<double> qd = run.grid(std::string("qd") + stamp),
                                qi = run.grid(std::string("qi") + stamp),
                                qb = run.grid(std::string("deltagw") + stamp);
      const std::vector<double>& u = month <= 9 ? uBefore : uAfter;
      for (std::size_t i = 0; i < run.zones.size(); ++i) {
        add(out, i, (1.0 - share(u[i])) * (qd[i] + qi[i] + qb[i]));
      }
    }
    // The oldest firn level as it was at the update turns into ice: what
    // the level held the day before, less what the update day's firn melt
    // took from it once the younger levels were gone.
    const std::vector<double> firn = run.dated("firn", year, 9, 29),
                              firnMelt = run.dated("firn_melt", year, 9, 30);
    for (std::size_t i = 0; i < run.zones.size(); ++i) {
      const double* levels = &firn[i * (kFirnLevels + 1)];
      double younger = 0.0;
      for (int k = 1; k < kFirnLevels; ++k) younger += levels[k];
      const double oldest = levels[kFirnLevels] - std::max(0.0, firnMelt[i] - younger);
      add(out, i, share(uBefore[i]) * oldest);
    }
    const PerSubbasin start = stores(year - 1), end = stores(year);
    for (std::size_t s = 1; s <= kSubbasins; ++s) {
      // The glacier runoff stores hold less than 20 days of their winter
      // outflow at the year's end, which the balance leaves out.
      EXPECT_LT(glacierRunoff.at({year, 12, 31})[s - 1], 0.02) << "subbasin " << s;
      EXPECT_NEAR(end[s] - start[s], in[s] - out[s], kTolerance)
          << "subbasin " << s << ": in " << in[s] << " mm, out " << out[s] << " mm";
    }
  }
}

}  // namespace
