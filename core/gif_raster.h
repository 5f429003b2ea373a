#pragma once
// GIF images (GIF87a and GIF89a) as class rasters: every pixel's palette index
// is its class value, index 255 means no data (-9999). The colours of the
// palette are read but not used. The LZW decompression is our own.
//
// One reader reads one file: readScreenDescriptor gives the raster size, the
// caller allocates a raster of height rows and width columns (1-based), and
// decode fills it. Every image of the file is decoded into the raster at its
// place on the logical screen (interlaced images in their proper row order);
// pixels outside the screen are dropped, cells that no pixel reaches keep
// their value. Decoding errors are thrown as text (std::string).

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_handling.h"

class DiagnosticsStream;

class GifRasterReader {
 public:
  explicit GifRasterReader(const std::string& fileName);
  ~GifRasterReader();
  GifRasterReader(const GifRasterReader&) = delete;
  GifRasterReader& operator=(const GifRasterReader&) = delete;

  // Width and height of the logical screen [pixels]. Throws a text when the
  // file cannot be read or the screen is empty.
  void readScreenDescriptor(int& width, int& height);
  // Decodes the file into `raster` (rows 1..height, columns 1..width of the
  // logical screen). Throws a text for a file that is not a sound GIF
  // (unknown block, bad LZW data, a file ending before its trailer).
  void decode(GridMatrix raster);

 private:
  std::uint8_t readByte();
  std::uint16_t readWord();
  void readBytes(std::uint8_t* target, std::size_t count);
  void skipSubBlocks();
  void readExtension();
  void readImage();
  void readColourTable(std::uint8_t packedFields);

  // LZW steps.
  void resetLzwTable();
  void addLzwEntry(int prefix, std::uint8_t suffix);
  void emitLzwString(int code);
  std::uint8_t firstByteOfCode(int code) const;
  void putPixel(std::uint8_t index);

  std::string fileName_;
  std::ifstream stream_;

  // Logical screen.
  int screenWidth_ = 0;   // [pixels]
  int screenHeight_ = 0;  // [pixels]
  std::uint8_t screenFields_ = 0;
  std::uint8_t backgroundIndex_ = 0;
  std::uint8_t aspectRatio_ = 0;

  // Current colour table (kept, not used: the index is the class value).
  int colourCount_ = 0;
  std::vector<std::uint8_t> colourTable_;

  // LZW state.
  static constexpr int kMaxCodeBits = 12;
  static constexpr int kMaxTableSize = 1 << kMaxCodeBits;
  std::vector<int> prefix_;            // prefix code of each entry, -1 for a root
  std::vector<std::uint8_t> suffix_;   // last byte of each entry's string
  std::vector<std::uint8_t> stringStack_;
  int tableSize_ = 0;
  int minimumCodeSize_ = 0;
  int codeSize_ = 0;
  int clearCode_ = 0;
  int endCode_ = 0;

  // Output position within the current image.
  GridMatrix raster_ = nullptr;
  int imageLeft_ = 0;
  int imageTop_ = 0;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  bool interlaced_ = false;
  int pass_ = 0;       // interlace pass 0..3; 4 when the image is complete
  int imageRow_ = 0;   // 0-based row of the image being filled
  int imageColumn_ = 0;
};

// Reads a whole GIF file into a new raster of the logical screen's size.
// A file that cannot be decoded gives "FATAL: error reading GIF <file>
// (<reason>)" and code 22.
OwnedGrid loadGifRaster(DiagnosticsStream* diagnostics, const std::string& fileName, int& width,
                        int& height);
