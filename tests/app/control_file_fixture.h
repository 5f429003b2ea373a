#pragma once
// A small control file for the set-up tests, section by section: every
// section the set-up reads, with values a test can replace or leave out. The
// grids it names are those of grid_fixture.h (writeBasinGrids).

#include <string>
#include <utility>
#include <vector>

namespace halvo_test {

class ControlFileFixture {
 public:
  ControlFileFixture()
      : sections_{
            {"[output_interval]",
             "24    progress interval in hours\n"
             "0     station warnings\n"
             "1     without effect\n"
             "0     minutes to the end of the interval\n"
             "WriteAsciiGrids = 1\n"
             "\n"},
            {"[output_list]", "2\n3\n7\n"},
            {"[coordinates]",
             "51.0   latitude\n13.5   longitude\n15.0   reference meridian\n1.0    time shift\n"},
            {"[meteo_data_count]", "2\n"},
            {"[meteo_names]", "temperature\nprecipitation\n"},
            {"[model_time]",
             "0     starting hour\n1     starting day\n1     starting month\n2000  starting year\n"
             "24    end hour\n31    end day\n12    end month\n2000  end year\n"},
            {"[zone_grid]", "zone.asc\n"},
            {"[elevation_model]", "dem.asc\n"},
            {"[standard_grids]", "0     standard grids\n"},
            {"[variable_grids]", "0     variable grids\n"},
            {"[landuse_table]", "0     land uses\n"},
            {"[soil_table]", "0     soil types\n"},
            {"[irrigation]", "0     irrigation switch\n"},
            {"[radiation_correction]", "0     flow control\n"},
            {"[region_transition_distance]", "0     metres\n"},
        } {}

  // Replaces the body of a section (adds the section when it is missing).
  ControlFileFixture& set(const std::string& section, const std::string& body) {
    for (auto& s : sections_) {
      if (s.first == section) {
        s.second = body;
        return *this;
      }
    }
    sections_.emplace_back(section, body);
    return *this;
  }

  ControlFileFixture& remove(const std::string& section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
      if (it->first == section) {
        sections_.erase(it);
        break;
      }
    }
    return *this;
  }

  std::string text() const {
    std::string text = "# control file of the set-up tests\n";
    for (const auto& s : sections_) text += s.first + "\n" + s.second;
    return text;
  }

 private:
  std::vector<std::pair<std::string, std::string>> sections_;
};

}  // namespace halvo_test
