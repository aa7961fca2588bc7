// sovrelin-tool: see, check and prepare an image before it is flashed. It
// reuses the converter's image layout and palette reader and never changes
// what the converter does.

#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/cli/command_parser.h"
#include "tool/cli/help_text.h"
#include "tool/verbs/operand_order.h"
#include "tool/verbs/replacement.h"

#ifndef SOVRELIN_VERSION
#define SOVRELIN_VERSION "unknown"
#endif

namespace sovrelin::tool {

namespace {

int Run(const std::vector<std::string>& words)
{
    Command command;
    std::string error;
    const VerbRow* usageVerb = nullptr;
    if (!ParseCommandLine(words, command, error, usageVerb)) {
        Complain(error);
        Complain(usageVerb != nullptr ? "try 'sovrelin-tool " + std::string(usageVerb->Name) + " --help'"
                                      : std::string("try 'sovrelin-tool --help'"));
        return Trouble;
    }
    switch (command.Act) {
    case Command::Action::Help:
        Emit(Output(), command.Verb != nullptr ? VerbHelp(*command.Verb) : OverallHelp());
        return Success;
    case Command::Action::Version: Emit(Output(), "sovrelin-tool " SOVRELIN_VERSION "\n"); return Success;
    case Command::Action::Run: break;
    }
    // Operands in the wrong order, and an output that cannot or may not be
    // written, are refused before any work is done.
    Arguments& arguments = command.Parsed;
    error = OperandOrderProblem(arguments);
    if (error.empty() && command.Verb->Writes != OutputKind::None) {
        OutputCheck check = CheckOutputKind(arguments);
        error = std::move(check.Refusal);
        arguments.OutRefusalIfChanged = std::move(check.RefusalIfChanged);
    }
    if (!error.empty()) {
        return InputError(error);
    }
    return command.Verb->Run(arguments);
}

}  // namespace

}  // namespace sovrelin::tool

int main(int argc, char** argv)
{
    using namespace sovrelin::tool;
    sovrelin::platform::StartProcess(argc, argv, sovrelin::platform::NameEncoding::Utf8);
    sovrelin::platform::ReserveStandardChannels();
    sovrelin::platform::PrepareAllocator();
    int status = Trouble;
    try {
        status = Run(sovrelin::platform::ArgumentWords());
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
        status = Trouble;
    }
    TextChannel& output = Output();
    if (!Flush(output) && !output.Reported) {
        // Nothing that was meant for standard output got there, whatever else went well.
        Complain(ChannelFailure(output));
        status = Trouble;
    }
    sovrelin::platform::ExitProcess(status);
}
