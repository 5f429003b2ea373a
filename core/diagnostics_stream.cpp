#include "core/diagnostics_stream.h"

#include <cstdint>
#include <ctime>
#include <iostream>
#include <sstream>

namespace {

struct LevelPrefix {
  const char* text;
  int level;
};

// Checked in this order at the very beginning of a piece, exactly as written.
constexpr LevelPrefix kPrefixes[] = {
    {"SKIP: ", kLevelSkip},   {"DEBUG: ", kLevelDebug}, {"INFO: ", kLevelInfo},
    {"WARNING: ", kLevelWarning}, {"ERROR: ", kLevelError}, {"FATAL: ", kLevelFatal},
};

const LevelPrefix* findPrefix(const std::string& text) {
  for (const auto& prefix : kPrefixes) {
    if (text.rfind(prefix.text, 0) == 0) return &prefix;
  }
  return nullptr;
}

constexpr const char* kLineClosing = "\"/>";
constexpr std::size_t kEndEntryLength = 11;

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
}

// Keeps the file well-formed whatever bytes a message holds: control
// characters that XML 1.0 does not allow become '?', and bytes that do not
// form valid UTF-8 become U+FFFD. Line feeds are left for the escaping step.
std::string makeXmlSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = bytes[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        out += '?';
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned int codePoint = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      codePoint = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      codePoint = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      codePoint = c & 0x07u;
    }
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) {
      unsigned char cc = bytes[i + k];
      if ((cc & 0xC0u) != 0x80u) {
        valid = false;
      } else {
        codePoint = (codePoint << 6) | (cc & 0x3Fu);
      }
    }
    if (valid) {
      // Reject overlong forms, surrogates, code points above U+10FFFF and the
      // two non-characters XML excludes.
      if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
          (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF ||
          codePoint == 0xFFFE || codePoint == 0xFFFF) {
        valid = false;
      }
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The file form of message text: XML-safe bytes, the five markup characters
// escaped (each once), line feeds as ";", dash runs shortened to two dashes so
// that no "--" run can grow into a comment delimiter of a later reader.
std::string escapeForXml(const std::string& text) {
  std::string work = makeXmlSafe(text);
  replaceAll(work, "&", "&amp;");
  replaceAll(work, "\n", ";");
  replaceAll(work, "<", "&lt;");
  replaceAll(work, ">", "&gt;");
  replaceAll(work, "'", "&apos;");
  replaceAll(work, "\"", "&quot;");
  std::string shortened;
  shortened.reserve(work.size());
  std::size_t dashes = 0;
  for (char c : work) {
    if (c == '-') {
      if (++dashes <= 2) shortened += c;
    } else {
      dashes = 0;
      shortened += c;
    }
  }
  return shortened;
}

}  // namespace

std::string diagnosticsTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

DiagnosticsStream::DiagnosticsStream() : console_(&std::cout), errorConsole_(&std::cerr) {
  fileName_ = kDefaultDiagnosticsFile;
  file_.open(fileName_, std::ios::out | std::ios::trunc);
  if (!file_.is_open()) {
    reportOpenFailure();
    throw 320;
  }
  writeHeader();
}

DiagnosticsStream::DiagnosticsStream(const std::string& fileName, int maxLevel)
    : DiagnosticsStream(std::cout, fileName, maxLevel) {}

DiagnosticsStream::DiagnosticsStream(std::ostream& console, const std::string& fileName,
                                     int maxLevel, std::ostream* errorConsole)
    : console_(&console), errorConsole_(errorConsole), maxLevel_(maxLevel) {
  open(fileName.empty() ? std::string(kDefaultDiagnosticsFile) : fileName);
}

DiagnosticsStream::~DiagnosticsStream() {
  try {
    close();
  } catch (...) {
    // A destructor never throws; the file stays as far as it was written.
  }
}

