// Land-use, soil and multilayer land-use tables of the set-up object.
//
// PLACEHOLDER: the table readers (tables/) are not part of the build yet; until
// they are, these stages read nothing and the tables stay null.

#include "app/defaultini.h"

void defaultini::readMultilayerLanduseTable(int /*soilModel*/) {}

void defaultini::readLanduseTable(int /*soilModel*/) {}

void defaultini::readSoilTable(int /*soilModel*/) {}
