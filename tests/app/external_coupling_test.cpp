/*
 * Checks the file handshake between a model run and an external partner program: decoding the
 * command in the partner's semaphore file, writing the outgoing files, waiting for the partner,
 * and the rules for exchange names, write codes and coupling periods. The pure functions are
 * driven by tables of inputs and expected results. The waiting tests share process-wide state, the
 * SIGINT handler and `currentApplication`, which a fixture sets up and puts back around each test.
 * In the Ctrl-C tests the console output triggers the signal, and reading the menu's answer
 * creates the partner's file, so events follow each other instead of relying on timing.
 */
#include "app/external_coupling.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/test_support.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::thrownCode;
using halvo_test::writeTextFile;

namespace fs = std::filesystem;

// --- the command of a semaphore file ---------------------------------------------------

TEST(CouplingCommand, FirstLineGivesTheCommandFlag) {
  struct Case {
    std::string line;
    // An empty optional means that the line holds no command, which differs from flag 0, the
    // result for Continue.
    std::optional<int> flag;
  };
  // "SaveAndContinue" also contains "Continue", so it has to be tested first; otherwise the first
  // row would give 0 instead of 3. Containment runs one way only: the word "Continued" contains a
  // command and gives 0, while "Stop" is just a part of "StopWithoutSaving" and gives nothing.
  const std::vector<Case> cases = {
      {"Command=SaveAndContinue;", 3},
      {"Command=Continue;", 0},
      {"Command=Finish;", 1},
      {"Command=StopWithoutSaving;", 2},
      // The word is tested for containing a command, in the order above.
      {"Command=Continued", 0},
      {"Command=PleaseFinishNow", 1},
      {"Command=Stop", std::nullopt},
      // The word is what directly follows "=": letters, digits and "_".
      {"Command= Finish", std::nullopt},
      {"Command=Fin-ish", std::nullopt},
      {"step 17 Command=Finish; ready", 1},
      {"command=Finish;", std::nullopt},
      {"Finish", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(couplingCommandFlag(c.line), c.flag) << c.line;
  }
}

TEST(CouplingCommand, PollIntervalSplitsMillisecondsAndNeverSpins) {
  struct Case {
    std::int64_t milliseconds;
    time_t seconds;
    long nanoseconds;
  };
  // 2500 ms splits into 2 s and 500 * 1000000 ns, and 999 ms is the largest value that still has
  // no whole second. Zero and negative intervals become 1 ms, so a polling loop always sleeps
  // between two looks at the file.
  const std::vector<Case> cases = {
      {1000, 1, 0},         {2500, 2, 500000000}, {100, 0, 100000000},
      {999, 0, 999000000},  {0, 0, 1000000},      {-40, 0, 1000000},
  };
  for (const Case& c : cases) {
    const timespec pause = semaphorePollInterval(c.milliseconds);
    EXPECT_EQ(pause.tv_sec, c.seconds) << c.milliseconds;
    EXPECT_EQ(pause.tv_nsec, c.nanoseconds) << c.milliseconds;
  }
}

// --- outgoing semaphore files --------------------------------------------------------------

using halvo_test::folderEntries;

TEST(SemaphoreFiles, TemporaryFileLivesBesideItsTargetAndCarriesTheProcessId) {
  const std::string pid = std::to_string(::getpid());
  // The folder part of the target is kept as it stands, so the later rename stays inside one
  // folder and thus one file system. A bare file name gets no folder put before it.
  EXPECT_EQ(temporarySemaphorePath("/data/run/inform.sem"),
            "/data/run/Halvo_Qar_temporary_semaphore.file." + pid);
  EXPECT_EQ(temporarySemaphorePath("inform.sem"), "Halvo_Qar_temporary_semaphore.file." + pid);
  EXPECT_EQ(temporarySemaphorePath("sub/inform.sem"),
            "sub/Halvo_Qar_temporary_semaphore.file." + pid);
}

TEST(SemaphoreFiles, ContentReplacesTheTargetWithNothingLeftBehind) {
  TempDir folder;
  CapturedDiagnostics diagnostics;
  const std::string target = folder.file("inform.sem");
  // The old text is longer than each new one, so bytes left over from it would show up in the
  // comparisons below.
  writeTextFile(target, "an older, longer semaphore text\n");

  writeSemaphoreFile(diagnostics.get(), target, "ready");
  EXPECT_EQ(readTextFile(target), "ready");
  writeFinishSemaphore(diagnostics.get(), target);
  EXPECT_EQ(readTextFile(target), "Command=Finish;");
  // Empty content still has to produce a file, because its mere presence can be the signal.
  writeSemaphoreFile(diagnostics.get(), target, "");
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(readTextFile(target), "");
  // The whole folder is listed, so a temporary file left by one of the three writes would fail
  // here.
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"inform.sem"});
}

