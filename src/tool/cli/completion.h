// The bash completion script, made from the verb, option and format tables
// so that it never falls out of step with them.
#pragma once

#include <string>

namespace sovrelin::tool {

std::string BashCompletion();

}  // namespace sovrelin::tool
