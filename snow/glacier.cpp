// Glacier records: counting cells, elevation bands, volume-area scaling and
// the placement of an area change over the band cells.

#include "snow/glacier.h"

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"

namespace {

// Change [cell fractions] below which nothing is left to place.
constexpr double kPlacementTolerance = 0.00001;
// Passes of one band before it gives up.
constexpr int kPassesPerBand = 5;

}  // namespace

// Index i means the same cell in all three vectors, so they must grow together. The pointers are
// borrowed and need the grids to stay allocated.
void GlacierElevationBand::addCell(double* fractionRef, double* codeRef) {
  fractionRefs.push_back(fractionRef);
  codeRefs.push_back(codeRef);
  excluded.push_back(0);
  ++cellCount;
}

void GlacierElevationBand::clear() {
  cellCount = 0;
  fractionRefs.clear();
  codeRefs.clear();
  excluded.clear();
}

std::int64_t GlacierElevationBand::countChangeableCells(double change) {
  std::int64_t count = 0;
  for (std::size_t i = 0; i < fractionRefs.size(); ++i) {
    const double f = *fractionRefs[i];
    const bool changeable = (change > 0.0 && f < 1.0) || (change < 0.0 && f > 0.0);
    if (changeable) {
      ++count;
    } else {
      // Marks are only set here; clear() drops them, and until then redistributeAreaChange() skips
      // the cell.
      excluded[i] = 1;
    }
  }
  return count;
}

// Offers the open cells equal shares and repeats with the rest. With d = 0.2 and fractions 0.9 and
// 0.5, x is 0.4: the first cell fills up with 0.1, the second rises to 0.7, and 0.1 is left. Pass
// two has k = 1, so the second cell gets 0.1 more and ends at 0.8.
double GlacierElevationBand::redistributeAreaChange(double d, int& fifthPasses) {
  std::int64_t open = 0;
  for (int flag : excluded) open += flag == 0 ? 1 : 0;
  double x = d * static_cast<double>(open);  // still to place
  std::int64_t k = open;                     // cells that took the whole share
  for (int pass = 1;; ++pass) {
    // If no cell took its whole share, the next share is 0, so that pass places nothing and the
    // loop ends with the rest unplaced.
    const double b = k > 0 ? x / static_cast<double>(k) : 0.0;
    k = 0;
    double a = x;
    for (std::size_t i = 0; i < fractionRefs.size(); ++i) {
      if (excluded[i] != 0) continue;
      double& f = *fractionRefs[i];
      double& code = *codeRefs[i];
      const double g = f;
      const double c = g + b;
      // Its share stays in `a` for the other cells' next pass.
      if (code < 0.0) continue;  // a cell that left the glacier takes nothing
      // A result of exactly 0 takes the last branch instead, so that cell keeps its code.
      if (c < 0.0) {
        f = 0.0;
        code = kCellLeftGlacierCode;
        a += g;
      } else if (c > 1.0) {
        f = 1.0;
        a -= 1.0 - g;
      } else {
        f = c;
        a -= b;
        ++k;
      }
    }
    const bool placedSomething = std::fabs(x - a) > kPlacementTolerance;
    if (std::fabs(a) > kPlacementTolerance && placedSomething && pass < kPassesPerBand) {
      x = a;
      continue;
    }
    if (pass == kPassesPerBand) ++fifthPasses;
    return a;
  }
}

Glacier::Glacier(int glacierCode, int bandCount, int extraWeight, int subbasinCode,
                 double scaling, double exponent, double startVolume, double startArea,
                 double size)
    : code(glacierCode),
      cellSize(size),
      area(startArea),
      volume(startVolume),
      oldArea(startArea),
      oldVolume(startVolume),
      VAscaling(scaling),
      VAexponent(exponent),
      numElevBands(bandCount),
      extraWeightFactorBand0(extraWeight),
      subbasin(subbasinCode) {}

void Glacier::addCell(bool updateRange, double fraction, double elevation, double cellArea) {
  ++cellCount;
  area += fraction * cellArea / kSquareMetresPerSquareKm;
  // Tests the elevation placeholder from resetCount(), not cellCount, which is already 1 for the
  // first cell.
  if (hasNoCells()) {
    minElevation = elevation;
    maxElevation = elevation;
  } else if (updateRange) {
    maxElevation = std::max(maxElevation, elevation);
    minElevation = std::min(minElevation, elevation);
  }
}

void Glacier::resetCount() {
  cellCount = 0;
  area = 0.0;
  minElevation = kNoElevation;
  maxElevation = -kNoElevation;
}

