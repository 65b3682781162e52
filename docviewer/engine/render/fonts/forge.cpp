// Synthesised faces (the glyphs of embedded font programs, handed over one by one as path codes)
// and altered faces (a system face's glyphs with a document's widths).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "font_faces.h"
#include "font_internal.h"
#include "pal_mem.h"

namespace {

// Builds faces whose glyphs or widths come from the caller instead of a font file, and installs
// the functions that answer for them in the face's hooks. For a forged face, Forge_createFace sets
// up glyph 0, Forge_addGlyph appends glyphs as pending, and Forge_commit sorts them in; lookups by
// code, metric and outline see committed entries only. For an altered face, the width setters
// collect a table and FontEngine_addAlterFace sorts it and lists the face. Widths are stored in
// 1/16384 em in both cases, and both lookups are binary searches that depend on that sorting.
enum { FORGE_FIRST_CAPACITY = 8, FORGE_NOTDEF_ADVANCE = 12744, MAX_COMPOSITE_DEPTH = 4, ALTER_FIRST_CAPACITY = 256 };

// One glyph's metrics in 1/16384 em. The advance is unsigned, so it can hold widths up to just
// under 4 em.
struct ForgeMetric {
    uint16_t glyph;
    uint16_t advance;
    int16_t bearing;
};

// Three arrays of equal capacity. Entries below committed are visible; the next pending ones are
// stored but not yet searchable. After a commit chars is in code order, so its index is not a
// glyph id, whereas outlines is indexed by glyph id and metrics is ordered by it.
struct ForgeTables {
    uint32_t capacity, committed, pending;
    uint32_t *chars;          /* code << 16 | glyph */
    ForgeMetric *metrics;
    GlyphOutline **outlines;
};

// Widths by character code. The entries are in arrival order until FontEngine_addAlterFace sorts
// them; fallback serves the codes that have no entry.
struct AlterTable {
    uint32_t count, capacity;
    FontWidth fallback;       /* in 1/16384 em */
    FontWidth *entries;
};

ForgeTables *tablesOf(FontFace *f) { return static_cast<ForgeTables *>(f->outlines); }

// Scales to 1/16384 em: 500 of 1000 units gives 8192. A zero unitsPerEm counts as 1000. Results of
// 32768 and more wrap to negative, so users of an advance cast it back to uint16_t: 2000 of 1000
// becomes -32768 and then 32768 again.
int16_t toEm(int32_t v, uint32_t upem) { return int16_t(int64_t(v) * 16384 / int64_t(upem ? upem : 1000)); }

int growForge(ForgeTables *t, uint32_t need)
{
    // The capacity ends up strictly above need, so index need is usable: 0 gives 8, and 8 gives
    // 16.
    uint32_t cap = FORGE_FIRST_CAPACITY;
    while (cap <= need)
        cap *= 2;
    auto *c = static_cast<uint32_t *>(Pal_Mem_realloc(t->chars, 4 * size_t(cap)));
    if (!c)
        return 1;
    // Each new pointer is stored at once, since realloc may have freed the old block. The capacity
    // is raised only after all three succeed, so a failure part way leaves tables that still hold
    // their old number of entries.
    t->chars = c;
    auto *m = static_cast<ForgeMetric *>(Pal_Mem_realloc(t->metrics, sizeof(ForgeMetric) * size_t(cap)));
    if (!m)
        return 1;
    t->metrics = m;
    auto *o = static_cast<GlyphOutline **>(Pal_Mem_realloc(t->outlines, sizeof(GlyphOutline *) * size_t(cap)));
    if (!o)
        return 1;
    t->outlines = o;
    t->capacity = cap;
    return 0;
}

// Fills only the characters that have no glyph yet, so results found earlier in other faces stand,
// and stops as soon as remaining reaches zero.
int forgeCharMap(FontFace *face, const char16_t *codes, int32_t count, int32_t faceIndex, uint16_t *glyphs,
                 uint8_t *faceIndices, int32_t *remaining)
{
    const ForgeTables *t = tablesOf(face);
    for (int32_t i = 0; i < count && *remaining > 0; i++) {
        if (glyphs[i])
            continue;
        // Finds the first entry whose code is not below the wanted one; among entries with equal
        // codes this is the one added first.
        uint32_t lo = 0, hi = t->committed;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            const uint32_t c = t->chars[mid] >> 16;
            if (c < codes[i])
                lo = mid + 1;
            else
                hi = mid;
        }
        // An entry with glyph 0 does not count as a match, so the character stays open for another
        // face.
        if (lo < t->committed && (t->chars[lo] >> 16) == codes[i] && (t->chars[lo] & 0xFFFF)) {
            glyphs[i] = uint16_t(t->chars[lo] & 0xFFFF);
            // The low three bits hold the face index and the other bits are kept: 0x18 with face 2
            // becomes 0x1A.
            faceIndices[i] = uint8_t((faceIndices[i] & ~7) | faceIndex);
            --*remaining;
        }
    }
    return 0;
}

