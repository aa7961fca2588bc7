// How far apart two words are, as typing slips go, and the word of a list a
// slip was most likely meant to be: for the suggestions of usage errors.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace sovrelin::tool {

// The optimal string alignment distance: insertions, deletions,
// substitutions and swaps of two neighbours each cost one.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The nearest of the candidates to word, when it is near enough to be a
// slip of the keyboard (one edit, or one for every four letters of the
// candidate); the first of equally near ones; empty otherwise.
std::string_view SuggestionFor(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace sovrelin::tool
