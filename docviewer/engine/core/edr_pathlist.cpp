// Recorded path lists: the writer that appends one record per painted path and the reader that
// decodes them again.
#include "edr_pathlist.h"
#include "edr_node.h"
#include "pal_mem.h"
#include "path.h"
#include "stroke.h"

#include <cstring>

namespace {

// Packs painted paths into one word buffer as a chain of changes and replays that chain for
// reading, comparing and measuring. Append compares the caller's state with the one the previous
// record left and writes a flag word, a reserved word, the changed values and the path words;
// readRecord takes them back in the same order. A record means nothing alone: decoding has to
// start at the first one, with a state fresh from Edr_PathState_initDefault. The shape-data
// functions replay the records the same way and use the reserved word for packed bounds.
const uint32_t kNoColour = 0xFFFFFF;

bool dashed(uint32_t style)
{
    // Dash lengths count only when one of these two fields is 3. Otherwise append leaves a changed
    // length out of both the record and the running state.
    return ((style >> 3) & 3) == 3 || ((style >> 5) & 3) == 3;
}

// Style bits 0, 1-2, 3-4 and 5-6 as they sit in a flag word.
uint32_t styleFlags(uint32_t style)
{
    // Bits 4 and 8 of the flag word belong to EDR_PREC_WIDTH and EDR_PREC_WIDTH2, so the fields
    // cannot move as one block. Style 0x0D becomes 0x20 | 0x80 | 0x200 = 0x2A0.
    return ((style & 1u) << 5) | (((style >> 1) & 3u) << 6) | (((style >> 3) & 3u) << 9) | (((style >> 5) & 3u) << 11);
}

uint32_t styleFromFlags(uint32_t f)
{
    return ((f >> 5) & 1u) | (((f >> 6) & 3u) << 1) | (((f >> 9) & 3u) << 3) | (((f >> 11) & 3u) << 5);
}

} // namespace

// Writer and reader must both start from these values, because a first record omits whatever
// equals them. Both colours begin as opaque black, so a first path without a stroke has to record
// its stroke colour. 65536 is 1.0 in 16.16.
void Edr_PathState_initDefault(Edr_PathState *s)
{
    memset(s, 0, sizeof *s);
    s->fill = 0xFF000000u;
    s->stroke = 0xFF000000u;
    s->width2 = 65536;
}

void Edr_PathList_init(Edr_PathList *list)
{
    memset(list, 0, sizeof *list);
    Edr_PathState_initDefault(&list->state);
}

void Edr_PathList_finalise(Edr_PathList *list)
{
    if (!list)
        return;
    Pal_Mem_free(list->words);
    // The state keeps what the last record left, so reuse needs Edr_PathList_init first: readers
    // start again from the defaults.
    list->words = nullptr;
    list->used = list->capacity = 0;
}

