// The drawing reader: the drawing group (picture store and drawing-group record) read when the
// reader is made, one drawing at a time into a shape list, and pictures loaded when drawn.
#include "officeart.h"

#include "image.h"
#include "pal_mem.h"
#include "urlstream.h"

#include <cstring>

namespace {

enum {
    REC_PICTURE_STORE = 0xF001,
    REC_DRAWING_GROUP = 0xF006,
    REC_PICTURE_ENTRY = 0xF007,
    REC_DRAWING = 0xF008,
    REC_GROUP = 0xF003,
    REC_SHAPE_CONTAINER = 0xF004,
    REC_GROUP_RECT = 0xF009,
    REC_SHAPE = 0xF00A,
    REC_PROPS = 0xF00B,
    REC_TEXT_BOX = 0xF00D,
    REC_CHILD_ANCHOR = 0xF00F,
    REC_CLIENT_ANCHOR = 0xF010,
    REC_CLIENT_DATA = 0xF011,
    REC_TERTIARY = 0xF122,

    ENTRY_BYTES = 36,
    PICTURE_HEADER = 24,     /* record header and one identifier */
    PROP_PICTURE_INDEX = 0x0104,
    PROP_MASTER = 0x0301,
    IMAGE_FLAGS = 0x205
};

uint32_t le32(const uint8_t *b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }
uint16_t le16(const uint8_t *b) { return (uint16_t)(b[0] | b[1] << 8); }

// Reads a record body whole into new bytes; a body longer than a memory source holds fails
// before anything is allocated.
int readBody(OfficeArtSource *s, uint32_t length, uint8_t **out)
{
    *out = nullptr;
    // Subtracting the position from the length keeps the test from wrapping, which position +
    // length could do for a huge record. For other kinds of source the read's own result decides.
    if (s->kind == OFFICEART_SOURCE_MEMORY && length > s->length - s->position)
        return OFFICEART_ERR_MEMORY_END;
    // A zero length still gets one byte, so success hands the caller a non-null block to free with
    // Pal_Mem_free.
    uint8_t *b = (uint8_t *)Pal_Mem_malloc(length ? length : 1);
    if (!b)
        return 1;
    int e = OfficeArt_sourceRead(s, b, length);
    if (e) {
        Pal_Mem_free(b);
        return e;
    }
    *out = b;
    return 0;
}

// The instance a picture record of each type carries with one identifier.
uint32_t expectedInstance(int type)
{
    // OfficeArt_loadBlip compares this with the header it finds: an equal value means one
    // identifier, a value differing in the lowest bit alone means two. Type 5 is thus 0x46A or
    // 0x46B.
    switch (type) {
    case 2: return 0x3D4;
    case 3: return 0x216;
    case 4: return 0x542;
    case 5: return 0x46A;
    case 6: return 0x6E0;
    case 7: return 0x7A8;
    default: return 0;
    }
}

// Drops the loaded picture but leaves type, size, source and offset, so a later OfficeArt_loadBlip
// can read it again. Once an image exists it owns the bytes and data is null, which is why only
// one of the two is released.
void releaseBlip(OfficeArtBlip *b)
{
    if (b->image) {
        Image_release(b->image); // owns the data
        b->image = nullptr;
        b->data = nullptr;
    } else {
        Pal_Mem_free(b->data);
        b->data = nullptr;
    }
    b->dataLength = 0;
    b->imageOwnsData = 0;
}

// ---- Picture store and drawing-group record ----

int storeHook(void *data, OfficeArtWalk *walk, const OfficeArtRecordHeader *h)
{
    OfficeArtReader *r = (OfficeArtReader *)data;
    if (h->type != REC_PICTURE_ENTRY)
        return 0;
    // The array was sized from the store's instance, so entries beyond that number end the walk
    // and are dropped.
    if (r->blipCount >= r->blipCapacity) {
        OfficeArt_stopWalk(walk);
        return 0;
    }
    uint8_t e[ENTRY_BYTES];
    int rc = OfficeArt_sourceRead(walk->source, e, ENTRY_BYTES);
    if (rc)
        return rc;
    // The slot is taken before the entry is judged, because properties name pictures by their
    // 1-based place in the store; skipping an empty entry would shift the ones after it.
    OfficeArtBlip *b = &r->blips[r->blipCount++];
    const uint32_t size = le32(e + 20), offset = le32(e + 28);
    if (size == 0 || offset == 0xFFFFFFFFu)
        return 0; // type 0: draws nothing
    b->type = e[0];
    b->format = b->type == 5 ? 1 : b->type == 6 ? 2 : 3;
    b->size = size;
    // With a separate picture source the entry's offset counts within that source. Each blip holds
    // its source by value, ready for loading after this walk has ended.
    if (r->pictures.kind != OFFICEART_SOURCE_NONE) {
        b->source = r->pictures;
        b->offset = offset;
    } else {
        // Embedded in the store, right after the entry.
        b->source = r->main;
        b->offset = OfficeArt_sourceTell(walk->source);
    }
    return 0;
}

void freeDrawingGroup(OfficeArtDrawingGroup *g)
{
    if (!g)
        return;
    for (int32_t i = 0; i < g->slotCount; i++)
        OfficeArt_freeShapeList(g->slots[i]);
    Pal_Mem_free(g->slots);
    Pal_Mem_free(g);
}

void releaseBlips(OfficeArtReader *r)
{
    for (int32_t i = r->blipCount - 1; i >= 0; i--)
        releaseBlip(&r->blips[i]);
    Pal_Mem_free(r->blips);
    r->blips = nullptr;
    r->blipCount = r->blipCapacity = 0;
}

int readPictureStore(OfficeArtReader *r, OfficeArtSource *s, const OfficeArtRecordHeader *h)
{
    if (h->instance == 0)
        return 0;
    releaseBlips(r);
    r->blips = (OfficeArtBlip *)Pal_Mem_calloc(h->instance, sizeof(OfficeArtBlip));
    if (!r->blips)
        return 1;
    r->blipCapacity = (int32_t)h->instance;
    int e = OfficeArt_walkRecords(s, h->length, storeHook, r);
    if (e)
        releaseBlips(r);
    return e;
}

int readDrawingGroupRecord(OfficeArtReader *r, OfficeArtSource *s, const OfficeArtRecordHeader *h)
{
    freeDrawingGroup(r->drawingGroup);
    r->drawingGroup = nullptr;
    if (h->length == 0)
        return 0;
    uint8_t *b = nullptr;
    int e = readBody(s, h->length, &b);
    if (e)
        return e;
    OfficeArtDrawingGroup *g = (OfficeArtDrawingGroup *)Pal_Mem_calloc(1, sizeof *g);
    if (!g) {
        Pal_Mem_free(b);
        return 1;
    }
    // A record shorter than 16 bytes still yields a drawing group, with zero counts and no slots.
    if (h->length >= 16) {
        g->maxShapeId = le32(b);
        g->shapesSaved = le32(b + 8);
        g->drawingsSaved = le32(b + 12);
        // One slot per cluster entry the record really holds.
        uint32_t clusters = le32(b + 4);
        const uint32_t held = (h->length - 16) / 8;
        // The stored number is one more than the clusters that follow at 8 bytes each. A 40-byte
        // record holds (40 - 16) / 8 = 3, so a stored 4 gives 3 slots, and a stored 100 is also
        // cut to 3.
        clusters = clusters ? clusters - 1 : 0;
        if (clusters > held)
            clusters = held;
        if (clusters && !(g->slots = (OfficeArtShapeList **)Pal_Mem_calloc(clusters, sizeof *g->slots))) {
            Pal_Mem_free(g);
            Pal_Mem_free(b);
            return 1;
        }
        g->slotCount = (int32_t)clusters;
    }
    Pal_Mem_free(b);
    r->drawingGroup = g;
    return 0;
}

int topHook(void *data, OfficeArtWalk *walk, const OfficeArtRecordHeader *h)
{
    OfficeArtReader *r = (OfficeArtReader *)data;
    if (h->type == REC_PICTURE_STORE)
        return readPictureStore(r, walk->source, h);
    if (h->type == REC_DRAWING_GROUP)
        return readDrawingGroupRecord(r, walk->source, h);
    return 0;
}

// The reader starts zeroed and with its three hooks set, so later code calls them without testing
// for null. Both sources begin as none; a picture source left that way makes storeHook take the
// pictures from the main source.
int newReader(Engine_Context *ctx, OfficeArtReader **out, OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook,
              OfficeArtEmptyHook emptyHook, void *data)
{
    OfficeArtReader *r = (OfficeArtReader *)Pal_Mem_calloc(1, sizeof *r);
    if (!r)
        return 1;
    r->engine = ctx;
    r->styleHook = styleHook ? styleHook : OfficeArt_styleHookDefault;
    r->shapeHook = shapeHook ? shapeHook : OfficeArt_shapeHookDefault;
    r->emptyHook = emptyHook ? emptyHook : OfficeArt_emptyRecordHook;
    r->hookData = data;
    OfficeArt_initNoSource(&r->main);
    OfficeArt_initNoSource(&r->pictures);
    *out = r;
    return 0;
}

int readGroupContainer(OfficeArtReader *r)
{
    OfficeArtRecordHeader h;
    int e = OfficeArt_readHeader(&r->main, &h);
    if (!e)
        e = OfficeArt_walkRecords(&r->main, h.length, topHook, r);
    return e;
}

// ---- Drawings ----

struct DrawingWalk {
    OfficeArtReader *reader;
    OfficeArtShapeList *list;
    OfficeArtShape *shape;      /* the shape being read */
    int32_t depth;
    int32_t parentRect[4];      /* the enclosing group's space, for a group's own anchor */
    int firstGroupSeen;
};

// An earlier value is freed first, so a repeated record replaces it. For an empty record the hook
// may put something in the slot while the length stays 0; freeShape later gives it to
// Pal_Mem_free, so it must come from that allocator.
int emptyOrBytes(DrawingWalk *w, OfficeArtWalk *walk, const OfficeArtRecordHeader *h, uint8_t **slot, uint32_t *length)
{
    Pal_Mem_free(*slot);
    *slot = nullptr;
    *length = 0;
    if (h->length == 0)
        return w->reader->emptyHook(w->reader->hookData, slot);
    int e = readBody(walk->source, h->length, slot);
    if (!e)
        *length = h->length;
    return e;
}

// Turns left, top, right, bottom into left, top, width, height as 16.16 fractions of the group's
// space, which OfficeArt_renderShape scales to the real box. In a space at (1000, 0) sized 4000 by
// 2000, the anchor 2000, 500, 4000, 1500 becomes 16384, 16384, 32768, 32768: a quarter in, a
// quarter down, half as wide and half as high. A side of zero gives 0 and avoids dividing by it.
void anchorFractions(const int32_t v[4], const int32_t rect[4], int32_t out[4])
{
    const int64_t l = v[0], t = v[1], rr = v[2], b = v[3];
    out[0] = rect[2] ? (int32_t)((l - rect[0]) * 65536 / rect[2]) : 0;
    out[1] = rect[3] ? (int32_t)((t - rect[1]) * 65536 / rect[3]) : 0;
    out[2] = rect[2] ? (int32_t)((rr - l) * 65536 / rect[2]) : 0;
    out[3] = rect[3] ? (int32_t)((b - t) * 65536 / rect[3]) : 0;
}

// Fills the current shape from one child record at a time. Order matters: the shape record brings
// the flags, and the group rectangle the space, that a child anchor needs at the moment it is
// converted.
int shapeHook(void *data, OfficeArtWalk *walk, const OfficeArtRecordHeader *h)
{
    DrawingWalk *w = (DrawingWalk *)data;
    OfficeArtShape *s = w->shape;
    OfficeArtReader *r = w->reader;
    uint8_t b[16];
    int e;
    switch (h->type) {
    case REC_SHAPE:
        if ((e = OfficeArt_sourceRead(walk->source, b, 8)) != 0)
            return e;
        s->id = le32(b);
        s->flags = le32(b + 4) & 0xFFF;
        s->type = h->instance;
        return 0;
    case REC_GROUP_RECT:
        if ((e = OfficeArt_sourceRead(walk->source, b, 16)) != 0)
            return e;
        // The old space is kept before it is replaced, because the group's own child anchor is
        // measured in the space around the group, while its members use the new one.
        memcpy(w->parentRect, r->groupRect, sizeof w->parentRect);
        r->groupRect[0] = (int32_t)le32(b);
        r->groupRect[1] = (int32_t)le32(b + 4);
        // Right and bottom become width and height here; subtracting in 64 bits avoids signed
        // overflow when the edges lie far apart.
        r->groupRect[2] = (int32_t)((int64_t)(int32_t)le32(b + 8) - (int32_t)le32(b));
        r->groupRect[3] = (int32_t)((int64_t)(int32_t)le32(b + 12) - (int32_t)le32(b + 4));
        return 0;
    case REC_CHILD_ANCHOR: {
        if ((e = OfficeArt_sourceRead(walk->source, b, 16)) != 0)
            return e;
        const int32_t v[4] = {(int32_t)le32(b), (int32_t)le32(b + 4), (int32_t)le32(b + 8), (int32_t)le32(b + 12)};
        anchorFractions(v, (s->flags & OFFICEART_SHAPE_GROUP) ? w->parentRect : r->groupRect, s->anchor);
        s->hasChildAnchor = 1;
        return 0;
    }
    case REC_PROPS: {
        OfficeArt_freeProps(s->props);
        s->props = nullptr;
        if (h->length == 0)
            return OfficeArt_parseProps(nullptr, 0, 0, &s->props);
        uint8_t *body = nullptr;
        if ((e = readBody(walk->source, h->length, &body)) != 0)
            return e;
        e = OfficeArt_parseProps(body, h->length, h->instance, &s->props);
        // OfficeArt_parseProps copies the complex values it keeps, so the body can go at once.
        Pal_Mem_free(body);
        return e ? 1 : 0;
    }
    case REC_TEXT_BOX:
        return emptyOrBytes(w, walk, h, &s->textBox, &s->textBoxLength);
    case REC_CLIENT_ANCHOR:
        return emptyOrBytes(w, walk, h, &s->clientAnchor, &s->clientAnchorLength);
    case REC_CLIENT_DATA:
        return emptyOrBytes(w, walk, h, &s->clientData, &s->clientDataLength);
    case REC_TERTIARY:
        if ((e = emptyOrBytes(w, walk, h, &s->tertiary, &s->tertiaryLength)) != 0)
            return e;
        // Bytes that divide evenly into 6 are also unpacked as pairs of a 2-byte identifier and a
        // 4-byte value: 12 bytes give 2 pairs. Other lengths stay as raw bytes.
        if (s->tertiary && s->tertiaryLength % 6 == 0 && !s->pairs) {
            const int32_t n = (int32_t)(s->tertiaryLength / 6);
            if (!(s->pairs = (OfficeArtPair *)Pal_Mem_calloc((size_t)n, sizeof(OfficeArtPair))))
                return 1;
            for (int32_t i = 0; i < n; i++) {
                s->pairs[i].id = le16(s->tertiary + 6 * i);
                s->pairs[i].value = le32(s->tertiary + 6 * i + 2);
            }
            s->pairCount = n;
        }
        return 0;
    default:
        return 0;
    }
}

void freeShape(OfficeArtShape *s);

int walkShape(DrawingWalk *w, OfficeArtShape *shape, const OfficeArtRecordHeader *h, OfficeArtSource *s)
{
    OfficeArtShape *saved = w->shape;
    w->shape = shape;
    int e = OfficeArt_walkRecords(s, h->length, shapeHook, w);
    w->shape = saved;
    return e;
}

// Flattens nested groups into one list in file order, with the level of each shape recording the
// tree. The outermost group's own shape gets level 0, its members 1, a group among them 1 and that
// group's members 2. OfficeArt_renderShape finds a group's members by these levels.
int groupHook(void *data, OfficeArtWalk *walk, const OfficeArtRecordHeader *h)
{
    DrawingWalk *w = (DrawingWalk *)data;
    OfficeArtReader *r = w->reader;
    if (h->type == REC_GROUP) {
        // Groups nested deeper than any drawing needs are skipped whole.
        if (w->depth >= OFFICEART_MAX_DEPTH)
            return 0;
        int32_t rect[4], parent[4];
        memcpy(rect, r->groupRect, sizeof rect);
        memcpy(parent, w->parentRect, sizeof parent);
        w->depth++;
        int e = OfficeArt_walkRecords(walk->source, h->length, groupHook, w);
        w->depth--;
        // The group's siblings stand in the space of the group around them.
        memcpy(r->groupRect, rect, sizeof rect);
        memcpy(w->parentRect, parent, sizeof parent);
        return e;
    }
    if (h->type != REC_SHAPE_CONTAINER)
        return 0;
    OfficeArtShapeList *l = w->list;
    // Shapes beyond the capacity fixed by the drawing record are skipped without an error.
    if (l->count >= l->capacity)
        return 0;
    OfficeArtShape *s = &l->shapes[l->count];
    int e = walkShape(w, s, h, walk->source);
    // What was read stays in the list so that it is freed with it.
    s->level = (s->flags & OFFICEART_SHAPE_GROUP) ? w->depth - 1 : w->depth;
    l->count++;
    return e;
}

int drawingHook(void *data, OfficeArtWalk *walk, const OfficeArtRecordHeader *h)
{
    DrawingWalk *w = (DrawingWalk *)data;
    switch (h->type) {
    case REC_DRAWING: {
        uint8_t b[8];
        int e = OfficeArt_sourceRead(walk->source, b, 8);
        if (e)
            return e;
        if (w->list)
            return 0; // the first drawing record sizes the list
        // The stored count is a size hint held between two limits; a negative or tiny one becomes
        // the minimum. The list struct already contains one shape, hence n - 1 more in the
        // allocation.
        int64_t n = (int32_t)le32(b);
        n = n < OFFICEART_MIN_SHAPES ? (int64_t)OFFICEART_MIN_SHAPES : n > OFFICEART_MAX_SHAPES ? (int64_t)OFFICEART_MAX_SHAPES : n;
        w->list = (OfficeArtShapeList *)Pal_Mem_calloc(1, sizeof(OfficeArtShapeList) + (size_t)(n - 1) * sizeof(OfficeArtShape));
        if (!w->list)
            return 1;
        w->list->capacity = (int32_t)n;
        return 0;
    }
    case REC_GROUP: {
        // Without the drawing record there is no list to fill, so a group that comes before it is
        // an error, not something to skip.
        if (!w->list)
            return OFFICEART_ERR_ORDER;
        if (w->firstGroupSeen)
            return 0;
        w->firstGroupSeen = 1;
        w->depth = 1;
        return OfficeArt_walkRecords(walk->source, h->length, groupHook, w);
    }
    case REC_SHAPE_CONTAINER:
        if (!w->list)
            return OFFICEART_ERR_ORDER;
        // A container outside the group fills the list's top slot. Clearing it first keeps a
        // second such container from leaking the values of the first.
        freeShape(&w->list->top);
        return walkShape(w, &w->list->top, h, walk->source);
    default:
        return 0;
    }
}

void freeShape(OfficeArtShape *s)
{
    OfficeArt_freeProps(s->props);
    Pal_Mem_free(s->textBox);
    Pal_Mem_free(s->clientData);
    Pal_Mem_free(s->clientAnchor);
    Pal_Mem_free(s->tertiary);
    Pal_Mem_free(s->pairs);
    memset(s, 0, sizeof *s);
}

} // namespace

