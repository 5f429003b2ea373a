// Land-use, soil and multilayer land-use tables of the set-up object, read
// from the control file that stage 1 opened. The object owns the tables; the
// model objects reach them through the pointers of their base.

#include "app/defaultini.h"

void defaultini::readMultilayerLanduseTable(int /*soilModel: the reader has one form*/) {
  multilayerLanduseRecords = readMultilayerLanduseSection(*this);
  multilayerLanduseTable =
      multilayerLanduseRecords.empty() ? nullptr : multilayerLanduseRecords.data();
}

void defaultini::readLanduseTable(int soilModel) {
  landuseRecords = readLanduseTableSection(*this, soilModel);
  landuseTable = landuseRecords.data();
}

void defaultini::readSoilTable(int soilModel) {
  soilRecords = readSoilTableSection(*this, soilModel);
  soilTable = soilRecords.data();
}
