// The routing descriptions of [routing_model]: the first pass counts blocks
// and items, the second builds one routing subbasin per TG block and reads
// its OL, SUMTRIB and ZL items into channels.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/key_lines.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "routing/description_text.h"
#include "routing/routing_constants.h"
#include "routing/routing_model.h"

namespace {

using routing_text::DescriptionCursor;

constexpr double kLargestArea = 1.5e8;  // [km2] the land of the earth

// Keys of the ten channel values as the items write them, and the largest
// value of each: storage constants up to 1e6 h, widths up to 100 km, a
// channel up to 1000 m deep, Manning coefficients up to 1000 m^(1/3)/s,
// slopes up to 10, lengths up to 10000 km, areas up to the land of the
// earth. A value of 0 or below (or one that is no number) takes its default.
constexpr std::array<const char*, 10> kChannelKeys = {"kh", "kv", "Bm", "Bv", "Tm",
                                                      "Mm", "Mv", "I",  "L",  "AE"};
const std::array<ValueRange, 10> kChannelRanges = {
    range::aboveUpTo(0.0, 1e6).in("h"),           range::aboveUpTo(0.0, 1e6).in("h"),
    range::aboveUpTo(0.0, 1e5).in("m"),           range::aboveUpTo(0.0, 1e5).in("m"),
    range::aboveUpTo(0.0, 1e3).in("m"),           range::aboveUpTo(0.0, 1e3).in("m^(1/3)/s"),
    range::aboveUpTo(0.0, 1e3).in("m^(1/3)/s"),   range::aboveUpTo(0.0, 10.0),
    range::aboveUpTo(0.0, 1e7).in("m"),           range::aboveUpTo(0.0, kLargestArea).in("km2")};
// The catchment area of a routing subbasin and the factor its outflow is
// divided by.
const ValueRange kTgArea = range::aboveUpTo(0.0, kLargestArea).in("km2");
const ValueRange kTgAreaFactor = range::aboveUpTo(0.0, 1e6);

// Names of the ten channel values, for messages.
constexpr std::array<const char*, 10> kChannelValueNames = {
    "storage constant of the main channel",
    "storage constant of the flood plain",
    "width of the main channel",
    "width of the flood plain",
    "depth of the main channel",
    "Manning coefficient of the main channel",
    "Manning coefficient of the flood plain",
    "slope",
    "channel length",
    "catchment area"};

bool contains(const std::string& line, const char* keyword) {
  return line.find(keyword) != std::string::npos;
}

// A line holding one of the item keywords (TG excluded).
bool holdsItem(const std::string& line) {
  for (const char* keyword : {"SUMTRIB", "OL", "AL", "ZL", "SP"}) {
    if (contains(line, keyword)) return true;
  }
  return false;
}

// An empty line or a comment: the control file's preprocessing removes
// comments, but a description read straight from a control file keeps them.
bool isEmptyOrComment(const std::string& line) {
  const std::size_t start = firstNonBlank(line);
  return start == std::string::npos || line[start] == '#';
}

// A line whose first word is a section name in brackets.
bool startsSection(const std::string& line) {
  const std::size_t start = firstNonBlank(line);
  return start != std::string::npos && line[start] == '[';
}

// Suffix of the preprocessed copy of a control file, which the models read.
constexpr std::string_view kInternSuffix = ".intern";

// The next line with its line break; false at the end of the file.
bool nextLine(std::FILE* file, std::string& line) {
  control_file::readRestOfLine(file, line, std::string::npos);
  return !line.empty();
}

}  // namespace