// Without a style hook, flowing pictures stop with this error, because placeFlowPicture needs a
// class for each of its two groups.
int OfficeArt_styleHookDefault(void *, Edr_Rule **, int32_t *) { return OFFICEART_ERR_NO_STYLE; }

int OfficeArt_shapeHookDefault(void *, Edr_Node *, OfficeArtShape *, int32_t *, int32_t) { return 0; }

int OfficeArt_emptyRecordHook(void *, uint8_t **) { return 0; }

// *out is set only on success; a failed read destroys the reader with whatever it had gathered.
// OfficeArt_destroy closes neither stream, so both remain the caller's concern.
int OfficeArt_openStreams(Engine_Context *ctx, OleStream *stream, OleStream *pictures, OfficeArtReader **out,
                          OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook, OfficeArtEmptyHook emptyHook, void *data)
{
    *out = nullptr;
    if (!stream)
        return OFFICEART_ERR_NO_SOURCE;
    OfficeArtReader *r = nullptr;
    int e = newReader(ctx, &r, styleHook, shapeHook, emptyHook, data);
    if (e)
        return e;
    OfficeArt_initStreamSource(&r->main, stream);
    if (pictures)
        OfficeArt_initStreamSource(&r->pictures, pictures);
    if ((e = readGroupContainer(r)) != 0) {
        OfficeArt_destroy(r);
        return e;
    }
    *out = r;
    return 0;
}

