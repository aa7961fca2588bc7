// The scripted platform as the tool's file tests start from it: an input
// palette, and an old output where the test asks for one.
#pragma once

#include <string>

#include "fake/fake_platform.h"
#include "tool/base/tool_text.h"

namespace sovrelin::tool {

// The temporary name the first write of the scripted process takes, and the
// bytes the tests write.
inline const std::string Temporary = ".sovrelin-tool-4242-0.tmp";
inline const std::string NewBytes = "JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n";

inline void Prepare(bool existing)
{
    fake::Reset();
    ResetChannels();
    fake::AddFile("in.gpl", "GIMP Palette\n1 2 3\n");
    if (existing) {
        fake::AddFile("out.pal", "old");
        fake::TheWorld().Files["out.pal"].Mode = 0600;
    }
}

}  // namespace sovrelin::tool
