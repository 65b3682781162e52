#pragma once
// HTML character references ("&amp;", "&#150;", "&#x41;") decoded in place in UTF-16 text.
#include <cstddef>
#include <cstdint>

typedef struct CharRef_Entity {
    const char *name;
    uint8_t length;
    uint32_t codePoint;
    uint8_t noSemicolon; /* may appear without the closing ";" */
} CharRef_Entity;

extern const CharRef_Entity CharRef_entities[];
extern const size_t CharRef_entityCount;

// Rewrites text in place; the result is never longer. Characters above U+FFFF become a surrogate
// pair; surrogates and values above U+10FFFF become U+FFFD.
void CharRef_decode(char16_t *text, size_t length, size_t *newLength);
// Replaces a unit from 127 to 159 by its windows-1252 character; returns the old unit.
char16_t CharRef_fixC1(char16_t *unit);
const CharRef_Entity *CharRef_findExact(const char16_t *name, size_t length);
// The entity whose name is the longest prefix of text (up to end), or null.
const CharRef_Entity *CharRef_findPrefix(const char16_t *text, const char16_t *end);
