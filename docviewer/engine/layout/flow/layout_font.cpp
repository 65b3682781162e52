// Font entries and the fixed-pitch fallback face.
#include "layout_font.h"

#include <cstring>
#include <new>

#include "geom_rect.h"
#include "pal_mem.h"

// DejaVu Sans Mono's proportions: the face the viewer ships as its monospace family.
const FixedFontMetrics LayoutFont_defaultMetrics = {2048, 1901, 483, 1233};

namespace {

LayoutUnit scaled(int32_t fontUnits, int32_t size16, int32_t unitsPerEm)
{
    // size16 is 16.16 points; one point is 65536/72 layout units.
    int64_t v = (int64_t)fontUnits * size16 / 72 / (unitsPerEm > 0 ? unitsPerEm : 1);
    return Layout_saturate(v);
}

int fixedOpen(void *, const char16_t *, uint32_t, void **font)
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
                                           (void *)&LayoutFont_defaultMetrics};

void FontEntry_addRef(FontEntry *e)
{
    if (e)
        e->refs.fetch_add(1);
}

void FontEntry_release(FontEntry *e)
{
    if (!e || e->refs.fetch_sub(1) != 1)
        return;
    if (e->ops && e->ops->close)
        e->ops->close(e->ops->user, e->font);
    e->~FontEntry();
    Pal_Mem_free(e);
}

int FontCache_get(FontCache *cache, const FontSpec *spec, FontEntry **out)
{
    *out = nullptr;
    for (FontEntry *e = cache->first; e; e = e->nextInPass) {
        if (memcmp(&e->spec, spec, sizeof *spec) == 0) {
            *out = e;
            return 0;
        }
    }
    void *mem = Pal_Mem_calloc(1, sizeof(FontEntry));
    if (!mem)
        return EDR_NO_MEMORY;
    FontEntry *e = new (mem) FontEntry();
    e->refs = 1;
    e->spec = *spec;
    e->ops = cache->ops;
    int rc = cache->ops->open(cache->ops->user, spec->family, spec->style, &e->font);
    if (rc) {
        e->ops = nullptr; /* nothing to close */
        FontEntry_release(e);
        return rc;
    }
    rc = cache->ops->ascentDescent(cache->ops->user, e->font, spec->size, &e->ascent, &e->descent);
    if (rc) {
        FontEntry_release(e);
        return rc;
    }
    e->nextInPass = cache->first;
    cache->first = e;
    *out = e;
    return 0;
}

void FontCache_purge(FontCache *cache)
{
    FontEntry *e = cache->first;
    cache->first = nullptr;
    while (e) {
        FontEntry *next = e->nextInPass;
        e->nextInPass = nullptr;
        FontEntry_release(e);
        e = next;
    }
}

int FontEntry_measure(FontEntry *e, const char16_t *text, int32_t count, LayoutUnit limit, int32_t *fitting,
                      Rect *box)
{
    return e->ops->measure(e->ops->user, e->font, e->spec.size, text, count, limit, e->spec.letterSpacing,
                           e->spec.wordSpacing, fitting, box);
}