int Edr_PathList_append(Edr_PathList *list, const Path *path, const Edr_PathState *in)
{
    if (!list || !in)
        return EDR_NULL_ARGUMENT;
    if (!path || Path_isEmpty(path))
        return EDR_OK;
    const int32_t *pathWords = Path_getData(path);
    uint32_t wordCount = (uint32_t)Path_getDataSize(path);
    uint32_t elements = (uint32_t)path->count;

    // Changes gather in a copy that replaces list->state only once the record is written. If the
    // buffer cannot grow, the list still matches its records.
    Edr_PathState cur = list->state;
    uint32_t flags = 0;
    // Eight slots are exactly enough: two colours, two widths, two dash lengths and the two
    // counts. Their order here is the order in which readRecord takes them.
    uint32_t values[8];
    int n = 0;
    if (in->fill != cur.fill) {
        flags |= EDR_PREC_FILL;
        values[n++] = in->fill;
        cur.fill = in->fill;
    }
    if (in->stroke != cur.stroke) {
        flags |= EDR_PREC_STROKE;
        values[n++] = in->stroke;
        cur.stroke = in->stroke;
    }
    if (cur.fill > kNoColour) {
        cur.fillRule = in->fillRule & 1u;
        if (cur.fillRule)
            flags |= EDR_PREC_EVEN_ODD;
    }
    // Stroke values are looked at only while the stroke is visible, width2 only while style bits
    // 1-2 are 0. A change skipped here stays out of cur too, so the first later record that needs
    // the value still sees a difference and writes it.
    if (cur.stroke > kNoColour) {
        cur.style = in->style & 0x7Fu;
        flags |= EDR_PREC_STROKED | styleFlags(cur.style);
        if (in->width != cur.width) {
            flags |= EDR_PREC_WIDTH;
            values[n++] = (uint32_t)in->width;
            cur.width = in->width;
        }
        if (((cur.style >> 1) & 3) == 0 && in->width2 != cur.width2) {
            flags |= EDR_PREC_WIDTH2;
            values[n++] = (uint32_t)in->width2;
            cur.width2 = in->width2;
        }
        if (dashed(cur.style)) {
            if (in->dash[1] != cur.dash[1]) {
                flags |= EDR_PREC_DASH2;
                values[n++] = (uint32_t)in->dash[1];
                cur.dash[1] = in->dash[1];
            }
            if (in->dash[0] != cur.dash[0]) {
                flags |= EDR_PREC_DASH1;
                values[n++] = (uint32_t)in->dash[0];
                cur.dash[0] = in->dash[0];
            }
        }
    }
    cur.last = 0;
    // A zero count field tells the reader that the count follows in a word of its own. 255
    // elements fit the eight bits; 300, and also 0, take the extra word. The nine-bit word count
    // works the same way up to 511.
    if (elements >= 1 && elements <= 255)
        flags |= elements << EDR_PREC_ELEMENTS_SHIFT;
    else
        values[n++] = elements;
    if (wordCount >= 1 && wordCount <= 511)
        flags |= wordCount << EDR_PREC_WORDS_SHIFT;
    else
        values[n++] = wordCount;

    // The 2 stands for the flag and reserved words. Capacity doubles until the record fits: with
    // 16384 words and a need of 40000 it becomes 65536.
    size_t need = list->used + 2 + (size_t)n + wordCount;
    if (need > list->capacity) {
        size_t cap = list->capacity ? list->capacity : (size_t)EDR_PATHLIST_FIRST_CAPACITY;
        while (cap < need)
            cap *= 2;
        uint32_t *grown = (uint32_t *)Pal_Mem_realloc(list->words, cap * sizeof(uint32_t));
        if (!grown)
            return EDR_NO_MEMORY;
        list->words = grown;
        list->capacity = cap;
    }
    uint32_t *w = list->words + list->used;
    *w++ = flags;
    *w++ = 0;
    for (int i = 0; i < n; i++)
        *w++ = values[i];
    memcpy(w, pathWords, wordCount * sizeof(uint32_t));
    list->used = need;
    list->state = cur;
    return EDR_OK;
}

