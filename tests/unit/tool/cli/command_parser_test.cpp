// The command line read against its tables: the accepted forms, the output
// and inputs of a verb that writes, help and version, and the refusals with
// their messages.
#include "tool/cli/command_parser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sovrelin::tool {
namespace {

// Feeds word lists to ParseCommandLine and compares what it fills in: the command on success, the
// error text and the verb whose usage applies on refusal. The cases sit in tables, and a loop in
// each test starts every case with a fresh command, error and usage pointer, so nothing carries
// over from one case to the next. The words begin with the verb, without a program name. The
// messages are compared whole, so a change to a verb, an option or a format name in the parser's
// tables can mean changing the expected texts here.
struct Accepted {
    std::vector<std::string> Words;
    std::string Verb;
    std::vector<std::string> Operands;
    Arguments Expected;  // only the fields the case sets are compared
};

// Starts from default arguments and lets the case change just the fields it is about. It takes a
// plain function pointer, so the lambdas passed in can't capture anything.
Arguments With(void (*set)(Arguments&))
{
    Arguments arguments;
    set(arguments);
    return arguments;
}

TEST(ToolCommandLineTest, AcceptedForms)
{
    const Accepted cases[] = {
        {{"show"}, "show", {}, {}},
        {{"show", "--rotated", "a.bin", "--plain"}, "show", {"a.bin"}, With([](Arguments& a) {
             a.Rotated = a.Plain = true;
         })},
        {{"check", "i.bin", "p.pal", "Y", "--template", "vexa.bin"},
         "check",
         {"i.bin", "p.pal", "Y"},
         With([](Arguments& a) { a.Template = "vexa.bin"; })},
        {{"check", "--template=vexa.bin", "i.bin", "p.pal"}, "check", {"i.bin", "p.pal"}, With([](Arguments& a) {
             a.Template = "vexa.bin";
         })},
        {{"import", "in", "out.pal", "--format=gpl"}, "import", {"in", "out.pal"}, With([](Arguments& a) {
             a.Format = PaletteFormat::Gimp;
         })},
        {{"import", "in", "out.pal", "--format", "GPL", "--truncate"},
         "import",
         {"in", "out.pal"},
         With([](Arguments& a) {
             // GPL in capitals gives the same format as gpl in the case before: format names are
             // matched without regard to case.
             a.Format = PaletteFormat::Gimp;
             a.Truncate = true;
         })},
        {{"import", "in", "out.pal", "--format", "PaintNet"}, "import", {"in", "out.pal"}, With([](Arguments& a) {
             a.Format = PaletteFormat::PaintNet;
         })},
        // "--" ends the options, the help scan's included.
        {{"decode", "--", "--help", "out.pal"}, "decode", {"--help", "out.pal"}, {}},
        {{"decode", "image.bin", "--", "-weird.pal"}, "decode", {"image.bin", "-weird.pal"}, {}},
        {{"png", "-", "-"}, "png", {"-", "-"}, {}},
        {{"png", "i.bin", "o.png", "--rotated"}, "png", {"i.bin", "o.png"}, With([](Arguments& a) {
             a.Rotated = true;
         })},
        {{"completion", "bash"}, "completion", {"bash"}, {}},
    };
    for (const Accepted& c : cases) {
        const std::string what = ::testing::PrintToString(c.Words);
        Command command;
        std::string error;
        const VerbRow* usage = nullptr;
        // An ASSERT here ends the whole test at the first refused case, since the fields read
        // below would mean nothing after a refusal.
        ASSERT_TRUE(ParseCommandLine(c.Words, command, error, usage)) << what << ": " << error;
        EXPECT_EQ(command.Act, Command::Action::Run) << what;
        // The next check reads through this pointer, so a null must stop the test here.
        ASSERT_NE(command.Verb, nullptr) << what;
        EXPECT_EQ(command.Verb->Name, c.Verb) << what;
        const Arguments& got = command.Parsed;
        EXPECT_EQ(got.Operands, c.Operands) << what;
        EXPECT_EQ(got.Rotated, c.Expected.Rotated) << what;
        EXPECT_EQ(got.Plain, c.Expected.Plain) << what;
        EXPECT_EQ(got.Truncate, c.Expected.Truncate) << what;
        EXPECT_EQ(got.Template, c.Expected.Template) << what;
        EXPECT_EQ(got.Format, c.Expected.Format) << what;
    }
}

TEST(ToolCommandLineTest, OutputAndInputsOfAVerbThatWrites)
{
    Command command;
    std::string error;
    const VerbRow* usage = nullptr;
    ASSERT_TRUE(ParseCommandLine({"import", "a.gpl", "b.pal"}, command, error, usage)) << error;
    // The last operand of a verb that writes becomes Out and the ones before it become Inputs;
    // Operands still holds them all, as the import cases above show.
    EXPECT_EQ(command.Parsed.Out, "b.pal");
    EXPECT_EQ(command.Parsed.Inputs, std::vector<std::string>{"a.gpl"});
    // The command is reused on purpose or not, but it still holds b.pal from the import: Out comes
    // back empty only if parsing clears what an earlier call left.
    ASSERT_TRUE(ParseCommandLine({"check", "a.bin", "b.pal", "--template", "t.bin"}, command, error, usage));
    EXPECT_TRUE(command.Parsed.Out.empty()) << "check writes nothing";
}

TEST(ToolCommandLineTest, HelpAndVersion)
{
    // A help option wins over mistakes on either side of it: --bogus after -h and the bad format
    // value before --help are both let through, where without the help option they would be
    // refused.
    const struct {
        std::vector<std::string> Words;
        Command::Action Act;
        std::string Verb;  // empty: the overall help
    } cases[] = {
        {{"--help"}, Command::Action::Help, ""},
        {{"-h"}, Command::Action::Help, ""},
        {{"--version"}, Command::Action::Version, ""},
        {{"check", "--help"}, Command::Action::Help, "check"},
        {{"check", "a", "b", "-h", "--bogus"}, Command::Action::Help, "check"},
        {{"import", "--format=bogus", "--help"}, Command::Action::Help, "import"},
    };
    for (const auto& c : cases) {
        const std::string what = ::testing::PrintToString(c.Words);
        Command command;
        std::string error;
        const VerbRow* usage = nullptr;
        ASSERT_TRUE(ParseCommandLine(c.Words, command, error, usage)) << what << ": " << error;
        EXPECT_EQ(command.Act, c.Act) << what;
        // Verb is null for the overall help and for the version, so it is tested before its name
        // is read; null and an empty expected name count as equal.
        EXPECT_EQ(command.Verb == nullptr ? "" : std::string(command.Verb->Name), c.Verb) << what;
    }
}

TEST(ToolCommandLineTest, RefusedWithTheirMessages)
{
    // An option that belongs to another verb is told apart from one no verb has: show --format
    // lists the options of show, while show --colour is simply unknown. A near miss adds a
    // suggestion, as hx does for hex; gimp is too far from every format name to get one.
    const struct {
        std::vector<std::string> Words;
        std::string Error;
        // Empty when the refusal comes before a verb is settled, as with no words, an unknown verb
        // or an option placed first.
        std::string UsageVerb;
    } cases[] = {
        {{},
         "no verb given; the verbs are: show, check, png, decode, import, lint, preview, from-image, completion, help",
         ""},
        {{"paint"},
         "unknown verb 'paint'; the verbs are: show, check, png, decode, import, lint, preview, from-image, "
         "completion, help",
         ""},
        {{"imprt", "a", "b"}, "unknown verb 'imprt'; did you mean import?", ""},
        {{"--template", "vexa.bin", "check"}, "options follow the verb: sovrelin-tool VERB ... --template", ""},
        {{"show", "--rotate"}, "unknown option '--rotate' for show; did you mean --rotated?", "show"},
        {{"show", "--colour"}, "unknown option '--colour' for show", "show"},
        {{"show", "--format", "gpl"}, "show takes no --format option; its options are --rotated, --plain", "show"},
        {{"completion", "--rotated"}, "completion takes no --rotated option", "completion"},
        {{"import", "a", "b", "--formt=gpl"}, "unknown option '--formt' for import; did you mean --format?", "import"},
        {{"import", "a", "b", "--format"}, "--format needs a value: --format NAME", "import"},
        {{"import", "a", "b", "--format", "gimp"},
         "--format needs one of: jasc, gpl, paintnet, hex, ase, aco, png, riff, act",
         "import"},
        {{"import", "a", "b", "--format=hx"},
         "--format needs one of: jasc, gpl, paintnet, hex, ase, aco, png, riff, act; did you "
         "mean hex?",
         "import"},
        {{"import", "a", "b", "--truncate=yes"}, "--truncate takes no value", "import"},
        {{"check", "--template=", "a", "b"}, "--template needs a file name", "check"},
        {{"check", "vexapal.bin"}, "check needs IMAGE PALETTE [Y|N]: PALETTE is missing", "check"},
        {{"check"}, "check needs IMAGE PALETTE [Y|N]: IMAGE is missing", "check"},
        {{"check", "a", "b", "N", "extra"},
         "check takes IMAGE PALETTE [Y|N]: 'extra' is one operand too many",
         "check"},
        {{"png", "vexapal.bin"}, "png needs IMAGE OUT.png: OUT.png is missing", "png"},
        {{"show", "a", "b"}, "show takes [IMAGE]: 'b' is one operand too many", "show"},
        {{"decode", "a", "b\nc", "d"}, "decode takes IMAGE OUT.pal: 'd' is one operand too many", "decode"},
        {{"decode", "a", "b", "c\nd"}, "decode takes IMAGE OUT.pal: 'c\\nd' is one operand too many", "decode"},
    };
    for (const auto& c : cases) {
        const std::string what = ::testing::PrintToString(c.Words);
        Command command;
        std::string error;
        const VerbRow* usage = nullptr;
        // An EXPECT lets the loop go on, so one run reports every case that differs.
        EXPECT_FALSE(ParseCommandLine(c.Words, command, error, usage)) << what;
        // A line break inside a quoted operand must come out as a backslash and an n, which keeps
        // the message on one line. In the case before it the break is in b, an operand that is
        // accepted, so it doesn't appear in the message.
        EXPECT_EQ(error, c.Error) << what;
        // A null usage pointer stands for no particular verb and is compared as an empty name.
        EXPECT_EQ(usage == nullptr ? "" : std::string(usage->Name), c.UsageVerb) << what;
    }
}

}  // namespace
}  // namespace sovrelin::tool
