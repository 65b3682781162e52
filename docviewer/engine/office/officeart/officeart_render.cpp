// Shapes into document nodes: style changes (paint mode, colours, line width, arrowheads), the
// outline as a path node, pictures, and rotated shapes and groups wrapped in a transform.
//
// Positioned pages count y upwards from the page's top edge, so a page position (x, y) with y
// growing downwards is emitted as (x, -y); an outline is built upwards from its origin.
#include "officeart.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "geom_matrix.h"
#include "image.h"
#include "inflate.h"
#include "metafile.h"
#include "officeart_preset.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "path.h"
#include "stylevalues.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

enum {
    PROP_ROTATION = 0x0004,
    PROP_GEO_LEFT = 0x0140,
    PROP_VERTICES = 0x0145,
    PROP_SEGMENTS = 0x0146,
    PROP_ADJUST_FIRST = 0x0147,
    PROP_PICTURE = 0x0104,
    PROP_FILL_TYPE = 0x0180,
    PROP_FILL_COLOUR = 0x0181,
    PROP_FILL_OPACITY = 0x0182,
    PROP_FILL_PICTURE = 0x0186,
    PROP_FILL_BOOLS = 0x01BF,
    PROP_LINE_COLOUR = 0x01C0,
    PROP_LINE_OPACITY = 0x01C1,
    PROP_LINE_WIDTH = 0x01CB,
    PROP_START_ARROW = 0x01D0,
    PROP_END_ARROW = 0x01D1,
    PROP_START_WIDTH = 0x01D2,
    PROP_START_LENGTH = 0x01D3,
    PROP_END_WIDTH = 0x01D4,
    PROP_END_LENGTH = 0x01D5,
    PROP_LINE_BOOLS = 0x01FF,
    PROP_MASTER = 0x0301,

    STYLE_COLOUR = 29,
    STYLE_DISPLAY = 34,
    STYLE_HEIGHT = 44,
    STYLE_POSITION = 74,
    STYLE_WIDTH = 90,
    STYLE_GRADIENT = 109,
    STYLE_PAINT_MODE = 125,
    STYLE_FILL_RULE = 126,
    STYLE_STROKE_COLOUR = 127,
    STYLE_STROKE_WIDTH = 128,
    STYLE_OUTLINE = 129,
    STYLE_START_ARROW = 130,
    STYLE_END_ARROW = 131,
    STYLE_ARROW_WIDTH = 132,
    STYLE_ARROW_LENGTH = 133,
    STYLE_TRANSFORM = 134,
    STYLE_PICTURE = 135,

    KW_BLOCK = 39,
    KW_PICTURE_BOX = 145,
    KW_PICTURE_INLINE = 173,
    KW_FILL = 194,
    KW_GRADIENT = 195,
    KW_LINE = 196,
    KW_FILL_LINE = 197,
    KW_GRADIENT_LINE = 198,
    KW_NON_ZERO = 199,
    KW_EVEN_ODD = 200,
    KW_OUTLINE = 203,
    KW_NO_ARROW = 204,
    KW_ARROW = 205,

    DEGREES = 1 << 16,
    FULL_TURN = 360 << 16,
    EMU_PER_INCH = 914400,
    DEFAULT_LINE_WIDTH = 683,       /* 0.75 pt in 16.16 inches */
    METAFILE_HEADER = 34,
    PICTURE_RESOLUTION = 72,        /* pixels per inch at which positioned pages draw pictures */
    MAX_PICTURE_SIDE = 1 << 15
};

const int32_t SCHEME_BIT = 0x08000000;

// Division truncates toward zero, so half(5) is 2 and half(-5) is -2: a flipped extent halves to
// the exact opposite of the unflipped one.
int32_t half(int32_t v) { return v / 2; }

// Boxes beyond 4096 inches come only from damaged anchors; held within it, every sum of a box's
// edges, halves and flips stays within 32 bits.
const int32_t BOX_LIMIT = 1 << 28;

int32_t clampBox(int32_t v) { return v < -BOX_LIMIT ? -BOX_LIMIT : v > BOX_LIMIT ? BOX_LIMIT : v; }

int insertStyle(Edr_Doc *doc, Edr_Node *parent, const Edr_StyleValue *v)
{
    return Edr_Obj_insertNewStyleChange(doc, parent, EDR_POS_LAST_CHILD, nullptr, v);
}

int emitKeyword(Edr_Doc *doc, Edr_Node *parent, int32_t prop, uint16_t kw)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, prop, kw);
    return insertStyle(doc, parent, &v);
}

int emitLength(Edr_Doc *doc, Edr_Node *parent, int32_t prop, int32_t length)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initLength(&v, prop, length);
    return insertStyle(doc, parent, &v);
}

int emitColour(Edr_Doc *doc, Edr_Node *parent, int32_t prop, const uint8_t c[4])
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initColour(&v, prop, c);
    return insertStyle(doc, parent, &v);
}

int emitPosition(Edr_Doc *doc, Edr_Node *parent, int32_t x, int32_t y)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, STYLE_POSITION, EDR_STYLE_PAIR, x, -(int64_t)y < INT32_MIN ? INT32_MIN : -(intptr_t)y);
    return insertStyle(doc, parent, &v);
}

