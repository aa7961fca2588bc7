#include "console/command_line.h"

#include <cstddef>

#include "platform/platform.h"

namespace sovrelin {

namespace {

bool IsSeparator(unsigned char byte) { return byte >= 0x01 && byte <= 0x20; }

// The tokens of the process's command line, split afresh on every call.
std::vector<std::string> ArgumentTokens()
{
    platform::CommandLine line = platform::ProcessCommandLine();
    if (line.IsRawText) {
        return SplitCommandLine(line.Text, platform::IsLeadByte);
    }
    return std::move(line.Words);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text, LeadBytePredicate isLeadByte)
{
    // The system's command line ends at its first zero byte.
    text = text.substr(0, text.find('\0'));
    const auto byteAt = [text](std::size_t at) -> unsigned char {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    };

    std::vector<std::string> tokens;
    std::size_t at = 0;
    for (;;) {
        // Separators and empty quote pairs in front of a token are passed over,
        // so an empty quoted argument never counts.
        for (;;) {
            while (IsSeparator(byteAt(at))) {
                ++at;
            }
            if (byteAt(at) != '"' || byteAt(at + 1) != '"') {
                break;
            }
            at += 2;
        }

        std::string token;
        bool quoted = false;
        while (at < text.size()) {
            const unsigned char byte = byteAt(at);
            if (byte == '"') {
                quoted = !quoted;
                ++at;
                continue;
            }
            if (!quoted && IsSeparator(byte)) {
                break;
            }
            const std::size_t length = isLeadByte(byte) && at + 1 < text.size() ? 2 : 1;
            token.append(text.substr(at, length));
            at += length;
        }
        if (token.empty()) {
            return tokens;
        }
        tokens.push_back(std::move(token));
    }
}

int ArgumentCount()
{
    const std::size_t tokens = ArgumentTokens().size();
    return tokens == 0 ? 0 : static_cast<int>(tokens - 1);
}

std::string Argument(int n)
{
    std::vector<std::string> tokens = ArgumentTokens();
    if (n < 1 || static_cast<std::size_t>(n) >= tokens.size()) {
        return {};
    }
    return std::move(tokens[static_cast<std::size_t>(n)]);
}

bool TextEquals(std::string_view a, std::string_view b) { return a == b; }

bool AsksForRotation(std::string_view argument) { return TextEquals(argument, "Y"); }

}  // namespace sovrelin
