// A character's glyph outline as a path in document units, for whoever needs the shape of text
// rather than its pixels (clipping to text, for one). The glyph is the one drawing would pick,
// through the handle's chain of faces, and it is scaled and placed exactly as drawing places it.
#include <algorithm>
#include <cstdint>

#include "font_internal.h"

namespace {

// The handle's glyph of code as a new path in face units; an empty path when there is none.
int faceUnitPath(Font *font, char16_t code, int32_t *upem, Path **out)
{
    FontMapping m;
    int rc = Font_mapText(font, 0, &code, 1, &m);
    if (rc)
        return rc;
    const int32_t j = m.faceIndices[0] & 7;
    GlyphOutline *outline = nullptr;
    if (m.glyphs[0] != FONT_GLYPH_NONE && j < font->count && font->inst[j]) {
        FontFace *face = font->inst[j]->face;
        if (face->outline && (rc = face->outline(face, m.glyphs[0], &outline)))
            return rc;
    }
    const FontFace *face = j < font->count && font->inst[j] ? font->inst[j]->face : nullptr;
    *upem = face && face->unitsPerEm ? face->unitsPerEm : 2048;
    rc = GlyphOutline_toPath(outline, out);
    GlyphOutline_destroy(outline);
    return rc;
}

} // namespace

int Font_getGlyphPath(Font *font, int32_t size, char16_t code, const Matrix *matrix, Path **out)
{
    if (!out)
        return FONT_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (!font)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(font->engine);
    int32_t upem = 0;
    Path *path = nullptr;
    int rc = faceUnitPath(font, code, &upem, &path);
    FontEngine_unlock(font->engine);
    if (rc)
        return rc;
    const int32_t s = Font_scaleOf(size);
    if (s <= 0) {
        Path_reset(path);
    } else if (!Path_isEmpty(path)) {
        // s is four times the em in document units (16.16), so a face unit is s / (4 * upem).
        const int32_t unit = int32_t(std::min<int64_t>((int64_t(s) << 14) / upem, INT32_MAX));
        Matrix T{unit, 0, 0, unit, 0, 0};
        Matrix M = font->matrix;
        if (matrix)
            Matrix_concat(&M, matrix);
        Matrix_concat(&T, &M);
        if ((rc = Path_transform(path, path, &T))) {
            Path_destroy(path);
            return rc;
        }
    }
    *out = path;
    return 0;
}
