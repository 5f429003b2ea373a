#pragma once
// A soil column of equal layers with the surface at z = 0, for the tests of
// the column operations; by default loam (van Genuchten alpha 1/m, n 2,
// theta_sat 0.4, theta_res 0.05, ksat 1e-5 m/s), or the soil a test gives.

#include <cstddef>

#include "soil/soil_column.h"
#include "tables/soil_type_record.h"

// Relative conductivity of this loam at 0.1 m and at 3.45 m suction (water
// contents 0.398263 and 0.147439), from the published van Genuchten-Mualem
// form, to six digits.
inline constexpr double kKrAt0p1 = 0.808879;
inline constexpr double kKrAt3p45 = 8.24641e-4;

// Van Genuchten-Mualem parameters of one soil (m = 1 - 1/n, tau 0.5).
struct VanGenuchtenSoil {
  double alpha = 1.0;  // [1/m]
  double n = 2.0;
  double thetaSat = 0.4;
  double thetaRes = 0.05;
  double ksat = 1e-5;  // [m/s]
};

struct TestColumn {
  explicit TestColumn(int layers, double dz = 0.25, double thetaStart = 0.3,
                      const VanGenuchtenSoil& v = VanGenuchtenSoil{})
      : soil(1), column(layers, 0) {
    soil.layerCount = layers;
    const std::size_t size = static_cast<std::size_t>(layers) + 1;
    soil.alpha.assign(size, v.alpha);
    soil.Par_n.assign(size, v.n);
    soil.Par_m.assign(size, 1.0 - 1.0 / v.n);
    soil.Par_tau.assign(size, 0.5);
    soil.theta_sat.assign(size, v.thetaSat);
    soil.theta_res.assign(size, v.thetaRes);
    soil.ksat.assign(size, v.ksat);
    soil.thickness.assign(size, dz);
    soil.maxratio = 10.0;
    soil.buildLayerTables();
    p.soil = &soil;
    p.nsoil = layers;
    p.cellsize = 100.0;
    cell.gwLayer = layers;
    column.geodeticHead[0] = 0.0;
    for (int k = 1; k <= layers; ++k) {
      column.thickness[k] = dz;
      column.geodeticHead[k] = column.geodeticHead[k - 1] - dz;
      column.thetaSat[k] = v.thetaSat;
      column.thetaRes[k] = v.thetaRes;
      column.thetaStart[k] = thetaStart;
      column.thetaIterate[k] = thetaStart;
      column.theta[k] = thetaStart;
    }
  }
  TestColumn(const TestColumn&) = delete;
  // Water content of the loam at a suction [m] (exact table point on the axis).
  double thetaAt(double suction) const { return soil.getThetaForSuction(1, suction); }
  TestColumn& operator=(const TestColumn&) = delete;

  SoilTypeRecord soil;
  ColumnParameters p;
  ColumnCell cell;
  SoilColumn column;
};
