// Font entries and the fixed-pitch fallback face.
#include "layout_font.h"

#include <cstring>
#include <new>

#include "geom_rect.h"
#include "engine.h"
#include "layout_docstate.h"
#include "pal_mem.h"

static_assert(int(FONTSPEC_BASE14_METRICS) == int(FONT_BASE14_METRICS), "the layout font bit is the engine's");

// DejaVu Sans Mono's proportions: the face the viewer ships as its monospace family.
const FixedFontMetrics LayoutFont_defaultMetrics = {2048, 1901, 483, 1233};

namespace {

LayoutUnit scaled(int32_t fontUnits, int32_t size16, int32_t unitsPerEm)
{
    // size16 is 16.16 points; one point is 65536/72 layout units.
    int64_t v = (int64_t)fontUnits * size16 / 72 / (unitsPerEm > 0 ? unitsPerEm : 1);
    return Layout_saturate(v);
}

int fixedOpen(void *, FontList *, const FontSpec *, void **font)
{
    *font = nullptr;
    return 0;
}

void fixedClose(void *, void *) {}

bool isAsciiSpace(char16_t c) { return c == ' '; }

int fixedMeasure(void *user, void *, int32_t size, const char16_t *text, int32_t count, LayoutUnit limit,
                 LayoutUnit letterSpacing, LayoutUnit wordSpacing, int32_t *fitting, Rect *box)
{
    const FixedFontMetrics *m = (const FixedFontMetrics *)user;
    // Advances are summed in 26.6-free exact arithmetic: font units x size, divided once.
    int64_t per = (int64_t)m->advance * size; /* x 1/(72 * unitsPerEm) layout units */
    int64_t div = (int64_t)72 * m->unitsPerEm;
    int64_t sum = 0, extra = 0;
    int32_t fit = count;
    for (int32_t i = 0; i < count; i++) {
        int64_t nextSum = sum + per;
        int64_t nextExtra = extra + letterSpacing + (isAsciiSpace(text[i]) ? wordSpacing : 0);
        if (limit >= 0 && nextSum / div + nextExtra > limit) {
            fit = i;
            break;
        }
        sum = nextSum;
        extra = nextExtra;
    }
    if (fitting)
        *fitting = fit;
    box->x0 = 0;
    box->x1 = Layout_saturate(sum / div + extra);
    box->y1 = scaled(m->ascent, size, m->unitsPerEm);
    box->y0 = -scaled(m->descent, size, m->unitsPerEm);
    return 0;
}

int fixedAscentDescent(void *user, void *, int32_t size, LayoutUnit *ascent, LayoutUnit *descent)
{
    const FixedFontMetrics *m = (const FixedFontMetrics *)user;
    *ascent = scaled(m->ascent, size, m->unitsPerEm);
    *descent = scaled(m->descent, size, m->unitsPerEm);
    return 0;
}

} // namespace

const LayoutFontOps LayoutFont_fixedOps = {fixedOpen, fixedClose, fixedMeasure, fixedAscentDescent,
                                           (void *)&LayoutFont_defaultMetrics, nullptr};

/* ---- the font engine's layer ---- */

