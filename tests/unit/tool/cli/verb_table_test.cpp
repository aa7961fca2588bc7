// The command line's tables: the accepted forms, the output and inputs of a
// verb that writes, help and version, the refusals, help texts made from the
// tables, suggestions for slips, and the completion.
#include "tool/cli/verb_table.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sovrelin::tool {
namespace {

// One command line with what the parser should make of it. Expected starts from the default
// Arguments, so a case states just the options it gives.
struct Accepted {
    std::vector<std::string> Words;
    std::string Verb;
    std::vector<std::string> Operands;
    Arguments Expected;  // only the fields the case sets are compared
};

// Builds the expected arguments inside a table row. It takes a plain function pointer, which is
// enough for lambdas that capture nothing.
Arguments With(void (*set)(Arguments&))
{
    Arguments arguments;
    set(arguments);
    return arguments;
}

TEST(ToolCommandLineTest, AcceptedForms)
{
    // The rows vary where options stand (before, between or after the operands) and how a value is
    // given (after an equals sign or as the next word). A lone "-" counts as an operand, not as an
    // option.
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
             // The format name is matched without regard to case: "GPL" here and "gpl" above give
             // the same format, and so does "PaintNet" for the listed "paintnet".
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
        // An ASSERT, because the checks after it read the command that only a successful parse is
        // expected to fill.
        ASSERT_TRUE(ParseCommandLine(c.Words, command, error, usage)) << what << ": " << error;
        EXPECT_EQ(command.Act, Command::Action::Run) << what;
        ASSERT_NE(command.Verb, nullptr) << what;
        EXPECT_EQ(command.Verb->Name, c.Verb) << what;
        const Arguments& got = command.Parsed;
        EXPECT_EQ(got.Operands, c.Operands) << what;
        // These fields are compared in every case, so an option the words do not give must still
        // have its default value.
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
    // For a verb that writes, the last operand is the output and those before it are the inputs.
    EXPECT_EQ(command.Parsed.Out, "b.pal");
    EXPECT_EQ(command.Parsed.Inputs, std::vector<std::string>{"a.gpl"});
    // The same command object is parsed into again on purpose: Out held "b.pal" from the import,
    // and the empty value expected below shows that nothing of the earlier parse remains.
    ASSERT_TRUE(ParseCommandLine({"check", "a.bin", "b.pal", "--template", "t.bin"}, command, error, usage));
    EXPECT_TRUE(command.Parsed.Out.empty()) << "check writes nothing";
}

TEST(ToolCommandLineTest, HelpAndVersion)
{
    // Help wins over mistakes on the same line, whether they stand before it, as the bad format
    // does, or after it, as --bogus does. Missing operands do not matter either: "check --help"
    // gives none.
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
        // No verb is set for the overall help or the version, so a null pointer is compared as the
        // empty name.
        EXPECT_EQ(command.Verb == nullptr ? "" : std::string(command.Verb->Name), c.Verb) << what;
    }
}

TEST(ToolCommandLineTest, RefusedWithTheirMessages)
{
    // Each row pins the exact message. An option known to another verb is told apart from an
    // unknown one: show "takes no --format option", while --colour is "unknown". A near miss adds
    // a suggestion, for option names and format names alike. A newline in the refused operand is
    // shown as an escape, so the message stays on one line.
    const struct {
        std::vector<std::string> Words;
        std::string Error;
        // The verb whose usage goes with the message; empty when the words fail before a verb is
        // recognised.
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
        EXPECT_FALSE(ParseCommandLine(c.Words, command, error, usage)) << what;
        EXPECT_EQ(error, c.Error) << what;
        // Usage is set anew for each case, so a null pointer means the parser left it unset.
        EXPECT_EQ(usage == nullptr ? "" : std::string(usage->Name), c.UsageVerb) << what;
    }
}

