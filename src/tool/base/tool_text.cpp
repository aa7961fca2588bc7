/*
 * Gathers text for the process's two output channels and hands it to the system in pieces, and
 * builds the small strings that messages and file formats need. Text goes from Emit through
 * EmitBytes into a channel's Pending and leaves it in Flush, which calls WriteAll. The handle is
 * fetched at the first emit, and a failure stays in the channel's FailureCode, where Flush reports
 * it and ChannelFailure words it through ReasonOf. The string helpers below keep no state; those
 * that read UTF-8 share Utf8Length to tell characters from stray bytes.
 */
#include "tool/base/tool_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "io/error_codes.h"
#include "palette/integer_token.h"

namespace sovrelin::tool {

namespace {

// Tested after a piece is appended, so Pending can pass this by the length of the last piece.
constexpr std::size_t FlushThreshold = 64UL * 1024;

// Opened is set before the attempt, so a channel that could not be opened is not tried again. Its
// FailureCode then makes Flush drop what is pending instead of writing to a handle that was never
// had.
void Open(TextChannel& channel)
{
    if (!channel.Opened) {
        channel.Opened = true;
        if (!channel.Standard(channel.Handle)) {
            channel.FailureCode = ErrorInvalidHandle;
        }
    }
}

// Searched from the top by ReasonOf, where the first row with the code wins.
struct Reason {
    int Code;
    std::string_view Text;
};

// The codes the tool meets, on either platform, in its own words.
constexpr Reason Reasons[] = {
    {ErrorFileNotFound, "no such file"},
    {ErrorPathNotFound, "no such folder"},
    {ErrorTooManyOpenFiles, "too many open files"},
    {ErrorAccessDenied, "permission denied"},
    {ErrorInvalidHandle, "not open"},
    {ErrorNotEnoughMemory, "out of memory"},
    {ErrorNotSameDevice, "it is on another device or file system"},
    {ErrorWriteProtect, "the medium is write-protected"},
    {ErrorNotReady, "the device is not ready"},
    {ErrorSharingViolation, "in use by another program"},
    {ErrorLockViolation, "locked by another program"},
    {ErrorHandleDiskFull, "no space left on the device"},
    {ErrorNotSupported, "the device or file system does not support it"},
    {ErrorBadNetworkPath, "the network path cannot be found"},
    {ErrorDeviceMissing, "no such device"},
    {ErrorNetworkAccessDenied, "the network refused access"},
    {ErrorFileExists, "a file of that name exists"},
    {ErrorInvalidParameter, "the system refused the request as invalid"},
    {ErrorBrokenPipe, "the reading end of the pipe is closed"},
    {ErrorDiskFull, "no space left on the device"},
    {ErrorTimeout, "the device did not answer in time"},
    {ErrorInvalidName, "the name is not valid here"},
    {ErrorSeekOnDevice, "it is a device, not a file"},
    {ErrorDirectoryNotEmpty, "the folder is not empty"},
    {ErrorAlreadyExists, "a file of that name exists"},
    {ErrorFilenameTooLong, "the name is too long"},
    {ErrorFileTooLarge, "the file is too large"},
    {ErrorNotADirectory, "a part of the path is not a folder"},
    {ErrorArithmeticOverflow, "the file is too large for the system's numbers"},
    {ErrorNoUnicodeTranslation, "the name is not valid UTF-8"},
    {ErrorIoDevice, "input/output error"},
    {ErrorTooManyLinks, "too many links"},
    {ErrorCantAccessFile, "the system cannot reach the file"},
    {ErrorCantResolveFilename, "too many levels of symbolic links"},
    {ErrorReadNothing, "the file ended early"},
    {ErrorWroteNothing, "the device accepted no more bytes"},
    {ErrorNoStandardInput, "there is no standard input"},
    {ErrorNoStandardOutput, "there is no standard output"},
    {ErrorInvalidNumber, "a value is not a whole number"},
};

}  // namespace

TextChannel& Output()
{
    // Made on the first call, with only the way to get the handle; the handle itself waits for
    // Open.
    static TextChannel channel = [] {
        TextChannel made;
        made.Standard = platform::StandardOutput;
        made.Name = "standard output";
        return made;
    }();
    return channel;
}

TextChannel& Errors()
{
    static TextChannel channel = [] {
        TextChannel made;
        made.Standard = platform::StandardError;
        made.Name = "standard error";
        return made;
    }();
    return channel;
}

// Pending text is dropped, not written: flush first if it matters. Standard and Name are carried
// over because Open calls through Standard, which a fresh TextChannel leaves null.
void ResetChannels()
{
    for (TextChannel* channel : {&Output(), &Errors()}) {
        auto* const standard = channel->Standard;
        const char* const name = channel->Name;
        *channel = TextChannel{};
        channel->Standard = standard;
        channel->Name = name;
    }
}

int WriteAll(platform::FileHandle handle, std::string_view bytes)
{
    std::size_t accepted = 0;
    const int code =
        platform::WriteFile(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), accepted);
    // A write that reports success but took too few bytes becomes a failure here. An empty piece
    // has nothing left over and gives 0.
    return code == 0 && accepted < bytes.size() ? ErrorWroteNothing : code;
}

