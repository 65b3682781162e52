// Positioned pages (PDF, slides): each page group holds style changes that set the drawing state
// (colour, font, position, matrix, clip), byte-data nodes of positioned text, shape-data nodes of
// recorded paths and picture resources; each becomes a display item where it stands. Only a group
// whose own style makes it block-level (a slide's text box) flows, from the position in force.
#include <cstring>

#include "edr_node.h"
#include "edr_style.h"
#include "edr_words.h"
#include "clipitem.h"
#include "imageitems.h"
#include "flow.h"
#include "flow_path.h"
#include "flow_turn.h"
#include "layout_font.h"
#include "layout_item.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "path.h"
#include "shapeitems.h"
#include "shapedata.h"

namespace {

enum {
    POS_PROP_POSITION = 74,
    POS_PROP_HEIGHT = 44,
    POS_PROP_WIDTH = 90,
    POS_PROP_ANCHOR = 135,
    POS_KW_BOTTOM = 43,
    POS_KW_MIDDLE = 97,
    POS_PROP_TRANSFORM = 134,
    POS_PROP_CLIP = 136,
    POS_PROP_PAGE_START = 137,
    POS_PROP_PAGE_START2 = 138,
    POS_PROP_PAINT_MODE = 125,
    POS_PROP_STROKE_COLOUR = 127,
    POS_PROP_STROKE_WIDTH = 128,
    POS_PROP_GRADIENT = 109,
    POS_STYLE_GRADIENT = 15,
    POS_KW_FILL = 194,
    POS_KW_SHADED_FILL = 195,
    POS_KW_STROKE = 196,
    POS_KW_FILL_AND_STROKE = 197,
    POS_KW_SHADED_FILL_AND_STROKE = 198,
    POS_KW_UNCLIP = 206,
    POS_STYLE_CLIP_NONZERO = 12,
    POS_STYLE_CLIP_EVENODD = 13,
    POS_MITER_LIMIT = 10 << 16,
    POS_MAX_DEPTH = 64,
    POS_PICTURE_RESOLUTION = 72,
    POS_INSIDE_TEST_MAX_WORDS = 4096, /* clip paths longer than this cut whatever crosses their bounds */
    POS_MAX_PATH_CLIPS = 8            /* clip paths in force that cut one item */
};

// The clips in force, innermost last. Each entry keeps the page area its clip and every clip
// around it leave (absolute document units) and, unless the clip is an upright rectangle (as most
// page and form boxes are, where that area is exact), the clip's own path placed as content is.
struct ClipEntry {
    Rect area;             /* the bounds this clip and those around it leave */
    const Path *path;      /* the style node's; null for an upright rectangle or an empty path */
    const int32_t *matrix; /* the node's matrix words the path is drawn through; null for none */
    int32_t x, y;          /* where the path's origin lies */
    int32_t rule;          /* 0 non-zero winding, 1 even-odd */
};

struct ClipStack {
    ClipEntry *entries;
    int count, size;
};

void ClipStack_finalise(ClipStack *cs) { Pal_Mem_free(cs->entries); }

int ClipStack_push(ClipStack *cs, const ClipEntry &entry)
{
    if (cs->count == cs->size) {
        const int size = cs->size ? cs->size * 2 : 8;
        ClipEntry *grown = (ClipEntry *)Pal_Mem_realloc(cs->entries, sizeof(ClipEntry) * (size_t)size);
        if (!grown)
            return EDR_NO_MEMORY;
        cs->entries = grown;
        cs->size = size;
    }
    ClipEntry e = entry;
    if (cs->count > 0)
        Rect_intersect(&e.area, &cs->entries[cs->count - 1].area);
    if (Rect_isEmpty(&e.area))
        e.area = Rect{0, 0, 0, 0};
    cs->entries[cs->count++] = e;
    return 0;
}

// The drawing state of the walk: the running style (one reference), where content is placed and
// the matrix it is drawn through (the node's own words; null for none).
struct PosState {
    LayoutStyle *style;
    int32_t x, y;
    const int32_t *matrix;
    int32_t originX, originY; /* what a coordinate pair is relative to */
    int32_t mode;             /* 1: an anchored object's content (pictures by their top edge) */
    int32_t width;            /* the object's width, for its block-level content */
    ClipStack *clips;         /* shared by the whole walk: clips and their undoing follow drawing order */
};

// A copy of the node's matrix for an item (the item frees it), null when there is none.
int copyMatrix(const int32_t *words, const Matrix **out)
{
    *out = nullptr;
    if (!words)
        return 0;
    Matrix *m = (Matrix *)Pal_Mem_malloc(sizeof *m);
    if (!m)
        return EDR_NO_MEMORY;
    *m = Matrix{words[0], words[1], words[2], words[3], words[4], words[5]};
    *out = m;
    return 0;
}

// The box under the matrix: the bounds of its four corners.
Rect transformedBox(const Rect &box, const Matrix *m)
{
    if (!m)
        return box;
    Point c[4];
    const Point in[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}};
    Matrix_transformPoints(in, 4, c, m);
    Rect r{c[0].x, c[0].y, c[0].x, c[0].y};
    for (const Point &p : c) {
        r.x0 = p.x < r.x0 ? p.x : r.x0;
        r.y0 = p.y < r.y0 ? p.y : r.y0;
        r.x1 = p.x > r.x1 ? p.x : r.x1;
        r.y1 = p.y > r.y1 ? p.y : r.y1;
    }
    return r;
}

