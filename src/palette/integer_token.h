// The integer forms of a palette file: decimal with an optional sign, and
// hexadecimal after "$", "x", "X", "0x" or "0X", taken as 32-bit two's complement.
#pragma once

#include <cstdint>
#include <string_view>

namespace sovrelin {

// The value of a hexadecimal digit 0-9, A-F or a-f; -1 for any other byte.
int HexDigitValue(char c);

// False for any token that is not one of the forms or is out of its range.
bool ParseIntegerToken(std::string_view token, std::int32_t& value);

}  // namespace sovrelin
