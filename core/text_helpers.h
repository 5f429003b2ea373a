#pragma once
// Small text helpers shared by every reader of the control file and of the
// data files it names. Their edge behaviour is part of the control-file
// language, so it is kept exactly, odd corners included.
//
// Splitting a line into tokens is `modelobject::splitTokens`
// (core/model_object.h); it is defined in text_helpers.cpp as well.

#include <cstddef>
#include <string>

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

// Reads the value after the first occurrence of `key`: the text after the
// first "=" up to the first ";" (see text_helpers.cpp for the exact rule),
// read by formatted stream extraction into `target`. A blank value leaves
// the target as it was, a value that does not begin with a number sets a
// numeric target to 0, a word keeps everything up to the next white space
// (a closing brace included). A key that does not occur throws
// std::out_of_range; no diagnostics entry is written.
void extractKeyValueInt(const std::string& text, const std::string& key, int& target);
void extractKeyValueDouble(const std::string& text, const std::string& key, double& target);
void extractKeyValueString(const std::string& text, const std::string& key, std::string& target);

// Cuts the first block in braces out of `text`: returns the text after the
// first "{" up to and including the first "}" after it (to the end when
// there is none), and shortens `text` to what follows its first "}"
// (unchanged when it has none). Without any "{" it throws std::out_of_range.
std::string extractBraceBlock(std::string& text);

// Levenshtein distance of two texts: the fewest single-character insertions,
// deletions and replacements that turn `a` into `b` (bytes compared as they
// are, case counts).
std::size_t editDistance(const std::string& a, const std::string& b);
