#pragma once
// The files a run reads, noted by the readers as they open them, so that
// before its first step the run can tell which of them its outputs would
// replace. Files are told apart by device and inode (a link, a second path
// or "./" in a name lead to the same file), never by their names.
//
// A file noted as read while the run goes on (station files, grid lists
// and the grids they name, monthly scenario grids, observed discharges,
// data-assimilation lists and their grids) must not be replaced by an
// output at all; readers note such files at the set-up, also those they
// open only after the first step. A file read during the set-up only may
// be (a chain of runs that goes on in one folder writes its end state over
// the state it started from), but never in silence.
//
// The record also keeps where the run's control file names its input files,
// so that a file that cannot be opened is reported with the section and line
// that named it: the names belong to the run's own control file, and a second
// run in the same process names its files in its own.
//
// Each run owns one record and hands it to its readers, which take it by
// reference: a reader of a run's inputs cannot be called without it. A
// reader used outside a run (a tool, a test) is given a record of its own,
// which nobody asks. A new run starts with a new, empty record.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class InputUse {
  setUp,         // read during the set-up, not again
  whileRunning,  // read again while the run goes on
};

struct NotedInput {
  std::string path;  // as the reader opened it
  InputUse use;
  unsigned long long device;
  unsigned long long inode;
};

class DiagnosticsStream;

// Code of an output that would replace a file the run still reads.
inline constexpr int kOutputReplacesRunningInput = 76;

class RunFiles {
 public:
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // Notes that the run opened `path` for reading (nothing when it does not
  // exist). Safe to call from several threads.
  void note(const std::string& path, InputUse use);
  // A copy of the noted input that an output written at `path` would replace
  // (the file at `path` is that input), taken under the record's lock, or
  // none. A file that does not exist replaces nothing.
  std::optional<NotedInput> replacedBy(const std::string& path) const;
  // Called for every output the run knows of before its first step, before
  // anything is written to it: an output that would replace a file the run
  // reads while it goes on stops the run (a FATAL entry naming both, code
  // kOutputReplacesRunningInput); one that replaces a file read at the
  // set-up only is remembered for the one WARNING before the first step.
  void guardOutput(DiagnosticsStream* diagnostics, const std::string& outputPath);
  // The set-up inputs that outputs will replace, as "<input>" texts in the
  // order found (each once).
  std::vector<std::string> inputsReplacedByOutputs() const;

  // Notes that the control-file copy at `copyPath` names the file `name` in
  // `section` on the line at `position` (a position in the copy within or at
  // the end of that line). A later note of the same name replaces it.
  void noteNamedAt(const std::string& name, const std::string& copyPath,
                   const std::string& section, long position);
  // The sentence a FATAL entry adds about the file `name` that could not be
  // opened, `errorNumber` being errno of the failed attempt: "It is named in
  // <control-file place> and was looked for in the folder <folder>:
  // <reason>" ("It was looked for ..." when this run's control file does not
  // name it).
  std::string openFailureText(const std::string& name, int errorNumber) const;

 private:
  struct NamingPlace {
    std::string copyPath;
    std::string section;
    long position = -1;
  };

  mutable std::mutex mutex_;
  std::vector<NotedInput> noted_;
  std::vector<std::string> replaced_;  // set-up inputs that outputs will replace
  std::map<std::string, NamingPlace> named_;  // by the name as the control file gives it
};