int emitMatrix(Edr_Doc *doc, Edr_Node *parent, const Matrix &m)
{
    int32_t words[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initMatrix(&v, STYLE_TRANSFORM, words);
    return insertStyle(doc, parent, &v);
}

// A colour property: red in bits 0-7, green 8-15, blue 16-23, or an entry of the agent's scheme.
void colourOf(const OfficeArtReader *r, uint32_t value, uint8_t out[4])
{
    // Only three bytes are written, so the caller's alpha survives. With a scheme present,
    // 0x08000004 picks entry 4, the low three bits being the index; 0x000000FF is plain red.
    if ((value & SCHEME_BIT) && r->scheme) {
        memcpy(out, r->scheme[value & 7], 3);
    } else {
        out[0] = value & 0xFF;
        out[1] = (value >> 8) & 0xFF;
        out[2] = (value >> 16) & 0xFF;
    }
}

// Opacity is 16.16 with 0x10000 as fully opaque. That value shifted would be 256 and wrap to 0 in
// a byte, hence the test; 0x8000 gives 128.
uint8_t alphaOf(uint32_t opacity) { return opacity > 0xFFFF ? 255 : (uint8_t)(opacity >> 8); }

int32_t mod360(int64_t v) { return (int32_t)(v % FULL_TURN); }

// The master a shape inherits from: the list's top slot when its id matches, else the first
// shape with that id.
const OfficeArtShape *masterOf(const OfficeArtReader *r, const OfficeArtShape *s)
{
    const OfficeArtShapeList *m = r->master;
    const OfficeArtProp *p = m ? OfficeArt_findProp(PROP_MASTER, s->props) : nullptr;
    if (!p)
        return nullptr;
    if (m->top.id == p->value)
        return &m->top;
    for (int32_t i = 0; i < m->count; i++)
        if (m->shapes[i].id == p->value)
            return &m->shapes[i];
    return nullptr;
}

const OfficeArtProp *propOf(const OfficeArtShape *s, const OfficeArtShape *master, uint32_t id)
{
    const OfficeArtProp *p = OfficeArt_findProp(id, s->props);
    return p || !master ? p : OfficeArt_findProp(id, master->props);
}

// The high half says which flags the value decides, the low half gives their state. Starting from
// 0x10, the value 0x00100000 clears the flag, while 0x00000010 changes nothing because its high
// half claims no bit.
uint32_t applyBools(uint32_t v, const OfficeArtProp *p)
{
    if (!p)
        return v;
    const uint32_t set = p->value >> 16;
    return (v & ~set) | (p->value & set);
}

// Tested before anything else in OfficeArt_drawShape, so these types get no outline and no picture
// either. The test also bounds the type at 202 before it reaches the preset builder.
int drawsNothing(uint32_t type)
{
    return type > 202 || type == 14 || type == 17 || type == 18 || (type >= 24 && type <= 31) || type == 100 ||
           type == 129 || (type >= 136 && type <= 175);
}

int hasArrowheads(uint32_t type)
{
    return type == 0 || type == 19 || type == 20 || (type >= 32 && type <= 52) || (type >= 178 && type <= 181);
}

// Gives a multiple of the base length: codes 0, 1 and 2 give 2, 3 and 5, and a missing property
// counts as code 1. It is read from the shape alone, not from its master.
int arrowSize(const OfficeArtShape *s, uint32_t id)
{
    const OfficeArtProp *p = OfficeArt_findProp(id, s->props);
    const uint32_t code = p ? p->value : 1;
    return code == 0 ? 2 : code == 2 ? 5 : 3;
}

int arrowDrawn(const OfficeArtShape *s, uint32_t id)
{
    const OfficeArtProp *p = OfficeArt_findProp(id, s->props);
    return p && (p->value == 1 || p->value == 2 || p->value == 5);
}

// A complex array as the freeform builder reads it: its 6-byte header, then the elements.
uint8_t *arrayBytes(const OfficeArtProp *p, uint32_t *length)
{
    *length = 0;
    if (!p || p->kind != OFFICEART_PROP_COMPLEX || !p->complex)
        return nullptr;
    // The cast relies on OfficeArt_parseProps storing arrays for the two identifiers asked for
    // here; text identifiers hold bare text and would be misread.
    const OfficeArtArray *a = (const OfficeArtArray *)p->complex;
    // Vertices of 4 bytes are announced with 0xFFF0 in place of their size. Three such vertices
    // give the header 3, 3, 0xFFF0 and 12 bytes of data, 18 in all. The returned bytes belong to
    // the caller.
    const uint32_t size = a->elementSize == 4 && p->id == PROP_VERTICES ? 0xFFF0 : (uint32_t)a->elementSize;
    if (size > 0xFFFF || a->count > 0xFFFF)
        return nullptr;
    const size_t bytes = (size_t)a->count * (size_t)a->elementSize;
    uint8_t *b = (uint8_t *)Pal_Mem_malloc(6 + bytes);
    if (!b)
        return nullptr;
    const uint16_t h[3] = {(uint16_t)a->count, (uint16_t)a->count, (uint16_t)size};
    for (int i = 0; i < 3; i++) {
        b[2 * i] = (uint8_t)h[i];
        b[2 * i + 1] = (uint8_t)(h[i] >> 8);
    }
    memcpy(b + 6, a->data, bytes);
    *length = (uint32_t)(6 + bytes);
    return b;
}

// The outline, built upwards from its origin in a box of width w and height h (negative when
// flipped).
int buildOutline(const OfficeArtShape *s, const OfficeArtShape *master, Path *path, int32_t w, int32_t h,
                 OfficeArtSubpaths *subpaths)
{
    // The box starts at -h, so the outline stands on its origin; OfficeArt_drawShape therefore
    // puts the origin at the shape's bottom edge, or at its top edge when h is negative.
    const OfficeArtBox box{0, -h, w, h, 0, 0};
    if (s->type == 0) {
        int32_t geo[4] = {0, 0, OFFICEART_FULL, OFFICEART_FULL};
        for (int i = 0; i < 4; i++)
            if (const OfficeArtProp *p = propOf(s, master, PROP_GEO_LEFT + i))
                geo[i] = (int32_t)p->value;
        uint32_t vl = 0, sl = 0;
        uint8_t *v = arrayBytes(propOf(s, master, PROP_VERTICES), &vl);
        uint8_t *g = arrayBytes(propOf(s, master, PROP_SEGMENTS), &sl);
        // This branch does not touch subpaths, which is why the caller sets their count to 0
        // beforehand.
        const int e = OfficeArt_buildFreeform(path, v, vl, g, sl, geo, &box);
        Pal_Mem_free(v);
        Pal_Mem_free(g);
        return e;
    }
    int32_t adjust[OFFICEART_ADJUST_COUNT];
    for (int i = 0; i < OFFICEART_ADJUST_COUNT; i++) {
        const OfficeArtProp *p = propOf(s, master, PROP_ADJUST_FIRST + i);
        adjust[i] = p ? (int32_t)p->value : OFFICEART_ADJUST_ABSENT;
    }
    return OfficeArt_buildPresetPathEx(path, (int)s->type, adjust, &box, subpaths);
}

} // namespace