// The item drawn through a clip path, placed as the clip's entry says; the clip item owns the
// inner one. Frees the inner item and gives null when memory is short.
DisplayItem *pathClipItem(FlowState *fs, DisplayItem *inner, const ClipEntry &clip)
{
    PathClipItem *c = (PathClipItem *)Pal_Mem_calloc(1, sizeof *c);
    const Matrix *m = nullptr;
    if (!c || copyMatrix(clip.matrix, &m)) {
        Pal_Mem_free(c);
        Layout_destroyItem(inner);
        return nullptr;
    }
    PathClipItem_initPlaced(fs->layout->ctx, c, inner, clip.path, clip.rule, m, clip.x, clip.y);
    c->head.flags = inner->flags & (DISPLAY_BUILDER_CLEARS | ITEM_FLAG_FOCUS_CANDIDATE);
    return &c->head;
}

// Whether a box lies wholly inside a clip's shape: no edge of the path (flattened, placed as the
// clip is) meets the box, and the box's centre is inside by the clip's rule. Paths of many words
// (text clips) are not examined: what crosses their bounds is always cut.
struct InsideScan {
    Matrix m;
    int32_t x, y;
    Rect box;
    double cx, cy;
    Point last, start;
    bool open;
    int winding;
};

Point placed(const InsideScan *s, const Point &p)
{
    Point q;
    Matrix_transformPoint(&q, p.x, p.y, &s->m);
    return Point{Layout_add(q.x, s->x), Layout_add(q.y, s->y)};
}

// Whether the segment meets the box (Liang-Barsky clipping).
bool segmentMeetsBox(const Point &a, const Point &b, const Rect &r)
{
    double t0 = 0, t1 = 1;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(a.x) - r.x0, double(r.x1) - a.x, double(a.y) - r.y0, double(r.y1) - a.y};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = t > t0 ? t : t0;
        else
            t1 = t < t1 ? t : t1;
        if (t0 > t1)
            return false;
    }
    return true;
}

// An edge from the last point to p: 1 (stop) when it meets the box, else counted for the centre.
int scanEdge(InsideScan *s, const Point &p)
{
    const Point a = s->last;
    s->last = p;
    if (segmentMeetsBox(a, p, s->box))
        return 1;
    const double cross = (double(p.x) - a.x) * (s->cy - a.y) - (s->cx - a.x) * (double(p.y) - a.y);
    if (a.y <= s->cy) {
        if (p.y > s->cy && cross > 0)
            s->winding++;
    } else if (p.y <= s->cy && cross < 0) {
        s->winding--;
    }
    return 0;
}

int scanClose(InsideScan *s)
{
    const int rc = s->open ? scanEdge(s, s->start) : 0;
    s->open = false;
    return rc;
}

int scanMove(const Point *pts, void *user, const Point *, const Point *)
{
    InsideScan *s = (InsideScan *)user;
    if (scanClose(s))
        return 1;
    s->start = s->last = placed(s, pts[0]);
    s->open = true;
    return 0;
}

int scanLine(const Point *pts, void *user, const Point *, const Point *)
{
    return scanEdge((InsideScan *)user, placed((InsideScan *)user, pts[0]));
}

int scanFlatPoint(const Point *p, void *user) { return scanEdge((InsideScan *)user, *p); }

int scanQuad(const Point *pts, void *user, const Point *, const Point *)
{
    InsideScan *s = (InsideScan *)user;
    const Point c[3] = {s->last, placed(s, pts[0]), placed(s, pts[1])};
    return Path_flattenQuadratic(c, scanFlatPoint, s, nullptr);
}

int scanCubic(const Point *pts, void *user, const Point *, const Point *)
{
    InsideScan *s = (InsideScan *)user;
    const Point c[4] = {s->last, placed(s, pts[0]), placed(s, pts[1]), placed(s, pts[2])};
    return Path_flattenCubic(c, scanFlatPoint, s, nullptr);
}

