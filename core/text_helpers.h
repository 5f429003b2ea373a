#pragma once
// Small text helpers shared by every reader of the control file and of the
// data files it names. Their edge behaviour is part of the control-file
// language, so it is kept exactly, odd corners included.
//
// Splitting a line into tokens is `modelobject::splitTokens`
// (core/model_object.h); it is defined in text_helpers.cpp as well.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Offset of the first occurrence of `pattern` in `text`; 0 when there is none.
// A result of 0 therefore means "absent or at the very start": callers treat
// a value below 1 as absent, and callers that end a text at the returned
// offset leave an empty text when the pattern is absent.
int findSubstringOffset(const std::string& text, const std::string& pattern);

// Keeps the characters at positions pos..pos+len (len+1 characters, fewer
// when the text ends earlier) and moves them to the start of `text`.
// A negative pos or len leaves the text unchanged; so does a kept part of
// 2400 characters or more (the longest text piece the readers handle).
// A pos at or beyond the end of the text leaves an empty text.
// Returns `text`.
std::string& cutSubstring(std::string& text, int pos, int len);

// Reads the value of `key`: the key's first item as keyItemPosition
// (core/key_lines.h) finds it, the key as a whole word followed by "=" (a key
// inside another key, "maxn" for "n", is none), its value the text after the
// "=" up to the first ";" (see text_helpers.cpp for the exact rule), into
// `target`. A blank value leaves the target as it was; a word keeps
// everything up to the next white space (a closing brace included). For the
// number keys the value's first word must be the whole number ("3", "1e3",
// "-0.5"): another word ("abc", "nan", "1,05", "2.5" for an integer) leaves
// the target unchanged and the function returns false for the caller's
// message. A key without such an item throws std::out_of_range; no
// diagnostics entry is written.
bool extractKeyValueInt(const std::string& text, const std::string& key, int& target);
bool extractKeyValueDouble(const std::string& text, const std::string& key, double& target);
void extractKeyValueString(const std::string& text, const std::string& key, std::string& target);

// Cuts the first block in braces out of `text`: returns the text after the
// first "{" up to and including the first "}" after it (to the end when
// there is none), and shortens `text` to what follows its first "}"
// (unchanged when it has none). Without any "{" it throws std::out_of_range.
std::string extractBraceBlock(std::string& text);

// Edit distance (Levenshtein: insertions, deletions and replacements of one
// character each count 1) between two words; letters compare exactly.
std::size_t editDistance(const std::string& a, const std::string& b);

// The same with every letter compared in lower case: "MAX_ITERATIONS" lies
// 0 from "max_iterations".
std::size_t editDistanceIgnoringCase(const std::string& a, const std::string& b);

// The word of `known` nearest to `word` by editDistanceIgnoringCase (a key
// in capitals is meant as the key it spells), of equal ones the nearest by
// editDistance, then the first; empty when `known` is empty. For messages
// about a misspelt key.
std::string nearestWord(const std::string& word, const std::vector<std::string>& known);

// What a message says about a key that is none of `known`: "unknown key
// "<key>" in "<text>"; did you mean "<nearest>"? Known keys (letter case
// counts): <every key of known>". The list comes from the array the reader
// matches against, so the two never differ.
std::string unknownKeyText(const std::string& key, const std::string& text,
                           const std::vector<std::string>& known);

// The blanks of every text the model reads: spaces, tabs, line ends,
// vertical tabs and form feeds (the white space of the C locale). Every
// reader skips, splits at and trims these, and no others.
inline constexpr const char* kBlankCharacters = " \t\r\n\v\f";
// Whether `c` is one of kBlankCharacters (tab, line feed, vertical tab, form
// feed and carriage return are the codes 9 to 13).
inline bool isBlankCharacter(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The position of the first character of `text` at or after `from` that is
// no blank; npos when there is none.
std::size_t firstNonBlank(const std::string& text, std::size_t from = 0);
// Whether `text` holds nothing but blanks from `from` on.
bool isBlankText(const std::string& text, std::size_t from = 0);
// `text` without the blanks at its start and its end.
std::string trimBlanks(const std::string& text);
// `line` without the line feeds and carriage returns at its end, the rest
// as it stands (a line as a message quotes it).
std::string withoutLineEnd(std::string line);

// The separators of a list of values (fixpoint and tillage days, region and
// weight lists, the cells of a point output): the blanks, ";" and ",".
inline constexpr const char* kListSeparators = " \t\r\n\v\f;,";
static_assert(std::string_view(kListSeparators).starts_with(kBlankCharacters),
              "the list separators are the blanks, then \";\" and \",\"");
// The words of a list: the pieces of `text` between list separators, none
// empty ("1, 2;;3" gives 1, 2 and 3).
std::vector<std::string> listWords(const std::string& text);
// Items as a message lists them: "a", "a and b", "a, b and c".
std::string enumerationText(const std::vector<std::string>& items);