// The descriptions end at the first line without a TG block or item, or
// with the file: a control file may end with them.
void abflussmodellklasse::countDescriptions() {
  std::FILE* file = controlFile.get();
  std::string line;
  for (;;) {
    if (!nextLine(file, line)) return;
    const bool block = contains(line, "TG");
    if (!block && !holdsItem(line)) break;
    if (block) ++blockCount;
    itemTotals.add(line);
  }
  // The descriptions end at the first line without a TG block or item; from
  // there to the next section only empty lines and comments may follow. Any
  // other text would end the descriptions early and leave the blocks after
  // it unread.
  for (;;) {
    if (!isEmptyOrComment(line)) {
      std::string userFile = controlFilePath;
      if (userFile.ends_with(kInternSuffix)) userFile.erase(userFile.size() - kInternSuffix.size());
      throwFatal(diagnostics, 38, "FATAL: line \"", withoutLineEnd(line),
                 "\" of [routing_model] in ", userFile,
                 " is not read as a routing description: the descriptions are the lines with a "
                 "TG block or one of its items OL, SUMTRIB, ZL, AL or SP up to the first line "
                 "without one, and only empty lines and comments follow them up to the next "
                 "section");
    }
    if (!nextLine(file, line) || startsSection(line)) return;
  }
}

void abflussmodellklasse::skipToDescriptions() {
  findSection("[routing_model]", true);
  std::string line;
  for (int i = 0; i < columnDescriptorCount + 7; ++i) {
    if (!nextLine(controlFile.get(), line)) {
      throwFatal(diagnostics, 38,
                 "FATAL: error searching the second time for routing descriptions\nthe first run "
                 "was ok., but not the second");
    }
  }
}

bool abflussmodellklasse::readBlockText(std::string& currentLine, std::string& blockText) {
  // The file's last line may end without a line feed.
  const auto append = [&](const std::string& line, long filePosition) {
    const bool ended = !line.empty() && line.back() == '\n';
    const std::size_t length = ended ? line.size() - 1 : line.size();
    if (length > kMaxDescriptionLineLength) {
      throwFatal(diagnostics, 40, "FATAL: string is too long (max. ", 2400, " chars):\n", line);
    }
    blockLineStarts.emplace_back(blockText.size(), filePosition);
    blockText.append(line, 0, length);
  };
  blockText.clear();
  blockLineStarts.clear();
  append(currentLine, currentLineStart);
  for (;;) {
    std::string line;
    const long lineStart = std::ftell(controlFile.get());
    // The end of the file (an empty line) ends the block as a line without
    // an item does.
    nextLine(controlFile.get(), line);
    if (contains(line, "TG") || !holdsItem(line)) {
      currentLine = line;
      currentLineStart = lineStart;
      return true;
    }
    append(line, lineStart);
  }
}

std::string abflussmodellklasse::descriptionPlace(std::size_t textOffset,
                                                  const std::string& item) {
  // The line of the block that holds the offset (a value ends within it).
  long position = -1;
  for (const auto& [start, filePosition] : blockLineStarts) {
    if (start < textOffset || position < 0) position = filePosition;
  }
  valueEndPosition = position;
  return controlFilePlace(item);
}

long abflussmodellklasse::copyPositionOf(std::size_t textOffset) const {
  long position = -1;
  for (const auto& [start, filePosition] : blockLineStarts) {
    if (start <= textOffset && filePosition >= 0) {
      position = filePosition + static_cast<long>(textOffset - start);
    }
  }
  return position;
}

