/*
 * Carries values that a run hands from step to step through a section of the storage content file.
 * Counts, grids and lists of grids are first registered by name, with pointers or callbacks into
 * their owner's storage. sectionText then writes their current values in the order of
 * registration, and restore reads them back by name straight into that storage, so the owner must
 * outlive the Carried object. The stored date ties the values to one step: restore accepts them
 * only for the last step its caller names.
 */
#include "core/step_state.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/storage_content.h"

namespace step_state {

namespace {

constexpr const char* kLastStepLabel = "(last step carried: year, month, day, hour)";
constexpr const char* kCountLabel = "(values carried)";
// restore tells the kind of a value by which of the next three label starts its line contains, so
// none of them may be part of another.
constexpr const char* kValueLabelStart = "(count ";
constexpr const char* kGridLabelStart = "(first and last row and last column of grid ";
constexpr const char* kListLabelStart = "(grids of list ";
constexpr const char* kLabelEnd = ")";

// snprintf cuts off what does not fit, so the buffer must hold the longest number the shared
// format can give.
void appendNumber(std::string& text, double value, const char* after) {
  char number[40];
  std::snprintf(number, sizeof number, storage_content::kExactNumber, value);
  text += number;
  text += after;
}

std::string rowLabel(std::int64_t row) { return "(row " + std::to_string(row) + ")"; }

// Counts and grid sizes above these are no numbers a run writes.
constexpr double kLargestValueCount = 1.0e6;
// Both limits also keep the casts to int, int64 and size_t in the reading code within range.
constexpr double kLargestGridSide = 1.0e6;

}  // namespace

// Keeps the address of the count, not its value: sectionText writes what it holds at that time and
// restore assigns to it. The bounds are tested on restore only.
void Carried::count(const std::string& name, int& value, int lowest, int highest) {
  Item item;
  item.name = name;
  item.count = &value;
  item.lowest = lowest;
  item.highest = highest;
  items_.push_back(std::move(item));
}

// Fills what a single grid and a list have in common. The kind of an item is not stored but
// follows from what is set: a count pointer, a held callback, or neither for a single grid.
Carried::Item Carried::gridItem(const std::string& name, std::int64_t firstRow,
                               std::int64_t lastRow, std::int64_t lastCol, double nodata,
                               std::function<bool(std::int64_t, std::int64_t)> inArea,
                               const ValueRange& range) {
  Item item;
  item.name = name;
  item.firstRow = firstRow;
  item.lastRow = lastRow;
  item.lastCol = lastCol;
  item.nodata = nodata;
  item.inArea = std::move(inArea);
  item.range = range;
  return item;
}

void Carried::grid(const std::string& name, GridMatrix grid, std::int64_t firstRow,
                   std::int64_t lastRow, std::int64_t lastCol, double nodata,
                   std::function<bool(std::int64_t, std::int64_t)> inArea,
                   const ValueRange& range) {
  Item item = gridItem(name, firstRow, lastRow, lastCol, nodata, std::move(inArea), range);
  item.grid = grid;
  items_.push_back(std::move(item));
}

// held gives the grids to write at the time of writing. restore calls add once for each stored
// grid and fills the grid it returns; it removes none that the list already has.
void Carried::gridList(const std::string& name, int maxCount,
                       std::function<std::vector<GridMatrix>()> held,
                       std::function<GridMatrix()> add, std::int64_t firstRow,
                       std::int64_t lastRow, std::int64_t lastCol, double nodata,
                       std::function<bool(std::int64_t, std::int64_t)> inArea,
                       const ValueRange& range) {
  Item item = gridItem(name, firstRow, lastRow, lastCol, nodata, std::move(inArea), range);
  item.maxCount = maxCount;
  item.held = std::move(held);
  item.add = std::move(add);
  items_.push_back(std::move(item));
}

namespace {

// Writes a shape line and then one line per row: rows 1 to 2 with 3 columns give "1 2 3" and its
// label, then two lines of three numbers, each ending in its row label. Cells outside the area get
// nodata without the grid being read there.
void appendGrid(std::string& text, const std::string& name, GridMatrix grid,
                std::int64_t firstRow, std::int64_t lastRow, std::int64_t lastCol, double nodata,
                const std::function<bool(std::int64_t, std::int64_t)>& inArea) {
  text += std::to_string(firstRow) + " " + std::to_string(lastRow) + " " +
          std::to_string(lastCol) + " " + kGridLabelStart + name + kLabelEnd + "\n";
  for (std::int64_t r = firstRow; r <= lastRow; ++r) {
    for (std::int64_t c = 1; c <= lastCol; ++c) {
      appendNumber(text, inArea(r, c) ? grid[r][c] : nodata, " ");
    }
    text += rowLabel(r) + "\n";
  }
}

}  // namespace

// With nothing registered the text is empty, without even a section name. The number of values
// counts items, so a list of three grids adds one to it and writes its own grid count.
std::string Carried::sectionText(const ModelDate& lastStep) const {
  if (items_.empty()) return {};
  std::string text = std::string(kSection) + "\n";
  text += std::to_string(lastStep.year) + " " + std::to_string(lastStep.month) + " " +
          std::to_string(lastStep.day) + " " + std::to_string(lastStep.hour) + " " +
          kLastStepLabel + "\n";
  text += std::to_string(items_.size()) + " " + kCountLabel + "\n";
  for (const Item& item : items_) {
    if (item.count != nullptr) {
      text += std::to_string(*item.count) + " " + kValueLabelStart + item.name + kLabelEnd + "\n";
      continue;
    }
    if (item.held) {
      // Called once, so the count written and the grids that follow come from the same list.
      const std::vector<GridMatrix> grids = item.held();
      text += std::to_string(grids.size()) + " " + kListLabelStart + item.name + kLabelEnd + "\n";
      for (GridMatrix grid : grids) {
        appendGrid(text, item.name, grid, item.firstRow, item.lastRow, item.lastCol, item.nodata,
                   item.inArea);
      }
      continue;
    }
    appendGrid(text, item.name, item.grid, item.firstRow, item.lastRow, item.lastCol,
               item.nodata, item.inArea);
  }
  text += "\n";
  return text;
}

// A null item means this run does not carry the grid. Its shape is still read and checked, because
// it tells how many lines to read past before the next value.
void Carried::readGrid(DiagnosticsStream* diagnostics, storage_content::SectionLines& in,
                       const std::string& name, const Item* item) const {
  std::string found;
  const std::vector<double> shape = in.nextNamed(3, kGridLabelStart, kLabelEnd, found);
  if (found != name) in.fail("expected is the grid " + name + " (the list's)");
  // Written so that a NaN fails too. A first row of 0 is allowed, columns count from 1, and a
  // fraction such as 1.5 is refused because the casts below would drop it.
  const bool wholeRows = shape[0] >= 0.0 && shape[1] >= shape[0] && shape[2] >= 1.0 &&
                         shape[1] <= kLargestGridSide && shape[2] <= kLargestGridSide &&
                         shape[0] == std::floor(shape[0]) && shape[1] == std::floor(shape[1]) &&
                         shape[2] == std::floor(shape[2]);
  if (!wholeRows) in.fail("expected are a first and a last row and a column count of a grid");
  if (item != nullptr && (shape[0] != static_cast<double>(item->firstRow) ||
                          shape[1] != static_cast<double>(item->lastRow) ||
                          shape[2] != static_cast<double>(item->lastCol))) {
    in.fail("expected are the rows " + std::to_string(item->firstRow) + " to " +
            std::to_string(item->lastRow) + " and " + std::to_string(item->lastCol) +
            " columns of this run's grid " + name);
  }
  const auto first = static_cast<std::int64_t>(shape[0]);
  const auto last = static_cast<std::int64_t>(shape[1]);
  const auto columns = static_cast<std::size_t>(shape[2]);
  // A list gets a new grid for each one read, while a single grid is filled in place. The null
  // grid of an item not carried is never indexed, as the row loop skips to the next line first.
  GridMatrix grid = item == nullptr ? nullptr : item->held ? item->add() : item->grid;
  for (std::int64_t r = first; r <= last; ++r) {
    const std::vector<double> values = in.next(columns, rowLabel(r));
    if (item == nullptr) continue;  // a value this run does not carry
    for (std::int64_t c = 1; c <= item->lastCol; ++c) {
      // Cells outside the area keep what they hold. Their stored nodata is not tested either, as
      // it may lie outside the item's range.
      if (!item->inArea(r, c)) continue;
      const double value = values[static_cast<std::size_t>(c - 1)];
      requireValue(diagnostics, storage_content::kSectionMismatch, value, item->range,
                   in.place() + ", " + name + " of column " + std::to_string(c));
      grid[r][c] = value;
    }
  }
}

void Carried::restore(DiagnosticsStream* diagnostics, const std::string& path,
                      const ModelDate& lastStep) const {
  if (items_.empty() || path.empty()) return;
  FileHandle file = openFile(path, "rt");
  if (!file) return;  // its readers report a file that cannot be opened
  storage_content::SectionLines in(diagnostics, file.get(), path, kSection);
  if (!in.find(kSection)) return;
  const std::vector<double> date = in.next(4, kLastStepLabel);
  const ModelDate stored{static_cast<std::int64_t>(date[3]), static_cast<std::int64_t>(date[2]),
                         static_cast<std::int64_t>(date[1]), static_cast<std::int64_t>(date[0])};
  // The key compares the date after the casts, which drop fractions: an hour 23.5 would pass as
  // 23. Comparing each number with its cast value catches that.
  if (dateKey(stored) != dateKey(lastStep) || date[0] != static_cast<double>(stored.year) ||
      date[1] != static_cast<double>(stored.month) || date[2] != static_cast<double>(stored.day) ||
      date[3] != static_cast<double>(stored.hour)) {
    in.fail("expected is the last step of the state, " + dateWithHourText(lastStep) +
            " (section [state_time]): the values carried belong to that step");
  }
  const double count = in.next(1, kCountLabel)[0];
  requireValue(diagnostics, storage_content::kSectionMismatch, count,
               range::between(0, kLargestValueCount).whole().in("values"),
               in.place() + ", values carried");
  // Each stored value by its name; one this run does not carry (a module
  // switched off since) is read past.
  std::vector<bool> restored(items_.size(), false);
  // Finds the item by name and kind (0 count, 1 grid, 2 list), so a name stored as another kind
  // counts as not carried. It also marks the item as restored, so it must be called just once for
  // each stored value; a second call for the same item is reported as a repeat.
  const auto carriedAs = [&](const std::string& name, int kind) -> const Item* {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[i];
      const int own = item.count != nullptr ? 0 : item.held ? 2 : 1;
      if (item.name != name || own != kind) continue;
      if (restored[i]) in.fail("the value " + name + " is given a second time");
      restored[i] = true;
      return &item;
    }
    return nullptr;
  };
  // The line is only looked at here to choose the kind; the branch taken reads it again with its
  // numbers and name.
  for (int k = 0; k < static_cast<int>(count); ++k) {
    const std::string line = in.peekNext();
    std::string name;
    if (line.find(kValueLabelStart) != std::string::npos) {
      const double value = in.nextNamed(1, kValueLabelStart, kLabelEnd, name)[0];
      const Item* item = carriedAs(name, 0);
      if (item == nullptr) continue;
      requireValue(diagnostics, storage_content::kSectionMismatch, value,
                   range::between(item->lowest, item->highest).whole(), in.place() + ", " + name);
      *item->count = static_cast<int>(value);
    } else if (line.find(kListLabelStart) != std::string::npos) {
      const double held = in.nextNamed(1, kListLabelStart, kLabelEnd, name)[0];
      const Item* item = carriedAs(name, 2);
      // A list not carried has no maxCount of its own, so the general limit applies while its
      // grids are read past.
      requireValue(diagnostics, storage_content::kSectionMismatch, held,
                   range::between(0, item != nullptr ? item->maxCount : kLargestValueCount)
                       .whole()
                       .in("grids"),
                   in.place() + ", " + name);
      for (int g = 0; g < static_cast<int>(held); ++g) readGrid(diagnostics, in, name, item);
    } else if (line.find(kGridLabelStart) != std::string::npos) {
      // The name is cut from the line looked at because readGrid reads the shape line itself and
      // compares the name. Searching for the last closing bracket keeps a name that contains one
      // whole.
      const std::size_t at = line.find(kGridLabelStart) + std::string(kGridLabelStart).size();
      name = line.substr(at, line.rfind(kLabelEnd) - at);
      readGrid(diagnostics, in, name, carriedAs(name, 1));
    } else {
      in.failAtNextLine("expected is a value carried: a count, a grid or a list of grids");
    }
  }
  in.expectSectionEnd("the last line of the last value carried");
  // Collects the items no stored value matched, joined as "a, b". They only cause a warning, and
  // restore leaves their storage untouched.
  std::string missing;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!restored[i]) missing += (missing.empty() ? "" : ", ") + items_[i].name;
  }
  if (!missing.empty()) {
    writeEntry(diagnostics, "WARNING: storage content file ", path, ", section ", kSection,
               ": the state holds no ", missing,
               " of what this run carries from step to step (a module switched on or changed "
               "since the run that wrote it): these start as a run's first step starts them");
  }
}

}  // namespace step_state