// Needs metrics in glyph order, and gives null for an id that is unknown or still pending.
const ForgeMetric *metricOf(const ForgeTables *t, uint32_t glyph)
{
    uint32_t lo = 0, hi = t->committed;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (t->metrics[mid].glyph < glyph)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < t->committed && t->metrics[lo].glyph == glyph ? &t->metrics[lo] : nullptr;
}

int forgeAdvances(FontFace *face, const uint16_t *glyphs, const char16_t *, int32_t count, int32_t faceIndex,
                  const uint8_t *faceIndices, int32_t *bearings, int32_t *advances)
{
    const ForgeTables *t = tablesOf(face);
    for (int32_t i = 0; i < count; i++) {
        // Glyphs assigned to another face are skipped, leaving their output slots untouched.
        if ((faceIndices[i] & 7) != faceIndex)
            continue;
        const ForgeMetric *m = glyphs[i] == FONT_GLYPH_NONE ? nullptr : metricOf(t, glyphs[i]);
        bearings[i] = m ? m->bearing : 0;
        advances[i] = m ? m->advance : 0;
    }
    return 0;
}

// Looks up a single code through forgeCharMap. An unmapped code leaves *glyph at 0, which callers
// then treat as glyph 0.
int mapOne(FontFace *face, uint16_t code, uint16_t *glyph)
{
    const char16_t c = code;
    uint8_t idx = 0;
    int32_t remaining = 1;
    *glyph = 0;
    return forgeCharMap(face, &c, 1, 0, glyph, &idx, &remaining);
}

// Declared ahead because expand and expandComposite call each other; depth counts the nesting.
int expand(FontFace *face, uint16_t glyph, int depth, GlyphOutline **out);

// A stored composite: the base and accent characters' outlines merged at the stored offset.
int expandComposite(FontFace *face, const uint8_t *v, int depth, GlyphOutline **out)
{
    // Stops a composite that refers to itself, directly or through others. The requested glyph has
    // depth 0 and its parts depth 1; a composite reached at depth 4 is an error.
    if (depth >= MAX_COMPOSITE_DEPTH)
        return FONT_ERR_COMPOSITE;
    // Eight bytes, low byte first: base code, accent code, x offset, y offset. The first two are
    // character codes, not glyph ids, so they must go through the character map.
    const uint16_t base = uint16_t(v[0] | v[1] << 8), accent = uint16_t(v[2] | v[3] << 8);
    const int16_t dx = int16_t(v[4] | v[5] << 8), dy = int16_t(v[6] | v[7] << 8);
    uint16_t bg = 0, ag = 0;
    mapOne(face, base, &bg);
    mapOne(face, accent, &ag);
    GlyphOutline *b = nullptr, *a = nullptr;
    int rc = expand(face, bg, depth + 1, &b);
    if (!rc)
        rc = expand(face, ag, depth + 1, &a);
    // The merge goes into the base outline. If the accent has no outline the base is returned
    // alone, and if the base has none the result is null.
    if (!rc && b && a)
        rc = GlyphOutline_mergeComposite(b, a, dx, dy);
    GlyphOutline_destroy(a);
    if (rc) {
        GlyphOutline_destroy(b);
        return rc;
    }
    *out = b;
    return 0;
}

