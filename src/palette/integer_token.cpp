/*
 * Converts one token to a signed 32-bit value. ParseIntegerToken chooses the base from the prefix
 * and passes the digits to ParseHex or the whole token to ParseDecimal. Both store the result only
 * on success, so a refused token leaves value unchanged.
 */
#include "palette/integer_token.h"

#include <cstddef>

namespace sovrelin {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

namespace {

bool ParseHex(std::string_view digits, std::int32_t& value)
{
    if (digits.empty()) {
        return false;
    }
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return false;
        }
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
        // Testing after each digit keeps the 64-bit sum from overflowing however long the token
        // is, while leading zeros remain harmless.
        if (magnitude > 0xFFFFFFFFU) {
            return false;
        }
    }
    // The bit pattern is kept, so "$FFFFFFFF" gives -1 and "$80000000" gives -2147483648.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    return true;
}

bool ParseDecimal(std::string_view token, std::int32_t& value)
{
    // Calling front needs a non-empty token, which ParseIntegerToken has checked.
    const bool negative = token.front() == '-';
    if (token.front() == '-' || token.front() == '+') {
        token.remove_prefix(1);
    }
    if (token.empty()) {
        return false;
    }
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" refused.
    const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
    std::int64_t magnitude = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            return false;
        }
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

bool ParseIntegerToken(std::string_view token, std::int32_t& value)
{
    if (token.empty()) {
        return false;
    }
    if (token.front() == '$' || token.front() == 'x' || token.front() == 'X') {
        return ParseHex(token.substr(1), value);
    }
    // A sign before the prefix is not matched here, so "-0x10" goes to ParseDecimal and fails at
    // the "x".
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        return ParseHex(token.substr(2), value);
    }
    return ParseDecimal(token, value);
}

}  // namespace sovrelin
