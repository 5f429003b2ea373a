/*
 * Turns a model code into a process exit status by searching a fixed table from the top, with the
 * first matching range deciding.
 */
#include "app/exit_status.h"

const std::vector<ExitStatusRange>& exitStatusTable() {
  // Built on the first call and then shared, so the returned reference stays valid between calls.
  static const std::vector<ExitStatusRange> table = {
      {128, 199, 112, "forcing superposition, land-use and phenology values, value dumps"},
      {200, 299, 113,
       "time series, observed discharge, lake and soil tables, control-file expressions"},
      {300, 399, 114, "routing values in a step, code checks, no diagnostics file (320)"},
      {400, 499, 115, "snow model and silting-up values, control-file expressions"},
      {1000, 1099, 116, "coupling, point output, spin-up, interpolated grids, dump options"},
      {1100, 1199, 117,
       "netCDF grids, interception model (1160, 1161), tracers with river exchange (1150)"},
      {1200, 1299, 118, "data assimilation"},
  };
  return table;
}

int exitStatusOf(int code) {
  if (code >= 0 && code <= 127) return code;
  for (const ExitStatusRange& range : exitStatusTable()) {
    // Both bounds belong to the range: 1061 gives 116, while 500 and negative codes match no row.
    if (code >= range.firstCode && code <= range.lastCode) return range.status;
  }
  return kOtherCodeStatus;
}
