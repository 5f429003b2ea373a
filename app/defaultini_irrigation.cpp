// Irrigation switch and irrigation table of the layered-soil build.

#include "app/defaultini.h"
#include "app/irrigation_table_reader.h"

void defaultini::readIrrigationTableIfNeeded(int soilModel) {
  if (soilModel > kTopmodelSoilModel) readIrrigationTable();
}

void defaultini::readIrrigationTable() {
  ownedIrrigationTable.reset();
  irrigationTable = nullptr;
  findSection("[irrigation]", true);
  // The flow control parameter of the irrigation model: 0 off, 1 on.
  readValue(irrigationSwitch, "irrigation switch in [irrigation] for ", range::between(0, 1));
  if (irrigationSwitch == 0) return;
  findSection("[irrigation_table]", true);
  ownedIrrigationTable = std::make_unique<IrrigationTable>(
      readIrrigationTableEntries(diagnostics, controlFile.get(), controlFilePath));
  irrigationTable = ownedIrrigationTable.get();
}

void defaultini::reportBadIrrigationRule(int entryPosition) {
  ::reportBadIrrigationRule(diagnostics, entryPosition);
}
