#include "tool/verbs/verbs.h"

#include "tool/base/tool_text.h"

namespace sovrelin::tool {

int InputError(const std::string& text)
{
    Complain(text);
    return Trouble;
}

}  // namespace sovrelin::tool
