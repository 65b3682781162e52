#pragma once
// Faces that documents build at run time: synthesised faces that collect the glyphs of an
// embedded font program, altered faces that lend a system face a document's widths, and the code
// table of a TrueType face loaded from memory. The PDF agent builds them; the font engine owns
// them once added (FontEngine_addFace, FontEngine_addAlterFace) until FontEngine_removeFace.
#include <cstdint>

#include "font.h"
#include "glyph_outline.h"

// A width given in 1/1000 em, as documents give them.
typedef struct FontWidth {
    uint16_t code;
    int16_t advance;
    int16_t bearing;
} FontWidth;

// ---- Synthesised faces ----
// name is not kept; the face is named "drovanEmbedded:Forge:<address>".
int Forge_createFace(Engine_Context *ctx, const char *name, uint16_t unitsPerEm, int32_t fillRule, FontFace **out);
// Takes the outline over (a path code). Code 0 with glyphs present replaces glyph 0.
int Forge_addGlyph(FontFace *face, uint16_t code, GlyphOutline *outline, int32_t bearing, int32_t advance);
// Glyph 0 becomes invisible with these metrics.
int Forge_setNotdef(FontFace *face, int32_t bearing, int32_t advance);
int Forge_getName(FontFace *face, char *buffer, size_t length);

// ---- Altered faces ----
// Matches the names as Font_open does and derives an altered face from the best face's root.
int FontEngine_createAlterFace(Engine_Context *ctx, const char *const *names, int32_t nameCount, uint32_t style,
                               FontFace **out);
int FontFace_setDefaultWidth(FontFace *face, const FontWidth *width);
int FontFace_setWidths(FontFace *face, const FontWidth *widths, int32_t count);
// Finalises the face (name, routines, sorted widths) and adds it to the engine's faces.
int FontEngine_addAlterFace(Engine_Context *ctx, FontFace *face);

// A face its creator gives up before the engine owns it.
void FontFace_destroy(FontFace *face);

// ---- Code tables of memory TrueType faces ----
// codes[g] is the character code of glyph g (0: none); count at most the face's glyph count.
int TrueTypeFace_setGlyphCodes(FontFace *face, const uint16_t *codes, int32_t count);
// Synthesised faces and faces with a code table: the number of mapped codes (-1 when none) and
// the code of one entry.
int32_t FontFace_glyphCount(FontFace *face);
int32_t FontFace_glyphCode(FontFace *face, int32_t index);
// The glyphs the face's character map gives the codes (0 where it has none).
int FontFace_mapCharacters(FontFace *face, const char16_t *codes, int32_t count, uint16_t *glyphs);

// ---- Names and a creator's translation ----
int FontFace_setName(const char *name, FontFace *face);
int FontFace_getName(FontFace *face, char *buffer, size_t length);
int FontFace_setCharMap(Engine_Context *ctx, FontFace *face, void *data, void *routine, void (*release)(void *));
