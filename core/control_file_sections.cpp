/*
 * Decides whether a section header is one the readers look for, first by exact comparison with a
 * fixed table and then by matching two numbered patterns whose count is open and so cannot be
 * listed.
 */
#include "core/control_file_sections.h"

#include <algorithm>
#include <cctype>
#include <cstring>

std::span<const char* const> knownSectionHeaders() {
  // Static storage keeps the array alive after the return; the span only points into it and owns
  // nothing.
  static const char* const headers[] = {
      // Run settings and grids.
      "[output_interval]", "[output_list]", "[coordinates]", "[meteo_data_count]",
      "[meteo_names]", "[model_time]", "[zone_grid]", "[elevation_model]", "[standard_grids]",
      "[variable_grids]", "[region_transition_distance]", "[soil_surface_groundwater_substeps]",
      "[SpinUp]", "[ExternalCoupling]",
      // Tables.
      "[landuse_table]", "[soil_table]", "[multilayer_landuse]", "[irrigation_table]",
      // Meteorological inputs under the names [meteo_names] usually gives.
      "[temperature]", "[precipitation]", "[wind_speed]", "[air_humidity]", "[vapor_pressure]",
      "[global_radiation]", "[sunshine_duration]", "[air_pressure]",
      // Sub-models of both programs.
      "[substance_transport]", "[precipitation_correction]", "[RegionalSuperposition]",
      "[radiation_correction]", "[evapotranspiration]", "[snow_model]", "[ice_firn]",
      "[permafrost]", "[interception_model]", "[SiltingUpModel]", "[unsatzon_model]",
      "[heat_transfer]", "[unsatzon_tuning]", "[LayeredSnowModel]", "[LayeredSnowProperties]",
      "[SurfaceRoutingModel]", "[irrigation]", "[groundwater_flow]", "[groundwater_tuning]",
      "[lake_model]", "[routing_model]", "[special_output]", "[data_assimilation]",
      // The TOPMODEL program's soil.
      "[soil_model]", "[infiltration_model]",
  };
  return headers;
}

bool isKnownSectionHeader(const std::string& header) {
  const auto headers = knownSectionHeaders();
  // Compares the text, not the pointers, and case counts: "[SpinUp]" matches, "[spinup]" does not.
  if (std::any_of(headers.begin(), headers.end(),
                  [&](const char* known) { return header == known; })) {
    return true;
  }
  for (const char* stem : {"[abstraction_rule_reservoir_", "[abstraction_rule_abstraction_"}) {
    const std::size_t length = std::strlen(stem);
    // The two extra characters are one digit and the closing bracket. Without this minimum
    // "[abstraction_rule_reservoir_]" would pass, because all_of is true for an empty range.
    if (header.size() < length + 2 || header.compare(0, length, stem) != 0 ||
        header.back() != ']') {
      continue;
    }
    // For "[abstraction_rule_reservoir_12]" the stem has 28 of the 31 characters, so 31 - 28 - 1 =
    // 2 remain: "12".
    const std::string number = header.substr(length, header.size() - length - 1);
    // Digits only, so a sign or a blank fails; the value is not limited, and "007" passes.
    if (std::all_of(number.begin(), number.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      return true;
    }
  }
  return false;
}