int OfficeArt_openMemory(Engine_Context *ctx, const uint8_t *buffer, uint32_t length, OfficeArtReader **out,
                         OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook, OfficeArtEmptyHook emptyHook, void *data)
{
    return OfficeArt_openMemoryPictures(ctx, buffer, length, nullptr, 0, out, styleHook, shapeHook, emptyHook, data);
}

int OfficeArt_openMemoryPictures(Engine_Context *ctx, const uint8_t *buffer, uint32_t length, const uint8_t *pictures,
                                 uint32_t picturesLength, OfficeArtReader **out, OfficeArtStyleHook styleHook,
                                 OfficeArtShapeHook shapeHook, OfficeArtEmptyHook emptyHook, void *data)
{
    *out = nullptr;
    if (!buffer || !length)
        return OFFICEART_ERR_NO_SOURCE;
    OfficeArtReader *r = nullptr;
    int e = newReader(ctx, &r, styleHook, shapeHook, emptyHook, data);
    if (e)
        return e;
    OfficeArt_initMemorySource(&r->main, buffer, length);
    if (pictures)
        OfficeArt_initMemorySource(&r->pictures, pictures, picturesLength);
    if ((e = readGroupContainer(r)) != 0) {
        OfficeArt_destroy(r);
        return e;
    }
    *out = r;
    return 0;
}

