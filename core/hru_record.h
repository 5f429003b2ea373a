#pragma once
// Hydrologic response units (HRUs) of a spin-up run: groups of cells that
// share the classes of a list of grids, or a code of a given HRU grid. The
// set-up object builds the list once; the application owns it for the rest of
// the run and hands every model object the pointer view.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HruRecord {
  std::uint64_t number = 0;  // 1, 2, 3 ... in the order the units are first met; 0: empty record
  std::string key;           // class key of the unit
  int row = 0;               // first cell met of the unit (its master cell)
  int column = 0;
  bool flag = false;
};

// The HRU list: element k is unit k, element 0 an empty record. `records`
// owns them; `pointers` is the same list as the model objects see it.
struct HruList {
  std::vector<std::unique_ptr<HruRecord>> records;
  std::vector<HruRecord*> pointers;

  // Starts the list afresh with its empty record 0.
  void reset() {
    records.clear();
    pointers.clear();
    append(HruRecord{});
  }
  HruRecord& append(HruRecord record) {
    records.push_back(std::make_unique<HruRecord>(std::move(record)));
    pointers.push_back(records.back().get());
    return *records.back();
  }
  std::size_t size() const { return records.size(); }
  void clear() {
    pointers.clear();
    records.clear();
  }
};
