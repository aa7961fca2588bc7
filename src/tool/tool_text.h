// The companion tool's text channels: standard output and standard error,
// gathered and handed to the system in large pieces, with a failed write
// remembered for the exit status rather than raised; and the English reason
// for a system failure code.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sovrelin::tool {

struct TextChannel {
    platform::FileHandle Handle = platform::NoFile;
    bool Opened = false;
    bool Available = false;
    std::string Pending;
    int FailureCode = 0;  // the first failed write's code; nothing more is written after it
};

TextChannel& Output();
TextChannel& Errors();

// Hands all the bytes to the system; 0, or the failure's code (a device that
// takes fewer bytes than offered counts as failing).
int WriteAll(platform::FileHandle handle, std::string_view bytes);

void Emit(TextChannel& channel, std::string_view text);
// Hands everything pending to the system; false once any write has failed.
bool Flush(TextChannel& channel);

// "sovrelin-tool: " and the text, as a line on standard error.
void Complain(std::string_view text);

// What a failure code of the platform means, in a few plain words.
std::string ReasonOf(int code);

}  // namespace sovrelin::tool