// Reads the pixel size from the file's header bytes without decoding the picture. Returns 1 when
// both sides lie between 1 and 32768, otherwise 0 with both sides set to 0.
int OfficeArt_pictureSize(const uint8_t *d, uint32_t n, int32_t *w, int32_t *h)
{
    *w = *h = 0;
    if (n >= 24 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') {
        *w = (int32_t)((uint32_t)d[16] << 24 | (uint32_t)d[17] << 16 | (uint32_t)d[18] << 8 | d[19]);
        *h = (int32_t)((uint32_t)d[20] << 24 | (uint32_t)d[21] << 16 | (uint32_t)d[22] << 8 | d[23]);
    } else if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        // The bound of 9 bytes covers the furthest byte read, at + 8. Each pass moves at forward,
        // since even a zero length adds the 2 marker bytes, so the scan ends.
        for (uint32_t at = 2; at + 9 <= n;) {
            if (d[at] != 0xFF)
                return 0;
            const uint8_t marker = d[at + 1];
            if (marker == 0xFF) {
                at++;
                continue;
            }
            const uint32_t len = (uint32_t)d[at + 2] << 8 | d[at + 3];
            // Start-of-frame markers, not the huffman, arithmetic-table and JPEG-extension ones.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                *h = d[at + 5] << 8 | d[at + 6];
                *w = d[at + 7] << 8 | d[at + 8];
                break;
            }
            at += 2 + len;
        }
    }
    if (*w <= 0 || *h <= 0 || *w > MAX_PICTURE_SIDE || *h > MAX_PICTURE_SIDE)
        *w = *h = 0;
    return *w > 0;
}

namespace {

void releaseNodeImage(void *image) { Image_release((Image *)image); }

// A picture on a positioned page: a group with the picture's pixels mapped onto its box.
int placePositionedPicture(OfficeArtReader *r, Edr_Doc *doc, Edr_Node *parent, OfficeArtBlip *b, int32_t x, int32_t y,
                           int32_t w, int32_t h)
{
    // A picture whose pixel size OfficeArt_pictureSize could not read cannot be scaled, and is
    // left out without an error.
    const int32_t pw = b->pixelWidth, ph = b->pixelHeight;
    if (pw <= 0 || ph <= 0)
        return 0;
    Edr_Node *g = nullptr;
    int e = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 0, &g);
    if (e)
        return e;
    // Pixels at 72 to the inch through the matrix; y counts upwards on the page, so the
    // picture's rows run down from its top edge.
    Matrix m{(int32_t)((int64_t)w * PICTURE_RESOLUTION / pw), 0, 0, (int32_t)(-(int64_t)h * PICTURE_RESOLUTION / ph), 0, 0};
    // A picture 288 pixels wide is 4 inches at 72 to the inch; for a box of 2 inches the matrix
    // above scales by 131072 * 72 / 288 = 32768, one half.
    e = emitPosition(doc, g, x, y);
    if (!e)
        e = emitMatrix(doc, g, m);
    Edr_Node *node = nullptr;
    if (!e) {
        const int32_t params[5] = {0, 0, 0, pw, ph};
        e = Edr_Obj_insertNewResource(doc, g, EDR_POS_LAST_CHILD, &node, nullptr, params, 1);
    }
    Image *held = nullptr;
    // The node gets a duplicate, so it keeps its picture when the blip is unloaded. Once set as
    // user data the duplicate is released through releaseNodeImage; if setting it fails it is
    // released here. The resource field holds the same pointer without a reference of its own, and
    // is written under the document's write lock.
    if (!e && (e = Image_duplicate(r->engine, b->image, &held)) == 0) {
        if ((e = Edr_Doc_setNodeUserData(doc, node, held, releaseNodeImage)) != 0) {
            Image_release(held);
        } else {
            Edr_writeLockUninterruptible(doc);
            node->u.resource.image = held;
            Edr_writeUnlock(doc);
        }
    }
    if (node)
        Edr_Obj_release(doc, node);
    Edr_Obj_release(doc, g);
    return e;
}

