#pragma once
// The irrigation table of a run: how the cells of each irrigation code are
// irrigated. The set-up object reads it from [irrigation_table]; after the
// code check the "irrigation_codes" grid holds entry positions 1..count, and
// the irrigation model indexes the table with the cell value.

#include <cstdint>
#include <string>
#include <vector>

// Irrigation methods of an entry.
inline constexpr int kIrrigationFixedSchedule = 1;  // month, day and amount rows
inline constexpr int kIrrigationRuleSchedule = 2;   // rows generated from "starting from" rules
inline constexpr int kIrrigationBySuction = 3;      // on demand: soil suction
inline constexpr int kIrrigationByEtRatio = 4;      // on demand: ratio ETR/ETP

// Origin of the water.
inline constexpr int kIrrigationFromGroundwater = 1;
inline constexpr int kIrrigationFromSurfaceWater = 2;

struct IrrigationTableEntry {
  int code = 0;         // irrigation code of the "irrigation_codes" grid (entry 0: the count)
  std::string name;     // one word
  int method = 0;       // kIrrigationFixedSchedule .. kIrrigationByEtRatio
  int origin = 0;       // kIrrigationFromGroundwater or kIrrigationFromSurfaceWater
  double psi_dry = 0.0;    // suction at which irrigation starts [suction unit of the soil model]
  double psi_wet = 0.0;    // suction at which irrigation ends [suction unit of the soil model]
  double minEtrEtp = 0.0;  // [-] ratio ETR/ETP below which irrigation starts (method 4)
  int tabcnt = 0;          // schedule rows (methods 1 and 2)
  // Schedule rows at 1..tabcnt (element 0 unused); empty for methods 3 and 4.
  std::vector<std::int64_t> month;  // 1..12
  std::vector<std::int64_t> day;    // 1..31
  std::vector<double> amount;       // [mm/day] irrigation amount of the row's day
};

struct IrrigationTable {
  // entries[0].code holds the entry count n; entries 1..n follow the order of
  // the control file.
  std::vector<IrrigationTableEntry> entries;

  int count() const { return entries.empty() ? 0 : entries[0].code; }
  IrrigationTableEntry& operator[](int position) { return entries.at(position); }
  const IrrigationTableEntry& operator[](int position) const { return entries.at(position); }
};
