// The parts of the external coupling that stand on their own: the command
// of the incoming semaphore file, waiting for that file, the outgoing
// semaphore and statistics files, the names and write codes of exchange
// files and the coupling schedule.

#include "app/external_coupling.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <sstream>

#include <unistd.h>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/interrupt_handling.h"

namespace {

constexpr const char* kCommandKey = "Command=";
// Command-flag values of the commands (the Ctrl-C menu's answers): go on,
// cancel with the next interval, cancel at once, flush all buffers and go on.
constexpr int kContinue = 0;
constexpr int kCancelWithNextInterval = 1;
constexpr int kCancelNow = 2;
constexpr int kFlushAndContinue = 3;
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;
// Characters of a statistic's name shown in a statistics file.
constexpr std::size_t kShownStatisticNameLength = 150;

bool isCommandCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The leading decimal number of a word (optional sign, digits), 0 when it has
// none or when it does not fit an int.
int leadingNumber(const std::string& word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  long long value = 0;
  bool any = false;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + (word[i] - '0');
    if (value > 1000000) return 0;  // far outside the menu's answers
  }
  if (!any) return 0;
  return static_cast<int>(negative ? -value : value);
}

// First line of an open file, at most kSemaphoreLineLength characters.
std::string firstLine(std::FILE* file) {
  std::string line;
  int c = 0;
  while (line.size() < kSemaphoreLineLength && (c = std::fgetc(file)) != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
  }
  return line;
}

void sleepFor(timespec pause) {
  timespec remaining{};
  // A signal cuts the pause short; the caller looks at the flag and the file
  // again, which is what the signal asks for.
  ::nanosleep(&pause, &remaining);
}

std::string reason() { return std::strerror(errno); }

// Writes `text` to a file that is open for writing and closes it; 18 for a
// failed write or flush, 27 for a failed close. `path` names the file in the
// messages.
void writeAndClose(DiagnosticsStream* diagnostics, FileHandle& file, const std::string& path,
                   const std::string& text) {
  const bool written = text.empty() ||
                       std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  if (!written || std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
    const std::string why = reason();
    file.reset();
    throwFatal(diagnostics, 18, "FATAL: write error ", path, " ! (18) ", why);
  }
  if (std::fclose(file.release()) != 0) {
    throwFatal(diagnostics, 27, "FATAL: error closing ", path, ": ", reason());
  }
}

}  // namespace

// --- the incoming semaphore file ----------------------------------------------------

std::optional<int> couplingCommandFlag(const std::string& line) {
  const std::size_t key = line.find(kCommandKey);
  if (key == std::string::npos) return std::nullopt;
  const std::size_t start = key + std::strlen(kCommandKey);
  std::size_t end = start;
  while (end < line.size() && isCommandCharacter(line[end])) ++end;
  const std::string word = line.substr(start, end - start);
  // "SaveAndContinue" contains "Continue", so it is tested first.
  if (word.find("SaveAndContinue") != std::string::npos) return kFlushAndContinue;
  if (word.find("Continue") != std::string::npos) return kContinue;
  if (word.find("Finish") != std::string::npos) return kCancelWithNextInterval;
  if (word.find("StopWithoutSaving") != std::string::npos) return kCancelNow;
  return std::nullopt;
}

timespec semaphorePollInterval(std::int64_t milliseconds) {
  if (milliseconds < 1) milliseconds = 1;
  timespec pause{};
  pause.tv_sec = static_cast<time_t>(milliseconds / kMillisecondsPerSecond);
  pause.tv_nsec = static_cast<long>(milliseconds % kMillisecondsPerSecond) *
                  kNanosecondsPerMillisecond;
  return pause;
}

