// How the quantiser is to work, handed to each of its calls in one record,
// as libimagequant hands its attributes to each of its own: how many threads
// it may use, whom it tells of its progress, and the search's tuning.
// Nothing of it is set between stages or kept anywhere else.
#pragma once

#include <cstddef>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// The palette search's effort: Lloyd's steps at its start and after each
// later stage, the swaps that take it out of a poor optimum, and the passes
// that round its colours to 8 bits.
struct SearchTuning {
    std::size_t MostIterations = 40;
    std::size_t RefineIterations = 3;
    std::size_t MostSwaps = 8;
    std::size_t SwapIterations = 4;
    std::size_t RoundingPasses = 6;
};

struct QuantiseSettings {
    std::size_t Threads = 1;  // at least 1, at most MostThreads
    ProgressReport Progress;
    SearchTuning Search;
};

}  // namespace sovrelin::tool