TEST(ToolCommandLineTest, HelpTextsAreMadeFromTheTable)
{
    const std::string overall = OverallHelp();
    for (const VerbRow& verb : VerbTable()) {
        const std::string name(verb.Name);
        // The line break and indent before the name and the space after it tie the match to the
        // verb's own row; a bare "import" could also be found within a summary.
        EXPECT_NE(overall.find("\n  " + name + " "), std::string::npos) << name;
        EXPECT_NE(overall.find(std::string(verb.Summary) + "\n"), std::string::npos) << name;
        const std::string help = VerbHelp(verb);
        EXPECT_TRUE(help.starts_with("Usage: " + UsageLine(verb) + "\n")) << name;
        // The search starts at 1 to step over the "Usage:" at position 0 that the line above has
        // checked.
        EXPECT_EQ(help.find("Usage:", 1), std::string::npos) << name << ": one verb's usage only";
        for (const OptionRow& option : OptionTable()) {
            // A verb's options are a set of bits, one for each option Id. The two checks below
            // work in both directions: an option taken must be listed, and one not taken must be
            // absent.
            const bool takes = (verb.Options & OptionBit(option.Id)) != 0;
            EXPECT_EQ(help.find("\n  " + std::string(option.Name)) != std::string::npos, takes)
                << name << " " << option.Name;
            EXPECT_EQ(UsageLine(verb).find(std::string(option.Name)) != std::string::npos, takes)
                << name << " " << option.Name;
        }
        // Expected for each verb, whatever its option bits say.
        EXPECT_NE(help.find("\n  --help "), std::string::npos) << name;
        EXPECT_TRUE(help.ends_with("\n")) << name;
    }
    const VerbRow* const check = VerbNamed("check");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(UsageLine(*check), "sovrelin-tool check IMAGE PALETTE [Y|N] [--template FILE]");
    // The texts line up in one column: "--template FILE" is 15 characters and two spaces follow,
    // so "--help", with 6, is padded by 11.
    EXPECT_NE(VerbHelp(*check).find("\nOptions:\n  --template FILE  also compare the template area with the first "
                                    "255 bytes of FILE\n  --help           this text\n"),
              std::string::npos);
}

TEST(ToolCommandLineTest, NearestIsASlipOfTheKeyboard)
{
    const std::vector<std::string_view> words{"--rotated", "--plain", "png", "import", "from-image"};
    // One letter is missing here. The cases below add a swap, a lost hyphen and a wrong letter.
    EXPECT_EQ(SuggestionFor("--rotate", words), "--rotated");
    EXPECT_EQ(SuggestionFor("--rotatde", words), "--rotated") << "two letters swapped";
    EXPECT_EQ(SuggestionFor("-plain", words), "--plain");
    EXPECT_EQ(SuggestionFor("pnq", words), "png");
    // Two slips in a long word, an underscore for the hyphen and a missing last letter, are still
    // forgiven.
    EXPECT_EQ(SuggestionFor("from_imag", words), "from-image");
    // Also two letters away, from "png", but in a word of three that is too much to suggest.
    // "export" is likewise two letters from "import" and gets no suggestion.
    EXPECT_EQ(SuggestionFor("jpg", words), "");
    EXPECT_EQ(SuggestionFor("export", words), "");
}

TEST(ToolCommandLineTest, CompletionListsEveryVerbOptionAndFormat)
{
    const std::string script = BashCompletion();
    for (const VerbRow& verb : VerbTable()) {
        // The space before the name keeps it from matching the tail of a longer word.
        EXPECT_NE(script.find(" " + std::string(verb.Name)), std::string::npos) << verb.Name;
    }
    for (const VerbRow& verb : VerbTable()) {
        for (const OptionRow& option : OptionTable()) {
            // Options are looked for through the verbs that take them. The space after the name
            // matters: without it, a longer option beginning with the same letters would satisfy
            // the search.
            if ((verb.Options & OptionBit(option.Id)) != 0) {
                EXPECT_NE(script.find(std::string(option.Name) + " "), std::string::npos) << option.Name;
            }
        }
    }
    for (const FormatRow& row : FormatTable()) {
        EXPECT_NE(script.find(std::string(row.Option)), std::string::npos) << row.Option;
    }
    // The script has to end by registering its function for the tool's name; without that line
    // bash would define the function but not call it for the tool.
    EXPECT_TRUE(script.ends_with("complete -F _sovrelin_tool sovrelin-tool\n"));
}

}  // namespace
}  // namespace sovrelin::tool