// A picture in flowing content: a block of the picture's width holding the picture at its box.
int placeFlowPicture(OfficeArtReader *r, Edr_Doc *doc, Edr_Node *parent, OfficeArtBlip *b, int32_t x, int32_t y,
                     int32_t w, int32_t h)
{
    // The y value is not negated here, unlike on positioned pages. A flipped box is turned to its
    // upper left corner: x = 100 with w = -40 gives 60, and the absolute 40 becomes the width.
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, STYLE_POSITION, EDR_STYLE_PAIR, w < 0 ? x + w : x, h < 0 ? y + h : y);
    int e = insertStyle(doc, parent, &v);
    Edr_Node *g1 = nullptr, *g2 = nullptr;
    if (!e)
        e = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 0, &g1);
    if (!e)
        e = Edr_Obj_insertNewGroup(doc, g1, EDR_POS_LAST_CHILD, 0, &g2);
    const int32_t aw = w < 0 ? -w : w, ah = h < 0 ? -h : h;
    // Level 0 styles the outer group as a block of the picture's width, level 1 the inner one with
    // width and height. Each pass builds a rule, trades it for a class through the style hook, and
    // sets that class on its group.
    for (int level = 0; level < 2 && !e; level++) {
        Edr_Rule *rule = nullptr;
        if ((e = Edr_Rule_create(&rule)) != 0)
            break;
        Edr_StyleValue p;
        Edr_Style_clearHeader(&p);
        Edr_Style_initKeyword(&p, STYLE_DISPLAY, level ? KW_PICTURE_INLINE : KW_BLOCK);
        e = Edr_Rule_appendProperty(rule, &p);
        if (!e) {
            Edr_Style_clearHeader(&p);
            Edr_Style_initLength(&p, STYLE_WIDTH, aw);
            e = Edr_Rule_appendProperty(rule, &p);
        }
        if (!e) {
            Edr_Style_clearHeader(&p);
            if (level)
                Edr_Style_initLength(&p, STYLE_HEIGHT, ah);
            else
                Edr_Style_initKeyword(&p, STYLE_PICTURE, KW_PICTURE_BOX);
            e = Edr_Rule_appendProperty(rule, &p);
        }
        int32_t classId = 0;
        if (!e)
            e = r->styleHook(r->hookData, &rule, &classId);
        // The hook receives the rule's address and may replace it; whatever is there afterwards is
        // destroyed here, also when a step failed. A hook must therefore not leave a pointer to a
        // rule it has freed.
        Edr_Rule_destroy(rule);
        if (!e) {
            const int32_t classes[2] = {classId, 0};
            e = Edr_Obj_setStyleClasses(doc, level ? g2 : g1, classes);
        }
    }
    Edr_Node *node = nullptr;
    if (!e)
        e = Edr_Obj_insertNewResource(doc, g2, EDR_POS_LAST_CHILD, &node, nullptr, nullptr, 1);
    Image *held = nullptr;
    if (!e && (e = Image_duplicate(r->engine, b->image, &held)) == 0) {
        if ((e = Edr_Doc_setNodeUserData(doc, node, held, releaseNodeImage)) != 0) {
            Image_release(held);
        } else {
            Edr_writeLockUninterruptible(doc);
            node->u.resource.image = held;
            Edr_writeUnlock(doc);
        }
    }
    if (node)
        Edr_Obj_release(doc, node);
    if (g2)
        Edr_Obj_release(doc, g2);
    if (g1)
        Edr_Obj_release(doc, g1);
    return e;
}

} // namespace

// Draws the extra parts of a preset outline after its main path, relying on the position and
// stroke styles OfficeArt_drawShape has emitted. It takes over the list: after a failure the
// remaining parts are not drawn, but the loop still leads to the one call that frees them.
int OfficeArt_emitSubpaths(OfficeArtSubpaths *list, Edr_Doc *doc, Edr_Node *parent, const uint8_t fill[4], int32_t start,
                           int32_t end, int mode)
{
    int e = 0;
    for (int i = 0; i < list->count; i++) {
        OfficeArtSubpath &sp = list->items[i];
        if (e)
            continue; // freed below
        // A shaded fill keeps its plain colour in the parts; a plain mode stands as it is.
        const int m = mode == KW_GRADIENT ? KW_FILL : mode == KW_GRADIENT_LINE ? KW_FILL_LINE : 0;
        if (sp.kind == 1) {
            e = OfficeArt_shortenForArrows(sp.path, start, end);
            if (!e)
                e = emitKeyword(doc, parent, STYLE_PAINT_MODE, KW_LINE);
        } else {
            if (m)
                e = emitKeyword(doc, parent, STYLE_PAINT_MODE, (uint16_t)m);
            uint8_t c[4];
            for (int k = 0; k < 3; k++) {
                // Shade is a 16.16 factor: 200 at 0x8000 becomes 100, and 200 at 0x18000 would be
                // 300 and is held at 255. Alpha is not shaded.
                const int64_t v = (int64_t)fill[k] * sp.shade >> 16;
                c[k] = (uint8_t)(v > 255 ? 255 : v < 0 ? 0 : v);
            }
            c[3] = fill[3];
            if (!e)
                e = emitColour(doc, parent, STYLE_COLOUR, c);
        }
        if (!e) {
            e = Edr_Obj_insertNewPath(doc, parent, EDR_POS_LAST_CHILD, nullptr, sp.path);
            // Dropped whether or not the insert worked, so OfficeArt_freeSubpaths does not free a
            // path that was handed over.
            sp.path = nullptr;
        }
    }
    OfficeArt_freeSubpaths(list);
    return e;
}

