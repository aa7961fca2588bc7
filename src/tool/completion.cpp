// The shell completion, made from the verb, option and format tables so that
// it never falls out of step with them.

#include <string>

#include "tool/palette_import.h"
#include "tool/tool_text.h"
#include "tool/verb_table.h"

namespace sovrelin::tool {

// Gathers names from the tables first, then pastes them into the script. The script settles the
// verb, then an option's value, then option or file names, returning as soon as one applies.
std::string BashCompletion()
{
    std::string verbs;
    for (const VerbRow& verb : VerbTable()) {
        verbs.append(verbs.empty() ? "" : " ").append(verb.Name);
    }
    std::string formats;
    for (const FormatRow& row : FormatTable()) {
        formats.append(formats.empty() ? "" : " ").append(row.Option);
    }
    // Both lists are joined with "|" to serve as case patterns. Flags go in neither, so the word
    // after a flag completes as usual; --format has its own branch.
    std::string fileOptions;
    std::string valueOptions;
    for (const OptionRow& option : OptionTable()) {
        if (option.Value == "FILE" || option.Value == "PALETTE") {
            fileOptions.append(fileOptions.empty() ? "" : "|").append(option.Name);
        } else if (!option.Value.empty() && option.Id != Option::Format) {
            valueOptions.append(valueOptions.empty() ? "" : "|").append(option.Name);
        }
    }
    // Names land inside single quotes and are split at spaces by compgen, so a verb or format name
    // must hold neither. For --format=p the script sees p after =, and steps back one more word to
    // find --format.
    std::string text =
        "# bash completion for sovrelin-tool, made by 'sovrelin-tool completion bash'\n"
        "_sovrelin_tool()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local verbs='" +
        verbs +
        "'\n"
        "    COMPREPLY=()\n"
        "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$verbs --help --version\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    # --name=VALUE arrives as three words: --name, = and the value.\n"
        "    if [[ $cur == = ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "        cur=\n"
        "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    fi\n"
        "    case $prev in\n"
        "        --format)\n"
        "            COMPREPLY=($(compgen -W '" +
        formats +
        "' -- \"$cur\"))\n"
        "            return ;;\n";
    // An empty list would leave a bare ")" in the case statement, a syntax error that would break
    // the whole script.
    if (!fileOptions.empty()) {
        text += "        " + fileOptions +
                ")\n"
                "            compopt -o filenames 2>/dev/null\n"
                "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                "            return ;;\n";
    }
    // These values cannot be guessed, so the branch returns with COMPREPLY still empty.
    if (!valueOptions.empty()) {
        text += "        " + valueOptions +
                ")\n"
                "            return ;;\n";
    }
    text +=
        "    esac\n"
        "    local options\n"
        "    case ${COMP_WORDS[1]} in\n";
    // One case branch per verb, holding the options whose bits are set in its row; a verb with
    // none still offers --help.
    for (const VerbRow& verb : VerbTable()) {
        std::string options;
        for (const OptionRow& option : OptionTable()) {
            if ((verb.Options & OptionBit(option.Id)) != 0) {
                options.append(option.Name).append(" ");
            }
        }
        text += "        " + std::string(verb.Name) + ") options='" + options + "--help' ;;\n";
    }
    // An unknown verb returns here with no suggestions. The help test below is reached only
    // because the verb table has a row of that name.
    text +=
        "        *) return ;;\n"
        "    esac\n"
        "    if [[ ${COMP_WORDS[1]} == help ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$verbs\" -- \"$cur\"))\n"
        "    elif [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "    else\n"
        "        compopt -o filenames 2>/dev/null\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -F _sovrelin_tool sovrelin-tool\n";
    return text;
}

int RunCompletion(const Arguments& arguments)
{
    // With no operand the bash script is printed as well; the emptiness test must come first, as
    // front() needs an element.
    if (!arguments.Operands.empty() && arguments.Operands.front() != "bash") {
        return InputError("completion: only bash is supported, not '" + Shown(arguments.Operands.front()) + "'");
    }
    Emit(Output(), BashCompletion());
    return Success;
}

}  // namespace sovrelin::tool
