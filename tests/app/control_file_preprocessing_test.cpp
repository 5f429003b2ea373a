/*
 * Checks how a control file becomes the plain copy that is read afterwards. One function replaces
 * symbols in a single line, another gathers the "$set" definitions into a table, and the last
 * group runs both over a whole file and writes the copy beside it with ".intern" added. The table
 * is ordered and passed from line to line, so a definition has to come before its use in a later
 * "$set" value. Failures are recognised by the thrown code, 17 for bad content, 28 for a file that
 * can't be opened or would be overwritten and 11 for a failed write, and often by the diagnostics
 * text as well.
 */
#include "app/control_file_preprocessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::CapturedDiagnostics;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::thrownCode;
using halvo_test::writeTextFile;

// Names are stored with their "$", exactly as they stand in a line. "$dir" ends in a slash of its
// own because the "//" joiner vanishes: "$dir//dem.asc" gives "/data/" plus "dem.asc".
const SymbolTable kSymbols = {
    {"$time", "1440"},
    {"$dir", "/data/"},
    {"$name", "run1"},
};

TEST(SubstituteSymbols, CommentsSymbolsAndJoiners) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // A "//" is dropped wherever it stands, with or without a symbol beside it, and a symbol name
  // ends at a blank, a ";" or the joiner. A comment is cut before symbols are looked up, so an
  // undefined name behind "#" does no harm. A line that was all comment yields an empty string
  // without its newline, while a blank line keeps its newline.
  const Case cases[] = {
      {"1440 $time\n", "1440 1440\n"},
      {"$dir//dem.asc   elevation model\n", "/data/dem.asc   elevation model\n"},
      {"$dir//a.asc $dir//b.asc\n", "/data/a.asc /data/b.asc\n"},
      {"out_$name//.txt\n", "out_run1.txt\n"},
      {"$time;$time\n", "1440;1440\n"},
      {"a//b//c\n", "abc\n"},
      // comments: the value before the "#" stays whole, blank or not
      {"5 # steps per day\n", "5\n"},
      {"5\t# steps per day\n", "5\n"},
      {"25# hours\n", "25\n"},
      {"$time # $undefined in a comment\n", "1440\n"},
      {"# a comment line leaves nothing\n", ""},
      {"\n", "\n"},
      // an indented "$set" line is left as it is
      {"   $set $x = $time\n", "   $set $x = $time\n"},
      {"7 $time", "7 1440"},
  };
  CapturedDiagnostics diagnostics;
  // The 3 is the line number for messages; it has no influence on the result.
  for (const auto& c : cases) {
    EXPECT_EQ(substituteSymbolsInLine(diagnostics.get(), c.line, 3, kSymbols), c.expected)
        << "line: " << c.line;
  }
}

TEST(SubstituteSymbols, UndefinedSymbolsStopWithTheirLineNumber) {
  const char* lines[] = {
      "value $nope\n",
      "cost 5 $\n",
      "$tim\n",  // a prefix of a defined name is no match
  };
  // A fresh stream for each line, so that a message left by one case cannot satisfy the search in
  // the next.
  for (const char* line : lines) {
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(thrownCode([&] { substituteSymbolsInLine(diagnostics.get(), line, 12, kSymbols); }),
              17)
        << line;
    EXPECT_NE(diagnostics.text().find("undefined symbol at line 12:\n"), std::string::npos)
        << diagnostics.text();
  }
  // With an empty table even a name that the other cases resolve is undefined.
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(thrownCode([&] { substituteSymbolsInLine(diagnostics.get(), "$time\n", 1, {}); }),
            17);
}