int scanEnd(const Point *, void *user, const Point *, const Point *) { return scanClose((InsideScan *)user); }

int scanCloseElement(const Point *, void *user, const Point *, const Point *) { return scanClose((InsideScan *)user); }

bool boxInsideClip(const ClipEntry &c, const Rect &box)
{
    if (Path_getDataSize(c.path) > POS_INSIDE_TEST_MAX_WORDS)
        return false;
    InsideScan s{};
    s.m = c.matrix ? Matrix{c.matrix[0], c.matrix[1], c.matrix[2], c.matrix[3], c.matrix[4], c.matrix[5]}
                   : *Matrix_identity();
    s.x = c.x;
    s.y = c.y;
    s.box = box;
    s.cx = (double(box.x0) + box.x1) / 2;
    s.cy = (double(box.y0) + box.y1) / 2;
    Path_WalkTable t{};
    t.fn[PATH_CODE_END] = scanEnd;
    t.fn[PATH_CODE_MOVE] = scanMove;
    t.fn[PATH_CODE_LINE] = t.fn[PATH_CODE_HIDDEN_LINE] = scanLine;
    t.fn[PATH_CODE_QUAD] = scanQuad;
    t.fn[PATH_CODE_CUBIC] = scanCubic;
    t.fn[PATH_CODE_CLOSE] = scanCloseElement;
    if (Path_walk(c.path, &t, &s) || scanClose(&s))
        return false;
    return c.rule ? (s.winding & 1) != 0 : s.winding != 0;
}

// Content drawn while a clip is in force is drawn through it; what the clips' bounds hide
// entirely is left out.
int placeItem(FlowState *fs, const PosState &st, DisplayItem *item)
{
    if (st.clips && st.clips->count > 0) {
        const Rect &area = st.clips->entries[st.clips->count - 1].area;
        const Rect whole = Layout_itemBounds(item);
        Rect shown = whole;
        Rect_intersect(&shown, &area);
        if (Rect_isEmpty(&shown)) {
            Layout_destroyItem(item);
            return 0;
        }
        // Only content that crosses the bounds' edge is cut to them: content wholly inside stays
        // its own kind, so text under a form's box is still found and selected as text.
        const bool inside = shown.x0 == whole.x0 && shown.y0 == whole.y0 && shown.x1 == whole.x1 &&
                            shown.y1 == whole.y1;
        if (!inside && !(item = Layout_clipItem(item, &area)))
            return EDR_NO_MEMORY;
        // Every clip that is not an upright rectangle then cuts it to its shape, unless it lies
        // wholly inside that shape (text inside a disc stays text). Only the innermost few such
        // clips are looked at: each one drawn is a picture within a picture, and a page can pile
        // up clips without end (beyond them, the bounds of all still cut).
        int looked = 0;
        for (int i = st.clips->count - 1; i >= 0 && looked < POS_MAX_PATH_CLIPS; i--) {
            const ClipEntry &c = st.clips->entries[i];
            if (!c.path)
                continue;
            looked++;
            if (!boxInsideClip(c, whole) && !(item = pathClipItem(fs, item, c)))
                return EDR_NO_MEMORY;
        }
    }
    BoxList_append(fs->list, item);
    const Rect b = Layout_itemBounds(item);
    if (!Rect_isEmpty(&b))
        Layout_uniteRect(&fs->bounds, &b);
    return 0;
}

// The corners of a clip path as the rectangle test walks it.
struct Corners {
    const Matrix *m;
    Point p[5];
    int count, subpaths;
    bool other; /* more than a rectangle's corners, or a curve */
};

void addCorner(Corners *c, const Point &at)
{
    Point p;
    Matrix_transformPoint(&p, at.x, at.y, c->m);
    if (c->count > 0 && c->p[c->count - 1].x == p.x && c->p[c->count - 1].y == p.y)
        return;
    if (c->count == 5)
        c->other = true;
    else
        c->p[c->count++] = p;
}

int cornerMove(const Point *p, void *user, const Point *, const Point *)
{
    Corners *c = (Corners *)user;
    if (++c->subpaths > 1)
        c->other = true;
    addCorner(c, p[0]);
    return 0;
}

int cornerLine(const Point *p, void *user, const Point *, const Point *)
{
    addCorner((Corners *)user, p[0]);
    return 0;
}

int cornerCurve(const Point *, void *user, const Point *, const Point *)
{
    ((Corners *)user)->other = true;
    return 1;
}

