// The companion tool's text channels: standard output and standard error,
// opened at their first use, gathered and handed to the system in large
// pieces, with a failed write remembered for the exit status rather than
// raised; the English reason for a failure code; and names shown safely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tool/base/tool_types.h"

namespace sovrelin::tool {

struct TextChannel {
    bool (*Standard)(platform::FileHandle&) = nullptr;
    const char* Name = "";  // as messages name it: "standard output"
    platform::FileHandle Handle = platform::NoFile;
    bool Opened = false;
    std::string Pending;
    int FailureCode = 0;    // the first failed write's code; nothing more is written after it
    bool Reported = false;  // a message has named the failure already
};

TextChannel& Output();
TextChannel& Errors();
// Puts both channels back as at process start: closed, nothing pending.
void ResetChannels();

// Hands all the bytes to the system; 0, or the failure's code (a device that
// takes fewer bytes than offered counts as failing).
int WriteAll(platform::FileHandle handle, std::string_view bytes);

// Text: each "\n" ends a line as the platform's text does (CR LF on Windows).
void Emit(TextChannel& channel, std::string_view text);
// Bytes as they are: a file's contents on standard output.
void EmitBytes(TextChannel& channel, std::string_view bytes);
// Hands everything pending to the system; false once any write has failed. A
// channel that was never used has nothing to fail.
bool Flush(TextChannel& channel);

// "sovrelin-tool: " and the text, as a line on standard error.
void Complain(std::string_view text);
// The message for a channel whose write failed, which counts it as reported:
// "standard output: cannot write: no space left on the device".
std::string ChannelFailure(TextChannel& channel);

// What a failure code of the platform means, in a few plain words.
std::string ReasonOf(int code);

// The text without the blanks, tabs and CRs at either end.
std::string_view Trimmed(std::string_view text);

// A count with its thousands grouped: "1,234,567".
std::string Grouped(std::size_t count);
// A number with two decimals: "1.42".
std::string TwoDecimals(double value);

// A name as a message shows it: control characters escaped (\n, \t, \x1B),
// so that one message is always one line, and bytes that are not UTF-8 as
// \xFF, so that a terminal shows them.
std::string Shown(std::string_view name);

// A piece of a file as a message quotes it, at most 40 bytes and "..." after
// a longer one: in single quotes with the escapes Shown uses, as the
// converter's reading is reported; or in double quotes with anything
// unprintable as "?", as the import formats report a line.
std::string QuotedEscaped(std::string_view text);
std::string QuotedPrintable(std::string_view text);

// A character as UTF-8, added to the text; one that Unicode has no place
// for (a half of a UTF-16 pair, past U+10FFFF) as U+FFFD.
void AppendUtf8(std::string& text, char32_t code);
// UTF-8 text as UTF-16 code units, for the formats that keep their names so;
// a byte that begins no character as U+FFFD.
std::u16string Utf16Of(std::string_view text);

// "byte 24: " and the reason, for a binary file's faults.
std::string AtByte(std::size_t offset, std::string_view reason);

// The value as so many upper-case hexadecimal digits: HexDigits(0xC002, 4) is "C002".
std::string HexDigits(std::uint64_t value, std::size_t digits);

// A colour as "#RRGGBB", and back: "RRGGBB" or "#RRGGBB" in either case;
// false for any other text.
std::string FormatHex(Colour colour);
bool ParseHexColour(std::string_view text, Colour& colour);

// A count's noun, singular for 1: Plural(2, "colour") is "colours",
// Plural(2, "entry", "entries") is "entries"; Counted puts the count before it.
std::string Plural(std::size_t count, std::string_view one, std::string_view many = {});
std::string Counted(std::size_t count, std::string_view one, std::string_view many = {});

// The items with the separator between them: Joined({"a", "b"}, ", ") is "a, b".
std::string Joined(const std::vector<std::string_view>& items, std::string_view separator);

}  // namespace sovrelin::tool
