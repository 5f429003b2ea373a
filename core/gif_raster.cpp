#include "core/gif_raster.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "core/diagnostics_stream.h"

namespace {

constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kPlainTextLabel = 0x01;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kCommentLabel = 0xFE;
constexpr std::uint8_t kApplicationLabel = 0xFF;
constexpr std::uint8_t kColourTableFlag = 0x80;
constexpr std::uint8_t kInterlaceFlag = 0x40;
constexpr std::uint8_t kNoDataIndex = 255;
constexpr double kNoDataCell = -9999.0;
// Largest LZW code table, and the longest string a code can stand for.
constexpr std::uint64_t kMostLzwEntries = 4096;
constexpr int kLargestCodeBits = 12;

// The most pixels the LZW data of a file of `bytes` bytes can give, all of
// its bits taken as codes of the smallest size the reader accepts (minimum
// code size 1). After a clear code the k-th code (from 0) stands for at most
// k + 1 pixels, as every code adds one entry at most one pixel longer than
// the string before it; a code takes as many bits as the table then asks.
// One run of codes without a clear code is the most a number of bits can
// give (a clear code starts the strings short again).
std::uint64_t mostPixelsOfBytes(std::uint64_t bytes) {
  std::uint64_t bits = 8 * bytes;
  std::uint64_t pixels = 0;
  std::uint64_t tableSize = 4;  // two roots, the clear and the end code
  int codeBits = 2;
  for (std::uint64_t k = 0; bits >= static_cast<std::uint64_t>(codeBits); ++k) {
    if (tableSize >= kMostLzwEntries && codeBits == kLargestCodeBits) {
      // A full table: every further code stands for at most 4096 pixels.
      return pixels + bits / kLargestCodeBits * kMostLzwEntries;
    }
    bits -= static_cast<std::uint64_t>(codeBits);
    pixels += std::min(k + 1, kMostLzwEntries);
    if (k == 0 || tableSize >= kMostLzwEntries) continue;  // the first code adds no entry
    ++tableSize;
    if (tableSize >= (std::uint64_t{1} << codeBits) && codeBits < kLargestCodeBits) ++codeBits;
  }
  return pixels;
}

// First row and row step of the four passes of an interlaced image.
constexpr std::array<int, 4> kPassStart = {0, 4, 2, 1};
constexpr std::array<int, 4> kPassStep = {8, 8, 4, 2};

std::string invalidIdText(std::uint8_t id) {
  std::ostringstream text;
  text << "invalid extension type ID \"0x" << std::uppercase << std::hex << static_cast<int>(id)
       << "\" found";
  return text.str();
}

}  // namespace

GifRasterReader::GifRasterReader(const std::string& fileName)
    : fileName_(fileName),
      prefix_(kMaxTableSize, -1),
      suffix_(kMaxTableSize, 0) {
  stringStack_.reserve(kMaxTableSize);
}

GifRasterReader::~GifRasterReader() = default;

std::uint8_t GifRasterReader::readByte() {
  const int c = stream_.get();
  if (c == std::char_traits<char>::eof()) {
    throw std::string("file ends before its trailer");
  }
  return static_cast<std::uint8_t>(c);
}

std::uint16_t GifRasterReader::readWord() {
  const std::uint8_t low = readByte();
  const std::uint8_t high = readByte();
  return static_cast<std::uint16_t>(low | (high << 8));
}

void GifRasterReader::readBytes(std::uint8_t* target, std::size_t count) {
  if (count == 0) return;
  stream_.read(reinterpret_cast<char*>(target), static_cast<std::streamsize>(count));
  if (static_cast<std::size_t>(stream_.gcount()) != count) {
    throw std::string("file ends before its trailer");
  }
}

void GifRasterReader::skipSubBlocks() {
  std::array<std::uint8_t, 255> block{};
  for (std::uint8_t length = readByte(); length != 0; length = readByte()) {
    readBytes(block.data(), length);
  }
}

