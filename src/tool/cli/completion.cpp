/*
 * Builds the bash completion script as one string and prints it for the completion verb.
 * BashCompletion first walks the option and verb tables and sorts the options by what may follow
 * them: one of a few words, a file name, or a free value. It then writes the fixed shell functions
 * with those lists spliced in as case arms. When the script runs, the word before the cursor is
 * tried against the option arms first; if no arm returns, the verb's option names or its operands
 * are completed.
 */
#include "tool/cli/completion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tool/base/tool_text.h"
#include "tool/cli/verb_table.h"
#include "tool/palettes/palette_formats.h"

namespace sovrelin::tool {

// Table text goes into the script unescaped, as case patterns and inside single quotes, so verb
// names, option names and value words must hold no blanks, quotes or shell pattern characters.
std::string BashCompletion()
{
    std::string verbs;
    for (const VerbRow& verb : VerbTable()) {
        verbs.append(verbs.empty() ? "" : " ").append(verb.Name);
    }
    // Each of these becomes part of one shell case on the previous word. The first two hold
    // patterns joined by "|", the last whole arms. An option without a value, such as --plain,
    // enters none of them, so the word after it is completed as an operand or option.
    std::string fileOptions;
    std::string valueOptions;
    std::string wordOptions;
    for (const OptionRow& option : OptionTable()) {
        // The verbs that take one of a few words for the option, each list once.
        std::vector<std::pair<std::string, std::string>> lists;
        for (const VerbRow& verb : VerbTable()) {
            if ((verb.Options & OptionBit(option.Id)) == 0 || OptionWords(option, verb).empty()) {
                continue;
            }
            // The joined words serve both as the key for grouping verbs and as the list handed to
            // compgen. For --to this gives two groups: decode|import|from-image with the palette
            // formats, and preview with the preview forms.
            const std::string words = Joined(OptionWords(option, verb), " ");
            const auto same =
                std::find_if(lists.begin(), lists.end(), [&](const auto& list) { return list.second == words; });
            if (same == lists.end()) {
                lists.emplace_back(std::string(verb.Name), words);
            } else {
                same->first.append("|").append(verb.Name);
            }
        }
        if (!lists.empty()) {
            // An optional value is completed after "=" only; after a blank
            // the word is an operand, as the parser takes it.
            const bool optional = !option.Bare.empty();
            // With --dither=or the shell sees three words, equals is 1 and the modes are offered.
            // With --dither pic it stays empty, and continue ends the one-pass loop, so pic is
            // completed as a file name.
            wordOptions += "        " + std::string(option.Name) + ")\n" +
                           (optional ? "            [[ -n $equals ]] || continue\n" : "") +
                           "            case ${COMP_WORDS[1]} in\n";
            // Here verbs is one group's pattern and hides the full verb list declared above.
            for (const auto& [verbs, words] : lists) {
                wordOptions.append("                ")
                    .append(verbs)
                    .append(") COMPREPLY=($(compgen -W '")
                    .append(words)
                    .append("' -- \"$cur\")) ;;\n");
            }
            // The return also covers a verb that is in none of the groups: COMPREPLY was emptied
            // at the start, so nothing is offered.
            wordOptions += "            esac\n            return ;;\n";
        } else if (option.Value == "FILE" || option.Value == "PALETTE") {
            // The value's placeholder in the option table decides this: FILE and PALETTE get file
            // names, which gives --template|--keep. Renaming a placeholder there changes the
            // completion.
            fileOptions.append(fileOptions.empty() ? "" : "|").append(option.Name);
        } else if (!option.Value.empty()) {
            // A number, colour or other free text has no candidates; its arm returns at once so
            // that file names are not offered in its place.
            valueOptions.append(valueOptions.empty() ? "" : "|").append(option.Name);
        }
    }
    std::string text =
        "# bash completion for sovrelin-tool, made by 'sovrelin-tool completion bash'\n"
        "\n"
        "# The word as typed, with its quotes and backslashes taken off, so that a\n"
        "# name with blanks, quotes or backslashes is looked up as the name it is.\n"
        "_sovrelin_tool_dequoted()\n"
        "{\n"
        "    local word=$1 out= i c quote=\n"
        "    for ((i = 0; i < ${#word}; i++)); do\n"
        "        c=${word:i:1}\n"
        "        if [[ -z $quote && ( $c == \"'\" || $c == '\"' ) ]]; then\n"
        "            quote=$c\n"
        "        elif [[ -n $quote && $c == \"$quote\" ]]; then\n"
        "            quote=\n"
        "        elif [[ $c == '\\' && $quote != \"'\" && $((i + 1)) -lt ${#word} ]]; then\n"
        "            i=$((i + 1))\n"
        "            out+=${word:i:1}\n"
        "        else\n"
        "            out+=$c\n"
        "        fi\n"
        "    done\n"
        "    printf '%s' \"$out\"\n"
        "}\n"
        "\n"
        "# File names, each whole (one a line, never split or globbed); readline\n"
        "# quotes them and ends a folder with /.\n"
        "_sovrelin_tool_files()\n"
        "{\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    mapfile -t COMPREPLY < <(compgen -f -- \"$(_sovrelin_tool_dequoted \"$1\")\")\n"
        "}\n"
        "\n"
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
        "    local equals=\n"
        "    if [[ $cur == = ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "        cur=\n"
        "        equals=1\n"
        "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "        equals=1\n"
        "    fi\n"
        "    # A loop of one pass, which an option's arm may leave to complete as usual.\n"
        "    for _ in 1; do\n"
        "    case $prev in\n" +
        wordOptions;
    // An arm with an empty pattern would be a syntax error in bash, so each of these two arms is
    // written only when it has options.
    if (!fileOptions.empty()) {
        text += "        " + fileOptions +
                ")\n"
                "            _sovrelin_tool_files \"$cur\"\n"
                "            return ;;\n";
    }
    if (!valueOptions.empty()) {
        text += "        " + valueOptions +
                ")\n"
                "            return ;;\n";
    }
    text +=
        "    esac\n"
        "    done\n"
        "    local options\n"
        "    case ${COMP_WORDS[1]} in\n";
    // One arm a verb, with the options its mask allows. --help is in no table row and is added by
    // hand, so lint, which has no options, still offers it.
    for (const VerbRow& verb : VerbTable()) {
        std::string options;
        for (const OptionRow& option : OptionTable()) {
            if ((verb.Options & OptionBit(option.Id)) != 0) {
                options.append(option.Name).append(" ");
            }
        }
        text += "        " + std::string(verb.Name) + ") options='" + options + "--help' ;;\n";
    }
    text +=
        "        *) return ;;\n"
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "    elif [[ ${COMP_WORDS[1]} == help ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$verbs\" -- \"$cur\"))\n"
        "    elif [[ ${COMP_WORDS[1]} == completion ]]; then\n"
        "        COMPREPLY=($(compgen -W bash -- \"$cur\"))\n"
        "    else\n"
        "        _sovrelin_tool_files \"$cur\"\n"
        "    fi\n"
        "}\n"
        "complete -F _sovrelin_tool sovrelin-tool\n";
    return text;
}

int RunCompletion(const Arguments& arguments)
{
    // No operand means bash as well.
    if (!arguments.Operands.empty() && arguments.Operands.front() != "bash") {
        return InputError("completion: only bash is supported, not '" + Shown(arguments.Operands.front()) + "'");
    }
    Emit(Output(), BashCompletion());
    return Success;
}

}  // namespace sovrelin::tool