int expand(FontFace *face, uint16_t glyph, int depth, GlyphOutline **out)
{
    *out = nullptr;
    const ForgeTables *t = tablesOf(face);
    // A glyph that is out of range, pending or without an outline yields null with a zero return
    // code: nothing to draw is not an error.
    if (glyph >= t->committed || !t->outlines[glyph])
        return 0;
    const GlyphOutline *stored = t->outlines[glyph];
    const size_t len = GlyphOutline_length(stored);
    const uint8_t *p = stored->buffer;
    // A composite is recognised only as the first element: one opcode byte plus the eight bytes
    // that expandComposite reads.
    if (len >= 9 && (p[0] & 0x0F) == GLYPH_OP_COMPOSITE)
        return expandComposite(face, p + 1, depth, out);
    GlyphOutline *o = nullptr;
    if (GlyphOutline_create(&o, GLYPH_OUTLINE_CODE))
        return 1;
    // Copy the drawing elements through the end; resets, composites and calls are left behind.
    size_t at = 0;
    int rc = 0;
    // Reads operand k of the current element, either as two bytes, low byte first, or as one
    // signed byte. Wide bytes 00 01 give 256; the narrow byte F0 gives -16.
    auto value = [&](size_t k, bool wide) { return wide ? int32_t(int16_t(p[at + 1 + 2 * k] | p[at + 2 + 2 * k] << 8)) : int32_t(int8_t(p[at + 1 + k])); };
    while (at < len && !rc) {
        const uint8_t op = p[at] & 0x0F;
        const bool wide = p[at] & GLYPH_OP_WIDE;
        // The size is the opcode byte plus the operands. A curve has six, so 1 + 6 = 7 bytes
        // narrow and 1 + 12 = 13 wide.
        size_t size = 1;
        if (op == GLYPH_OP_MOVE || op == GLYPH_OP_LINE)
            size = wide ? 5 : 3;
        else if (op == GLYPH_OP_CURVE)
            size = wide ? 13 : 7;
        else if (op == GLYPH_OP_COMPOSITE)
            size = 9;
        else if (op == GLYPH_OP_CALL)
            size = 5;
        // An element cut off by the end of the buffer is dropped, and the outline is finished with
        // what came before it.
        if (at + size > len || op == GLYPH_OP_END)
            break;
        if (op == GLYPH_OP_MOVE)
            rc = GlyphOutline_moveTo(o, value(0, wide), value(1, wide));
        else if (op == GLYPH_OP_LINE)
            rc = GlyphOutline_lineTo(o, value(0, wide), value(1, wide));
        else if (op == GLYPH_OP_CURVE)
            rc = GlyphOutline_curveTo(o, value(0, wide), value(1, wide), value(2, wide), value(3, wide), value(4, wide),
                                      value(5, wide));
        else if (op == GLYPH_OP_CLOSE)
            rc = GlyphOutline_closePath(o);
        at += size;
    }
    if (!rc)
        rc = GlyphOutline_finish(o);
    if (rc) {
        GlyphOutline_destroy(o);
        return rc;
    }
    *out = o;
    return 0;
}

// Hands out a newly built outline that the caller owns; the stored one stays in the table.
int forgeOutline(FontFace *face, uint16_t glyph, GlyphOutline **out) { return expand(face, glyph, 0, out); }

void destroyForge(FontFace *face)
{
    ForgeTables *t = tablesOf(face);
    if (t) {
        // Pending outlines are included, because the table owns them from the moment they are
        // added.
        for (uint32_t i = 0; i < t->committed + t->pending; i++)
            GlyphOutline_destroy(t->outlines[i]);
        Pal_Mem_free(t->chars);
        Pal_Mem_free(t->metrics);
        Pal_Mem_free(t->outlines);
        Pal_Mem_free(t);
    }
    Pal_Mem_free(face);
}

