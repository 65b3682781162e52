// The face record every face kind shares: creation (plain or derived from a base face), the
// defaults of unset metrics, names and the character-code translation kept for a face's creator.
#include <cstring>

#include "font_internal.h"
#include "font_reader.h"
#include "pal_mem.h"
#include "ustring.h"

// Allocates the record behind a face and manages what hangs on it: its users, its parent link, its
// names and the translation a creator installs. A derived face copies its base's metrics and
// counts as one of the base's users until FontFace_destroy gives that use back. Metrics start as
// FONT_METRIC_UNSET so that FontFace_applyDefaults can tell a missing value from a real zero.
// Names are kept as one colon-separated string, which FontName_matches searches item by item.
int FontFace_create(Engine_Context *ctx, int32_t kind, int32_t fillRule, FontFace *base, FontFace **out)
{
    *out = nullptr;
    auto *f = static_cast<FontFace *>(Pal_Mem_calloc(1, sizeof(FontFace)));
    if (!f)
        return 1;
    f->ctx = ctx;
    f->kind = kind;
    f->fillRule = fillRule;
    f->ascent = f->descent = f->underlinePos = f->underlineThickness = f->decorationTop = FONT_METRIC_UNSET;
    f->kerning = FontFace_noKerning;
    if (base) {
        // Only the base's count rises; the new face itself starts with no users.
        base->users++;
        f->parent = base;
        f->ctx = base->ctx;
        f->cmapKind = base->cmapKind;
        f->style = base->style;
        f->headFlags = base->headFlags;
        f->unitsPerEm = base->unitsPerEm;
        f->glyphCount = base->glyphCount;
        f->pendingGlyphs = base->pendingGlyphs;
        f->underlinePos = base->underlinePos;
        f->underlineThickness = base->underlineThickness;
        f->decorationTop = base->decorationTop;
        f->ascent = base->ascent;
        f->descent = base->descent;
        memcpy(f->bbox, base->bbox, sizeof f->bbox);
    }
    *out = f;
    return 0;
}

void FontFace_addUser(FontFace *face) { face->users++; }

void FontFace_dropUser(FontFace *face)
{
    // The last user closes the reader but leaves the record alive; freeing that is left to
    // FontFace_destroy. A count already at 0 stays there.
    if (face->users > 0 && --face->users == 0 && face->reader)
        FontReader_close(face->reader);
}

void FontFace_destroy(FontFace *face)
{
    if (!face)
        return;
    if (face->parent)
        FontFace_dropUser(face->parent);
    if (face->xlatRelease)
        face->xlatRelease(face->xlatData);
    Pal_Mem_free(face->name);
    // Cleared because the kind's own destroy routine below still receives the record.
    face->name = nullptr;
    if (face->destroy)
        face->destroy(face);
    else
        Pal_Mem_free(face);
}

void FontFace_applyDefaults(FontFace *face)
{
    if (face->underlinePos == FONT_METRIC_UNSET)
        face->underlinePos = FONT_DEFAULT_UNDERLINE_POS;
    if (face->underlineThickness == FONT_METRIC_UNSET)
        face->underlineThickness = FONT_DEFAULT_UNDERLINE_THICKNESS;
    if (face->decorationTop == FONT_METRIC_UNSET)
        face->decorationTop = FONT_DEFAULT_DECORATION_TOP;
    if (face->ascent == FONT_METRIC_UNSET)
        face->ascent = FONT_DEFAULT_ASCENT;
    if (face->descent == FONT_METRIC_UNSET)
        face->descent = FONT_DEFAULT_DESCENT;
    face->lineGap = 0;
    // A box left zeroed by creation counts as empty (0 <= 0). It has to be repaired before the
    // height test below, which may read it.
    if (face->bbox[2] <= face->bbox[0] || face->bbox[3] <= face->bbox[1]) {
        static const int32_t box[4] = {-9312, -5024, 33232, 16496};
        memcpy(face->bbox, box, sizeof box);
    }
    // If ascent and descent are both 0, the height is 0 and the box edges step in: 16496 and -5024
    // when the box was just replaced.
    if (face->ascent - face->descent <= 0) {
        face->ascent = face->bbox[3];
        face->descent = face->bbox[1];
    }
}