void abflussmodellklasse::checkItemKeys(const std::string& text, int code) {
  const std::vector<std::string> channelKeys(kChannelKeys.begin(), kChannelKeys.end());
  const std::vector<std::string> headerKeys = {"AE", "AF"};
  const std::vector<std::string> reservoirKeys = {"file", "V0", "C0", "dTmin", "UseRunningAvg"};
  const std::string tg = "TG " + std::to_string(code);
  // The items in the order of the text: each from its keyword to the next.
  std::vector<std::pair<std::size_t, std::string>> items;
  for (const char* keyword : routing_text::kItemKeywords) {
    for (std::size_t at = text.find(keyword); at != std::string::npos;
         at = text.find(keyword, at + 1)) {
      items.emplace_back(at, keyword);
    }
  }
  std::sort(items.begin(), items.end());
  for (const auto& [start, keyword] : items) {
    const std::vector<std::string>* keys = &channelKeys;
    RepeatedKey rule = RepeatedKey::stops;
    if (keyword == "TG") keys = &headerKeys;
    if (keyword == "SP") {
      keys = &reservoirKeys;
      rule = RepeatedKey::firstTaken;
    }
    if (keyword == "AL") continue;  // an abstraction reads its own items
    DescriptionCursor head(text, start + keyword.size());
    std::int64_t number = 0;
    if (!head.readInteger(number)) continue;  // the item's reader names it
    const std::string entry =
        keyword == "TG" ? tg : tg + ", " + keyword + " " + std::to_string(number);
    KeyLines keyLines(diagnostics, controlFilePath, "[routing_model]", entry, 17);
    const std::size_t end = routing_text::itemEnd(text, start);
    // A reservoir reads its keys by name, and the optional ones have
    // defaults: a misspelt key would leave its value unread without a word.
    if (keyword == "SP") {
      const std::string item = text.substr(start, end - start);
      if (const std::optional<KeyItem> unknown = firstUnknownKey(item, *keys)) {
        // The item's text from the key on, without the item's closing bracket.
        std::string written = unknown->value;
        const std::size_t close = written.rfind(')');
        if (close != std::string::npos) written = trimBlanks(written.substr(0, close));
        throwFatal(diagnostics, 17, "FATAL: ", descriptionPlace(start + unknown->position, entry),
                   ": ", unknownKeyText(unknown->key, written, *keys));
      }
    }
    for (const KeyItem& item : keyItemsOf(text.substr(start, end - start), *keys)) {
      // The value as the item writes it, without the separator after it.
      std::string value = item.value;
      while (!value.empty() && (value.back() == ',' || value.back() == ')' ||
                                isBlankCharacter(value.back()))) {
        value.pop_back();
      }
      keyLines.note(item.key, copyPositionOf(start + item.position), value, rule);
    }
    keyLines.warnAboutRepeats();
  }
}

void abflussmodellklasse::readDescriptions() {
  std::string current;
  currentLineStart = std::ftell(controlFile.get());
  nextLine(controlFile.get(), current);  // empty at the end of the file: no descriptions
  // Every item belongs to the TG block it follows: an item line before the
  // first TG line belongs to no routing subbasin.
  if (!contains(current, "TG") && holdsItem(current)) {
    throwFatal(diagnostics, 38, "FATAL: routing description line before the first \"TG\" line of ",
               "[routing_model] in ", controlFilePath, ": \"", withoutLineEnd(current),
               "\"; every OL, SUMTRIB, ZL, AL and SP item follows the TG line of its subbasin");
  }
  tributaryItems.clear();
  int k = 0;
  std::string blockText;
  while (contains(current, "TG")) {
    ++k;
    writeEntry(diagnostics, "reading routing description ", k);
    readBlockText(current, blockText);
    buildBlock(k, blockText);
  }
}

