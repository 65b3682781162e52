#pragma once
// Fonts as layout sees them: the FontSpec built from a computed style, the font layer's routines
// it measures with, and the reference-counted entries that text items keep (one per distinct
// spec in a document's list, shared by every item that uses it).
#include <atomic>
#include <cstdint>

#include "edr_types.h"
#include "geom_rect.h"
#include "layout_units.h"
#include "textitem.h"

struct FontList;

enum {
    FONTSPEC_WEIGHT_MASK = 0xF,
    FONTSPEC_SMALL_CAPS = 0x30,
    FONTSPEC_ITALIC = 0x100,
    FONTSPEC_OBLIQUE = 0x200,
    FONTSPEC_BASE14_METRICS = 0x1000, /* a standard PostScript font's widths (PDF pages), where the family is one */

    FONTSPEC_FLAGS_DEFAULT = 0x18,
    FONTSPEC_UNDERLINE = 0x1,
    FONTSPEC_OVERLINE = 0x2,
    FONTSPEC_LINE_THROUGH = 0x4,
    FONTSPEC_COLLAPSE = 0x10,
    FONTSPEC_RTL = 0x20,

    FONTSPEC_FAMILY_MAX = 63
};

typedef struct FontSpec {
    uint32_t style;           /* weight index, variant and slant bits */
    uint32_t flags;
    int32_t size;             /* 16.16 points */
    LayoutUnit letterSpacing;
    LayoutUnit wordSpacing;
    int32_t underlines;
    int32_t continuous;       /* 1: underlines run on under spaces; 0: under the words only */
    char16_t family[FONTSPEC_FAMILY_MAX + 1]; /* the family list as the style gave it, cut */
} FontSpec;

// The font layer: how layout opens and measures fonts. Boxes are in layout units, relative to
// the pen at the baseline (y up: ascent above 0, descent below).
typedef struct LayoutFontOps {
    // fonts: the owner's font selection list (layout_docstate.h), where a layer that opens engine
    // fonts keeps them; null: the layer opens the font for this entry alone.
    int (*open)(void *user, struct FontList *fonts, const FontSpec *spec, void **font);
    void (*close)(void *user, void *font);
    // limit < 0: no limit. fitting (may be null): how many characters fit in limit.
    int (*measure)(void *user, void *font, int32_t size, const char16_t *text, int32_t count, LayoutUnit limit,
                   LayoutUnit letterSpacing, LayoutUnit wordSpacing, int32_t *fitting, Rect *box);
    int (*ascentDescent)(void *user, void *font, int32_t size, LayoutUnit *ascent, LayoutUnit *descent);
    void *user;
    // The font engine's handle that text items draw with; null (or a null routine): the layer
    // only measures, and its text items draw nothing.
    Font *(*drawFont)(void *user, void *font);
} LayoutFontOps;

// Metrics of a font in font units: what the built-in fallback face is described by.
typedef struct FixedFontMetrics {
    int32_t unitsPerEm, ascent, descent, advance; /* descent positive below the baseline */
} FixedFontMetrics;
// A font layer over one fixed-pitch face of the given metrics (user: a FixedFontMetrics).
extern const LayoutFontOps LayoutFont_fixedOps;
extern const FixedFontMetrics LayoutFont_defaultMetrics;

// The font layer over the engine's font engine (font.h): family lists are matched by the engine
// (generic CSS families included), runs measured and drawn with the same flags. user: the engine.
extern const LayoutFontOps LayoutFont_engineOps;
// The layer a pass of ctx uses: the one set by Layout_setFontOps, else the font engine when ctx
// has one, else the fixed-pitch face.
void LayoutFont_choose(Engine_Context *ctx, LayoutFontOps *out);

typedef struct FontEntry {
    std::atomic<int32_t> refs;  /* one for the list while the entry is in one, one per item */
    FontSpec spec;
    LayoutFontOps ops;         /* a copy: entries outlive the pass that chose the layer */
    int opened;                /* font came from ops.open and is closed with the entry */
    void *font;
    FontRun run;               /* what the entry's text items draw with */
    LayoutUnit ascent, descent; /* descent positive */
    int32_t uses;              /* finds since the entry joined its list: what orders the list */
    int inUse;                 /* found since the list's marks were last cleared */
    struct FontEntry *next;
    struct FontEntry *prev;    /* the entry before it in its list, for the step forward */
    struct FontEntry *hashNext; /* the next entry of its list in the same bucket */
    uint32_t hash;             /* of its request, as FontSpec_equal compares it */
} FontEntry;

void FontEntry_addRef(FontEntry *e);
void FontEntry_release(FontEntry *e);

// Equal requests share an entry: every field equal, except that the continuous-underline word
// only counts as set or clear.
int FontSpec_equal(const FontSpec *a, const FontSpec *b);

// One list of entries per owner (a document's layout, or one pass of it). Entries that are found
// often move towards the head, so a page's body text is found after a comparison or two. The
// list holds a reference to each of its entries; items hold their own (FontEntry_addRef).
typedef struct FontCache {
    LayoutFontOps ops;
    FontEntry *first;
    struct FontList *fontList; /* handed to ops.open; null: the entries' fonts are their own */
    // An index of the same entries by request: a PDF page's justified lines ask for a request of
    // their own each (the spacing is part of it), thousands in a manual, and the list's walk from
    // the head then cost most of a page's layout. The list's order is kept as it is.
    FontEntry **buckets;       /* null until the first entry, or when it could not be had */
    int32_t bucketCount;       /* a power of two */
    int32_t count;             /* entries in the list */
} FontCache;

void FontCache_init(FontCache *cache, const LayoutFontOps *ops);
// The entry for spec, opened on a miss and put at the head; a hit moves one place forward when it
// has now been found more often than its predecessor. Marks the entry as in use. No new reference
// is handed out: a caller that keeps the entry adds one.
int FontCache_find(FontCache *cache, const FontSpec *spec, FontEntry **out);
int FontCache_get(FontCache *cache, const FontSpec *spec, FontEntry **out); /* FontCache_find */
// A use ends (an item's reference); null allowed.
void FontCache_release(FontEntry *e);
// Clears every entry's in-use mark: a pass calls it when it starts.
void FontCache_clearMarks(FontCache *cache);
// Frees the entries that no item holds any more, keeping the others in their order.
void FontCache_purge(FontCache *cache);
// Empties the list: items keep the entries they hold, which go with their last item.
void FontCache_destroy(FontCache *cache);

int FontEntry_measure(FontEntry *e, const char16_t *text, int32_t count, LayoutUnit limit, int32_t *fitting,
                      Rect *box);