bool near(int32_t a, int32_t b) { return (int64_t)a - b <= 1 && (int64_t)b - a <= 1; }

// Whether the path, through m, is one upright rectangle: a single subpath of straight edges with
// four corners once repeated points (and a return to the start) are taken out, each edge level or
// plumb within a unit.
bool isUprightRectangle(const Path *path, const Matrix &m)
{
    Corners c{};
    c.m = &m;
    Path_WalkTable t{};
    t.fn[PATH_CODE_MOVE] = cornerMove;
    t.fn[PATH_CODE_LINE] = t.fn[PATH_CODE_HIDDEN_LINE] = cornerLine;
    t.fn[PATH_CODE_QUAD] = t.fn[PATH_CODE_CUBIC] = cornerCurve;
    if (Path_walk(path, &t, &c) || c.other)
        return false;
    if (c.count == 5 && near(c.p[4].x, c.p[0].x) && near(c.p[4].y, c.p[0].y))
        c.count = 4;
    if (c.count != 4)
        return false;
    // Edges alternate level and plumb, starting either way.
    for (int start = 0; start < 2; start++) {
        bool ok = true;
        for (int i = 0; i < 4 && ok; i++) {
            const Point &a = c.p[i], &b = c.p[(i + 1) % 4];
            ok = (i + start) % 2 == 0 ? near(a.y, b.y) : near(a.x, b.x);
        }
        if (ok)
            return true;
    }
    return false;
}

// A clip path (absolute through the position and matrix in force) made the innermost clip; a
// path that is not an upright rectangle is kept to cut what crosses it.
int pushClip(FlowState *fs, const PosState &st, const Edr_StyleValue *v)
{
    const Path *path = (const Path *)v->v1;
    if (!st.clips)
        return 0;
    ClipEntry e{Rect{0, 0, 0, 0}, nullptr, st.matrix, st.x, st.y, v->type == POS_STYLE_CLIP_EVENODD ? 1 : 0};
    if (path && !Path_isEmpty(path)) {
        Matrix m = st.matrix ? Matrix{st.matrix[0], st.matrix[1], st.matrix[2], st.matrix[3], st.matrix[4],
                                      st.matrix[5]}
                             : *Matrix_identity();
        Rect r;
        if (!Path_getTransformedBounds(fs->layout->ctx, path, &m, &r) && !Rect_isEmpty(&r)) {
            e.area = Rect{Layout_add(r.x0, st.x), Layout_add(r.y0, st.y), Layout_add(r.x1, st.x), Layout_add(r.y1, st.y)};
            if (!isUprightRectangle(path, m))
                e.path = path;
        }
    }
    return ClipStack_push(st.clips, e);
}

int placeText(FlowState *fs, const PosState &st, Edr_Node *node)
{
    Layout *L = fs->layout;
    if (!node->u.bytes.bytes || node->u.bytes.count == 0)
        return 0;
    FontSpec spec;
    int rc = Layout_fontSpecFromStyle(L, st.style, &spec);
    if (rc)
        return rc;
    // A page's standard fonts keep their own widths inside a run, as the agent measured them.
    spec.style |= FONTSPEC_BASE14_METRICS;
    uint8_t colour[4] = {0, 0, 0, 255};
    LStyle_colour(L->ops, st.style, PROP_COLOR, colour);
    Edr_TextStream reader;
    Edr_TextStream_init(&reader, node->u.bytes.bytes, node->u.bytes.count);
    while (!rc) {
        if (Edr_TextStream_next(&reader)) {
            rc = EDR_NO_MEMORY;
            break;
        }
        if (reader.count == 0)
            break;
        const int32_t count = reader.count > INT32_MAX / 2 ? INT32_MAX / 2 : (int32_t)reader.count;
        // The run's own word and character spacing choose its font entry.
        spec.wordSpacing = reader.spacing1;
        spec.letterSpacing = reader.spacing2;
        FontEntry *font = nullptr;
        if ((rc = FontCache_get(&L->fonts, &spec, &font)) != 0)
            break;
        Rect m;
        if ((rc = FontEntry_measure(font, reader.chars, count, -1, nullptr, &m)) != 0)
            break;
        DisplayItem *item = Layout_allocItem(ITEM_KIND_TEXT);
        char16_t *chars = item ? (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (size_t)count) : nullptr;
        if (!chars) {
            Layout_destroyItem(item);
            rc = EDR_NO_MEMORY;
            break;
        }
        memcpy(chars, reader.chars, sizeof(char16_t) * (size_t)count);
        LayoutTextItem *t = Layout_textItem(item);
        t->text.chars = chars;
        t->text.count = (uint32_t)count;
        item->flags |= ITEM_FLAG_OWNS_TEXT | ITEM_FLAG_FONT_ENTRY;
        FontEntry_addRef(font);
        t->font = font;
        t->text.run = &font->run;
        t->text.colour = Layout_colourWord(colour);
        item->node = node;
        // The run's position is its baseline's start on the page; the matrix shapes the glyphs only.
        if ((rc = copyMatrix(st.matrix, &item->matrix)) != 0) {
            Layout_destroyItem(item);
            break;
        }
        const Rect box{0, Layout_neg(font->descent), m.x1 > 0 ? m.x1 : 0, font->ascent};
        item->box = transformedBox(box, item->matrix);
        item->originX = Layout_add(st.x, reader.x);
        item->originY = Layout_add(st.y, reader.y);
        if ((rc = placeItem(fs, st, item)) != 0)
            break;
    }
    Edr_TextStream_finalise(&reader);
    return rc;
}

