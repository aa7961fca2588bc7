// Operands given in each other's places, told apart from operands that are
// plainly wrong, so that the message says what to swap.
#pragma once

#include <string>

#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

// Operands in the wrong order, called so with the verb's usage: two that
// each are what the other's place takes, or OUT given first. Empty when
// the order is not at fault.
std::string OperandOrderProblem(const Arguments& arguments);

}  // namespace sovrelin::tool