namespace {

// The engine's handle and the text flags its runs are measured and drawn with.
struct EngineFont {
    Font *font;
    uint32_t flags;
};

uint32_t textFlags(uint32_t specFlags)
{
    return specFlags & (FONT_TEXT_DECORATIONS | FONT_TEXT_KERN | FONT_TEXT_COLLAPSE_SPACE | FONT_TEXT_RTL);
}

int engineOpen(void *user, FontList *fonts, const FontSpec *spec, void **font)
{
    *font = nullptr;
    EngineFont *f = (EngineFont *)Pal_Mem_calloc(1, sizeof *f);
    if (!f)
        return EDR_NO_MEMORY;
    // The weight index and slant bits are the engine's style word; small capitals are not a face.
    // The standard-font bit goes through: without it a stand-in face spaces a Symbol or
    // Dingbats run's glyphs by its own widths.
    uint32_t style = spec->style & (FONT_WEIGHT_MASK | FONT_SLANT_ITALIC | FONT_SLANT_OBLIQUE | FONT_BASE14_METRICS);
    // An owner without a list of its own still has its family text split the one way: through a
    // list kept for this open alone.
    FontList own{};
    Font *opened = nullptr;
    int rc = Layout_openFont((Engine_Context *)user, fonts ? fonts : &own, spec->family[0] ? spec->family : nullptr,
                             style, &opened);
    // The list keeps its reference; the entry holds one of its own, so that items drawing with it
    // may outlive the list.
    if (!rc)
        f->font = Font_addRef(opened);
    FontList_destroy(&own);
    if (rc) {
        Pal_Mem_free(f);
        return rc;
    }
    f->flags = textFlags(spec->flags);
    *font = f;
    return 0;
}

void engineClose(void *, void *font)
{
    EngineFont *f = (EngineFont *)font;
    if (!f)
        return;
    Font_close(f->font);
    Pal_Mem_free(f);
}

int engineMeasure(void *, void *font, int32_t size, const char16_t *text, int32_t count, LayoutUnit limit,
                  LayoutUnit letterSpacing, LayoutUnit wordSpacing, int32_t *fitting, Rect *box)
{
    EngineFont *f = (EngineFont *)font;
    // Decorations do not change the advance that lines are filled with.
    const uint32_t flags = f->flags & ~(uint32_t)FONT_TEXT_DECORATIONS;
    int32_t fit = count;
    int rc = Font_measureText(f->font, size, flags, nullptr, limit < 0 ? (int32_t)FONT_NO_WIDTH_LIMIT : limit, text,
                              count, letterSpacing, wordSpacing, &fit, box);
    if (fitting)
        *fitting = fit;
    return rc;
}

int engineAscentDescent(void *, void *font, int32_t size, LayoutUnit *ascent, LayoutUnit *descent)
{
    int32_t a = 0, d = 0;
    int rc = Font_getAscentDescent(((EngineFont *)font)->font, size, &a, &d);
    *ascent = a;
    *descent = d < 0 ? Layout_neg(d) : d;
    return rc;
}

Font *engineDrawFont(void *, void *font) { return font ? ((EngineFont *)font)->font : nullptr; }

std::atomic<const LayoutFontOps *> gChosen{nullptr};

} // namespace

const LayoutFontOps LayoutFont_engineOps = {engineOpen, engineClose, engineMeasure, engineAscentDescent, nullptr,
                                            engineDrawFont};

void Layout_setFontOps(const LayoutFontOps *ops) { gChosen = ops; }

const LayoutFontOps *Layout_fontOps(void)
{
    const LayoutFontOps *o = gChosen;
    return o ? o : &LayoutFont_fixedOps;
}

void LayoutFont_choose(Engine_Context *ctx, LayoutFontOps *out)
{
    const LayoutFontOps *set = gChosen;
    if (set) {
        *out = *set;
    } else if (ctx && ctx->fontEngine) {
        *out = LayoutFont_engineOps;
        out->user = ctx;
    } else {
        *out = LayoutFont_fixedOps;
    }
}

void FontEntry_addRef(FontEntry *e)
{
    if (e)
        e->refs.fetch_add(1);
}

void FontEntry_release(FontEntry *e)
{
    if (!e || e->refs.fetch_sub(1) != 1)
        return;
    if (e->opened && e->ops.close)
        e->ops.close(e->ops.user, e->font);
    e->~FontEntry();
    Pal_Mem_free(e);
}

int FontSpec_equal(const FontSpec *a, const FontSpec *b)
{
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    if (a->style != b->style || a->flags != b->flags || a->size != b->size || a->letterSpacing != b->letterSpacing ||
        a->wordSpacing != b->wordSpacing || a->underlines != b->underlines ||
        (a->continuous != 0) != (b->continuous != 0))
        return 0;
    // The family text up to its end: what follows the terminator is not part of the request.
    for (int i = 0; i <= FONTSPEC_FAMILY_MAX; i++) {
        if (a->family[i] != b->family[i])
            return 0;
        if (!a->family[i])
            break;
    }
    return 1;
}

