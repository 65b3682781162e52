// Spreadsheet grids: a grid node's sheet laid out at the line's left in one go: the cell fills
// and border lines as one grid item under everything, and each cell's text flowed in its text
// box with the spreadsheet's rules (overflow into empty neighbours, merged ranges, rotation,
// wrapping, vertical anchors), clipped to where it may show.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "edr_grid.h"
#include "fixedmath.h"
#include "flow.h"
#include "griditem.h"
#include "pal_mem.h"
#include "pal_thread.h"

namespace {

const LayoutUnit kPadding = 1747;          /* text inset on each side of a cell */
const LayoutUnit kUnbounded = 0x1FFFFFFF;  /* room without a neighbour to stop it */
const int32_t kLineWidth = 1638, kDiagonalWidth = 819;
const int kCentreAcross = 168;             /* centred across the selection */
const int kFill = 194;                     /* repeat to fill: never wraps */
const int kPropMatrixRotation = 143;       /* degrees */
const int kPropVerticalAnchor = 135;

// The grid item with the fills and lines it draws.
struct OwnedGridItem {
    GridItem item; /* must stay first */
    GridFillSet fills;
    GridLineSet lines;
};

struct Box {
    LayoutUnit x0, x1, top, bottom; /* top above bottom (y grows upwards) */
};

struct GridLayout {
    Layout *L;
    FlowState *fs;
    const Edr_Grid *grid;
    const Edr_GridSheet *sheet;
    Edr_Node *node;
    LayoutStyle *gridStyle;
    LayoutStyle **styles;     /* one per rule, null until asked */
    LayoutStyle **runStyles;
    LayoutUnit xOrigin, yOrigin, mirror;
    OwnedGridItem *out;
    BoxList *text;
    // Cells with text in (row, column) order, and the neighbours that stop their overflow.
    int32_t *order;
    int32_t orderCount;
    int32_t *prevColumn, *nextColumn; /* per cell index: -1 when none */
    LayoutUnit *columnLeft;           /* columns + 1 edges from the sheet's left, held in range */
};

LayoutUnit add(LayoutUnit a, LayoutUnit b) { return Layout_add(a, b); }

int32_t clampIndex(int32_t v, int32_t count) { return v < 0 ? 0 : v > count ? count : v; }

// x of the left edge of column c (c = columns: the sheet's right edge), before mirroring.
LayoutUnit columnX(const GridLayout &g, int32_t c)
{
    c = clampIndex(c, g.sheet->columns);
    return add(g.xOrigin, g.columnLeft[c]);
}

// y of the top edge of row r (r = rows: the sheet's bottom).
LayoutUnit rowY(const GridLayout &g, int32_t r)
{
    r = clampIndex(r, g.sheet->rows);
    // Rows below the largest extent a page can hold all start at its bottom.
    const LayoutUnit y = r ? g.sheet->rowBottoms[r - 1] : 0;
    return Layout_sub(g.yOrigin, y < g.yOrigin ? y : g.yOrigin);
}

LayoutUnit mirrorX(const GridLayout &g, LayoutUnit x) { return g.sheet->rtl ? Layout_sub(g.mirror, x) : x; }

// The rectangle of the cells (c0, r0)..(c1, r1), mirrored for right-to-left sheets.
Box rangeBox(const GridLayout &g, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    Box b{columnX(g, c0), columnX(g, c1 + 1), rowY(g, r0), rowY(g, r1 + 1)};
    if (g.sheet->rtl) {
        LayoutUnit x0 = mirrorX(g, b.x1), x1 = mirrorX(g, b.x0);
        b.x0 = x0;
        b.x1 = x1;
    }
    return b;
}

// The horizontal offset of an edge of height h slanted by angle degrees: h / tan(angle), 0 for
// an angle that is not strictly between -90 and 90 or is 0.
LayoutUnit slantOffset(LayoutUnit h, int32_t angle)
{
    if (angle <= -90 || angle >= 90 || angle == 0)
        return 0;
    const int32_t t = Fixed_tanDeg(angle > 0 ? angle - 90 : angle + 90);
    return Layout_saturate(-(int64_t)h * t / 65536);
}

void colourOf(const GridLayout &g, int32_t index, uint8_t out[4])
{
    memcpy(out, Edr_Grid_paletteColour(g.grid, index), 4);
}

int makeFills(GridLayout &g)
{
    const Edr_GridSheet *s = g.sheet;
    if (s->fillCount <= 0)
        return 0;
    GridFill *fills = (GridFill *)Pal_Mem_calloc((size_t)s->fillCount, sizeof(GridFill));
    if (!fills)
        return EDR_NO_MEMORY;
    g.out->fills.fills = fills;
    for (int32_t i = 0; i < s->fillCount; i++) {
        const Edr_GridFill &f = s->fills[i];
        GridFill &o = fills[g.out->fills.count++];
        if (f.pattern == 0 || f.pattern == 1) {
            colourOf(g, f.colour[1], o.colour);
        } else {
            uint8_t a[4], b[4];
            colourOf(g, f.colour[0], a);
            colourOf(g, f.colour[1], b);
            for (int k = 0; k < 3; k++)
                o.colour[k] = (uint8_t)((a[k] + b[k]) >> 1);
            o.colour[3] = (uint8_t)((a[3] + b[3]) >> 2);
        }
        LayoutUnit x0 = columnX(g, f.column), x1 = columnX(g, std::max(f.lastColumn, f.column) + 1);
        LayoutUnit top = rowY(g, f.row), bottom = rowY(g, std::max(f.lastRow, f.row) + 1);
        const LayoutUnit h = Layout_sub(top, bottom);
        const LayoutUnit t0 = add(x0, slantOffset(h, f.slant[0])), t1 = add(x1, slantOffset(h, f.slant[1]));
        o.corners[0] = Point{mirrorX(g, x0), bottom};
        o.corners[1] = Point{mirrorX(g, x1), bottom};
        o.corners[2] = Point{mirrorX(g, t1), top};
        o.corners[3] = Point{mirrorX(g, t0), top};
    }
    return 0;
}

int32_t lineFlags(int32_t kind) { return 0xA | (kind & 0xFFF) << 4; }

int makeLines(GridLayout &g)
{
    const Edr_GridSheet *s = g.sheet;
    int64_t h = 0, v = 0;
    for (int32_t r = 0; r <= s->rows; r++)
        h += s->rowRuns[r].count;
    for (int32_t c = 0; c <= s->columns; c++)
        v += s->columnRuns[c].count;
    GridLineSet &set = g.out->lines;
    if (h && !(set.h = (GridHLine *)Pal_Mem_calloc((size_t)h, sizeof(GridHLine))))
        return EDR_NO_MEMORY;
    if (v && !(set.v = (GridVLine *)Pal_Mem_calloc((size_t)v, sizeof(GridVLine))))
        return EDR_NO_MEMORY;
    if (v && !(set.d = (GridDLine *)Pal_Mem_calloc((size_t)v, sizeof(GridDLine))))
        return EDR_NO_MEMORY;
    for (int32_t c = 0; c <= s->columns; c++) {
        if (c % 128 == 127)
            Pal_yield(0);
        const LayoutUnit x = columnX(g, c);
        for (int32_t k = 0; k < s->columnRuns[c].count; k++) {
            const Edr_GridLineRun &run = s->columnRuns[c].runs[k];
            if (run.kind == 0 || run.last < run.first)
                continue;
            const LayoutUnit top = rowY(g, run.first), bottom = rowY(g, run.last + 1);
            uint8_t colour[4];
            colourOf(g, run.colour, colour);
            if (run.slant[0] || run.slant[1]) {
                // A slanted edge: from its foot to its head shifted by the slant.
                const LayoutUnit h = Layout_sub(top, bottom);
                GridDLine &d = set.d[set.dCount++];
                memcpy(d.colour, colour, 4);
                d.x0 = mirrorX(g, add(x, slantOffset(h, run.slant[1])));
                d.y0 = bottom;
                d.x1 = mirrorX(g, add(x, slantOffset(h, run.slant[0])));
                d.y1 = top;
                d.width = run.kind == EDR_GRID_LINE_DOUBLE ? 2 * kDiagonalWidth : kDiagonalWidth;
                d.style = run.kind;
                continue;
            }
            GridVLine &l = set.v[set.vCount++];
            memcpy(l.colour, colour, 4);
            l.x = mirrorX(g, x);
            l.y0 = bottom;
            l.y1 = top;
            l.width = run.kind == EDR_GRID_LINE_DOUBLE ? 2 * kLineWidth : kLineWidth;
            l.flags = (uint32_t)lineFlags(run.kind);
        }
    }
    for (int32_t r = 0; r <= s->rows; r++) {
        if (r % 128 == 127)
            Pal_yield(0);
        const LayoutUnit y = rowY(g, r);
        for (int32_t k = 0; k < s->rowRuns[r].count; k++) {
            const Edr_GridLineRun &run = s->rowRuns[r].runs[k];
            if (run.kind == 0 || run.last < run.first)
                continue;
            GridHLine &l = set.h[set.hCount++];
            colourOf(g, run.colour, l.colour);
            LayoutUnit x0 = mirrorX(g, columnX(g, run.first)), x1 = mirrorX(g, columnX(g, run.last + 1));
            l.x0 = std::min(x0, x1);
            l.x1 = std::max(x0, x1);
            l.y = y;
            l.width = run.kind == EDR_GRID_LINE_DOUBLE ? 2 * kLineWidth : kLineWidth;
            l.flags = (uint32_t)lineFlags(run.kind);
        }
    }
    return 0;
}

// The computed style of a cell style (a rule applied to the grid's style), made once.
int styleFrom(GridLayout &g, LayoutStyle **slot, const Edr_Rule *rule, LayoutStyle **out)
{
    const LayoutStyleOps *ops = g.L->ops;
    if (!*slot) {
        LayoutStyle *cur = g.gridStyle;
        ops->addRef(cur);
        for (const Edr_StyleValue *v = rule ? Edr_Rule_firstProperty(rule) : nullptr; v; v = Edr_Rule_nextProperty(v)) {
            LayoutStyle *next = nullptr;
            int rc = ops->apply(ops->user, cur, v, &next);
            ops->release(cur);
            if (rc)
                return rc;
            cur = next;
        }
        *slot = cur;
    }
    *out = *slot;
    return 0;
}

int cellStyle(GridLayout &g, const Edr_GridCellItem &c, LayoutStyle **out)
{
    if (c.style >= g.grid->ruleCount) {
        *out = g.gridStyle;
        return 0;
    }
    return styleFrom(g, &g.styles[c.style], g.grid->rules[c.style], out);
}

int runStyle(GridLayout &g, const Edr_GridCellItem &cell, const Edr_GridCellItem &run, LayoutStyle **out)
{
    if (run.runStyle == 0 || run.runStyle > g.sheet->runRuleCount)
        return cellStyle(g, cell, out);
    return styleFrom(g, &g.runStyles[run.runStyle - 1], g.sheet->runRules[run.runStyle - 1], out);
}

bool hasText(const Edr_GridCellItem &c) { return c.kind != EDR_GRID_CELL_EMPTY; }

// Sorts the cells and finds, for each, the nearest cells with text before and after it in its row.
int prepareNeighbours(GridLayout &g)
{
    const Edr_GridSheet *s = g.sheet;
    const int32_t n = s->cellCount;
    if (n <= 0)
        return 0;
    g.order = (int32_t *)Pal_Mem_malloc(sizeof(int32_t) * (size_t)n);
    g.prevColumn = (int32_t *)Pal_Mem_malloc(sizeof(int32_t) * (size_t)n);
    g.nextColumn = (int32_t *)Pal_Mem_malloc(sizeof(int32_t) * (size_t)n);
    if (!g.order || !g.prevColumn || !g.nextColumn)
        return EDR_NO_MEMORY;
    for (int32_t i = 0; i < n; i++)
        g.order[i] = i;
    std::stable_sort(g.order, g.order + n, [s](int32_t a, int32_t b) {
        const Edr_GridCellItem &x = s->cells[a], &y = s->cells[b];
        return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    g.orderCount = n;
    int32_t lastRow = -1, last = -1;
    for (int32_t k = 0; k < n; k++) {
        const Edr_GridCellItem &c = s->cells[g.order[k]];
        if (c.row != lastRow)
            last = -1;
        lastRow = c.row;
        g.prevColumn[g.order[k]] = last;
        if (hasText(c) && c.length > 0)
            last = c.column;
    }
    lastRow = -1;
    int32_t next = -1;
    for (int32_t k = n - 1; k >= 0; k--) {
        const Edr_GridCellItem &c = s->cells[g.order[k]];
        if (c.row != lastRow)
            next = -1;
        lastRow = c.row;
        g.nextColumn[g.order[k]] = next;
        if (hasText(c) && c.length > 0)
            next = c.column;
    }
    return 0;
}

// The room into empty neighbours on each side of a cell, in sheet order (left is column 0's side).
void overflowRoom(const GridLayout &g, int32_t index, LayoutUnit *left, LayoutUnit *right)
{
    const Edr_GridSheet *s = g.sheet;
    const Edr_GridCellItem &c = s->cells[index];
    int32_t stopLeft = g.prevColumn[index] + 1;                   /* first column the text may use */
    int32_t stopRight = g.nextColumn[index] < 0 ? s->columns : g.nextColumn[index]; /* first it may not */
    for (int32_t i = 0; i < s->blockerCount; i++) {
        const Edr_GridBlocker &b = s->blockers[i];
        if (c.row < b.firstRow || c.row > b.lastRow)
            continue;
        if (b.column > c.column && b.column < stopRight)
            stopRight = b.column;
        if (b.column < c.column && b.column + 1 > stopLeft)
            stopLeft = b.column + 1;
    }
    // A second cell at the same place leaves no room on that side (never a negative one).
    *left = std::max<LayoutUnit>(0, Layout_sub(columnX(g, c.column), columnX(g, stopLeft)));
    *right = std::max<LayoutUnit>(0, Layout_sub(columnX(g, stopRight), columnX(g, c.column + 1)));
    // Only the sheet's edge stops text with nothing after it.
    if (g.nextColumn[index] < 0 && stopRight == s->columns && *right > kUnbounded)
        *right = kUnbounded;
}

// Where a cell's text goes: the box its lines align in, the clip, whether lines wrap, the
// alignments and the rotation.
struct TextPlan {
    Box align;     /* unrotated frame for rotated cells */
    Box clip;
    bool wraps;
    int hAlign, vAlign;
    int32_t angle;
    Point corner;  /* rotated cells turn about it */
};

int verticalAlignOf(const LayoutStyleOps *ops, LayoutStyle *style)
{
    int v = LStyle_keyword(ops, style, kPropVerticalAnchor, KW_BOTTOM);
    return v == KW_TOP || v == KW_CENTER || v == KW_JUSTIFY || v == KW_BOTTOM ? v : KW_BOTTOM;
}

int32_t rotationOf(const LayoutStyleOps *ops, LayoutStyle *style)
{
    const Edr_StyleValue *v = ops->value(style, kPropMatrixRotation);
    if (!v || v->type != EDR_STYLE_INTEGER)
        return 0;
    int32_t a = (int32_t)v->v1;
    return a < -90 || a > 90 ? 0 : a;
}

// The last column a cell's text is centred across: the blank cells that follow it in its row
// with the same centre-across alignment (the selection it was centred across) join it.
int32_t centreAcrossEnd(GridLayout &g, int32_t index)
{
    const Edr_GridSheet *s = g.sheet;
    const Edr_GridCellItem &c = s->cells[index];
    int32_t last = c.column;
    // The cells after this one in (row, column) order.
    const int32_t *from = std::upper_bound(g.order, g.order + g.orderCount, index, [s](int32_t a, int32_t b) {
        const Edr_GridCellItem &x = s->cells[a], &y = s->cells[b];
        return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    for (const int32_t *k = from; k < g.order + g.orderCount; k++) {
        const Edr_GridCellItem &n = s->cells[*k];
        if (n.row != c.row || n.column > last + 1)
            break;
        if (n.column <= last)
            continue; /* a second cell at a place already taken */
        LayoutStyle *st = nullptr;
        if ((hasText(n) && n.length > 0) || cellStyle(g, n, &st) != 0 ||
            LStyle_keyword(g.L->ops, st, PROP_TEXT_ALIGN, KW_LEFT) != kCentreAcross)
            break;
        last = n.column;
    }
    return last;
}

bool planText(GridLayout &g, int32_t index, LayoutStyle *style, TextPlan *p)
{
    const LayoutStyleOps *ops = g.L->ops;
    const Edr_GridSheet *s = g.sheet;
    const Edr_GridCellItem &c = s->cells[index];
    int32_t lastRow = c.row, lastColumn = c.column, firstRow = c.row, firstColumn = c.column;
    const int mi = Edr_CellRanges_find(s->merged, c.column, c.row);
    const bool merged = mi >= 0;
    if (merged) {
        const Edr_MergedRange &r = s->merged->range[mi];
        firstColumn = r.firstColumn;
        firstRow = r.firstRow;
        lastColumn = r.lastColumn;
        lastRow = r.lastRow;
    }
    int align = LStyle_keyword(ops, style, PROP_TEXT_ALIGN, KW_LEFT);
    if (align == kCentreAcross && !merged)
        lastColumn = centreAcrossEnd(g, index);
    if (align == kCentreAcross)
        align = KW_CENTER;
    if (align != KW_RIGHT && align != KW_CENTER && align != KW_JUSTIFY && align != kFill)
        align = KW_LEFT;
    const int ws = LStyle_keyword(ops, style, PROP_WHITE_SPACE, KW_NORMAL);
    const bool nowrap = ws == KW_NOWRAP || ws == KW_PRE;
    Box cell = rangeBox(g, firstColumn, firstRow, lastColumn, lastRow);
    p->vAlign = verticalAlignOf(ops, style);
    p->angle = rotationOf(ops, style);
    p->clip = cell;
    p->align = cell;
    p->wraps = !nowrap && align != kFill;
    // Right-to-left sheets read from the right: their left is the sheet's right.
    if (s->rtl && align == KW_LEFT)
        align = KW_RIGHT;
    else if (s->rtl && align == KW_RIGHT)
        align = KW_LEFT;
    p->hAlign = align;
    if (p->angle) {
        // Text along a turned line: the line's length is the cell's height over the sine, the
        // alignments turn with it.
        const LayoutUnit h = Layout_sub(cell.top, cell.bottom), w = Layout_sub(cell.x1, cell.x0);
        const int32_t sine = Fixed_sinDeg(p->angle < 0 ? -p->angle : p->angle);
        const LayoutUnit length = sine > 0 ? Layout_saturate((int64_t)h * 65536 / sine) : h;
        const int h0 = align, v0 = p->vAlign;
        p->vAlign = h0 == KW_CENTER ? KW_CENTER : h0 == KW_RIGHT ? (p->angle > 0 ? KW_BOTTOM : KW_TOP)
                                                              : (p->angle <= 0 ? KW_BOTTOM : KW_TOP);
        p->hAlign = v0 == KW_CENTER ? KW_CENTER : v0 == KW_TOP ? (p->angle <= 0 ? KW_LEFT : KW_RIGHT)
                                                            : (p->angle > 0 ? KW_LEFT : KW_RIGHT);
        p->corner = Point{cell.x0, p->angle > 0 ? cell.bottom : cell.top};
        p->align = p->angle > 0 ? Box{cell.x0, add(cell.x0, length), cell.bottom, Layout_sub(cell.bottom, w)}
                                : Box{cell.x0, add(cell.x0, length), add(cell.top, w), cell.top};
        p->clip = Box{-kUnbounded, kUnbounded, kUnbounded, -kUnbounded};
        p->wraps = !nowrap;
    } else if (nowrap && merged) {
        if (align == KW_JUSTIFY) {
            p->wraps = true;
        } else {
            if (align != KW_LEFT)
                p->clip.x0 = -kUnbounded;
            if (align != KW_RIGHT)
                p->clip.x1 = kUnbounded;
        }
    } else if (nowrap) {
        if (align == KW_JUSTIFY) {
            p->wraps = true;
        } else {
            LayoutUnit before, after;
            overflowRoom(g, index, &before, &after);
            // Text centred across blank cells already spans them.
            if (lastColumn > c.column)
                after = std::max<LayoutUnit>(0, Layout_sub(after, Layout_sub(columnX(g, lastColumn + 1),
                                                                             columnX(g, c.column + 1))));
            if (s->rtl)
                std::swap(before, after);
            if (align != KW_LEFT)
                p->clip.x0 = Layout_sub(cell.x0, before);
            if (align != KW_RIGHT)
                p->clip.x1 = add(cell.x1, after);
        }
    }
    p->align.x0 = add(p->align.x0, kPadding);
    p->align.x1 = Layout_sub(p->align.x1, kPadding);
    if (!p->angle) {
        p->clip.x0 = p->clip.x0 == -kUnbounded ? p->clip.x0 : add(p->clip.x0, kPadding);
        p->clip.x1 = p->clip.x1 == kUnbounded ? p->clip.x1 : Layout_sub(p->clip.x1, kPadding);
    }
    return p->align.x1 > p->align.x0 && p->align.top > p->align.bottom;
}

// One finished line of a cell: aligned in the text box and hung below lineTop.
void finishLine(GridLayout &g, const TextPlan &p, BoxList *line, BoxList *cell, LayoutUnit *lineTop, FontEntry *font)
{
    FlowState *fs = g.fs;
    LayoutUnit a = fs->lineAscent, d = fs->lineDescent;
    if (a <= 0 && d <= 0 && font) {
        a = font->ascent;
        d = font->descent;
    }
    Rect lb;
    BoxList_bounds(line, &lb);
    const LayoutUnit used = Layout_rectIsUnset(&lb) ? p.align.x0 : Layout_sub(lb.x1, fs->trailingSpace);
    const LayoutUnit dx = Layout_alignOffset(p.hAlign, p.wraps ? KW_NORMAL : KW_NOWRAP, KW_LTR,
                                             Layout_sub(p.align.x1, used));
    BoxList_offset(line, dx, Layout_sub(*lineTop, a));
    BoxList_mergeFrom(cell, line);
    *lineTop = Layout_sub(*lineTop, add(a, d));
}

void startLine(GridLayout &g, const TextPlan &p)
{
    FlowState *fs = g.fs;
    fs->lineLeft = p.align.x0;
    fs->lineRight = p.wraps ? p.align.x1 : add(p.align.x0, kUnbounded);
    fs->lineAscent = fs->lineDescent = 0;
    fs->maxFontSize = 0;
    fs->trailingSpace = 0;
}

// Turns every item of a cell's list about the corner by the angle.
int rotateItems(BoxList *list, const TextPlan &p)
{
    const double rad = p.angle * 3.14159265358979323846 / 180.0;
    const int32_t cs = (int32_t)std::lround(std::cos(rad) * 65536), sn = (int32_t)std::lround(std::sin(rad) * 65536);
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            Matrix *m = (Matrix *)Pal_Mem_malloc(sizeof(Matrix));
            if (!m)
                return EDR_NO_MEMORY;
            *m = Matrix{cs, sn, -sn, cs, 0, 0};
            Pal_Mem_free((void *)i->matrix);
            i->matrix = m;
            const int64_t ux = (int64_t)i->originX - p.corner.x, uy = (int64_t)i->originY - p.corner.y;
            i->originX = Layout_saturate(p.corner.x + (ux * cs - uy * sn) / 65536);
            i->originY = Layout_saturate(p.corner.y + (ux * sn + uy * cs) / 65536);
            // The box turns with the content: the bounds of its turned corners.
            if (!Rect_isEmpty(&i->box)) {
                Point in[4], turned[4];
                Rect_toCorners(&i->box, in);
                Matrix_transformPoints(in, 4, turned, m);
                Rect_includePoints(&i->box, turned, 4, 1);
            }
        }
    return 0;
}

int layoutCell(GridLayout &g, int32_t index)
{
    Layout *L = g.L;
    FlowState *fs = g.fs;
    const Edr_GridCellItem &c = g.sheet->cells[index];
    LayoutStyle *style = nullptr;
    int rc = cellStyle(g, c, &style);
    if (rc)
        return rc;
    TextPlan p{};
    if (!planText(g, index, style, &p))
        return 0;
    FontSpec spec;
    FontEntry *font = nullptr;
    if ((rc = Layout_fontSpecFromStyle(L, style, &spec)) != 0 || (rc = FontCache_get(&L->fonts, &spec, &font)) != 0)
        return rc;
    BoxList *cell = BoxList_create();
    BoxList *line = BoxList_create();
    if (!cell || !line) {
        BoxList_destroy(cell);
        BoxList_destroy(line);
        return EDR_NO_MEMORY;
    }
    fs->contentLeft = p.align.x0;
    fs->wrap = p.wraps ? 1 : 0;
    fs->breakAnywhere = 0;
    LayoutUnit lineTop = p.align.top;
    startLine(g, p);
    int atLineStart = 1;
    for (const Edr_GridCellItem *run = &c; run && !rc; run = run->next) {
        LayoutStyle *rs = nullptr;
        if ((rc = runStyle(g, c, *run, &rs)) != 0)
            break;
        CursorEntry e{};
        e.style = rs;
        e.node = g.node;
        const int ws = LStyle_keyword(L->ops, rs, PROP_WHITE_SPACE, KW_NORMAL);
        while (!rc && e.offset < run->length) {
            const int32_t before = e.offset;
            int notFinished = 0;
            int r = Layout_flowChars(fs, line, &e, run->text, run->length, &atLineStart, ws, &notFinished);
            if (r == LAYOUT_NO_ROOM) {
                finishLine(g, p, line, cell, &lineTop, font);
                startLine(g, p);
                atLineStart = 1;
                continue;
            }
            if (r && r != LAYOUT_NO_AREA)
                rc = r;
            else if (!notFinished || e.offset == before)
                break;
        }
    }
    if (!rc && BoxList_hasItems(line))
        finishLine(g, p, line, cell, &lineTop, font);
    BoxList_destroyItems(line);
    BoxList_destroy(line);
    if (!rc) {
        const LayoutUnit free = Layout_sub(Layout_sub(p.align.top, p.align.bottom), Layout_sub(p.align.top, lineTop));
        if (free > 0 && p.vAlign != KW_TOP && p.vAlign != KW_JUSTIFY)
            BoxList_offset(cell, 0, Layout_neg(p.vAlign == KW_BOTTOM ? free : free / 2));
        if (p.angle)
            rc = rotateItems(cell, p);
    }
    if (!rc) {
        // Each item shows only inside the room its cell's text may take.
        const Rect clip{p.clip.x0, p.angle ? -kUnbounded : p.align.bottom, p.clip.x1, p.angle ? kUnbounded : p.align.top};
        for (DisplayItem *i = BoxList_takeItems(cell); i;) {
            DisplayItem *next = i->next;
            i->next = nullptr;
            DisplayItem *shown = p.angle ? i : Layout_clipItem(i, &clip);
            if (!shown) {
                Layout_destroyChain(next);
                rc = EDR_NO_MEMORY;
                break;
            }
            BoxList_append(g.text, shown);
            i = next;
        }
    }
    BoxList_destroyItems(cell);
    BoxList_destroy(cell);
    return rc;
}

int layoutText(GridLayout &g)
{
    const Edr_GridSheet *s = g.sheet;
    g.styles = g.grid->ruleCount ? (LayoutStyle **)Pal_Mem_calloc(g.grid->ruleCount, sizeof(LayoutStyle *)) : nullptr;
    g.runStyles = s->runRuleCount ? (LayoutStyle **)Pal_Mem_calloc(s->runRuleCount, sizeof(LayoutStyle *)) : nullptr;
    if ((g.grid->ruleCount && !g.styles) || (s->runRuleCount && !g.runStyles))
        return EDR_NO_MEMORY;
    int rc = prepareNeighbours(g);
    // The line state belongs to the line the grid sits on: kept across the cells.
    FlowState *fs = g.fs;
    const LayoutUnit lineLeft = fs->lineLeft, lineRight = fs->lineRight, ascent = fs->lineAscent,
                     descent = fs->lineDescent, maxSize = fs->maxFontSize, trailing = fs->trailingSpace,
                     contentLeft = fs->contentLeft;
    const int32_t wrap = fs->wrap, anywhere = fs->breakAnywhere;
    for (int32_t i = 0; !rc && i < s->cellCount; i++) {
        Pal_yield(0);
        if (Pal_Thread_isStopRequested())
            rc = EDR_STOPPED;
        else if (hasText(s->cells[i]))
            rc = layoutCell(g, i);
    }
    fs->lineLeft = lineLeft;
    fs->lineRight = lineRight;
    fs->lineAscent = ascent;
    fs->lineDescent = descent;
    fs->maxFontSize = maxSize;
    fs->trailingSpace = trailing;
    fs->contentLeft = contentLeft;
    fs->wrap = wrap;
    fs->breakAnywhere = anywhere;
    return rc;
}

void freeOutputs(OwnedGridItem *o)
{
    Pal_Mem_free(o->fills.fills);
    Pal_Mem_free(o->lines.h);
    Pal_Mem_free(o->lines.v);
    Pal_Mem_free(o->lines.d);
    o->fills = GridFillSet{};
    o->lines = GridLineSet{};
}

void destroyOutputs(OwnedGridItem *o)
{
    if (!o)
        return;
    freeOutputs(o);
    Pal_Mem_free(o);
}

void releaseStyles(GridLayout &g)
{
    for (int i = 0; g.styles && i < g.grid->ruleCount; i++)
        g.L->ops->release(g.styles[i]);
    for (int i = 0; g.runStyles && i < g.sheet->runRuleCount; i++)
        g.L->ops->release(g.runStyles[i]);
    Pal_Mem_free(g.styles);
    Pal_Mem_free(g.runStyles);
    Pal_Mem_free(g.order);
    Pal_Mem_free(g.prevColumn);
    Pal_Mem_free(g.nextColumn);
    Pal_Mem_free(g.columnLeft);
}

} // namespace

void Layout_freeGridOutputs(DisplayItem *item)
{
    freeOutputs(reinterpret_cast<OwnedGridItem *>(item));
}

int Layout_layoutGrid(FlowState *fs, BoxList *line, const CursorEntry *e)
{
    const Edr_Grid *grid = Edr_Node_getObjectData(e->node);
    if (!grid || !grid->sheet)
        return 0; /* nothing described yet */
    GridLayout g{};
    g.L = fs->layout;
    g.fs = fs;
    g.grid = grid;
    g.sheet = grid->sheet;
    g.node = e->node;
    g.gridStyle = e->style;
    // The sheet stands on the line's baseline at the line's left: its top is its height above.
    g.xOrigin = fs->lineLeft;
    g.columnLeft = (LayoutUnit *)Pal_Mem_malloc(sizeof(LayoutUnit) * ((size_t)g.sheet->columns + 1));
    if (!g.columnLeft)
        return EDR_NO_MEMORY;
    int64_t x = 0;
    for (int32_t c = 0; c <= g.sheet->columns; c++) {
        g.columnLeft[c] = (LayoutUnit)(x < kUnbounded ? x : kUnbounded);
        if (c < g.sheet->columns)
            x += g.sheet->columnWidths[c];
    }
    g.yOrigin = g.sheet->height < kUnbounded ? g.sheet->height : kUnbounded;
    g.mirror = add(columnX(g, g.sheet->columns), g.xOrigin);
    g.out = (OwnedGridItem *)Pal_Mem_calloc(1, sizeof(OwnedGridItem));
    g.text = BoxList_create();
    int rc = g.out && g.text ? 0 : EDR_NO_MEMORY;
    if (!rc)
        rc = makeFills(g);
    if (!rc)
        rc = layoutText(g);
    if (!rc)
        rc = makeLines(g);
    const LayoutUnit right = columnX(g, g.sheet->columns);
    releaseStyles(g);
    if (rc) {
        destroyOutputs(g.out);
        if (g.text) {
            BoxList_destroyItems(g.text);
            BoxList_destroy(g.text);
        }
        return rc;
    }
    DisplayItem *item = &g.out->item.head;
    item->ops = &DisplayItem_gridOps;
    item->node = e->node;
    item->flags = 0;
    g.out->item.fills = &g.out->fills;
    g.out->item.lines = &g.out->lines;
    Rect box;
    rc = DisplayItem_gridOps.bounds(g.L->ctx, item, &box);
    if (rc || Rect_isEmpty(&box)) {
        // Without a box of its own the grid draws nothing; the text still shows.
        destroyOutputs(g.out);
        g.out = nullptr;
        rc = 0;
    } else {
        item->box = box;
    }
    // Fills and lines under the text; the line's left moves past the sheet.
    BoxList_mergeFrom(line, g.text);
    BoxList_destroy(g.text);
    if (g.out)
        BoxList_prepend(line, item);
    if (g.yOrigin > fs->lineAscent)
        fs->lineAscent = g.yOrigin;
    fs->lineLeft = g.out && item->box.x1 > right ? item->box.x1 : right;
    return 0;
}
