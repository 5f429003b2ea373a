#pragma once
// Land-use, soil and multilayer land-use tables for the set-up tests: the
// smallest entries the readers accept, one per code.

#include <string>
#include <vector>

namespace halvo_test {

// [landuse_table] body with one old one-line entry per code.
inline std::string landuseTable(const std::vector<int>& codes) {
  std::string body = std::to_string(codes.size()) + "   land uses\n";
  for (int code : codes) {
    body += std::to_string(code) +
            " grass 0.25 50 51 52 53 54 55 56 57 58 59 60 61 110 170 250 280 1 2 3 4 "
            "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.6 0.7 0.8 0.9 0.8 4.0\n";
  }
  return body;
}

// [soil_table] body with one single-horizon entry per code; `items` are
// further keys of every entry (TOPMODEL parameters, say).
inline std::string soilTable(const std::vector<int>& codes, const std::string& items = "") {
  std::string body = std::to_string(codes.size()) + "   soil types\n";
  for (int code : codes) {
    body += std::to_string(code) +
            " soil { method = MultipleHorizons; layers = 3; ksat = 1e-5; theta_sat = 0.4; "
            "theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; " +
            items + " }\n";
  }
  return body;
}

// [multilayer_landuse] body: one entry per code with its layer codes.
struct MultilayerEntry {
  int code;
  std::vector<int> layers;
};
inline std::string multilayerTable(const std::vector<MultilayerEntry>& entries) {
  std::string body = std::to_string(entries.size()) + "\n";
  for (const MultilayerEntry& e : entries) {
    body += std::to_string(e.code) + " stand { Landuse_Layers = ";
    for (std::size_t i = 0; i < e.layers.size(); ++i) {
      body += (i > 0 ? ", " : "") + std::to_string(e.layers[i]);
    }
    body += "; k_extinct = 0.3; LAI_scale = 10; }\n";
  }
  return body;
}

}  // namespace halvo_test
