#include "tool/verbs/operand_order.h"

#include <algorithm>

#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/verbs/file_kind.h"
#include "tool/verbs/replacement.h"

namespace sovrelin::tool {

namespace {

// What the file of a name is, looked at without changing it: a device or
// a pipe is never read, as that would take what it holds from the verb.
struct LookedAt {
    bool Exists = false;
    bool Regular = false;
    bool Folder = false;
    KindOfFile Kind;
};

LookedAt LookAt(const std::string& name)
{
    LookedAt seen;
    platform::PathInfo info;
    // Standard input is there, and is not looked into: it is read once.
    if (name == StandardInputName) {
        seen.Exists = true;
        return seen;
    }
    if (platform::LookUpPath(name.c_str(), info) != 0 || info.Kind == platform::PathKind::Missing) {
        return seen;
    }
    seen.Exists = true;
    seen.Regular = info.Kind == platform::PathKind::RegularFile;
    seen.Folder = info.Kind == platform::PathKind::Directory;
    if (seen.Regular) {
        ReadKindOf(name, seen.Kind);
    }
    return seen;
}

// Whether what was seen is what a place of this kind takes. A file that
// could not be looked at, a device or a pipe, fits any input's place.
bool Fits(const Arguments& arguments, const LookedAt& seen, OperandKind place)
{
    if (place == OperandKind::Out) {
        return !seen.Exists || (seen.Folder && arguments.IntoFolder) || (!seen.Regular && !seen.Folder) ||
               (seen.Regular && Replaceable(arguments, seen.Kind));
    }
    if (!seen.Exists || seen.Folder) {
        return false;
    }
    if (!seen.Regular) {
        return true;
    }
    switch (place) {
    case OperandKind::Image: return seen.Kind.Kind == FileKind::Image;
    case OperandKind::Palette: return seen.Kind.Kind == FileKind::Palette;
    case OperandKind::Picture: return seen.Kind.Kind == FileKind::Picture;
    case OperandKind::Out:
    case OperandKind::Word: break;
    }
    return true;
}

// Whether what was seen is of the kind a place takes, whoever wrote it: for
// OUT, a palette or a PNG picture.
bool OfTheKind(const Arguments& arguments, const LookedAt& seen, OperandKind place)
{
    if (place != OperandKind::Out) {
        return Fits(arguments, seen, place);
    }
    return seen.Exists && seen.Regular &&
           seen.Kind.Kind == (arguments.Writes == OutputKind::Png ? FileKind::Picture : FileKind::Palette);
}

// Short words for what a file is, where two files of different kinds are
// named side by side.
std::string_view ShortWords(FileKind kind)
{
    switch (kind) {
    case FileKind::Image: return "an image";
    case FileKind::Palette: return "a palette";
    case FileKind::Picture: return "a picture";
    case FileKind::Empty: return "an empty file";
    case FileKind::RawPreview: return "a raw preview";
    case FileKind::CHeader: return "a C header";
    case FileKind::Unknown: break;
    }
    return "a file";
}

}  // namespace

std::string OperandOrderProblem(const Arguments& arguments)
{
    const std::size_t count = std::min(arguments.Operands.size(), arguments.Kinds.size());
    std::vector<LookedAt> seen(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (arguments.Kinds[i] != OperandKind::Word) {
            seen[i] = LookAt(arguments.Operands[i]);
        }
    }
    const std::string usage = std::string(arguments.Verb) + " " + std::string(arguments.Usage);
    for (std::size_t j = 0; j < count; ++j) {
        const OperandKind placeJ = arguments.Kinds[j];
        // An empty file fits no input and any output: it tells nothing of the order.
        if (placeJ == OperandKind::Word || Fits(arguments, seen[j], placeJ) || seen[j].Kind.Kind == FileKind::Empty) {
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const OperandKind placeI = arguments.Kinds[i];
            // The one out of place would fit the other's place, and the other
            // fits this one's, or is out of place too and of this one's kind.
            if (i == j || placeI == OperandKind::Word || placeI == placeJ || !seen[j].Exists ||
                !Fits(arguments, seen[j], placeI) ||
                !(Fits(arguments, seen[i], placeJ) ||
                  (!Fits(arguments, seen[i], placeI) && OfTheKind(arguments, seen[i], placeJ)))) {
                continue;
            }
            const std::string& a = arguments.Operands[std::min(i, j)];
            const std::string& b = arguments.Operands[std::max(i, j)];
            const LookedAt& seenA = seen[std::min(i, j)];
            const LookedAt& seenB = seen[std::max(i, j)];
            if (!seenA.Exists || !seenB.Exists) {
                // OUT given before the inputs: the name that is not there yet.
                const std::string& out = seenA.Exists ? b : a;
                return Shown(out) + " is where " + std::string(arguments.Verb) + " writes; it goes last: " + usage;
            }
            std::string_view wordsA = ShortWords(seenA.Kind.Kind);
            std::string_view wordsB = ShortWords(seenB.Kind.Kind);
            if (wordsA == wordsB) {
                wordsA = seenA.Kind.Detail;
                wordsB = seenB.Kind.Detail;
            }
            return Shown(a) + " is " + std::string(wordsA) + " and " + Shown(b) + " " + std::string(wordsB) +
                   ": the operands look swapped: " + usage;
        }
    }
    return {};
}

}  // namespace sovrelin::tool