namespace {

// A shape container directly followed by one picture entry with its picture, read from the
// reader's main source at its position.
int readSingleShape(OfficeArtReader *r)
{
    OfficeArtSource *s = &r->main;
    // The start is remembered because the source is read in two passes: first the picture entry
    // behind the container, then back to the container itself.
    const uint32_t start = OfficeArt_sourceTell(s);
    OfficeArtRecordHeader h;
    int e;
    // The shape container, then the one picture entry that follows it.
    if (!(e = OfficeArt_readHeader(s, &h)) && !(e = OfficeArt_sourceSeek(s, (int32_t)h.length, 1)) &&
        !(e = OfficeArt_readHeader(s, &h)) && !(e = OfficeArt_sourceSeek(s, -8, 1))) {
        // Stepping back 8 bytes puts the entry's own header inside the walked range, so storeHook
        // meets it as a child of a made-up store with room for one. An entry of length 100 is
        // walked as 108 bytes.
        OfficeArtRecordHeader store = h;
        store.instance = 1;
        store.length = h.length + 8;
        e = readPictureStore(r, s, &store);
    }
    if (!e)
        e = OfficeArt_sourceSeek(s, (int32_t)start, 0);
    DrawingWalk w{};
    w.reader = r;
    if (!e && !(w.list = (OfficeArtShapeList *)Pal_Mem_calloc(1, sizeof(OfficeArtShapeList))))
        e = 1;
    if (!e) {
        // The list struct holds this one shape without extra space. Depth 1 gives the shape the
        // level of a member of an outermost group.
        w.list->capacity = 1;
        w.depth = 1;
        if (!(e = OfficeArt_readHeader(s, &h)) && !(e = OfficeArt_sourceSeek(s, -8, 1)))
            e = OfficeArt_walkRecords(s, h.length + 8, groupHook, &w);
    }
    if (e) {
        OfficeArt_freeShapeList(w.list);
        return e;
    }
    // The shape becomes the reader's master list, searched for inherited properties and freed by
    // OfficeArt_destroy.
    r->master = w.list;
    return 0;
}

} // namespace

