#include "io/io_status.h"

#include <array>
#include <cstring>

namespace sovrelin {

int IoStatus = 0;

void NoteFailure(int code)
{
    if (code != 0) {
        IoStatus = code;
    }
}

// Kept out of line so that its return address is the position of the test in
// the caller.
__attribute__((noinline)) void TestStatus()
{
    if (IoStatus == 0) {
        return;
    }
    const int code = IoStatus;
    IoStatus = 0;
    throw IoFailure{code, __builtin_return_address(0)};
}

namespace {

CodeText Fixed(std::string_view text)
{
    CodeText result{};
    std::memcpy(result.Bytes, text.data(), text.size());
    result.Size = text.size();
    return result;
}

}  // namespace

CodeText MessageTextOf(int code)
{
    switch (code) {
    case ErrorFileNotFound: return Fixed("File not found");
    case ErrorPathNotFound: return Fixed("Invalid filename");
    case ErrorTooManyOpenFiles: return Fixed("Too many open files");
    case ErrorAccessDenied: return Fixed("File access denied");
    case ErrorReadNothing: return Fixed("Read beyond end of file");
    case ErrorWroteNothing: return Fixed("Disk full");
    case ErrorInvalidNumber: return Fixed("Invalid numeric input");
    default: break;
    }
    CodeText result = Fixed("I/O error ");
    // Digits are produced backwards from the magnitude, taken as unsigned so
    // that the most negative code does not overflow.
    std::array<char, 12> digits{};
    std::size_t count = 0;
    auto magnitude = code < 0 ? 0U - static_cast<unsigned>(code) : static_cast<unsigned>(code);
    do {
        digits.at(count++) = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (code < 0) {
        result.Bytes[result.Size++] = '-';
    }
    while (count > 0) {
        result.Bytes[result.Size++] = digits.at(--count);
    }
    return result;
}

}  // namespace sovrelin
