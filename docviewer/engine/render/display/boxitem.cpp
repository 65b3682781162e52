// Box items: a background fill inside the borders and the ten border styles.
#include "shapeitems.h"

#include "geom_fixed.h"
#include "pal_mem.h"

#include <initializer_list>

namespace {

// Owns a path for one scope, so every early return after Path_create still releases it. A copied
// holder would hold the same pointer and destroy the path twice, so pass the raw pointer on
// instead.
struct PathHolder {
    Path *p = nullptr;
    ~PathHolder() { Path_destroy(p); }
};

// A side of style none counts as zero here even when its stored width is not zero.
int32_t usedWidth(const BorderSide &s) { return s.style == BORDER_NONE ? 0 : s.width; }

// A side's geometry: its outer edge (o0 to o1) and inner edge (i0 to i1), in matching order.
struct SideQuad {
    Point o0, o1, i0, i1;
};

// The y axis points up: the bottom side lies on y0 and the top on y1. The ends of the outer and
// inner edges are matching corners, so neighbouring sides share a diagonal at each corner and meet
// there without overlapping.
SideQuad sideQuad(int side, const Rect &I, const Rect &O)
{
    switch (side) {
    case BORDER_BOTTOM:
        return {{O.x0, O.y0}, {O.x1, O.y0}, {I.x0, I.y0}, {I.x1, I.y0}};
    case BORDER_TOP:
        return {{O.x0, O.y1}, {O.x1, O.y1}, {I.x0, I.y1}, {I.x1, I.y1}};
    case BORDER_LEFT:
        return {{O.x0, O.y0}, {O.x0, O.y1}, {I.x0, I.y0}, {I.x0, I.y1}};
    default:
        return {{O.x1, O.y0}, {O.x1, O.y1}, {I.x1, I.y0}, {I.x1, I.y1}};
    }
}

// The product is taken in 64 bits because a coordinate difference times num can pass 32 bits.
// Division cuts towards zero: 2/6 of the way from 0 to 10 is 20 / 6 = 3. The fractions 0 and 1
// give a and b exactly.
Point lerp(Point a, Point b, int32_t num, int32_t den)
{
    return Point{a.x + int32_t(int64_t(b.x - a.x) * num / den), a.y + int32_t(int64_t(b.y - a.y) * num / den)};
}

// Fills the path when stroke is null and strokes it otherwise. The stroke is copied but its dash
// pointer is not followed, so the caller's dash array must live until this returns. No detail
// pointer is handed on, so painting borders leaves the caller's detail value alone.
int paintPath(Engine_Context *ctx, DisplayItem *item, const Path *path, int fillRule, const StrokeStyle *stroke,
              uint32_t colour, const Matrix *matrix, int aa, const DrawContext *dc, const RenderOptions *options)
{
    RasterPathShape shape{};
    shape.path = path;
    shape.aaLevel = aa;
    shape.matrix = matrix;
    shape.mode = stroke ? PATH_SHAPE_STROKE : PATH_SHAPE_FILL;
    shape.fillRule = fillRule;
    if (stroke)
        shape.stroke = *stroke;
    const FillRecord fill{FILL_COLOUR, colour};
    return Render_fillShape(ctx, item, &fill, dc->surface->paint, &shape, nullptr, matrix, DisplayItem_effect(item),
                            dc, options);
}

// The band of a side between fractions t0 and t1 (in sixths) of its width, outer edge at 0.
int paintBand(Engine_Context *ctx, DisplayItem *item, const SideQuad &q, int32_t t0, int32_t t1, uint32_t colour,
              const Matrix *matrix, int aa, const DrawContext *dc, const RenderOptions *options)
{
    PathHolder h;
    if (Path_create(&h.p, 0x10000))
        return 1;
    // The corners run along the t0 line and back along the t1 line; swapping c and d would make
    // the outline cross itself. Sixths express both halves (3) and thirds (2) in whole numbers,
    // and two bands that share a fraction compute the same edge.
    const Point a = lerp(q.o0, q.i0, t0, 6), b = lerp(q.o1, q.i1, t0, 6), c = lerp(q.o1, q.i1, t1, 6),
                d = lerp(q.o0, q.i0, t1, 6);
    // The first failure stays in rc and skips all later steps, so an incomplete path is never
    // painted.
    int rc = Path_moveTo(h.p, a.x, a.y);
    if (!rc)
        rc = Path_lineTo(h.p, b.x, b.y);
    if (!rc)
        rc = Path_lineTo(h.p, c.x, c.y);
    if (!rc)
        rc = Path_lineTo(h.p, d.x, d.y);
    if (!rc)
        rc = Path_close(h.p);
    if (!rc)
        rc = paintPath(ctx, item, h.p, 0, nullptr, colour, matrix, aa, dc, options);
    return rc;
}

int addRect(Path *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const Rect r{x0, y0, x1, y1};
    return Path_addRect(p, &r);
}

} // namespace

