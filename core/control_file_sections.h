#pragma once
// The section headers that a reader of either program (halvovzo, halvovcz)
// looks for. A header that none of them knows is a misspelling whose lines
// nobody reads: the sub-model it meant runs with its defaults or stays off.

#include <span>
#include <string>

// Every fixed header of both programs ("[heat_transfer]", ...), including
// the sections of sub-models a run may leave switched off and the input
// sections of the usual meteorological names.
std::span<const char* const> knownSectionHeaders();

// Whether `header` is one of knownSectionHeaders or a numbered rule section
// ("[abstraction_rule_reservoir_<n>]", "[abstraction_rule_abstraction_<n>]").
bool isKnownSectionHeader(const std::string& header);
