/*
 * Turns a few settings into the text of a model section, writes that text to the control file and
 * constructs the model from it. A test adds its input grids first, then calls build, and only
 * after that reads or sets the grids the model registers itself. From there it sets one cell, runs
 * the model on it and reads the same cell back.
 */
#pragma once
// The interception model on the 2 x 3 basin of the evapotranspiration tests:
// its section, written by `InterceptionSection`, and a fixture that adds
// the evapotranspiration model's per-layer grids and builds the model.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "et_model_fixture.h"
#include "evaporation/interception_model.h"
#include "tables/landuse_record.h"

namespace et_test {

struct InterceptionSection {
  int flowControl = 1;
  std::string method = "11";
  std::string thickness = "0.3";
  // Canopy snow (methods above 20): minimum LAI, minimum z0, LAI scaling.
  std::string canopyMinima = "1.0 minimum LAI\n0.05 minimum z0\n1.0 LAI scaling";
  std::string text() const {
    std::string t = "[interception_model]\n" + std::to_string(flowControl) +
                    " flow control\n1440 time interval\n";
    for (const std::string& line :
         {method + " method", std::string("tf.grd"), std::string("0"),
          std::string("tf.sta 0"), std::string("ei.grd"), std::string("0"),
          std::string("ei.sta 0"), std::string("is.grd"), std::string("0"),
          std::string("is.sta 0"), thickness + " thickness", std::string("0 readgrid")}) {
      t += line + "\n";
    }
    const int code = std::atoi(method.c_str());
    const auto groups = [&t](int first, int last) {
      // Each group is three lines: grid name, write code 0 and statistics name.
      for (int g = first; g <= last; ++g) {
        const std::string n = std::to_string(g);
        t += "scn" + n + ".grd\n0\nscn" + n + ".sta 0\n";
      }
    };
    // Method "11" gets no canopy lines, "21" gets groups 1 to 10 and the minima, and "32" gets
    // groups 11 to 14 after the minima as well.
    if (code > 20) {
      groups(1, 10);
      t += canopyMinima + "\n";
    }
    if (code > 30) groups(11, 14);
    return t + "\n[after]\n1\n";
  }
};

class InterceptionTest : public ::testing::Test, public EtBasin {
 protected:
  InterceptionTest() {
    landuse.assign(2, LanduseRecord{});
    // The settings keep a raw pointer into the vector, so tests may change its records but must
    // not resize it.
    settings.landuseTable = landuse.data();
    addGrid("precipitation", 0.0);
    addGrid("snowcover_outflow", 0.0);
  }
  // The ET model's per-layer grids for layers 0..n.
  void addEtGrids(int layers) {
    for (int k = 0; k <= layers; ++k) {
      const std::string n = std::to_string(k);
      addGrid("pot_transpiration" + n, 0.0);
      addGrid("potential_InterceptionEvap" + n, 0.0);
      addGrid("real_transpiration" + n, 0.0);
    }
  }
  std::unique_ptr<interzeptionsmodellklasse> build(const InterceptionSection& section,
                                                   int& error) {
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    // Overwrites the caller's value, so a constructor that never sets the code cannot pass for
    // success, which is 0.
    error = -1;
    return std::make_unique<interzeptionsmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                       "interception_model", settings);
  }
  std::unique_ptr<interzeptionsmodellklasse> build(const InterceptionSection& section) {
    int error = -1;
    auto model = build(section, error);
    // A failed set-up is recorded, but the model is still returned and the test goes on.
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }
  void set(const std::string& name, double value) { grid(name)[1][1] = value; }
  double at(const std::string& name) { return grid(name)[1][1]; }

  std::vector<LanduseRecord> landuse;
};

}  // namespace et_test
