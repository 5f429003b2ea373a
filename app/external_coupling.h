#pragma once
// Coupling with an external model (typically a groundwater model) that runs
// beside a halvo run and takes turns with it through files.
//
// At the start of a coupling period the run waits until the external model
// has created its semaphore file, applies the command in the file's first line
// ("Command=Continue", "Command=SaveAndContinue", "Command=Finish",
// "Command=StopWithoutSaving": the choices of the Ctrl-C menu), reads the
// exchange grids the external model wrote and deletes the semaphore file. At
// the end of the period it writes its own exchange grids and statistics and
// then hands the turn back with an inform semaphore file; at the end of the
// run that file, and its twin with "_Done" appended, hold "Command=Finish;".
//
// This file holds the pieces of that protocol that stand on their own: the
// command word, the waiting, the semaphore files, the names and write codes
// of the exchange files, the coupling schedule and the statistics file text.
// The set-up object keeps the configuration and does the grid exchange
// (app/defaultini_coupling.cpp); the time loop decides when a period starts
// and ends.
//
// File names come from the control file and are used only as the files they
// name: they are opened, renamed and unlinked directly, never handed to a
// shell.

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/statistics_registry.h"

class DiagnosticsStream;
struct InterruptibleApplication;

// Base name of the temporary file through which an outgoing semaphore file
// comes into being; the process id is appended and the file lives in the
// folder of its target, so the final rename() stays within one file system
// and two runs never share it.
inline constexpr const char* kTemporarySemaphoreName = "Halvo_Qar_temporary_semaphore.file";
// Content of the inform semaphore files at the end of the run.
inline constexpr const char* kFinishCommand = "Command=Finish;";
// Suffix of the second file that tells the end of the run.
inline constexpr const char* kFinishedSuffix = "_Done";
// Characters of a semaphore file's first line that are looked at.
inline constexpr std::size_t kSemaphoreLineLength = 2399;
// Longest write code of an exchange grid or statistic.
inline constexpr std::size_t kMaxWriteCodeLength = 49;
// clock() ticks waited before the second attempt to delete the semaphore file.
inline constexpr std::int64_t kSemaphoreDeleteRetryTicks = 100;

// --- the incoming semaphore file ------------------------------------------------

// The command-flag value of the command in a semaphore file's first line:
// the word after "Command=" (the longest run of letters, digits and "_"
// directly after the "=") is tested, in this order, for containing
// "SaveAndContinue" (3), "Continue" (0), "Finish" (1) and
// "StopWithoutSaving" (2). Nothing when the line has no "Command=" or the
// word none of these.
std::optional<int> couplingCommandFlag(const std::string& firstLine);

// The pause between two looks for the semaphore file: the wait interval in
// milliseconds, at least 1 ms so that the wait never keeps a processor busy.
timespec semaphorePollInterval(std::int64_t milliseconds);

// Waits until the file at `path` can be opened for reading, sleeping
// `milliseconds` between looks; then applies the command of its first line to
// application.commandFlag (an unknown command leaves it) and returns 1. The
// file stays. A Ctrl-C while waiting (the flag is raised) shows a menu and
// reads the answer as one word from `answers`: 2 stops with the FATAL entry
// "FATAL: Exception in Modellapplication::WaitForFile() caught!" and code 98;
// 1 and 3 stay in the flag for the time loop; anything else continues.
int waitForSemaphoreFile(DiagnosticsStream* diagnostics, InterruptibleApplication& application,
                         const std::string& path, std::int64_t milliseconds,
                         std::istream& answers);

// Spins until clock() has advanced by at least `ticks` since the call and
// returns the last value read; for the short pause before a retry.
std::int64_t busyWait(std::int64_t ticks);

// --- outgoing files ----------------------------------------------------------------

// The temporary file of a semaphore file written to `target`: the folder of
// `target` (none for a bare name), then kTemporarySemaphoreName, "." and the
// process id.
std::string temporarySemaphorePath(const std::string& target);

// Writes `content` (no line feed added) to the temporary file of `target`,
// closes it and renames it onto `target`, replacing an older file there in
// one step. Failures are FATAL entries and codes: 26 the temporary file
// cannot be created, 18 a write or the rename fails, 27 closing fails; the
// temporary file is removed and `target` is left as it was.
void writeSemaphoreFile(DiagnosticsStream* diagnostics, const std::string& target,
                        const std::string& content);
// writeSemaphoreFile with "Command=Finish;".
void writeFinishSemaphore(DiagnosticsStream* diagnostics, const std::string& target);

// Creates (or truncates) the file at `path` and writes `text` into it;
// failures as writeSemaphoreFile (26, 18, 27). For the statistics files.
void writeExchangeTextFile(DiagnosticsStream* diagnostics, const std::string& path,
                           const std::string& text);

