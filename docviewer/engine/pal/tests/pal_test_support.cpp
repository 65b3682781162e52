/*
 * Converts strings unit by unit, decoding nothing.
 */
#include "pal_test_support.h"

std::u16string u16(const char *s)
{
    std::u16string r;
    // Unsigned, so byte 0xE9 becomes 0x00E9, not sign-extended.
    for (; *s; s++)
        r.push_back((unsigned char)*s);
    return r;
}

std::string narrow(const char16_t *s)
{
    std::string r;
    // Null gives an empty string.
    for (; s && *s; s++)
        r.push_back(*s < 128 ? (char)*s : '?');
    return r;
}