// The fast flag overrides the quality setting. Otherwise the product is divided last and rounded
// down: 15 gives 3, 14 gives 42 / 15 = 2, and 4 gives 0.
int Render_aaLevel(const RenderOptions *options, int qualityIndex)
{
    if (options->flags & RENDER_FLAG_FAST)
        return 1;
    return int(uint32_t(options->quality[qualityIndex]) * 3u / 15u);
}

// Moves a colour by half the range in the channels it uses, up when it is below that half and down
// otherwise: 0xFF0000 becomes 0x7F0000, and 0x400000 becomes 0xC00000. Channels at zero get no
// offset of their own, and the top byte is kept.
uint32_t Render_shadeColour(uint32_t colour, int shade)
{
    const uint32_t c = colour & 0xFFFFFF;
    if (!shade)
        return colour;
    uint32_t mask = 0;
    for (int k = 0; k < 3; ++k)
        if (c & (0xFFu << (8 * k)))
            mask |= 0xFFu << (8 * k);
    // Black has no channel in use, so its mask would stay empty and shading would change nothing.
    // The full mask turns it into 0x808080.
    if (!c)
        mask = 0xFFFFFF;
    const uint32_t half = mask & 0x808080;
    // The comparison and the sum treat the three channels as one number. The sum can pass 24 bits,
    // as 0x80807F + 0x808080 = 0x10100FF does, so the result is masked before the top byte is put
    // back.
    const uint32_t r = (c & mask) < half ? c + half : c - half;
    return (colour & 0xFF000000u) | (r & 0xFFFFFF);
}

