// Construction, area check and teardown of a routing subbasin, and the unit
// conversions and mixing rule of its flows.

#include "routing/routing_subbasin.h"

#include <cmath>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/tracer_definition.h"
#include "routing/routing_constants.h"

// Lays out the block's storage, reconciles its area and finally gives the storage back. Channel
// and inflow arrays carry one extra slot, so that items count from 1 and channel 0 stands for the
// block's own subbasin. checkBasinArea needs the channel codes, which are still 0 after
// construction, and works on the area table shared by all blocks: each block overwrites its own
// entry with the accumulated share, so upstream blocks must come before those they flow into.
routingclass::routingclass(int& error, DiagnosticsStream* diagnosticsStream,
                           const std::string& controlFile, RunFiles& runFiles,
                           const ModelObjectOptions& options, const RoutingSubbasinSetup& values)
    : modelobject(diagnosticsStream, controlFile, runFiles, options), setup(values) {
  error = 0;
  storeFailure(error, [&] {
    moduleName = "routingmodel";
    // Must precede the read of relativeArea below, which is indexed by this position.
    position = positionOfCode(setup.code);
    const auto channels = static_cast<std::size_t>(channelCount()) + 1;
    channelCode.assign(channels, 0);
    joinedCodes.assign(channels, {});
    parameters.assign(channels, ChannelParameters{});
    qmin.assign(channels, 0.0);
    qmax.assign(channels, 0.0);
    intervals.assign(channels, 0.0);
    logStep.assign(channels, 0.0);
    tables.assign(channels, wqtab{});
    channelShare.assign(static_cast<std::size_t>(setup.olCount + setup.sumtribCount) + 1 +
                            static_cast<std::size_t>(setup.joinCount),
                        0.0);
    channelCode[0] = setup.code;
    channelShare[0] = setup.shares->relativeArea[static_cast<std::size_t>(position)];

    const auto inflows = static_cast<std::size_t>(setup.zlCount) + 1;
    inflowNumber.assign(inflows, 0);
    inflowMode.assign(inflows, 0);
    inflowTracerColumn.assign(inflows, 0);
    // Resized, not assigned like its neighbours, because unique_ptr elements cannot be copied;
    // each slot starts null.
    inflowFiles.resize(inflows);
    inflowValues.assign(static_cast<std::size_t>(setup.tracerCount) + 1,
                        std::vector<double>(inflows, 0.0));
  });
}

void routingclass::checkBasinArea() {
  std::vector<double>& relative = setup.shares->relativeArea;
  // Reads the table at the time of the call, so a tributary block already checked contributes its
  // whole upstream area.
  const auto share = [&](int code) {
    return relative[static_cast<std::size_t>(positionOfCode(code))];
  };
  // ZL channels are left out: they add no area to the sum.
  const int n = setup.olCount + setup.sumtribCount;
  std::vector<double> s(static_cast<std::size_t>(n) + 1, 0.0);
  s[0] = relative[static_cast<std::size_t>(position)];
  double sum = s[0];
  for (int j = 1; j <= n; ++j) {
    const int code = channelCode[static_cast<std::size_t>(j)];
    double value = 0.0;
    if (isSumtribChannel(j)) {
      value = share(code);
      for (int joined : joinedCodes[static_cast<std::size_t>(j)]) value += share(joined);
    } else if (positionOfCode(code) != position) {
      // Reached only if the code lies at another position than the block's own, whose share s[0]
      // already counts; otherwise the channel keeps 0.
      value = share(code);
    }
    s[static_cast<std::size_t>(j)] = value;
    sum += value;
  }
  // Own share 0.2 and one tributary of 0.3 give 0.4 and 0.6 at an area factor of 1; the shares add
  // up to that factor.
  for (int j = 0; j <= n; ++j) {
    channelShare[static_cast<std::size_t>(j)] =
        sum != 0.0 ? s[static_cast<std::size_t>(j)] / sum * setup.tgAreaFactor : 0.0;
  }
  // Written only after the shares are read. A second run would start from this sum and add the
  // tributaries again.
  relative[static_cast<std::size_t>(position)] = sum;
  setup.shares->areaFactor[static_cast<std::size_t>(position)] = setup.tgAreaFactor;

  if (relative[0] > 0.0) {
    const double gridArea = relative[0] * sum;  // [km²]
    if (std::fabs(setup.tgArea - gridArea) > kAreaTolerance) {
      writeEntry(diagnostics, "INFO: Basin ", setup.code, ": area in contr.file: ", setup.tgArea,
                 " <-> zone-grid ", gridArea, " (adjusted to the latter)");
      // Abstraction flows are held in mm over the block: they follow its area.
      for (std::size_t l = 1; l < abstractions.size(); ++l) {
        AL_class& a = *abstractions[l];
        // Keeps the volume: 10 mm over 100 km² become 8 mm over 125 km². The ratio needs the old
        // area, so setup.tgArea changes only after the loop.
        a.minResidualFlow *= setup.tgArea / gridArea;
        a.maxAbstraction *= setup.tgArea / gridArea;
        a.tgArea = gridArea;
      }
      setup.tgArea = gridArea;
    }
  }
}

