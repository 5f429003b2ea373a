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
  // file cannot be read, the screen is empty or it has more pixels than the
  // LZW data of a file of this size could give (so that no raster is
  // allocated for a screen the file cannot fill).
  void readScreenDescriptor(int& width, int& height);
  // Decodes the file into `raster` (rows 1..height, columns 1..width of the
  // logical screen). Throws a text for a file that is not a sound GIF
  // (unknown block, bad LZW data, a file ending before its trailer).
  void decode(GridMatrix raster);

  // Places a foreign raster onto the model grid by bilinear interpolation
  // (used for every grid form, not only GIF). The source raster covers rows
  // sourceFirstRow..sourceLastRow (the first row is the northernmost) and
  // columns sourceFirstCol..sourceLastCol; (x0, y0) is its lower-left corner
  // and sourceCellSize its cell size [m]. Target cell (r, c) takes the value
  // at its centre, modelX + (c - targetFirstCol + 0.5) * modelCellSize,
  // modelY + (targetLastRow - r + 0.5) * modelCellSize, interpolated between
  // the four source cells whose centres surround it; beyond the source's
  // outer cell centres the border values continue. A source value of -9999
  // or less among the four gives -9999. Where `mask` (may be null) holds
  // -9999 or less the target cell receives the mask's value.
  static void resampleToModelGrid(GridMatrix source, int sourceFirstCol, int sourceLastCol,
                                  int sourceFirstRow, int sourceLastRow, double x0, double y0,
                                  double sourceCellSize, double modelX, double modelY,
                                  double modelCellSize, GridMatrix target, int targetFirstCol,
                                  int targetLastCol, int targetFirstRow, int targetLastRow,
                                  GridMatrix mask);
  // Converts class values in place: 0 stays 0, v <= threshold becomes
  // f1 * exp(x1 * v), threshold < v <= 250 becomes f2 * exp(x2 * v), v > 250
  // becomes -9999; cells at -9999 or less stay as they are.
  static void convertClassValues(GridMatrix grid, int firstCol, int lastCol, int firstRow,
                                 int lastRow, double f1, double x1, double f2, double x2,
                                 int threshold);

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
