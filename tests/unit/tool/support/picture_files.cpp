/*
 * Builds pictures in memory, so that the tool's readers meet bytes the tool itself did not write.
 * PNG and JPEG come from library encoders set up here, while BMP and GIF are put together field by
 * field on top of PutLittle. Each builder takes tightly packed rows, top row first, and hands back
 * the whole file as a byte vector. Recrc works on a finished PNG: a test alters a chunk's bytes
 * first and calls it afterwards, and it relies on Crc for the new sum.
 */
#include "tool/support/picture_files.h"

#include <cstdio>
#include <cstdlib>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace sovrelin::tool {

namespace {

// stb may hand over its output in pieces, so each call appends to the vector that context points
// to.
void Collect(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

}  // namespace

std::vector<std::uint8_t> PngOf(const std::vector<std::uint8_t>& pixels, int width, int height, int channels)
{
    std::vector<std::uint8_t> bytes;
    // The last argument is the distance in bytes between rows, so pixels must hold width *
    // channels * height bytes. When the writer fails it never calls Collect, and the result stays
    // empty.
    stbi_write_png_to_func(Collect, &bytes, width, height, channels, pixels.data(), width * channels);
    return bytes;
}

std::uint32_t Crc(const std::uint8_t* data, std::size_t size)
{
    // PNG's CRC-32 bit by bit, so that the check does not lean on zlib's table.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        // The lowest bit goes first, which is why the shifts run right and the polynomial is in
        // its reflected form. For empty input the two inversions cancel and the result is 0.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? 0xEDB88320U ^ (crc >> 1U) : crc >> 1U;
        }
    }
    return crc ^ 0xFFFFFFFFU;
}