void abflussmodellklasse::buildBlock(int k, const std::string& text) {
  ItemCounts counts;
  counts.add(text);

  DescriptionCursor cursor(text);
  cursor.findKeyword("TG");
  std::int64_t code = -1;
  if (!cursor.readInteger(code)) {
    throwFatal(diagnostics, 17, "FATAL: routing description ", k,
               ": no subbasin code after \"TG\": \"", cursor.excerpt(), "\"");
  }
  if (code < 0 || code > largestZoneCode || zoneIndexByCode[code] < 1 ||
      zoneIndexByCode[code] > zoneCount) {
    throwFatal(diagnostics, 41, "FATAL: there is no subbasin with code ", code);
  }
  const std::string header = "TG " + std::to_string(code);
  checkItemKeys(text, static_cast<int>(code));
  RoutingSubbasinSetup setup;
  struct HeaderValue {
    double* target;
    const char* what;
    const char* key;
    const ValueRange& range;
  };
  const HeaderValue headerValues[] = {{&setup.tgArea, "catchment area", "AE", kTgArea},
                                      {&setup.tgAreaFactor, "area factor", "AF", kTgAreaFactor}};
  for (const HeaderValue& v : headerValues) {
    if (!cursor.readNumberAfterEquals(*v.target)) {
      throwFatal(diagnostics, 17, "FATAL: routing description of ", header, ": the ", v.what,
                 " after \"=\" cannot be read: \"", cursor.excerpt(), "\"");
    }
    // Every flow at the outlet is converted over the area and divided by the factor.
    requireValue(diagnostics, 17, *v.target, v.range,
                 descriptionPlace(cursor.position(), header + ", " + v.key));
  }
  setup.subbasinCount = zoneCount;
  setup.timeInterval = timeInterval;
  setup.olCount = counts.ol;
  setup.sumtribCount = counts.sumtrib;
  setup.joinCount = counts.joins;
  setup.zlCount = counts.zl;
  setup.alCount = counts.al;
  setup.spCount = counts.sp;
  setup.code = static_cast<int>(code);
  setup.shares = &abfrel;
  setup.zoneIndexByCode = zoneIndexByCode;
  setup.largestZoneCode = largestZoneCode;
  setup.tracerCount = tracerCount;
  setup.tracerDefinitions = tracerDefinitions;
  setup.lakeModelSwitch = lakeModelSwitch;
  setup.readLakeGrids = readLakeGrids;
  setup.descriptionPlace = [this](std::size_t offset, const std::string& item) {
    return descriptionPlace(offset, item);
  };
  // Reservoirs may be lakes: the first block with any links the lake grids.
  if (counts.sp > 0) linkLakeGrids();
  if (lakeGrids.lakeCodes != nullptr) setup.lakeLinks = &lakeLinks;

  int blockError = 0;
  auto block = std::make_unique<routingclass>(blockError, diagnostics, controlFilePath, runFiles,
                                              blockOptions, setup);
  if (blockError != 0) throw blockError;
  routingClassGeometry(*block);
  routingBlocks[static_cast<std::size_t>(k)] = std::move(block);
  routingclass& b = *routingBlocks[static_cast<std::size_t>(k)];

  b.createElements(timeIntervalSplitting);
  int item = 0;
  readChannelItems(b, cursor, "OL", item);
  for (const char* keyword : {"SUMTRIB", "ZL"}) {
    DescriptionCursor fromStart(text);
    readChannelItems(b, fromStart, keyword, item);
  }
  // Abstractions, then reservoirs, each pass from the start of the text.
  DescriptionCursor abstractionCursor(text);
  while (text.find("AL", abstractionCursor.position()) != std::string::npos) {
    b.SetAblaufModus(++item, abstractionCursor, runStart);
  }
  DescriptionCursor reservoirCursor(text);
  for (std::size_t slot = 1; text.find("SP", reservoirCursor.position()) != std::string::npos;
       ++slot) {
    const std::size_t at = text.find("SP", reservoirCursor.position());  // the keyword
    b.SetSpeicherParams(++item, reservoirCursor);
    // A reservoir routes its water once: given twice, the water would pass
    // it twice.
    const int number = b.reservoirs[slot]->reservoirNumber;
    const std::string place =
        "TG " + std::to_string(b.setup.code) + ", SP " + std::to_string(number);
    const auto [first, added] = reservoirItems.emplace(number, place);
    if (!added) {
      throwFatal(diagnostics, 41, "FATAL: ", descriptionPlace(at + 2, place), ": reservoir SP ",
                 number, " is given a second time, after ", first->second,
                 "; every reservoir stands in the routing descriptions once");
    }
  }
}

void abflussmodellklasse::routingClassGeometry(routingclass& block) const {
  block.ncols = ncols;
  block.nrows = nrows;
  block.firstRow = firstRow;
  block.lastRow = lastRow;
  block.xllcorner = xllcorner;
  block.yllcorner = yllcorner;
  block.cellsize = cellsize;
  block.nodata = nodata;
  block.zoneTable = zoneTable;
  block.zoneIndexByCode = zoneIndexByCode;
  block.validColumnRange = validColumnRange;
  block.zoneCount = zoneCount;
  block.largestZoneCode = largestZoneCode;
  block.gridRegistry = gridRegistry;
}

