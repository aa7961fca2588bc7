// The files of other kinds that people take for palettes (pictures, sprites,
// documents, palettes of programs the tool does not read), named so that the
// refusal can say what to do instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sovrelin::tool {

// What a file of a kind that is no palette sovrelin-tool reads is, and what
// to do with it instead; empty when the bytes show no such kind.
std::string KnownOtherKind(const std::vector<std::uint8_t>& bytes);

}  // namespace sovrelin::tool