int placeShapes(FlowState *fs, const PosState &st, Edr_Node *node)
{
    Edr_SharedShape *shape = node->u.shape;
    if (!shape || !shape->items || shape->count <= 0)
        return 0;
    ShapeDataItem *sd = (ShapeDataItem *)Pal_Mem_calloc(1, sizeof *sd);
    if (!sd)
        return EDR_NO_MEMORY;
    DisplayItem *item = &sd->head;
    item->ops = &DisplayItem_shapeDataOps;
    item->node = node;
    sd->words = (const uint32_t *)shape->items;
    sd->count = (size_t)shape->count;
    int rc = Edr_ShapeData_computeBounds(fs->layout->ctx, (uint32_t *)shape->items, sd->count, &sd->bounds);
    if (rc) {
        Pal_Mem_free(sd);
        return rc == 1 ? 0 : rc; /* damaged records draw nothing */
    }
    if (Rect_isEmpty(&sd->bounds)) {
        Pal_Mem_free(sd);
        return 0;
    }
    if ((rc = copyMatrix(st.matrix, &item->matrix)) != 0) {
        Pal_Mem_free(sd);
        return rc;
    }
    item->box = transformedBox(sd->bounds, item->matrix);
    item->originX = st.x;
    item->originY = st.y;
    return placeItem(fs, st, item);
}

// A picture resource: params 3 and 4 its pixel size, drawn at 72 pixels to the inch through the
// matrix before it (which maps those pixels onto the page). A resource without a picture or a
// size draws nothing.
int placePicture(FlowState *fs, const PosState &st, Edr_Node *node)
{
    const Edr_ResourceData &r = node->u.resource;
    if (!r.image || r.params[3] <= 0 || r.params[4] <= 0)
        return 0;
    DisplayItem *item = Layout_allocItem(ITEM_KIND_IMAGE);
    if (!item)
        return EDR_NO_MEMORY;
    item->node = node;
    ImageItem *img = Layout_imageItem(item);
    img->image = (struct Image *)r.image;
    img->colour = 0xFF000000u;
    img->width = r.params[3];
    img->height = r.params[4];
    img->resolution = POS_PICTURE_RESOLUTION;
    int rc = copyMatrix(st.matrix, &item->matrix);
    if (!rc)
        rc = ImageItem_bounds(fs->layout->ctx, item, &item->box);
    if (rc) {
        Layout_destroyItem(item);
        return rc;
    }
    item->originX = st.x;
    item->originY = st.y;
    if (st.mode == 1 && !item->matrix)
        item->originY = Layout_sub(st.y, item->box.y1); /* placed by its top edge */
    return placeItem(fs, st, item);
}

// The box's list cut to its rectangle: what lies wholly outside is dropped, what lies wholly
// inside stays its own kind (text stays text), what crosses an edge is drawn through a clip.
int clipList(BoxList *list, const Rect &box)
{
    int rc = 0;
    BoxList *kept = BoxList_create();
    if (!kept)
        return EDR_NO_MEMORY;
    for (DisplayItem *i = BoxList_takeItems(list); i;) {
        DisplayItem *next = i->next;
        i->next = nullptr;
        const Rect whole = Layout_itemBounds(i);
        Rect shown = whole;
        Rect_intersect(&shown, &box);
        if (Rect_isEmpty(&shown)) {
            Layout_destroyItem(i);
        } else if (shown.x0 == whole.x0 && shown.y0 == whole.y0 && shown.x1 == whole.x1 && shown.y1 == whole.y1) {
            BoxList_append(kept, i);
        } else if (DisplayItem *c = Layout_clipItem(i, &box)) {
            BoxList_append(kept, c);
        } else {
            Layout_destroyChain(next);
            rc = EDR_NO_MEMORY;
            break;
        }
        i = next;
    }
    BoxList_mergeFrom(list, kept);
    BoxList_destroyItems(kept);
    BoxList_destroy(kept);
    return rc;
}

