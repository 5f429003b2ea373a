#pragma once
// The example basin with the layered snow switched on: three snow layers of
// 0.1 m on top of the soil, their stacks written at the end of the run.

#include <string>

#include "app/bad_input_basin.h"

namespace halvo_test {

// The line of [LayeredSnowModel] that switchLayeredSnowOn writes for the
// water a snow layer holds per unit of its ice (dWaterHoldingCapacity).
inline constexpr const char* kLayeredSnowHoldLine =
    "0.5             water holding capacity of the snow [-]";

// The stacks and grid of the layered snow's state, as switchLayeredSnowOn
// names them.
inline constexpr const char* kLayeredSnowStateFiles[] = {
    "swes.stack",     "swel.stack",      "tempsnow.stack", "thetasnow.stack", "hhydsnow.stack",
    "hgeosnow.stack", "thicksnow.stack", "denssnow.stack", "uppersnow.asc"};

// The layered snow on, its stacks written at the end of the run.
inline void switchLayeredSnowOn(BadInputBasin& basin) {
  basin.replace(
      "small_basin.ctl",
      "[LayeredSnowModel]\n0               layered snow off: the snow model keeps its own snow "
      "cover\n",
      std::string("[LayeredSnowModel]\n"
                  "1               layered snow on\n"
                  "1               method\n"
                  "500             largest density [kg/m3]\n"
                  "500             largest density [kg/m3]\n"
                  "-1              temperature of fresh snow below the air [K]\n"
                  "0.5             drainage density of the snow layers [1/m]\n") +
          kLayeredSnowHoldLine +
          "\n"
          "1               effect of ice on the snow layers' water functions\n"
          "1               effect of ice on the soil layers' water functions\n"
          "swes.stack\n3\nswel.stack\n3\ntempsnow.stack\n3\nthetasnow.stack\n3\n"
          "hhydsnow.stack\n3\nhgeosnow.stack\n3\nqusnow.stack\n0\nthicksnow.stack\n3\n"
          "denssnow.stack\n3\nuppersnow.asc\n3\n"
          "[LayeredSnowProperties]\n"
          "1\n"
          "1 snow { method = MultipleHorizons; layers = 3; ksat = 1e-2; theta_sat = 0.9; "
          "theta_res = 0.02; alpha = 10; Par_n = 2;\n  thickness = 0.1; DryDensity = 300; }\n");
}

}  // namespace halvo_test
