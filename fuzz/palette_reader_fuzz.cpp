// Fuzz target: the palette reader over a palette file of arbitrary bytes. It
// must never store outside the palette area, never read past the end it has
// met, and fail only at a token that is not an integer; and read the same
// bytes to the same image with a read log as without one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake/fake_platform.h"
#include "image/firmware_image.h"
#include "io/io_status.h"
#include "palette/palette_reader.h"
#include "palette/palette_text_file.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sovrelin;
    fake::Reset();
    IoStatus = 0;
    ClearImage();
    const bool rotate = size > 0 && (data[0] & 1U) != 0;
    fake::AddFile("p.pal", std::string(reinterpret_cast<const char*>(data), size));

    // The outcome: 0 read, 1 not JASC-PAL, 2 a token that is not an integer.
    const auto read = [&](ReadLog* log, LineText& header) {
        PaletteTextFile file;
        OpenPaletteFile(file, "p.pal");
        file.Log = log;
        int outcome = 0;
        try {
            outcome = ReadPalette(file, rotate, header) == PaletteOutcome::FormatMismatch ? 1 : 0;
        } catch (const IoFailure& failure) {
            Require(failure.Code == ErrorInvalidNumber);
            outcome = 2;
        }
        ClosePaletteFile(file);
        Require(IoStatus == 0);
        return outcome;
    };
    ReadLog log;
    LineText loggedHeader;
    const int logged = read(&log, loggedHeader);
    const auto loggedImage = FirmwareImage;
    ClearImage();
    fake::TheWorld().Calls.clear();

    LineText header;
    const int outcome = read(nullptr, header);
    const bool mismatch = outcome == 1;
    Require(logged == outcome);
    Require(loggedHeader.View() == header.View());
    Require(loggedImage == FirmwareImage);
    Require(log.Entries.size() <= PaletteEntryCount);

    Require(mismatch == !HasPaletteMarker(header.View()));
    Require(header.View().find('\n') == std::string::npos);
    Require(header.Size <= size);
    for (std::size_t i = 0; i < TemplateAreaSize; ++i) {
        Require(FirmwareImage.at(i) == 0);
    }
    // Blocks of 128 bytes, each read once, and no read after the one that met
    // the end.
    std::size_t reads = 0;
    for (const auto& call : fake::TheWorld().Calls) {
        if (call.Kind == fake::Call::Read) {
            Require(call.Size == PaletteBlockSize);
            ++reads;
        }
    }
    Require(reads <= (size + PaletteBlockSize - 1) / PaletteBlockSize + 1);
    return 0;
}
