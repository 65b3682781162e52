// Inline pictures: the picture header (its length, mapping mode, goal size and scale), then an
// OfficeArt shape whose picture is drawn at that size, or a metafile played into it.
#include "word_pictures.h"
#include "word_bytes.h"

#include "edr_node.h"
#include "edr_style.h"
#include "metafile.h"
#include "officeart.h"

namespace {

enum {
    HEADER_6 = 58,
    HEADER_97 = 68,
    MODE_LINKED = 98,
    MODE_BITMAP = 99,
    MODE_SHAPE = 100,
    PROP_PICTURE = 0x0104,
    STYLE_HEIGHT = 44,
    STYLE_WIDTH = 90,
    STYLE_WRAP = 139,
    KW_INLINE = 73
};

int32_t twipsToLength(int64_t twips) { return (int32_t)(twips * 65536 / 1440); }

// The picture's group: its element and a class with its size.
int pictureGroup(Edr_Doc *doc, Edr_Node *parent, int element, int32_t w, int32_t h, WordRuleHook hook, void *data,
                 Edr_Node **out)
{
    Edr_Rule *rule = nullptr;
    int e = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, element, out);
    if (!e)
        e = Edr_Rule_create(&rule);
    Edr_StyleValue v;
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, STYLE_WRAP, KW_INLINE);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, STYLE_WIDTH, w);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, STYLE_HEIGHT, h);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    int32_t cls = 0;
    if (!e)
        e = hook(data, &rule, &cls);
    Edr_Rule_destroy(rule);
    if (!e && cls)
        e = Edr_Obj_addStyleClass(doc, *out, cls);
    if (e && *out) {
        Edr_Obj_release(doc, *out);
        *out = nullptr;
    }
    return e;
}

} // namespace

int Word_inlinePicture(Edr_Doc *doc, Edr_Node *parent, const WordReader *r, uint32_t location, int pictureElement,
                       WordRuleHook hook, void *data)
{
    // Word 6/95 files keep their pictures in the main stream.
    const WordBytes *stream = r->fib.ident == WORD_IDENT_6 ? &r->main : &r->data;
    if (!stream->data)
        return WORD_ERR_NO_DATA;
    const uint8_t *head = nullptr;
    size_t got = 0;
    if (!WordBytes_slice(stream, location, 6, &head, &got))
        return WORD_ERR_PICTURE_SHORT;
    const uint32_t total = WordBytes_u32(head);
    const uint16_t headerLength = WordBytes_u16(head + 4);
    if (headerLength != (r->fib.ident == WORD_IDENT_6 ? HEADER_6 : HEADER_97))
        return WORD_ERR_PICTURE_HEADER;
    if (!WordBytes_slice(stream, location, headerLength, &head, &got))
        return WORD_ERR_PICTURE_SHORT;
    const int16_t mode = (int16_t)WordBytes_u16(head + 6);
    const int64_t goalW = (int16_t)WordBytes_u16(head + 28), goalH = (int16_t)WordBytes_u16(head + 30);
    const int64_t scaleX = WordBytes_u16(head + 32), scaleY = WordBytes_u16(head + 34);
    const int32_t w = twipsToLength(goalW * scaleX / 1000), h = twipsToLength(goalH * scaleY / 1000);
    if (mode == MODE_LINKED)
        return WORD_ERR_PICTURE_LINKED;
    if (mode == MODE_BITMAP || w <= 0 || h <= 0)
        return 0; // monochrome bitmaps and pictures of no size show nothing
    // The picture itself: the rest of its total length, as far as the stream holds it.
    const uint8_t *body = nullptr;
    size_t bodyLength = 0;
    const uint64_t start = (uint64_t)location + headerLength;
    if (total <= headerLength || start >= stream->size)
        return 0;
    uint64_t length = total - headerLength;
    if (length > stream->size - start)
        length = stream->size - start;
    if (length > 0xFFFFFFFFu || !WordBytes_slice(stream, (int64_t)start, length, &body, &bodyLength))
        return 0;
    Edr_Node *group = nullptr;
    int e = pictureGroup(doc, parent, pictureElement, w, h, hook, data, &group);
    if (e)
        return e;
    if (mode == MODE_SHAPE) {
        OfficeArtReader *art = nullptr;
        e = OfficeArt_openSingleShapeMemory(r->ctx, body, (uint32_t)bodyLength, &art, hook, nullptr, data);
        if (!e && art->master && art->master->count == 1 && art->master->shapes[0].props) {
            OfficeArtShape *shape = &art->master->shapes[0];
            OfficeArtProp *picture = const_cast<OfficeArtProp *>(OfficeArt_findProp(PROP_PICTURE, shape->props));
            if (picture) {
                // The shape's one picture is the entry stored after it.
                picture->value = 1;
                int32_t rect[4] = {0, 0, w, h};
                e = OfficeArt_renderShape(doc, group, art, art->master, 0, rect, 0);
            }
        }
        OfficeArt_destroy(art);
    } else {
        const int32_t target[4] = {0, 0, w, h};
        e = Metafile_render(body, bodyLength, doc, group, target, nullptr, 0);
    }
    Edr_Obj_release(doc, group);
    return e;
}