int abflussmodellklasse::checkedTributary(const routingclass& block, std::int64_t code, int j,
                                          bool lineBreak, const std::string& itemName,
                                          std::size_t textOffset) {
  if (code < 0 || code > largestZoneCode || zoneIndexByCode[code] < 1 ||
      zoneIndexByCode[code] > zoneCount) {
    throwFatal(diagnostics, 41, "FATAL: there cant be a tributary with code ", code,
               " for no subbasin (according to zones)", lineBreak ? "\n" : "");
  }
  if (code == block.setup.code) {
    throwFatal(diagnostics, 41, "FATAL: subbasin ", block.setup.code, ": code of tributary ", j,
               " (", code,
               ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin "
               "back into \nthe same subbasin. Use a reservoir instead.",
               lineBreak ? "\n" : "");
  }
  // A subbasin's outflow flows into one channel: routed twice, it would
  // reach the outlet twice.
  const auto index = static_cast<std::size_t>(code);
  if (tributaryItems.size() <= index) tributaryItems.resize(index + 1);
  const std::string item = "TG " + std::to_string(block.setup.code) + ", item " +
                           std::to_string(j) + " (" + itemName + ")";
  if (!tributaryItems[index].empty()) {
    throwFatal(diagnostics, 41, "FATAL: ", descriptionPlace(textOffset, item),
               ": the outflow of subbasin ", code, " is routed a second time (", item,
               "), after ", tributaryItems[index],
               "; every subbasin's outflow flows into one routing channel only");
  }
  tributaryItems[index] = item;
  return static_cast<int>(code);
}

void abflussmodellklasse::readChannelValues(routingclass& block, DescriptionCursor& cursor,
                                            const std::string& itemName,
                                            ChannelParameters& values) {
  double* targets[10] = {&values.kh,           &values.kv,         &values.mainWidth,
                         &values.floodWidth,   &values.bankHeight, &values.mainManning,
                         &values.floodManning, &values.slope,      &values.length,
                         &values.area};
  for (std::size_t i = 0; i < kChannelValueNames.size(); ++i) {
    if (!cursor.readNumberAfterEquals(*targets[i])) {
      throwFatal(diagnostics, 17, "FATAL: routing description of TG ", block.setup.code, ", item ",
                 itemName, ": value ", static_cast<int>(i) + 1, " (", kChannelValueNames[i],
                 ") cannot be read after \"=\": \"", cursor.excerpt(), "\"");
    }
    const std::string place = descriptionPlace(
        cursor.position(),
        "TG " + std::to_string(block.setup.code) + ", " + itemName + ", " + kChannelKeys[i]);
    if (*targets[i] > 0.0) {
      requireValue(diagnostics, 17, *targets[i], kChannelRanges[i], place);
    } else {
      // The channel takes the value's default: said, so that no value is
      // replaced in silence.
      writeEntry(diagnostics, "WARNING: ", place, ": the value ", numberText(*targets[i]),
                 " is not above 0; the channel takes its default");
    }
  }
}

