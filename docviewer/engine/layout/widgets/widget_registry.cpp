// The per-engine registry of form-control classes: started with the engine's render state, it
// holds a copy of each class's routine table, and the default font the controls' texts use. A
// widget copies its class and its ancestors' records when it is made, so a registry stopped later
// leaves the widgets still alive working. The parse jobs of several documents make widgets while
// others may register classes, so the class list and the font are read and changed under the
// registry's mutex, and a class record is copied out under it (never handed out to be read later).
#include "widget_internal.h"

#include <cstring>

#include "engine.h"
#include "font.h"
#include "pal_mem.h"

struct WidgetClassRegistry {
    Pal_Mutex lock;
    WidgetClass **classes;
    size_t count, capacity;
    char *fontName;
    int32_t fontSize;
    Font *font; /* opened on first use */
    char16_t *(*nameGetter)(const Widget *);
    char16_t *(*valueGetter)(const Widget *);
    char16_t *(*labelGetter)(const Widget *);
    int (*flagGetter)(const Widget *, uint32_t *);
};

namespace {

WidgetClassRegistry *registryOf(Engine_Context *ctx)
{
    return ctx ? static_cast<WidgetClassRegistry *>(ctx->widgetClasses) : nullptr;
}

// Registration order, and the order classes are taken out again at the stop.
const int kStartOrder[] = {WIDGET_CLASS_BASE,      WIDGET_CLASS_FACE,     WIDGET_CLASS_BUTTON,   WIDGET_CLASS_CHECKBOX,
                           WIDGET_CLASS_RADIO,     WIDGET_CLASS_TEXTFIELD, WIDGET_CLASS_FILESELECT, WIDGET_CLASS_LISTBOX,
                           WIDGET_CLASS_SCROLLBAR, WIDGET_CLASS_LABEL};
const int kStopOrder[] = {WIDGET_CLASS_BASE,     WIDGET_CLASS_FACE,      WIDGET_CLASS_BUTTON,   WIDGET_CLASS_CHECKBOX,
                          WIDGET_CLASS_RADIO,    WIDGET_CLASS_FILESELECT, WIDGET_CLASS_TEXTFIELD, WIDGET_CLASS_LISTBOX,
                          WIDGET_CLASS_SCROLLBAR, WIDGET_CLASS_LABEL};

// A built-in class's registration: a zeroed record filled from the class's own table; freed when
// the registry does not take it.
void registerBuiltIn(Engine_Context *ctx, int id)
{
    const WidgetClass *builtIn = WidgetClass_find(id);
    if (!builtIn)
        return;
    WidgetClass *c = static_cast<WidgetClass *>(Pal_Mem_calloc(1, sizeof(WidgetClass)));
    if (!c)
        return;
    *c = *builtIn;
    // The template items are made before the record is shared; a record the registry does not
    // take goes with its items.
    if (WidgetClass_addTemplateItems(c) != 0 || WidgetRegistry_registerClass(ctx, id, c) != 0 ||
        WidgetRegistry_findClass(ctx, id) != c) {
        Facet_releaseItems(c);
        Pal_Mem_free(c);
    }
}

void freeRecord(WidgetClass *c)
{
    Facet_releaseItems(c);
    Pal_Mem_free(c);
}

// The index of the class in the list, or the count when absent. Caller holds the lock.
size_t indexOf(const WidgetClassRegistry *r, int classId)
{
    size_t i = 0;
    while (i < r->count && r->classes[i]->id != classId)
        i++;
    return i;
}

int measureWithRegistryFont(void *user, const char16_t *text, int32_t count, int32_t limit, int32_t *fitting, Rect *box)
{
    Engine_Context *ctx = static_cast<Engine_Context *>(user);
    Font *font = nullptr;
    int rc = WidgetRegistry_getFont(ctx, &font);
    if (rc)
        return rc;
    static const FontDecoration effect = {1, 0, 1};
    int32_t size = WidgetRegistry_getFontSize(ctx) * 0x10000;
    return Font_measureText(font, size, FONT_TEXT_KERN | FONT_TEXT_COLLAPSE_SPACE, &effect,
                            limit < 0 ? FONT_NO_WIDTH_LIMIT : limit, text, count, 0, 0, fitting, box);
}

} // namespace

int WidgetRegistry_start(Engine_Context *ctx)
{
    if (!ctx)
        return WIDGET_ERR_INVALID;
    if (ctx->widgetClasses)
        return 0;
    WidgetClassRegistry *r = static_cast<WidgetClassRegistry *>(Pal_Mem_calloc(1, sizeof(WidgetClassRegistry)));
    if (!r)
        return 1;
    if (Pal_Mutex_init(ctx, &r->lock) != 0) {
        Pal_Mem_free(r);
        return 1;
    }
    r->nameGetter = Widget_getName;
    r->valueGetter = Widget_getValueText;
    r->labelGetter = Widget_getLabel;
    r->flagGetter = Widget_getFlags;
    ctx->widgetClasses = r;
    int rc = WidgetRegistry_setFontName(ctx, "verdana");
    r->fontSize = 9;
    for (int id : kStartOrder)
        registerBuiltIn(ctx, id);
    return rc;
}

void WidgetRegistry_stop(Engine_Context *ctx)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return;
    for (int id : kStopOrder)
        WidgetRegistry_unregisterClass(ctx, id);
    for (size_t i = 0; i < r->count; i++) /* classes registered by others */
        freeRecord(r->classes[i]);
    Pal_Mem_free(r->classes);
    Pal_Mem_free(r->fontName);
    if (r->font)
        Font_close(r->font);
    Pal_Mutex_destroy(&r->lock);
    Pal_Mem_free(r);
    ctx->widgetClasses = nullptr;
}

