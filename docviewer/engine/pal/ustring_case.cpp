// Simple case mapping below U+0180, where the mapped character also lies below U+0180.
#include "ustring.h"

int Pal_toLower(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0xC0 || c >= 0x180)
        return c;
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 32;
    if (c < 0x100)
        return c;
    if (c == 0x130)
        return 'i';
    if (c <= 0x137)
        return (c & 1) ? c : c + 1;
    if (c >= 0x139 && c <= 0x148)
        return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177)
        return (c & 1) ? c : c + 1;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x179 && c <= 0x17E)
        return (c & 1) ? c + 1 : c;
    return c;
}

int Pal_toUpper(int c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c < 0xE0 || c >= 0x180)
        return c;
    if (c <= 0xFE)
        return c == 0xF7 ? c : c - 32;
    if (c == 0xFF)
        return 0x178;
    if (c < 0x100)
        return c;
    if (c == 0x131)
        return 'I';
    if (c <= 0x137)
        return (c & 1) ? c - 1 : c;
    if (c >= 0x13A && c <= 0x148)
        return (c & 1) ? c : c - 1;
    if (c >= 0x14B && c <= 0x177)
        return (c & 1) ? c - 1 : c;
    if (c >= 0x17A && c <= 0x17E)
        return (c & 1) ? c : c - 1;
    if (c == 0x17F)
        return 'S';
    return c;
}

int Pal_toLowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int Pal_toUpperAscii(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int Pal_isUpperAscii(int c) { return c >= 'A' && c <= 'Z'; }
int Pal_isLowerAscii(int c) { return c >= 'a' && c <= 'z'; }
