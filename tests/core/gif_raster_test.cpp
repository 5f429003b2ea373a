/*
 * Checks the GIF reader from two sides: files that gifbuild makes from a text description, and
 * byte streams assembled here code by code. A described image goes through describe and encode to
 * a file, then through the reader, and the resulting cells are compared with the palette indices
 * it was built from. CodeStream and wrapImage build the streams that no encoder would write,
 * either to be refused with code 22 and an exact message or to reach limits of the code table.
 * Source pixels count from 0, raster rows and columns from 1.
 */
#include "core/gif_raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "core/diagnostics_stream.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One image of a test file, described for giflib's gifbuild (an encoder
// independent of ours); pixels are palette indices, row by row.
struct TestImage {
  int width = 0;
  int height = 0;
  // Row-major with width * height entries, so the pixel at row r and column c, both from 0, is
  // entry r * width + c.
  std::vector<int> pixels;
  // Offset of the image's top left pixel inside the screen, counted from 0.
  int left = 0;
  int top = 0;
  bool interlaced = false;
  int localColours = 0;  // size of a local colour table, 0 for none
};

// Brace-initialised by position in the tests, so the order of these fields and of those in
// TestImage is part of how the cases read: width, height, colours, images, extensions.
struct TestGif {
  int width = 0;
  int height = 0;
  int colours = 2;  // size of the global colour table
  std::vector<TestImage> images;
  bool extensions = false;  // graphic control, comment and application blocks (GIF89a)
};

// Blue falls by one per entry, so up to 256 entries all differ, for example entry 2 is 14 26 253.
// The tests compare indices, hence the colours only have to be valid.
std::string colourMap(int colours) {
  std::ostringstream text;
  for (int i = 0; i < colours; ++i) {
    text << "  rgb " << (i * 7) % 256 << ' ' << (i * 13) % 256 << ' ' << (255 - i) << '\n';
  }
  text << "end\n";
  return text.str();
}

// The order of the text matters to gifbuild: screen and global map come first, and a graphics
// control block has to stand before the image it applies to.
std::string describe(const TestGif& gif) {
  std::ostringstream text;
  text << "screen width " << gif.width << "\nscreen height " << gif.height
       << "\nscreen colors " << gif.colours << "\nscreen background 0\nscreen map\n"
       << colourMap(gif.colours);
  if (gif.extensions) text << "netscape loop 0\n";
  for (const auto& image : gif.images) {
    text << "image\n";
    if (gif.extensions) {
      // A transparent index of -1 stands for no transparent colour, so the block is present
      // without changing any pixel.
      text << "graphics control\n  disposal mode 0\n  user input flag off\n  delay 0\n"
              "  transparent index -1\nend\n";
    }
    text << "image left " << image.left << "\nimage top " << image.top << '\n';
    if (image.interlaced) text << "image interlaced\n";
    if (image.localColours > 0) text << "image map\n" << colourMap(image.localColours);
    text << "image bits " << image.width << " by " << image.height << " hex\n";
    for (int r = 0; r < image.height; ++r) {
      for (int c = 0; c < image.width; ++c) {
        static const char* const kHex = "0123456789abcdef";
        const int p = image.pixels[static_cast<std::size_t>(r * image.width + c)];
        // Two hex digits per pixel, high digit first: index 31 is written as 1f. Indices must lie
        // in 0 to 255, or the digit lookup leaves the table.
        text << kHex[p / 16] << kHex[p % 16];
      }
      text << '\n';
    }
    if (gif.extensions) text << "comment\nclass raster for a test\nend\n";
  }
  return text.str();
}

// The fixed seed gives the same pixels on each run, so a failure can be repeated. Indices run from
// 0 to colours - 1.
std::vector<int> randomPixels(int count, int colours, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> index(0, colours - 1);
  std::vector<int> pixels(static_cast<std::size_t>(count));
  for (auto& p : pixels) p = index(generator);
  return pixels;
}