TEST(SubstituteSymbols, LinesBeyondTheReadersLimitAreRefused) {
  // The limit counts the characters without the newline: a line of exactly this length passes
  // although "\n" follows, and one more character is refused.
  const std::string longest(kMaxPreprocessedLineLength, 'x');
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(substituteSymbolsInLine(diagnostics.get(), longest + "\n", 1, kSymbols),
            longest + "\n");
  EXPECT_EQ(thrownCode([&] {
              substituteSymbolsInLine(diagnostics.get(), longest + "y\n", 1, kSymbols);
            }),
            17);

  // growth by substitution
  const SymbolTable wide = {{"$w", std::string(kMaxSymbolTextLength, 'w')}};
  // The line itself has just 27 characters, so it can't fail for its own length. Nine values of
  // the greatest allowed length push the result over the limit, and the message tells this case
  // from the one above.
  std::string line;
  for (int i = 0; i < 9; ++i) line += "$w ";
  EXPECT_EQ(thrownCode([&] { substituteSymbolsInLine(diagnostics.get(), line, 4, wide); }), 17);
  EXPECT_NE(diagnostics.text().find("grows by symbol substitution"), std::string::npos);
}

TEST(SubstituteSymbols, SymbolsReferringToEachOtherStopInsteadOfLoopingForever) {
  // Values may hold "$set..." texts unreplaced; these two refer to each other.
  const SymbolTable loop = {{"$q", "$setX"}, {"$setX", "$setY"}, {"$setY", "$setX"}};
  // The chain runs $q, $setX, $setY, $setX and so on without reaching plain text. The expected
  // code 17 therefore also shows that the replacement gives up after a finite number of steps.
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(thrownCode([&] { substituteSymbolsInLine(diagnostics.get(), "$q\n", 2, loop); }),
            17);
}

// Feeds the lines in file order, numbered from 1, into one growing table. That is what lets a
// later value use an earlier symbol, and what makes the line numbers in messages match the
// position in the list.
SymbolTable collect(DiagnosticsStream* diagnostics, const std::vector<std::string>& lines) {
  SymbolTable symbols;
  int number = 0;
  for (const auto& line : lines) collectSymbol(diagnostics, line, ++number, symbols);
  return symbols;
}

TEST(CollectSymbols, DefinitionsAndTheirValues) {
  CapturedDiagnostics diagnostics;
  // A definition commented out right before its "$set" defines nothing; it
  // would otherwise come first and win over the one below it.
  const SymbolTable symbols = collect(diagnostics.get(), {
                                                             "#$set $base = /old/\n",
                                                             "$set $base = /data/\n",
                                                             "$set $dem = $base//dem.asc\n",
                                                             "no symbol here\n",
                                                             "# $set $off = 1\n",
                                                             "5 steps # $set $off = 1\n",
                                                             "$set $v = 12# twelve\n",
                                                             "   $set $ind = 2 # indented\n",
                                                             "$set $empty =\n",
                                                             "$set $a = x\n",
                                                             "$set $a = $a//y\n",
                                                         });
  // Seven entries come from eleven lines, as the four with "#" before "$set" or without "$set" add
  // none. The second "$a" is appended, not merged: its value is worked out while "$a" is still
  // "x", which gives "xy". An indented "$set" does define its symbol, although line substitution
  // leaves such a line untouched.
  const SymbolTable expected = {
      {"$base", "/data/"}, {"$dem", "/data/dem.asc"}, {"$v", "12"}, {"$ind", "2"},
      {"$empty", ""},      {"$a", "x"},               {"$a", "xy"},
  };
  // An assertion that ends the test here, because the loop below indexes both tables by the same
  // position.
  ASSERT_EQ(symbols.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(symbols[i].name, expected[i].name) << i;
    EXPECT_EQ(symbols[i].value, expected[i].value) << i;
  }
  // the first definition of a name is the one used in lines
  EXPECT_EQ(substituteSymbolsInLine(diagnostics.get(), "$a\n", 11, symbols), "x\n");
}

TEST(CollectSymbols, SelfReferenceWithoutEarlierDefinitionIsUndefined) {
  // The value is resolved before its own name enters the table, so "$a" can't see itself.
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(thrownCode([&] { collect(diagnostics.get(), {"$set $a = $a//x\n"}); }), 17);
  EXPECT_NE(diagnostics.text().find("undefined symbol at line 1"), std::string::npos);
}

