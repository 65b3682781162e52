#pragma once
// Glyph names of one PDF font that name no standard character: each gets a private-use code, so
// the font program's glyphs and the font dictionary's Differences agree on it.
#include <cstdint>

typedef struct PdfGlyphNames PdfGlyphNames;

int PdfGlyphNames_create(PdfGlyphNames **out);
void PdfGlyphNames_destroy(PdfGlyphNames *names);
// The character of a glyph name: a standard one, else the name's private-use code, made when
// create is set (0 when not found, when the private codes are used up, or out of memory).
char16_t PdfGlyphNames_lookup(PdfGlyphNames *names, const char *name, int create);
