#pragma once
// The value of one hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'), or -1 for anything else: the one
// reader every parser that meets hex digits uses (percent escapes, character references, colours,
// quoted-printable, stream filters), whatever its character type. Negative values (a signed char
// above 0x7f, EOF) are no digit.
#include <cstdint>

constexpr int Plat_hexDigit(int64_t c)
{
    return c >= '0' && c <= '9'   ? int(c - '0')
           : c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? int(c - 'A' + 10)
                                  : -1;
}
