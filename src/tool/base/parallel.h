// Work shared among the processor's cores: a pool of threads started once,
// which runs a stage's independent parts. A part writes only its own
// results, and whatever is added up over parts is added in part order by
// the caller, so the result never depends on how many threads there are.
#pragma once

#include <cstddef>
#include <functional>

namespace sovrelin::tool {

// At most so many threads, whatever is asked for.
inline constexpr std::size_t MostThreads = 64;

// What the process may use: its processors, at most MostThreads.
std::size_t DefaultThreads();

// Below so many pixels, a picture's work stays on one thread: its parts
// would be too short for threads to gain what starting them costs.
inline constexpr std::size_t FewestPixelsForThreads = 200000;
// The threads for work on a picture of so many pixels, where jobs may be
// used (0: one a processor): one for a small picture.
std::size_t ThreadsFor(std::size_t jobs, std::size_t pixels);

// Runs work(part, thread) for every part in [0, parts), each once, on up to
// `threads` threads (1 runs them all on the calling thread; at most
// MostThreads), and returns when all are done. thread (below threads) tells
// which thread runs the part, for scratch space of its own; which parts a
// thread takes is not fixed, so nothing a part computes may depend on it.
// The first exception a part throws is thrown here, once every part has ended.
void RunParts(std::size_t threads, std::size_t parts,
              const std::function<void(std::size_t part, std::size_t thread)>& work);

// [0, count) cut into ranges of grain items (the last may be shorter), each
// a part: work(begin, end, thread).
void RunRanges(std::size_t threads, std::size_t count, std::size_t grain,
               const std::function<void(std::size_t begin, std::size_t end, std::size_t thread)>& work);

// How many ranges of grain RunRanges cuts count into.
constexpr std::size_t RangesOf(std::size_t count, std::size_t grain) { return (count + grain - 1) / grain; }

}  // namespace sovrelin::tool
