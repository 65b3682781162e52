// Drawing items: what a widget draws beyond its plain box, with a content (a path in the unit
// square for bevels, arrows and marks) that copies share. A class's template items are made once
// when the class is registered; every widget's facet gets its own copies of them, which share
// the contents, so a page of a thousand check boxes holds the bevel paths once.
#include "widget_internal.h"

#include <new>

#include "pal_mem.h"
#include "path.h"
#include "image.h"

struct WidgetItemContent {
    std::atomic<int32_t> refs;
    int32_t kind;
    Path *path;             /* a path */
    WidgetText *text;       /* a text */
    WidgetPicture *picture; /* a picture */
};

namespace {

// The callbacks are cleared first, which waits for one that is running: none reaches the record
// once it is freed, nor the widget's node once it is marked dead.
void releasePicture(WidgetPicture *pic)
{
    if (!pic)
        return;
    Pal_Mutex_lock(&pic->mutex);
    pic->dead = 1;
    Pal_Mutex_unlock(&pic->mutex);
    Image_setCallbacks(pic->image, nullptr, nullptr, nullptr);
    Image_release(pic->image);
    Pal_Mutex_destroy(&pic->mutex);
    Pal_Mem_free(pic);
}

void releaseContent(WidgetItemContent *c)
{
    if (!c || --c->refs > 0)
        return;
    Path_destroy(c->path);
    releasePicture(c->picture);
    if (c->text) {
        WidgetText_free(c->text);
        Pal_Mem_free(c->text);
    }
    c->~WidgetItemContent();
    Pal_Mem_free(c);
}

WidgetItemContent *newContent(int kind)
{
    void *mem = Pal_Mem_calloc(1, sizeof(WidgetItemContent));
    if (!mem)
        return nullptr;
    WidgetItemContent *c = new (mem) WidgetItemContent();
    c->refs = 1;
    c->kind = kind;
    return c;
}

} // namespace

int WidgetItem_create(WidgetItem **out)
{
    if (!out)
        return WIDGET_ERR_INVALID;
    *out = static_cast<WidgetItem *>(Pal_Mem_calloc(1, sizeof(WidgetItem)));
    if (!*out)
        return EDR_NO_MEMORY;
    (*out)->refs = 1;
    return 0;
}

void WidgetItem_release(WidgetItem *item)
{
    if (!item || --item->refs > 0)
        return;
    releaseContent(item->content);
    Pal_Mem_free(item);
}

int WidgetItem_copyShared(const WidgetItem *item, WidgetItem **out)
{
    if (!item || !out)
        return WIDGET_ERR_INVALID;
    WidgetItem *copy = static_cast<WidgetItem *>(Pal_Mem_malloc(sizeof(WidgetItem)));
    if (!copy)
        return EDR_NO_MEMORY;
    *copy = *item;
    copy->refs = 1;
    copy->next = nullptr;
    if (copy->content)
        copy->content->refs++;
    *out = copy;
    return 0;
}

int WidgetItem_setPath(WidgetItem *item, Path *path)
{
    if (!item || !path)
        return WIDGET_ERR_INVALID;
    WidgetItemContent *c = newContent(WIDGET_CONTENT_PATH);
    if (!c)
        return EDR_NO_MEMORY;
    c->path = path;
    releaseContent(item->content);
    item->content = c;
    return 0;
}

const Path *WidgetItem_getPath(const WidgetItem *item)
{
    return item && item->content && item->content->kind == WIDGET_CONTENT_PATH ? item->content->path : nullptr;
}

int WidgetItem_setText(WidgetItem *item, WidgetText *text)
{
    if (!item || !text)
        return WIDGET_ERR_INVALID;
    if (WidgetText *mine = WidgetItem_getText(item)) {
        // The whole text is replaced, as typing over a full selection would.
        WidgetText_setSelection(mine, 0, mine->length);
        int rc = WidgetText_replaceSelection(mine, text->text ? text->text : u"", text->length);
        WidgetText_free(text);
        Pal_Mem_free(text);
        return rc;
    }
    WidgetItemContent *c = newContent(WIDGET_CONTENT_TEXT);
    if (!c)
        return EDR_NO_MEMORY;
    if (!text->text && WidgetText_set(text, u"", 0) != 0) {
        releaseContent(c);
        return EDR_NO_MEMORY;
    }
    c->text = text;
    releaseContent(item->content);
    item->content = c;
    return 0;
}

