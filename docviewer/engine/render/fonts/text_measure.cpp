// Character mapping across a handle's faces, and measuring: the extent of a run, and with a width
// limit how many characters fit, measured in growing chunks for long runs.
#include <algorithm>
#include <cstring>

#include "charset.h"
#include "font_internal.h"
#include "pal_mem.h"

namespace {

bool isWhite(char16_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Adobe's Symbol font gives some of its glyphs private-use codes (the serif and sans-serif
// copyright, registered and trademark signs, the radical and arrow extenders, the pieces of tall
// brackets, braces and integrals), which is how documents name them. A face without those codes
// draws the standard character of the same shape instead of a missing-glyph box; 0 for any other
// code.
char16_t symbolStandIn(char16_t c)
{
    static const char16_t kF6D9[3] = {0x00A9, 0x00AE, 0x2122};
    static const char16_t kF8E5[26] = {
        0x203E, 0x2502, 0x2500, 0x00AE, 0x00A9, 0x2122,         /* radical, arrow extenders (as box lines); sans signs */
        0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3,         /* left parenthesis and bracket pieces */
        0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x23AE,                 /* left brace pieces, brace and integral extenders */
        0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6,         /* right parenthesis and bracket pieces */
        0x23AB, 0x23AC, 0x23AD,                                 /* right brace pieces */
    };
    if (c >= 0xF6D9 && c <= 0xF6DB)
        return kF6D9[c - 0xF6D9];
    if (c >= 0xF8E5 && c <= 0xF8FE)
        return kF8E5[c - 0xF8E5];
    return 0;
}

// A symbol font's own code stored as U+F000 plus the code (U+F020 to U+F0FF) becomes the
// character its encoding gives that code: Symbol's and ZapfDingbats' as PDF files read them,
// Wingdings' as the Word agent reads it; 0 for any other character or a code without one.
char16_t ownCodeCharacter(const Font *font, char16_t c)
{
    if (c < 0xF020 || c > 0xF0FF)
        return 0;
    switch (font->ownCodes) {
    case FONT_OWN_CODES_SYMBOL: return FontEncoding_symbol[c - 0xF000];
    case FONT_OWN_CODES_DINGBATS: return FontEncoding_dingbats[c - 0xF000];
    case FONT_OWN_CODES_WINGDINGS: {
        const uint16_t *table = Charset_singleByteTable(CHARSET_WINGDINGS);
        const char16_t u = table ? char16_t(table[c - 0xF000]) : 0;
        return u == 0xFFFD ? 0 : u;
    }
    default: return 0;
    }
}

// Each face of the handle in turn maps the characters no face before it had.
int mapByFaces(Font *font, FontMapping &m, int32_t count, int32_t *remaining)
{
    for (int32_t f = 0; f < font->count && *remaining > 0; f++) {
        FontFace *face = font->inst[f]->face;
        if (!face->charMap)
            continue;
        const int32_t before = *remaining;
        if (int rc = face->charMap(face, m.text, count, f, m.glyphs, m.faceIndices, remaining))
            return rc;
        if (*remaining != before)
            m.facesUsed |= 1u << f;
    }
    return 0;
}

// Characters no face has that the rule gives another character are mapped again as that
// character (the work copy of the text takes it, so advances and kerning see the character drawn).
int mapAgain(Font *font, FontMapping &m, int32_t count, int32_t *remaining, char16_t (*rule)(const Font *, char16_t))
{
    bool any = false;
    for (int32_t i = 0; i < count; i++) {
        if (m.glyphs[i] != 0)
            continue;
        if (const char16_t s = rule(font, m.text[i])) {
            m.text[i] = s;
            any = true;
        }
    }
    return any ? mapByFaces(font, m, count, remaining) : 0;
}

int ensureWork(FontEngine *fe, int32_t count)
{
    // text, glyphs, bearings, advances, face indices
    const size_t need = ((size_t(count) * 13 + 127) / 128) * 128;
    if (need <= fe->workSize)
        return 0;
    auto *w = static_cast<uint8_t *>(Pal_Mem_realloc(fe->work, need));
    if (!w) {
        Pal_Mem_free(fe->work);
        fe->work = nullptr;
        fe->workSize = 0;
        return 1;
    }
    fe->work = w;
    fe->workSize = need;
    return 0;
}

int32_t vertical(int32_t size, int32_t v) { return int32_t(int64_t(size) * v / 0x120000); }

struct Measured {
    int32_t pen;       /* face units */
    int32_t fitting;
};

void walk(const FontMapping &m, int32_t count, int32_t letter, int32_t word, int64_t maxUnits, Measured &out)
{
    int64_t pen = 0;
    int32_t i = 0;
    for (; i < count; i++) {
        const int32_t a = m.advances[i];
        if (!a)
            continue;
        const int64_t next = pen + a + letter + (m.text[i] == ' ' ? word : 0);
        if (next > maxUnits)
            break;
        pen = next;
    }
    out.pen = int32_t(pen);
    out.fitting = i;
}

int measureOnce(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, int32_t maxWidth,
                const char16_t *text, int32_t count, int32_t letterSpacing, int32_t wordSpacing, int32_t *fitting,
                Rect *box)
{
    FontMapping m;
    int rc = Font_mapText(font, flags, text, count, &m);
    if (rc)
        return rc;
    const int32_t s = Font_scaleOf(size);
    if (s <= 0) {
        *box = Rect{0, 0, 1, 1};
        if (fitting)
            *fitting = 0;
        return 0;
    }
    const int32_t letter = int32_t(int64_t(letterSpacing) * 65536 / s);
    const int32_t word = int32_t(int64_t(wordSpacing) * 65536 / s);
    const Matrix &M = font->matrix;
    int64_t maxUnits = INT64_MAX;
    if (maxWidth != FONT_NO_WIDTH_LIMIT) {
        int64_t w = maxWidth;
        if (M.a != 0x10000 && M.a != 0)
            w = (w * 65536 + M.a / 2) / M.a;
        maxUnits = ((w * 16384 + s - 1) / s) * 4;
    }
    Measured r{};
    walk(m, count, letter, word, maxUnits, r);
    if (fitting)
        *fitting = r.fitting;
    const int32_t width = Font_fixedMul(r.pen, s);
    int32_t top = 0, bottom = 0;
    for (int32_t i = 0; i < font->count; i++) {
        if (!(m.facesUsed & (1u << i)))
            continue;
        const FontFace *f = font->inst[i]->face;
        top = std::max<int32_t>(top, int16_t(f->ascent));
        bottom = std::min<int32_t>(bottom, int16_t(f->descent));
    }
    top = vertical(size, top);
    bottom = vertical(size, bottom);
    const int32_t left = count && m.advances[0] == 0 ? -Font_fixedMul(4096, s) : 0;
    if ((flags & FONT_TEXT_DECORATIONS) && font->count) {
        const FontFace *f0 = font->inst[0]->face;
        int32_t t = deco ? deco->thickness : 0;
        if (t <= 0)
            t = vertical(size, f0->underlineThickness);
        if (flags & FONT_TEXT_OVERLINE)
            top = std::max(top, vertical(size, f0->decorationTop) + t);
        if ((flags & FONT_TEXT_UNDERLINE) && deco && deco->underlineCount > 0)
            bottom = std::min(bottom, vertical(size, f0->underlinePos) - t * (2 * deco->underlineCount - 1));
    }
    Rect b{left, Font_fixedMul(bottom, M.d), Font_fixedMul(width, M.a), Font_fixedMul(top, M.d)};
    if (b.x1 == b.x0)
        b.x1 = b.x0 + 1;
    if (b.y1 == b.y0)
        b.y1 = b.y0 + 1;
    *box = b;
    return 0;
}

int measureUnlocked(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, int32_t maxWidth,
                    const char16_t *text, int32_t count, int32_t letterSpacing, int32_t wordSpacing, int32_t *fitting,
                    Rect *box)
{
    if (!text || count <= 0) {
        *box = Rect{0, 0, 0, 0};
        if (fitting)
            *fitting = 0;
        return 0;
    }
    int32_t chunk = count;
    if (maxWidth != FONT_NO_WIDTH_LIMIT && count > 50 && font->count) {
        const int32_t v = font->inst[0]->face->avgCharWidth;
        if (v > 0 && size > 0) {
            int64_t c = int64_t(maxWidth) * 0x120000 / (int64_t(v) * size);
            c += c / 4;
            chunk = int32_t(c < 50 ? 50 : c > count ? count : c);
        }
    }
    for (;;) {
        int32_t fit = 0;
        int rc = measureOnce(font, size, flags, deco, maxWidth, text, chunk, letterSpacing, wordSpacing, &fit, box);
        if (rc)
            return rc;
        if (fit < chunk || chunk >= count) {
            if (fitting)
                *fitting = fit;
            return 0;
        }
        chunk = chunk > count / 2 ? count : chunk * 2;
    }
}

} // namespace

int Font_mapText(Font *font, uint32_t flags, const char16_t *text, int32_t count, FontMapping *out)
{
    FontEngine *fe = font->engine;
    if (ensureWork(fe, count))
        return 1;
    FontMapping m;
    m.text = reinterpret_cast<char16_t *>(fe->work);
    m.glyphs = reinterpret_cast<uint16_t *>(m.text + count);
    m.faceIndices = reinterpret_cast<uint8_t *>(m.glyphs + count);
    // The 32-bit arrays sit after the byte array, on a 4-byte boundary.
    uintptr_t at = reinterpret_cast<uintptr_t>(m.faceIndices + count);
    at = (at + 3) & ~uintptr_t(3);
    m.bearings = reinterpret_cast<int32_t *>(at);
    m.advances = m.bearings + count;
    m.count = count;
    m.facesUsed = 0;
    memcpy(m.text, text, sizeof(char16_t) * size_t(count));
    memset(m.glyphs, 0, sizeof(uint16_t) * size_t(count));
    memset(m.faceIndices, 0, size_t(count));
    memset(m.bearings, 0, sizeof(int32_t) * size_t(count));
    memset(m.advances, 0, sizeof(int32_t) * size_t(count));
    int32_t remaining = count;
    if (flags & FONT_TEXT_COLLAPSE_SPACE) {
        for (int32_t i = 0; i < count; i++) {
            if (!isWhite(m.text[i]))
                continue;
            m.text[i] = ' ';
            while (i + 1 < count && isWhite(m.text[i + 1])) {
                m.glyphs[++i] = FONT_GLYPH_NONE;
                remaining--;
            }
        }
    }
    for (int32_t i = 0; i < count; i++) {
        const char16_t c = m.text[i];
        if (m.glyphs[i] != FONT_GLYPH_NONE &&
            (c == 0x200E || c == 0x200F || (i == count - 1 && (c == 0x200C || c == 0x200D)))) {
            m.glyphs[i] = FONT_GLYPH_NONE;
            remaining--;
        }
    }
    if (int rc = mapByFaces(font, m, count, &remaining))
        return rc;
    // A symbol font's own codes first: Symbol's pieces among them then find their stand-ins.
    if (remaining > 0 && font->ownCodes) {
        if (int rc = mapAgain(font, m, count, &remaining, ownCodeCharacter))
            return rc;
    }
    // A face with a standard font's widths measures a stand-in as the character it stands for
    // (the serif copyright sign, not Symbol's own code 0xA9): it keeps the text as it was.
    struct Owned {
        char16_t *p = nullptr;
        ~Owned() { Pal_Mem_free(p); }
    } standard;
    if (remaining > 0) {
        bool metrics = false;
        for (int32_t f = 0; f < font->count; f++)
            metrics |= font->inst[f]->face->kind == FACE_KIND_SYNTH_METRICS;
        if (metrics) {
            standard.p = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * size_t(count)));
            if (!standard.p)
                return 1;
            memcpy(standard.p, m.text, sizeof(char16_t) * size_t(count));
        }
        if (int rc = mapAgain(font, m, count, &remaining, [](const Font *, char16_t c) { return symbolStandIn(c); }))
            return rc;
    }
    auto textFor = [&](const FontFace *face) {
        return standard.p && face->kind == FACE_KIND_SYNTH_METRICS ? standard.p : m.text;
    };
    if (remaining > 0)
        m.facesUsed |= 1;
    if (font->altered && font->altered->advances) {
        int rc = font->altered->advances(font->altered, m.glyphs, m.text, count, -1, m.faceIndices, m.bearings,
                                         m.advances);
        if (rc)
            return rc;
    } else {
        for (int32_t f = 0; f < font->count; f++) {
            FontFace *face = font->inst[f]->face;
            if (!(m.facesUsed & (1u << f)) || !face->advances)
                continue;
            int rc = face->advances(face, m.glyphs, textFor(face), count, f, m.faceIndices, m.bearings, m.advances);
            if (rc)
                return rc;
        }
    }
    if ((flags & FONT_TEXT_KERN) && count >= 2) {
        for (int32_t f = 0; f < font->count; f++) {
            FontFace *face = font->inst[f]->face;
            if (!(m.facesUsed & (1u << f)) || !face->kerning)
                continue;
            int rc = face->kerning(face, m.glyphs, textFor(face), count, f, m.faceIndices, m.advances);
            if (rc)
                return rc;
        }
    }
    *out = m;
    return 0;
}