TEST(CollectSymbols, EqualTextValuesAreWarnedNumbersAreNot) {
  CapturedDiagnostics diagnostics;
  collect(diagnostics.get(), {
                                 "$set $f1 = in.txt\n",
                                 "$set $n1 = 5\n",
                                 "$set $n2 = 5\n",
                                 "$set $x1 = nan\n",
                                 "$set $x2 = nan\n",
                                 "$set $f2 = in.txt\n",
                             });
  // The pair $f1 and $f2 is reported although other definitions lie between them, with the earlier
  // name first. The second search starts one character behind the first hit and so proves that the
  // warning comes once. "nan" counts as a number here and stays silent like 5.
  const std::string text = diagnostics.text();
  const std::string warning = "content of symbol $f1 is the same as symbol $f2";
  const auto first = text.find(warning);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(warning, first + 1), std::string::npos);
  EXPECT_EQ(text.find("content of symbol $n1"), std::string::npos);
  EXPECT_EQ(text.find("content of symbol $x1"), std::string::npos);
}

TEST(CollectSymbols, OverLongWordsAreControlFileErrors) {
  // The "$" overwrites the first letter instead of being added, so the name is one character over
  // the limit with the "$" included.
  std::string longName(kMaxSymbolTextLength + 1, 'n');
  longName[0] = '$';
  const std::string longValue(kMaxSymbolTextLength + 1, 'v');
  const std::string longKeyword = "$set" + std::string(kMaxSymbolKeywordLength, 'k');
  const std::vector<std::string> lines = {
      "$set " + longName + " = 1\n",
      "$set $v = " + longValue + "\n",
      longKeyword + " $k = 1\n",
  };
  for (const auto& line : lines) {
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(thrownCode([&] { collect(diagnostics.get(), {line}); }), 17) << line.substr(0, 20);
  }
  // a value that grows too long through an earlier symbol
  CapturedDiagnostics diagnostics;
  // Half the limit plus one fits alone but not twice: for a limit of 10 it is 6 characters, and
  // $h//$h makes 12. Rounding down for an odd limit changes nothing, as 11 also gives 6 and 12.
  const std::string half(kMaxSymbolTextLength / 2 + 1, 'h');
  EXPECT_EQ(thrownCode([&] {
              collect(diagnostics.get(), {"$set $h = " + half + "\n", "$set $hh = $h//$h\n"});
            }),
            17);
}

// Files in a folder, the diagnostics file of the fixture excluded.
std::vector<std::string> folderContent(const TempDir& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting makes the comparison with a fixed list
  // reliable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PreprocessControlFile, WritesTheCopyBesideTheControlFile) {
  TempDir folder;
  const std::string control = folder.file("t.ctl");
  // Windows line ends, a last line without any, and both kinds of "$set" line in one input.
  writeTextFile(control,
                "# model run for the test basin\r\n"
                "$set $time = 1440\r\n"
                "$set $dir = /data/   # where the grids are\r\n"
                "[model_time]\r\n"
                "1440 $time   # step length\r\n"
                "\r\n"
                "$dir//dem.asc\r\n"
                "   $set $kept = 1\r\n"
                "last line");
  CapturedDiagnostics diagnostics;
  const std::string copy = preprocessControlFile(diagnostics.get(), control);
  EXPECT_EQ(copy, control + ".intern");
  // Unindented "$set" lines and comment lines leave no trace, and "\r\n" becomes "\n". One blank
  // goes with a comment: of the three before "# step length" two remain. The missing newline at
  // the end stays missing.
  EXPECT_EQ(readTextFile(copy),
            "[model_time]\n"
            "1440 1440  \n"
            "\n"
            "/data/dem.asc\n"
            "   $set $kept = 1\n"
            "last line");
  EXPECT_NE(diagnostics.text().find("compiling symbols in control file " + control),
            std::string::npos);
  // Besides the result this shows that no temporary file is left in the folder.
  EXPECT_EQ(folderContent(folder), (std::vector<std::string>{"t.ctl", "t.ctl.intern"}));
}

TEST(PreprocessControlFile, EveryLineIsWrittenOnce) {
  TempDir folder;
  const std::string control = folder.file("t.ctl");
  CapturedDiagnostics diagnostics;
  // The second round also replaces the copy of the first. Without a final newline the last line
  // must be neither lost nor repeated.
  for (const char* content : {"a\nb\nc\n", "a\nb\nc"}) {
    writeTextFile(control, content);
    EXPECT_EQ(readTextFile(preprocessControlFile(diagnostics.get(), control)), content);
  }
}