int OfficeArt_openSingleShape(Engine_Context *ctx, OleStream *stream, OfficeArtReader **out, OfficeArtStyleHook styleHook,
                              OfficeArtShapeHook shapeHook, void *data)
{
    *out = nullptr;
    if (!stream)
        return OFFICEART_ERR_NO_SOURCE;
    OfficeArtReader *r = nullptr;
    int e = newReader(ctx, &r, styleHook, shapeHook, nullptr, data);
    if (e)
        return e;
    OfficeArt_initStreamSource(&r->main, stream);
    if ((e = readSingleShape(r)) != 0) {
        OfficeArt_destroy(r);
        return e;
    }
    *out = r;
    return 0;
}

int OfficeArt_openSingleShapeMemory(Engine_Context *ctx, const uint8_t *buffer, uint32_t length, OfficeArtReader **out,
                                    OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook, void *data)
{
    *out = nullptr;
    if (!buffer || !length)
        return OFFICEART_ERR_NO_SOURCE;
    OfficeArtReader *r = nullptr;
    int e = newReader(ctx, &r, styleHook, shapeHook, nullptr, data);
    if (e)
        return e;
    OfficeArt_initMemorySource(&r->main, buffer, length);
    if ((e = readSingleShape(r)) != 0) {
        OfficeArt_destroy(r);
        return e;
    }
    *out = r;
    return 0;
}

