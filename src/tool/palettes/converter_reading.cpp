#include "tool/palettes/converter_reading.h"

#include <algorithm>
#include <string_view>

#include "image/firmware_image.h"
#include "io/io_status.h"
#include "palette/integer_token.h"
#include "palette/line_text.h"
#include "palette/palette_reader.h"
#include "palette/palette_text_file.h"
#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/palettes/jasc_writer.h"

namespace sovrelin::tool {

namespace {

// Turns read past the palette's end, to tell how many colour lines the
// converter leaves unread; a larger file's rest is not counted.
constexpr std::size_t MostTurnsBeyond = 65536;

// Standard input is held whole before it is read: at most this much of it,
// more than any palette a program writes.
constexpr std::size_t MaxStandardInputBytes = 64UL << 20U;

// A place where the reading differs, before it is put in words with its line.
struct Finding {
    std::size_t Line;
    std::string Text;
};

std::string Range(std::size_t first, std::size_t last)
{
    return first == last ? "entry " + std::to_string(first)
                         : "entries " + std::to_string(first) + "-" + std::to_string(last);
}

// The range with its verb: "entry 2 stays", "entries 2-4 stay".
std::string Range(std::size_t first, std::size_t last, std::string_view one, std::string_view many)
{
    return Range(first, last) + " " + std::string(first == last ? one : many);
}

// A fourth column that a paint program writes for alpha: one number, 0 to 255.
bool IsAlphaColumn(std::string_view text)
{
    std::int32_t value = 0;
    return text.find_first_of(" \t") == std::string_view::npos && ParseIntegerToken(text, value) && value >= 0 &&
           value <= 255;
}

// What one reading met, for the findings.
struct Reading {
    const ReadLog& Log;
    std::size_t Stored;        // the entries the converter stores
    std::size_t PaletteTurns;  // the log's entries that are the palette's; the rest lie beyond it
    std::uint64_t FileSize;
};

// The palette's colour lines, counted as the file shows them: every turn
// that found a value, those past the palette's end included.
std::size_t ColourLines(const Reading& reading)
{
    return static_cast<std::size_t>(std::count_if(reading.Log.Entries.begin(), reading.Log.Entries.end(),
                                                  [](const ReadLog::Entry& entry) { return entry.TokenCount > 0; }));
}

void CountFindings(const Reading& reading, std::vector<Finding>& findings)
{
    const ReadLog& log = reading.Log;
    if (log.CountToken >= log.Tokens.size()) {
        return;
    }
    const ReadLog::Token& count = log.Tokens[log.CountToken];
    const std::int32_t n = count.Value;
    const std::size_t low = Low8(n);
    const std::size_t lines = ColourLines(reading);
    const std::size_t at = count.Line;
    if (n == 0) {
        if (lines > 0) {
            findings.push_back({at, "the count 0 is no count to sovrelin: it reads the entries to the end of the file" +
                                        (lines > PaletteEntryCount
                                             ? ", the first 256, and " + Range(257, lines, "is", "are") + " ignored"
                                             : ", " + std::to_string(lines) + " of them")});
        }
    } else if (n < 0 || n > static_cast<std::int32_t>(PaletteEntryCount)) {
        std::string finding = "the count " + count.Text + " is read as " + std::to_string(low) + " (its low 8 bits)";
        if (low == 0) {
            finding += ", which is no count: entries are read to the end of the file, 256 at most";
        }
        const std::size_t read = TurnsOfCount(n);
        if (lines > read) {
            finding += "; " + Range(read + 1, lines, "is", "are") + " ignored";
        }
        findings.push_back({at, finding});
    } else if (lines > static_cast<std::size_t>(n)) {
        const auto counted = static_cast<std::size_t>(n);
        findings.push_back({at, "the count is " + std::to_string(counted) + ", and " + std::to_string(lines - counted) +
                                    " more colour " + (lines - counted == 1 ? "line follows" : "lines follow") +
                                    "; sovrelin ignores " + Range(counted + 1, lines)});
    }
    // A count that the file does not reach: the rest of the entries stay black.
    const std::size_t wanted = n > 0 && n <= static_cast<std::int32_t>(PaletteEntryCount) ? static_cast<std::size_t>(n)
                               : low != 0                                                 ? low
                                                                                          : 0;
    if (wanted > 0 && lines < wanted) {
        findings.push_back({at, "the count is " + std::to_string(wanted) + ", and sovrelin finds " +
                                    Counted(lines, "entry", "entries") + ": " +
                                    Range(lines + 1, wanted, "stays", "stay") + " black (0 0 0)"});
    }
}

void EntryFindings(const Reading& reading, std::vector<Finding>& findings)
{
    const ReadLog& log = reading.Log;
    constexpr std::string_view ordinals[] = {"first", "second", "third"};
    for (std::size_t turn = 0; turn < reading.PaletteTurns && turn < log.Entries.size(); ++turn) {
        const ReadLog::Entry& entry = log.Entries[turn];
        if (entry.TokenCount == 0) {
            continue;
        }
        const std::string number = std::to_string(entry.Index + 1);
        const ReadLog::Token& first = log.Tokens[entry.FirstToken];
        // Values that wrap.
        for (std::size_t k = 0; k < entry.TokenCount; ++k) {
            const ReadLog::Token& token = log.Tokens[entry.FirstToken + k];
            if (token.Value < 0 || token.Value > 255) {
                findings.push_back({token.Line, token.Text + " is stored as " + std::to_string(Low8(token.Value)) +
                                                    " (its low 8 bits)"});
            }
        }
        // Values from the next line, or missing at the end of the file.
        std::size_t onFirstLine = 0;
        while (onFirstLine < entry.TokenCount && log.Tokens[entry.FirstToken + onFirstLine].Line == first.Line) {
            ++onFirstLine;
        }
        const std::size_t skip = 3 + turn;
        const std::string_view rest = skip < log.Skips.size() ? Trimmed(log.Skips[skip].Text) : std::string_view();
        if (onFirstLine < entry.TokenCount) {
            const ReadLog::Token& next = log.Tokens[entry.FirstToken + onFirstLine];
            findings.push_back(
                {first.Line,
                 "entry " + number + " has " + Counted(onFirstLine, "value") + " on its line; its " +
                     std::string(ordinals[onFirstLine]) + " value, " + next.Text + ", is taken from line " +
                     std::to_string(next.Line) +
                     (rest.empty() ? std::string() : ", whose rest, " + QuotedEscaped(rest) + ", is skipped")});
        } else if (entry.TokenCount < 3) {
            findings.push_back({first.Line, "entry " + number + " has only " + Counted(entry.TokenCount, "value") +
                                                " before the file ends; the rest read as 0"});
        } else if (!rest.empty() && !IsAlphaColumn(rest)) {
            // Text after the third value, other than an alpha column.
            findings.push_back({log.Skips[skip].Line, QuotedEscaped(rest) + " after the third value is ignored"});
        }
    }
}

std::vector<std::string> FindingsOf(const Reading& reading)
{
    const ReadLog& log = reading.Log;
    std::vector<Finding> findings;
    // A CR that the first line drops matters only where no LF follows at all:
    // then the whole file is that line.
    if (log.DroppedCrs > 0 && log.EndLine <= 1 && log.Entries.empty()) {
        findings.push_back({1,
                            "the lines end in CR alone, which sovrelin does not take as line ends: it reads the "
                            "whole file as its first line, and stores no entry"});
    }
    CountFindings(reading, findings);
    EntryFindings(reading, findings);
    if (log.CtrlZ && reading.FileSize > log.EndOffset + 1) {
        const std::uint64_t after = reading.FileSize - log.EndOffset - 1;
        findings.push_back({log.EndLine, "a Ctrl-Z byte ends the file for sovrelin; the " + Counted(after, "byte") +
                                             " after it are never read"});
    }
    // In the order of the file's lines.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.Line < b.Line; });
    std::vector<std::string> lines;
    lines.reserve(findings.size());
    for (const Finding& finding : findings) {
        lines.push_back("line " + std::to_string(finding.Line) + ": " + finding.Text);
    }
    return lines;
}

// The turns the converter does not make: as its loop would go on, told to
// the log, so that entries past the palette's end are counted.
// Reads on past the converter's last read, for the findings. A value that is
// no number is a finding, not a failure; a read the system fails is one, and
// its code is returned (0 when none failed), so that it is never passed over.
int ReadBeyond(PaletteTextFile& file)
{
    const auto systemFailure = [] {
        const int code = IoStatus == ErrorInvalidNumber ? 0 : IoStatus;
        IoStatus = 0;
        return code;
    };
    int failure = 0;
    for (std::size_t turn = 0; turn < MostTurnsBeyond && failure == 0 && !TextAtEnd(file); ++turn) {
        const std::size_t first = file.Log->Tokens.size();
        for (int value = 0; value < 3 && failure == 0; ++value) {
            ReadInteger(file);
            failure = systemFailure();
        }
        file.Log->Entries.push_back({PaletteEntryCount + turn, first, file.Log->Tokens.size() - first});
        SkipLine(file);
        failure = failure != 0 ? failure : systemFailure();
    }
    return failure != 0 ? failure : systemFailure();
}

// The tool's mark on the line after the palette's entries is no colour line
// the converter passes over: it is taken out of the turns read beyond.
void DropToolMark(ReadLog& log, std::size_t palette)
{
    const std::size_t skip = 3 + palette;
    if (log.Entries.size() <= palette || skip >= log.Skips.size()) {
        return;
    }
    const ReadLog::Entry& beyond = log.Entries[palette];
    std::string line;
    for (std::size_t k = 0; k < beyond.TokenCount; ++k) {
        line += log.Tokens[beyond.FirstToken + k].Text + " ";
    }
    line += log.Skips[skip].Text;
    if (IsJascMarkLine(line)) {
        log.Entries.erase(log.Entries.begin() + static_cast<std::ptrdiff_t>(palette));
    }
}

void ReadAsConverter(PaletteTextFile& file, bool rotate, std::uint64_t size, PaletteReading& reading)
{
    ReadLog log;
    file.Log = &log;
    ClearImage();
    LineText header;
    reading.Accepted = true;
    std::size_t palette = 0;
    try {
        if (ReadPalette(file, rotate, header, &reading.Entries) == PaletteOutcome::FormatMismatch) {
            reading.Accepted = false;
            reading.Refusal = "line 1: its first line does not hold \"JASC-PAL\": " + QuotedEscaped(header.View());
            reading.FirstLine = std::string(header.View());
        } else {
            palette = log.Entries.size();
            const int failure = ReadBeyond(file);
            DropToolMark(log, palette);
            if (failure != 0) {
                reading.ReadError = "cannot read: " + ReasonOf(failure);
            }
        }
    } catch (const IoFailure& failure) {
        reading.Accepted = false;
        const auto bad = std::find_if(log.Tokens.begin(), log.Tokens.end(),
                                      [](const ReadLog::Token& token) { return !token.Valid; });
        reading.Refusal =
            failure.Code == ErrorInvalidNumber && bad != log.Tokens.end()
                ? "line " + std::to_string(bad->Line) + ": " + QuotedEscaped(bad->Text) + " is not a whole number"
                : "cannot read: " + ReasonOf(failure.Code);
    }
    ClosePaletteFile(file);
    IoStatus = 0;
    const auto area = FirmwareImage.begin() + PaletteAreaOffset;
    std::copy(area, area + static_cast<std::ptrdiff_t>(reading.Area.size()), reading.Area.begin());
    if (reading.Accepted) {
        reading.Findings = FindingsOf({log, reading.Entries, palette, size});
    }
}

}  // namespace

bool ReadPaletteFile(const std::string& name, bool rotate, PaletteReading& reading, std::string& error)
{
    reading = PaletteReading{};
    if (name == StandardInputName) {
        std::vector<std::uint8_t> bytes;
        if (!ReadInputFile(name, MaxStandardInputBytes + 1, bytes, error)) {
            return false;
        }
        if (bytes.size() > MaxStandardInputBytes) {
            error = Shown(name) + ": more than " + std::to_string(MaxStandardInputBytes >> 20U) +
                    " MiB on standard input, more than a palette holds";
            return false;
        }
        reading = ReadPaletteBytes(bytes, rotate);
        return true;
    }
    platform::PathInfo info;
    if (platform::LookUpPath(name.c_str(), info) == 0 && info.Kind == platform::PathKind::Missing) {
        error = Shown(name) + ": " + MissingReason(name);
        return false;
    }
    if (info.Kind == platform::PathKind::Directory) {
        error = Shown(name) + ": is a directory, not a palette file";
        return false;
    }
    PaletteTextFile file;
    IoStatus = 0;
    try {
        OpenPaletteFile(file, name);
    } catch (const IoFailure& failure) {
        error = Shown(name) + ": cannot open: " + ReasonOf(failure.Code);
        return false;
    }
    std::uint64_t size = 0;
    if (platform::FileSize(file.Handle, size) != 0 || info.Kind != platform::PathKind::RegularFile) {
        size = 0;
    }
    ReadAsConverter(file, rotate, size, reading);
    if (!reading.ReadError.empty()) {
        error = Shown(name) + ": " + reading.ReadError;
        return false;
    }
    return true;
}

std::string RotationWordWarning(std::string_view word)
{
    std::string trimmed;
    for (const char c : word) {
        if (c != ' ' && c != '\t') {
            trimmed.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    if (word == "Y" || (trimmed != "y" && trimmed != "yes")) {
        return {};
    }
    return "sovrelin turns the picture only for a capital Y; " + QuotedEscaped(word) + " leaves it as it is";
}

PaletteReading ReadPaletteBytes(const std::vector<std::uint8_t>& bytes, bool rotate)
{
    PaletteReading reading;
    PaletteTextFile file;
    OpenPaletteBytes(file, "", bytes.data(), bytes.size());
    ReadAsConverter(file, rotate, bytes.size(), reading);
    return reading;
}

std::string RefusedReading(const PaletteReading& reading) { return reading.Refusal + "; sovrelin would refuse it"; }

}  // namespace sovrelin::tool
