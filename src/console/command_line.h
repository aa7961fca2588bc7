// The program's arguments: the command-line splitter and the exact comparison
// of an argument with a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sovrelin {

using LeadBytePredicate = bool (*)(unsigned char);

// Cuts a command line into tokens, token 0 being the program's name. Blanks
// and control bytes separate tokens; double quotes group and are removed; a
// backslash is an ordinary byte; the two bytes of a double-byte character
// (isLeadByte) are taken together. The list ends before the first empty token.
std::vector<std::string> SplitCommandLine(std::string_view text, LeadBytePredicate isLeadByte);

// The number of arguments after the program's name.
int ArgumentCount();
// Argument n, counting from 1; empty when there are fewer arguments.
std::string Argument(int n);
// Same length, same bytes: no case folding, no trimming.
bool TextEquals(std::string_view a, std::string_view b);
// Whether the argument after the palette's name asks for every entry stored
// with its bytes reversed: exactly "Y", in that case, and nothing else.
bool AsksForRotation(std::string_view argument);

}  // namespace sovrelin