TEST(SemaphoreFiles, FailuresAreFatalAndLeaveTheTargetAsItWas) {
  TempDir folder;
  // A missing folder: the temporary file cannot be created.
  {
    // Each block has its own diagnostics, so the message found belongs to this failure and not to
    // the other one.
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(thrownCode([&] {
                writeSemaphoreFile(diagnostics.get(), folder.file("missing/inform.sem"), "x");
              }),
              26);
    EXPECT_NE(diagnostics.text().find("error creating "), std::string::npos);
  }
  // A target that is a folder with content: the rename fails.
  {
    // The parent folder exists, so the temporary file can be created and only the rename onto a
    // directory fails. That is why the code is 18 here and 26 above.
    CapturedDiagnostics diagnostics;
    const std::string target = folder.file("busy");
    fs::create_directory(target);
    writeTextFile(target + "/inside", "keep");
    EXPECT_EQ(thrownCode([&] { writeSemaphoreFile(diagnostics.get(), target, "x"); }), 18);
    EXPECT_NE(diagnostics.text().find("error renaming "), std::string::npos);
    EXPECT_EQ(readTextFile(target + "/inside"), "keep");
    // The temporary file has to be gone after a failed rename too; only the untouched target
    // remains.
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"busy"});
  }
}

TEST(SemaphoreFiles, StatisticsFileThatCannotBeCreatedIsFatal) {
  TempDir folder;
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(thrownCode([&] {
              writeExchangeTextFile(diagnostics.get(), folder.file("none/stat.txt"), "x");
            }),
            26);
  // On Linux this device opens normally but fails writes as if the disk were full. The expected
  // code is therefore 18 for the failed write, not 26 for a failed creation. Systems without the
  // device skip this check.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(thrownCode([&] {
                writeExchangeTextFile(diagnostics.get(), "/dev/full", std::string(70000, 'x'));
              }),
              18);
  }
}

// --- waiting for the semaphore file -------------------------------------------------------

// Console of a diagnostics stream that a test thread may watch: it tells
// when a given text has been written.
class WatchedConsole : public std::streambuf {
 public:
  explicit WatchedConsole(std::string watched) : watched_(std::move(watched)) {}
  bool seen() const { return seen_.load(); }
  // Returns a copy made under the lock, since another thread may still be appending.
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  // No put area is set, so single characters arrive here and are passed on as a block of one. The
  // lock is left to `xsputn`: the mutex is not recursive, and taking it here as well would
  // deadlock.
  int overflow(int c) override {
    if (c != traits_type::eof()) {
      const char ch = static_cast<char>(c);
      xsputn(&ch, 1);
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    // The search covers all text collected so far, not just this block, so a watched text that
    // arrives in several pieces is still found. Once set, the flag stays set.
    if (text_.find(watched_) != std::string::npos) seen_ = true;
    return n;
  }

 private:
  std::string watched_;
  std::mutex mutex_;
  std::string text_;
  // Atomic, so that `seen()` can be polled from another thread without taking the mutex.
  std::atomic<bool> seen_{false};
};

// Standard input of the Ctrl-C menu: hands out `answer` and, at that moment,
// runs `onRead` (the partner creating its file after the answer).
class MenuAnswers : public std::streambuf {
 public:
  MenuAnswers(std::string answer, std::function<void()> onRead)
      : answer_(std::move(answer)), onRead_(std::move(onRead)) {}
  // Stays 0 until the menu asks for input, which shows whether the prompt was reached at all.
  int reads() const { return reads_; }

 protected:
  // `onRead_` runs before any character is handed back, so the partner's file exists by the time
  // the reader can act on the answer. Later calls report end of input. The answer must not be
  // empty, since its first character is returned.
  int underflow() override {
    if (handedOut_) return traits_type::eof();
    handedOut_ = true;
    ++reads_;
    if (onRead_) onRead_();
    // The get area points straight into `answer_`, which must therefore stay unchanged while the
    // stream is in use.
    setg(answer_.data(), answer_.data(), answer_.data() + answer_.size());
    return traits_type::to_int_type(answer_[0]);
  }