// --- names and write codes of exchange files ------------------------------------------

// The name a read exchange grid is moved to: "<file>_YYYY_MM_DD_HH_<ticks>".
std::string datedExchangeName(const std::string& fileName, const ModelDate& date,
                              std::int64_t clockTicks);

enum class SumTotalPeriod { day, month, year };
// Dated copy of a "SumTotal" grid: the folder part of `fileName` (up to and
// including its last "/"), "SumTotal_EndOf_Day_YYYY_MM_DD_", "..._Month_YYYY_MM_"
// or "..._Year_YYYY_", then the base name.
std::string sumTotalCopyName(const std::string& fileName, SumTotalPeriod period,
                             const ModelDate& date);
// Whether a "SumTotal" write code keeps a copy at the end of this period:
// days for codes beginning with "SumTotal_D"; months for those beginning with
// "SumTotal_M" or "SumTotal_DM"; years for "SumTotal_Y", "SumTotal_MY" and
// codes beginning with "SumTotal_DMY".
bool keepsSumTotalCopy(const std::string& writeCode, SumTotalPeriod period);

enum class CouplingWriteKind {
  current,   // the values of the period's last step
  sum,       // "Sum": summed over the period
  mean,      // "Mean": averaged over the period
  sumTotal,  // "SumTotal...": summed since the start of the run
};
// "Sum" and "Mean" compared whole and case-sensitively, "SumTotal" as a prefix.
CouplingWriteKind couplingWriteKind(const std::string& writeCode);
inline bool accumulates(CouplingWriteKind kind) { return kind != CouplingWriteKind::current; }

// --- coupling schedule ------------------------------------------------------------------

// Whether the date starts a new coupling period after the one that began at
// `last`: always in mode 'I'; in modes 'H', 'D', 'M' and 'Y' when the hour,
// day, month or year differs; never for any other mode character.
bool couplingPeriodChanges(char mode, const ModelDate& date, const ModelDate& last);

// The end of a coupling period, judged at the end of a step with the date of
// the next record.
struct CouplingPeriodEnd {
  bool ended = false;
  bool hourEnded = false;
  bool dayEnded = false;
  bool monthEnded = false;
  bool yearEnded = false;
};
// The period has ended in mode 'I', at the end of the run, or when the next
// date starts a new period; each end flag is set when that field of the date
// differs from `last` or at the end of the run.
CouplingPeriodEnd couplingPeriodEnd(char mode, const ModelDate& nextDate, const ModelDate& last,
                                    bool endReached);

// --- the configuration of [ExternalCoupling] --------------------------------------------

// A grid the external model writes and this run reads into a registry grid.
struct ExternalReadGrid {
  std::string fileName;
  std::string entity;  // internal name of the registry grid
  int fillCode = 0;    // how holes are filled when the grid is read
  int renameCode = 0;  // 1 move to the dated name after reading, 0 delete, other: keep
  GridMatrix target = nullptr;  // the registry grid's data; resolved, not owned
};

// A registry grid this run writes for the external model.
struct ExternalWriteGrid {
  std::string fileName;
  std::string entity;
  std::string writeCode;
  CouplingWriteKind kind = CouplingWriteKind::current;
  OwnedGrid accumulator;          // sums of the accumulating codes
  GridMatrix source = nullptr;    // the registry grid's data; resolved, not owned
  int registryIndex = 0;
};

// A statistics table whose latest row this run writes for the external model.
struct ExternalStatistic {
  std::string fileName;
  std::string entity;  // a part of the table's internal name (blanks as "_")
  std::string writeCode;
  CouplingWriteKind kind = CouplingWriteKind::current;
  // A copy of the table's registry record, resolved; its arrays belong to
  // the table.
  StatisticsDescriptor descriptor;
  std::string internalName;  // the table's internal name, kept with the copy
  // Sums of the accumulating codes over the table's columns 1..n, kept by
  // this entry alone, so two entries on one table never add into each
  // other's sums.
  std::vector<double> accumulated;
};

// --- statistics files ----------------------------------------------------------------------

// One column of a statistics file: the zone's code and the value written.
struct CouplingStatisticLine {
  std::int64_t code = 0;
  double value = 0.0;
};
// The text of a statistics file: "date: YYYY-MM-DD", "hour: HHh", the
// table's name (cut after 150 characters with "...") with "; <zones> zones",
// one "<code>\t<value>" line per column and "average\t<average>"; numbers in
// six significant digits.
std::string couplingStatisticText(const ModelDate& date, const std::string& internalName,
                                  int zoneCount,
                                  const std::vector<CouplingStatisticLine>& lines,
                                  double average);