// A block-level element of an anchored object or a page (a text box's paragraphs), its style
// already computed: flowed in the object's width (on a page, the page's; the element's own width
// narrows it) from the position in force down, in a space and a list of its own. The position is
// the box's anchor point: a middle-anchored box's text is centred on it and a bottom-anchored
// box's text ends at it, so the text moves up by half or all of its height. A box given a height
// its text overflows shows only what lies inside the box. A box whose own style gives a matrix
// (a turned slide text box) is laid out level, then turned about its centre; its text is not cut
// to the box, whose height there only places the turn.
int flowBlockAt(FlowState *fs, const PosState &st, Edr_Node *node, LayoutStyle *style)
{
    Layout *L = fs->layout;
    int rc = 0;
    const LayoutUnit available = st.width > 0 ? st.width : Layout_sub(fs->contentRight, fs->contentLeft);
    LayoutUnit right = Layout_add(st.x, available);
    Rect area{st.x, LAYOUT_UNBOUNDED_MIN, right, st.y};
    SpaceMap *map = nullptr;
    if ((rc = SpaceMap_create(&area, &map)) != 0)
        return rc;
    BoxList *own = BoxList_create();
    if (!own) {
        SpaceMap_destroy(map);
        return EDR_NO_MEMORY;
    }
    SpaceMap *savedMap = fs->map;
    BoxList *savedList = fs->list;
    const Rect savedBounds = fs->bounds;
    const LayoutUnit savedY = fs->y, savedLeft = fs->contentLeft, savedRight = fs->contentRight;
    const int32_t savedWaits = fs->topWaitCount;
    fs->map = map;
    fs->list = own;
    fs->bounds = Layout_emptyRect;
    fs->y = st.y;
    fs->contentLeft = st.x;
    fs->contentRight = right;
    fs->topWaitCount = 0;
    MarginCarrier carrier{};
    rc = Layout_flowBlock(fs, node, style, &carrier, 0);
    Layout_placePending(fs, &carrier);
    const LayoutUnit flowBottom = fs->y;
    fs->map = savedMap;
    fs->list = savedList;
    fs->bounds = savedBounds;
    fs->y = savedY;
    fs->contentLeft = savedLeft;
    fs->contentRight = savedRight;
    fs->topWaitCount = savedWaits;
    SpaceMap_destroy(map);
    if (!rc) {
        LayoutUnit height = 0;
        const bool sized = LStyle_length(L->ops, style, POS_PROP_HEIGHT, 0, &height) && height > 0;
        Rect placed;
        BoxList_bounds(own, &placed);
        // The text's height: how far the flow went down, unless a given height stretched the flow
        // to it, when it is how far the content itself reaches.
        LayoutUnit extent = Layout_sub(st.y, flowBottom);
        if (sized)
            extent = Rect_isEmpty(&placed) ? 0 : Layout_sub(st.y, placed.y0);
        if (extent < 0)
            extent = 0;
        const int anchor = LStyle_keyword(L->ops, style, POS_PROP_ANCHOR, 0);
        const LayoutUnit up = anchor == POS_KW_BOTTOM ? extent : anchor == POS_KW_MIDDLE ? extent / 2 : 0;
        BoxList_offset(own, 0, up);
        const Edr_StyleValue *turn = L->ops->value(style, POS_PROP_TRANSFORM);
        if (turn && turn->type == EDR_STYLE_MATRIX && turn->v1) {
            const int32_t *w = reinterpret_cast<const int32_t *>(turn->v1);
            const LayoutUnit tall = sized ? height : extent;
            const LayoutUnit top = Layout_add(st.y, anchor == POS_KW_BOTTOM ? tall : anchor == POS_KW_MIDDLE ? tall / 2 : 0);
            const LayoutUnit width = LStyle_lengthOr(L->ops, style, POS_PROP_WIDTH, available, available);
            rc = Layout_turnList(own, Matrix{w[0], w[1], w[2], w[3], 0, 0}, Layout_add(st.x, width / 2),
                                 Layout_sub(top, tall / 2));
        } else if (sized && height < extent) {
            const LayoutUnit top = Layout_add(st.y, anchor == POS_KW_BOTTOM ? height : anchor == POS_KW_MIDDLE ? height / 2 : 0);
            const LayoutUnit width = LStyle_lengthOr(L->ops, style, POS_PROP_WIDTH, available, available);
            rc = clipList(own, Rect{st.x, Layout_sub(top, height), Layout_add(st.x, width), top});
        }
    }
    if (!rc) {
        Rect placed;
        BoxList_bounds(own, &placed);
        if (!Rect_isEmpty(&placed))
            Layout_uniteRect(&fs->bounds, &placed);
        BoxList_mergeFrom(fs->list, own);
    }
    BoxList_destroyItems(own);
    BoxList_destroy(own);
    return rc;
}

