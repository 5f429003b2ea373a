#pragma once
// The process's one message channel: every entry goes as plain text to the
// console and, filtered by level, as one <line> element into an XML
// diagnostics file after the Delft-FEWS Published Interface diagnostics schema.
//
// An entry is built from pieces: a first text piece that starts with a level
// prefix ("FATAL: ", "ERROR: ", "WARNING: ", "INFO: ", "DEBUG: ", "SKIP: "),
// further text and number pieces, and the end marker "[end-entry]" as a piece
// of its own. Code inside parallel loops that writes an entry wraps the whole
// entry in one critical section (`#pragma omp critical(diagnostics)`).
//
// The file is well-formed XML whatever a message holds: markup characters are
// escaped (text and character pieces alike), control characters other than
// tab, line feed and carriage return become '?', bytes that are not valid
// UTF-8 become U+FFFD; ordinary text passes unchanged. A "SKIP: " entry that
// starts while a file line is open closes that line first. The console always
// gets the pieces exactly as given.
//
// Every FATAL and ERROR entry also goes, once and whatever the file's level,
// to the error console (standard error unless told otherwise) with its level
// prefix, so that a scheduler or a pipeline that keeps only standard error
// sees why a run failed. Progress and every other entry stay on the console.

#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

enum DiagnosticsLevel : int {
  kLevelFatal = 0,
  kLevelError = 1,
  kLevelWarning = 2,
  kLevelInfo = 3,
  kLevelDebug = 4,
  kLevelSkip = 5,
};

inline constexpr const char* kDefaultDiagnosticsFile = "Halvo_Diag.xml";
inline constexpr const char* kEndEntry = "[end-entry]";

class DiagnosticsStream {
 public:
  // File "Halvo_Diag.xml", maximum level 4; an open failure throws 320 at once.
  DiagnosticsStream();
  // An empty name becomes "Halvo_Diag.xml"; on an open failure one retry with
  // "Halvo_Diag.xml" in the working directory, then code 320.
  DiagnosticsStream(const std::string& fileName, int maxLevel);
  DiagnosticsStream(std::ostream& console, const std::string& fileName, int maxLevel,
                    std::ostream* errorConsole = &std::cerr);
  ~DiagnosticsStream();

  DiagnosticsStream(const DiagnosticsStream&) = delete;
  DiagnosticsStream& operator=(const DiagnosticsStream&) = delete;

  // Finishes the file (closes an open entry, writes the finish line and the
  // end tag). Runs once; later calls and the destructor do nothing more.
  void close();

  // Shows what an entry has written so far on the console, for an entry
  // that stays open while the program waits.
  void flushConsole();

  DiagnosticsStream& operator<<(const char* text);
  DiagnosticsStream& operator<<(const std::string& text);
  DiagnosticsStream& operator<<(char c);
  DiagnosticsStream& operator<<(int value);
  DiagnosticsStream& operator<<(unsigned value);
  DiagnosticsStream& operator<<(long value);
  DiagnosticsStream& operator<<(unsigned long value);
  DiagnosticsStream& operator<<(long long value);
  DiagnosticsStream& operator<<(unsigned long long value);
  DiagnosticsStream& operator<<(float value);
  DiagnosticsStream& operator<<(double value);
  DiagnosticsStream& operator<<(const void* pointer);
  DiagnosticsStream& operator<<(decltype(std::setw(0)) width);
  DiagnosticsStream& operator<<(DiagnosticsStream& (*manipulator)(DiagnosticsStream&));

  const std::string& fileName() const { return fileName_; }
  int maxLevel() const { return maxLevel_; }
  // Level of the entry being written (or of the last one).
  int level() const { return level_; }

  // The file form of a text piece; exposed for tests.
  const std::string& lastXmlPiece() const { return lastXmlPiece_; }

 private:
  void open(const std::string& fileName);
  void writeHeader();
  void reportOpenFailure();
  void formatXmlPiece(const std::string& text);
  void prepareValuePiece();
  void openLine();
  bool fileWritable() const;
  // The entry being written goes to the error console as well.
  bool toErrorConsole() const;
  // Writes the collected FATAL or ERROR entry to the error console.
  void writeErrorEntry();
  // An entry of this level stays out of the file: above the maximum level,
  // or a console-only "SKIP: " entry.
  bool suppressedAt(int level) const;
  template <class T>
  DiagnosticsStream& writeValue(const T& value);

  int rank_ = 0;
  std::ofstream file_;
  std::ostream* console_ = nullptr;
  std::ostream* errorConsole_ = nullptr;  // FATAL and ERROR entries; null: none
  std::ostringstream errorEntry_;         // the entry collected for the error console
  bool atEntryStart_ = true;
  bool suppressed_ = false;
  int level_ = 0;
  std::string lastXmlPiece_;
  std::string fileName_;
  int maxLevel_ = kLevelDebug;
  bool closed_ = false;
};

// Writes one entry made of the given pieces followed by "[end-entry]".
// A null stream writes nothing.
template <class... Pieces>
void writeEntry(DiagnosticsStream* diagnostics, const Pieces&... pieces) {
  if (diagnostics == nullptr) return;
  (*diagnostics << ... << pieces) << kEndEntry;
}

// The one way to fail: one entry of the given pieces (the first one begins
// with "FATAL: ") and then the integer code is thrown.
template <class... Pieces>
[[noreturn]] void throwFatal(DiagnosticsStream* diagnostics, int code, const Pieces&... pieces) {
  writeEntry(diagnostics, pieces...);
  throw code;
}

// Time stamp of the local time in the form YYYY-MM-DDTHH:MM:SS.
std::string diagnosticsTimeStamp();