// Paints one side and returns 0 on success. The arrays sides and widths are both indexed by the
// side constants, and all four widths are needed because the slant at each end depends on the
// neighbouring side.
int Render_drawBorderSide(Engine_Context *ctx, DisplayItem *item, int side, const BorderSide *sides,
                          const Rect *inner, const int32_t widths[4], const Matrix *matrix, int aaLevel,
                          const DrawContext *dc, const RenderOptions *options)
{
    const BorderSide &s = sides[side];
    const int32_t w = widths[side];
    const Rect O{inner->x0 - widths[BORDER_LEFT], inner->y0 - widths[BORDER_BOTTOM], inner->x1 + widths[BORDER_RIGHT],
                 inner->y1 + widths[BORDER_TOP]};
    const SideQuad q = sideQuad(side, *inner, O);
    const bool topOrLeft = side == BORDER_TOP || side == BORDER_LEFT;
    switch (s.style) {
    case BORDER_DOTTED:
    case BORDER_DASHED: {
        if (w <= 0)
            return 0;
        // The centre line lies half a width outside the inner edge and runs between the outer corners.
        const Point mid0 = lerp(q.o0, q.i0, 1, 2), mid1 = lerp(q.o1, q.i1, 1, 2);
        const bool horizontal = side == BORDER_TOP || side == BORDER_BOTTOM;
        // Halfway to the inner corner is also a step along the side: with a left border 10 wide,
        // the bottom midpoint would start 5 in. Taking that coordinate from the outer corner makes
        // the line span the full side.
        const Point a = horizontal ? Point{q.o0.x, mid0.y} : Point{mid0.x, q.o0.y};
        const Point b = horizontal ? Point{q.o1.x, mid1.y} : Point{mid1.x, q.o1.y};
        // Marks and gaps are equally long and grow with the border: at width 2, dotted uses 2 and
        // dashed uses 6.
        const int32_t on = s.style == BORDER_DOTTED ? w : 3 * w;
        const DashPattern dash[3] = {on, on, -1};
        StrokeStyle st{};
        st.flags = STROKE_JOIN_BEVEL << STROKE_JOIN_SHIFT;
        st.width = w;
        st.dash = dash;
        PathHolder h;
        if (Path_create(&h.p, 0x10000))
            return 1;
        int rc = Path_moveTo(h.p, a.x, a.y);
        if (!rc)
            rc = Path_lineTo(h.p, b.x, b.y);
        if (!rc)
            rc = paintPath(ctx, item, h.p, 0, &st, s.colour, matrix, aaLevel, dc, options);
        return rc;
    }
    case BORDER_SOLID:
        return paintBand(ctx, item, q, 0, 6, s.colour, matrix, aaLevel, dc, options);
    case BORDER_DOUBLE: {
        Point third;
        Matrix_transformPoint(&third, w / 3, 0, matrix);
        if (Geom_hypot(third.x, third.y) < BORDER_DOUBLE_MIN_THIRD)
            return paintBand(ctx, item, q, 0, 6, s.colour, matrix, aaLevel, dc, options);
        // The outer and inner thirds are painted and the middle third stays open: a width of 6
        // gives lines from 0 to 2 and from 4 to 6.
        int rc = paintBand(ctx, item, q, 0, 2, s.colour, matrix, aaLevel, dc, options);
        if (!rc)
            rc = paintBand(ctx, item, q, 4, 6, s.colour, matrix, aaLevel, dc, options);
        return rc;
    }
    case BORDER_GROOVE:
    case BORDER_RIDGE: {
        // Top and left draw the outer half first, bottom and right the inner half; ridge shades
        // the first, groove the second.
        const int32_t first0 = topOrLeft ? 0 : 3, second0 = topOrLeft ? 3 : 0;
        const bool ridge = s.style == BORDER_RIDGE;
        // For a ridge, the top side gets a shaded outer half and a plain inner half, while the
        // bottom gets a shaded inner half and a plain outer half. A groove swaps the two colours
        // on each side.
        int rc = paintBand(ctx, item, q, first0, first0 + 3, Render_shadeColour(s.colour, ridge), matrix, aaLevel,
                           dc, options);
        if (!rc)
            rc = paintBand(ctx, item, q, second0, second0 + 3, Render_shadeColour(s.colour, !ridge), matrix,
                           aaLevel, dc, options);
        return rc;
    }
    case BORDER_INSET:
    case BORDER_OUTSET: {
        bool shade = (s.style == BORDER_OUTSET && topOrLeft) || (s.style == BORDER_INSET && !topOrLeft);
        // Shading lightens dark colours and darkens light ones, so the choice flips when the
        // shaded value is lower. An outset thus has the higher value at the top and left: black
        // gets 0x808080 there, while 0xFF0000 stays plain there and is shaded at the bottom and
        // right.
        if ((Render_shadeColour(s.colour, 1) & 0xFFFFFF) < (s.colour & 0xFFFFFF))
            shade = !shade;
        return paintBand(ctx, item, q, 0, 6, Render_shadeColour(s.colour, shade), matrix, aaLevel, dc, options);
    }
    default:
        return 0;
    }
}

int BoxItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *, const Matrix *drawing,
                   const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    BoxItem *box = reinterpret_cast<BoxItem *>(item);
    const BorderSide *sides = box->side;
    const Rect inner{item->box.x0 + item->originX + sides[BORDER_LEFT].width,
                     item->box.y0 + item->originY + sides[BORDER_BOTTOM].width,
                     item->box.x1 + item->originX - sides[BORDER_RIGHT].width,
                     item->box.y1 + item->originY - sides[BORDER_TOP].width};
    // These widths set the outer edge, so a side of style none adds nothing outside the inner
    // rectangle.
    int32_t widths[4];
    for (int k = 0; k < 4; ++k)
        widths[k] = usedWidth(sides[k]);
    // Works on a copy, so adding the drawing matrix does not alter the item's own matrix.
    Matrix m = item->matrix ? *item->matrix : *Matrix_identity();
    if (drawing)
        Matrix_concat(&m, drawing);
    const int aa = Render_aaLevel(options, 0);

    PathHolder h;
    if (Path_create(&h.p, 0x10000))
        return 1;
    int rc = 0;
    // A box whose borders leave no room inside gets no background, but its borders are still
    // painted.
    if (!Rect_isEmpty(&inner)) {
        if ((rc = Path_addRect(h.p, &inner)))
            return rc;
        RasterPathShape shape{};
        shape.path = h.p;
        shape.aaLevel = aa;
        shape.matrix = &m;
        if ((rc = Render_fillShape(ctx, item, &box->background, dc->surface->paint, &shape, detail, &m,
                                   DisplayItem_effect(item), dc, options)))
            return rc;
    }

    // Equal colours need no slanted joins at the corners, so four solid sides can be one fill even
    // when their widths differ. The whole colour value is compared, top byte included.
    bool oneRing = true;
    for (int k = 0; k < 4 && oneRing; ++k)
        oneRing = sides[k].style == BORDER_SOLID && sides[k].colour == sides[0].colour;
    if (oneRing) {
        // The path may still hold the background rectangle, which would otherwise count as a third
        // outline in the ring.
        Path_reset(h.p);
        rc = addRect(h.p, inner.x0 - widths[BORDER_LEFT], inner.y0 - widths[BORDER_BOTTOM],
                     inner.x1 + widths[BORDER_RIGHT], inner.y1 + widths[BORDER_TOP]);
        if (!rc)
            rc = Path_addRect(h.p, &inner);
        // The ring is two nested rectangles in one path, so it relies on the fill rule passed
        // here, which differs from the one used for bands, to keep the middle unpainted.
        if (!rc)
            rc = paintPath(ctx, item, h.p, 1, nullptr, sides[0].colour, &m, aa, dc, options);
        return rc;
    }
    // Dotted and dashed lines reach the outer corners, so they can overlap there and the later
    // side lies on top. A failure stops the loop with the earlier sides already painted.
    for (int side : {BORDER_BOTTOM, BORDER_RIGHT, BORDER_TOP, BORDER_LEFT})
        if ((rc = Render_drawBorderSide(ctx, item, side, sides, &inner, widths, &m, aa, dc, options)))
            return rc;
    return 0;
}

// The cost is a fixed figure from the options, whatever the size or style of the box.
int BoxItem_cost(Engine_Context *, DisplayItem *, const Rect *, const Matrix *, const DrawContext *,
                 const RenderOptions *options, uint32_t *cost)
{
    *cost = uint32_t(options->cost[1]);
    return 0;
}

int BoxItem_bounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    const BoxItem *box = reinterpret_cast<const BoxItem *>(item);
    *out = Rect{item->box.x0 - usedWidth(box->side[BORDER_LEFT]), item->box.y0 - usedWidth(box->side[BORDER_BOTTOM]),
                item->box.x1 + usedWidth(box->side[BORDER_RIGHT]), item->box.y1 + usedWidth(box->side[BORDER_TOP])};
    return 0;
}