int waitForSemaphoreFile(DiagnosticsStream* diagnostics, InterruptibleApplication& application,
                         const std::string& path, std::int64_t milliseconds,
                         std::istream& answers) {
  try {
    // An answer given before the wait (or in it) is kept for the time loop
    // while the flag itself stays 0, so that only a new Ctrl-C (the handler
    // raises the flag from 0 only) brings up the menu.
    int pending = application.commandFlag;
    application.commandFlag = 0;
    if (diagnostics != nullptr) {
      *diagnostics << "waiting for external synchronisation file " << path << "...";
      diagnostics->flushConsole();  // the entry stays open while the wait lasts
    }
    const timespec pause = semaphorePollInterval(milliseconds);
    FileHandle file;
    while (!(file = openFile(path, "r"))) {
      if (application.commandFlag != 0) {
        application.commandFlag = 0;
        writeEntry(diagnostics, "SKIP: \n\nCtrl-C pressed while waiting for ", path,
                   "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving "
                   "buffers!\n\nchoose one of the above options: ");
        std::string word;
        if (!(answers >> word)) word.clear();
        int answer = leadingNumber(word);
        if (answer < kContinue || answer > kFlushAndContinue) answer = kContinue;
        pending = answer;
        if (answer == kCancelNow) {
          application.commandFlag = answer;
          throw 98;
        }
        rearmSigintHandler();
      }
      sleepFor(pause);
      rearmSigintHandler();
    }
    if (diagnostics != nullptr) *diagnostics << "found it! " << kEndEntry;
    // A Ctrl-C after the last look stays pending for the time loop.
    if (application.commandFlag == 0) application.commandFlag = pending;
    if (const std::optional<int> command = couplingCommandFlag(firstLine(file.get()))) {
      application.commandFlag = *command;
    }
    return 1;
  } catch (int) {
    // The failure itself has its FATAL entry; this one only traces its way
    // up to the top level, which writes the one FATAL line of the exception.
    writeEntry(diagnostics, "DEBUG: Exception in Modellapplication::WaitForFile() caught!");
    throw;
  }
}

std::int64_t busyWait(std::int64_t ticks) {
  const std::clock_t start = std::clock();
  std::clock_t now = start;
  if (start == static_cast<std::clock_t>(-1)) return -1;  // no process clock
  while (now - start < ticks) now = std::clock();
  return static_cast<std::int64_t>(now);
}

// --- outgoing files ----------------------------------------------------------------------

std::string temporarySemaphorePath(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return folder + kTemporarySemaphoreName + "." + std::to_string(::getpid());
}

void writeSemaphoreFile(DiagnosticsStream* diagnostics, const std::string& target,
                        const std::string& content) {
  const std::string temporary = temporarySemaphorePath(target);
  FileHandle file = openFile(temporary, "wb");
  if (!file) {
    throwFatal(diagnostics, 26, "FATAL: error creating ", temporary, " for the semaphore file ",
               target, ": ", reason());
  }
  try {
    writeAndClose(diagnostics, file, temporary, content);
  } catch (int) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string why = reason();
    ::unlink(temporary.c_str());
    throwFatal(diagnostics, 18, "FATAL: error renaming ", temporary, " to the semaphore file ",
               target, ": ", why);
  }
}

void writeFinishSemaphore(DiagnosticsStream* diagnostics, const std::string& target) {
  writeSemaphoreFile(diagnostics, target, kFinishCommand);
}

void writeExchangeTextFile(DiagnosticsStream* diagnostics, const std::string& path,
                           const std::string& text) {
  FileHandle file = openFile(path, "wb");
  if (!file) {
    throwFatal(diagnostics, 26, "FATAL: error creating ", path, " for the external model: ",
               reason());
  }
  writeAndClose(diagnostics, file, path, text);
}

// --- names and write codes of exchange files --------------------------------------------

std::string datedExchangeName(const std::string& fileName, const ModelDate& date,
                              std::int64_t clockTicks) {
  char stamp[128];
  std::snprintf(stamp, sizeof stamp, "_%.4lld_%.2lld_%.2lld_%.2lld_%lld",
                static_cast<long long>(date.year), static_cast<long long>(date.month),
                static_cast<long long>(date.day), static_cast<long long>(date.hour),
                static_cast<long long>(clockTicks));
  return fileName + stamp;
}

