#pragma once
// One multilayer land use of the optional control-file table
// [multilayer_landuse]: the land uses of [landuse_table] that form the
// vegetation layers of a cell, from the top down, and two canopy parameters.
//
// The table is a std::vector of n + 1 records owned by the set-up object;
// record i (1..n) is the i-th entry, record 0 only carries the count in
// `code`. Without the section (or with a count of 0) there is no table and
// every cell has one vegetation layer; otherwise all entries have the same
// number of layers, which the consumers take from record 1.

#include <string>
#include <vector>

class modelobject;

inline constexpr double kDefaultExtinctionCoefficient = 0.3;
inline constexpr double kDefaultLaiScale = 10.0;

struct MultilayerLanduseRecord {
  MultilayerLanduseRecord() = default;
  explicit MultilayerLanduseRecord(int landuseCode) : code(landuseCode) {}

  // Fills this record from an entry: code, name and a block whose items are
  // "Landuse_Layers = c1, c2, ...;" (codes separated by commas) and the
  // optional "k_extinct" and "LAI_scale". `reader` is the object reading the
  // control file. Failures: FATAL entry, code 110; a name longer than 199
  // characters: control-file error 17.
  void readEntry(const modelobject& reader, const std::string& entryText);
  // The codes of `key`, separated by "," or ";": `codes` gets the count at
  // element 0 and the codes at 1..count. Empty pieces are skipped; a piece
  // that is not exactly one integer (codes separated only by blanks, for
  // example) throws TableEntryError.
  static void readLayerCodes(const std::string& entryText, const std::string& key,
                             std::vector<int>& codes, int& count);

  std::string name;                 // at most 199 characters
  int code = 0;                     // multilayer land-use code as read; record 0: number of entries
  std::vector<int> Landuse_Layers;  // [0] layerCount; [1..] land use per layer, top first
  int layerCount = 1;               // number of vegetation layers
  std::vector<int> layerCodesAsRead;  // Landuse_Layers as read, kept when those are renumbered
  int codeAsRead = 0;
  double k_extinct = kDefaultExtinctionCoefficient;  // [-] canopy extinction coefficient
  double LAI_scale = kDefaultLaiScale;               // [-] leaf-area-index scale
};

// Reads the optional section [multilayer_landuse] through `reader`'s open
// control file. An absent section, or one with a count of 0, gives an empty
// table (no multilayer land use). A count that is not a number of 0 or more
// is the control-file error 17; an entry that cannot be read ends with code
// 110, entries with different numbers of layers with code 111.
std::vector<MultilayerLanduseRecord> readMultilayerLanduseSection(modelobject& reader);

// The vegetation layers the models compute: those of the first entry of a
// multilayer land-use table (`table`, entry 0 holding the count), or 1
// without one.
inline int landuseLayerCount(const MultilayerLanduseRecord* table) {
  return table != nullptr && table[0].code > 0 ? table[1].layerCount : 1;
}