int WidgetRegistry_registerClass(Engine_Context *ctx, int classId, WidgetClass *record)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r || !record)
        return 0;
    Pal_Mutex_lock(&r->lock);
    int rc = 0;
    if (indexOf(r, classId) < r->count) {
        /* the first registration of an id stays */
    } else if (r->count == r->capacity) {
        size_t cap = r->capacity ? r->capacity * 2 : 16;
        WidgetClass **grown = static_cast<WidgetClass **>(Pal_Mem_realloc(r->classes, cap * sizeof(WidgetClass *)));
        if (grown) {
            r->classes = grown;
            r->capacity = cap;
        } else {
            rc = 1;
        }
    }
    if (!rc && indexOf(r, classId) == r->count) {
        record->id = classId;
        r->classes[r->count++] = record;
    }
    Pal_Mutex_unlock(&r->lock);
    return rc;
}

void WidgetRegistry_unregisterClass(Engine_Context *ctx, int classId)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return;
    Pal_Mutex_lock(&r->lock);
    size_t i = indexOf(r, classId);
    if (i < r->count) {
        freeRecord(r->classes[i]);
        memmove(r->classes + i, r->classes + i + 1, (r->count - i - 1) * sizeof(WidgetClass *));
        r->count--;
    }
    Pal_Mutex_unlock(&r->lock);
}

const WidgetClass *WidgetRegistry_findClass(Engine_Context *ctx, int classId)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return nullptr;
    Pal_Mutex_lock(&r->lock);
    size_t i = indexOf(r, classId);
    const WidgetClass *c = i < r->count ? r->classes[i] : nullptr;
    Pal_Mutex_unlock(&r->lock);
    return c;
}

int WidgetRegistry_copyClass(Engine_Context *ctx, int classId, WidgetClass *out, bool *found)
{
    *found = false;
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return 0;
    Pal_Mutex_lock(&r->lock);
    size_t i = indexOf(r, classId);
    int rc = 0;
    if (i < r->count) {
        *out = *r->classes[i];
        rc = Facet_copyItems(r->classes[i], out);
        *found = rc == 0;
    }
    Pal_Mutex_unlock(&r->lock);
    return rc;
}

int WidgetRegistry_isStarted(Engine_Context *ctx) { return registryOf(ctx) != nullptr; }

int WidgetRegistry_setFontName(Engine_Context *ctx, const char *name)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return 0;
    char *copy = nullptr;
    if (name) {
        size_t n = strlen(name);
        if (!(copy = static_cast<char *>(Pal_Mem_malloc(n + 1))))
            return 1;
        memcpy(copy, name, n + 1);
    }
    Pal_Mutex_lock(&r->lock);
    Pal_Mem_free(r->fontName);
    r->fontName = copy;
    Pal_Mutex_unlock(&r->lock);
    return 0;
}

const char *WidgetRegistry_getFontName(Engine_Context *ctx)
{
    WidgetClassRegistry *r = registryOf(ctx);
    return r ? r->fontName : nullptr;
}

void WidgetRegistry_setFontSize(Engine_Context *ctx, int size)
{
    if (WidgetClassRegistry *r = registryOf(ctx)) {
        Pal_Mutex_lock(&r->lock);
        r->fontSize = size;
        Pal_Mutex_unlock(&r->lock);
    }
}

int WidgetRegistry_getFontSize(Engine_Context *ctx)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return 0;
    Pal_Mutex_lock(&r->lock);
    int size = r->fontSize;
    Pal_Mutex_unlock(&r->lock);
    return size;
}

int WidgetRegistry_getFont(Engine_Context *ctx, Font **out)
{
    if (!out)
        return WIDGET_ERR_INVALID;
    *out = nullptr;
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return WIDGET_ERR_INVALID;
    Pal_Mutex_lock(&r->lock);
    int rc = 0;
    if (!r->font) {
        const char *names[1] = {r->fontName};
        rc = Font_open(ctx, names, r->fontName ? 1 : 0, FONT_WEIGHT_REGULAR, nullptr, &r->font);
        if (rc)
            r->font = nullptr;
    }
    *out = r->font;
    Pal_Mutex_unlock(&r->lock);
    return rc;
}

int Widget_measureText(Engine_Context *ctx, const char16_t *text, Font *font, int32_t size, Rect *box)
{
    if (!ctx || !text || !box)
        return WIDGET_ERR_INVALID;
    int rc = 0;
    if (!font && (rc = WidgetRegistry_getFont(ctx, &font)) != 0)
        return rc;
    if (size == 0)
        size = WidgetRegistry_getFontSize(ctx) * 0x10000;
    static const FontDecoration effect = {1, 0, 1};
    return Font_measureText(font, size, FONT_TEXT_KERN | FONT_TEXT_COLLAPSE_SPACE, &effect, 0x140000, text,
                            (int32_t)Widget_textLength(text), 0, 0, nullptr, box);
}

int WidgetRegistry_measurer(Engine_Context *ctx, WidgetFont *out)
{
    *out = WidgetFont{};
    Font *font = nullptr;
    int rc = WidgetRegistry_getFont(ctx, &font);
    if (rc)
        return rc;
    int32_t ascent = 0, descent = 0;
    if ((rc = Font_getAscentDescent(font, WidgetRegistry_getFontSize(ctx) * 0x10000, &ascent, &descent)) != 0)
        return rc;
    out->user = ctx;
    out->measure = measureWithRegistryFont;
    out->ascent = ascent;
    out->descent = descent < 0 ? -descent : descent;
    return 0;
}
