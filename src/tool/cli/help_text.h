// The help texts, made from the verb and option tables: the overall help,
// each verb's help and its usage line.
#pragma once

#include <string>

#include "tool/cli/verb_table.h"

namespace sovrelin::tool {

std::string OverallHelp();
std::string VerbHelp(const VerbRow& verb);
// "sovrelin-tool check IMAGE PALETTE [Y|N] [--template FILE]"
std::string UsageLine(const VerbRow& verb);

}  // namespace sovrelin::tool
