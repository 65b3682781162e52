// Inline pictures: the picture header (its length, mapping mode, goal size and scale), then an
// OfficeArt shape whose picture is drawn at that size, a monochrome bitmap, or a metafile played
// into it.
#include "word_pictures.h"
#include "word_bytes.h"

#include "edr_node.h"
#include "edr_style.h"
#include "metafile.h"
#include "officeart.h"

#include <vector>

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
    STYLE_LOCATION = 145,
    STYLE_FIELD_INSTRUCTION = 147,
    STYLE_FIELD_TYPE = 148,
    STYLE_FIELD_DEPTH = 149,
    STYLE_FIELD_DATA = 152,
    KW_INLINE = 73
};

int32_t twipsToLength(int64_t twips) { return (int32_t)(twips * 65536 / 1440); }

// The picture's group: its element and a class with its size and, for an embedded object's
// picture, where it is stored, the object and the field it stands in.
int pictureGroup(Edr_Doc *doc, Edr_Node *parent, int element, int32_t w, int32_t h, uint32_t location,
                 const WordPictureField *field, WordRuleHook hook, void *data, Edr_Node **out)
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
    // Only an embedded object's picture names where it is stored: equal plain pictures share
    // one rule.
    if (!e && field && field->word) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initInteger(&v, STYLE_LOCATION, (int32_t)location);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e && field && field->word) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initInteger(&v, STYLE_FIELD_DATA, (int32_t)field->word);
        e = Edr_Rule_appendProperty(rule, &v);
        if (!e && field->instruction) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initString(&v, STYLE_FIELD_INSTRUCTION, field->instruction, (int32_t)field->instructionLength);
            e = Edr_Rule_appendProperty(rule, &v);
        }
        if (!e) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initInteger(&v, STYLE_FIELD_TYPE, field->type);
            e = Edr_Rule_appendProperty(rule, &v);
        }
        if (!e) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initInteger(&v, STYLE_FIELD_DEPTH, field->depth);
            e = Edr_Rule_appendProperty(rule, &v);
        }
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

// A monochrome bitmap (x extent by y extent bits, rows packed without padding, most
// significant bit first, 1 white and 0 black) as a small metafile of one stretched DIB, which the
// metafile renderer shows as a picture over the target. Sizes are checked against the data.
bool monochromeFits(size_t length, int32_t xExt, int32_t yExt)
{
    return xExt > 0 && yExt > 0 && xExt <= 0x7FFF && yExt <= 0x7FFF && ((uint64_t)xExt * (uint64_t)yExt + 7) / 8 <= length;
}

int monochrome(Edr_Doc *doc, Edr_Node *group, const uint8_t *bits, size_t length, int32_t xExt, int32_t yExt, int32_t w, int32_t h)
{
    if (!monochromeFits(length, xExt, yExt))
        return 0;
    const uint32_t stride = ((uint32_t)xExt + 31) / 32 * 4;
    const uint64_t dibSize = 40 + 8 + (uint64_t)stride * (uint32_t)yExt;
    const uint64_t recordWords = (6 + 22 + dibSize + 1) / 2;
    const uint64_t total = 18 + 10 + 10 + 8 + 2 * recordWords + 6;
    if (total > 0x7FFFFFF0u)
        return 0;
    std::vector<uint8_t> wmf;
    try {
        wmf.reserve((size_t)total);
    } catch (...) {
        return WORD_NO_MEMORY;
    }
    auto put16 = [&wmf](uint32_t v) {
        wmf.push_back((uint8_t)v);
        wmf.push_back((uint8_t)(v >> 8));
    };
    auto put32 = [&put16](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Header: in memory, nine words, version 3, the file's size and largest record in words.
    put16(1);
    put16(9);
    put16(0x300);
    put32((uint32_t)(total / 2));
    put16(0);
    put32((uint32_t)recordWords);
    put16(0);
    // Anisotropic mapping of the bitmap's pixels.
    put32(4), put16(0x0103), put16(8);
    put32(5), put16(0x020B), put16(0), put16(0);
    put32(5), put16(0x020C), put16((uint32_t)yExt), put16((uint32_t)xExt);
    // The stretched DIB: copy, colours from the table, source and destination boxes.
    put32((uint32_t)recordWords);
    put16(0x0F43);
    put32(0x00CC0020);
    for (uint32_t v : {0u, (uint32_t)yExt, (uint32_t)xExt, 0u, 0u, (uint32_t)yExt, (uint32_t)xExt, 0u, 0u})
        put16(v);
    put32(40);
    put32((uint32_t)xExt);
    put32((uint32_t)yExt);
    put16(1);
    put16(1);
    for (int i = 0; i < 6; i++)
        put32(i == 4 ? 2 : 0);
    put32(0x000000);
    put32(0xFFFFFF);
    // Rows bottom-up, each padded to four bytes.
    const size_t rowsAt = wmf.size();
    wmf.resize(rowsAt + (size_t)stride * (uint32_t)yExt, 0);
    for (int32_t y = 0; y < yExt; y++) {
        uint8_t *row = &wmf[rowsAt + (size_t)stride * (uint32_t)(yExt - 1 - y)];
        const uint64_t first = (uint64_t)y * (uint32_t)xExt;
        for (int32_t x = 0; x < xExt; x++) {
            const uint64_t bit = first + (uint32_t)x;
            if (bits[bit / 8] & (0x80 >> (bit % 8)))
                row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
        }
    }
    if (wmf.size() % 2)
        wmf.push_back(0);
    put32(3);
    put16(0);
    const int32_t target[4] = {0, 0, w, h}, bounds[4] = {0, 0, xExt, yExt};
    return Metafile_render(wmf.data(), wmf.size(), doc, group, target, bounds, 0);
}

} // namespace

int Word_inlinePicture(Edr_Doc *doc, Edr_Node *parent, const WordReader *r, uint32_t location, int pictureElement,
                       WordRuleHook hook, void *data, const WordPictureField *field)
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
    if (w <= 0 || h <= 0)
        return 0; // pictures of no size show nothing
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
    const int32_t xExt = (int16_t)WordBytes_u16(head + 8), yExt = (int16_t)WordBytes_u16(head + 10);
    if (mode == MODE_BITMAP && !monochromeFits(bodyLength, xExt, yExt))
        return 0; // a bitmap larger than its data is not drawn
    Edr_Node *group = nullptr;
    int e = pictureGroup(doc, parent, pictureElement, w, h, location, field, hook, data, &group);
    if (e)
        return e;
    if (mode == MODE_BITMAP) {
        e = monochrome(doc, group, body, bodyLength, xExt, yExt, w, h);
    } else if (mode == MODE_SHAPE) {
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