int OfficeArt_drawPicture(OfficeArtReader *r, Edr_Doc *doc, Edr_Node *parent, int32_t index, int32_t x, int32_t y, int32_t w,
                          int32_t h)
{
    if (index < 1 || index > r->blipCount)
        return 0;
    OfficeArtBlip *b = &r->blips[index - 1];
    if (b->size == 0 || b->source.kind == OFFICEART_SOURCE_NONE)
        return 0;
    if (b->format == 3) {
        if (b->type != 2 && b->type != 3)
            return 0; // PICT and device-independent bitmaps are not played
        int e = OfficeArt_loadBlip(r, b, 0);
        if (e)
            return e;
        if (b->dataLength < METAFILE_HEADER)
            return 0;
        const uint8_t *d = b->data;
        auto le32 = [](const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; };
        const int32_t bounds[4] = {(int16_t)le32(d + 4), (int16_t)le32(d + 8), (int16_t)le32(d + 12), (int16_t)le32(d + 16)};
        const uint32_t full = le32(d);
        // The metafile itself starts right after the 34-byte picture header.
        const uint8_t *play = d + METAFILE_HEADER;
        uint32_t playLength = b->dataLength - METAFILE_HEADER;
        uint8_t *inflated = nullptr;
        // Byte 32 is 0 for compressed data. Otherwise the metafile is played straight from the
        // blip's own bytes, and inflated stays null.
        if (d[32] == 0 && full != 0) {
            // A compressed picture inflates to exactly its declared size, under a fixed cap; a
            // larger or broken one is not drawn.
            if (full > OFFICEART_MAX_INFLATED)
                return 0;
            if (!(inflated = (uint8_t *)Pal_Mem_malloc(full)))
                return 1;
            if (Pal_inflateBuffer(d + METAFILE_HEADER, b->dataLength - METAFILE_HEADER, inflated, full) != 0) {
                Pal_Mem_free(inflated);
                return 0;
            }
            play = inflated;
            playLength = full;
        }
        const int32_t target[4] = {x, y, x + w, y + h};
        e = Metafile_render(play, playLength, doc, parent, target, bounds, 0);
        Pal_Mem_free(inflated);
        return e;
    }
    int e = OfficeArt_loadBlip(r, b, 1);
    if (e)
        return e;
    if (!b->image)
        return 0;
    // A flipped box is normalised first: x = 100, w = -40 becomes x = 60, w = 40. The picture then
    // fills the same area and is not mirrored.
    if (r->positioned)
        return placePositionedPicture(r, doc, parent, b, w < 0 ? x + w : x, h < 0 ? y + h : y, w < 0 ? -w : w, h < 0 ? -h : h);
    return placeFlowPicture(r, doc, parent, b, x, y, w, h);
}

// Moves the open ends of the path inwards, by a at the start and b at the end. It edits the path's
// own data, so it has to run before the path is handed to the document. Zero for both, a negative
// length or a null path changes nothing.
int OfficeArt_shortenForArrows(Path *path, int32_t a, int32_t b)
{
    if ((a == 0 && b == 0) || a < 0 || b < 0 || !path)
        return 0;
    // These point into the path data: start and last are the end points, far and near the points
    // next to them, which give each end its direction.
    int32_t *start = nullptr, *far = nullptr, *last = nullptr, *near = nullptr;
    int32_t *w = Path_getData(path);
    int32_t *end = w + Path_getDataSize(path);
    while (w < end) {
        switch (w[0]) {
        case PATH_CODE_MOVE:
            if (!far)
                start = w + 1;
            last = w + 1;
            w += 3;
            break;
        case PATH_CODE_LINE:
            if (!far)
                far = w + 1;
            near = last;
            last = w + 1;
            w += 3;
            break;
        // For a curve the neighbouring points are its control points, so the end moves along the
        // tangent.
        case PATH_CODE_CUBIC:
            if (!far)
                far = w + 1;
            near = w + 3;
            last = w + 5;
            w += 7;
            break;
        case PATH_CODE_CLOSE:
            // Closed outlines get no arrowheads.
            start = far = last = near = nullptr;
            w += 1;
            break;
        case PATH_CODE_END:
            w = end;
            break;
        default:
            return PATH_ERR_BAD_ELEMENT;
        }
    }
    auto pull = [](int32_t *from, int32_t *to, int32_t len) {
        const int64_t dx = (int64_t)to[0] - from[0], dy = (int64_t)to[1] - from[1];
        const int64_t d = (int64_t)std::sqrt((double)(dx * dx + dy * dy));
        if (d <= 0)
            return;
        // The end moves len along the segment. From (0, 0) towards (30000, 40000), distance 50000,
        // a length of 5000 gives (3000, 4000).
        int64_t sx = len * dx / d, sy = len * dy / d;
        from[0] = (int32_t)(from[0] + sx);
        from[1] = (int32_t)(from[1] + sy);
        // With from at (0, 0), to at (3000, 0) and len 6000, the end lands on 6000, past its
        // neighbour, which would turn the head round. The step is halved from 6000 to 750 and the
        // neighbour set to 6750, keeping the old direction.
        if (d <= len) {
            // The arrowhead is longer than the segment: a short stub keeps its direction.
            while (llabs(sx) + llabs(sy) > 1000) {
                sx /= 2;
                sy /= 2;
            }
            to[0] = (int32_t)(from[0] + sx);
            to[1] = (int32_t)(from[1] + sy);
        }
    };
    if (a > 0 && start && far)
        pull(start, far, a);
    if (b > 0 && last && near)
        pull(last, near, b);
    return 0;
}