// Builds the first outline of glyph 0: a rectangular frame 32 units thick.
int hollowBox(GlyphOutline **out)
{
    GlyphOutline *o = nullptr;
    if (GlyphOutline_create(&o, GLYPH_OUTLINE_CODE))
        return 1;
    int rc = GlyphOutline_moveTo(o, 256, 0);
    // The steps are relative. From (256, 0) the outer path runs through (256, 1280) and (1280,
    // 1280) to (1280, 0).
    static const int32_t outer[][2] = {{0, 1280}, {1024, 0}, {0, -1280}};
    static const int32_t inner[][2] = {{960, 0}, {0, 1216}, {-960, 0}};
    for (auto &v : outer)
        rc = rc ? rc : GlyphOutline_lineTo(o, v[0], v[1]);
    rc = rc ? rc : GlyphOutline_closePath(o);
    // This move counts from the last drawn point, not from the start of the closed path: (1280, 0)
    // plus (-992, 32) is (288, 32). The inner path runs the opposite way round, so the middle
    // stays empty under the nonzero rule as well as the even-odd rule.
    rc = rc ? rc : GlyphOutline_moveTo(o, -992, 32);
    for (auto &v : inner)
        rc = rc ? rc : GlyphOutline_lineTo(o, v[0], v[1]);
    rc = rc ? rc : GlyphOutline_closePath(o);
    rc = rc ? rc : GlyphOutline_finish(o);
    if (rc) {
        GlyphOutline_destroy(o);
        return 1;
    }
    *out = o;
    return 0;
}

AlterTable *alterOf(FontFace *f) { return static_cast<AlterTable *>(f->kindData); }

// Widths are found by character code; the glyph ids play no part. Without a table every width is
// 0.
int alterAdvances(FontFace *face, const uint16_t *, const char16_t *codes, int32_t count, int32_t,
                  const uint8_t *, int32_t *bearings, int32_t *advances)
{
    const AlterTable *t = alterOf(face);
    for (int32_t i = 0; i < count; i++) {
        if (!t) {
            bearings[i] = advances[i] = 0;
            continue;
        }
        const FontWidth *w = &t->fallback;
        uint32_t lo = 0, hi = t->count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (t->entries[mid].code < codes[i])
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < t->count && t->entries[lo].code == codes[i])
            w = &t->entries[lo];
        // The cast restores widths of 2 em and more, which toEm stored as negative: 2500
        // thousandths is kept as -24576 and read back as 40960.
        advances[i] = uint16_t(w->advance);
        bearings[i] = w->bearing;
    }
    return 0;
}

void destroyAlter(FontFace *face)
{
    AlterTable *t = alterOf(face);
    if (t)
        Pal_Mem_free(t->entries);
    Pal_Mem_free(t);
    Pal_Mem_free(face);
}

// Creates the table on first use. It starts zeroed, so the fallback width is 0 until
// FontFace_setDefaultWidth is called.
int ensureAlterTable(FontFace *face, AlterTable **out)
{
    AlterTable *t = alterOf(face);
    if (!t) {
        t = static_cast<AlterTable *>(Pal_Mem_calloc(1, sizeof(AlterTable)));
        if (!t)
            return 1;
        face->kindData = t;
    }
    *out = t;
    return 0;
}

} // namespace

// Called under the lock by FontEngine_addFace: pending glyphs become visible.
void Forge_commit(FontFace *face)
{
    ForgeTables *t = tablesOf(face);
    if (!t)
        return;
    t->committed += t->pending;
    t->pending = 0;
    // Stability matters for duplicates: with two glyphs for one code, the first added stays in
    // front and is the one forgeCharMap finds.
    std::stable_sort(t->chars, t->chars + t->committed, [](uint32_t a, uint32_t b) { return (a >> 16) < (b >> 16); });
    std::stable_sort(t->metrics, t->metrics + t->committed,
                     [](const ForgeMetric &a, const ForgeMetric &b) { return a.glyph < b.glyph; });
    face->glyphCount = uint16_t(t->committed);
    face->pendingGlyphs = 0;
}