// Neighbouring columns share a value in pairs, which gives the encoder repeated strings to reuse,
// while each row is shifted by 3. With 16 colours, row 1 column 4 holds (3 + 2) % 16 = 5.
std::vector<int> stripedPixels(int width, int height, int colours) {
  std::vector<int> pixels(static_cast<std::size_t>(width * height));
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) pixels[static_cast<std::size_t>(r * width + c)] = (r * 3 + c / 2) % colours;
  }
  return pixels;
}

// The conversion from char to an unsigned byte works modulo 256, so a char of -1 arrives as 255
// whether or not char is signed.
Bytes readBytes(const std::string& path) {
  const std::string text = halvo_test::readTextFile(path);
  return Bytes(text.begin(), text.end());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  halvo_test::writeTextFile(path, std::string(bytes.begin(), bytes.end()));
}

// The members are initialised in the order of declaration, and diagnostics needs both dir and
// console, so it has to stay last.
class GifRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so without gifbuild the hand-made streams
    // of this fixture are skipped too.
    if (!halvo_test::haveTool("gifbuild")) GTEST_SKIP() << "gifbuild (giflib-tools) is not installed";
  }

  // Writes name.txt and name.gif into the temporary directory, so two calls with the same name in
  // one test overwrite each other. The quotes keep a path with spaces together in the shell.
  std::string encode(const std::string& name, const TestGif& gif) {
    const std::string description = dir.file(name + ".txt");
    const std::string image = dir.file(name + ".gif");
    halvo_test::writeTextFile(description, describe(gif));
    const auto result =
        halvo_test::runCommand("gifbuild '" + description + "' > '" + image + "' 2>/dev/null");
    // EXPECT instead of ASSERT, because ASSERT can only be used in functions that return void.
    // After a failure the path is still returned and the reader then meets whatever the
    // redirection left.
    EXPECT_EQ(result.exitCode, 0) << "gifbuild failed for " << name;
    return image;
  }

  halvo_test::TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), 4};
};

// The class value a cell must hold for palette index p.
double classValue(int p) { return p == 255 ? -9999.0 : p; }

struct DecodeCase {
  const char* name;
  TestGif gif;
  const char* version;  // "87a" or "89a"
  int minimumCodeSize;
};

