// Dump mode of the unsaturated zone: every water sub-step of every cell is
// checked after the iteration (baseflow, water contents, gaps in the
// snowpack, temperatures); a failed check writes the cell's state at
// the start of the sub-step to "<name>.dmp" (and, with heat transfer or
// layered snow, a readable "<name>.dmp_asc"), counts against the largest
// number of dump files, and then stops the run or repairs the cell.

#include "soil/unsaturated_zone_dump.h"

#include <sstream>

#include "core/diagnostics_stream.h"

namespace {

// Error code that reportDumps passes to throwFatal when a failed check is to end the run.
constexpr int kCloseAfterDump = 199;

const char* const kRepairEntry =
    "DEBUG: \n ---- command line option -repairAfterDump active! --------\n"
    "setting the misbehaving parameter back to what is expected of it :-)";

void addTextLine(std::ostringstream& out, const char* label, const std::vector<double>& values) {
  out << label;
  for (double v : values) out << v << '\t';
  out << '\n';
}

// Returns last - first + 1 numbers whatever the column holds: a layer outside its range becomes
// kColumnNodata, so the lines of different quantities stay aligned. For a column with layers 1..3,
// first = -1 and last = 3 give two nodata entries and then the three values.
std::vector<double> columnValues(const LayerValues& values, int first, int last) {
  std::vector<double> out;
  for (int k = first; k <= last; ++k) {
    out.push_back(k >= values.first() && k <= values.last() ? values[k] : kColumnNodata);
  }
  return out;
}

}  // namespace

// The result points into saved_, so it belongs to the sub-step whose save() ran last and changes
// with the next one. Without heat transfer the struct goes back with its defaults.
ColumnDumpHeat unsatzonmodellklasse::CellDump::heatValues(const ColumnWork& w,
                                                          const ColumnCellState& s) const {
  ColumnDumpHeat h;
  if (model_.heatTransferFlag <= 0) return h;
  h.saved = &saved_.heat;
  h.upperBoundary = w.nFactor * w.upperTemperature;
  h.nFactorAir = w.nFactor * s.heat.airTemperature;
  return h;
}

void unsatzonmodellklasse::CellDump::save(int /*substep*/, const SubstepPlan& /*plan*/,
                                          const ColumnWork& w, const ColumnCellState& s) {
  saved_.column = w.column;
  saved_.thetaNew = w.thetaNew;
  if (model_.heatTransferFlag > 0) saved_.heat = w.heat;
  saved_.rootLayers = w.rootLayers;
  saved_.waterInput = w.column.waterInput;
  saved_.baseflow = s.baseflow;
  saved_.upperBoundary = w.upperTemperature;
}

// A cell that passes leaves at once and does not touch the counter. For a failed one the files are
// written before the repair, because textDump prints the column as it stands at the check and the
// repair would overwrite those values. Log entries and the wish to stop go into the row's report;
// reportDumps acts on them later.
void unsatzonmodellklasse::CellDump::check(int substep, const SubstepPlan& plan, ColumnWork& w,
                                           ColumnCellState& s) {
  const int nsoil = model_.maxSoilLayers;
  const bool heatOn = model_.heatTransferFlag > 0;
  const ColumnDumpHeat h = heatValues(w, s);
  HeatColumn* heat = heatOn ? &w.heat : nullptr;
  const ColumnDumpFlags flags = checkColumnForDump(nsoil, w.column, s.baseflow, heat, h);
  if (!flags.any()) return;
  const std::int64_t limit = model_.maxDumpFiles;
  // Counted atomically: cells of several rows may fail at once; the limit
  // is compared with the count before this check.
  const std::int64_t before = model_.dumpFileCount.fetch_add(1);
  // A limit of 0 means no limit. With a limit of 3 the checks that find 0, 1 or 2 earlier failures
  // write files and the fourth writes none, but it still goes on to the stop or repair below.
  if (limit == 0 || before < limit) {
    const ModelDate& d = model_.currentDate;
    // The name carries the shown cell, while binaryDump and textDump read the grids at row_ and
    // col_; the two differ for a river cell computed in the pseudo-row.
    const std::string name = columnDumpName(model_.mpiRank, flags, shownRow_, shownCol_, substep, d.year,
                                            d.month, d.day, d.hour);
    // A dump is a diagnostic aid: a file that cannot be written is left out.
    writeWholeFile(name + ".dmp", binaryDump(plan, w), true);
    if (heatOn || model_.layeredSnowMethod > 0) {
      const std::string text = textDump(w);
      writeWholeFile(name + ".dmp_asc", std::vector<unsigned char>(text.begin(), text.end()),
                     false);
    }
  }
  // Stopping takes precedence over repairing: with both options set the cell keeps its failed
  // values.
  if (model_.closeAfterDump) {
    report_.stop = true;
    return;
  }
  if (!model_.repairAfterDump) return;
  repairColumnAfterDump(flags, nsoil, w.column, s.baseflow, heat, h);
  // Counts this failure too. With a limit of 3, failures 1 and 2 log the plain entry, failure 3
  // adds the closing sentence, and later ones are repaired without a message.
  const std::int64_t count = before + 1;
  if (count < limit) {
    report_.messages.emplace_back(kRepairEntry);
  } else if (count == limit) {
    report_.messages.emplace_back(std::string(kRepairEntry) +
                                  "\n continuing from now on without that message...");
  }
}