 private:
  std::string answer_;
  std::function<void()> onRead_;
  bool handedOut_ = false;
  int reads_ = 0;
};

class SemaphoreWait : public ::testing::Test {
 protected:
  // The current SIGINT action has to be saved before the handler is armed, or the test's own
  // handler would be saved instead. The application is registered before arming, so it is in place
  // when a signal arrives.
  void SetUp() override {
    sigaction(SIGINT, nullptr, &saved_);
    currentApplication = &application_;
    rearmSigintHandler();
  }
  // `application_` ends with the fixture, so the global pointer is cleared here to keep it from
  // dangling. Restoring the saved action gives later tests the SIGINT behaviour they would have
  // had without this one.
  void TearDown() override {
    currentApplication = nullptr;
    sigaction(SIGINT, &saved_, nullptr);
  }

  struct Application : InterruptibleApplication {};
  Application application_;
  TempDir folder_;
  struct sigaction saved_ {};
};

TEST_F(SemaphoreWait, FileThatIsThereAlreadyGivesItsCommandAndStays) {
  CapturedDiagnostics diagnostics;
  struct Case {
    std::string content;
    int flagBefore;
    int flagAfter;
  };
  // The flag beforehand stands for an earlier menu answer. A known command overwrites it, even
  // with 0 as in the third row; the unknown "Stop" leaves 3, and an empty file leaves 1.
  const std::vector<Case> cases = {
      {"Command=Finish;\nmore lines\n", 0, 1},
      {"Command=SaveAndContinue;", 0, 3},
      {"Command=Continue;", 1, 0},  // the file's command replaces a menu answer
      {"Command=StopWithoutSaving;", 0, 2},
      {"Command=Stop;", 3, 3},  // no known command: the answer stays
      {"", 1, 1},
  };
  const std::string path = folder_.file("partner.sem");
  for (const Case& c : cases) {
    writeTextFile(path, c.content);
    application_.commandFlag = c.flagBefore;
    std::istringstream noAnswers;
    EXPECT_EQ(waitForSemaphoreFile(diagnostics.get(), application_, path, 10, noAnswers), 1);
    EXPECT_EQ(application_.commandFlag, c.flagAfter) << c.content;
    // The wait reads the file but does not remove it. The next case overwrites it at the same
    // path.
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_NE(diagnostics.text().find("waiting for external synchronisation file " + path +
                                    "...found it! "),
            std::string::npos);
}

TEST_F(SemaphoreWait, ReturnsOnceThePartnerHasWrittenItsFile) {
  CapturedDiagnostics diagnostics;
  const std::string path = folder_.file("partner.sem");
  // The partner makes its file appear whole (written aside, then renamed),
  // so the wait cannot find it still empty.
  std::thread partner([&] {
    // The delay makes it likely that the wait starts without a file. The expected results hold in
    // either order, so a slow machine does not break the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    writeTextFile(path + ".part", "Command=SaveAndContinue;");
    fs::rename(path + ".part", path);
  });
  std::istringstream noAnswers;
  EXPECT_EQ(waitForSemaphoreFile(diagnostics.get(), application_, path, 5, noAnswers), 1);
  // The thread uses `path` by reference and must end before this scope does.
  partner.join();
  EXPECT_EQ(application_.commandFlag, 3);
}

// Presses Ctrl-C once the wait has begun; the partner's file appears only
// when the menu's answer is read.
struct CtrlCCase {
  std::string answer;
  // Empty content still ends the wait but carries no command, so the flag from the menu's answer
  // stays visible.
  std::string fileContent;
  int expectedCode;  // 0: the wait returns
  int expectedFlag;
};

// Runs one case in a fixed chain: the wait prints its message, the user thread sees it and sends
// SIGINT, the menu reads the answer, and that read creates the file. The wait then either throws
// or finds the file and returns.
void runCtrlCCase(InterruptibleApplication& application, const TempDir& folder,
                  const CtrlCCase& c) {
  const std::string path = folder.file("partner.sem");
  // A file left by the previous case would end the wait at once, before Ctrl-C could bring up the
  // menu.
  fs::remove(path);
  rearmSigintHandler();  // an answer 2 ends the wait before it installs the handler again
  WatchedConsole console("waiting for external synchronisation file");
  std::ostream consoleStream(&console);
  DiagnosticsStream diagnostics(consoleStream, folder.file("diag.xml"), kLevelDebug);
  MenuAnswers answers(c.answer, [&] { writeTextFile(path, c.fileContent); });
  std::istream answerStream(&answers);

  std::thread user([&] {
    while (!console.seen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(::getpid(), SIGINT);
  });
  const int code = thrownCode([&] {
    waitForSemaphoreFile(&diagnostics, application, path, 2, answerStream);
  });
  // The user thread refers to `console`, so it is joined before that object goes out of scope.
  user.join();
  // `thrownCode` gives -1 when nothing was thrown; this is mapped to the 0 that the case table
  // uses for a normal return.
  EXPECT_EQ(code == -1 ? 0 : code, c.expectedCode) << c.answer;
  EXPECT_EQ(application.commandFlag, c.expectedFlag) << c.answer;
  EXPECT_EQ(answers.reads(), 1) << c.answer;
  const std::string text = console.text();
  EXPECT_NE(text.find("Ctrl-C pressed while waiting for " + path + "\nCancel the model? "),
            std::string::npos);
  const bool fatal =
      text.find("Exception in Modellapplication::WaitForFile() caught!") !=
      std::string::npos;
  EXPECT_EQ(fatal, c.expectedCode == 98) << c.answer;
}

TEST_F(SemaphoreWait, CtrlCWhileWaitingShowsTheMenuOnce) {
  // Answer and file act one after the other. With "3" and "Command=Continue;" the menu sets 3,
  // then the file found afterwards sets 0. With "2" the wait throws 98 although the file was
  // created, and the flag stays 2.
  const std::vector<CtrlCCase> cases = {
      {"2", "", 98, 2},                      // cancel now
      {"5", "", 0, 0},                       // outside 0..3: go on waiting
      {"x", "", 0, 0},                       // no number
      {"3", "", 0, 3},                       // kept for the time loop
      {"1", "", 0, 1},
      {"3", "Command=Continue;", 0, 0},      // the file's command replaces it
      {"2abc", "", 98, 2},                   // the leading number counts
  };
  for (const CtrlCCase& c : cases) {
    // The flag outlives a case: the first one leaves 2, which would spoil the expected 0 of the
    // "5" row.
    application_.commandFlag = 0;
    runCtrlCCase(application_, folder_, c);
  }
}

// --- exchange file names and write codes -----------------------------------------------------

TEST(ExchangeNames, DatedAndEndOfPeriodNames) {
  // The fields are in the order hour, day, month, year, while the names run from year down to
  // hour: 7, 15, 6, 2010 becomes 2010_06_15_07.
  const ModelDate date{7, 15, 6, 2010};
  EXPECT_EQ(datedExchangeName("gw.asc", date, 123456), "gw.asc_2010_06_15_07_123456");
  // The year is padded to four digits, so 812 gives 0812, while the trailing number is written
  // without padding. Hour 24 is kept and not turned into hour 0 of the next day.
  EXPECT_EQ(datedExchangeName("/x/gw.asc", ModelDate{24, 1, 12, 812}, 0),
            "/x/gw.asc_0812_12_01_24_0");

  struct Case {
    std::string fileName;
    SumTotalPeriod period;
    std::string expected;
  };
  // The prefix goes between the folder and the file name, and the date is cut to the period:
  // 2010_06_15 for a day, 2010_06 for a month, 2010 for a year.
  const std::vector<Case> cases = {
      {"out/recharge.asc", SumTotalPeriod::day, "out/SumTotal_EndOf_Day_2010_06_15_recharge.asc"},
      {"out/recharge.asc", SumTotalPeriod::month, "out/SumTotal_EndOf_Month_2010_06_recharge.asc"},
      {"out/recharge.asc", SumTotalPeriod::year, "out/SumTotal_EndOf_Year_2010_recharge.asc"},
      {"recharge.asc", SumTotalPeriod::day, "SumTotal_EndOf_Day_2010_06_15_recharge.asc"},
      {"/a/b/r", SumTotalPeriod::year, "/a/b/SumTotal_EndOf_Year_2010_r"},
  };
  for (const Case& c : cases) EXPECT_EQ(sumTotalCopyName(c.fileName, c.period, date), c.expected);
}

TEST(ExchangeNames, WriteCodesAndTheirEndOfPeriodCopies) {
  struct Case {
    std::string code;
    CouplingWriteKind kind;
    bool day, month, year;
  };
  using K = CouplingWriteKind;
  // "Sum" and "Mean" must match exactly, including case; "Summe" and "sum" fall back to `current`.
  // For SumTotal codes the letters after "_" choose the copies. A trailing extra character does no
  // harm after DMY, but "SumTotal_Yx" keeps no yearly copy.
  const std::vector<Case> cases = {
      {"Sum", K::sum, false, false, false},
      {"Mean", K::mean, false, false, false},
      {"sum", K::current, false, false, false},
      {"Summe", K::current, false, false, false},
      {"MeanValue", K::current, false, false, false},
      {"Actual", K::current, false, false, false},
      {"SumTotal", K::sumTotal, false, false, false},
      {"SumTotal_D", K::sumTotal, true, false, false},
      {"SumTotal_M", K::sumTotal, false, true, false},
      {"SumTotal_Y", K::sumTotal, false, false, true},
      {"SumTotal_DM", K::sumTotal, true, true, false},
      {"SumTotal_MY", K::sumTotal, false, true, true},
      {"SumTotal_DMY", K::sumTotal, true, true, true},
      {"SumTotal_DMYx", K::sumTotal, true, true, true},
      {"SumTotal_Yx", K::sumTotal, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(couplingWriteKind(c.code), c.kind) << c.code;
    EXPECT_EQ(keepsSumTotalCopy(c.code, SumTotalPeriod::day), c.day) << c.code;
    EXPECT_EQ(keepsSumTotalCopy(c.code, SumTotalPeriod::month), c.month) << c.code;
    EXPECT_EQ(keepsSumTotalCopy(c.code, SumTotalPeriod::year), c.year) << c.code;
  }
}

// --- coupling schedule ------------------------------------------------------------------------

TEST(CouplingSchedule, PeriodsFollowTheMode) {
  const ModelDate last{7, 15, 6, 2010};
  struct Case {
    char mode;
    ModelDate date;
    bool changes;
  };
  const std::vector<Case> cases = {
      {'I', last, true},
      {'H', ModelDate{8, 15, 6, 2010}, true},
      {'H', last, false},
      {'D', ModelDate{8, 15, 6, 2010}, false},
      {'D', ModelDate{0, 16, 6, 2010}, true},
      {'M', ModelDate{0, 16, 6, 2010}, false},
      {'M', ModelDate{0, 15, 7, 2010}, true},
      {'Y', ModelDate{0, 1, 7, 2010}, false},
      {'Y', ModelDate{7, 15, 6, 2011}, true},
      {'X', ModelDate{0, 1, 1, 2011}, false},
      {'i', ModelDate{0, 1, 1, 2011}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(couplingPeriodChanges(c.mode, c.date, last), c.changes) << c.mode;
  }
}

TEST(CouplingSchedule, DailyCouplingOfHourlyStepsEndsAtTheLastHourOfTheDay) {
  const ModelDate waitedAt{0, 15, 6, 2010};
  // Within the day: the next record is still 15 June.
  CouplingPeriodEnd end = couplingPeriodEnd('D', ModelDate{5, 15, 6, 2010}, waitedAt, false);
  EXPECT_FALSE(end.ended);
  // The single flags do not depend on the mode: hour 5 differs from hour 0, so the hour has ended
  // even though the daily coupling period has not.
  EXPECT_TRUE(end.hourEnded);
  EXPECT_FALSE(end.dayEnded);
  // The next record is on 16 June: the day has ended, month and year not.
  end = couplingPeriodEnd('D', ModelDate{0, 16, 6, 2010}, waitedAt, false);
  EXPECT_TRUE(end.ended);
  EXPECT_TRUE(end.dayEnded);
  EXPECT_FALSE(end.monthEnded);
  EXPECT_FALSE(end.yearEnded);
  // The end of the run ends every period whatever the date.
  end = couplingPeriodEnd('D', ModelDate{5, 15, 6, 2010}, waitedAt, true);
  // This is the same date as in the first check, where the day had not ended, so only the last
  // argument makes the difference.
  EXPECT_TRUE(end.ended && end.hourEnded && end.dayEnded && end.monthEnded && end.yearEnded);
  // An unknown mode ends its period only at the end of the run.
  EXPECT_FALSE(couplingPeriodEnd('Q', ModelDate{0, 1, 1, 2011}, waitedAt, false).ended);
}

// --- statistics file text ----------------------------------------------------------------------

TEST(CouplingStatisticText, HeaderColumnsAndAverage) {
  const ModelDate date{6, 3, 2, 2001};
  // Numbers have six significant digits, as in default stream output: 1234567 becomes 1.23457e+06.
  // The average is printed as passed in and not computed from the rows, whose own mean would be
  // far above 2.25.
  EXPECT_EQ(couplingStatisticText(date, "gw recharge_submodel:soil", 3,
                                  {{12, 0.5}, {7, 1234567.0}, {3, 1.0 / 3.0}}, 2.25),
            "date: 2001-02-03\nhour: 06h\ngw recharge_submodel:soil; 3 zones\n"
            "12\t0.5\n7\t1.23457e+06\n3\t0.333333\naverage\t2.25\n");
  // A name of 160 characters is cut to its first 150 and marked with "...". Without any zones the
  // average line is still written.
  const std::string longName(160, 'n');
  EXPECT_EQ(couplingStatisticText(date, longName, 0, {}, 0.0),
            "date: 2001-02-03\nhour: 06h\n" + std::string(150, 'n') +
                "...; 0 zones\naverage\t0\n");
}

}  // namespace
