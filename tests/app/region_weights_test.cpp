#include "app/region_weights.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using halvo_test::CapturedDiagnostics;

using halvo_test::kGridNodata;

// A model of rows x cols cells of size 1 whose region codes are given row by
// row (0: outside the model); weights are computed over every model cell.
class RegionModel {
 public:
  RegionModel(const std::vector<std::vector<int>>& codes, int regionCount)
      : nrows_(static_cast<int>(codes.size())),
        ncols_(static_cast<int>(codes[0].size())),
        zones_(nullptr, nrows_, ncols_),
        regions_(nullptr, nrows_, ncols_),
        weights1_(nullptr, nrows_, ncols_),
        regions2_(nullptr, nrows_, ncols_),
        weights2_(nullptr, nrows_, ncols_),
        regions3_(nullptr, nrows_, ncols_),
        weights3_(nullptr, nrows_, ncols_),
        ranges_(static_cast<std::size_t>(nrows_) + 1) {
    for (int i = 1; i <= nrows_; ++i) {
      for (int j = 1; j <= ncols_; ++j) {
        const int code = codes[i - 1][j - 1];
        zones_[i][j] = code == 0 ? kGridNodata : 1.0;
        regions_[i][j] = code == 0 ? 7.0 : code;  // outside cells hold stray codes
        if (code == 0) continue;
        if (ranges_[i].first == 0) ranges_[i].first = j;
        ranges_[i].last = j;
      }
    }
    geometry_.nrows = nrows_;
    geometry_.ncols = ncols_;
    geometry_.nodata = kGridNodata;
    geometry_.cellsize = 1.0;
    geometry_.validColumnRange = ranges_.data();
    geometry_.regionCount = regionCount;
  }

  void compute(double transitionDistance) {
    geometry_.transitionDistance = transitionDistance;
    computeRegionWeightCells(diagnostics_.get(), geometry_,
                             {zones_.get(), regions_.get(), weights1_.get(), regions2_.get(),
                              weights2_.get(), regions3_.get(), weights3_.get()});
  }

  double w1(int i, int j) const { return weights1_[i][j]; }
  double w2(int i, int j) const { return weights2_[i][j]; }
  double w3(int i, int j) const { return weights3_[i][j]; }
  double r1(int i, int j) const { return regions_[i][j]; }
  double r2(int i, int j) const { return regions2_[i][j]; }
  double r3(int i, int j) const { return regions3_[i][j]; }
  bool inModel(int i, int j) const { return zones_[i][j] > kGridNodata; }
  int nrows() const { return nrows_; }
  int ncols() const { return ncols_; }
  std::string messages() const { return diagnostics_.text(); }

 private:
  int nrows_;
  int ncols_;
  OwnedGrid zones_, regions_, weights1_, regions2_, weights2_, regions3_, weights3_;
  std::vector<ColumnRange> ranges_;
  RegionWeightGeometry geometry_;
  CapturedDiagnostics diagnostics_;
};

// Three rows, region 1 in columns 1..6 and region 2 in columns 7..12.
std::vector<std::vector<int>> twoRegionCells() {
  std::vector<int> row(12, 1);
  for (int j = 6; j < 12; ++j) row[j] = 2;
  return {row, row, row};
}

TEST(RegionWeights, TwoRegionsFallOffOverTheTransitionDistance) {
  RegionModel model(twoRegionCells(), 2);
  model.compute(4.0);  // u = 4 cells

  struct Case {
    int col;
    double ownWeight;
    double otherRegion;
  };
  // Middle row: distances to the border cell of the other region are the
  // column differences; the cell 5 away has no other region in its disc.
  const Case cases[] = {
      {6, 0.625, 2}, {5, 0.75, 2}, {4, 0.875, 2}, {3, 1.0, 2},  {2, 1.0, 0},
      {7, 0.625, 1}, {8, 0.75, 1}, {9, 0.875, 1}, {10, 1.0, 1}, {11, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.col));
    EXPECT_DOUBLE_EQ(model.w1(2, c.col), c.ownWeight);
    EXPECT_DOUBLE_EQ(model.w2(2, c.col), 1.0 - c.ownWeight);
    EXPECT_EQ(model.r2(2, c.col), c.otherRegion);
  }
  for (int i = 1; i <= model.nrows(); ++i) {
    for (int j = 1; j <= model.ncols(); ++j) {
      EXPECT_DOUBLE_EQ(model.w1(i, j) + model.w2(i, j), 1.0) << i << "/" << j;
      EXPECT_GE(model.w1(i, j), 0.5);
    }
  }
  EXPECT_NE(model.messages().find("generating region weight grids"), std::string::npos);
  EXPECT_NE(model.messages().find("..."), std::string::npos);  // one dot per row
}

