// Groundwater flow: the per-step entry, the grids handed to the output
// scheduling, the tracer tables and the control-point file.

#include <omp.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"
#include "core/zonal_statistic.h"
#include "lateral/groundwater_flow_model.h"

namespace {

// Value written for a neighbour outside the grid.
constexpr double kOutsideGrid = -8888.0;
// Buffer size of the control-point rows [bytes].
constexpr std::int64_t kControlBufferBytes = 2097152;

}  // namespace

void gwflowclass::beginStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                            std::int64_t year) {
  if (flowControl == 0) return;
  substepOfStep = 0;
  // Inside a parallel region only the date is stored and the base class's step is left out; the
  // substep count has restarted on both paths.
  if (omp_in_parallel() != 0) {
    currentDate = ModelDate{hour, day, month, year};
    return;
  }
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void gwflowclass::writeStepOutputs(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  if (flowControl == 0) return;
  writeGridOutput(baseflowIndex, 1, false);
  for (int k = 1; k <= layerCount; ++k) {
    // The positions below follow the order in which createOwnedGrids pushes the entries: 0 and 1
    // the heads, 2 to 5 internal grids, 6 to 8 flows and balance. Reordering there would write
    // other grids here.
    const GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    // head, old head, x and y flow, balance
    for (const std::size_t i : {0, 1, 6, 7, 8}) writeGridOutput(L.registryIndex[i], 1, false);
    for (std::size_t t = 1; t < tracers.size(); ++t) {
      const std::size_t kk = static_cast<std::size_t>(k);
      writeGridOutput(tracers[t].concentrationIndex[kk], 1, false);
      tracers[t].statistics[kk]->writeStep(currentDate.year, currentDate.month, currentDate.day,
                                           currentDate.hour);
    }
  }
}

void gwflowclass::flushOutputs() {
  if (flowControl == 0) return;
  // One file that cannot be written does not keep the others from being
  // written.
  FlushChain chain;
  for (std::size_t t = 1; t < tracers.size(); ++t) {
    for (std::size_t k = 1; k < tracers[t].statistics.size(); ++k) {
      chain.flush(tracers[t].statistics[k].get());
    }
  }
  // Where the control cell belongs to another region, no rows are buffered and the call returns at
  // once.
  if (controlRow > 0) chain.run([&] { writeControlPointFluxes(); });
  chain.finish();
}

void gwflowclass::bufferControlRow() {
  if (controlRowsPerBuffer == 0 || !controlCellHere()) return;
  // Slot 0 stays unused, hence the increment before indexing; the flush at the end of this method
  // keeps the index within the buffer.
  ControlRecord& record = controlBuffer[static_cast<std::size_t>(++controlRowsBuffered)];
  record.year = currentDate.year;
  record.month = currentDate.month;
  record.day = currentDate.day;
  record.hour = currentDate.hour;
  const int r = controlRow;
  const int c = controlColumn;
  for (int k = 1; k <= layerCount; ++k) {
    const GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    // Each layer takes six values after the unused slot 0: for layer 2 the offset is 6, so v[1] to
    // v[6] are values 7 to 12.
    double* v = record.values.data() + 6 * (k - 1);
    v[1] = L.head[r][c];
    v[2] = r > 1 ? L.head[r - 1][c] : kOutsideGrid;
    v[3] = c < ncols ? L.head[r][c + 1] : kOutsideGrid;
    v[4] = r < nrows ? L.head[r + 1][c] : kOutsideGrid;
    v[5] = c > 1 ? L.head[r][c - 1] : kOutsideGrid;
    // The baseflow west of the control cell; outside the grid in column 1.
    v[6] = c > 1 ? baseflowGrid[r][c - 1] : kOutsideGrid;
  }
  if (controlRowsBuffered >= controlRowsPerBuffer) writeControlPointFluxes();
}

void gwflowclass::writeControlPointFluxes() {
  if (controlRowsBuffered == 0) return;
  // Interrupts are held off while the file is being written, so every exit from here on, including
  // the throws, must rearm the handler first.
  ignoreSigint();
  // Appending keeps the header from createControlPointFile and the rows of earlier flushes.
  FileHandle file = openFile(controlPointFileName, "a+");
  if (!file) {
    rearmSigintHandler();
    throwFatal(diagnostics, 65, "FATAL: error opening file ", controlPointFileName);
  }
  bool ok = true;
  for (std::uint64_t i = 1; i <= controlRowsBuffered; ++i) {
    const ControlRecord& record = controlBuffer[static_cast<std::size_t>(i)];
    ok = ok && std::fprintf(file.get(), "%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64,
                            record.year, record.month, record.day, record.hour) > 0;
    for (int k = 1; k <= layerCount; ++k) {
      const double* v = record.values.data() + 6 * (k - 1);
      ok = ok && std::fprintf(file.get(), "\t%g\t%g\t%g\t%g\t%g\t%g", v[1], v[2], v[3], v[4],
                              v[5], v[6]) > 0;
    }
    ok = ok && std::fputc('\n', file.get()) != EOF;
  }
  // Closed before the result is judged, because buffered text may fail to reach the disk only at
  // this point.
  const bool closed = closeFile(file);
  if (!ok || !closed) {
    rearmSigintHandler();
    throwFatal(diagnostics, 65, "FATAL: error opening file ", controlPointFileName);
  }
  // Per layer six doubles (48 bytes), plus four 64-bit date fields and the unused slot 0 (40
  // bytes): two layers give 136 bytes, the same size that createControlPointFile divides the
  // buffer by.
  const std::int64_t recordBytes = 48 * static_cast<std::int64_t>(layerCount) + 40;
  writeEntry(diagnostics, "write ", controlPointFileName, "(",
             recordBytes * static_cast<std::int64_t>(controlRowsBuffered), " of ",
             kControlBufferBytes, " buffer-bytes)");
  controlRowsBuffered = 0;
  rearmSigintHandler();
}