void Glacier::createElevationBands() {
  bands.clear();
  if (numElevBands <= 0) return;
  // A range of 2000 to 2600 m with 3 bands gives h = 200 and inner limits at 2200 and 2400.
  const double h = (maxElevation - minElevation) / numElevBands;
  bands.resize(static_cast<std::size_t>(numElevBands));
  for (int i = 0; i < numElevBands; ++i) {
    GlacierElevationBand& band = bands[static_cast<std::size_t>(i)];
    band.lowerElevation = minElevation + i * h;
    band.upperElevation = minElevation + (i + 1) * h;
    band.height = h;
  }
}

bool Glacier::registerCell(double* fractionRef, double* codeRef, double elevation) {
  const std::size_t n = bands.size();
  for (std::size_t i = 0; i < n; ++i) {
    GlacierElevationBand& band = bands[i];
    // Bands exclude their upper limit, so a cell at maxElevation needs the second test. Cells
    // outside the range, which addCell() may not have widened for them, go to the nearest end
    // band.
    if (band.contains(elevation) || (i + 1 == n && elevation >= maxElevation) ||
        (i == 0 && elevation <= minElevation)) {
      band.addCell(fractionRef, codeRef);
      ++registeredCells;
      return true;
    }
  }
  return false;
}

void Glacier::clearBands() {
  for (GlacierElevationBand& band : bands) band.clear();
  registeredCells = 0;
}

void Glacier::computeCellsToChange() {
  remainder = 0.0;
  // Negative for a loss: with 100 m cells, going from 0.06 to 0.05 km² gives -1 cell.
  cellsToChange = (area - oldArea) * kSquareMetresPerSquareKm / (cellSize * cellSize);
}

double Glacier::smallestVolume() const {
  return VAscaling * std::pow(kSmallestArea, VAexponent);
}

double Glacier::volumeFromArea() {
  if (area <= kSmallestStartArea) area = kSmallestStartArea;
  volume = VAscaling * std::pow(area, VAexponent);
  return volume;
}

void Glacier::areaFromVolume() {
  // A volume of 0 is rebuilt from the counted area and the old extent set to match, so an area
  // above kSmallestArea gives practically no cells to change.
  if (volume == 0.0) {
    const double start = area > 0.0 ? area : kSmallestArea;
    volume = VAscaling * std::pow(start, VAexponent);
    oldVolume = volume;
    oldArea = area;
  }
  if (volume <= smallestVolume()) {
    volume = smallestVolume();
    area = kSmallestArea;
  } else {
    area = std::pow(std::max(volume, 0.0) / VAscaling, 1.0 / VAexponent);
  }
}

void Glacier::areaFromOldVolume() {
  if (volume == 0.0) oldVolume = VAscaling * std::pow(std::max(oldArea, 0.0), VAexponent);
  if (oldVolume <= smallestVolume()) {
    oldVolume = smallestVolume();
    oldArea = kSmallestArea;
  } else {
    oldArea = std::pow(std::max(oldVolume, 0.0) / VAscaling, 1.0 / VAexponent);
  }
}

std::int64_t Glacier::countChangeableCells(double change) {
  std::int64_t count = 0;
  for (GlacierElevationBand& band : bands) count += band.countChangeableCells(change);
  return count;
}

double Glacier::changePerCell(double change) {
  // Band k takes part in the sweeps k..N-1, the lowest band also
  // extraWeightFactorBand0 more times per sweep.
  const std::int64_t n = static_cast<std::int64_t>(bands.size());
  double calls = 0.0;  // changeable cells times the calls they receive
  for (std::int64_t k = 0; k < n; ++k) {
    const double count =
        static_cast<double>(bands[static_cast<std::size_t>(k)].countChangeableCells(change));
    // For 3 bands with 2, 1 and 1 changeable cells and an extra weight of 1, the calls are 6 + 6,
    // 2 and 1, in all 15, so a change of -1.5 gives -0.1 per call.
    calls += static_cast<double>(n - k) * count;
    if (k == 0) calls += static_cast<double>(extraWeightFactorBand0) * count * n;
  }
  return calls > 0.0 ? change / calls : 0.0;
}

// Relies on the marks set by changePerCell(). `remainder` restarts with each sweep, so the caller
// must add it up after every call.
void Glacier::distributeOverBands(int lastBand, double d, int& fifthPasses) {
  remainder = 0.0;
  const int last = std::min(lastBand, static_cast<int>(bands.size()) - 1);
  for (int k = 0; k <= last; ++k) {
    const int calls = k == 0 ? 1 + extraWeightFactorBand0 : 1;
    for (int i = 0; i < calls; ++i) {
      remainder += bands[static_cast<std::size_t>(k)].redistributeAreaChange(d, fifthPasses);
    }
  }
}