// Frees what the reader owns: the pictures, the drawing group with the lists in its slots, and the
// master list. A list from OfficeArt_readDrawing is not recorded in the reader and has to be freed
// on its own.
void OfficeArt_destroy(OfficeArtReader *r)
{
    if (!r)
        return;
    releaseBlips(r);
    freeDrawingGroup(r->drawingGroup);
    OfficeArt_freeShapeList(r->master);
    Pal_Mem_free(r);
}

// The main source must stand at the header of the drawing's container. A container with no drawing
// record, group or shape ends in success with a null list, so callers have to test *out as well as
// the result.
int OfficeArt_readDrawing(OfficeArtReader *r, OfficeArtShapeList **out)
{
    *out = nullptr;
    OfficeArtRecordHeader h;
    int e = OfficeArt_readHeader(&r->main, &h);
    if (e)
        return e;
    DrawingWalk w{};
    w.reader = r;
    // Cleared so that an anchor met before any group rectangle becomes all zeros instead of using
    // the space of the previous drawing.
    memset(r->groupRect, 0, sizeof r->groupRect);
    e = OfficeArt_walkRecords(&r->main, h.length, drawingHook, &w);
    if (e) {
        OfficeArt_freeShapeList(w.list);
        return e;
    }
    *out = w.list;
    return 0;
}