int Forge_createFace(Engine_Context *ctx, const char *, uint16_t unitsPerEm, int32_t fillRule, FontFace **out)
{
    *out = nullptr;
    FontFace *f = nullptr;
    int rc = FontFace_create(ctx, FACE_KIND_FORGE, fillRule, nullptr, &f);
    if (rc)
        return rc;
    // The hook is set before the tables are allocated; destroyForge copes with a missing or
    // half-grown table.
    f->destroy = destroyForge;
    auto *t = static_cast<ForgeTables *>(Pal_Mem_calloc(1, sizeof(ForgeTables)));
    f->outlines = t;
    GlyphOutline *box = nullptr;
    rc = t ? growForge(t, 0) : 1;
    if (!rc)
        rc = hollowBox(&box);
    char name[64];
    // The face's address in the name keeps the names of two live faces apart.
    snprintf(name, sizeof name, "%s:Forge:%p", "drovanEmbedded", static_cast<void *>(f));
    if (!rc)
        rc = FontFace_setName(name, f);
    if (rc) {
        // The box is not in the table yet and committed is still 0, so it has to be freed
        // separately.
        GlyphOutline_destroy(box);
        FontFace_destroy(f);
        return 1;
    }
    f->unitsPerEm = unitsPerEm ? unitsPerEm : 1000;
    t->chars[0] = 0;
    t->metrics[0] = ForgeMetric{0, uint16_t(int64_t(FORGE_NOTDEF_ADVANCE) * 16384 / f->unitsPerEm), 0};
    t->outlines[0] = box;
    // Glyph 0 is committed from the start, so composite parts with unmapped codes have an entry to
    // fall back on.
    t->committed = 1;
    f->glyphCount = 1;
    f->ascent = 0x3908;
    f->descent = -3536;
    f->underlinePos = FONT_DEFAULT_UNDERLINE_POS;
    f->underlineThickness = FONT_DEFAULT_UNDERLINE_THICKNESS;
    f->decorationTop = FONT_DEFAULT_DECORATION_TOP;
    f->style = FONT_WEIGHT_REGULAR;
    f->cmapKind = CMAP_KIND_UNICODE;
    f->charMap = forgeCharMap;
    f->advances = forgeAdvances;
    f->outline = forgeOutline;
    FontFace_applyDefaults(f);
    *out = f;
    return 0;
}

// On success the face takes over the outline; on failure it stays with the caller. Codes other
// than 0 become visible only after Forge_commit.
int Forge_addGlyph(FontFace *face, uint16_t code, GlyphOutline *outline, int32_t bearing, int32_t advance)
{
    if (!face || face->kind != FACE_KIND_FORGE)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine *fe = FontEngine_of(face->ctx);
    if (fe)
        FontEngine_lock(fe);
    ForgeTables *t = tablesOf(face);
    const uint32_t total = t->committed + t->pending;
    int rc = 0;
    const ForgeMetric m{0, uint16_t(toEm(advance & 0xFFFFFF, face->unitsPerEm)), toEm(bearing, face->unitsPerEm)};
    // Code 0 replaces glyph 0 in place and takes effect without a commit. The old outline is freed
    // first.
    if (!code && total) {
        GlyphOutline_destroy(t->outlines[0]);
        t->outlines[0] = outline;
        t->metrics[0] = ForgeMetric{0, m.advance, m.bearing};
    } else if (total >= 0xFFFE) {
        rc = FONT_ERR_UNSUPPORTED; /* glyph ids are 16-bit */
    } else {
        if (total == t->capacity)
            rc = growForge(t, total);
        if (!rc) {
            // The new glyph id is the running total, so ids follow the order of adding. The entry
            // lands beyond committed, where the searches do not look, so the sorted part stays
            // intact.
            t->chars[total] = uint32_t(code) << 16 | total;
            t->metrics[total] = ForgeMetric{uint16_t(total), m.advance, m.bearing};
            t->outlines[total] = outline;
            t->pending++;
            face->pendingGlyphs = uint16_t(t->pending);
        }
    }
    if (fe)
        FontEngine_unlock(fe);
    return rc;
}

// Gives glyph 0 an empty outline with the given metrics, so that it takes up room but draws
// nothing.
int Forge_setNotdef(FontFace *face, int32_t bearing, int32_t advance)
{
    GlyphOutline *empty = nullptr;
    if (GlyphOutline_create(&empty, GLYPH_OUTLINE_CODE) || GlyphOutline_finish(empty)) {
        GlyphOutline_destroy(empty);
        return 1;
    }
    int rc = Forge_addGlyph(face, 0, empty, bearing, advance);
    if (rc)
        GlyphOutline_destroy(empty);
    return rc;
}

int Forge_getName(FontFace *face, char *buffer, size_t length) { return FontFace_getName(face, buffer, length); }

