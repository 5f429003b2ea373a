#pragma once
// The silting-up model on the small in-memory basin of the soil tests (2 x 4
// cells, subbasins 1..8, the default grain sizes): the top row is arable land
// tilled on days 100 and 250 of the year, the bottom row grassland without
// tillage; precipitation is the water input. The test writes the section
// [SiltingUpModel] from parts it can replace.

#include <memory>
#include <string>
#include <vector>

#include "soil/silting_up_model.h"
#include "soil_model_fixture.h"
#include "tables/landuse_record.h"

namespace silting_test {

// Parts of the section that tests replace.
struct SiltingSection {
  std::string head = "1\n60\n";    // flow control, time interval [min]
  std::string methodLine;          // "2\n", "3\n", ...; empty: method omitted
  std::string statistics = "sdisp.sta 2001\nqdsu.sta 2001\n";
  std::string codes = "1 8";
  std::string pauses = "2 3";
  std::string readStates = "0";
  std::string tail;  // method 2 parameters or the expression block
  std::string text() const {
    return "[SiltingUpModel]\n" + head + methodLine + statistics +
           "disp.asc\n0\npause.asc\n0\nekin.asc\n0\ntsbb.asc\n0\nqdsu.asc\n0\n" + codes + "\n" +
           pauses + "\n" + readStates + "\n" + tail;
  }
};

class SiltingUpTest : public soil_test::SoilModelTest {
 protected:
  SiltingUpTest();

  std::unique_ptr<siltingupclass> build(const SiltingSection& section, int& error);
  std::unique_ptr<siltingupclass> buildOk(const SiltingSection& section);
  // One step of the model at hour 1 of the date (2003-04-20 is day 110,
  // ten days after the first tillage).
  void step(siltingupclass& model, int day = 20, int month = 4, int year = 2003);

  std::vector<LanduseRecord> landuses;
  GridMatrix precipitation = nullptr;  // [mm per step] the water input
  GridMatrix cover = nullptr;          // "vegetation_coverage_degree1"
  GridMatrix surfaceStorage = nullptr;
};

}  // namespace silting_test