// On failure *position is unchanged, but the state may already hold some of the record's values,
// so it can't be used to go on decoding.
int Edr_PathList_readRecord(const uint32_t **position, const uint32_t *end, Edr_PathRecord *r, Edr_PathState *s)
{
    const uint32_t *p = *position;
    auto take = [&](uint32_t *out) {
        if (p >= end)
            return false;
        *out = *p++;
        return true;
    };
    uint32_t flags, reserved, v;
    if (!take(&flags) || !take(&reserved))
        return EDR_NO_MEMORY;
    // A missing value is not reported here. By then p is at the end, so either a count cannot be
    // taken or the path words do not fit, and the record is refused below.
    if ((flags & EDR_PREC_FILL) && take(&v))
        s->fill = v;
    if ((flags & EDR_PREC_STROKE) && take(&v))
        s->stroke = v;
    if (s->fill > kNoColour)
        s->fillRule = (flags & EDR_PREC_EVEN_ODD) ? 1u : 0u;
    if (flags & EDR_PREC_STROKED) {
        s->style = styleFromFlags(flags);
        if ((flags & EDR_PREC_WIDTH) && take(&v))
            s->width = (int32_t)v;
        if ((flags & EDR_PREC_WIDTH2) && take(&v))
            s->width2 = (int32_t)v;
        if ((flags & EDR_PREC_DASH2) && take(&v))
            s->dash[1] = (int32_t)v;
        if ((flags & EDR_PREC_DASH1) && take(&v))
            s->dash[0] = (int32_t)v;
    }
    s->last = 0;
    uint32_t elements = (flags >> EDR_PREC_ELEMENTS_SHIFT) & 0xFFu;
    uint32_t words = flags >> EDR_PREC_WORDS_SHIFT;
    if (!elements && !take(&elements))
        return EDR_NO_MEMORY;
    if (!words && !take(&words))
        return EDR_NO_MEMORY;
    if (p > end || (size_t)(end - p) < words)
        return EDR_NO_MEMORY;
    r->flags = flags;
    r->reserved = reserved;
    r->elementCount = (int32_t)elements;
    // The path words are borrowed from the buffer, so the record is valid only until that buffer
    // is freed or grown.
    r->path = reinterpret_cast<const int32_t *>(p);
    r->wordCount = (int32_t)words;
    *position = p + words;
    return EDR_OK;
}

// Decoding serves to find where each record ends; the comparison itself is on raw words. A
// sequence that does not decode equals nothing, not even itself, while two empty ones are equal.
int Edr_PathList_equal(const uint32_t *a, const uint32_t *b, size_t count)
{
    const uint32_t *pa = a, *pb = b, *ea = a + count, *eb = b + count;
    Edr_PathState sa, sb;
    Edr_PathState_initDefault(&sa);
    Edr_PathState_initDefault(&sb);
    while (pa < ea || pb < eb) {
        const uint32_t *ra = pa, *rb = pb;
        Edr_PathRecord x, y;
        if (Edr_PathList_readRecord(&pa, ea, &x, &sa) || Edr_PathList_readRecord(&pb, eb, &y, &sb))
            return 0;
        // Everything but the reserved word must match, word for word.
        if (pa - ra != pb - rb || ra[0] != rb[0] || memcmp(ra + 2, rb + 2, (size_t)(pa - ra - 2) * sizeof(uint32_t)))
            return 0;
    }
    return 1;
}

// ---- Shape data ----

namespace {

// Maps a coordinate to a byte, 0 at the origin. For an axis from 0 to 255 the scale is 2^31 / 256
// = 2^23, so 100 packs to 100 and 255 to 255.
uint8_t packOne(uint32_t scale, int32_t v, int32_t origin)
{
    // 32-bit wrapping arithmetic throughout: a far-off coordinate (a huge stroke, a hostile
    // path) must not overflow a signed subtraction.
    const int32_t product = int32_t(scale * (uint32_t(v) - uint32_t(origin)));
    return product < 0 ? 255 : uint8_t(uint32_t(product) >> 23);
}

uint32_t axisScale(int32_t lo, int32_t hi)
{
    // An axis without extent gets scale 0, which packs both edges to 0. The + 1 in the divisor
    // below keeps the product for hi under 2^31, so it does not turn negative in packOne.
    if (hi <= lo)
        return 0;
    // The extent of a box spanning most of the coordinate range does not fit a signed word.
    return uint32_t(2147483648ull / (uint64_t(uint32_t(hi) - uint32_t(lo)) + 1u));
}

} // namespace

void Edr_PathRecord_view(const Edr_PathRecord *r, Path *p)
{
    *p = Path{};
    p->buffer = const_cast<int32_t *>(r->path);
    p->end = p->buffer + r->wordCount;
    p->lastMove = nullptr;
    p->capacity = r->wordCount;
    p->count = r->elementCount;
    p->unitScale = 0x10000;
    p->state = PATH_STATE_LINE;
}