void GifRasterReader::readScreenDescriptor(int& width, int& height) {
  std::ifstream file(fileName_, std::ios::binary);
  if (!file) throw std::string("cannot open the file");
  std::array<std::uint8_t, 13> head{};
  file.read(reinterpret_cast<char*>(head.data()), head.size());
  if (file.gcount() != static_cast<std::streamsize>(head.size())) {
    throw std::string("file ends inside its header");
  }
  width = head[6] | (head[7] << 8);
  height = head[8] | (head[9] << 8);
  if (width == 0 || height == 0) throw std::string("the image has no pixels");
  // The raster is allocated from this size before any pixel is read: a
  // screen larger than the file's bytes can ever fill is refused.
  file.seekg(0, std::ios::end);
  const auto bytes = static_cast<std::uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > mostPixelsOfBytes(bytes)) {
    std::ostringstream text;
    text << "its screen of " << width << " x " << height << " pixels is larger than the "
         << bytes << " bytes of the file can fill";
    throw text.str();
  }
}

void GifRasterReader::readColourTable(std::uint8_t packedFields) {
  colourCount_ = 1 << ((packedFields & 0x07) + 1);
  colourTable_.assign(static_cast<std::size_t>(3 * colourCount_), 0);
  readBytes(colourTable_.data(), colourTable_.size());
}

void GifRasterReader::decode(GridMatrix raster) {
  if (raster == nullptr) throw std::string("no raster to decode into");
  raster_ = raster;
  stream_.close();
  stream_.clear();
  stream_.open(fileName_, std::ios::binary);
  if (!stream_) throw std::string("cannot open the file");

  std::array<std::uint8_t, 6> signature{};
  readBytes(signature.data(), signature.size());
  screenWidth_ = readWord();
  screenHeight_ = readWord();
  screenFields_ = readByte();
  backgroundIndex_ = readByte();
  aspectRatio_ = readByte();
  if (screenFields_ & kColourTableFlag) readColourTable(screenFields_);

  for (;;) {
    const std::uint8_t introducer = readByte();
    if (introducer == kTrailer) return;
    if (introducer == kExtensionIntroducer) {
      readExtension();
    } else if (introducer == kImageSeparator) {
      readImage();
    } else {
      throw invalidIdText(introducer);
    }
  }
}

void GifRasterReader::readExtension() {
  const std::uint8_t label = readByte();
  switch (label) {
    case kPlainTextLabel:
    case kCommentLabel:
    case kApplicationLabel:
      skipSubBlocks();
      return;
    case kGraphicControlLabel: {
      const std::uint8_t length = readByte();
      std::array<std::uint8_t, 255> block{};
      readBytes(block.data(), length);
      if (readByte() != 0) {
        throw "Graphics COntrol extension found, but block end not found as 0x00 after " +
            std::to_string(length) + " bytes\n";
      }
      return;
    }
    default:
      throw invalidIdText(label);
  }
}

void GifRasterReader::readImage() {
  imageLeft_ = readWord();
  imageTop_ = readWord();
  imageWidth_ = readWord();
  imageHeight_ = readWord();
  const std::uint8_t fields = readByte();
  interlaced_ = (fields & kInterlaceFlag) != 0;
  pass_ = 0;
  imageRow_ = 0;
  imageColumn_ = 0;
  if (imageWidth_ == 0 || imageHeight_ == 0) pass_ = static_cast<int>(kPassStart.size());
  if (fields & kColourTableFlag) readColourTable(fields);

  minimumCodeSize_ = readByte();
  if (minimumCodeSize_ < 1 || minimumCodeSize_ >= kMaxCodeBits) {
    throw "invalid LZW minimum code size " + std::to_string(minimumCodeSize_);
  }
  clearCode_ = 1 << minimumCodeSize_;
  endCode_ = clearCode_ + 1;
  resetLzwTable();

  // Codes arrive least significant bit first across the data sub-blocks.
  std::uint64_t bits = 0;
  int bitCount = 0;
  int previous = -1;  // -1: the next code is the first after a clear code
  bool ended = false;
  std::array<std::uint8_t, 255> block{};
  for (std::uint8_t length = readByte(); length != 0; length = readByte()) {
    readBytes(block.data(), length);
    for (std::size_t i = 0; i < length && !ended; ++i) {
      bits |= static_cast<std::uint64_t>(block[i]) << bitCount;
      bitCount += 8;
      while (bitCount >= codeSize_ && !ended) {
        const int code = static_cast<int>(bits & ((1u << codeSize_) - 1));
        bits >>= codeSize_;
        bitCount -= codeSize_;
        if (code == clearCode_) {
          resetLzwTable();
          previous = -1;
        } else if (code == endCode_) {
          // Whatever follows the end code up to the block terminator is not
          // image data.
          ended = true;
        } else if (previous < 0) {
          if (code >= clearCode_) {
            throw "LZW code " + std::to_string(code) + " where a single pixel was expected";
          }
          emitLzwString(code);
          previous = code;
        } else if (code < tableSize_) {
          emitLzwString(code);
          addLzwEntry(previous, firstByteOfCode(code));
          previous = code;
        } else if (code == tableSize_ && tableSize_ < kMaxTableSize) {
          addLzwEntry(previous, firstByteOfCode(previous));
          emitLzwString(code);
          previous = code;
        } else {
          throw "LZW code " + std::to_string(code) + " beyond the code table of " +
              std::to_string(tableSize_) + " entries";
        }
      }
    }
  }
}

