// The grid border item: see griditem.h.
#include "griditem.h"

#include <cmath>

#include "colourpaths.h"
#include "edr_types.h"
#include "pal_thread.h"

// Returns the distance from the centre line to each long edge, so a band ends up twice this thick:
// at width 400, style 2 gives 200 and a band of 400, style 5 a band of 800, style 7 one of 100,
// and style 1 one of 200. Division truncates, so a small width can give 0: width 3 in style 1
// yields a band without area.
int32_t GridLine_halfWidth(int32_t style, int32_t width)
{
    switch (style) {
    case 0: return 0;
    case 2: case 8: case 10: case 12: case 13: return width / 2;
    case 5: return width;
    case 7: case 14: return width / 8;
    default: return width / 4; /* 1, 3, 4, 6, 9, 11, 15 and above */
    }
}

namespace {

// Style 6 takes the default quarter width, so a double line of width 600 spans 300 in all, in
// thirds of 100.
const int32_t kDouble = 6;

int32_t styleOf(uint32_t flags) { return (int32_t)((flags >> 4) & 0xFFF); }

} // namespace

// Corners run start and finish at y - h, then finish and start at y + h; addDouble relies on this
// order to pair q[0] with q[3] and q[1] with q[2].
void GridLine_horizontalBand(const GridHLine *l, Point p[4])
{
    const int32_t h = GridLine_halfWidth(styleOf(l->flags), l->width);
    p[0] = Point{l->x0, l->y - h};
    p[1] = Point{l->x1, l->y - h};
    p[2] = Point{l->x1, l->y + h};
    p[3] = Point{l->x0, l->y + h};
    // Shapes 0 and 1 slant the end at 45 degrees about the end point; other values leave it
    // square. With x0 = 100 and h = 10, shape 0 puts the corner at y - h at x 110 and the one at y
    // + h at x 90.
    switch (l->flags & 3) {
    case 0: p[0].x = l->x0 + h; p[3].x = l->x0 - h; break;
    case 1: p[0].x = l->x0 - h; p[3].x = l->x0 + h; break;
    default: break;
    }
    switch ((l->flags >> 2) & 3) {
    case 0: p[1].x = l->x1 + h; p[2].x = l->x1 - h; break;
    case 1: p[1].x = l->x1 - h; p[2].x = l->x1 + h; break;
    default: break;
    }
}

// Here the first two corners lie at the finish, y1, and the last two at the start, y0. The same
// shape code slants the other way than in a horizontal line: horizontal shape 1 and vertical shape
// 0 share one seam where bands of equal thickness meet.
void GridLine_verticalBand(const GridVLine *l, Point p[4])
{
    const int32_t h = GridLine_halfWidth(styleOf(l->flags), l->width);
    p[0] = Point{l->x - h, l->y1};
    p[1] = Point{l->x + h, l->y1};
    p[2] = Point{l->x + h, l->y0};
    p[3] = Point{l->x - h, l->y0};
    switch (l->flags & 3) {
    case 0: p[2].y = l->y0 + h; p[3].y = l->y0 - h; break;
    case 1: p[2].y = l->y0 - h; p[3].y = l->y0 + h; break;
    default: break;
    }
    switch ((l->flags >> 2) & 3) {
    case 0: p[0].y = l->y1 - h; p[1].y = l->y1 + h; break;
    case 1: p[0].y = l->y1 + h; p[1].y = l->y1 - h; break;
    default: break;
    }
}

void GridLine_diagonalBand(const GridDLine *l, Point p[4])
{
    const int32_t h = GridLine_halfWidth(l->style, l->width);
    const int32_t dx = l->x1 - l->x0, dy = l->y1 - l->y0;
    Point n0;
    // h along the perpendicular (dy, -dx) from the start.
    Geom_stepTowards(&n0, l->x0, l->y0, l->x0 + dy, l->y0 - dx, h);
    // The offset is applied to both ends, keeping the long edges parallel to the segment: for a
    // run of (300, 400) and h = 50 it is (40, -30).
    const int32_t ox = n0.x - l->x0, oy = n0.y - l->y0;
    p[0] = Point{l->x0 + ox, l->y0 + oy};
    p[1] = Point{l->x1 + ox, l->y1 + oy};
    p[2] = Point{l->x1 - ox, l->y1 - oy};
    p[3] = Point{l->x0 - ox, l->y0 - oy};
}