// The order of the add calls is the layout of the file, and the heat and snow blocks exist only
// under their flags, so a reader must know these settings as well as the layer counts. Column
// values come from saved_; the grids are read as they stand at the check.
std::vector<unsigned char> unsatzonmodellklasse::CellDump::binaryDump(
    const SubstepPlan& plan, const ColumnWork& w) const {
  const ColumnCellState& s = *state_;
  const unsatzonmodellklasse& m = model_;
  const int r = row_;
  const int c = col_;
  const int nsoil = m.maxSoilLayers;
  const int nsnow = m.maxSnowLayers;
  const SoilColumn& col = saved_.column;
  // A grid that is not linked still yields a value, which keeps the later entries at their places:
  // 0 for transpiration, nodata for the other quantities.
  auto at = [&](GridMatrix grid, double fallback) { return grid != nullptr ? grid[r][c] : fallback; };
  DumpBuffer b;
  b.addInt(saved_.rootLayers);
  b.addDouble(col.meanSuction);
  b.addDouble(saved_.waterInput);
  b.addDouble(saved_.baseflow);
  for (GridMatrix grid : m.linked.realTranspiration) b.addDouble(at(grid, 0.0));
  for (const LayerValues* values :
       {&col.riverInfiltration, &col.riverExfiltration, &col.suctionStart, &col.thetaStart,
        &col.thetaIterate, &col.hydraulicHead, &col.geodeticHead, &col.flux, &col.lateralFlux,
        &col.thetaSat, &col.thickness, &saved_.thetaNew, &col.thetaRes, &col.theta}) {
    b.addColumn(*values, nsnow, nsoil);
  }
  const bool heatOn = m.heatTransferFlag > 0;
  if (heatOn) {
    const HeatColumn& h = saved_.heat;
    for (const LayerValues* values : {&h.SE, &h.temperature, &h.thermalConductivity, &h.dEOverdT,
                                      &h.heatCapacity, &h.heatFlux, &h.temperatureStart}) {
      b.addColumn(*values, nsnow, nsoil);
    }
    b.addDouble(plan.heatSeconds);
  }
  if (m.layeredSnowMethod > 0) {
    for (const char* name : {"SnowWaterEquivalentSolid", "SnowWaterEquivalentLiquid",
                             "SnowDensity", "SnowLayerThickness"}) {
      const SoilGrid* stack = m.findOwnGrid(name);
      // Level 0 is written too, so each stack takes nsnow + 1 values, whether it exists or not;
      // textDump starts at level 1.
      for (int k = 0; k <= nsnow; ++k) {
        b.addDouble(stack != nullptr ? stack->levels()[r][c][k] : kColumnNodata);
      }
    }
    const SoilGrid* upper = m.findOwnGrid("upperIndexSnow");
    b.addDouble(upper != nullptr ? upper->data()[r][c] : kColumnNodata);
    b.addDouble(at(m.linked.snowStorageSolid, kColumnNodata));
    b.addDouble(at(m.linked.snowStorageLiquid, kColumnNodata));
    b.addDouble(at(m.linked.snowStorageTotal, kColumnNodata));
  }
  b.addInt(static_cast<std::int64_t>(at(m.linked.soilTypes, kColumnNodata)));
  // Land-use layers count from 1; linkInputGrids leaves entry 0 of this table null.
  for (int k = 1; k <= m.landuseLayerCount; ++k) {
    b.addDouble(at(m.linked.landuse[static_cast<std::size_t>(k)], kColumnNodata));
  }
  const ModelDate& d = m.currentDate;
  for (std::int64_t v : {d.hour, d.day, d.month, d.year}) b.addInt(v);
  b.addDouble(plan.water);
  b.addDouble(plan.substepSeconds);
  b.addInt(col.top);
  if (heatOn) {
    b.addDouble(plan.heat);
    b.addInt(plan.heatPerWater);
    b.addDouble(s.heat.airTemperature);
    b.addDouble(w.upperTemperature);  // at the check
  }
  return b.bytes();
}

