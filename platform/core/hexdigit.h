#pragma once
// The value of one hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'), or -1 for anything else: the one
// reader every parser that meets hex digits uses (percent escapes, character references, colours,
// quoted-printable, stream filters), whatever its character type. Negative values (a signed char
// above 0x7f, EOF) are no digit.
//
// Readers differ in two ways, each a parameter here rather than a copy of the routine:
// - cases: quoted-printable as MHTML reads it takes only the upper-case digits its writers emit
//   (PLAT_HEX_UPPER), so "=3d" stays text; everyone else takes both.
// - notDigit: the answer for anything else. The mail decoder asks for 127, so a damaged escape
//   still gives a byte instead of stopping the text.
#include <cstdint>

enum { PLAT_HEX_ANY_CASE = 0, PLAT_HEX_UPPER = 1 };

constexpr int Plat_hexDigit(int64_t c, int cases = PLAT_HEX_ANY_CASE, int notDigit = -1)
{
    return c >= '0' && c <= '9'                             ? int(c - '0')
           : c >= 'A' && c <= 'F'                           ? int(c - 'A' + 10)
           : cases != PLAT_HEX_UPPER && c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
                                                             : notDigit;
}