TEST(PreprocessControlFile, FailuresLeaveNoCopyBehind) {
  TempDir folder;
  const std::string control = folder.file("t.ctl");
  writeTextFile(control, "$set $a = 1\n$a\n$b\n");
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(thrownCode([&] { preprocessControlFile(diagnostics.get(), control); }), 17);
  // Lines are counted as in the control file, with the "$set" line included, so the message points
  // to where the user has to look.
  EXPECT_NE(diagnostics.text().find("undefined symbol at line 3"), std::string::npos);
  EXPECT_EQ(folderContent(folder), std::vector<std::string>{"t.ctl"});

  EXPECT_EQ(thrownCode([&] { preprocessControlFile(diagnostics.get(), folder.file("none")); }),
            28);
  EXPECT_NE(diagnostics.text().find("error opening " + folder.file("none")),
            std::string::npos);
}

TEST(PreprocessControlFile, NeverOverwritesTheControlFile) {
  TempDir folder;
  CapturedDiagnostics diagnostics;
  const std::string content = "# user's control file\n$set $a = 1\n$a\n";

  // The control file is a link to the file that the copy's name would replace.
  writeTextFile(folder.file("real.ctl.intern"), content);
  fs::create_symlink(folder.file("real.ctl.intern"), folder.file("real.ctl"));
  // Here the copy's name leads back to the input itself, so the call must refuse before it writes
  // anything.
  EXPECT_EQ(thrownCode([&] { preprocessControlFile(diagnostics.get(), folder.file("real.ctl")); }),
            28);
  EXPECT_EQ(readTextFile(folder.file("real.ctl.intern")), content);

  // The copy's name is a link to some other file: the link is replaced, the
  // file it pointed at stays.
  writeTextFile(folder.file("other.txt"), "other\n");
  writeTextFile(folder.file("b.ctl"), content);
  fs::create_symlink(folder.file("other.txt"), folder.file("b.ctl.intern"));
  preprocessControlFile(diagnostics.get(), folder.file("b.ctl"));
  EXPECT_EQ(readTextFile(folder.file("other.txt")), "other\n");
  EXPECT_FALSE(fs::is_symlink(folder.file("b.ctl.intern")));
  EXPECT_EQ(readTextFile(folder.file("b.ctl.intern")), "1\n");

  // A control file whose own name ends in ".intern" gets a copy of its own.
  writeTextFile(folder.file("c.ctl.intern"), content);
  EXPECT_EQ(preprocessControlFile(diagnostics.get(), folder.file("c.ctl.intern")),
            folder.file("c.ctl.intern.intern"));
  EXPECT_EQ(readTextFile(folder.file("c.ctl.intern")), content);
}

// Runs the preprocessing with files limited to 4 KiB and ends the process
// with the thrown code.
[[noreturn]] void preprocessWithSmallFileLimit(const std::string& control) {
  // Going over the size limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
  // the write fail with an ordinary error that the code under test can report.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  // The hard limit is lowered too, which an ordinary process can't undo, so this belongs in a
  // child process and not in the test program itself.
  setrlimit(RLIMIT_FSIZE, &limit);
  // Leaves at once without exit handlers or flushing stdio buffers that the child took over from
  // the test program.
  _exit(thrownCode([&] { preprocessControlFile(nullptr, control); }));
}

TEST(PreprocessControlFileDeathTest, AFailedWriteIsFatalAndLeavesNoHalfCopy) {
  TempDir folder;
  const std::string control = folder.file("big.ctl");
  std::string content;
  // 2000 lines of 39 characters make 78000 bytes, far beyond the 4096 allowed. They hold no
  // symbols or comments, so the copy would be just as long.
  for (int i = 0; i < 2000; ++i) content += "0.5   a value line of the control file\n";
  writeTextFile(control, content);
  // The control file is written before this point, outside the limit; the child meets the limit
  // when it writes the copy.
  EXPECT_EXIT(preprocessWithSmallFileLimit(control), ::testing::ExitedWithCode(11), "");
  EXPECT_EQ(folderContent(folder), std::vector<std::string>{"big.ctl"});
}

}  // namespace