void FontCache_init(FontCache *cache, const LayoutFontOps *ops)
{
    cache->first = nullptr;
    cache->fontList = nullptr;
    cache->buckets = nullptr;
    cache->bucketCount = 0;
    cache->count = 0;
    if (ops)
        cache->ops = *ops;
    else
        memset((void *)&cache->ops, 0, sizeof cache->ops);
}

namespace {

int openEntry(const FontCache *cache, const FontSpec *spec, FontEntry **out)
{
    *out = nullptr;
    if (!cache->ops.open || !cache->ops.ascentDescent)
        return EDR_NULL_ARGUMENT;
    void *mem = Pal_Mem_calloc(1, sizeof(FontEntry));
    if (!mem)
        return EDR_NO_MEMORY;
    FontEntry *e = new (mem) FontEntry();
    e->refs = 1;
    e->spec = *spec;
    e->ops = cache->ops;
    int rc = e->ops.open(e->ops.user, cache->fontList, spec, &e->font);
    if (rc) {
        FontEntry_release(e);
        return rc;
    }
    e->opened = 1;
    e->run.flags = spec->flags & (FONT_TEXT_DECORATIONS | FONT_TEXT_KERN | FONT_TEXT_COLLAPSE_SPACE | FONT_TEXT_RTL);
    e->run.size = spec->size;
    e->run.font = e->ops.drawFont ? e->ops.drawFont(e->ops.user, e->font) : nullptr;
    e->run.letterSpacing = spec->letterSpacing;
    e->run.wordSpacing = spec->wordSpacing;
    e->run.decoration.underlineCount = spec->underlines > 0 ? spec->underlines : 1;
    e->run.decoration.decorateSpaces = spec->continuous;
    rc = e->ops.ascentDescent(e->ops.user, e->font, spec->size, &e->ascent, &e->descent);
    if (rc) {
        FontEntry_release(e);
        return rc;
    }
    *out = e;
    return 0;
}

} // namespace

namespace {

// Over what FontSpec_equal compares: the words, the continuous word as set or clear, and the
// family up to its terminator.
uint32_t hashSpec(const FontSpec *spec)
{
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; i++, v >>= 8)
            h = (h ^ (v & 0xFF)) * 16777619u;
    };
    mix(spec->style);
    mix(spec->flags);
    mix(uint32_t(spec->size));
    mix(uint32_t(spec->letterSpacing));
    mix(uint32_t(spec->wordSpacing));
    mix(uint32_t(spec->underlines));
    mix(spec->continuous != 0);
    for (int i = 0; i <= FONTSPEC_FAMILY_MAX && spec->family[i]; i++)
        mix(spec->family[i]);
    return h;
}

// Puts every entry of the list in a table twice the size; without the memory the index goes
// and finds walk the list.
void rehash(FontCache *cache, int32_t size)
{
    Pal_Mem_free(cache->buckets);
    cache->buckets = static_cast<FontEntry **>(Pal_Mem_calloc(size_t(size), sizeof(FontEntry *)));
    cache->bucketCount = cache->buckets ? size : 0;
    if (!cache->buckets)
        return;
    for (FontEntry *e = cache->first; e; e = e->next) {
        FontEntry **b = &cache->buckets[e->hash & uint32_t(size - 1)];
        e->hashNext = *b;
        *b = e;
    }
}

void unindex(FontCache *cache, FontEntry *e)
{
    if (!cache->buckets)
        return;
    for (FontEntry **b = &cache->buckets[e->hash & uint32_t(cache->bucketCount - 1)]; *b; b = &(*b)->hashNext)
        if (*b == e) {
            *b = e->hashNext;
            break;
        }
    e->hashNext = nullptr;
}