int FontFace_setName(const char *name, FontFace *face)
{
    char *copy = nullptr;
    if (name) {
        size_t n = strlen(name);
        if (n > FONT_NAME_MAX)
            n = FONT_NAME_MAX;
        // Copying before the old name is freed keeps that name if allocation fails. A null name
        // skips the copy and clears the face's name.
        copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
        if (!copy)
            return 1;
        memcpy(copy, name, n);
        copy[n] = 0;
    }
    Pal_Mem_free(face->name);
    face->name = copy;
    return 0;
}

int FontFace_getName(FontFace *face, char *buffer, size_t length)
{
    if (!length)
        return 0;
    strncpy(buffer, face->name ? face->name : "", length);
    buffer[length - 1] = 0;
    return 0;
}

int FontFace_appendName(FontFace *face, const char *text)
{
    const size_t old = face->name ? strlen(face->name) : 0;
    const size_t add = strlen(text);
    // "Abc" plus "Def" gives 3 + 1 + 3 = 7, stored as "Abc:Def" in 8 bytes; a first name gets no
    // colon.
    const size_t total = old + (old ? 1 : 0) + add;
    if (total > FONT_NAME_APPEND_MAX)
        return 0;
    char *n = static_cast<char *>(Pal_Mem_realloc(face->name, total + 1));
    if (!n)
        return 1;
    if (old)
        n[old] = ':';
    memcpy(n + old + (old ? 1 : 0), text, add);
    n[total] = 0;
    face->name = n;
    return 0;
}

int FontFace_setCharMap(Engine_Context *ctx, FontFace *face, void *data, void *routine, void (*release)(void *))
{
    if (!ctx || !face)
        return 0;
    FontEngine *fe = FontEngine_of(ctx);
    if (fe)
        FontEngine_lock(fe);
    // The face owns data through release, which runs here on replacement or in FontFace_destroy.
    // The three fields change under one lock, so they stay a matching set.
    if (face->xlatRelease)
        face->xlatRelease(face->xlatData);
    face->xlatData = data;
    face->xlatFn = routine;
    face->xlatRelease = release;
    if (fe)
        FontEngine_unlock(fe);
    return 0;
}

int FontFace_mapCharacters(FontFace *face, const char16_t *codes, int32_t count, uint16_t *glyphs)
{
    if (!face || count < 0 || (count && (!codes || !glyphs)))
        return FONT_ERR_BAD_ARGUMENT;
    // Zeroing first means that codes without a glyph, or a face without a character map, read as
    // glyph 0.
    memset(glyphs, 0, sizeof(uint16_t) * size_t(count));
    if (!face->charMap || !count)
        return 0;
    auto *indices = static_cast<uint8_t *>(Pal_Mem_calloc(size_t(count), 1));
    if (!indices)
        return 1;
    FontEngine *fe = FontEngine_of(face->ctx);
    if (fe)
        FontEngine_lock(fe);
    int32_t remaining = count;
    const int rc = face->charMap(face, codes, count, 0, glyphs, indices, &remaining);
    if (fe)
        FontEngine_unlock(fe);
    Pal_Mem_free(indices);
    return rc;
}

// Fills the kerning slot of a new face, so the pointer is set even for kinds without kerning.
int FontFace_noKerning(FontFace *, const uint16_t *, const char16_t *, int32_t, int32_t, const uint8_t *, int32_t *)
{
    return 0;
}

int FontName_matches(const char *faceName, const char *request, size_t requestLength)
{
    if (!faceName || !*faceName || !request || !requestLength)
        return FONT_NO_MATCH;
    const char *p = faceName;
    while (*p) {
        const char *end = strchr(p, ':');
        const size_t len = end ? size_t(end - p) : strlen(p);
        // Whole items are compared, ignoring case: in "Abc:Def" the request "Def" matches and "De"
        // does not. A match is 0 so that FontEngine_lookupFamily can add the result to a style
        // distance.
        if (len == requestLength && !Pal_strnicmp(p, request, len))
            return 0;
        if (!end)
            break;
        p = end + 1;
    }
    return FONT_NO_MATCH;
}