int FontFace_setDefaultWidth(FontFace *face, const FontWidth *width)
{
    AlterTable *t = nullptr;
    if (!face || !width)
        return FONT_ERR_BAD_ARGUMENT;
    if (ensureAlterTable(face, &t))
        return 1;
    // The input is in thousandths of an em: 600 becomes 9830.
    t->fallback = FontWidth{width->code, toEm(width->advance, 1000), toEm(width->bearing, 1000)};
    return 0;
}

// Adds to any widths already set. The entries need the sort in FontEngine_addAlterFace before
// alterAdvances can search them. If memory runs out, the entries added so far remain.
int FontFace_setWidths(FontFace *face, const FontWidth *widths, int32_t count)
{
    AlterTable *t = nullptr;
    if (!face || (count > 0 && !widths))
        return FONT_ERR_BAD_ARGUMENT;
    if (ensureAlterTable(face, &t))
        return 1;
    for (int32_t i = 0; i < count; i++) {
        // A zero advance is not recorded, so that code gets the fallback width.
        if (!widths[i].advance)
            continue;
        if (t->count == t->capacity) {
            const uint32_t cap = t->capacity ? t->capacity * 2 : uint32_t(ALTER_FIRST_CAPACITY);
            auto *g = static_cast<FontWidth *>(Pal_Mem_realloc(t->entries, sizeof(FontWidth) * cap));
            if (!g)
                return 1;
            t->entries = g;
            t->capacity = cap;
        }
        t->entries[t->count++] =
            FontWidth{widths[i].code, toEm(widths[i].advance, 1000), toEm(widths[i].bearing, 1000)};
    }
    return 0;
}

int FontEngine_addAlterFace(Engine_Context *ctx, FontFace *face)
{
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || !face || face->kind != FACE_KIND_ALTER)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(fe);
    int rc = 0;
    char name[FONT_NAME_MAX + 1];
    // An unnamed face gets a made-up name, and a name without a colon gets a prefix. A name with a
    // colon is kept, so adding the same face again does not prefix it twice.
    if (!face->name || !*face->name) {
        snprintf(name, sizeof name, "%s:Alter:%p:", "drovanEmbedded", static_cast<void *>(face));
        rc = FontFace_setName(name, face);
    } else if (!strchr(face->name, ':')) {
        snprintf(name, sizeof name, "%s:Alter:%p%s", "drovanEmbedded", static_cast<void *>(face), face->name);
        rc = FontFace_setName(name, face);
    }
    AlterTable *t = alterOf(face);
    if (!rc) {
        face->advances = alterAdvances;
        face->charMap = nullptr;
        face->outline = nullptr;
        face->kerning = nullptr;
        face->destroy = destroyAlter;
        FontFace_applyDefaults(face);
        if (t) {
            // For a code that was set twice, the stable sort keeps the earlier width in front, and
            // that is the one found.
            std::stable_sort(t->entries, t->entries + t->count,
                             [](const FontWidth &a, const FontWidth &b) { return a.code < b.code; });
            // Gives back spare room. If the realloc fails the larger block simply stays in use; an
            // empty table is left out because it has nothing to shrink to.
            if (t->count && t->count < t->capacity) {
                auto *s = static_cast<FontWidth *>(Pal_Mem_realloc(t->entries, sizeof(FontWidth) * t->count));
                if (s) {
                    t->entries = s;
                    t->capacity = t->count;
                }
            }
        }
        // A face that is already listed is not appended again, so a repeated call only renews its
        // hooks and sorting.
        bool present = false;
        for (int32_t i = 0; i < fe->list.count; i++)
            present |= fe->list.faces[i] == face;
        if (!present)
            rc = FaceList_append(fe, face);
    }
    FontEngine_unlock(fe);
    return rc;
}

// Gives -1 while glyph 0 is the only committed glyph; otherwise the count includes glyph 0.
int32_t Forge_glyphCount(FontFace *face)
{
    const ForgeTables *t = tablesOf(face);
    return t && t->committed > 1 ? int32_t(t->committed) : -1;
}

// The index is a position in code order, not a glyph id. An index out of range gives 0, the same
// as the entry for code 0.
int32_t Forge_glyphCode(FontFace *face, int32_t index)
{
    const ForgeTables *t = tablesOf(face);
    return t && index >= 0 && uint32_t(index) < t->committed ? int32_t(t->chars[index] >> 16) : 0;
}
