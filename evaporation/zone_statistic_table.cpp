/*
 * Gives a statistics table its own copy of the owner's zones, builds the table on that copy and
 * writes the header last; the copy must be filled first, because the table is handed a pointer
 * into it.
 */
#include "evaporation/zone_statistic_table.h"

void createZoneStatisticTable(const modelobject& owner, ZoneStatisticTable& statistic,
                              const std::string& header, const std::string& subModelName,
                              int decimals, StatisticsRegistry* registry) {
  // Without a zone table the count is 0, leaving one default record at index 0.
  const int zones = owner.zoneTable != nullptr ? owner.zoneCount : 0;
  statistic.zones.assign(static_cast<std::size_t>(zones) + 1, ZoneRecord{});
  for (int z = 0; z <= zones && owner.zoneTable != nullptr; ++z) {
    statistic.zones[static_cast<std::size_t>(z)].code = owner.zoneTable[z].code;
    statistic.zones[static_cast<std::size_t>(z)].areaFraction = owner.zoneTable[z].areaFraction;
  }
  int tableError = 0;
  statistic.table = std::make_unique<zonalstatistic>(
      tableError, owner.diagnostics, owner.relCellArea, owner.nrows, owner.ncols,
      statistic.zones.data(), zones, statistic.code, decimals, statistic.fileName,
      owner.defaultOutputDirectory, owner.outputListCount, owner.outputList);
  if (tableError != 0) throw tableError;
  statistic.table->writeHeader(header, subModelName, registry, owner.runFiles);
}