void GifRasterReader::resetLzwTable() {
  for (int code = 0; code <= endCode_; ++code) {
    prefix_[static_cast<std::size_t>(code)] = -1;
    suffix_[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(code & 0xFF);
  }
  tableSize_ = endCode_ + 1;
  codeSize_ = minimumCodeSize_ + 1;
}

void GifRasterReader::addLzwEntry(int prefix, std::uint8_t suffix) {
  // A full table takes no further entries: the encoder either sends a clear
  // code next or keeps using the table as it stands (deferred clear).
  if (tableSize_ >= kMaxTableSize) return;
  prefix_[static_cast<std::size_t>(tableSize_)] = prefix;
  suffix_[static_cast<std::size_t>(tableSize_)] = suffix;
  ++tableSize_;
  if (tableSize_ >= (1 << codeSize_) && codeSize_ < kMaxCodeBits) ++codeSize_;
}

std::uint8_t GifRasterReader::firstByteOfCode(int code) const {
  // Prefixes always point to lower entries, so the walk ends at a root.
  while (prefix_[static_cast<std::size_t>(code)] >= 0) code = prefix_[static_cast<std::size_t>(code)];
  return suffix_[static_cast<std::size_t>(code)];
}

void GifRasterReader::emitLzwString(int code) {
  stringStack_.clear();
  for (int c = code; c >= 0; c = prefix_[static_cast<std::size_t>(c)]) {
    stringStack_.push_back(suffix_[static_cast<std::size_t>(c)]);
  }
  for (auto it = stringStack_.rbegin(); it != stringStack_.rend(); ++it) putPixel(*it);
}

void GifRasterReader::putPixel(std::uint8_t index) {
  if (pass_ >= static_cast<int>(kPassStart.size())) return;  // image already complete
  const int row = imageTop_ + imageRow_;     // 0-based screen row
  const int column = imageLeft_ + imageColumn_;
  if (row < screenHeight_ && column < screenWidth_) {
    raster_[row + 1][column + 1] = index == kNoDataIndex ? kNoDataCell : index;
  }
  if (++imageColumn_ < imageWidth_) return;
  imageColumn_ = 0;
  if (!interlaced_) {
    if (++imageRow_ >= imageHeight_) pass_ = static_cast<int>(kPassStart.size());
    return;
  }
  imageRow_ += kPassStep[static_cast<std::size_t>(pass_)];
  while (imageRow_ >= imageHeight_) {
    if (++pass_ >= static_cast<int>(kPassStart.size())) return;
    imageRow_ = kPassStart[static_cast<std::size_t>(pass_)];
  }
}

OwnedGrid loadGifRaster(DiagnosticsStream* diagnostics, const std::string& fileName, int& width,
                        int& height) {
  GifRasterReader reader(fileName);
  OwnedGrid raster;
  try {
    reader.readScreenDescriptor(width, height);
    raster = OwnedGrid(diagnostics, height, width);
    reader.decode(raster.get());
  } catch (const std::string& reason) {
    throwFatal(diagnostics, 22, "FATAL: error reading GIF ", fileName, " (", reason, ")");
  }
  return raster;
}
