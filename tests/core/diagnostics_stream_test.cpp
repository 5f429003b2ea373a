/*
 * Drives a diagnostics stream that sends its pieces to a console stream and to an XML file, then
 * compares both results with expected text. Tests that inspect a finished file usually keep the
 * stream in an inner block, because its destructor writes the finish line and the closing tag;
 * only after the block is the file read. The helpers cut the entry lines out of the file and build
 * the expected ones, while a table of lambdas feeds the piece sequences through one shared loop.
 * Each test works in its own temporary folder, and those that reach the default file name also
 * change into it, since that name is relative.
 */
#include "core/diagnostics_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::WorkingDirectory;
using halvo_test::xmllintAccepts;

// A line feed at the very end of the text adds no empty last line, so line counts in the tests are
// the counts of written lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The entry lines of a finished file: everything between the start line and
// the finish line.
std::vector<std::string> entryLines(const std::string& content) {
  // Four header lines and the start line come first, the finish line and the closing tag last.
  // Seven lines therefore mean no entries, and the range below is empty.
  const auto lines = splitLines(content);
  // With fewer than seven lines begin + 5 would lie beyond end - 2, an invalid range. The
  // placeholder matches no expected list, so the caller's comparison fails and shows it.
  if (lines.size() < 7) return {"<file too short>"};
  return std::vector<std::string>(lines.begin() + 5, lines.end() - 2);
}

// Builds an entry exactly as the file holds it, with the leading tab and the blank after
// "description=". The text is inserted as given, so callers pass it already escaped, for example
// "&lt;" for "<".
std::string line(int level, const std::string& description) {
  return "\t<line level=\"" + std::to_string(level) + "\" description= \"" + description + "\"/>";
}

// Has the shape of a manipulator, a function taking and returning the stream, so that `s <<
// endEntry` exercises the overload that calls such functions.
DiagnosticsStream& endEntry(DiagnosticsStream& stream) { return stream << kEndEntry; }

