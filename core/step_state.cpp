#include "core/step_state.h"

#include <cstdio>
#include <utility>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/storage_content.h"

namespace step_state {

namespace {

constexpr const char* kLastStepLabel = "(last step carried: year, month, day, hour)";
constexpr const char* kCountLabel = "(values carried)";
constexpr const char* kValueLabelStart = "(count ";
constexpr const char* kGridLabelStart = "(first and last row and last column of grid ";
constexpr const char* kListLabelStart = "(grids of list ";
constexpr const char* kLabelEnd = ")";

void appendNumber(std::string& text, double value, const char* after) {
  char number[40];
  std::snprintf(number, sizeof number, storage_content::kExactNumber, value);
  text += number;
  text += after;
}

std::string rowLabel(std::int64_t row) { return "(row " + std::to_string(row) + ")"; }

}  // namespace

void Carried::count(const std::string& name, int& value, int lowest, int highest) {
  Item item;
  item.name = name;
  item.count = &value;
  item.lowest = lowest;
  item.highest = highest;
  items_.push_back(std::move(item));
}

void Carried::grid(const std::string& name, GridMatrix grid, std::int64_t firstRow,
                   std::int64_t lastRow, std::int64_t lastCol, double nodata,
                   std::function<bool(std::int64_t, std::int64_t)> inArea,
                   const ValueRange& range) {
  Item item;
  item.name = name;
  item.grid = grid;
  item.firstRow = firstRow;
  item.lastRow = lastRow;
  item.lastCol = lastCol;
  item.nodata = nodata;
  item.inArea = std::move(inArea);
  item.range = range;
  items_.push_back(std::move(item));
}

void Carried::gridList(const std::string& name, int maxCount,
                       std::function<std::vector<GridMatrix>()> held,
                       std::function<GridMatrix()> add, std::int64_t firstRow,
                       std::int64_t lastRow, std::int64_t lastCol, double nodata,
                       std::function<bool(std::int64_t, std::int64_t)> inArea,
                       const ValueRange& range) {
  Item item;
  item.name = name;
  item.maxCount = maxCount;
  item.held = std::move(held);
  item.add = std::move(add);
  item.firstRow = firstRow;
  item.lastRow = lastRow;
  item.lastCol = lastCol;
  item.nodata = nodata;
  item.inArea = std::move(inArea);
  item.range = range;
  items_.push_back(std::move(item));
}

namespace {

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

void Carried::readGrid(DiagnosticsStream* diagnostics, storage_content::SectionLines& in,
                       const Item& item) const {
  std::string name;
  const std::vector<double> shape = in.nextNamed(3, kGridLabelStart, kLabelEnd, name);
  if (name != item.name) in.fail("expected is the grid " + item.name + " of this run");
  if (shape[0] != static_cast<double>(item.firstRow) ||
      shape[1] != static_cast<double>(item.lastRow) ||
      shape[2] != static_cast<double>(item.lastCol)) {
    in.fail("expected are the rows " + std::to_string(item.firstRow) + " to " +
            std::to_string(item.lastRow) + " and " + std::to_string(item.lastCol) +
            " columns of this run's grid " + item.name);
  }
  GridMatrix grid = item.held ? item.add() : item.grid;
  for (std::int64_t r = item.firstRow; r <= item.lastRow; ++r) {
    const std::vector<double> values =
        in.next(static_cast<std::size_t>(item.lastCol), rowLabel(r));
    for (std::int64_t c = 1; c <= item.lastCol; ++c) {
      if (!item.inArea(r, c)) continue;
      const double value = values[static_cast<std::size_t>(c - 1)];
      requireValue(diagnostics, storage_content::kSectionMismatch, value, item.range,
                   in.place() + ", " + item.name + " of column " + std::to_string(c));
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
  if (dateKey(stored) != dateKey(lastStep) || date[0] != static_cast<double>(stored.year) ||
      date[1] != static_cast<double>(stored.month) || date[2] != static_cast<double>(stored.day) ||
      date[3] != static_cast<double>(stored.hour)) {
    in.fail("expected is the last step of the state, " + dateWithHourText(lastStep) +
            " (section [state_time]): the values carried belong to that step");
  }
  const double count = in.next(1, kCountLabel)[0];
  if (count != static_cast<double>(items_.size())) {
    in.fail("this run carries " + std::to_string(items_.size()) +
            " values from step to step; expected is that count, with the same configuration "
            "and time step as the run that wrote the state");
  }
  for (const Item& item : items_) {
    std::string name;
    if (item.count != nullptr) {
      const double value = in.nextNamed(1, kValueLabelStart, kLabelEnd, name)[0];
      if (name != item.name) in.fail("expected is the count " + item.name + " of this run");
      requireValue(diagnostics, storage_content::kSectionMismatch, value,
                   range::between(item.lowest, item.highest).whole(), in.place() + ", " + name);
      *item.count = static_cast<int>(value);
      continue;
    }
    int grids = 1;
    if (item.held) {
      const double held = in.nextNamed(1, kListLabelStart, kLabelEnd, name)[0];
      if (name != item.name) in.fail("expected is the list " + item.name + " of this run");
      requireValue(diagnostics, storage_content::kSectionMismatch, held,
                   range::between(0, item.maxCount).whole().in("grids"),
                   in.place() + ", " + name);
      grids = static_cast<int>(held);
    }
    for (int g = 0; g < grids; ++g) readGrid(diagnostics, in, item);
  }
  const Item& last = items_.back();
  in.expectSectionEnd(last.count != nullptr
                          ? "<count> " + std::string(kValueLabelStart) + last.name + kLabelEnd
                          : "<values> " + rowLabel(last.lastRow) + " (or the list's count)");
}

}  // namespace step_state
