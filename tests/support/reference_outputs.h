#pragma once
// Comparing a run's output folder with stored reference outputs.
//
// Files are compared as text, word by word (words are separated by blanks,
// tabs and line ends). A word that is a number with a decimal point or an
// exponent may differ from its reference by one unit in the reference's last
// printed decimal or by `relative` of its value, whichever is larger; every
// other word (integers, nodata values, names, dates, headings) must match
// exactly, and so must the number of words. A file holding a NUL byte is
// compared byte for byte. Every reference file must be in the output folder
// and every output file in the reference folder.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace halvo_test {

struct ReferenceTolerance {
  double relative = 1.0e-6;  // [-] share of the reference value
};

// Whether the output word `actual` matches the reference word `expected`.
bool wordsMatch(const std::string& expected, const std::string& actual,
                const ReferenceTolerance& tolerance = {});

// Differences between two files, one line each ("<name> word <n> (line <l>):
// expected <e>, got <a>"); at most `limit` lines, empty when they match.
std::vector<std::string> compareOutputFile(const std::filesystem::path& reference,
                                           const std::filesystem::path& actual,
                                           const ReferenceTolerance& tolerance = {},
                                           std::size_t limit = 5);

// Differences between the files of two folders (not their subfolders):
// missing and unexpected files and the differences of each common file.
// Files of the output folder named in `notOutputs` are left out (the
// diagnostics file that the README's command moves beside the outputs).
std::vector<std::string> compareOutputFolders(const std::filesystem::path& referenceFolder,
                                              const std::filesystem::path& actualFolder,
                                              const ReferenceTolerance& tolerance = {},
                                              const std::set<std::string>& notOutputs = {});

// The lines of a statistics table or point file by their date (the first
// four words, "2003 7 1 24 "), heading lines under "". The goodness of fit
// that closes the routed-discharge table (from its first line of dashes
// on) sums the steps of one run and is left out.
std::map<std::string, std::string> tableRowsByDate(const std::string& text);

// Whether two texts agree word by word as wordsMatch says, with as many
// words in each.
bool textsMatch(const std::string& expected, const std::string& actual,
                const ReferenceTolerance& tolerance = {});

// The stored reference outputs of the example basin: of halvovzo and of
// halvovcz (small_basin_topmodel.ctl).
inline const std::filesystem::path kExampleReferenceOutputs =
    std::filesystem::path(HALVO_TEST_DATA_DIR) / "reference" / "small_basin";
inline const std::filesystem::path kExampleTopmodelReferenceOutputs =
    std::filesystem::path(HALVO_TEST_DATA_DIR) / "reference" / "small_basin_topmodel";

}  // namespace halvo_test
