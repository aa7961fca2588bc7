// Fuzz target: the command-line splitter over arbitrary text, with and without
// double-byte characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/command_line.h"
#include "require.h"

namespace {

bool NoLeadBytes(unsigned char /*byte*/) { return false; }

bool ShiftJisLeadBytes(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto predicate : {NoLeadBytes, ShiftJisLeadBytes}) {
        const auto tokens = sovrelin::SplitCommandLine(text, predicate);
        std::size_t total = 0;
        for (const auto& token : tokens) {
            Require(!token.empty());
            Require(token.find('\0') == std::string_view::npos);
            total += token.size();
        }
        Require(total <= size);
        Require(tokens == sovrelin::SplitCommandLine(text, predicate));
        if (predicate == NoLeadBytes) {
            // Without double-byte characters a quote never survives into a token.
            for (const auto& token : tokens) {
                Require(token.find('"') == std::string_view::npos);
            }
        }
    }
    return 0;
}