void EmitBytes(TextChannel& channel, std::string_view bytes)
{
    Open(channel);
    channel.Pending.append(bytes);
    if (channel.Pending.size() >= FlushThreshold) {
        Flush(channel);
    }
}

void Emit(TextChannel& channel, std::string_view text)
{
    const std::string_view lineEnd = platform::TextLineEnd();
    // Where the platform ends lines with a bare "\n", the text goes on without a copy.
    if (lineEnd == "\n") {
        EmitBytes(channel, text);
        return;
    }
    std::string converted;
    // A guess at the room for longer line ends, one extra byte for every 32; text with shorter
    // lines just makes the string grow.
    converted.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n') {
            converted += lineEnd;
        } else {
            converted += c;
        }
    }
    EmitBytes(channel, converted);
}

bool Flush(TextChannel& channel)
{
    // Without this, a channel nobody wrote to could be blamed for a handle it never needed.
    if (!channel.Opened) {
        return true;
    }
    if (channel.FailureCode == 0 && !channel.Pending.empty()) {
        channel.FailureCode = WriteAll(channel.Handle, channel.Pending);
    }
    // Cleared after a failure too, so a dead channel does not go on gathering memory, and after a
    // success so that no byte is written twice.
    channel.Pending.clear();
    return channel.FailureCode == 0;
}

void Complain(std::string_view text)
{
    // Whatever was said on standard output comes first.
    Flush(Output());
    TextChannel& errors = Errors();
    // The three pieces gather in Pending and normally leave in the single Flush below, so the line
    // reaches the system whole.
    Emit(errors, "sovrelin-tool: ");
    Emit(errors, text);
    Emit(errors, "\n");
    Flush(errors);
}

std::string ChannelFailure(TextChannel& channel)
{
    channel.Reported = true;
    return std::string(channel.Name) + ": cannot write: " + ReasonOf(channel.FailureCode);
}

std::string ReasonOf(int code)
{
    // The table comes before the system's own description, so a code listed there reads the same
    // on each platform.
    for (const Reason& reason : Reasons) {
        if (reason.Code == code) {
            return std::string(reason.Text);
        }
    }
    const std::string described = platform::DescribeError(code);
    // The marker bit is taken off only for the number shown; the lookups above need the code with
    // it.
    const int shown = (code & ErrorApplicationBit) != 0 ? code & ~ErrorApplicationBit : code;
    return (described.empty() ? std::string("an unexpected system error") : described) + " (code " +
           std::to_string(shown) + ")";
}

// The result is a view into the caller's text and must not outlive it. Text of blanks alone gives
// an empty view; a "\n" is not a blank here and stops the trimming.
std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Grouped(std::size_t count)
{
    std::string digits = std::to_string(count);
    // Works from the right, so an insertion never shifts the places still to come: 1234567 becomes
    // "1234,567" at 7, then "1,234,567" at 4, and stops at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string TwoDecimals(double value)
{
    std::array<char, 64> text{};
    // to_chars takes no notice of the locale, so the decimal point is a dot everywhere.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
    return {text.data(), result.ptr};
}

namespace {

// The length of the UTF-8 character that begins at text[at], 0 when the
// bytes there are not one.
std::size_t Utf8Length(std::string_view text, std::size_t at)
{
    // The caller must give a place inside the text, as this byte is read unchecked.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80            ? 1
                               : (lead >> 5U) == 0x6  ? 2
                               : (lead >> 4U) == 0xE  ? 3
                               : (lead >> 3U) == 0x1E ? 4
                                                      : 0;
    // Refuses a character cut off by the end of the text, and the leads C0 and C1, which could
    // only spell ASCII in two bytes.
    if (length == 0 || at + length > text.size() || (length == 2 && lead < 0xC2)) {
        return 0;
    }
    // Every byte after the lead must have the form 10xxxxxx.
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) >> 6U) != 0x2) {
            return 0;
        }
    }
    return length;
}

void Escaped(std::string& shown, unsigned char byte) { shown += "\\x" + HexDigits(byte, 2); }

}  // namespace