// A shape item that carries its own paint record (freed with it as one block).
struct OwnedShapeItem {
    ShapeItem shape; /* must stay first */
    ShapeMode mode;
};

// fill: the colour, or with gradient (a gradient record's words) the ramp laid over the path's own
// bounds, so that the item's matrix turns and scales the ramp with the shape.
int placeOneShape(FlowState *fs, const PosState &st, Edr_Node *node, int stroke, const uint8_t colour[4],
                  const void *gradient = nullptr)
{
    OwnedShapeItem *o = (OwnedShapeItem *)Pal_Mem_calloc(1, sizeof *o);
    if (!o)
        return EDR_NO_MEMORY;
    DisplayItem *item = &o->shape.head;
    item->ops = &DisplayItem_shapeOps;
    item->flags = ITEM_FLAG_FOCUS_CANDIDATE; /* a link area takes the focus keys */
    item->node = node;
    o->shape.path = node->u.path;
    o->shape.mode = &o->mode;
    o->shape.fill = FillRecord{FILL_COLOUR, Layout_colourWord(colour)};
    o->mode.mode = stroke ? SHAPE_MODE_STROKE : SHAPE_MODE_FILL;
    if (stroke) {
        const Layout *L = fs->layout;
        o->mode.stroke.flags = 1; /* at least a pixel wide */
        o->mode.stroke.width = LStyle_lengthOr(L->ops, st.style, POS_PROP_STROKE_WIDTH, 0, 65536 / 72);
        o->mode.stroke.miterLimit = POS_MITER_LIMIT;
    }
    int rc = 0;
    if (gradient) {
        Rect own;
        uintptr_t ramp = 0;
        rc = Path_getBounds(fs->layout->ctx, node->u.path, &own);
        if (!rc)
            rc = Layout_makeGradientFill(gradient, &own, &ramp);
        if (!rc && ramp) {
            o->shape.fill = FillRecord{FILL_GRADIENT, ramp};
            item->flags |= ITEM_FLAG_OWNS_PICTURE;
        }
    }
    if (!rc)
        rc = copyMatrix(st.matrix, &item->matrix);
    if (!rc)
        rc = ShapeItem_bounds(fs->layout->ctx, item, &item->box);
    if (rc) {
        Layout_destroyItem(item);
        return rc;
    }
    if (Rect_isEmpty(&item->box)) {
        Layout_destroyItem(item);
        return 0;
    }
    item->originX = st.x;
    item->originY = st.y;
    return placeItem(fs, st, item);
}

// A path node (link areas above all): filled in the text colour, or shaded with the ramp of the
// gradient value in force, and stroked in the stroke colour as the paint mode says; the fill goes
// first so the stroke paints over it. A shaded fill without a gradient value keeps the plain colour
// the drawing's author gives alongside the ramp.
int placePath(FlowState *fs, const PosState &st, Edr_Node *node)
{
    const Layout *L = fs->layout;
    if (!node->u.path)
        return 0;
    int mode = LStyle_keyword(L->ops, st.style, POS_PROP_PAINT_MODE, 0);
    const void *gradient = nullptr;
    if (mode == POS_KW_SHADED_FILL || mode == POS_KW_SHADED_FILL_AND_STROKE) {
        const Edr_StyleValue *v = L->ops->value(st.style, POS_PROP_GRADIENT);
        if (v && v->type == POS_STYLE_GRADIENT && v->v1)
            gradient = reinterpret_cast<const void *>(v->v1);
        mode = mode == POS_KW_SHADED_FILL ? POS_KW_FILL : POS_KW_FILL_AND_STROKE;
    }
    int rc = 0;
    if (mode == POS_KW_FILL || mode == POS_KW_FILL_AND_STROKE) {
        uint8_t c[4] = {0, 0, 0, 255};
        LStyle_colour(L->ops, st.style, PROP_COLOR, c);
        rc = placeOneShape(fs, st, node, 0, c, gradient);
    }
    if (!rc && (mode == POS_KW_STROKE || mode == POS_KW_FILL_AND_STROKE)) {
        uint8_t c[4] = {0, 0, 0, 255};
        LStyle_colour(L->ops, st.style, POS_PROP_STROKE_COLOUR, c);
        rc = placeOneShape(fs, st, node, 1, c);
    }
    return rc;
}

