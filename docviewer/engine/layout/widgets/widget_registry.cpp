// The per-engine registry of form-control classes: started with the engine's render state, it
// holds a copy of each class's routine table, and the default font the controls' texts use. A
// widget copies its class and its ancestors' records when it is made, so a registry stopped later
// leaves the widgets still alive working.
#include "widget_internal.h"

#include <cstring>

#include "engine.h"
#include "pal_mem.h"

struct WidgetClassRegistry {
    WidgetClass **classes;
    size_t count, capacity;
    char *fontName;
    int32_t fontSize;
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
    if (WidgetRegistry_registerClass(ctx, id, c) != 0 || WidgetRegistry_findClass(ctx, id) != c)
        Pal_Mem_free(c);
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
        Pal_Mem_free(r->classes[i]);
    Pal_Mem_free(r->classes);
    Pal_Mem_free(r->fontName);
    Pal_Mem_free(r);
    ctx->widgetClasses = nullptr;
}

int WidgetRegistry_registerClass(Engine_Context *ctx, int classId, WidgetClass *record)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r || !record)
        return 0;
    if (WidgetRegistry_findClass(ctx, classId))
        return 0; /* the first registration of an id stays */
    if (r->count == r->capacity) {
        size_t cap = r->capacity ? r->capacity * 2 : 16;
        WidgetClass **grown = static_cast<WidgetClass **>(Pal_Mem_realloc(r->classes, cap * sizeof(WidgetClass *)));
        if (!grown)
            return 1;
        r->classes = grown;
        r->capacity = cap;
    }
    record->id = classId;
    r->classes[r->count++] = record;
    return 0;
}

void WidgetRegistry_unregisterClass(Engine_Context *ctx, int classId)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return;
    for (size_t i = 0; i < r->count; i++)
        if (r->classes[i]->id == classId) {
            Pal_Mem_free(r->classes[i]);
            memmove(r->classes + i, r->classes + i + 1, (r->count - i - 1) * sizeof(WidgetClass *));
            r->count--;
            return;
        }
}

const WidgetClass *WidgetRegistry_findClass(Engine_Context *ctx, int classId)
{
    WidgetClassRegistry *r = registryOf(ctx);
    if (!r)
        return nullptr;
    for (size_t i = 0; i < r->count; i++)
        if (r->classes[i]->id == classId)
            return r->classes[i];
    return nullptr;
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
    Pal_Mem_free(r->fontName);
    r->fontName = copy;
    return 0;
}

const char *WidgetRegistry_getFontName(Engine_Context *ctx)
{
    WidgetClassRegistry *r = registryOf(ctx);
    return r ? r->fontName : nullptr;
}

void WidgetRegistry_setFontSize(Engine_Context *ctx, int size)
{
    if (WidgetClassRegistry *r = registryOf(ctx))
        r->fontSize = size;
}

int WidgetRegistry_getFontSize(Engine_Context *ctx)
{
    WidgetClassRegistry *r = registryOf(ctx);
    return r ? r->fontSize : 0;
}
