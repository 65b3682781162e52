// The document's layout state: its font list, its request list, and how a pass borrows them.
#include "layout_docstate.h"

#include <cstring>
#include <new>

#include "charset.h"
#include "edr_doc.h"
#include "font.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }
bool isSpace8(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

const char16_t *skipSeparators(const char16_t *t)
{
    while (*t == u',' || isSpace(*t))
        t++;
    return t;
}

// White space off both ends, in place.
char *trimSpace(char *text, size_t *length)
{
    while (isSpace8(*text))
        text++;
    size_t n = strlen(text);
    while (n > 0 && isSpace8(text[n - 1]))
        text[--n] = 0;
    *length = n;
    return text;
}

bool sameText(const char16_t *a, const char16_t *b)
{
    if (!a || !b)
        return a == b;
    return Ustring_strcmp(a, b) == 0;
}

} // namespace

char *Layout_trimFamilyName(char *text)
{
    size_t n = 0;
    text = trimSpace(text, &n);
    if (n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0]) {
        text[n - 1] = 0;
        text = trimSpace(text + 1, &n);
    }
    return text;
}

int32_t Layout_splitFamilyNames(char *text, const char *names[LAYOUT_FAMILY_NAMES_MAX])
{
    size_t n = 0;
    text = trimSpace(text, &n);
    // The whole text loses its quotes only when it is one quoted name: a list whose first and
    // last names are both quoted ("Arial","Times") keeps them, for each name to drop its own.
    if (n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0] &&
        !memchr(text + 1, text[0], n - 2))
        text = Layout_trimFamilyName(text);
    int32_t count = 0;
    char *p = text;
    while (count < LAYOUT_FAMILY_NAMES_MAX) {
        while (*p == ',' || isSpace8(*p))
            p++;
        if (!*p)
            break;
        char *start = p;
        while (*p && *p != ',')
            p++;
        const bool more = *p == ',';
        *p = 0;
        const char *name = Layout_trimFamilyName(start);
        if (*name)
            names[count++] = name;
        if (!more)
            break;
        p++;
    }
    return count;
}

int Layout_openFont(Engine_Context *ctx, FontList *list, const char16_t *family, uint32_t flags, Font **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    if (!list)
        return EDR_NULL_ARGUMENT;
    // The key is the text as the entry keeps it, so that a text with leading commas or spaces
    // finds the entry it made.
    const char16_t *text = family ? skipSeparators(family) : nullptr;
    for (FontListEntry *e = list->first; e; e = e->next)
        if (e->flags == flags && sameText(e->family, text)) {
            e->inUse = 1;
            *out = e->font;
            return 0;
        }
    FontListEntry *e = (FontListEntry *)Pal_Mem_calloc(1, sizeof *e);
    if (!e)
        return EDR_NO_MEMORY;
    if (text && !(e->family = Ustring_strdup(text))) {
        Pal_Mem_free(e);
        return EDR_NO_MEMORY;
    }
    char *utf8 = nullptr;
    int rc = text ? Charset_fromUtf16(text, &utf8, CHARSET_UTF8, ctx) : 0;
    if (!rc) {
        const char *names[LAYOUT_FAMILY_NAMES_MAX];
        int32_t count = utf8 ? Layout_splitFamilyNames(utf8, names) : 0;
        if (!count) {
            names[0] = ""; /* the font engine's default family */
            count = 1;
        }
        rc = Font_open(ctx, names, count, flags, nullptr, &e->font);
    }
    Pal_Mem_free(utf8);
    if (rc) {
        Pal_Mem_free(e->family);
        Pal_Mem_free(e);
        return rc;
    }
    e->flags = flags;
    e->inUse = 1;
    e->next = list->first;
    list->first = e;
    *out = e->font;
    return 0;
}

void FontList_clearMarks(FontList *list)
{
    if (!list)
        return;
    for (FontListEntry *e = list->first; e; e = e->next)
        e->inUse = 0;
}

