#pragma once
// netCDF grid reader and writer (through netcdf-cxx4).
// Placeholder declarations until the netCDF grid files land.

class DiagnosticsStream;

class NetCdfGridWriter {
 public:
  explicit NetCdfGridWriter(DiagnosticsStream* diagnostics) : diagnostics_(diagnostics) {}

 private:
  DiagnosticsStream* diagnostics_;
};

class NetCdfGridReader {
 public:
  explicit NetCdfGridReader(DiagnosticsStream* diagnostics) : diagnostics_(diagnostics) {}

 private:
  DiagnosticsStream* diagnostics_;
};