TEST_F(GifRasterTest, ImagesOfIndependentEncoderDecodeToTheirPaletteIndices) {
  // Index 255 is the one that must become -9999. Random choice gives it only about 42 of the 10800
  // pixels, so 200 more are placed 41 apart, the last at 8159.
  std::vector<int> full256 = randomPixels(120 * 90, 256, 7);
  for (int i = 0; i < 200; ++i) full256[static_cast<std::size_t>(i * 41)] = 255;
  // Each image covers its whole screen, which the comparison below relies on. The local table case
  // has a global table of only 2 colours but indices up to 11, so they exist only in the local
  // one. A single interlaced row leaves the second to fourth passes without any row.
  const DecodeCase cases[] = {
      {"two_colours", {7, 5, 2, {{7, 5, stripedPixels(7, 5, 2)}}, false}, "87a", 2},
      {"sixteen_colours_interlaced",
       {9, 11, 16, {{9, 11, stripedPixels(9, 11, 16), 0, 0, true}}, false}, "87a", 4},
      {"interlaced_large_random",
       {37, 29, 8, {{37, 29, randomPixels(37 * 29, 8, 3), 0, 0, true}}, false}, "87a", 3},
      {"full_palette_with_extensions", {120, 90, 256, {{120, 90, full256}}, true}, "89a", 8},
      {"local_colour_table",
       {6, 4, 2, {{6, 4, stripedPixels(6, 4, 32), 0, 0, false, 32}}, false}, "87a", 5},
      {"single_row_interlaced", {5, 1, 4, {{5, 1, {3, 2, 1, 0, 3}, 0, 0, true}}, true}, "89a", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = encode(c.name, c.gif);
    const Bytes bytes = readBytes(file);
    // Signature and screen descriptor take 13 bytes. The check also keeps the slice for the
    // version, bytes 3 to 5, inside the data.
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(std::string(bytes.begin() + 3, bytes.begin() + 6), c.version);

    GifRasterReader reader(file);
    int width = 0;
    int height = 0;
    // The size has to be known first, since the caller allocates the raster that decode fills.
    reader.readScreenDescriptor(width, height);
    ASSERT_EQ(width, c.gif.width);
    ASSERT_EQ(height, c.gif.height);
    OwnedGrid raster(nullptr, height, width);
    // No palette index and no nodata value equals -1, so a cell that decode leaves out shows up as
    // a mismatch.
    raster.fill(-1.0);
    reader.decode(raster.get());

    const TestImage& image = c.gif.images.front();
    int mismatches = 0;
    for (int r = 0; r < height; ++r) {
      for (int col = 0; col < width; ++col) {
        const double expected = classValue(image.pixels[static_cast<std::size_t>(r * width + col)]);
        // The count goes up only for a wrong cell, and only the first five are printed. A
        // completely wrong image of 10800 pixels therefore stays readable, while the total is
        // still checked at the end.
        if (raster[r + 1][col + 1] != expected && ++mismatches <= 5) {
          ADD_FAILURE() << "row " << r + 1 << " column " << col + 1 << ": " << raster[r + 1][col + 1]
                        << " instead of " << expected;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(GifRasterTest, LaterImagesOverwriteTheirPlaceOnly) {
  TestGif gif{8, 6, 4, {}, true};
  // Covers the whole screen with index 1, so any cell the second image touches by mistake stands
  // out.
  gif.images.push_back({8, 6, std::vector<int>(48, 1)});
  gif.images.push_back({3, 2, {2, 2, 2, 3, 3, 3}, 4, 3});  // columns 5..7, rows 4..5
  const std::string file = encode("two_images", gif);
  int width = 0;
  int height = 0;
  const OwnedGrid raster = loadGifRaster(&diagnostics, file, width, height);
  ASSERT_EQ(width, 8);
  ASSERT_EQ(height, 6);
  for (int r = 1; r <= 6; ++r) {
    for (int c = 1; c <= 8; ++c) {
      double expected = 1.0;
      if (r == 4 && c >= 5 && c <= 7) expected = 2.0;
      if (r == 5 && c >= 5 && c <= 7) expected = 3.0;
      EXPECT_EQ(raster[r][c], expected) << "row " << r << " column " << c;
    }
  }
}

// ---------------------------------------------------------------------------
// Hand-made streams for what no encoder writes: every pixel sent as its own
// code (no string reuse), optionally with bad codes spliced in.

class CodeStream {
 public:
  // With a minimum size of 2 the pixels are codes 0 to 3, the clear code is 4, the end code 5, the
  // first free code 6, and codes start out 3 bits wide.
  explicit CodeStream(int minimumCodeSize)
      : minimum_(minimumCodeSize), clear_(1 << minimumCodeSize) {
    restart();
  }
  // Sends a code at the size the decoder expects and then follows the
  // decoder's table growth (every code but the first after a clear adds one
  // entry while the table has room).
  void put(int code) {
    // A code that is too wide would spill into the bits of the next one and shift the meaning of
    // the rest of the stream.
    EXPECT_LT(code, 1 << size_) << "code does not fit the current code size";
    // Codes are packed from the lowest bit up. At 3 bits each, 4, 0 and 1 give 4 + 0 + 64 = 0x44
    // as the first byte, with one bit left over. At most 7 waiting bits plus 12 new ones are held,
    // far below 64.
    bits_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += size_;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
    // Tested only after the bits are out, because the clear code itself is still sent at the old
    // width.
    if (code == clear_) {
      restart();
    } else if (afterClear_) {
      afterClear_ = false;
    } else if (next_ < 4096) {
      ++next_;
      // The width grows once the next free code no longer fits. From a minimum of 2, the third
      // pixel after a clear raises next_ to 8, so the fourth goes out with 4 bits. At 12 bits the
      // width stays, even with 4096 entries.
      if (next_ >= (1 << size_) && size_ < 12) ++size_;
    }
  }
  int clearCode() const { return clear_; }
  int endCode() const { return clear_ + 1; }
  // Sending this code names the entry the decoder is just about to add: the previous string
  // followed by its own first pixel.
  int nextFreeCode() const { return next_; }
  // The image data: code size byte, sub-blocks, terminator.
  Bytes imageData() {
    // Works on a copy, so the stream is unchanged and imageData can be called again for another
    // file.
    Bytes data = bytes_;
    // The last bits are padded with zeros to a full byte.
    if (count_ > 0) data.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
    Bytes out = {static_cast<std::uint8_t>(minimum_)};
    // A sub-block's length is a single byte, so 600 bytes are split into 255, 255 and 90. A length
    // of 0 ends the data.
    for (std::size_t i = 0; i < data.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - i);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);
    return out;
  }

 private:
  // Two codes past the pixels are taken by clear and end. The first code after a clear has no
  // string before it, so it adds no entry, which afterClear_ records.
  void restart() {
    size_ = minimum_ + 1;
    next_ = clear_ + 2;
    afterClear_ = true;
  }
  int minimum_;
  int clear_;
  int size_ = 0;
  int next_ = 0;
  bool afterClear_ = true;
  // Bits not yet written, lowest first; between calls of put fewer than 8 are waiting, as count_
  // tells.
  std::uint64_t bits_ = 0;
  int count_ = 0;
  Bytes bytes_;
};

// A GIF89a file of one width x height image with a global table of
// 2^bits colours around the given image data.
Bytes wrapImage(int width, int height, int bits, const Bytes& imageData, const Bytes& beforeImage = {}) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  // Low byte first: 500 becomes F4 01. Values up to 65535 fit.
  auto word = [&](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  word(width);
  word(height);
  // The high bit announces a global table and the low three bits hold its size as a power of two
  // less one, so bits = 2 stores 1 for 4 colours.
  out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
  out.push_back(0);
  out.push_back(0);
  // Three bytes per colour. The contents are arbitrary and wrap after 255, since only indices are
  // compared.
  for (int i = 0; i < 3 * (1 << bits); ++i) out.push_back(static_cast<std::uint8_t>(i));
  out.insert(out.end(), beforeImage.begin(), beforeImage.end());
  out.push_back(0x2C);
  word(0);
  word(0);
  word(width);
  word(height);
  // No flags: the image has no local table and its rows come in plain order.
  out.push_back(0);
  out.insert(out.end(), imageData.begin(), imageData.end());
  out.push_back(0x3B);
  return out;
}

TEST_F(GifRasterTest, FullCodeTableWithoutClearKeepsDecoding) {
  // 100 x 60 pixels sent one code each fill the 4096 entries long before
  // the end; the encoder then goes on with 12-bit codes and no clear code.
  const int width = 100;
  const int height = 60;
  const std::vector<int> pixels = randomPixels(width * height, 256, 11);
  CodeStream stream(8);
  stream.put(stream.clearCode());
  for (int p : pixels) stream.put(p);
  // Codes start at 258, so 3838 entries fill the table after 3839 pixels, and the remaining 2161
  // are sent as 12-bit codes that add nothing. Without this check the test could pass on a table
  // that was not full.
  ASSERT_EQ(stream.nextFreeCode(), 4096);
  stream.put(stream.endCode());
  const std::string file = dir.file("deferred.gif");
  writeBytes(file, wrapImage(width, height, 8, stream.imageData()));

  int w = 0;
  int h = 0;
  const OwnedGrid raster = loadGifRaster(&diagnostics, file, w, h);
  int mismatches = 0;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      if (raster[r + 1][c + 1] != classValue(pixels[static_cast<std::size_t>(r * width + c)])) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

struct CorruptCase {
  const char* name;
  Bytes file;
  // The text expected between the parentheses of the message, compared exactly.
  const char* reason;
};

TEST_F(GifRasterTest, CorruptFilesStopWithFatalEntryAndCode22) {
  auto streamWith = [](std::initializer_list<int> codes, int minimum = 2) {
    CodeStream stream(minimum);
    for (int code : codes) stream.put(code);
    return stream.imageData();
  };
  // At a minimum size of 2, code 4 clears and 5 ends; the six between are the pixels, 0 1 2 in the
  // first row and 3 0 1 in the second.
  const Bytes valid = wrapImage(3, 2, 2, streamWith({4, 0, 1, 2, 3, 0, 1, 5}));
  Bytes noTrailer = valid;
  noTrailer.pop_back();
  Bytes zeroIntroducer = valid;
  zeroIntroducer.back() = 0x00;
  // A graphic control block with its 4 data bytes, then a 7 where the closing 0 belongs.
  const Bytes badGraphicControl = {0x21, 0xF9, 4, 0, 0, 0, 0, 7};
  const Bytes unknownLabel = {0x21, 0x99, 0};

  // The cuts fall at chosen places: 9 bytes end within the 13 of the header, 16 leave one of four
  // colours, and dropping the last 4 leaves two of the four code bytes.
  const CorruptCase cases[] = {
      // after the clear code and one pixel the next free code is 6; 7 is beyond
      {"code beyond table", wrapImage(3, 2, 2, streamWith({4, 0, 7, 5})),
       "LZW code 7 beyond the code table of 6 entries"},
      {"string code right after clear", wrapImage(3, 2, 2, streamWith({4, 6, 5})),
       "LZW code 6 where a single pixel was expected"},
      {"minimum code size 12", wrapImage(3, 2, 2, Bytes{12, 0}), "invalid LZW minimum code size 12"},
      {"no trailer", noTrailer, "file ends before its trailer"},
      {"block introducer 0", zeroIntroducer, "invalid extension type ID \"0x0\" found"},
      {"graphic control not closed", wrapImage(3, 2, 2, streamWith({4, 0, 5}), badGraphicControl),
       "Graphics COntrol extension found, but block end not found as 0x00 after 4 bytes\n"},
      {"unknown extension", wrapImage(3, 2, 2, streamWith({4, 0, 5}), unknownLabel),
       "invalid extension type ID \"0x99\" found"},
      {"empty screen", wrapImage(0, 2, 2, streamWith({4, 0, 5})), "the image has no pixels"},
      {"cut inside header", Bytes(valid.begin(), valid.begin() + 9), "file ends inside its header"},
      {"cut inside colour table", Bytes(valid.begin(), valid.begin() + 16), "file ends before its trailer"},
      {"cut inside image data", Bytes(valid.begin(), valid.end() - 4), "file ends before its trailer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("corrupt.gif");
    writeBytes(file, c.file);
    // The whole console text is compared, so what the case before wrote has to go.
    console.str("");
    int width = 0;
    int height = 0;
    // Stays 0 when nothing is thrown, which then fails the comparison with 22.
    int code = 0;
    try {
      loadGifRaster(&diagnostics, file, width, height);
    } catch (int thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, 22);
    EXPECT_EQ(diagnostics.level(), kLevelFatal);
    EXPECT_EQ(console.str(), "error reading GIF " + file + " (" + c.reason + ")\n");
  }
  // A screen larger than the file could ever fill is refused before its
  // raster is allocated (65535 x 65535 doubles would be 34 GB).
  {
    const Bytes huge = wrapImage(65535, 65535, 2, streamWith({4, 0, 5}));
    const std::string file = dir.file("huge.gif");
    writeBytes(file, huge);
    console.str("");
    int width = 0;
    int height = 0;
    EXPECT_EQ(halvo_test::thrownCode([&] { loadGifRaster(&diagnostics, file, width, height); }),
              22);
    EXPECT_EQ(console.str(), "error reading GIF " + file +
                                 " (its screen of 65535 x 65535 pixels is larger than the " +
                                 std::to_string(huge.size()) + " bytes of the file can fill)\n");
  }
  // The valid stream these were made from decodes.
  const std::string file = dir.file("valid.gif");
  // Shows that the cases above are refused for their damage and not for something in the stream
  // they share.
  writeBytes(file, valid);
  int width = 0;
  int height = 0;
  const OwnedGrid raster = loadGifRaster(&diagnostics, file, width, height);
  EXPECT_EQ(raster[1][1], 0.0);
  EXPECT_EQ(raster[1][3], 2.0);
  EXPECT_EQ(raster[2][1], 3.0);
  EXPECT_EQ(raster[2][3], 1.0);
}

TEST_F(GifRasterTest, ScreenIsBoundByWhatTheFileCanFill) {
  // The most pixels a stream can give: a uniform image whose every code
  // after the first repeats the string before it and one pixel more, so
  // that code k stands for k + 1 pixels (1830 pixels from 60 codes).
  CodeStream stream(2);
  stream.put(stream.clearCode());
  stream.put(1);
  int pixels = 1;
  // Each round sends the code about to be added, one pixel longer than the string before it. The
  // lengths 1 + 2 + ... + 60 add up to 1830.
  for (int k = 1; k < 60; ++k) {
    stream.put(stream.nextFreeCode());
    pixels += k + 1;
  }
  stream.put(stream.endCode());
  ASSERT_EQ(pixels, 1830);
  // Both cases carry the same stream and differ only in the screen they claim: 1830 pixels against
  // 250000.
  struct Case {
    const char* name;
    int width;
    int height;
    bool refused;
  };
  const Case cases[] = {
      {"the screen its stream fills", pixels, 1, false},
      // Before, a file could claim 16384 pixels a byte: a raster of this
      // size was allocated and zeroed, and the file read without a word.
      {"a screen far larger than its bytes can fill", 500, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = wrapImage(c.width, c.height, 2, stream.imageData());
    const std::string file = dir.file("bound.gif");
    writeBytes(file, bytes);
    console.str("");
    int width = 0;
    int height = 0;
    OwnedGrid raster;
    const int code = halvo_test::thrownCode(
        [&] { raster = loadGifRaster(&diagnostics, file, width, height); }, 0);
    if (!c.refused) {
      EXPECT_EQ(code, 0) << console.str();
      EXPECT_EQ(raster[1][1], 1.0);
      // The last cell shows that the whole stream was decoded and not just its start.
      EXPECT_EQ(raster[1][pixels], 1.0);
      continue;
    }
    EXPECT_EQ(code, 22);
    EXPECT_EQ(console.str(), "error reading GIF " + file + " (its screen of 500 x 500 pixels is "
                             "larger than the " + std::to_string(bytes.size()) +
                             " bytes of the file can fill)\n");
  }
}

TEST_F(GifRasterTest, EveryTruncationAndManyDamagedCopiesFailCleanly) {
  // Interlacing and extension blocks are both on, so cuts and damage also fall into those parts of
  // the format.
  TestGif gif{23, 17, 16, {{23, 17, randomPixels(23 * 17, 16, 5), 0, 0, true}}, true};
  const Bytes original = readBytes(encode("source", gif));
  const std::string file = dir.file("damaged.gif");
  // Gives 0 for a file that loads and otherwise the thrown code. An exception that is not an int
  // passes through and fails the test.
  auto outcome = [&](const Bytes& bytes) {
    writeBytes(file, bytes);
    int width = 0;
    int height = 0;
    try {
      loadGifRaster(&diagnostics, file, width, height);
    } catch (int code) {
      return code;
    }
    return 0;
  };
  // Starts with an empty file and ends with one that lacks only its last byte; each of these
  // prefixes must be refused.
  for (std::size_t length = 0; length < original.size(); ++length) {
    EXPECT_EQ(outcome(Bytes(original.begin(), original.begin() + static_cast<long>(length))), 22)
        << "cut after " << length << " bytes";
  }
  // Damaged bytes anywhere either still decode or fail with code 22; none
  // may read or write outside the raster (the sanitizer build checks that).
  std::mt19937 generator(1234);
  // The screen size (bytes 6 to 9) stays intact so that no test allocates a
  // raster of 65535 x 65535 cells.
  std::uniform_int_distribution<std::size_t> position(10, original.size() - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes damaged = original;
    // Positions may repeat and a new value may equal the old one, so a copy has at most three
    // changed bytes, possibly none. That is why code 0 is accepted as well.
    for (int k = 0; k < 3; ++k) damaged[position(generator)] = static_cast<std::uint8_t>(value(generator));
    const int code = outcome(damaged);
    EXPECT_TRUE(code == 0 || code == 22) << "trial " << trial << " code " << code;
  }
}

}  // namespace