TEST(RegionWeights, CellsOutsideTheModelGetNodataAndAreNotNeighbours) {
  // Region 2 lies only outside the model (zone nodata) next to the border.
  std::vector<std::vector<int>> codes = {
      {1, 1, 1, 0, 2},
      {1, 1, 1, 1, 2},
  };
  RegionModel model(codes, 2);
  model.compute(3.0);
  EXPECT_EQ(model.r1(1, 4), kGridNodata);
  EXPECT_EQ(model.w1(1, 4), kGridNodata);
  EXPECT_EQ(model.r2(1, 4), kGridNodata);
  EXPECT_EQ(model.w2(1, 4), kGridNodata);
  // The stray code 7 of the outside cell is not taken for a region.
  EXPECT_EQ(model.r2(1, 3), 2.0);
  EXPECT_DOUBLE_EQ(model.w1(1, 3), 2.0 / 6.0 + 0.5);  // nearest region 2 cell: (1, 5), d = 2
  for (int j = 1; j <= 5; ++j) {
    if (model.inModel(2, j)) {
      EXPECT_DOUBLE_EQ(model.w1(2, j) + model.w2(2, j), 1.0);
    }
  }
}

TEST(RegionWeights, ThreeRegionsBlendByInverseDistance) {
  // Region 1 in the middle, region 2 to the west, region 3 to the east.
  RegionModel model({{2, 2, 1, 1, 1, 3, 3}}, 3);
  model.compute(3.0);
  // Cell 4: nearest cells of the others 2 columns away each, u = 3:
  // a = 1, b = c = 5, t = (0.9 - 0.5 cos(pi/6)) / 6.
  EXPECT_NEAR(model.w1(1, 4), 0.7905390162602352, 1e-12);
  EXPECT_NEAR(model.w2(1, 4), 0.10473049186988245, 1e-12);
  EXPECT_NEAR(model.w3(1, 4), 0.10473049186988245, 1e-12);
  EXPECT_EQ(model.r2(1, 4), 2.0);
  EXPECT_EQ(model.r3(1, 4), 3.0);
  for (int j = 1; j <= 7; ++j) {
    EXPECT_NEAR(model.w1(1, j) + model.w2(1, j) + model.w3(1, j), 1.0, 1e-12) << j;
  }
  // Cell 1 reaches only region 1 (columns 3 and 4): two-region weights.
  EXPECT_EQ(model.r2(1, 1), 1.0);
  EXPECT_EQ(model.r3(1, 1), 0.0);
  EXPECT_DOUBLE_EQ(model.w1(1, 1), 2.0 / 6.0 + 0.5);
  EXPECT_DOUBLE_EQ(model.w2(1, 1), 1.0 - (2.0 / 6.0 + 0.5));
  EXPECT_EQ(model.w3(1, 1), 0.0);
}

TEST(RegionWeights, LaterRegionsReplaceOnlyTheFartherOfTwoWhenStrictlyNearer) {
  // Cell 5 (region 1), u = 4: met in scan order region 2 at 4, region 3 at
  // 3, then region 4 at 2 (replaces region 2, the farther), then region 5 at
  // 3 (not strictly nearer than region 3: kept out).
  RegionModel model({{2, 3, 4, 1, 1, 1, 1, 5, 1}}, 5);
  model.compute(4.0);
  EXPECT_EQ(model.r2(1, 5), 4.0);
  EXPECT_EQ(model.r3(1, 5), 3.0);
  EXPECT_NEAR(model.w1(1, 5) + model.w2(1, 5) + model.w3(1, 5), 1.0, 1e-12);
  EXPECT_GT(model.w2(1, 5), model.w3(1, 5));  // region 4 is nearer than region 3
}

TEST(RegionWeights, TransitionBelowOneCellKeepsEveryCellInItsOwnRegion) {
  const double distances[] = {0.5, 0.0, -3.0};  // 0 or less: 0.01
  for (double distance : distances) {
    SCOPED_TRACE(distance);
    RegionModel model(twoRegionCells(), 2);
    model.compute(distance);
    for (int i = 1; i <= model.nrows(); ++i) {
      for (int j = 1; j <= model.ncols(); ++j) {
        EXPECT_EQ(model.w1(i, j), 1.0);
        EXPECT_EQ(model.w2(i, j), 0.0);
        EXPECT_EQ(model.r2(i, j), 0.0);
      }
    }
  }
}

TEST(RegionWeights, OneRegionWeighsOne) {
  RegionModel model({{1, 1, 0}, {1, 1, 1}}, 1);
  model.compute(10.0);
  EXPECT_EQ(model.w1(1, 1), 1.0);
  EXPECT_EQ(model.w1(2, 3), 1.0);
  EXPECT_EQ(model.w1(1, 3), kGridNodata);
}

TEST(RegionWeights, ResultDoesNotDependOnTheThreadCount) {
  std::vector<std::vector<int>> codes(40, std::vector<int>(30, 1));
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 30; ++j) {
      codes[i][j] = 1 + (i / 9 + j / 7 + (i * j) % 3) % 4;
      if ((i + 2 * j) % 17 == 0) codes[i][j] = 0;
    }
  }
  auto run = [&](int threads) {
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    RegionModel model(codes, 4);
    model.compute(5.5);
    omp_set_num_threads(previous);
    std::vector<double> values;
    for (int i = 1; i <= model.nrows(); ++i) {
      for (int j = 1; j <= model.ncols(); ++j) {
        for (double v : {model.w1(i, j), model.w2(i, j), model.w3(i, j), model.r2(i, j),
                         model.r3(i, j)}) {
          values.push_back(v);
        }
      }
    }
    return values;
  };
  EXPECT_EQ(run(1), run(4));
}

}  // namespace