void Edr_PathState_strokeStyle(const Edr_PathState *st, StrokeStyle *s)
{
    *s = StrokeStyle{};
    s->flags = int32_t(st->style & 0x7F);
    s->width = st->width;
    // The limit is a length, width times width2, and needs 64 bits before the shift: 2.0 (131072)
    // times 4.0 (262144) gives 8.0 (524288).
    s->miterLimit = int32_t((int64_t(st->width) * st->width2) >> 16);
}

int Edr_PathRecord_bounds(Engine_Context *ctx, const Edr_PathRecord *r, const Edr_PathState *st, const Matrix *m,
                          Rect *out)
{
    Path p;
    Edr_PathRecord_view(r, &p);
    // The fill colour plays no part: a record with neither fill nor stroke still gets the bounds
    // of its bare path.
    if (Edr_PathState_hasStroke(st)) {
        ShapeBounds b{&p, m, 1, {}};
        Edr_PathState_strokeStyle(st, &b.style);
        return Shape_getBounds(ctx, &b, 256, out);
    }
    return m ? Path_getTransformedBounds(ctx, &p, m, out) : Path_getBounds(ctx, &p, out);
}

uint32_t Edr_ShapeData_packBounds(const Rect *r, const Rect *o)
{
    // Both edges of an axis are measured from the overall box's low edge. In a box of 0 to 255
    // each way, x 10 to 20 and y 30 to 40 pack to 0x281E140A.
    const uint32_t sx = axisScale(o->x0, o->x1), sy = axisScale(o->y0, o->y1);
    return uint32_t(packOne(sx, r->x0, o->x0)) | uint32_t(packOne(sx, r->x1, o->x0)) << 8 |
           uint32_t(packOne(sy, r->y0, o->y0)) << 16 | uint32_t(packOne(sy, r->y1, o->y0)) << 24;
}

// Two passes are needed because packed bounds are relative to the overall box, known only after
// every record is measured. A failure in the first pass returns before any word or *out is
// written.
int Edr_ShapeData_computeBounds(Engine_Context *ctx, uint32_t *words, size_t count, Rect *out)
{
    Rect all = Rect_emptyBounds;
    Edr_PathState st;
    Edr_PathState_initDefault(&st);
    const uint32_t *pos = words, *end = words + count;
    while (pos < end) {
        Edr_PathRecord r;
        if (Edr_PathList_readRecord(&pos, end, &r, &st))
            return 1;
        Rect b;
        if (int rc = Edr_PathRecord_bounds(ctx, &r, &st, nullptr, &b))
            return rc;
        if (!Rect_isEmpty(&b))
            Rect_union(&all, &b);
    }
    pos = words;
    // The replay restarts at the first record, so the state must go back to the defaults as well.
    Edr_PathState_initDefault(&st);
    while (pos < end) {
        uint32_t *record = const_cast<uint32_t *>(pos);
        Edr_PathRecord r;
        // The result can be ignored: the first pass decoded these same words, and only reserved
        // words have changed since, which do not affect decoding.
        Edr_PathList_readRecord(&pos, end, &r, &st);
        // A second measure that fails (memory) leaves the record without bounds: always drawn.
        Rect b = Rect_emptyBounds;
        if (Edr_PathRecord_bounds(ctx, &r, &st, nullptr, &b))
            b = Rect_emptyBounds;
        record[1] = Rect_isEmpty(&b) || Rect_isEmpty(&all) ? 0 : Edr_ShapeData_packBounds(&b, &all);
    }
    *out = all;
    return 0;
}

int Edr_ShapeData_equalsNode(const uint32_t *words, size_t count, const Edr_Node *node)
{
    if (Edr_Node_getType(node) != EDR_NODE_SHAPE || !node->u.shape)
        return 0;
    const Edr_SharedShape *s = node->u.shape;
    // Edr_PathList_equal takes one count for both sides, so the lengths must agree before it reads
    // the node's words.
    if (size_t(s->count) != count)
        return 0;
    return Edr_PathList_equal(words, static_cast<const uint32_t *>(s->items), count);
}
