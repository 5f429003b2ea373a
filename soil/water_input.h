#pragma once
// The grid of water reaching the soil surface, as the soil sub-models choose
// it: the first that exists of "throughfall0" (interception), then
// "snowcover_outflow" (snow), then "precipitation"; snow outflow first when
// interception runs before snow. None of them: code 33 (the registry's
// message). Precipitation passes the door of the meteorological inputs.

#include <string>

#include "core/model_object.h"

inline GridMatrix findWaterInputGrid(modelobject& object, bool interceptionBeforeSnow) {
  const std::string throughfall = "throughfall" + std::to_string(0);
  const int index =
      interceptionBeforeSnow
          ? object.findFirstGridOf3("snowcover_outflow", throughfall, "precipitation")
          : object.findFirstGridOf3(throughfall, "snowcover_outflow", "precipitation");
  return object.takeMeteoInput(index, MeteoQuantity::precipitation);
}
