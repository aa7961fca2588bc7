// The template and output files, handled one byte per system call, and the
// template and output stages built on them.
#pragma once

#include "platform/platform.h"

namespace sovrelin {

inline constexpr const char* TemplateFileName = "vexa.bin";
inline constexpr const char* OutputFileName = "vexapal.bin";

struct ByteFile {
    const char* Name = nullptr;
    platform::FileHandle Handle = platform::NoFile;
    bool Open = false;
};

// The byte-file operations. None raises: a failure leaves its code in IoStatus.
void OpenByteFile(ByteFile& file, const char* name);
void CreateByteFile(ByteFile& file, const char* name);
// Asks for the position, then for the size, at every call; at the end when the
// position is not less than the size.
bool ByteFileAtEnd(const ByteFile& file);
void ReadFileByte(const ByteFile& file, std::uint8_t& destination);
void WriteFileByte(const ByteFile& file, std::uint8_t source);
// Marks the file closed before closing it, so a failed close still counts as closed.
void CloseByteFile(ByteFile& file);

// The stages, with their status tests.
ByteFile OpenTemplate();
// Fills the template area with at most MaxTemplateBytes bytes of the template.
void LoadTemplate(const ByteFile& file);
ByteFile CreateOutput();
// Writes the whole image, one byte per write, each tested before the next.
void WriteImage(const ByteFile& file);
// Cuts the open output to length 0, so that a failed image holds nothing to
// flash even when its removal is refused. A refusal goes unreported.
void EmptyOutput(const ByteFile& file);
// Empties, closes and removes an output that is still open when a failure
// leaves its stage. The failure is the one to report: the outcomes of these
// steps are dropped and the pending status is kept.
void DiscardOutput(ByteFile& file);
// Removes the closed output file. A refusal goes unreported: the run has its
// failure to show already.
void RemoveOutput();

}  // namespace sovrelin
