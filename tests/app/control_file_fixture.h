#pragma once
// A small control file for the set-up tests, section by section: every
// section the set-up reads, with values a test can replace or leave out. The
// grids it names are those of grid_fixture.h (writeBasinGrids).

#include <fstream>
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
            {"[irrigation]", "0     irrigation switch\n1440  time interval\n"},
            {"[radiation_correction]", "0     flow control\n1440  time interval\n"},
            {"[region_transition_distance]", "0     metres\n"},
            // The inputs of [meteo_names] (station files: writeInputFiles).
            {"[temperature]", meteoSection("temperature")},
            {"[precipitation]", meteoSection("precipitation")},
            // The sub-models, all off.
            {"[substance_transport]", "0     tracers\n"},
            {"[RegionalSuperposition]", "0\n1440\n"},
            {"[precipitation_correction]", "0\n0.5\n1.05\n0.015\n1.2\n0.08\n"},
            {"[evapotranspiration]", "0\n1440\n"},
            {"[snow_model]", "0\n1440\n"},
            {"[interception_model]", "0\n1440\n"},
            {"[SiltingUpModel]", "0\n1440\n"},
            {"[unsatzon_model]", "0\n1440\n"},
            {"[SurfaceRoutingModel]", "0\n1440\n"},
            {"[groundwater_flow]", "0\n1440\n"},
            {"[routing_model]", "0\n1440\n"},
        } {}

  // The section of an input interpolated by inverse distance from its
  // station file "<name>.dat", without grid output and statistics.
  static std::string meteoSection(const std::string& name) {
    return "1     inverse distance\n" + name + ".dat\nnone\n" + name + ".asc\n0\n1.0\n" + name +
           ".sta 0\n999\n2\n0.5\n50000\n0\n1\n-100\n-100\n100\n100\n0\n";
  }

  // Writes the station files of the fixture's inputs into `folder`: one
  // station in the basin of grid_fixture.h, one record a day at hour 0
  // from the start of the model time, 2000-01-01, to its end, 2000-12-31.
  static void writeInputFiles(const std::string& folder) {
    for (const char* name : {"temperature", "precipitation"}) {
      std::string text = std::string(name) +
                         "\nYY MM DD HH 500\nYY MM DD HH 1150\nYY MM DD HH 2150\n"
                         "YY MM DD HH station\n";
      const int days[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= days[month]; ++day) {
          text += "2000 " + std::to_string(month) + " " + std::to_string(day) + " 0 1.0\n";
        }
      }
      std::ofstream(folder + "/" + name + ".dat") << text;
    }
  }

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