std::string Shown(std::string_view name)
{
    std::string shown;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const std::size_t length = Utf8Length(name, at);
        // A byte that is no character (length 0) is escaped with the controls,
        // and so are the C1 controls (U+0080 to U+009F), which some terminals act on.
        const bool control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0;
        if (control) {
            Escaped(shown, byte);
            Escaped(shown, static_cast<unsigned char>(name[at + 1]));
        } else if (length > 1) {
            shown.append(name.substr(at, length));
        } else if (length == 1 && byte >= 0x20 && byte != 0x7F) {
            shown += name[at];
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte == '\r') {
            shown += "\\r";
        } else {
            Escaped(shown, byte);
        }
        // After a stray byte only that byte is passed, so a good character right behind it is
        // still found.
        at += length > 1 ? length : 1;
    }
    return shown;
}

void AppendUtf8(std::string& text, char32_t code)
{
    // Must come before the length is chosen, since the replacement takes three bytes.
    if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) {
        code = 0xFFFD;
    }
    const auto put = [&](char32_t value) { text.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        // The lead takes the top bits and each later byte six more: U+00E9 gives C3 (C0 with 3),
        // then A9 (80 with 29 hexadecimal).
        put(0xC0 | code >> 6U);
        put(0x80 | (code & 0x3FU));
    } else if (code < 0x10000) {
        put(0xE0 | code >> 12U);
        put(0x80 | ((code >> 6U) & 0x3FU));
        put(0x80 | (code & 0x3FU));
    } else {
        put(0xF0 | code >> 18U);
        put(0x80 | ((code >> 12U) & 0x3FU));
        put(0x80 | ((code >> 6U) & 0x3FU));
        put(0x80 | (code & 0x3FU));
    }
}

std::u16string Utf16Of(std::string_view text)
{
    std::u16string units;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            units.push_back(u'\uFFFD');
            ++at;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[at]);
        // The mask keeps the lead's own bits: 1F for two bytes, 0F for three, 07 for four.
        char32_t code = length == 1 ? lead : lead & (0x7FU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = code << 6U | (static_cast<unsigned char>(text[at + k]) & 0x3FU);
        }
        // Past U+FFFF a character takes two units, ten bits in each: U+1F600 less 10000 is F600,
        // which gives D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10U)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFU)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        at += length;
    }
    return units;
}

std::string QuotedEscaped(std::string_view text)
{
    // The cut falls at 40 bytes before escaping, so the quote can come out longer, and a character
    // split by the cut shows its first bytes as escapes.
    return "'" + Shown(text.substr(0, 40)) + (text.size() > 40 ? "...'" : "'");
}

std::string QuotedPrintable(std::string_view text)
{
    std::string shown;
    for (const char c : text.substr(0, 40)) {
        // Holds whether char is signed or not: bytes from 80 up are either negative or above 7E,
        // and each becomes its own "?".
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return "\"" + shown + (text.size() > 40 ? "...\"" : "\"");
}

std::string AtByte(std::size_t offset, std::string_view reason)
{
    return "byte " + std::to_string(offset) + ": " + std::string(reason);
}

std::string HexDigits(std::uint64_t value, std::size_t digits)
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string text(digits, '0');
    // Filled from the last digit back. Short values keep their leading zeros, and digits beyond
    // the width are dropped: 1FF in two digits is "FF".
    for (std::size_t at = digits; at-- > 0; value >>= 4U) {
        text[at] = hex[value & 0xFU];
    }
    return text;
}

std::string FormatHex(Colour colour)
{
    return "#" + HexDigits(colour.Red, 2) + HexDigits(colour.Green, 2) + HexDigits(colour.Blue, 2);
}

bool ParseHexColour(std::string_view text, Colour& colour)
{
    if (text.starts_with("#")) {
        text.remove_prefix(1);
    }
    // Checked in full before any digit is used, so byte() never meets a negative digit value and
    // colour is left as it was on failure.
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; })) {
        return false;
    }
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint8_t>(HexDigitValue(text[at]) * 16 + HexDigitValue(text[at + 1]));
    };
    // The places count from after the "#": "#FF8000" gives 255, 128 and 0.
    colour = {byte(0), byte(2), byte(4)};
    return true;
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many)
{
    if (count == 1) {
        return std::string(one);
    }
    // Zero takes the plural as well; an empty many means that adding "s" is enough.
    return many.empty() ? std::string(one) + "s" : std::string(many);
}

std::string Counted(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + Plural(count, one, many);
}

std::string Joined(const std::vector<std::string_view>& items, std::string_view separator)
{
    std::string text;
    for (std::size_t n = 0; n < items.size(); ++n) {
        // The separator goes before each item but the first, so none trails and an empty list
        // gives empty text.
        text.append(n == 0 ? std::string_view() : separator).append(items[n]);
    }
    return text;
}

}  // namespace sovrelin::tool
