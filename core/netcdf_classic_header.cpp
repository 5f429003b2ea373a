/*
 * Walks the header of a netCDF classic-format file field by field and returns a text for the first
 * inconsistency, or an empty string. The entry function measures the file, reads the magic and
 * hands the open stream to a walker, which goes through record count, dimensions, global
 * attributes and variables in file order. The walker keeps its own byte position in step with the
 * stream and compares each read, skip and announced count with the bytes left. A fault leaves the
 * walk as a private exception that the entry function turns into its return value.
 */
#include "core/netcdf_classic_header.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace {

// Tags heading the header's three lists (a list that is absent has tag 0 and
// count 0).
constexpr std::uint64_t kDimensionTag = 0x0A;
constexpr std::uint64_t kVariableTag = 0x0B;
constexpr std::uint64_t kAttributeTag = 0x0C;

// Size [bytes] of one value of each external type (type codes 1..11; codes 7
// and above exist only in CDF-5 files).
constexpr std::array<std::uint64_t, 12> kTypeSize = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
// The walker picks one of these two limits by version; both keep an accepted type code inside
// kTypeSize.
constexpr std::uint64_t kLastClassicType = 6;
constexpr std::uint64_t kLastCdf5Type = 11;

// A type of its own, so that the catch in classicNetCdfHeaderFault takes only faults found by the
// walk and lets others, such as a failed allocation, pass.
class HeaderFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names, attribute values and padding fill whole 4-byte words.
std::uint64_t padded(std::uint64_t bytes) { return bytes + (4 - bytes % 4) % 4; }

// Walks the header's big-endian fields; no read or skip goes past the end of
// the file.
class HeaderWalk {
 public:
  HeaderWalk(std::ifstream& file, std::uint64_t length, int version)
      : file_(file),
        length_(length),
        countBytes_(version == 5 ? 8 : 4),
        offsetBytes_(version == 1 ? 4 : 8),
        lastType_(version == 5 ? kLastCdf5Type : kLastClassicType) {}

  void check() {
    // The caller has just read these 4 bytes, so stream and position_ agree from the start.
    position_ = 4;  // after the magic
    const std::uint64_t records = field(countBytes_, "the number of records");
    // A field with all bits set is the format's marker for an undetermined record count, so it is
    // accepted although it lies above the limit.
    if (records > countLimit() && records != allOnes(countBytes_)) {
      fail("the number of records is negative");
    }
    // Kept as a member because variable() checks dimension ids against it.
    dimensionCount_ = listCount(kDimensionTag, 2 * countBytes_, "dimension list");
    for (std::uint64_t d = 0; d < dimensionCount_; ++d) {
      name("dimension name");
      count("dimension length");
    }
    attributes("global attribute list");
    // Smallest possible variable entry: name length and rank, an empty attribute list, type, size
    // and data offset. Version 1 gives 8 + 8 + 4 + 4 + 4 = 28 bytes, version 5 gives 16 + 12 + 4 +
    // 8 + 8 = 48.
    const std::uint64_t variableBytes =
        2 * countBytes_ + (4 + countBytes_) + 4 + countBytes_ + offsetBytes_;
    const std::uint64_t variables = listCount(kVariableTag, variableBytes, "variable list");
    for (std::uint64_t v = 0; v < variables; ++v) variable();
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw HeaderFault("malformed classic-format header (byte " + std::to_string(position_) +
                      "): " + what);
  }

  // Cannot wrap below zero: the walk starts at byte 4 of a file of at least 4 bytes, and position_
  // advances only by steps that need() has accepted.
  std::uint64_t remaining() const { return length_ - position_; }
  std::uint64_t countLimit() const {
    return countBytes_ == 8 ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                            : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  }
  static std::uint64_t allOnes(int bytes) {
    return bytes == 8 ? std::numeric_limits<std::uint64_t>::max()
                      : std::numeric_limits<std::uint32_t>::max();
  }

  void need(std::uint64_t bytes, const std::string& what) const {
    if (bytes > remaining()) fail(what + " reaches beyond the end of the file");
  }

  // An unsigned big-endian field of 4 or 8 bytes.
  std::uint64_t field(int bytes, const std::string& what) {
    need(static_cast<std::uint64_t>(bytes), what);
    std::array<unsigned char, 8> raw{};
    file_.read(reinterpret_cast<char*>(raw.data()), bytes);
    if (!file_) fail("cannot read " + what);
    position_ += static_cast<std::uint64_t>(bytes);
    std::uint64_t value = 0;
    // Each new byte moves the earlier ones up by 8 bits: 00 00 01 02 becomes 258.
    for (int i = 0; i < bytes; ++i) value = (value << 8) | raw[static_cast<std::size_t>(i)];
    return value;
  }