void DiagnosticsStream::open(const std::string& fileName) {
  fileName_ = fileName;
  if (rank_ != 0) return;
  file_.open(fileName_, std::ios::out | std::ios::trunc);
  if (!file_.is_open()) {
    file_.clear();
    *console_ << "(mpi-rank " << std::setw(2) << rank_ << ") "
              << "\n ----- Warning -----\n error opening diagnostics output file " << fileName_
              << '\n';
    console_->flush();
    *console_ << "(mpi-rank " << std::setw(2) << rank_ << ") "
              << "\nusing default name Halvo_Diag.xml in actual working directory\n"
                 " -------------------\n\n"
              << '\n';
    console_->flush();
    fileName_ = kDefaultDiagnosticsFile;
    file_.open(fileName_, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
      reportOpenFailure();
      throw 320;
    }
  }
  writeHeader();
}

void DiagnosticsStream::reportOpenFailure() {
  // There is no file to write the reason to: the console and the error
  // console get it.
  *console_ << "(mpi-rank " << std::setw(2) << rank_ << ") "
            << "Error opening diagnostics output file " << fileName_ << '\n';
  console_->flush();
  if (errorConsole_ != nullptr) {
    *errorConsole_ << "FATAL: error opening diagnostics output file " << fileName_ << '\n';
    errorConsole_->flush();
  }
}

void DiagnosticsStream::writeHeader() {
  if (!file_.good()) return;
  file_ << "<?xml version='1.0' encoding='UTF-8'?>\n"
        << "<Diag version=\"1.2\" xmlns=\"http://www.wldelft.nl/fews/PI\" \n"
        << "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" \n"
        << "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
           "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\">\n"
        << "\t<line level=\"" << kLevelInfo << "\" description= \"Halvo start at "
        << diagnosticsTimeStamp() << kLineClosing << '\n';
  file_.flush();
}

void DiagnosticsStream::flushConsole() { console_->flush(); }

void DiagnosticsStream::close() {
  if (closed_) return;
  closed_ = true;
  writeErrorEntry();
  if (rank_ == 0 && file_.is_open() && file_.good()) {
    if (!atEntryStart_ && !suppressed_) file_ << kLineClosing << '\n';
    file_ << "\t<line level=\"" << kLevelInfo << "\" description= \"Halvo finished at "
          << diagnosticsTimeStamp() << kLineClosing << '\n'
          << "</Diag>\n";
    file_.flush();
  }
  if (file_.is_open()) file_.close();
  lastXmlPiece_.clear();
}

bool DiagnosticsStream::fileWritable() const {
  return rank_ == 0 && !closed_ && file_.is_open() && file_.good();
}

void DiagnosticsStream::openLine() {
  if (fileWritable() && !suppressed_) {
    file_ << "\t<line level=\"" << level_ << "\" description= \"";
  }
  atEntryStart_ = false;
}

void DiagnosticsStream::writeErrorEntry() {
  // Whole lines only, after the console's: the two streams never interleave
  // within an entry.
  const std::string text = errorEntry_.str();
  if (text.empty() || errorConsole_ == nullptr) return;
  *errorConsole_ << text << '\n';
  errorConsole_->flush();
  errorEntry_.str("");
}

bool DiagnosticsStream::toErrorConsole() const {
  return errorConsole_ != nullptr && rank_ == 0 && level_ <= kLevelError;
}

bool DiagnosticsStream::suppressedAt(int level) const {
  return level == kLevelSkip || level > maxLevel_;
}

void DiagnosticsStream::formatXmlPiece(const std::string& text) {
  std::string work = text;
  const LevelPrefix* prefix = findPrefix(work);
  if (prefix != nullptr) {
    work.erase(0, std::char_traits<char>::length(prefix->text));
    // A prefix always begins a new entry: an open line of the previous entry
    // is closed first (also when the new entry is a console-only "SKIP: "
    // entry, so that the file stays well-formed).
    const bool openEntryWritten = !atEntryStart_ && !suppressed_;
    level_ = prefix->level;
    if (level_ == kLevelSkip) suppressed_ = true;
    if (openEntryWritten && fileWritable()) {
      file_ << kLineClosing << '\n';
      file_.flush();
    }
    atEntryStart_ = true;
    suppressed_ = suppressedAt(level_);
    openLine();
  } else if (atEntryStart_) {
    level_ = kLevelDebug;
    suppressed_ = suppressedAt(kLevelDebug);
    openLine();
  } else {
    suppressed_ = suppressedAt(level_);
  }

  work = escapeForXml(work);

  if (work.find(kEndEntry) != std::string::npos) {
    work.erase(work.size() - kEndEntryLength);
    work += kLineClosing;
  }
  lastXmlPiece_ = std::move(work);
}

