// Lake geometry of a reservoir. A reservoir without the lake model has no
// level-volume table: no water level follows from its volume and no volume
// from a level.

#include "routing/reservoir.h"

double SP_class::levelFromVolume(double /*volume*/) const { return 0.0; }

double SP_class::volumeFromLevel(double /*level*/) const { return 0.0; }

double SP_class::lakeTableLevel(int /*entry*/) const { return 0.0; }