// Settles colours and flags, then emits the styles, the main path, its parts, and last a picture.
// The order counts, since the styles are inserted ahead of the paths they are meant for. Rotation
// is the caller's work; flips are handled here from the shape's flags.
int OfficeArt_drawShape(OfficeArtReader *r, Edr_Doc *doc, Edr_Node *parent, OfficeArtShape *s, int32_t x, int32_t y, int32_t w,
                        int32_t h)
{
    if (drawsNothing(s->type))
        return 0;
    x = clampBox(x);
    y = clampBox(y);
    w = clampBox(w);
    h = clampBox(h);
    const OfficeArtShape *master = masterOf(r, s);
    // These types start without a fill, and 75 and 201 also without a line; flags in the master or
    // the shape can switch either on.
    const int connector = (s->type >= 32 && s->type <= 40) || s->type == 75 || s->type == 201;
    uint32_t fillBools = connector ? 0 : 0x10, lineBools = (s->type == 75 || s->type == 201) ? 0 : 0x8;
    if (master) {
        fillBools = applyBools(fillBools, OfficeArt_findProp(PROP_FILL_BOOLS, master->props));
        lineBools = applyBools(lineBools, OfficeArt_findProp(PROP_LINE_BOOLS, master->props));
    }
    fillBools = applyBools(fillBools, OfficeArt_findProp(PROP_FILL_BOOLS, s->props));
    lineBools = applyBools(lineBools, OfficeArt_findProp(PROP_LINE_BOOLS, s->props));
    const int filled = (fillBools & 0x10) != 0, lined = (lineBools & 0x8) != 0;

    uint8_t fill[4] = {255, 255, 255, 255}, line[4] = {0, 0, 0, 255};
    const OfficeArtProp *p;
    if ((p = propOf(s, master, PROP_FILL_COLOUR)) != nullptr)
        colourOf(r, p->value, fill);
    if ((p = propOf(s, master, PROP_FILL_OPACITY)) != nullptr)
        fill[3] = alphaOf(p->value);
    if ((p = propOf(s, master, PROP_LINE_COLOUR)) != nullptr)
        colourOf(r, p->value, line);
    if ((p = propOf(s, master, PROP_LINE_OPACITY)) != nullptr)
        line[3] = alphaOf(p->value);
    int32_t lineWidth = DEFAULT_LINE_WIDTH;
    // English metric units become 16.16 inches: 12700 gives 12700 * 65536 / 914400 = 910. A width
    // of zero or less keeps the default.
    if ((p = propOf(s, master, PROP_LINE_WIDTH)) != nullptr && (int32_t)p->value > 0)
        lineWidth = (int32_t)((int64_t)(int32_t)p->value * 65536 / EMU_PER_INCH);
    if (!filled)
        memset(fill, 0, sizeof fill);
    if (!lined)
        line[3] = 0;

    int e = 0;
    Gradient *gradient = nullptr;
    const OfficeArtProp *fillType = filled ? OfficeArt_findProp(PROP_FILL_TYPE, s->props) : nullptr;
    if (fillType) {
        OfficeArtFill f{};
        f.type = (int32_t)fillType->value;
        memcpy(f.colour, fill, 4);
        e = OfficeArt_readFill(&f, s->props);
        if (!e)
            e = OfficeArt_buildGradient(&f, &gradient);
        Pal_Mem_free(f.stops);
        // A gradient that cannot be built leaves the plain fill colour.
        if (e && e != 1)
            e = 0;
        if (e)
            return e;
    }
    // Only a plain rectangle without a gradient can be filled by a picture. When the picture call
    // fails, drawing goes on with the plain colour. The gradient is null here, so the early return
    // leaves nothing to free.
    if (!gradient && s->type == 1 && filled && (p = OfficeArt_findProp(PROP_FILL_PICTURE, s->props)) != nullptr &&
        OfficeArt_drawPicture(r, doc, parent, (int32_t)p->value, x, y, w, h) == 0)
        return 0;

    uint16_t mode = 0;
    if (fill[3])
        mode = line[3] ? (gradient ? KW_GRADIENT_LINE : KW_FILL_LINE) : (gradient ? KW_GRADIENT : KW_FILL);
    else if (line[3])
        mode = KW_LINE;
    int startArrow = 0, endArrow = 0;
    if (mode) {
        // Even-odd leaves a contour lying inside another as a hole whichever way it runs.
        e = emitKeyword(doc, parent, STYLE_FILL_RULE, (s->type == 23 || s->type == 57 || s->type == 99) ? KW_EVEN_ODD : KW_NON_ZERO);
        if (!e)
            e = emitKeyword(doc, parent, STYLE_OUTLINE, KW_OUTLINE);
        int32_t startLength = 0, endLength = 0;
        if (!e && hasArrowheads(s->type) && line[3]) {
            // The head scales with the line: at the default width 683 + 1365 = 2048, the same as
            // for thinner lines, so there is no jump. A missing size code then gives a length of
            // 2048 * 3 = 6144 and a width of 3072.
            const int32_t base = lineWidth >= DEFAULT_LINE_WIDTH ? lineWidth + 1365 : 2048;
            if (arrowDrawn(s, PROP_START_ARROW)) {
                startArrow = 1;
                startLength = base * arrowSize(s, PROP_START_LENGTH);
                e = emitKeyword(doc, parent, STYLE_START_ARROW, KW_ARROW);
                if (!e)
                    e = emitLength(doc, parent, STYLE_ARROW_LENGTH, startLength);
                if (!e)
                    e = emitLength(doc, parent, STYLE_ARROW_WIDTH, base * arrowSize(s, PROP_START_WIDTH) / 2);
            }
            if (!e && arrowDrawn(s, PROP_END_ARROW)) {
                endArrow = 1;
                endLength = base * arrowSize(s, PROP_END_LENGTH);
                e = emitKeyword(doc, parent, STYLE_END_ARROW, KW_ARROW);
                if (!e)
                    e = emitLength(doc, parent, STYLE_ARROW_LENGTH, endLength);
                if (!e)
                    e = emitLength(doc, parent, STYLE_ARROW_WIDTH, base * arrowSize(s, PROP_END_WIDTH) / 2);
            }
        }
        Path *path = nullptr;
        if (!e)
            e = Path_create(&path, 0x10000);
        if (!e)
            e = emitKeyword(doc, parent, STYLE_PAINT_MODE, mode);
        if (!e && gradient) {
            // The plain colour as well: a reader that cannot draw the ramp fills with it.
            e = emitColour(doc, parent, STYLE_COLOUR, fill);
        }
        if (!e && gradient) {
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initTyped(&v, STYLE_GRADIENT, EDR_STYLE_PAIRLIST, (intptr_t)gradient);
            e = insertStyle(doc, parent, &v);
        } else if (!e) {
            e = emitColour(doc, parent, STYLE_COLOUR, fill);
        }
        if (!e && line[3]) {
            e = emitColour(doc, parent, STYLE_STROKE_COLOUR, line);
            if (!e)
                e = emitLength(doc, parent, STYLE_STROKE_WIDTH, lineWidth);
        }
        const int flipH = (s->flags & OFFICEART_SHAPE_FLIP_H) != 0, flipV = (s->flags & OFFICEART_SHAPE_FLIP_V) != 0;
        OfficeArtSubpaths parts;
        parts.count = 0;
        // A flip becomes a negative side together with an origin on the opposite edge. With x =
        // 100 and w = 40, a horizontal flip builds the outline 40 to the left of 140, again
        // covering 100 to 140.
        if (!e)
            e = buildOutline(s, master, path, flipH ? -w : w, flipV ? -h : h, &parts);
        if (!e)
            e = OfficeArt_shortenForArrows(path, startLength, endLength);
        if (!e)
            e = emitPosition(doc, parent, flipH ? x + w : x, flipV ? y : y + h);
        if (!e) {
            e = Edr_Obj_insertNewPath(doc, parent, EDR_POS_LAST_CHILD, nullptr, path);
            // Cleared whatever the insert returned, so the destroy below only meets a path that
            // was never handed over.
            path = nullptr;
        }
        Path_destroy(path);
        if (!e)
            e = OfficeArt_emitSubpaths(&parts, doc, parent, fill, startLength, endLength, mode);
        else
            OfficeArt_freeSubpaths(&parts);
        // The arrow styles are set back so that they cover this shape alone and not what is drawn
        // next under the same parent.
        if (!e && startArrow)
            e = emitKeyword(doc, parent, STYLE_START_ARROW, KW_NO_ARROW);
        if (!e && endArrow)
            e = emitKeyword(doc, parent, STYLE_END_ARROW, KW_NO_ARROW);
    }
    Style_freeGradient(gradient);
    if (e)
        return e;
    // Drawn last, over fill and outline. Its result is ignored, so a picture that cannot be loaded
    // does not fail the shape.
    if ((p = OfficeArt_findProp(PROP_PICTURE, s->props)) != nullptr)
        OfficeArt_drawPicture(r, doc, parent, (int32_t)p->value, x, y, w, h);
    return 0;
}

