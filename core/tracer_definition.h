#pragma once
// Definition of one dissolved substance (tracer) carried through the water
// paths of the model. The run reads the definitions once (tracer_ini_class in
// app/) and hands the table (records 1..count, record 0 empty) to every
// sub-model that transports substances; the sub-models build their tracer
// grids and statistics tables from it.

#include <string>

// A run carries at most this many tracers.
inline constexpr int kMaxTracerCount = 9;
// Half-life of a tracer that does not decay.
inline constexpr double kNoHalfLife = -9999.0;

struct TracerDefinition {
  // First three characters of the tracer's name, letters in lower case,
  // padded with '_' to three characters ("N" becomes "n__").
  std::string name;
  int radioactive = 0;  // 1: the tracer decays with halfTime
  int evaporating = 0;  // 1: the tracer leaves with evaporating water
  // Concentrations are in the unit the control file uses for the tracer
  // (mg/l, g/l or kg/kg); the model does not convert them.
  double minConc = 0.0;  // lowest concentration
  double maxConc = 0.0;  // highest concentration
  double halfTime = 0.0;  // [d] half-life; kNoHalfLife when not radioactive
  double gwIni = 0.0;     // initial concentration in groundwater
  double soilIni = 0.0;   // initial concentration in the soil
  // [-] fraction of a radioactive tracer left after one time step; set by the
  // sub-models when they build their tracer grids, 0 until then.
  double decayFactor = 0.0;
  std::string path;     // folder of the tracer's output files, put in front as given
  std::string statExt;  // extension of its statistics files
  std::string gridExt;  // extension of its grid files
  int statCode = 0;     // statistics code of its per-zone statistics tables
  int gridCode = 0;     // write code of its storage grids
};