TEST(DiagnosticsStreamFile, HeaderStartAndFinishLines) {
  TempDir dir;
  std::ostringstream console;
  const std::string path = dir.file("diag.xml");
  {
    DiagnosticsStream stream(console, path, kLevelDebug);
    EXPECT_EQ(stream.fileName(), path);
  }
  const auto lines = splitLines(readTextFile(path));
  // Four header lines, start, finish and closing tag. The assertion stops the test here if the
  // count differs, since the indexes up to 6 below would be out of range.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "<?xml version='1.0' encoding='UTF-8'?>");
  EXPECT_TRUE(lines[1].rfind("<Diag version=\"1.2\" xmlns=", 0) == 0) << lines[1];
  // The header is one element spread over three lines; the blank at the end of this line and the
  // next is part of the expected text.
  EXPECT_EQ(lines[1].back(), ' ');
  EXPECT_TRUE(lines[2].rfind("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"", 0) == 0);
  EXPECT_EQ(lines[2].back(), ' ');
  EXPECT_TRUE(lines[3].rfind("xsi:schemaLocation=\"", 0) == 0);
  EXPECT_NE(lines[3].find("pi_diag.xsd\">"), std::string::npos);
  // In the raw string the backslashes reach the pattern matcher, which reads \t as a tab and \d as
  // a digit. The time differs from run to run, so only its form can be compared.
  const std::string start(
      R"(\t<line level="3" description= "Halvo start at \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"/>)");
  const std::string finish(
      R"(\t<line level="3" description= "Halvo finished at \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"/>)");
  EXPECT_TRUE(halvo_test::matchesPattern(lines[4], start)) << lines[4];
  EXPECT_TRUE(halvo_test::matchesPattern(lines[5], finish)) << lines[5];
  EXPECT_EQ(lines[6], "</Diag>");
  // Header, start and finish lines belong to the file alone; without entries the console stays
  // empty.
  EXPECT_EQ(console.str(), "");
  EXPECT_TRUE(xmllintAccepts(path));
}

// The start and finish lines carry level 3, yet a maximum of 0, which drops level-3 entries, does
// not drop them.
TEST(DiagnosticsStreamFile, StartAndFinishLinesWrittenAtMaximumLevelZero) {
  TempDir dir;
  std::ostringstream console;
  const std::string path = dir.file("diag.xml");
  { DiagnosticsStream stream(console, path, kLevelFatal); }
  const std::string content = readTextFile(path);
  EXPECT_NE(content.find("Halvo start at "), std::string::npos);
  EXPECT_NE(content.find("Halvo finished at "), std::string::npos);
}

// One row of the table below: the pieces to write, the exact console text, and the file's entry
// lines after filtering and escaping. An empty `file` means that the entry must leave no line at
// all.
struct EntryCase {
  const char* name;
  int maxLevel;
  std::function<void(DiagnosticsStream&)> write;
  std::string console;
  std::vector<std::string> file;
};

// Piece sequences and what they leave on the console and in the file.
TEST(DiagnosticsStreamEntries, ConsoleAndFileForPieceSequences) {
  // Each lambda gets a fresh stream. The console side shows every piece as written, less a
  // recognised prefix, with a line feed for each end marker; the file side depends on the maximum
  // level in the row.
  const std::vector<EntryCase> cases = {
      {"prefixed entry with a number", kLevelDebug,
       [](DiagnosticsStream& s) { s << "INFO: hello " << 42 << kEndEntry; },
       "hello 42\n", {line(3, "hello 42")}},
      {"prefix in the middle of an entry starts a new one", kLevelDebug,
       [](DiagnosticsStream& s) { s << "WARNING: a" << "ERROR: b" << kEndEntry; },
       "ab\n", {line(2, "a"), line(1, "b")}},
      {"entries without markers: each prefix closes the previous, finishing the last",
       kLevelDebug, [](DiagnosticsStream& s) { s << "INFO: a" << "INFO: b"; },
       "ab", {line(3, "a"), line(3, "b")}},
      {"end marker as first piece opens and closes an empty level-4 line", kLevelDebug,
       [](DiagnosticsStream& s) { s << kEndEntry; }, "\n", {line(4, "")}},
      {"an entry beginning with a number has level 4", kLevelDebug,
       [](DiagnosticsStream& s) { s << 7 << " apples" << kEndEntry; },
       "7 apples\n", {line(4, "7 apples")}},
      {"an entry beginning with a width has level 4", kLevelDebug,
       [](DiagnosticsStream& s) { s << std::setw(3) << "ab" << kEndEntry; },
       " ab\n", {line(4, " ab")}},
      {"text without prefix has level 4", kLevelDebug,
       [](DiagnosticsStream& s) { s << "plain" << kEndEntry; }, "plain\n", {line(4, "plain")}},
      {"a prefix counts only at the very beginning, exactly as written", kLevelDebug,
       [](DiagnosticsStream& s) {
         // Three near misses: the prefix not at the start, in lower case, and without the blank
         // after the colon. All three texts stay whole on the console and get level 4.
         s << "x INFO: y" << kEndEntry << "info: z" << kEndEntry << "INFO:w" << kEndEntry;
       },
       "x INFO: y\ninfo: z\nINFO:w\n",
       {line(4, "x INFO: y"), line(4, "info: z"), line(4, "INFO:w")}},
      {"maximum level 3 keeps a debug entry out of the file only", kLevelInfo,
       [](DiagnosticsStream& s) {
         // DEBUG is level 4 and INFO level 3, so a maximum of 3 keeps the second entry only. The
         // console ignores the maximum and shows both.
         s << "DEBUG: d" << kEndEntry << "INFO: i" << kEndEntry;
       },
       "d\ni\n", {line(3, "i")}},
      {"maximum level 0 keeps only fatal entries", kLevelFatal,
       [](DiagnosticsStream& s) {
         // The number 3 belongs to the ERROR entry and must be dropped with it, although it
         // arrives as a piece of its own without a prefix.
         s << "WARNING: w" << kEndEntry << "ERROR: e " << 3 << kEndEntry << "FATAL: f"
           << kEndEntry << "INFO: i" << kEndEntry;
       },
       "w\ne 3\nf\ni\n", {line(0, "f")}},
      {"value pieces of a filtered entry stay out of the file", kLevelWarning,
       [](DiagnosticsStream& s) {
         // Integer, character and floating-point pieces follow the level of the open entry. If one
         // of them opened a line of its own, the file would show a level-4 entry beside "ok".
         s << "INFO: n=" << 5 << ' ' << 2.5 << kEndEntry << "WARNING: ok" << kEndEntry;
       },
       "n=5 2.5\nok\n", {line(2, "ok")}},
      {"SKIP never reaches the file", kLevelDebug,
       [](DiagnosticsStream& s) {
         // A SKIP entry is a prompt for the console. Its number must not start a level-4 line in
         // the file either.
         s << "SKIP: choose 0-3: " << 1 << kEndEntry << "INFO: after" << kEndEntry;
       },
       "choose 0-3: 1\nafter\n", {line(3, "after")}},
      {"SKIP never reaches the file even with a maximum level above 5", 9,
       [](DiagnosticsStream& s) { s << "SKIP: prompt" << " more" << 4 << kEndEntry; },
       "prompt more4\n", {}},
      {"SKIP starting while an entry is open closes that entry's line", kLevelDebug,
       [](DiagnosticsStream& s) {
         // No end marker stands between the two prefixes, so the console runs them together as
         // "openask", while the file still needs the INFO line closed to stay well-formed.
         s << "INFO: open" << "SKIP: ask" << kEndEntry << "INFO: next" << kEndEntry;
       },
       "openask\nnext\n", {line(3, "open"), line(3, "next")}},
      {"an open filtered entry is not closed by the next one, which opens its own line",
       kLevelInfo,
       [](DiagnosticsStream& s) { s << "DEBUG: d" << "INFO: i" << kEndEntry; },
       "di\n", {line(3, "i")}},
      {"usage text: prefix removed on the console, line feeds as ';' in the file", kLevelDebug,
       [](DiagnosticsStream& s) { s << "FATAL: \nusage: prog <file>\n" << kEndEntry; },
       "\nusage: prog <file>\n\n", {line(0, ";usage: prog &lt;file&gt;;")}},
      {"each markup character escaped once", kLevelDebug,
       [](DiagnosticsStream& s) {
         // The "&lt;" already in the text is not taken for an entity: its ampersand is escaped
         // like the others, giving "&amp;lt;". The single "<" becomes "&lt;" and its new ampersand
         // is left alone.
         s << "INFO: a&b<c>d'e\"f &lt;" << kEndEntry;
       },
       "a&b<c>d'e\"f &lt;\n", {line(3, "a&amp;b&lt;c&gt;d&apos;e&quot;f &amp;lt;")}},
      {"a string object is escaped like a C string", kLevelDebug,
       [](DiagnosticsStream& s) {
         // Covers the overload for string objects, both for finding the prefix and for a later
         // piece with markup in it.
         s << std::string("WARNING: x<y") << std::string(" & \"z\"") << kEndEntry;
       },
       "x<y & \"z\"\n", {line(2, "x&lt;y &amp; &quot;z&quot;")}},
      {"a character piece is escaped in the file", kLevelDebug,
       [](DiagnosticsStream& s) { s << "INFO: " << '<' << '&' << '\n' << 'x' << kEndEntry; },
       "<&\nx\n", {line(3, "&lt;&amp;;x")}},
      {"dash runs of three or more become two", kLevelDebug,
       [](DiagnosticsStream& s) {
         // The run of 76 and the runs of three and five shrink to two dashes in the file; runs of
         // one and two stay as they are. The console keeps the full length.
         s << std::string(76, '-') << kEndEntry << "INFO: a---b--c-d-----" << kEndEntry;
       },
       std::string(76, '-') + "\na---b--c-d-----\n", {line(4, "--"), line(3, "a--b--c-d--")}},
      {"numbers in the general notation", kLevelDebug,
       [](DiagnosticsStream& s) {
         // Six significant digits without trailing zeros: 1234567.0 becomes 1.23457e+06 and 2.0
         // becomes 2. The value 4000000000 does not fit a signed 32-bit integer, so it needs the
         // unsigned long overload.
         s << "INFO: " << 0.00001 << ' ' << 1234567.0 << ' ' << 0.5 << ' ' << 0.1f << ' ' << -3
           << ' ' << 4000000000UL << ' ' << 2.0 << kEndEntry;
       },
       "1e-05 1.23457e+06 0.5 0.1 -3 4000000000 2\n",
       {line(3, "1e-05 1.23457e+06 0.5 0.1 -3 4000000000 2")}},
      {"a width pads the next output on both streams", kLevelDebug,
       [](DiagnosticsStream& s) {
         // "snow_evaporation" has 16 characters, so a width of 20 puts 4 blanks before it, and 42
         // in a width of 5 gets 3. The width is used up by one output: the "][" that follows is
         // not padded on either stream.
         s << "INFO: [" << std::setw(20) << "snow_evaporation" << "][" << std::setw(5) << 42
           << "]" << kEndEntry;
       },
       "[    snow_evaporation][   42]\n", {line(3, "[    snow_evaporation][   42]")}},
      {"pointers in hexadecimal with 0x", kLevelDebug,
       [](DiagnosticsStream& s) {
         s << "DEBUG: " << reinterpret_cast<const void*>(0x1f) << kEndEntry;
       },
       "0x1f\n", {line(4, "0x1f")}},
      {"manipulator functions are applied to the stream", kLevelDebug,
       [](DiagnosticsStream& s) { s << "ERROR: bad" << endEntry; }, "bad\n", {line(1, "bad")}},
      {"writeEntry adds the end marker", kLevelDebug,
       [](DiagnosticsStream& s) { writeEntry(&s, "WARNING: value ", 1.5, " in ", std::string("x")); },
       "value 1.5 in x\n", {line(2, "value 1.5 in x")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::ostringstream console;
    const std::string path = dir.file("diag.xml");
    {
      // The block ends the stream before the file is read, which also closes an entry the lambda
      // left open, as in the case without end markers.
      DiagnosticsStream stream(console, path, c.maxLevel);
      c.write(stream);
    }
    EXPECT_EQ(console.str(), c.console);
    const std::string content = readTextFile(path);
    EXPECT_EQ(entryLines(content), c.file) << content;
    EXPECT_TRUE(xmllintAccepts(path)) << content;
  }
}

// The level is that of the entry begun last. It stays readable after the end marker, as the last
// check shows, and falls back to 4 once a new entry begins without a prefix.
TEST(DiagnosticsStreamEntries, LevelFollowsEachEntry) {
  TempDir dir;
  std::ostringstream console;
  DiagnosticsStream stream(console, dir.file("diag.xml"), kLevelDebug);
  stream << "WARNING: w";
  EXPECT_EQ(stream.level(), kLevelWarning);
  stream << kEndEntry << 3;
  EXPECT_EQ(stream.level(), kLevelDebug);
  stream << kEndEntry << "FATAL: f" << kEndEntry;
  EXPECT_EQ(stream.level(), kLevelFatal);
}

// Message text may hold any bytes (a file name read from a control file, a
// broken line of a data file): the file must stay well-formed while ordinary
// text, including valid UTF-8, passes unchanged; the console gets the bytes
// as they are.
TEST(DiagnosticsStreamEntries, FatalAndErrorEntriesAlsoGoToTheErrorConsoleOnce) {
  // The file keeps FATAL entries only: the error console does not follow
  // the file's level, and keeps the level prefix the console drops.
  TempDir dir;
  // Both string streams are declared outside the block and so outlive the diagnostics stream that
  // writes to them.
  std::ostringstream console;
  std::ostringstream errors;
  {
    DiagnosticsStream stream(console, dir.file("diag.xml"), kLevelFatal, &errors);
    // INFO, WARNING, SKIP, DEBUG and unprefixed entries must leave no trace in `errors`, neither
    // their text nor an empty line from their end marker.
    stream << "INFO: progress " << 3 << kEndEntry;
    // Seven pieces, numbers included, must arrive on the error console as one line, with the
    // prefix once at its front.
    stream << "FATAL: error in " << "file.ctl" << ", line " << 7 << ": value " << 2.5
           << kEndEntry;
    stream << "snow_model 2.1.2003" << kEndEntry;
    // Level 1 is above the file's maximum of 0, yet the entry reaches the error console. The width
    // must act there as well: 4 in a width of 3 gives two blanks before the digit.
    stream << "ERROR: cannot write " << 'x' << std::setw(3) << 4 << kEndEntry;
    stream << "WARNING: a note" << kEndEntry;
    stream << "SKIP: \nchoose: " << kEndEntry;
    writeEntry(&stream, "DEBUG: detail");
  }
  EXPECT_EQ(errors.str(),
            "FATAL: error in file.ctl, line 7: value 2.5\n"
            "ERROR: cannot write x  4\n");
  // The console is unchanged: every entry, without prefixes.
  EXPECT_EQ(console.str(),
            "progress 3\nerror in file.ctl, line 7: value 2.5\nsnow_model 2.1.2003\n"
            "cannot write x  4\na note\n\nchoose: \ndetail\n");
}

TEST(DiagnosticsStreamEntries, ControlBytesAndInvalidUtf8KeepTheFileWellFormed) {
  TempDir dir;
  std::ostringstream console;
  const std::string path = dir.file("diag.xml");
  // The bytes C3 BC are a valid two-byte character. The others are control characters, FF and FE,
  // which never occur in UTF-8, an overlong form (C0 AF), an encoded surrogate (ED A0 80) and a
  // three-byte sequence cut short (E2 82).
  const std::string message = std::string("ERROR: file Z\xC3\xBCrich\t\x01\x1b[0m \xFF\xFE end ") +
                              std::string("\xC0\xAF \xED\xA0\x80 \xE2\x82");
  {
    DiagnosticsStream stream(console, path, kLevelDebug);
    stream << message << kEndEntry;
    // Sends a control byte through the overload for single characters, which needs the same
    // treatment as strings.
    stream << "INFO: " << '\x02' << kEndEntry;
  }
  // "ERROR: " has 7 characters, and dropping it is the only change the console text may show.
  EXPECT_EQ(console.str(), message.substr(7) + "\n\x02\n");
  const std::string content = readTextFile(path);
  EXPECT_TRUE(xmllintAccepts(path)) << content;
  const auto lines = entryLines(content);
  ASSERT_EQ(lines.size(), 2u);
  // The valid character and the tab pass unchanged. What takes the place of a forbidden byte is
  // left open: the checks below only require that the byte itself is gone.
  EXPECT_NE(lines[0].find("file Z\xC3\xBCrich\t"), std::string::npos);
  EXPECT_NE(lines[0].find(" end "), std::string::npos);
  EXPECT_EQ(lines[0].find('\x01'), std::string::npos);
  EXPECT_EQ(lines[0].find('\xFF'), std::string::npos);
}

TEST(DiagnosticsStreamEntries, PiecesAfterCloseReachOnlyTheConsole) {
  TempDir dir;
  std::ostringstream console;
  const std::string path = dir.file("diag.xml");
  DiagnosticsStream stream(console, path, kLevelDebug);
  stream << "INFO: before" << kEndEntry;
  stream.close();
  stream << "INFO: after" << kEndEntry;
  // A repeated close() must do nothing. First and last position of "</Diag>" are compared below,
  // so a second closing tag would show up.
  stream.close();
  const std::string content = readTextFile(path);
  EXPECT_EQ(console.str(), "before\nafter\n");
  EXPECT_EQ(content.find("after"), std::string::npos);
  EXPECT_EQ(content.find("</Diag>"), content.rfind("</Diag>"));
  EXPECT_TRUE(xmllintAccepts(path));
}

TEST(DiagnosticsStreamFailure, ThrowFatalWritesTheEntryAndThrowsTheCode) {
  TempDir dir;
  std::ostringstream console;
  const std::string path = dir.file("diag.xml");
  {
    DiagnosticsStream stream(console, path, kLevelDebug);
    try {
      // The code is thrown as a plain int, hence the matching catch. FAIL() is reached only if the
      // call returns.
      throwFatal(&stream, 17, "FATAL: cannot read ", std::string("value"));
      FAIL() << "no code thrown";
    } catch (int code) {
      EXPECT_EQ(code, 17);
    }
  }
  // Read after the block, once the destructor has completed the file: the entry was ended before
  // the throw and stands there exactly once, with level 0.
  EXPECT_EQ(entryLines(readTextFile(path)), std::vector<std::string>{line(0, "cannot read value")});
}

TEST(DiagnosticsStreamFailure, UnopenableNameFallsBackToDefaultWithTwoWarnings) {
  TempDir dir;
  WorkingDirectory in(dir.path());
  std::ostringstream console;
  // The parent folders do not exist, so a file of this name cannot be created.
  const std::string wanted = dir.file("missing/folder/run.xml");
  {
    DiagnosticsStream stream(console, wanted, kLevelDebug);
    // After the fallback the stream reports the name it really writes to, not the one it was
    // given.
    EXPECT_EQ(stream.fileName(), "Halvo_Diag.xml");
    stream << "INFO: here" << kEndEntry;
  }
  EXPECT_EQ(console.str(),
            "(mpi-rank  0) \n ----- Warning -----\n error opening diagnostics output file " +
                wanted +
                "\n(mpi-rank  0) \nusing default name Halvo_Diag.xml in actual working "
                "directory\n -------------------\n\n\nhere\n");
  const std::string fallback = dir.file("Halvo_Diag.xml");
  // The two warnings went to the console only; the fallback file holds nothing but the entry
  // written by the test.
  EXPECT_EQ(entryLines(readTextFile(fallback)), std::vector<std::string>{line(3, "here")});
  EXPECT_TRUE(xmllintAccepts(fallback));
}

TEST(DiagnosticsStreamFailure, EmptyNameUsesTheDefaultFile) {
  TempDir dir;
  WorkingDirectory in(dir.path());
  std::ostringstream console;
  { DiagnosticsStream stream(console, "", kLevelDebug); }
  // Unlike the unopenable name above, taking the default here gives no warning.
  EXPECT_EQ(console.str(), "");
  EXPECT_TRUE(xmllintAccepts(dir.file("Halvo_Diag.xml")));
}

TEST(DiagnosticsStreamFailure, SecondFailureThrows320) {
  TempDir dir;
  WorkingDirectory in(dir.path());
  // A folder in the way of the default name makes the retry fail too.
  std::filesystem::create_directory(dir.path() / "Halvo_Diag.xml");
  std::ostringstream console;
  try {
    // The first open fails for the missing folder and the retry for the folder named like the
    // default file. The constructor throws, so no stream exists and no destructor runs.
    DiagnosticsStream stream(console, dir.file("missing/run.xml"), kLevelDebug);
    FAIL() << "no code thrown";
  } catch (int code) {
    EXPECT_EQ(code, 320);
  }
  const std::string text = console.str();
  EXPECT_NE(text.find(" ----- Warning -----"), std::string::npos);
  const std::string last = "(mpi-rank  0) Error opening diagnostics output file Halvo_Diag.xml\n";
  // Keeps the subtraction below from wrapping around, as sizes are unsigned.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(DiagnosticsStreamFailure, DefaultConstructionFailsAtOnceWith320) {
  TempDir dir;
  WorkingDirectory in(dir.path());
  // Blocks the default name, which the constructor without arguments uses, so its first attempt
  // fails.
  std::filesystem::create_directory(dir.path() / "Halvo_Diag.xml");
  try {
    DiagnosticsStream stream;
    FAIL() << "no code thrown";
  } catch (int code) {
    EXPECT_EQ(code, 320);
  }
}

}  // namespace