void DiagnosticsStream::prepareValuePiece() {
  if (atEntryStart_) {
    level_ = kLevelDebug;
    suppressed_ = suppressedAt(kLevelDebug);
    openLine();
  } else {
    suppressed_ = suppressedAt(level_);
  }
  lastXmlPiece_.clear();
}

DiagnosticsStream& DiagnosticsStream::operator<<(const char* text) {
  if (text == nullptr) return *this;  // a null text is not a valid piece
  const std::string original(text);
  std::string console = original;
  bool entryEnds = false;
  if (console.find(kEndEntry) != std::string::npos) {
    entryEnds = true;
    console.erase(console.size() - kEndEntryLength);
  }
  if (const LevelPrefix* prefix = findPrefix(console)) {
    console.erase(0, std::char_traits<char>::length(prefix->text));
  }
  if (!console.empty() && rank_ == 0) *console_ << console;

  // A new entry while the previous one was never ended: what the error
  // console collected of it is written first.
  if (findPrefix(original) != nullptr) writeErrorEntry();
  formatXmlPiece(original);
  if (fileWritable() && !suppressed_) file_ << lastXmlPiece_;
  // With its level prefix: on standard error alone it must still say what it is.
  if (toErrorConsole()) {
    errorEntry_ << (entryEnds ? original.substr(0, original.size() - kEndEntryLength) : original);
  }

  if (entryEnds) {
    *console_ << '\n';
    console_->flush();
    writeErrorEntry();
    if (!suppressed_ && fileWritable()) {
      file_ << '\n';
      file_.flush();
    }
    atEntryStart_ = true;
    suppressed_ = false;
  }
  return *this;
}

DiagnosticsStream& DiagnosticsStream::operator<<(const std::string& text) {
  return *this << text.c_str();
}

template <class T>
DiagnosticsStream& DiagnosticsStream::writeValue(const T& value) {
  prepareValuePiece();
  if (rank_ == 0) *console_ << value;
  if (fileWritable() && !suppressed_) file_ << value;
  if (toErrorConsole()) errorEntry_ << value;
  return *this;
}

DiagnosticsStream& DiagnosticsStream::operator<<(char c) {
  prepareValuePiece();
  if (rank_ == 0) *console_ << c;
  if (toErrorConsole()) errorEntry_ << c;
  // The character is escaped like text so that markup characters and control
  // bytes cannot break the file.
  if (fileWritable() && !suppressed_) file_ << escapeForXml(std::string(1, c));
  return *this;
}
DiagnosticsStream& DiagnosticsStream::operator<<(int value) { return writeValue(value); }
DiagnosticsStream& DiagnosticsStream::operator<<(unsigned value) { return writeValue(value); }
DiagnosticsStream& DiagnosticsStream::operator<<(long value) { return writeValue(value); }
DiagnosticsStream& DiagnosticsStream::operator<<(unsigned long value) { return writeValue(value); }
DiagnosticsStream& DiagnosticsStream::operator<<(long long value) { return writeValue(value); }
DiagnosticsStream& DiagnosticsStream::operator<<(unsigned long long value) {
  return writeValue(value);
}
DiagnosticsStream& DiagnosticsStream::operator<<(float value) {
  return writeValue(static_cast<double>(value));
}
DiagnosticsStream& DiagnosticsStream::operator<<(double value) { return writeValue(value); }
DiagnosticsStream& DiagnosticsStream::operator<<(const void* pointer) {
  std::ostringstream text;
  text << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(pointer);
  return writeValue(text.str());
}

DiagnosticsStream& DiagnosticsStream::operator<<(decltype(std::setw(0)) width) {
  prepareValuePiece();
  if (rank_ == 0) *console_ << width;
  if (fileWritable() && !suppressed_) file_ << width;
  if (toErrorConsole()) errorEntry_ << width;
  return *this;
}

DiagnosticsStream& DiagnosticsStream::operator<<(
    DiagnosticsStream& (*manipulator)(DiagnosticsStream&)) {
  return manipulator(*this);
}
