#pragma once
// Glyph names of one PDF font that name no standard character: each gets a private-use code, so
// the font program's glyphs and the font dictionary's Differences agree on it.
#include <cstdint>

typedef struct GlyphNameMap GlyphNameMap;

int GlyphNames_createMap(GlyphNameMap **out);
void GlyphNames_destroyMap(GlyphNameMap *names);
// The character of a glyph name: a standard one, else the name's private-use code, made when
// create is set (0 when not found, when the private codes are used up, or out of memory).
char16_t GlyphNames_lookup(GlyphNameMap *names, const char *name, int create);