std::string sumTotalCopyName(const std::string& fileName, SumTotalPeriod period,
                             const ModelDate& date) {
  const std::size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const auto year = static_cast<long long>(date.year);
  const auto month = static_cast<long long>(date.month);
  const auto day = static_cast<long long>(date.day);
  char middle[128];
  switch (period) {
    case SumTotalPeriod::day:
      std::snprintf(middle, sizeof middle, "SumTotal_EndOf_Day_%.04lld_%.02lld_%.02lld_", year,
                    month, day);
      break;
    case SumTotalPeriod::month:
      std::snprintf(middle, sizeof middle, "SumTotal_EndOf_Month_%.04lld_%.02lld_", year, month);
      break;
    case SumTotalPeriod::year:
      std::snprintf(middle, sizeof middle, "SumTotal_EndOf_Year_%.04lld_", year);
      break;
  }
  return folder + middle + base;
}

bool keepsSumTotalCopy(const std::string& code, SumTotalPeriod period) {
  switch (period) {
    case SumTotalPeriod::day:
      return startsWith(code, "SumTotal_D");
    case SumTotalPeriod::month:
      return startsWith(code, "SumTotal_M") || startsWith(code, "SumTotal_DM");
    case SumTotalPeriod::year:
      return code == "SumTotal_Y" || code == "SumTotal_MY" || startsWith(code, "SumTotal_DMY");
  }
  return false;
}

CouplingWriteKind couplingWriteKind(const std::string& code) {
  if (code == "Sum") return CouplingWriteKind::sum;
  if (code == "Mean") return CouplingWriteKind::mean;
  if (startsWith(code, "SumTotal")) return CouplingWriteKind::sumTotal;
  return CouplingWriteKind::current;
}

// --- coupling schedule --------------------------------------------------------------------

bool couplingPeriodChanges(char mode, const ModelDate& date, const ModelDate& last) {
  switch (mode) {
    case 'I':
      return true;
    case 'H':
      return date.hour != last.hour;
    case 'D':
      return date.day != last.day;
    case 'M':
      return date.month != last.month;
    case 'Y':
      return date.year != last.year;
    default:
      return false;
  }
}

CouplingPeriodEnd couplingPeriodEnd(char mode, const ModelDate& next, const ModelDate& last,
                                    bool endReached) {
  CouplingPeriodEnd end;
  end.ended = endReached || couplingPeriodChanges(mode, next, last);
  end.hourEnded = endReached || next.hour != last.hour;
  end.dayEnded = endReached || next.day != last.day;
  end.monthEnded = endReached || next.month != last.month;
  end.yearEnded = endReached || next.year != last.year;
  return end;
}

// --- statistics files -----------------------------------------------------------------------

std::string couplingStatisticText(const ModelDate& date, const std::string& internalName,
                                  int zoneCount,
                                  const std::vector<CouplingStatisticLine>& lines,
                                  double average) {
  char dateLines[160];
  std::snprintf(dateLines, sizeof dateLines, "date: %04lld-%02lld-%02lld\nhour: %02lldh\n",
                static_cast<long long>(date.year), static_cast<long long>(date.month),
                static_cast<long long>(date.day), static_cast<long long>(date.hour));
  std::ostringstream text;
  text << dateLines;
  if (internalName.size() > kShownStatisticNameLength) {
    text << internalName.substr(0, kShownStatisticNameLength) << "...";
  } else {
    text << internalName;
  }
  text << "; " << zoneCount << " zones\n";
  for (const CouplingStatisticLine& line : lines) {
    text << static_cast<unsigned long long>(line.code) << '\t' << line.value << '\n';
  }
  text << "average\t" << average << '\n';
  return text.str();
}