void OfficeArt_freeShapeList(OfficeArtShapeList *list)
{
    if (!list)
        return;
    freeShape(&list->top);
    for (int32_t i = 0; i < list->count; i++)
        freeShape(&list->shapes[i]);
    Pal_Mem_free(list);
}

// Also unloads the pictures its shapes name, which a later draw loads again. Picture numbers start
// at 1, so value 3 is blips[2]; 0 and numbers past the count are ignored. With a null reader only
// the list goes.
void OfficeArt_freeShapeListAndBlips(OfficeArtReader *r, OfficeArtShapeList *list)
{
    if (!list)
        return;
    for (int32_t i = 0; r && i < list->count; i++) {
        const OfficeArtProp *p = OfficeArt_findProp(PROP_PICTURE_INDEX, list->shapes[i].props);
        if (p && p->value >= 1 && p->value <= (uint32_t)r->blipCount)
            releaseBlip(&r->blips[p->value - 1]);
    }
    OfficeArt_freeShapeList(list);
}

// Loads in two stages, each skipped when already done: the bytes, then, if asked, an image made
// from them. Entries without a picture return 0 with nothing loaded, so a zero result does not
// promise data or an image.
int OfficeArt_loadBlip(OfficeArtReader *r, OfficeArtBlip *b, int makeImage)
{
    if (b->size == 0 || b->source.kind == OFFICEART_SOURCE_NONE)
        return 0;
    if (!b->data && !b->image) {
        if (b->size <= PICTURE_HEADER)
            return OFFICEART_ERR_BLIP;
        int e = OfficeArt_sourceSeek(&b->source, (int32_t)b->offset, 0);
        OfficeArtRecordHeader h;
        if (!e)
            e = OfficeArt_readHeader(&b->source, &h);
        if (e)
            return e;
        // After the header: one identifier, or two; JPEG and PNG add a tag byte.
        uint32_t pre = 16;
        const uint32_t expected = expectedInstance(b->type);
        if (h.instance != expected) {
            if ((h.instance ^ expected) != 1)
                return OFFICEART_ERR_BLIP;
            pre += 16;
        }
        if (b->format != 3)
            pre += 1;
        // The entry's size includes the 8-byte header. A PNG entry of 1000 bytes with one
        // identifier has pre = 17 and keeps 1000 - 8 - 17 = 975 bytes, provided its record is at
        // least 992 long.
        uint32_t size = b->size - 8 > pre ? b->size - 8 - pre : 0;
        // The picture is no longer than its own record says.
        const uint32_t held = h.length > pre ? h.length - pre : 0;
        if (size > held)
            size = held;
        if (!size)
            return OFFICEART_ERR_BLIP;
        if ((e = OfficeArt_sourceSeek(&b->source, (int32_t)pre, 1)) != 0)
            return e;
        uint8_t *data = nullptr;
        if ((e = readBody(&b->source, size, &data)) != 0)
            return e;
        b->data = data;
        b->dataLength = size;
        // Measured now, because the bytes pass to the image later while placePositionedPicture
        // still needs the pixel size.
        if (b->format != 3)
            OfficeArt_pictureSize(data, size, &b->pixelWidth, &b->pixelHeight);
    }
    if (makeImage && !b->image) {
        UrlStream *stream = nullptr;
        uint32_t flags = 0;
        int e = UrlStream_openMemory(b->data, b->dataLength, 1, 1, &stream, &flags, r->engine);
        if (e) {
            // The failed open released the bytes it was given.
            b->data = nullptr;
            b->dataLength = 0;
            return e;
        }
        Image *image = nullptr;
        e = Image_createFromStream(r->engine, stream, 0, nullptr, nullptr, 0, 0, IMAGE_FLAGS, &image);
        if (e) {
            // The stream took the bytes and is gone with them.
            b->data = nullptr;
            b->dataLength = 0;
            return e;
        }
        b->image = image;
        b->imageOwnsData = 1;
        b->data = nullptr; // the image's now, freed with it
        b->dataLength = 0;
    }
    return 0;
}

// Binary search, so entries must ascend by identifier; OfficeArt_parseProps keeps whatever order
// the file has. A null or empty table finds nothing.
const OfficeArtProp *OfficeArt_findProp(uint32_t id, const OfficeArtPropTable *t)
{
    if (!t)
        return nullptr;
    int32_t lo = 0, hi = t->count - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (t->props[mid].id == id)
            return &t->props[mid];
        if (t->props[mid].id < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// The shape's own value wins. Otherwise the first listed shape whose identifier matches the master
// property decides, even if it lacks the property asked for; that shape's own master is not
// followed.
const OfficeArtProp *OfficeArt_findPropOrMaster(uint32_t id, const OfficeArtPropTable *t, const OfficeArtShapeList *master)
{
    const OfficeArtProp *p = OfficeArt_findProp(id, t);
    if (p || !master)
        return p;
    const OfficeArtProp *m = OfficeArt_findProp(PROP_MASTER, t);
    if (!m)
        return nullptr;
    for (int32_t i = 0; i < master->count; i++)
        if (master->shapes[i].id == m->value)
            return OfficeArt_findProp(id, master->shapes[i].props);
    return nullptr;
}