int32_t FontList_scan(const FontList *list)
{
    int32_t unasked = 0;
    for (const FontListEntry *e = list ? list->first : nullptr; e; e = e->next)
        if (!e->inUse)
            unasked++;
    return unasked;
}

void FontList_destroy(FontList *list)
{
    if (!list)
        return;
    FontListEntry *e = list->first;
    list->first = nullptr;
    while (e) {
        FontListEntry *next = e->next;
        Font_close(e->font);
        Pal_Mem_free(e->family);
        Pal_Mem_free(e);
        e = next;
    }
}

/* ---- the document's record ---- */

int Layout_createDocState(LayoutDocState **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    void *mem = Pal_Mem_calloc(1, sizeof(LayoutDocState));
    if (!mem)
        return EDR_NO_MEMORY;
    LayoutDocState *s = new (mem) LayoutDocState();
    s->fonts.first = nullptr;
    FontCache_init(&s->specs, nullptr);
    s->taken = 0;
    *out = s;
    return 0;
}

void Layout_destroyDocState(LayoutDocState *state)
{
    if (!state)
        return;
    FontCache_destroy(&state->specs);
    FontList_destroy(&state->fonts);
    state->~LayoutDocState();
    Pal_Mem_free(state);
}

namespace {

void destroyState(void *state) { Layout_destroyDocState(static_cast<LayoutDocState *>(state)); }

bool sameLayer(const LayoutFontOps &a, const LayoutFontOps &b)
{
    return a.open == b.open && a.close == b.close && a.measure == b.measure && a.ascentDescent == b.ascentDescent &&
           a.user == b.user && a.drawFont == b.drawFont;
}

// The document's state; a document made before layout installed its hooks gets one now.
LayoutDocState *docState(Edr_Doc *doc)
{
    if (auto *s = static_cast<LayoutDocState *>(Edr_Doc_getLayoutState(doc)))
        return s;
    LayoutDocState *made = nullptr;
    if (Layout_createDocState(&made))
        return nullptr;
    if (!Edr_Doc_offerLayoutState(doc, made, destroyState))
        Layout_destroyDocState(made);
    return static_cast<LayoutDocState *>(Edr_Doc_getLayoutState(doc));
}

} // namespace

LayoutDocState *Layout_takeDocFonts(Edr_Doc *doc, Engine_Context *ctx, FontCache *fonts)
{
    LayoutFontOps ops;
    LayoutFont_choose(ctx, &ops);
    FontCache_init(fonts, &ops);
    LayoutDocState *s = doc ? docState(doc) : nullptr;
    if (!s || s->taken.exchange(1, std::memory_order_acquire))
        return nullptr;
    // Requests measured by another font layer (one chosen since the last pass) are not this
    // pass's: the list lets them go, and items holding them keep them.
    if (!sameLayer(s->specs.ops, ops)) {
        FontCache_destroy(&s->specs);
        FontCache_init(&s->specs, &ops);
    }
    s->specs.fontList = &s->fonts;
    FontList_clearMarks(&s->fonts);
    FontCache_clearMarks(&s->specs);
    *fonts = s->specs;
    return s;
}

namespace {

// A request found in the pass used the font it was opened with, though the font list was not
// asked again: its font's entry counts as used.
void markRequestedFonts(FontList *list, const FontCache *requests)
{
    if (!requests->ops.drawFont)
        return;
    for (const FontEntry *r = requests->first; r; r = r->next) {
        if (!r->inUse)
            continue;
        const Font *font = requests->ops.drawFont(requests->ops.user, r->font);
        for (FontListEntry *e = list->first; e && font; e = e->next)
            if (e->font == font)
                e->inUse = 1;
    }
}

} // namespace

void Layout_giveBackDocFonts(LayoutDocState *state, FontCache *fonts)
{
    if (!state) {
        FontCache_destroy(fonts);
        return;
    }
    markRequestedFonts(&state->fonts, fonts);
    FontCache_purge(fonts);
    FontList_scan(&state->fonts);
    state->specs = *fonts;
    fonts->first = nullptr;
    fonts->fontList = nullptr;
    state->taken.store(0, std::memory_order_release);
}
