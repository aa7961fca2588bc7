// Which existing OUT each verb may replace, over the scripted platform: each
// kind of file a user may have where OUT goes, against each verb that
// writes, with and without --force. What protects users' files.
#include "tool/verbs/replacement.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "tool/cli/command_parser.h"
#include "tool/palettes/binary_formats.h"
#include "tool/palettes/jasc_writer.h"
#include "tool/pictures/png_encoder.h"

namespace sovrelin::tool {
namespace {

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const std::vector<Colour> Two{{255, 0, 0}, {0, 128, 255}};

// The kinds of files that may stand where OUT goes.
struct Existing {
    const char* What;
    std::string Bytes;
};

std::vector<Existing> Kinds()
{
    const std::vector<std::uint8_t> rgb(3 * 4, 90);
    const std::vector<std::uint8_t> indices(4, 1);
    std::vector<Colour> entries(256, Colour{1, 2, 3});
    std::string ase;
    std::string error;
    WriteAdobeSwatchExchange({Two, {}, {}, 0}, {"x", "import"}, ase, error);
    std::string act;
    WriteAct({Two, {}, {}, 0}, {"x", "import"}, act, error);
    std::string image(1024, '\0');
    image[256] = '\x10';
    return {
        {"empty", ""},
        {"sheet", Text(RgbPng(rgb, 2, 2, "png"))},
        {"preview", Text(IndexedPng(indices, 2, 2, entries, "preview"))},
        {"photo", Text(RgbPng(rgb, 2, 2, ""))},
        {"marked jasc", JascTextOf(Two, "import")},
        {"hand-written jasc", "JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n"},
        {"marked gimp", "GIMP Palette\nName: x\nColumns: 16\n# sovrelin-tool import\n#\n255 0 0\tIndex 0\n"},
        {"their gimp", "GIMP Palette\nName: x\n#\n255 0 0\tred\n"},
        {"marked ase", ase},
        {"act", act},
        {"image", image},
        {"readme", "Read me first.\n"},
    };
}

// What becomes of an existing OUT: replaced, refused, or left unless the
// verb writes the very same bytes.
enum class Fate { Replaced, Refused, OnlyIfSame };

Fate FateOf(const std::vector<std::string>& words, const std::string& out, const std::string& bytes)
{
    fake::Reset();
    fake::AddFile("img.bin", std::string(1024, '\0'));
    fake::AddFile("pic.png", "");
    fake::AddFile("in.gpl", "GIMP Palette\n1 2 3\n");
    fake::AddFile(out, bytes);
    Command command;
    std::string error;
    const VerbRow* usage = nullptr;
    EXPECT_TRUE(ParseCommandLine(words, command, error, usage)) << error;
    const OutputCheck check = CheckOutputKind(command.Parsed);
    return !check.Refusal.empty() ? Fate::Refused : !check.RefusalIfChanged.empty() ? Fate::OnlyIfSame : Fate::Replaced;
}

TEST(ReplacementTest, EachVerbReplacesOnlyWhatItWroteItself)
{
    using enum Fate;
    const struct {
        std::vector<std::string> Words;  // OUT last
        std::vector<Fate> Fates;         // one for each of Kinds(), in order
    } verbs[] = {
        // empty, sheet, preview, photo, marked jasc, hand jasc, marked gimp, their gimp, ase, act, image, readme
        {{"png", "img.bin", "o.png"},
         {Replaced, Replaced, Refused, Refused, Refused, Refused, Refused, Refused, Refused, Refused, Refused,
          Refused}},
        {{"preview", "img.bin", "pic.png", "o.png"},
         {Replaced, Refused, Replaced, Refused, Refused, Refused, Refused, Refused, Refused, Refused, Refused,
          Refused}},
        {{"preview", "img.bin", "pic.png", "o.raw"},
         {Replaced, Refused, Refused, Refused, Refused, Refused, Refused, Refused, Refused, OnlyIfSame, OnlyIfSame,
          OnlyIfSame}},
        {{"decode", "img.bin", "o.pal"},
         {Replaced, Refused, Refused, Refused, Replaced, Refused, Refused, Refused, Refused, Refused, Refused,
          Refused}},
        {{"import", "in.gpl", "o.gpl"},
         {Replaced, Refused, Refused, Refused, Refused, Refused, Replaced, Refused, Refused, Refused, Refused,
          Refused}},
        {{"import", "in.gpl", "o.ase"},
         {Replaced, Refused, Refused, Refused, Refused, Refused, Refused, Refused, Replaced, Refused, Refused,
          Refused}},
        {{"import", "in.gpl", "o.act"},
         {Replaced, Refused, Refused, Refused, Refused, Refused, Refused, Refused, Refused, OnlyIfSame, Refused,
          Refused}},
        {{"from-image", "pic.png", "o.pal"},
         {Replaced, Refused, Refused, Refused, Replaced, Refused, Refused, Refused, Refused, Refused, Refused,
          Refused}},
    };
    const std::vector<Existing> kinds = Kinds();
    for (const auto& verb : verbs) {
        ASSERT_EQ(verb.Fates.size(), kinds.size());
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::string what = verb.Words.front() + " " + verb.Words.back() + " over " + kinds[k].What;
            EXPECT_EQ(FateOf(verb.Words, verb.Words.back(), kinds[k].Bytes), verb.Fates[k]) << what;
            // --force replaces any of them.
            std::vector<std::string> forced = verb.Words;
            forced.emplace_back("--force");
            EXPECT_EQ(FateOf(forced, verb.Words.back(), kinds[k].Bytes), Fate::Replaced) << what << " --force";
        }
    }
}

}  // namespace
}  // namespace sovrelin::tool