// dt multiplies here and divides in the inverse, because mm is an amount per step and m³/s a rate.
// The area must not be 0.
double routingclass::cubicMetresToMillimetres(double Q, double area, double dt) const {
  return Q * kCubicMetresPerSecondToMmFactor * dt / area;
}

double routingclass::millimetresToCubicMetres(double q, double area, double dt) const {
  return q * area * kMmToCubicMetresPerSecondFactor / dt;
}

// Absolute weights keep the result between a and b even for negative flows: a = 2, b = 5 with
// weights -1 and 3 give 17 / 4 = 4.25.
double routingclass::weightedMean(double a, double b, double wa, double wb) const {
  const double weight = std::fabs(wa) + std::fabs(wb);
  if (weight == 0.0) return 0.0;
  return (std::fabs(wa) * a + std::fabs(wb) * b) / weight;
}

void routingclass::deleteModule() {
  if (diagnostics != nullptr) {
    DiagnosticsStream& d = *diagnostics;
    d << " free memory TG " << setup.code;
    for (int j = 1; j <= setup.olCount + setup.sumtribCount; ++j) {
      d << ", OL " << j << " (Subb. " << channelCode[static_cast<std::size_t>(j)];
      for (int joined : joinedCodes[static_cast<std::size_t>(j)]) d << ", " << joined;
      d << ")";
    }
    for (int l = 1; l <= setup.zlCount; ++l) d << ", (only ZL's)";
    d << ", --> ZLs...";
    for (int l = 1; l <= setup.zlCount; ++l)
      d << " " << inflowNumber[static_cast<std::size_t>(l)] << ",";
    d << ", --> ALs...";
    for (std::size_t l = 1; l < abstractions.size(); ++l) d << " " << abstractions[l]->abstractionNumber << ",";
    d << ", --> SPs...";
    for (std::size_t r = 1; r < reservoirs.size(); ++r) d << " " << static_cast<int>(r) << " ";
    d << " Rest...";
  }
  for (std::size_t l = 1; l < abstractions.size(); ++l) {
    abstractions[l]->flushOutput(1);
    abstractions[l]->release();
  }
  for (std::size_t r = 1; r < reservoirs.size(); ++r) {
    reservoirs[r]->flushOutput(1);
    reservoirs[r]->release();
  }
  // The shared table points into this block's queues, so its entries are nulled before the queues
  // are cleared, and only at positions this block allocated.
  if (translationQueue != nullptr) {
    for (const auto& [queuePosition, components] : queues) {
      for (std::size_t k = 0; k < components.size() && k < translationQueue->size(); ++k) {
        (*translationQueue)[k][static_cast<std::size_t>(queuePosition)] = nullptr;
      }
    }
  }
  queues.clear();
  tables.clear();
  // Destroys the file objects too, since the vector owns them.
  inflowFiles.clear();
  inflowValues.clear();
  channelInflow.clear();
  subbasinOutflow.clear();
  modelobject::deleteModule();
  if (diagnostics != nullptr) *diagnostics << " ok" << kEndEntry;
}