void abflussmodellklasse::readChannelItems(routingclass& block, DescriptionCursor& cursor,
                                           const std::string& keyword, int& item) {
  const int tg = block.setup.code;
  while (cursor.findKeyword(keyword)) {
    const int j = ++item;
    std::int64_t number = 0;
    if (!cursor.readInteger(number)) {
      throwFatal(diagnostics, 17, "FATAL: routing description of TG ", tg, ": no number after \"",
                 keyword, "\": \"", cursor.excerpt(), "\"");
    }
    const std::string itemName = keyword + " " + std::to_string(number);
    const bool inRange = keyword == "OL" ? j <= block.setup.olCount
                         : keyword == "SUMTRIB"
                             ? block.isSumtribChannel(j)
                             : block.isInflowChannel(j) && j <= block.channelCount();
    if (!inRange) {
      throwFatal(diagnostics, 42, "FATAL: routing description of TG ", tg, ": item ", itemName,
                 " does not match the keywords counted in the block; a keyword text stands "
                 "outside an item");
    }
    ChannelParameters values;

    if (keyword == "OL") {
      const int code = checkedTributary(block, number, j, true, itemName, cursor.position());
      readChannelValues(block, cursor, itemName, values);
      block.setChannelParameters(j, code, nullptr, timeIntervalSplitting, useObservedInflow, values,
                                 qMin, qMax, tableIntervals, true);
    } else if (keyword == "SUMTRIB") {
      const int code = checkedTributary(block, number, j, false, itemName, cursor.position());
      // The joined codes: every "&" up to the first blank, "(" or "k".
      const std::string& text = cursor.text();
      const std::size_t end = std::min(text.find_first_of(" (k", cursor.position()), text.size());
      std::vector<int> joined;
      for (std::size_t at = text.find('&', cursor.position()); at < end;
           at = text.find('&', at + 1)) {
        DescriptionCursor after(text, at + 1);
        std::int64_t joinedCode = 0;
        if (!after.readInteger(joinedCode)) {
          throwFatal(diagnostics, 17, "FATAL: routing description of TG ", tg, ", item ", itemName,
                     ": no subbasin code after \"&\": \"", after.excerpt(), "\"");
        }
        joined.push_back(checkedTributary(block, joinedCode, j, false, itemName, after.position()));
      }
      readChannelValues(block, cursor, itemName, values);
      block.setChannelParameters(j, code, &joined, timeIntervalSplitting, useObservedInflow, values,
                                 qMin, qMax, tableIntervals, true);
    } else {
      if (number < 1 || number > itemTotals.zl) {
        throwFatal(diagnostics, 42, "FATAL: there is/are only ", itemTotals.zl,
                   " inflow(s) for the entire basin,\n but the codes ranges from 1 to at least ",
                   number, "! in ", moduleName);
      }
      const int inflow = static_cast<int>(number);
      std::string mode;
      if (!cursor.readWordAfterEquals(mode)) {
        throwFatal(diagnostics, 17, "FATAL: routing description of TG ", tg, ", item ", itemName,
                   ": no inflow mode after \"=\": \"", cursor.excerpt(), "\"");
      }
      double constant = 0.0;
      std::string fileName;
      std::int64_t startRow = 0;
      std::int64_t tracerColumn = 0;
      int kind = 0;
      if (mode == "constant") {
        kind = kInflowConstant;
        if (!cursor.readNumber(constant)) {
          throwFatal(diagnostics, 17, "FATAL: routing description of TG ", tg, ", item ", itemName,
                     ": the constant inflow cannot be read: \"", cursor.excerpt(), "\"");
        }
      } else if (mode == "extern") {
        kind = kInflowExtern;
        if (!cursor.readWord(fileName) || !cursor.readInteger(startRow) ||
            !cursor.readInteger(tracerColumn)) {
          throwFatal(diagnostics, 17, "FATAL: routing description of TG ", tg, ", item ", itemName,
                     ": file name, start row and first tracer column cannot be read: \"",
                     cursor.excerpt(), "\"");
        }
      } else if (mode == "intern") {
        kind = kInflowIntern;
      } else {
        throwFatal(diagnostics, 42, "FATAL: the modus ", "\"", mode, "\"",
                   " is not supported for inflow ", inflow);
      }
      block.openExternalInflowFile(j, inflow, kind, fileName, static_cast<int>(startRow), constant,
                                   static_cast<int>(tracerColumn), runStart);
      readChannelValues(block, cursor, itemName, values);
      block.setChannelParameters(j, inflow, nullptr, timeIntervalSplitting, useObservedInflow,
                                 values, qMin, qMax, tableIntervals, false);
    }
  }
}
