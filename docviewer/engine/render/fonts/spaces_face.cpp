// The built-in spaces face, the last fallback of every handle: it gives the Unicode space
// characters their widths in any font whose faces lack them. It has no outlines.
#include "font_internal.h"

namespace {

// Builds a face whose glyph numbers are indexes into kSpaces: the mapping callback turns a
// character into its index, and the advance callback turns that index back into a width. Entry 0
// stands for the missing glyph, so the search starts at 1 and new characters go after it. The two
// callbacks must keep agreeing on this order.
const struct {
    char16_t code;
    int32_t width; /* 1/16384 em */
} kSpaces[] = {{0x0000, 0},    {0x2000, 8192}, {0x2001, 16384}, {0x2002, 8192}, {0x2003, 16384}, {0x2004, 5461},
               {0x2005, 4096}, {0x2006, 2730}, {0x200B, 0},     {0x205F, 3640}, {0x2060, 0},     {0xFEFF, 0}};
const int kSpaceCount = int(sizeof kSpaces / sizeof kSpaces[0]);

int spacesCharMap(FontFace *, const char16_t *codes, int32_t count, int32_t faceIndex, uint16_t *glyphs,
                  uint8_t *faceIndices, int32_t *remaining)
{
    for (int32_t i = 0; i < count && *remaining > 0; i++) {
        // A nonzero glyph is already mapped, so it keeps its face.
        if (glyphs[i])
            continue;
        for (int k = 1; k < kSpaceCount; k++) {
            if (kSpaces[k].code == codes[i]) {
                glyphs[i] = uint16_t(k);
                // The low three bits hold the face index and the upper five are kept: 0x4A with
                // face 3 becomes 0x4B.
                faceIndices[i] = uint8_t((faceIndices[i] & ~7) | faceIndex);
                --*remaining;
                break;
            }
        }
    }
    return 0;
}

int spacesAdvances(FontFace *, const uint16_t *glyphs, const char16_t *, int32_t count, int32_t faceIndex,
                   const uint8_t *faceIndices, int32_t *bearings, int32_t *advances)
{
    for (int32_t i = 0; i < count; i++) {
        // Entries of other faces stay untouched in the shared arrays.
        if ((faceIndices[i] & 7) != faceIndex)
            continue;
        bearings[i] = 0;
        advances[i] = glyphs[i] < kSpaceCount ? kSpaces[glyphs[i]].width : 0;
    }
    return 0;
}

int spacesOutline(FontFace *, uint16_t, GlyphOutline **out)
{
    *out = nullptr;
    return 0;
}

} // namespace

int FontEngine_createSpacesFace(Engine_Context *ctx, FontFace **out)
{
    FontFace *f = nullptr;
    int rc = FontFace_create(ctx, FACE_KIND_SPACES, 0, nullptr, &f);
    if (!rc)
        rc = FontFace_setName("%DrovanFont{Spaces}%", f);
    if (rc) {
        // On failure *out is left unwritten.
        FontFace_destroy(f);
        return rc;
    }
    f->style = FONT_WEIGHT_REGULAR;
    f->cmapKind = CMAP_KIND_UNICODE;
    // 16384 units per em, the scale of kSpaces, so 5461 is a third of an em.
    f->unitsPerEm = 0x4000;
    f->charMap = spacesCharMap;
    f->advances = spacesAdvances;
    f->outline = spacesOutline;
    FontFace_applyDefaults(f);
    *out = f;
    return 0;
}