int walk(FlowState *fs, PosState st, Edr_Node *group, int depth);

// A group of an anchored object or a page: flowed at the position in force when its own style
// makes it block-level (a slide's text box, a text box's paragraphs), else walked. A page's
// drawing groups carry no display of their own, so they stay positioned.
int anchoredGroup(FlowState *fs, const PosState &st, Edr_Node *node, int depth)
{
    Layout *L = fs->layout;
    LayoutStyle *style = nullptr;
    if (L->ops->compute(L->ops->user, L->doc, st.style, node, &style))
        return walk(fs, st, node, depth + 1);
    if (!Style_isBlockDisplay(LStyle_display(L->ops, style))) {
        L->ops->release(style);
        return walk(fs, st, node, depth + 1);
    }
    const int rc = flowBlockAt(fs, st, node, style);
    L->ops->release(style);
    return rc;
}

int walk(FlowState *fs, PosState st, Edr_Node *group, int depth)
{
    Layout *L = fs->layout;
    if (depth > POS_MAX_DEPTH)
        return 0;
    L->ops->addRef(st.style);
    int rc = 0;
    for (Edr_Node *n = Edr_Node_getFirstChild(group); n && !rc; n = n->next) {
        if (Pal_Thread_isStopRequested()) {
            rc = EDR_STOPPED;
            break;
        }
        switch (Edr_Node_getType(n)) {
        case EDR_NODE_STYLE: {
            const Edr_StyleValue *v = &n->u.style;
            switch (Edr_Style_getProperty(v)) {
            case POS_PROP_POSITION:
                if (v->type == EDR_STYLE_PAIR) {
                    st.x = Layout_add(st.originX, (int32_t)v->v1);
                    st.y = Layout_add(st.originY, (int32_t)v->v2);
                }
                break;
            case POS_PROP_TRANSFORM:
                st.matrix = v->type == EDR_STYLE_MATRIX ? (const int32_t *)v->v1 : nullptr;
                break;
            case POS_PROP_CLIP:
                if (v->type == POS_STYLE_CLIP_NONZERO || v->type == POS_STYLE_CLIP_EVENODD)
                    rc = pushClip(fs, st, v);
                else if (v->type == POS_KW_UNCLIP && st.clips && st.clips->count > 0)
                    st.clips->count--;
                break;
            case POS_PROP_PAGE_START:
            case POS_PROP_PAGE_START2:
                break;
            default: {
                LayoutStyle *next = nullptr;
                if ((rc = L->ops->apply(L->ops->user, st.style, v, &next)) == 0) {
                    L->ops->release(st.style);
                    st.style = next;
                }
                break;
            }
            }
            break;
        }
        case EDR_NODE_BYTES:
            rc = placeText(fs, st, n);
            break;
        case EDR_NODE_SHAPE:
            rc = placeShapes(fs, st, n);
            break;
        case EDR_NODE_PATH:
            rc = placePath(fs, st, n);
            break;
        case EDR_NODE_RESOURCE:
            rc = placePicture(fs, st, n);
            break;
        case EDR_NODE_GROUP:
            rc = anchoredGroup(fs, st, n, depth);
            break;
        default:
            break;
        }
    }
    L->ops->release(st.style);
    return rc;
}

} // namespace

int Layout_isPositionedPage(Edr_Node *section)
{
    int seen = 0;
    for (Edr_Node *n = Edr_Node_getFirstChild(section); n && seen < 4; n = n->next, seen++) {
        if (Edr_Node_getType(n) != EDR_NODE_STYLE)
            continue;
        const int32_t p = Edr_Style_getProperty(&n->u.style);
        if (p == POS_PROP_PAGE_START || p == POS_PROP_PAGE_START2)
            return 1;
    }
    return 0;
}

int Layout_placePositionedPage(FlowState *fs, LayoutStyle *style, Edr_Node *section)
{
    ClipStack clips{nullptr, 0, 0};
    PosState st{style, 0, 0, nullptr, 0, 0, 0, 0, &clips};
    const int rc = walk(fs, st, section, 0);
    ClipStack_finalise(&clips);
    return rc;
}

int Layout_flowAbsoluteContent(FlowState *fs, LayoutStyle *style, Edr_Node *group, LayoutUnit x, LayoutUnit y,
                               LayoutUnit width, int mode)
{
    ClipStack clips{nullptr, 0, 0};
    PosState st{style, x, y, nullptr, x, y, mode, width, &clips};
    const int rc = walk(fs, st, group, 0);
    ClipStack_finalise(&clips);
    return rc;
}
