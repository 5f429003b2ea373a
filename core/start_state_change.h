#pragma once
// Water a start state holds beyond what this run's stores can take, or below
// what they must hold: a calibration run that changes a capacity (a saturated
// or residual water content, the share of its snow a snow cover holds as
// water, the water a unit of leaf area holds) reads a state spun up with the
// old one. The run changes or releases that water where the change is one a
// calibration explains and says once, for the whole model area, in how many
// cells and how much water that was. Summed per row and added in row order
// (sumInRowOrder), so the amount is the same with any number of threads.

struct StartStateChange {
  long cells = 0;       // cells of the model area whose state changes
  double water = 0.0;   // [mm x cell weight] the water concerned
  double weight = 0.0;  // [-] every cell of the model area looked at, by weight

  StartStateChange& operator+=(const StartStateChange& other) {
    cells += other.cells;
    water += other.water;
    weight += other.weight;
    return *this;
  }

  // The water over the model area [mm]: its mean over every cell looked at.
  double basinMean() const { return weight > 0.0 ? water / weight : 0.0; }
};

// A stored value compared with a bound computed from other stored values
// (liquid water against the snow that holds it): text grids and stacks keep
// six significant digits, so each of two values may be off by half a unit
// of its sixth digit; the bound is taken within this share of it [-].
inline constexpr double kTwoSixDigitRoundings = 1.0e-5;
