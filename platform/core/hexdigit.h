#pragma once
// Hexadecimal digits read and written. Plat_hexDigit is the value of one digit ('0'-'9', 'a'-'f',
// 'A'-'F'), or -1 for anything else: the one reader every parser that meets hex digits uses
// (percent escapes, character references, colours, quoted-printable, stream filters), whatever
// its character type. Negative values (a signed char above 0x7f, EOF) are no digit.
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

// The digit that writes v (0-15): upper case, as percent escapes, quoted-printable and shown octets
// have it, unless lower is asked for.
constexpr char Plat_hexChar(unsigned v, bool lower = false)
{
    return (lower ? "0123456789abcdef" : "0123456789ABCDEF")[v & 15];
}