namespace {

// Gathers quadrilaterals by colour and owns the paths, so the destructor frees them on early
// returns too. Set placed and visible before the first add, as neither has a default.
struct Pass {
    ColourPathEntry *paths = nullptr;
    Matrix placed;
    const Rect *visible;
    ~Pass() { ColourPaths_destroy(&paths); }
    // The quadrilateral into its colour's path when it meets the visible area.
    int add(const uint8_t colour[4], const Point q[4])
    {
        Point t[4];
        Matrix_transformPoints(q, 4, t, &placed);
        Rect b;
        Rect_includePoints(&b, t, 4, 1);
        // The test uses placed coordinates, while the path below gets the untransformed corners,
        // since the device matrix is applied at painting. A null or infinite visible area culls
        // nothing, and a culled shape creates no path for its colour.
        if (visible && Rect_isDisjoint(&b, visible) && !Rect_isInfinite(visible))
            return 0;
        ColourPathEntry *e = nullptr;
        if (ColourPaths_get(&paths, colour, &e))
            return EDR_NO_MEMORY;
        if (Path_moveTo(e->path, q[0].x, q[0].y) || Path_lineTo(e->path, q[1].x, q[1].y) ||
            Path_lineTo(e->path, q[2].x, q[2].y) || Path_lineTo(e->path, q[3].x, q[3].y) || Path_close(e->path))
            return EDR_NO_MEMORY;
        return 0;
    }
    // A double line's inner gap leaves the middle third: the band between the thirds goes in too.
    int addDouble(const uint8_t colour[4], const Point q[4])
    {
        // The 64-bit product keeps a long distance times k from overflowing.
        auto at = [](const Point &a, const Point &b, int k) {
            return Point{a.x + (int32_t)(((int64_t)b.x - a.x) * k / 3), a.y + (int32_t)(((int64_t)b.y - a.y) * k / 3)};
        };
        // For edges at -150 and 150 this is the band from -50 to 50. It winds the same way as the
        // outer band, so the gap depends on an even-odd fill.
        const Point inner[4] = {at(q[0], q[3], 1), at(q[1], q[2], 1), at(q[1], q[2], 2), at(q[0], q[3], 2)};
        return add(colour, inner);
    }
};

int gridRender(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing, const DrawContext *dc,
               const RenderOptions *, int32_t *)
{
    const GridItem *g = reinterpret_cast<const GridItem *>(item);
    Matrix device;
    DisplayItem_deviceMatrix(item, drawing, &device);
    int rc = 0;
    {
        // Fills are painted before any line is gathered, so borders lie on top; the inner scope
        // also releases the fill paths first. Fills of one colour share a path, so overlapping
        // colours need not follow array order.
        Pass fills;
        DisplayItem_placedMatrix(item, &fills.placed);
        fills.visible = visible;
        for (int32_t i = 0; g->fills && i < g->fills->count && !rc; i++) {
            if (Pal_Thread_isStopRequested())
                return EDR_STOPPED;
            rc = fills.add(g->fills->fills[i].colour, g->fills->fills[i].corners);
        }
        if (!rc)
            rc = ColourPaths_paint(ctx, fills.paths, &device, dc);
    }
    if (rc || !g->lines)
        return rc;
    // One pass serves all three kinds of line, so they are painted together by colour, not kind by
    // kind.
    Pass lines;
    DisplayItem_placedMatrix(item, &lines.placed);
    lines.visible = visible;
    const GridLineSet *s = g->lines;
    Point q[4];
    for (int32_t i = 0; i < s->hCount && !rc; i++) {
        GridLine_horizontalBand(&s->h[i], q);
        rc = lines.add(s->h[i].colour, q);
        if (!rc && styleOf(s->h[i].flags) == kDouble)
            rc = lines.addDouble(s->h[i].colour, q);
    }
    for (int32_t i = 0; i < s->vCount && !rc; i++) {
        GridLine_verticalBand(&s->v[i], q);
        rc = lines.add(s->v[i].colour, q);
        if (!rc && styleOf(s->v[i].flags) == kDouble)
            rc = lines.addDouble(s->v[i].colour, q);
    }
    for (int32_t i = 0; i < s->dCount && !rc; i++) {
        GridLine_diagonalBand(&s->d[i], q);
        rc = lines.add(s->d[i].colour, q);
        if (!rc && s->d[i].style == kDouble)
            rc = lines.addDouble(s->d[i].colour, q);
    }
    if (!rc && Pal_Thread_isStopRequested())
        rc = EDR_STOPPED;
    if (!rc)
        rc = ColourPaths_paint(ctx, lines.paths, &device, dc);
    return rc;
}

// Reports the largest uint32_t value, whatever the item holds.
int gridCost(Engine_Context *, DisplayItem *, const Rect *, const Matrix *, const DrawContext *, const RenderOptions *,
             uint32_t *cost)
{
    *cost = (uint32_t)-1;
    return 0;
}

// Unites the placed corners of fills and bands with the stroke bounds of diagonals. Null sets are
// skipped, an item with neither gives the empty bounds, and out is written only on success.
int gridBounds(Engine_Context *ctx, DisplayItem *item, Rect *out)
{
    const GridItem *g = reinterpret_cast<const GridItem *>(item);
    Matrix m;
    DisplayItem_placedMatrix(item, &m);
    Rect all = Rect_emptyBounds;
    auto include = [&](const Point q[4]) {
        Point t[4];
        Matrix_transformPoints(q, 4, t, &m);
        Rect_includePoints(&all, t, 4, 0);
    };
    for (int32_t i = 0; g->fills && i < g->fills->count; i++)
        include(g->fills->fills[i].corners);
    const GridLineSet *s = g->lines;
    Point q[4];
    for (int32_t i = 0; s && i < s->hCount; i++) {
        GridLine_horizontalBand(&s->h[i], q);
        include(q);
    }
    for (int32_t i = 0; s && i < s->vCount; i++) {
        GridLine_verticalBand(&s->v[i], q);
        include(q);
    }
    for (int32_t i = 0; s && i < s->dCount; i++) {
        // The stroke outline of the segment, plain ends and joins, at the line's width.
        Path *p = nullptr;
        if (Path_create(&p, 0x10000) || !p)
            return EDR_NO_MEMORY;
        int rc = Path_moveTo(p, s->d[i].x0, s->d[i].y0);
        if (!rc)
            rc = Path_lineTo(p, s->d[i].x1, s->d[i].y1);
        Rect b = Rect_emptyBounds;
        if (!rc) {
            ShapeBounds sb{p, &m, 1, StrokeStyle{}};
            sb.style.width = s->d[i].width;
            rc = Shape_getBounds(ctx, &sb, 256, &b);
        }
        // The path is released before rc is checked, so a failed measurement does not leak it.
        Path_destroy(p);
        if (rc)
            return rc;
        if (!Rect_isEmpty(&b))
            Rect_union(&all, &b);
    }
    *out = all;
    return 0;
}

} // namespace

// The entries are positional and must keep the member order of DisplayItemOps.
const DisplayItemOps DisplayItem_gridOps = {gridRender, gridCost, gridBounds};