// Takes e out of its list (and the index); the caller owns the list's reference.
void unlinkEntry(FontCache *cache, FontEntry *e)
{
    unindex(cache, e);
    if (e->prev)
        e->prev->next = e->next;
    else
        cache->first = e->next;
    if (e->next)
        e->next->prev = e->prev;
    e->next = e->prev = nullptr;
    cache->count--;
}

FontEntry *lookUp(const FontCache *cache, const FontSpec *spec, uint32_t hash)
{
    if (cache->buckets) {
        for (FontEntry *e = cache->buckets[hash & uint32_t(cache->bucketCount - 1)]; e; e = e->hashNext)
            if (e->hash == hash && FontSpec_equal(&e->spec, spec))
                return e;
        return nullptr;
    }
    for (FontEntry *e = cache->first; e; e = e->next)
        if (FontSpec_equal(&e->spec, spec))
            return e;
    return nullptr;
}

} // namespace

int FontCache_find(FontCache *cache, const FontSpec *spec, FontEntry **out)
{
    *out = nullptr;
    if (!cache || !spec)
        return EDR_NULL_ARGUMENT;
    const uint32_t hash = hashSpec(spec);
    if (FontEntry *e = lookUp(cache, spec, hash)) {
        if (e->uses < INT32_MAX)
            e->uses++;
        e->inUse = 1;
        // One step forward once it has been found more often than the entry before it.
        FontEntry *prev = e->prev;
        if (prev && prev->uses < e->uses) {
            FontEntry *before = prev->prev, *after = e->next;
            if (before)
                before->next = e;
            else
                cache->first = e;
            e->prev = before;
            e->next = prev;
            prev->prev = e;
            prev->next = after;
            if (after)
                after->prev = prev;
        }
        *out = e;
        return 0;
    }
    FontEntry *e = nullptr;
    int rc = openEntry(cache, spec, &e);
    if (rc)
        return rc;
    e->uses = 1;
    e->inUse = 1;
    e->hash = hash;
    e->prev = nullptr;
    e->next = cache->first;
    if (cache->first)
        cache->first->prev = e;
    cache->first = e;
    cache->count++;
    if (cache->count > 2 * cache->bucketCount) /* also with no table yet, or after one failed */
        rehash(cache, cache->bucketCount ? 2 * cache->bucketCount : 64);
    else if (cache->buckets) {
        FontEntry **b = &cache->buckets[hash & uint32_t(cache->bucketCount - 1)];
        e->hashNext = *b;
        *b = e;
    }
    *out = e;
    return 0;
}

int FontCache_get(FontCache *cache, const FontSpec *spec, FontEntry **out) { return FontCache_find(cache, spec, out); }

void FontCache_release(FontEntry *e) { FontEntry_release(e); }

void FontCache_clearMarks(FontCache *cache)
{
    if (!cache)
        return;
    for (FontEntry *e = cache->first; e; e = e->next)
        e->inUse = 0;
}

void FontCache_purge(FontCache *cache)
{
    if (!cache)
        return;
    // Items are made on the layout job alone, so an entry that only the list holds gains no
    // holder while this walk runs; items elsewhere only let theirs go.
    for (FontEntry *e = cache->first; e;) {
        FontEntry *next = e->next;
        if (e->refs.load() == 1) {
            unlinkEntry(cache, e);
            FontEntry_release(e);
        }
        e = next;
    }
}

void FontCache_destroy(FontCache *cache)
{
    if (!cache)
        return;
    FontEntry *e = cache->first;
    cache->first = nullptr;
    Pal_Mem_free(cache->buckets);
    cache->buckets = nullptr;
    cache->bucketCount = 0;
    cache->count = 0;
    while (e) {
        FontEntry *next = e->next;
        e->next = e->prev = e->hashNext = nullptr;
        FontEntry_release(e);
        e = next;
    }
}

int FontEntry_measure(FontEntry *e, const char16_t *text, int32_t count, LayoutUnit limit, int32_t *fitting,
                      Rect *box)
{
    return e->ops.measure(e->ops.user, e->font, e->spec.size, text, count, limit, e->spec.letterSpacing,
                           e->spec.wordSpacing, fitting, box);
}