// Prints each quantity twice, first under a blank prefix as it stands at the check, then under
// "dump." for the start of the sub-step, so that the two lines can be compared column by column.
std::string unsatzonmodellklasse::CellDump::textDump(const ColumnWork& w) const {
  const unsatzonmodellklasse& m = model_;
  const int nsoil = m.maxSoilLayers;
  const int nsnow = m.maxSnowLayers;
  std::ostringstream out;
  out << "this file contains some values in human readabel format for layered snow model and "
         "heat transfer model\n";
  if (m.layeredSnowMethod > 0) {
    // The snow stacks as they stand at the check, for both lines: the
    // start-of-sub-step stacks are not kept.
    const std::pair<const char*, const char*> snow[] = {
        {"SnowWaterEquivalentSolid", "swes "}, {"SnowWaterEquivalentLiquid", "swel "},
        {"SnowLayerThickness", "thickSnow "}, {"SnowDensity", "densSnow "}};
    for (const auto& [name, label] : snow) {
      std::vector<double> values;
      const SoilGrid* stack = m.findOwnGrid(name);
      for (int k = 1; k <= nsnow; ++k) {
        values.push_back(stack != nullptr ? stack->levels()[row_][col_][k] : kColumnNodata);
      }
      addTextLine(out, (std::string("     ") + label).c_str(), values);
      addTextLine(out, (std::string("dump.") + label).c_str(), values);
    }
  }
  if (m.heatTransferFlag > 0) {
    const HeatColumn& now = w.heat;
    const HeatColumn& then = saved_.heat;
    // Snow layers lie below index 1, where the soil begins: 3 snow and 20 soil layers give the
    // range -2..20, or 23 values a line.
    const int first = 1 - nsnow;
    addTextLine(out, "     theta_sl ", columnValues(w.column.theta, first, nsoil));
    addTextLine(out, "dump.theta_sl ", columnValues(saved_.column.theta, first, nsoil));
    // Pointers to members let one loop read the same quantity from both the present and the saved
    // heat column.
    const std::pair<const char*, LayerValues HeatColumn::*> heat[] = {
        {"SE_sl ", &HeatColumn::SE},
        {"temper_sl ", &HeatColumn::temperature},
        {"lambda_sl ", &HeatColumn::thermalConductivity},
        {"dEOverdT_sl ", &HeatColumn::dEOverdT},
        {"heatcap_sl ", &HeatColumn::heatCapacity}};
    for (const auto& [label, member] : heat) {
      addTextLine(out, (std::string("     ") + label).c_str(),
                  columnValues(now.*member, first, nsoil));
      addTextLine(out, (std::string("dump.") + label).c_str(),
                  columnValues(then.*member, first, nsoil));
    }
    // This is the plain upper temperature, without the nFactor that heatValues multiplies in.
    addTextLine(out, "    Tsurf ", {w.upperTemperature});
    addTextLine(out, "dump.Tsurf ", {saved_.upperBoundary});
  }
  return out.str();
}

// Writes the messages of every row before it throws, so that a stop asked for by one row does not
// swallow the entries of the others.
void unsatzonmodellklasse::reportDumps(const std::vector<DumpRowReport>& reports) {
  bool stop = false;
  for (const DumpRowReport& report : reports) {
    for (const std::string& message : report.messages) writeEntry(diagnostics, message);
    stop = stop || report.stop;
  }
  if (stop) {
    throwFatal(diagnostics, kCloseAfterDump,
               "FATAL: \n\n -------- command line option -closeAfterDump active! "
               "---------------------------------------------\n\n",
               " a dumpfile has been written and Halvo aborts now.\n",
               "-------------------------------------------------------------\n\n");
  }
}