// Renders the shape at index, or the list's top shape for -1, and recurses into a group's members.
// The caller's rect is changed in place, and the shape hook receives the changed box. The rotation
// argument is what the enclosing groups add, in 16.16 degrees.
int OfficeArt_renderShape(Edr_Doc *doc, Edr_Node *parent, OfficeArtReader *r, OfficeArtShapeList *list, int32_t index,
                          int32_t rect[4], int32_t rotation)
{
    if (!list || index < -1 || index >= list->count)
        return 0;
    OfficeArtShape *s = index < 0 ? &list->top : &list->shapes[index];
    if (s->flags & OFFICEART_SHAPE_DELETED)
        return 0;
    for (int k = 0; k < 4; k++)
        rect[k] = clampBox(rect[k]);
    const OfficeArtProp *rp = OfficeArt_findProp(PROP_ROTATION, s->props);
    const int32_t rot = rp ? (int32_t)rp->value : 0;
    if (rot != 0) {
        // Own angles from 45 up to 135 and from 225 up to 315 degrees swap the sides. At 90
        // degrees the box 100, 100, 40, 20 becomes 110, 90, 20, 40, with the centre still at 120,
        // 110.
        const int64_t steps = llabs((long long)rot) / (45 * DEGREES);
        if (steps % 4 == 1 || steps % 4 == 2) {
            // Turned a quarter: the box the file gives is the unturned one about the same centre.
            const int32_t w = rect[2], h = rect[3];
            rect[0] += half(w) - half(h);
            rect[1] -= half(w) - half(h);
            rect[2] = h;
            rect[3] = w;
        }
    }
    const int32_t d = mod360((int64_t)rot + rotation);
    const int flipH = (s->flags & OFFICEART_SHAPE_FLIP_H) != 0, flipV = (s->flags & OFFICEART_SHAPE_FLIP_V) != 0;
    int e = 0;
    // A group gets no node of its own. Its turn and flips go into each member's box and into the
    // angle handed down, so members land directly under parent.
    if (s->flags & OFFICEART_SHAPE_GROUP) {
        Matrix m;
        Matrix_setIdentity(&m);
        int32_t handed = 0;
        const int32_t cx = rect[0] + half(rect[2]), cy = rect[1] + half(rect[3]);
        if (d != 0) {
            // The turn is about the group's centre: move it to the origin, rotate, mirror, move
            // back. Mirroring between the two moves keeps the centre fixed.
            Matrix_translate(&m, -cx, -cy);
            Matrix_rotate(&m, d);
            int32_t own = d - rotation;
            // Mirroring reverses the sense of a turn, so an own angle of 30 degrees becomes 330;
            // with both flips it is 30 again. The angle from outside is taken out first and added
            // back afterwards, as it is not mirrored.
            if (flipH) {
                own = FULL_TURN - own;
                m.a = -m.a;
                m.c = -m.c;
                m.tx = -m.tx;
            }
            if (flipV) {
                own = FULL_TURN - own;
                m.b = -m.b;
                m.d = -m.d;
                m.ty = -m.ty;
            }
            Matrix_translate(&m, cx, cy);
            handed = mod360((int64_t)own + rotation);
        } else {
            // Without a turn the flip is a negative side. A group at x = 100, w = 200 becomes x =
            // 300, w = -200, and a member over its first quarter lands at 300 with width -50,
            // covering 250 to 300.
            if (flipH) {
                rect[0] += rect[2];
                rect[2] = -rect[2];
            }
            if (flipV) {
                rect[1] += rect[3];
                rect[3] = -rect[3];
            }
        }
        // Members follow their group in the list with higher levels, so the first shape at the
        // group's level or below ends it.
        for (int32_t i = index + 1; i < list->count && list->shapes[i].level > s->level; i++) {
            if (Pal_Thread_isStopRequested())
                return 47;
            if (list->shapes[i].level != s->level + 1)
                continue; // reached through its own group
            const int32_t *f = list->shapes[i].anchor;
            const int64_t wide[4] = {rect[0] + (int64_t)rect[2] * f[0] / 65536, rect[1] + (int64_t)rect[3] * f[1] / 65536,
                                     (int64_t)rect[2] * f[2] / 65536, (int64_t)rect[3] * f[3] / 65536};
            int32_t c[4];
            for (int k = 0; k < 4; k++)
                c[k] = wide[k] < -BOX_LIMIT ? -BOX_LIMIT : wide[k] > BOX_LIMIT ? BOX_LIMIT : (int32_t)wide[k];
            if (d != 0) {
                Point centre;
                // Only the member's centre goes through the matrix; its box keeps its size and is
                // set around the new centre. The turn itself reaches the member through the handed
                // angle.
                Matrix_transformPoint(&centre, c[0] + half(c[2]), c[1] + half(c[3]), &m);
                if (flipH)
                    c[2] = -c[2];
                if (flipV)
                    c[3] = -c[3];
                c[0] = centre.x - half(c[2]);
                c[1] = centre.y - half(c[3]);
            }
            if ((e = OfficeArt_renderShape(doc, parent, r, list, i, c, handed)) != 0)
                return e;
        }
        return r->shapeHook(r->hookData, parent, s, rect, d != 0 ? handed : 0);
    }
    Edr_Node *holder = parent, *group = nullptr;
    int32_t handed = 0;
    if (d != 0) {
        const int32_t w = rect[2], h = rect[3];
        Matrix m;
        Matrix_setIdentity(&m);
        Matrix_translate(&m, -half(w), -half(h));
        // The angle is negated because the page counts y upwards, while the boxes and the group
        // matrix above count it downwards.
        Matrix_rotate(&m, -d);
        int32_t own = d - rotation;
        if (flipH) {
            own = FULL_TURN - own;
            m.a = -m.a;
            m.c = -m.c;
            m.tx = -m.tx;
        }
        if (flipV) {
            own = FULL_TURN - own;
            m.b = -m.b;
            m.d = -m.d;
            m.ty = -m.ty;
        }
        Matrix_translate(&m, half(w), half(h));
        handed = mod360((int64_t)own + rotation);
        if ((e = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 0, &group)) != 0)
            return e;
        holder = group;
        e = emitMatrix(doc, group, m);
        const uint32_t flags = s->flags;
        // The matrix already mirrors the shape, so the flip flags are hidden while it is drawn, or
        // OfficeArt_drawShape would flip it back. They are restored after a failure too.
        s->flags &= ~(uint32_t)(OFFICEART_SHAPE_FLIP_H | OFFICEART_SHAPE_FLIP_V);
        if (!e)
            e = OfficeArt_drawShape(r, doc, group, s, rect[0], rect[1], rect[2], rect[3]);
        s->flags = flags;
    } else {
        e = OfficeArt_drawShape(r, doc, parent, s, rect[0], rect[1], rect[2], rect[3]);
    }
    if (!e)
        e = r->shapeHook(r->hookData, holder, s, rect, handed);
    if (group)
        Edr_Obj_release(doc, group);
    return e;
}