// A PNG's chunk after a change, its CRC made right again.
void Recrc(std::vector<std::uint8_t>& png, std::size_t chunk)
{
    // The chunk offset points at the big-endian length field, and length counts the data alone.
    const std::size_t length = static_cast<std::size_t>(png[chunk]) << 24U |
                               static_cast<std::size_t>(png[chunk + 1]) << 16U |
                               static_cast<std::size_t>(png[chunk + 2]) << 8U | png[chunk + 3];
    // The sum covers the 4 type bytes and the data, not the length. For an IHDR at offset 8 with
    // 13 bytes of data, bytes 12 to 28 are summed and the CRC lands at 29 to 32.
    const std::uint32_t crc = Crc(png.data() + chunk + 4, length + 4);
    for (std::size_t i = 0; i < 4; ++i) {
        png[chunk + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
}

// A JPEG of the pixels (RGB, row by row), made by libjpeg's encoder.
std::vector<std::uint8_t> JpegOf(const std::vector<std::uint8_t>& rgb, unsigned width, unsigned height,
                                 bool progressive, const std::vector<jpeg_scan_info>& scans, bool arithmetic, bool cmyk)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before the compressor is created, since creation
    // already reports through it. libjpeg's standard handler ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and a zero size, libjpeg allocates the memory itself, and the caller has
    // to free it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    const unsigned channels = cmyk ? 4 : 3;
    info.input_components = static_cast<int>(channels);
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before. They also overwrite the coding
    // settings, so quality, scans and arithmetic coding come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, cmyk ? 100 : 90, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    // A given script replaces the one from jpeg_simple_progression. The compressor keeps a pointer
    // into scans, which must therefore outlive the compression.
    if (!scans.empty()) {
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    info.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row;
    while (info.next_scanline < height) {
        // libjpeg wants a pointer to non-const samples, hence the copy of each row.
        // jpeg_write_scanlines advances next_scanline, which ends the loop.
        row.assign(rgb.begin() + info.next_scanline * width * channels,
                   rgb.begin() + (info.next_scanline + 1) * width * channels);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // out and size are final once jpeg_finish_compress has run; the bytes are copied before the
    // buffer is freed.
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Appends the low count bytes of value, lowest first, and drops the higher ones: 54 in 4 bytes
// becomes 36 00 00 00. Count may be at most 8, the width of value.
void PutLittle(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t count)
{
    for (std::size_t b = 0; b < count; ++b) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
}

// A 24-bit BMP of the pixels (RGB, row by row from the top), bottom-up as most are.
std::vector<std::uint8_t> BmpOf(const std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height)
{
    // BMP rows fill whole groups of 4 bytes: a width of 3 needs 9 bytes and takes 12.
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes{'B', 'M'};
    PutLittle(bytes, 54 + stride * height, 4);
    PutLittle(bytes, 0, 4);
    // The pixels start after the 14-byte file header and the 40-byte info header.
    PutLittle(bytes, 54, 4);
    for (const std::size_t field : {std::size_t{40}, width, height}) {
        PutLittle(bytes, field, 4);
    }
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, 24, 2);
    for (int field = 0; field < 6; ++field) {
        PutLittle(bytes, 0, 4);
    }
    // A positive height means that the bottom row is stored first. Testing before the decrement
    // lets the unsigned y reach 0 without wrapping.
    for (std::size_t y = height; y-- > 0;) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* const pixel = &rgb[3 * (y * width + x)];
            bytes.insert(bytes.end(), {pixel[2], pixel[1], pixel[0]});
        }
        bytes.resize(bytes.size() + stride - width * 3);
    }
    return bytes;
}

// A GIF of one image of 8-bit indices into its global table, its LZW data
// with a clear code every 250 codes so that the codes stay 9 bits wide.
std::vector<std::uint8_t> GifOf(const std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& table,
                                std::size_t width, std::size_t height)
{
    std::vector<std::uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a'};
    PutLittle(bytes, width, 2);
    PutLittle(bytes, height, 2);
    bytes.insert(bytes.end(), {0xF7, 0, 0});
    std::vector<std::uint8_t> colours = table;
    // The header announces 256 colours, so a shorter table is filled up with black and a longer
    // one is cut.
    colours.resize(768);
    bytes.insert(bytes.end(), colours.begin(), colours.end());
    bytes.push_back(0x2C);
    for (const std::size_t field : {std::size_t{0}, std::size_t{0}, width, height}) {
        PutLittle(bytes, field, 2);
    }
    bytes.push_back(0);
    std::vector<unsigned> codes{256};
    for (std::size_t n = 0; n < indices.size(); ++n) {
        // A decoder adds no entry for the first code after a clear. 250 codes thus add 249
        // entries, 258 to 506, which stays below the 512 where codes would grow to 10 bits.
        if (n > 0 && n % 250 == 0) {
            codes.push_back(256);
        }
        codes.push_back(indices[n]);
    }
    codes.push_back(257);
    std::vector<std::uint8_t> data((codes.size() * 9 + 7) / 8);
    for (std::size_t n = 0; n < codes.size(); ++n) {
        for (std::size_t bit = 0; bit < 9; ++bit) {
            if ((codes[n] >> bit & 1U) != 0) {
                // Codes are packed from the lowest bit up and run across bytes: code 1 starts at
                // bit 9, which is bit 1 of byte 1.
                data[(n * 9 + bit) / 8] |= static_cast<std::uint8_t>(1U << ((n * 9 + bit) % 8));
            }
        }
    }
    // The minimum code size of 8 makes 256 the clear code, 257 the end code and 9 bits the first
    // width.
    bytes.push_back(8);
    // The data goes out in blocks of up to 255 bytes, each behind its length; the zero after the
    // loop closes the series.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t count = std::min<std::size_t>(255, data.size() - at);
        bytes.push_back(static_cast<std::uint8_t>(count));
        bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    bytes.insert(bytes.end(), {0, ';'});
    return bytes;
}

// Takes three draws a colour and keeps the low 8 bits of each. Braces fix the order of the draws,
// so the same generator state gives the same palette, and colours may repeat.
std::vector<Colour> RandomPalette(std::mt19937& random, std::size_t size)
{
    std::vector<Colour> palette;
    for (std::size_t n = 0; n < size; ++n) {
        palette.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                           static_cast<std::uint8_t>(random())});
    }
    return palette;
}

}  // namespace sovrelin::tool