int WidgetItem_setPicture(WidgetItem *item, Image *image)
{
    WidgetItemContent *c = item && image ? newContent(WIDGET_CONTENT_PICTURE) : nullptr;
    WidgetPicture *pic = c ? static_cast<WidgetPicture *>(Pal_Mem_calloc(1, sizeof(WidgetPicture))) : nullptr;
    if (pic && Pal_Mutex_init(nullptr, &pic->mutex) != 0) {
        Pal_Mem_free(pic);
        pic = nullptr;
    }
    if (!pic) {
        releaseContent(c);
        Image_release(image);
        return !item || !image ? int(WIDGET_ERR_INVALID) : int(EDR_NO_MEMORY);
    }
    pic->image = image;
    c->picture = pic;
    releaseContent(item->content);
    item->content = c;
    return 0;
}

WidgetPicture *WidgetItem_getPicture(const WidgetItem *item)
{
    return item && item->content && item->content->kind == WIDGET_CONTENT_PICTURE ? item->content->picture : nullptr;
}

WidgetText *WidgetItem_getText(const WidgetItem *item)
{
    return item && item->content && item->content->kind == WIDGET_CONTENT_TEXT ? item->content->text : nullptr;
}

int WidgetItem_copyDeep(const WidgetItem *item, WidgetItem **out)
{
    if (!item || !out)
        return WIDGET_ERR_INVALID;
    const WidgetText *text = WidgetItem_getText(item);
    if (!text)
        return WidgetItem_copyShared(item, out);
    // A text of its own: a copy of the characters, nothing laid out yet.
    WidgetText *mine = static_cast<WidgetText *>(Pal_Mem_calloc(1, sizeof(WidgetText)));
    if (!mine)
        return EDR_NO_MEMORY;
    if (WidgetText_set(mine, text->text ? text->text : u"", text->length) != 0) {
        Pal_Mem_free(mine);
        return EDR_NO_MEMORY;
    }
    WidgetItem *copy = nullptr;
    int rc = WidgetItem_create(&copy);
    if (!rc) {
        WidgetItem body = *item;
        body.refs = 1;
        body.content = nullptr;
        body.next = nullptr;
        *copy = body;
        rc = WidgetItem_setText(copy, mine);
    }
    if (rc) {
        WidgetText_free(mine);
        Pal_Mem_free(mine);
        WidgetItem_release(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

int WidgetItem_contentRefs(const WidgetItem *item)
{
    return item && item->content ? item->content->refs.load() : 0;
}

namespace {

// A new item holding the built path (compacted); on any failure, including rc already set by the
// building, the path is destroyed and nothing is made.
int itemOwningPath(int rc, Path *path, WidgetItem **out)
{
    if (!rc)
        rc = Path_compact(path);
    WidgetItem *item = nullptr;
    if (!rc)
        rc = WidgetItem_create(&item);
    if (!rc && (rc = WidgetItem_setPath(item, path)) != 0) {
        WidgetItem_release(item);
        item = nullptr;
    }
    if (rc) {
        Path_destroy(path);
        return rc;
    }
    *out = item;
    return 0;
}

} // namespace

int WidgetItem_makeShape(WidgetItem **out, const int32_t (*points)[2], int count, const Rect &area, uint8_t stateMask,
                         uint32_t rrggbbaa)
{
    *out = nullptr;
    const int64_t unit = 0x10000;
    // Each point scaled by the integer ratio of the area to the unit square (the unit square
    // itself for every built-in look).
    const int64_t sx = ((int64_t)area.x1 - area.x0) / unit, sy = ((int64_t)area.y1 - area.y0) / unit;
    Path *path = nullptr;
    int rc = Path_create(&path, 0x10000);
    for (int i = 0; !rc && i < count; i++) {
        int32_t x = (int32_t)(area.x0 + points[i][0] * sx), y = (int32_t)(area.y0 + points[i][1] * sy);
        rc = i == 0 ? Path_moveTo(path, x, y) : Path_lineTo(path, x, y);
    }
    if (!rc)
        rc = Path_close(path);
    WidgetItem *item = nullptr;
    if ((rc = itemOwningPath(rc, path, &item)) != 0)
        return rc;
    item->stateMask = stateMask;
    item->hasColour = 1;
    item->colour[0] = uint8_t(rrggbbaa >> 24);
    item->colour[1] = uint8_t(rrggbbaa >> 16);
    item->colour[2] = uint8_t(rrggbbaa >> 8);
    item->colour[3] = uint8_t(rrggbbaa);
    item->alpha = uint8_t(rrggbbaa);
    *out = item;
    return 0;
}

int WidgetItem_makeRect(WidgetItem **out, uint8_t stateMask, const Rect *rect, int relative, int32_t alpha)
{
    if (!out || !rect)
        return WIDGET_ERR_INVALID;
    *out = nullptr;
    const Rect r = relative ? Rect{0, 0, rect->x1 - rect->x0, rect->y1 - rect->y0} : *rect;
    Path *path = nullptr;
    int rc = Path_create(&path, 0x10000);
    if (!rc)
        rc = Path_addRect(path, &r);
    WidgetItem *item = nullptr;
    if ((rc = itemOwningPath(rc, path, &item)) != 0)
        return rc;
    item->stateMask = stateMask;
    item->alpha = alpha;
    item->rect = r;
    *out = item;
    return 0;
}

int WidgetItem_getRect(const WidgetItem *item, Rect *out)
{
    if (!item || !out)
        return WIDGET_ERR_INVALID;
    *out = item->rect;
    return 0;
}

int WidgetItem_setRect(WidgetItem *item, const Rect *r)
{
    if (!item || !r)
        return WIDGET_ERR_INVALID;
    item->rect = *r;
    return 0;
}

int WidgetItem_setStateMask(WidgetItem *item, uint8_t mask)
{
    if (!item)
        return WIDGET_ERR_INVALID;
    item->stateMask = mask;
    return 0;
}

uint8_t WidgetItem_getStateMask(const WidgetItem *item) { return item ? item->stateMask : 0; }

int WidgetItem_setAlpha(WidgetItem *item, int32_t alpha)
{
    if (!item)
        return WIDGET_ERR_INVALID;
    item->alpha = alpha;
    return 0;
}

/* ---- the text of a text item ---- */

int WidgetText_setSelectionStart(WidgetItem *item, size_t index)
{
    WidgetText *t = WidgetItem_getText(item);
    if (!t)
        return WIDGET_ERR_INVALID;
    t->selStart = index > t->length ? t->length : index;
    return 0;
}

int WidgetText_setSelectionEnd(WidgetItem *item, size_t index)
{
    WidgetText *t = WidgetItem_getText(item);
    if (!t)
        return WIDGET_ERR_INVALID;
    t->selEnd = index > t->length ? t->length : index;
    return 0;
}

size_t WidgetText_getSelectionStart(const WidgetItem *item)
{
    const WidgetText *t = WidgetItem_getText(item);
    return t ? t->selStart : 0;
}

size_t WidgetText_getSelectionEnd(const WidgetItem *item)
{
    const WidgetText *t = WidgetItem_getText(item);
    return t ? t->selEnd : 0;
}

size_t WidgetText_getLength(const WidgetItem *item)
{
    const WidgetText *t = WidgetItem_getText(item);
    return t ? t->length : 0;
}

int WidgetText_setAlignment(WidgetItem *item, int32_t word)
{
    WidgetText *t = WidgetItem_getText(item);
    if (!t)
        return WIDGET_ERR_INVALID;
    t->alignment = word;
    return 0;
}

int WidgetText_setMultiLine(WidgetItem *item, int flag)
{
    WidgetText *t = WidgetItem_getText(item);
    if (!t)
        return WIDGET_ERR_INVALID;
    t->multiLine = flag ? 1 : 0;
    return 0;
}

int WidgetText_setMaskChar(WidgetItem *item, char16_t c)
{
    WidgetText *t = WidgetItem_getText(item);
    if (!t)
        return WIDGET_ERR_INVALID;
    return WidgetText_changeMask(t, c);
}

const char16_t *WidgetText_getText(const WidgetItem *item)
{
    const WidgetText *t = WidgetItem_getText(item);
    return t ? t->text : nullptr;
}

void Facet_appendItem(WidgetClass *facet, WidgetItem *item)
{
    WidgetItem **end = &facet->items;
    while (*end)
        end = &(*end)->next;
    *end = item;
    item->next = nullptr;
}

void Facet_releaseItems(WidgetClass *facet)
{
    WidgetItem *item = facet->items;
    facet->items = nullptr;
    while (item) {
        WidgetItem *next = item->next;
        WidgetItem_release(item);
        item = next;
    }
}

int Facet_copyItems(const WidgetClass *from, WidgetClass *to)
{
    to->items = nullptr;
    for (const WidgetItem *item = from->items; item; item = item->next) {
        WidgetItem *copy = nullptr;
        int rc = WidgetItem_copyShared(item, &copy);
        if (rc) {
            Facet_releaseItems(to);
            return rc;
        }
        Facet_appendItem(to, copy);
    }
    return 0;
}