int Font_measureText(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, int32_t maxWidth,
                     const char16_t *text, int32_t count, int32_t letterSpacing, int32_t wordSpacing,
                     int32_t *fitting, Rect *box)
{
    if (!font || !box)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(font->engine);
    int rc = measureUnlocked(font, size, flags, deco, maxWidth, text, count, letterSpacing, wordSpacing, fitting, box);
    FontEngine_unlock(font->engine);
    return rc;
}

int Font_measureTextBox(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, const char16_t *text,
                        int32_t count, int32_t letterSpacing, int32_t wordSpacing, const Matrix *matrix, Rect *box)
{
    if (!font || !box)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(font->engine);
    int rc = measureUnlocked(font, size, flags, deco, FONT_NO_WIDTH_LIMIT, text, count, letterSpacing, wordSpacing,
                             nullptr, box);
    FontEngine_unlock(font->engine);
    if (!rc && matrix) {
        Point corners[4];
        Rect_toCorners(box, corners);
        Matrix_transformPoints(corners, 4, corners, matrix);
        Rect_includePoints(box, corners, 4, 1);
    }
    return rc;
}

int Font_getAscentDescent(Font *font, int32_t size, int32_t *ascent, int32_t *descent)
{
    if (!font || !ascent || !descent)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(font->engine);
    const FontFace *f = font->count ? font->inst[0]->face : nullptr;
    *ascent = f ? vertical(size, f->ascent) : 0;
    *descent = f ? vertical(size, f->descent) : 0;
    FontEngine_unlock(font->engine);
    return 0;
}

int32_t Font_subSuperScale(Font *, int32_t kind, int32_t value)
{
    const int32_t f = kind == 0 || kind == 2 ? 39322 : kind == 1 ? 182 : kind == 3 ? 501 : 65536;
    return Font_fixedMul(value, f);
}