  // A count or size: non-negative as a signed number of the count width.
  std::uint64_t count(const std::string& what) {
    const std::uint64_t value = field(countBytes_, what);
    if (value > countLimit()) fail(what + " is negative");
    return value;
  }

  void skip(std::uint64_t bytes, const std::string& what) {
    need(bytes, what);
    file_.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    if (!file_) fail("cannot read " + what);
    position_ += bytes;
  }

  void name(const std::string& what) {
    const std::uint64_t length = count(what + " length");
    // A 5-byte name occupies 8 bytes. count() has bounded the length, so rounding it up cannot
    // overflow.
    skip(padded(length), what);
  }

  std::uint64_t type(const std::string& what) {
    const std::uint64_t code = field(4, what);
    if (code == 0 || code > lastType_) fail(what + " " + std::to_string(code) + " is unknown");
    return code;
  }

  // The count of a list headed by `tag` whose entries take at least
  // `entryBytes` each.
  std::uint64_t listCount(std::uint64_t tag, std::uint64_t entryBytes, const std::string& list) {
    // The tag is 4 bytes wide in every accepted version; only the count after it widens to 8 in
    // version 5.
    const std::uint64_t found = field(4, list);
    const std::uint64_t entries = count(list);
    if (found == 0) {
      if (entries != 0) fail("absent " + list + " with " + std::to_string(entries) + " entries");
      return 0;
    }
    if (found != tag) fail(list + " has tag " + std::to_string(found));
    // Bounds the caller's loop before it starts: with 100 bytes left and entries of at least 8
    // bytes, 12 pass and 13 are refused.
    if (entries > remaining() / entryBytes) {
      fail(list + " announces " + std::to_string(entries) +
           " entries, more than the rest of the file can hold");
    }
    return entries;
  }

  void attributes(const std::string& list) {
    const std::uint64_t entries = listCount(kAttributeTag, 4 + 2 * countBytes_, list);
    for (std::uint64_t a = 0; a < entries; ++a) {
      name("attribute name");
      const std::uint64_t size = kTypeSize[type("attribute type")];
      const std::uint64_t values = count("attribute length");
      // Dividing avoids the overflow that values * size could have with a huge count. type() has
      // ruled out code 0, whose size would make this a division by zero. With 20 bytes left, two
      // 8-byte values pass and three fail.
      if (values > remaining() / size) fail("attribute values reach beyond the end of the file");
      skip(padded(values * size), "attribute values");
    }
  }

  void variable() {
    name("variable name");
    const std::uint64_t rank = count("variable's number of dimensions");
    if (rank > remaining() / countBytes_) {
      fail("variable's dimension list reaches beyond the end of the file");
    }
    for (std::uint64_t i = 0; i < rank; ++i) {
      const std::uint64_t id = count("variable's dimension id");
      // Ids count from 0, so with three dimensions 0 to 2 are valid.
      if (id >= dimensionCount_) {
        fail("variable's dimension id " + std::to_string(id) + " is not in the dimension list");
      }
    }
    attributes("variable's attribute list");
    type("variable type");
    field(countBytes_, "variable size");  // recomputed by the library from the dimensions
    field(offsetBytes_, "variable's data offset");
  }

  std::ifstream& file_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
  int countBytes_;   // width of counts, sizes and dimension ids [bytes]
  int offsetBytes_;  // width of a variable's data offset [bytes]
  std::uint64_t lastType_;
  std::uint64_t dimensionCount_ = 0;
};

}  // namespace

std::string classicNetCdfHeaderFault(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary | std::ios::ate);
  if (!file) return {};
  // The file was opened at its end, so this is its length; a failed tellg gives -1 and leaves
  // through the next test.
  const std::streamoff end = file.tellg();
  if (end < 4) return {};
  file.seekg(0);
  std::array<char, 4> magic{};
  if (!file.read(magic.data(), 4)) return {};
  const int version = magic[3];
  if (magic[0] != 'C' || magic[1] != 'D' || magic[2] != 'F' ||
      (version != 1 && version != 2 && version != 5)) {
    return {};
  }
  try {
    HeaderWalk(file, static_cast<std::uint64_t>(end), version).check();
  } catch (const HeaderFault& fault) {
    return fault.what();
  }
  return {};
}
