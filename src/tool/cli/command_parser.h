// The tool's command line read against its tables: the verb, its options
// with their values, its operands, and what they make of the verb's output
// and inputs.
#pragma once

#include <string>
#include <vector>

#include "tool/cli/verb_table.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

// What a command line asks for.
struct Command {
    enum class Action { Run, Help, Version } Act = Action::Help;
    const VerbRow* Verb = nullptr;  // for Help: nullptr is the overall help
    Arguments Parsed;
};

// The words after the program's name. False with the usage error's message,
// and usageVerb set to the verb whose usage a reader should look up.
bool ParseCommandLine(const std::vector<std::string>& words, Command& command, std::string& error,
                      const VerbRow*& usageVerb);

}  // namespace sovrelin::tool
