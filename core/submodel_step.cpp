// The per-step entry of a sub-model and the report of a floating-point error.

#include "core/submodel.h"

#include <iomanip>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"

void teilmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year) {
  if (flowControl == 0) return;
  currentDate = ModelDate{hour, day, month, year};

  // A progress interval below 1 would make the divisibility test meaningless
  // (or divide by zero): it counts as 1, a line every step.
  const std::int64_t interval = progressInterval < 1 ? 1 : progressInterval;
  const std::int64_t hourAtStepEnd = hour + static_cast<std::int64_t>(hoursToIntervalEnd);
  if (interval != 1 && hourAtStepEnd % interval != 0) return;
  *diagnostics << std::setw(kProgressNameWidth) << moduleName << " " << dateText(currentDate)
               << " " << hour << ". h " << "(time of meteo data)" << kEndEntry;
}

void teilmodellklasse::reportFloatingPointError(int i1, int i2, int i3, int i4, double a1,
                                                double a2, double a3, double a4, double a5) {
  if (floatingPointError == 1) {
    writeEntry(diagnostics, "INFO: fpe in i1: ", i1, ", i2: ", i2, ", i3: ", i3, ", i4: ", i4,
               "\na1: ", a1, " a2: ", a2, " a3: ", a3, " a4: ", a4, " a5: ", a5, " ");
    floatingPointError = 2;
  } else {
    floatingPointError = 0;
  }
}

void teilmodellklasse::reportFloatingPointNotes(std::vector<FloatingPointNote>& notes) {
  for (const FloatingPointNote& n : notes) {
    if (!n.seen) continue;
    reportFloatingPointError(n.i1, n.i2, n.i3, n.i4, n.a1, n.a2, n.a3, n.a4, n.a5);
    reportFloatingPointError(n.i1, n.i2, n.i3, n.i4, n.a1, n.a2, n.a3, n.a4, n.a5);
    break;
  }
  for (FloatingPointNote& n : notes) n = FloatingPointNote{};
}
