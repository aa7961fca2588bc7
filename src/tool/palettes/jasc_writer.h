// The one palette file the tool writes: JASC-PAL, as the converter reads it.
#pragma once

#include <string>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// The JASC-PAL file for these colours: "JASC-PAL", "0100", the count, one
// "R G B" line each, CR LF line ends, which the converter reads exactly.
std::string JascTextOf(const std::vector<Colour>& colours);

}  // namespace sovrelin::tool
