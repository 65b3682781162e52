// A chart drawn as the nodes of a positioned page: each frame, bar, slice and line a group with
// its paint and one path; each label a group with its size and colour and one run of positioned
// text. Positions are (x, -y) in 16.16 inches; paths grow downwards as negative y.
#include "xls_chart.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_words.h"
#include "numfmt.h"
#include "officeart.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "path.h"
#include "stylevalues.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Style property ids (PROP_), the keywords that PROP_PAINT_MODE takes (KW_), and limits of this
// drawing code. The limits are lengths in page units, except MAX_POINTS, which is a count.
enum {
    PROP_COLOUR = 29,
    PROP_FONT_SIZE = 38,
    PROP_POSITION = 74,
    PROP_GRADIENT = 109,
    PROP_PAINT_MODE = 125,
    PROP_STROKE_COLOUR = 127,
    PROP_STROKE_WIDTH = 128,
    KW_FILL = 194,
    KW_LINE = 196,
    KW_GRADIENT = 195,
    KW_FILL_LINE = 197,
    KW_GRADIENT_LINE = 198,

    HAIRLINE = 683,              /* one pixel at 96 per inch */
    // The cap on automatically chosen text sizes: 15000 / 65536 inch is about 16.5 points.
    MAX_LABEL_SIZE = 15000,
    MAX_POINTS = 4096            /* points drawn per series */
};

// Separates real values from rounding noise: totals, ranges and divisors no larger than this count
// as zero, which keeps them out of the divisions below.
const double TOLERANCE = 1e-9;

// What the drawing functions share: the parent node that new groups are appended to, the chart and
// its rectangles in page units. The functions take it as const except placeLegend, which may
// shrink the plot, so that one has to run before anything is laid out from px, py, pw and ph.
struct Painter {
    Edr_Doc *doc;
    Edr_Node *node;
    const Chart *c;
    int32_t ox, oy, w, h;        /* the chart box on the page */
    int32_t px, py, pw, ph;      /* the plot rectangle on the page */
    ChartCellSet *cells;         /* the cells the value lists name, or null */
};

// Appends one property to group g. As with the other helpers here, 0 means success, and callers
// chain steps with "if (!e)" so that the first error is the one returned.
int insertStyle(Edr_Doc *doc, Edr_Node *g, const Edr_StyleValue &v)
{
    return Edr_Obj_insertNewStyleChange(doc, g, EDR_POS_LAST_CHILD, nullptr, &v);
}

int keyword(Edr_Doc *doc, Edr_Node *g, int32_t prop, uint16_t kw)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, prop, kw);
    return insertStyle(doc, g, v);
}

int length(Edr_Doc *doc, Edr_Node *g, int32_t prop, int32_t value)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initLength(&v, prop, value);
    return insertStyle(doc, g, v);
}

int colour(Edr_Doc *doc, Edr_Node *g, int32_t prop, const uint8_t c[4])
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initColour(&v, prop, c);
    return insertStyle(doc, g, v);
}

// Places group g at a page point given with y growing downwards; the sign is turned here, so
// callers pass plain page coordinates.
int position(Edr_Doc *doc, Edr_Node *g, int32_t x, int32_t y)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, PROP_POSITION, EDR_STYLE_PAIR, x, -(intptr_t)y);
    return insertStyle(doc, g, v);
}

// Weight 0 or less gives one hairline, weight 1 two (1366) and weight 2 three (2049).
int32_t lineWidth(const ChartLineFormat &l) { return l.weight <= 0 ? HAIRLINE : HAIRLINE * (l.weight + 1); }

// Pattern 5 stands for no line, and a colour with zero alpha hides the line as well.
bool lineShown(const ChartLineFormat &l) { return l.pattern != 5 && l.colour[3] != 0; }

// A path (points relative to x, y) painted with fill and line, in a group of its own.
// A gradient (taken over, may be null) paints the fill as its ramp, with the line.
int shape(const Painter &p, int32_t x, int32_t y, Path *path, const uint8_t *fill, const uint8_t *line, int32_t width,
          Gradient *gradient = nullptr)
{
    // Nothing to paint, so no group is made. The path is taken over on every way out of this
    // function, so it has to be destroyed here too; there is no gradient to free, as the test has
    // just shown it null.
    if (!fill && !line && !gradient) {
        Path_destroy(path);
        return 0;
    }
    // Starts null so that the release at the end can tell whether a group was made.
    Edr_Node *g = nullptr;
    int e = Edr_Obj_insertNewGroup(p.doc, p.node, EDR_POS_LAST_CHILD, 0, &g);
    if (!e)
        e = keyword(p.doc, g, PROP_PAINT_MODE, gradient ? (line ? KW_GRADIENT_LINE : KW_GRADIENT) : fill && line ? KW_FILL_LINE : fill ? KW_FILL : KW_LINE);
    if (!e && fill)
        e = colour(p.doc, g, PROP_COLOUR, fill);
    // The ramp is stored beside the plain colour, not instead of it; the paint mode chosen above
    // says which of them paints.
    if (!e && gradient) {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initTyped(&v, PROP_GRADIENT, EDR_STYLE_PAIRLIST, (intptr_t)gradient);
        e = insertStyle(p.doc, g, v);
    }
    // Freed on success and on failure alike, since the function took it over. Nothing below this
    // line may use the gradient.
    Style_freeGradient(gradient);
    if (!e && line)
        e = colour(p.doc, g, PROP_STROKE_COLOUR, line);
    if (!e && line)
        e = length(p.doc, g, PROP_STROKE_WIDTH, width);
    if (!e)
        e = position(p.doc, g, x, y);
    if (!e) {
        e = Edr_Obj_insertNewPath(p.doc, g, EDR_POS_LAST_CHILD, nullptr, path);
        // The insertion is treated as having taken the path whatever it returned, so the pointer
        // is dropped to keep Path_destroy below from freeing it a second time. Only when an
        // earlier step failed is the path still ours to destroy.
        path = nullptr;
    }
    Path_destroy(path);
    // Gives back the reference that came with the insertion; the group itself stays in the tree.
    if (g)
        Edr_Obj_release(p.doc, g);
    return e;
}

// Draws a box with its top left corner at (x, y). It takes over the gradient like shape does, so
// each early return frees it. An empty or negative size is not an error and draws nothing, which
// lets callers pass a bar of value zero; a caller with a negative extent has to swap its edges
// first.
int rect(const Painter &p, int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t *fill, const uint8_t *line, int32_t width,
         Gradient *gradient = nullptr)
{
    if (w <= 0 || h <= 0) {
        Style_freeGradient(gradient);
        return 0;
    }
    Path *path = nullptr;
    int e = Path_create(&path, 0x10000);
    if (!e)
        e = Path_moveTo(path, 0, 0);
    if (!e)
        e = Path_lineTo(path, w, 0);
    if (!e)
        e = Path_lineTo(path, w, -h);
    if (!e)
        e = Path_lineTo(path, 0, -h);
    if (!e)
        e = Path_close(path);
    if (e) {
        Path_destroy(path);
        Style_freeGradient(gradient);
        return e;
    }
    return shape(p, x, y, path, fill, line, width, gradient);
}

// Draws a straight line between two page points. The path is relative to the first point, so only
// the differences go into it, with y negated. shape takes the path over, hence it is destroyed
// here only when building it failed.
int segment(const Painter &p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t line[4], int32_t width)
{
    Path *path = nullptr;
    int e = Path_create(&path, 0x10000);
    if (!e)
        e = Path_moveTo(path, 0, 0);
    if (!e)
        e = Path_lineTo(path, x1 - x0, -(y1 - y0));
    if (e) {
        Path_destroy(path);
        return e;
    }
    return shape(p, x0, y0, path, nullptr, line, width);
}

// A colour word of a gradient: bit 27 set names a colour of the workbook's palette by the index
// in its low byte, else its bytes are red, green and blue.
void gelColour(const Chart *c, uint32_t word, uint8_t alpha, uint8_t out[4])
{
    // Palette indexes from 8 up are shifted down by 8 to reach the table of 56 entries, while 0 to
    // 7 are used as they are. So 0x0800000A has index 10 and reads slot 2. A slot beyond the
    // table, or a chart without a palette, gives black.
    if (word & 0x08000000u) {
        const uint32_t index = word & 0xFF;
        const uint32_t slot = index >= 8 ? index - 8 : index;
        static const uint8_t black[4] = {0, 0, 0, 255};
        // Three bytes only: the alpha comes from the caller, not from the palette.
        memcpy(out, c->palette && slot < 56 ? c->palette[slot] : black, 3);
    } else {
        // Red sits in the lowest byte: 0x000000FF is pure red.
        out[0] = (uint8_t)word;
        out[1] = (uint8_t)(word >> 8);
        out[2] = (uint8_t)(word >> 16);
    }
    out[3] = alpha;
}

// The ramp of a gradient fill, or null when it has none (or it cannot be built: the plain
// colour stays).
Gradient *gelGradient(const Chart *c, const ChartGel &g)
{
    if (!g.present)
        return nullptr;
    OfficeArtFill f{};
    f.type = g.type;
    gelColour(c, g.colour, g.alpha, f.colour);
    // With bit 8 set the second colour goes on as its raw word for the gradient builder to work
    // out; otherwise it is resolved here like the first one.
    if (g.shadeType & 8)
        f.backWord = g.back;
    else
        gelColour(c, g.back, g.backAlpha, f.back);
    // Set again because the branch that passes the raw word leaves f.back zeroed, and the second
    // colour's alpha is needed in both cases.
    f.back[3] = g.backAlpha;
    f.focus = g.focus;
    f.total = g.total;
    f.shadeType = g.shadeType;
    f.toRight = g.toRight;
    f.toBottom = g.toBottom;
    // Steps wrap at 8, so 9 steps give the same angle as 1.
    f.angleSteps = g.angleSteps % 8;
    Gradient *out = nullptr;
    if (OfficeArt_buildGradient(&f, &out) != 0)
        out = nullptr;
    // The caller owns the result and has to free it or pass it to rect or shape, which take it
    // over.
    return out;
}

// The ramp of series s: that of its first data-point format, when that has one.
Gradient *seriesGradient(const Chart *c, uint16_t s)
{
    // Both tests come before the series is touched: the index may be out of range, and the format
    // list may be empty.
    if (s >= c->seriesCount || !c->series[s]->formats)
        return nullptr;
    return gelGradient(c, c->series[s]->formats->gel);
}

// Draws a background box with its border. Area pattern 0 or a transparent fore colour means no
// fill. With neither fill, line nor ramp, shape inserts nothing, so an invisible frame costs no
// node.
int frame(const Painter &p, const ChartFrame &f, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const uint8_t *fill = f.area.pattern != 0 && f.area.fore[3] ? f.area.fore : nullptr;
    const uint8_t *line = lineShown(f.line) ? f.line.colour : nullptr;
    return rect(p, x, y, w, h, fill, line, lineWidth(f.line), gelGradient(p.c, f.gel));
}

// A rough advance of the viewer's sans face, in 1/1000 em, for placing labels.
int32_t textWidth(const std::u16string &s, int32_t size)
{
    // Summed in 64 bits, because the total is multiplied by the size before the division. "Hi, A"
    // adds 667 + 556 + 278 + 278 + 667 = 2446, so at size 10000 it is taken to be 24460 wide.
    int64_t em = 0;
    for (char16_t ch : s)
        em += ch == ' ' || ch == '.' || ch == ',' ? 278 : ch >= 0x3000 ? 1000 : (ch >= 'A' && ch <= 'Z') ? 667 : 556;
    return (int32_t)(em * size / 1000);
}

// A label: align 0 left, 1 centred, 2 right at x; y its top. A size of 0 is fitted to the width.
int Chart_addLabel(const Painter &p, int32_t left, int32_t right, int32_t top, const std::u16string &text, int32_t size, int align,
          const uint8_t *rgb = nullptr)
{
    // Also protects the division by the text's length below.
    if (text.empty())
        return 0; // a label without characters draws nothing
    // A negative size is an exact request: its absolute value is used and not fitted to the width.
    // Callers that have worked out a size pass it negated; if theirs came out as 0, the label is
    // fitted after all.
    if (size < 0) {
        size = -size;
    } else if (size == 0) {
        // The width per character, enlarged by a fifth since a character is on average narrower
        // than its size. Ten characters in 60000 units get 6000 each and so a size of 7200.
        const int32_t per = (right - left) / (int32_t)text.size();
        size = per < MAX_LABEL_SIZE ? per * 1200 / 1000 : MAX_LABEL_SIZE;
    }
    if (size < 2048)
        size = 2048; // under 2.25 points nothing is readable
    const int32_t width = textWidth(text, size);
    // The alignment is worked out from the estimated width, so centred and right-aligned labels
    // are as exact as textWidth is.
    const int32_t x = align == 0 ? left : align == 2 ? right - width : (left + right) / 2 - width / 2;
    Edr_Node *g = nullptr;
    int e = Edr_Obj_insertNewGroup(p.doc, p.node, EDR_POS_LAST_CHILD, 0, &g);
    const uint8_t black[4] = {0, 0, 0, 255};
    if (!e)
        e = length(p.doc, g, PROP_FONT_SIZE, size);
    if (!e)
        e = colour(p.doc, g, PROP_COLOUR, rgb ? rgb : black);
    // The group stays at the origin because the words below carry the page position themselves.
    if (!e)
        e = position(p.doc, g, 0, 0);
    Edr_WordBuffer words;
    Edr_WordBuffer_init(&words);
    // The text is placed by its baseline, taken to lie four fifths of the size below the top.
    if (!e)
        e = Edr_WordBuffer_addText(&words, x, top + size * 4 / 5, text.data(), text.size());
    if (!e)
        e = Edr_WordBuffer_flushToNode(p.doc, g, &words, 1);
    // Run on the error path too, as the buffer was initialised whatever happened before.
    Edr_WordBuffer_finalise(&words);
    if (g)
        Edr_Obj_release(p.doc, g);
    return e;
}

// Turns a text that may be null into a string, null becoming the empty one, which callers treat as
// "no text". The characters are copied, so the source can be freed afterwards.
std::u16string fromText(const char16_t *t) { return t ? std::u16string(t) : std::u16string(); }

// A number in a label by a format index and its code, "General" fitted to eight characters, in
// the system's language.
std::u16string number(const Chart *c, double v, uint16_t index, const char16_t *format)
{
    const NumFmtRequest request{index, format, NUMFMT_DOUBLE, &v,
                                (uint32_t)NUMFMT_SHOW_ZERO | (c->date1904 ? (uint32_t)NUMFMT_DATE1904 : 0u), 2048,
                                Pal_getSystemLanguage()};
    NumFmtResult result;
    // A value that cannot be formatted becomes an empty text, and Chart_addLabel then draws
    // nothing for it instead of failing the whole chart.
    if (NumFmt_format(&request, &result) != 0)
        return std::u16string();
    std::u16string text(result.text ? result.text : u"", result.length);
    // The result is freed only after its text has been copied out.
    NumFmt_freeResult(&result);
    return text;
}

// The name of series s: the text of the cell its name link names when the cells are given, else
// the name the file gives.
std::u16string seriesName(const Painter &p, uint16_t s)
{
    const ChartLink *l = p.c->series[s]->links[0];
    const ChartValues *names = l ? l->values : nullptr;
    // The cell is looked up for a value list of kind 2, or for one of kind 1 whose first item is a
    // reference. Any other list falls through to the name stored with the series.
    if (p.cells && names && (names->kind == 2 || (names->kind == 1 && names->count && names->items[0].kind == CHART_VALUE_REF))) {
        char16_t *t = ChartValues_getText(names, 0, p.cells);
        std::u16string r = fromText(t);
        Pal_Mem_free(t);
        // An empty cell does not count as a name, so the stored one is still tried.
        if (!r.empty())
            return r;
    }
    return fromText(p.c->series[s]->name);
}

// The colours of series s at point i: fill and line.
void Chart_seriesColours(const Chart *c, uint16_t s, uint32_t i, bool lineOnly, uint8_t fill[4], uint8_t line[4])
{
    // A pie gives each point its own colour; other charts give each series one.
    const uint32_t k = c->type == CHART_TYPE_PIE ? i : s;
    if (c->palette) {
        // Automatic colours start at palette slot 16 and wrap at 56: series 0 takes slot 16,
        // series 39 slot 55 and series 40 slot 0.
        memcpy(fill, c->palette[(k + 16) % 56], 4);
        fill[3] = 255;
        if (lineOnly)
            memcpy(line, fill, 4);
        else
            memcpy(line, c->area.line.colour, 4);
    } else {
        const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
        memcpy(line, white, 4);
        memcpy(fill, black, 4);
    }
    // The defaults are already written by now, so an index out of range still leaves both colours
    // defined.
    if (s >= c->seriesCount)
        return;
    // Formats are applied over the defaults in list order. Point 0xFFFF means the whole series, so
    // a later entry for point i overrides it. The walk ends at the point's own entry, and nothing
    // behind that one is applied.
    for (const ChartDataFormat *f = c->series[s]->formats; f; f = f->next) {
        if (f->point != 0xFFFF && f->point != i)
            continue;
        // Bit 0 of the flags marks an automatic format, which leaves the colour chosen so far in
        // place.
        if (f->hasLine && !(f->line.flags & 1))
            memcpy(line, f->line.colour, 4);
        if (f->hasArea && !(f->area.flags & 1))
            memcpy(fill, f->area.fore, 4);
        if (f->point == i)
            break;
    }
}

// The number of categories to lay out: the longest list of values or categories in any series. A
// series of 3 values with 5 categories gives 5. Held to MAX_POINTS so that a huge count cannot
// flood the page with nodes.
uint32_t pointCount(const Chart *c)
{
    uint32_t n = 0;
    for (uint16_t s = 0; s < c->seriesCount; s++) {
        const ChartSeries *se = c->series[s];
        const uint32_t v = ChartValues_count(se->links[1]->values), k = ChartValues_count(se->links[2]->values);
        const uint32_t m = v > k ? v : k;
        n = m > n ? m : n;
    }
    return n > (uint32_t)MAX_POINTS ? (uint32_t)MAX_POINTS : n;
}

// The text for category i, taken from the first series, whose categories serve the whole chart.
// Text categories are used as they stand; others are formatted as numbers.
std::u16string categoryText(const Chart *c, uint32_t i, ChartCellSet *cells)
{
    if (!c->seriesCount)
        return std::u16string();
    const ChartSeries *s = c->series[0];
    const ChartLink *l = s->links[2];
    if (s->categoryType == 3 || (l->values && i < l->values->count && l->values->items[i].kind == CHART_VALUE_TEXT)) {
        char16_t *t = ChartValues_getText(l->values, i, cells);
        std::u16string r = fromText(t);
        Pal_Mem_free(t);
        return r;
    }
    // Without categories, or when the category link shares the list of the values, the position
    // counts from 1: i = 2 gives 3.
    const double v = l->values && l->values != s->links[1]->values ? ChartValues_getNumber(l->values, i, cells) : (double)(i + 1);
    // The number format of the axis goes before that of the category link.
    const ChartAxis *a = c->primary.category;
    return a && a->hasFormat ? number(c, v, a->formatIndex, a->format) : number(c, v, l->formatIndex, l->format);
}

// The label of category i, centred under its place on the category axis.
int Chart_drawCategoryLabel(const Painter &p, uint32_t i, double catWidth, int32_t size)
{
    return Chart_addLabel(p, (int32_t)(p.px + i * catWidth), (int32_t)(p.px + (i + 1) * catWidth), p.py + p.ph + 2048,
                          categoryText(p.c, i, p.cells), size, 1);
}

// Draws a grid line and a label for each interval of the scale, from the maximum at the top
// downwards. The texts are made first because the longest one decides the size that they all
// share.
int drawValueAxis(const Painter &p, const ChartScale &sc)
{
    const Chart *c = p.c;
    const ChartAxis *a = c->primary.value;
    const ChartLink *l = c->seriesCount ? c->series[0]->links[1] : nullptr;
    const char16_t *format = a && a->hasFormat ? a->format : l ? l->format : nullptr;
    const uint16_t index = a && a->hasFormat ? a->formatIndex : l ? l->formatIndex : 0;
    // Holds labels 0 to n inclusive, which is why n is held to 63.
    std::u16string texts[64];
    // Starts at 1 because the room is divided by it, even if each label comes out empty.
    size_t longest = 1;
    const int32_t n = sc.intervals > 63 ? 63 : sc.intervals;
    for (int32_t i = 0; i <= n; i++) {
        double v = sc.max - i * sc.step;
        // Repeated subtraction of a step such as 0.1 can leave a tiny remainder in place of zero,
        // which would show as an odd number or as minus zero.
        if (std::fabs(v) < TOLERANCE * (sc.step > 1 ? sc.step : 1))
            v = 0;
        texts[i] = number(c, v, index, format);
        longest = texts[i].size() > longest ? texts[i].size() : longest;
    }
    const int32_t left = p.px - p.ox;
    const int32_t step = n ? p.ph / n : p.ph;
    // The size is bounded by the height of one interval and by the room left of the plot shared
    // among the characters of the longest label.
    int32_t size = step < MAX_LABEL_SIZE ? step : MAX_LABEL_SIZE;
    if (left / (int32_t)longest < size)
        size = left / (int32_t)longest;
    const uint8_t *grid = c->plotArea.line.colour[3] && c->plotArea.line.pattern != 5 ? c->plotArea.line.colour : nullptr;
    const uint8_t grey[4] = {128, 128, 128, 255};
    int e = 0;
    for (int32_t i = 0; !e && i <= n; i++) {
        // Multiplied before dividing, in 64 bits, so that rounding does not add up and the last
        // line falls exactly on the bottom edge.
        const int32_t y = p.py + (int32_t)((int64_t)p.ph * i / (n ? n : 1));
        // The line starts a twentieth of the left room outside the plot, which makes its tick
        // mark; the label ends a little before that.
        e = segment(p, p.px - left / 20, y, p.px + p.pw, y, grid ? grid : grey, HAIRLINE);
        if (!e)
            e = Chart_addLabel(p, p.ox, p.px - left / 20 - 2048, y - size / 2, texts[i], -size, 2);
    }
    return e;
}

// Draws the bars by category, then by series, and a label under each category. Series that are
// error bars take no place. Stacked bars share one column per category; others stand side by side.
int drawBars(const Painter &p, const ChartScale &sc)
{
    const Chart *c = p.c;
    const uint32_t n = pointCount(c);
    uint32_t s = 0;
    for (uint16_t i = 0; i < c->seriesCount; i++)
        s += c->series[i]->errorBar ? 0 : 1;
    // Each of these is a divisor below: no points, no series to draw or an empty range means no
    // bars.
    if (!n || !s || sc.max - sc.min <= TOLERANCE)
        return 0;
    // Bits 2 and 4 are the stacked and percent flags for which Chart_seriesValue returns running
    // sums in bar charts; the two tests have to agree.
    const bool stacked = (c->groupFlags & 6) != 0;
    const double gapPercent = c->group[1] < 0 ? 0 : c->group[1];
    // The gap between categories is a percentage of one bar's width. With pw 60000, 3 categories,
    // 2 series and 100 percent there are 6 bars and 3 gaps to share it, so perBar is 6666.7, the
    // gaps take 20000 together and barWidth is again 6666.7.
    const double perBar = p.pw / (n * (stacked ? 1.0 : s) + n * gapPercent / 100);
    const double gap = gapPercent * n * perBar / 100;
    const double barWidth = (p.pw - gap) / (n * (stacked ? 1.0 : s));
    const double catWidth = (double)p.pw / n;
    const double scale = p.ph / (sc.max - sc.min);
    // The height of value 0 on the page: with a scale from -10 to 10 it is the middle of the plot,
    // with 0 to 10 its bottom edge.
    const int32_t zeroY = p.py + (int32_t)((sc.max - 0) * scale);
    // Category labels under the plot.
    int32_t size = (p.oy + p.h - zeroY) * 4 / 5;
    size = size < MAX_LABEL_SIZE ? size : MAX_LABEL_SIZE;
    size_t longest = 1;
    for (uint32_t i = 0; i < n; i++) {
        const size_t k = categoryText(c, i, p.cells).size();
        longest = k > longest ? k : longest;
    }
    if ((int32_t)(catWidth / longest) * 6 / 5 < size)
        size = (int32_t)(catWidth / longest) * 6 / 5;
    int e = 0;
    for (uint32_t i = 0; !e && i < n; i++) {
        // Half of one category's gap goes before its bars and half after them, which centres the
        // group in catWidth.
        double x = p.px + i * catWidth + gap / n / 2;
        uint16_t drawn = 0;
        for (uint16_t si = 0; !e && si < c->seriesCount; si++) {
            if (c->series[si]->errorBar)
                continue;
            const double v = Chart_seriesValue(c, si, i, p.cells) / (c->primary.value && std::fabs(c->primary.value->divisor) > TOLERANCE ? c->primary.value->divisor : 1);
            const double below = stacked && si ? Chart_seriesValue(c, (uint16_t)(si - 1), i, p.cells) : 0;
            const int32_t top = p.py + (int32_t)((sc.max - v) * scale);
            // The values are running sums, so the sum up to the series before is where this bar
            // starts. The first series of a stack starts at the zero line.
            const int32_t base = stacked && si ? p.py + (int32_t)((sc.max - below) * scale) : zeroY;
            uint8_t fill[4], line[4];
            Chart_seriesColours(c, si, i, false, fill, line);
            const int32_t bx = (int32_t)(x + (stacked ? 0 : drawn * barWidth));
            // Bars below zero have their top under their base. The edges are swapped since rect
            // draws nothing for a negative height.
            e = rect(p, bx, top < base ? top : base, (int32_t)barWidth, top < base ? base - top : top - base, fill, line, HAIRLINE,
                     seriesGradient(c, si));
            // Counts the bars placed, not si, so that a skipped error-bar series leaves no hole.
            drawn++;
        }
        // Labels are drawn unless the category axis exists and has its label setting at 0.
        if (!e && (!c->primary.category || c->primary.category->tick[2]))
            e = Chart_drawCategoryLabel(p, i, catWidth, -size);
    }
    return e;
}

// Draws each series as one path that holds both its line and its markers, then the category
// labels.
int drawLines(const Painter &p, const ChartScale &sc)
{
    const Chart *c = p.c;
    uint32_t n = 0;
    for (uint16_t s = 0; s < c->seriesCount; s++) {
        const uint32_t v = ChartValues_count(c->series[s]->links[1]->values), k = ChartValues_count(c->series[s]->links[2]->values);
        // Here the shorter of the two lists counts, unlike in pointCount: 5 values with 3
        // categories give 3 points. The largest such number over the series sets the spacing.
        const uint32_t m = v < k ? v : k;
        n = m > n ? m : n;
    }
    n = n > (uint32_t)MAX_POINTS ? (uint32_t)MAX_POINTS : n;
    if (!n || sc.max - sc.min <= TOLERANCE)
        return 0;
    const double catWidth = (double)p.pw / n, scale = p.ph / (sc.max - sc.min);
    int e = 0;
    for (uint16_t s = 0; !e && s < c->seriesCount; s++) {
        Path *path = nullptr;
        if ((e = Path_create(&path, 0x10000)) != 0)
            break;
        const uint32_t count = ChartValues_count(c->series[s]->links[1]->values);
        // A series shorter than the others ends its line at its own last value.
        for (uint32_t i = 0; !e && i < n && i < count; i++) {
            // Points sit in the middle of their category: with catWidth 20000 the first is at
            // 10000 and the second at 30000. They are relative to the plot's corner, where shape
            // places the path.
            const int32_t x = (int32_t)(catWidth / 2 + i * catWidth);
            const int32_t y = (int32_t)((sc.max - Chart_seriesValue(c, s, i, p.cells)) * scale);
            e = i ? Path_lineTo(path, x, -y) : Path_moveTo(path, x, -y);
        }
        // An X at each point.
        for (uint32_t i = 0; !e && i < n && i < count; i++) {
            const int32_t x = (int32_t)(catWidth / 2 + i * catWidth);
            const int32_t y = (int32_t)((sc.max - Chart_seriesValue(c, s, i, p.cells)) * scale);
            // The markers follow in a second pass because each one moves the pen, which would
            // break the line if it were done in between.
            e = Path_moveTo(path, x - 1600, -(y - 1600));
            if (!e)
                e = Path_lineTo(path, x + 1600, -(y + 1600));
            if (!e)
                e = Path_moveTo(path, x - 1600, -(y + 1600));
            if (!e)
                e = Path_lineTo(path, x + 1600, -(y - 1600));
        }
        if (e) {
            Path_destroy(path);
            break;
        }
        uint8_t fill[4], line[4];
        Chart_seriesColours(c, s, 0, true, fill, line);
        e = shape(p, p.px, p.py, path, nullptr, line, HAIRLINE * 2);
    }
    const uint32_t labels = n;
    // Size 0 lets Chart_addLabel fit each label to its own category width, so labels may differ in
    // size.
    for (uint32_t i = 0; !e && i < labels && (!c->primary.category || c->primary.category->tick[2]); i++)
        e = Chart_drawCategoryLabel(p, i, catWidth, 0);
    return e;
}

// Draws the first series as slices around the centre of the plot, an ellipse when the plot is not
// square. The caller makes sure that there is a series. Negative values count by their size.
int drawPie(const Painter &p)
{
    const Chart *c = p.c;
    const ChartSeries *s = c->series[0];
    const uint32_t v = ChartValues_count(s->links[1]->values), k = ChartValues_count(s->links[2]->values);
    uint32_t n = v > k ? v : k;
    n = n > (uint32_t)MAX_POINTS ? (uint32_t)MAX_POINTS : n;
    double total = 0;
    for (uint32_t i = 0; i < n; i++)
        total += std::fabs(Chart_seriesValue(c, 0, i, p.cells));
    // The total divides each angle below, so a pie of zeros is left out.
    if (total <= TOLERANCE)
        return 0;
    const int32_t cx = p.px + p.pw / 2, cy = p.py + p.ph / 2;
    const double rx = p.pw / 2.0, ry = p.ph / 2.0;
    int32_t a = 0;
    int e = 0;
    for (uint32_t i = 0; !e && i < n; i++) {
        // Angles are rounded to whole degrees: 1 of 200 is 1.8 and becomes 2, while 1 of 1000 is
        // 0.36 and becomes 0. Such a slice is skipped and the next one starts at the same angle.
        const int32_t b = a + (int32_t)(std::fabs(Chart_seriesValue(c, 0, i, p.cells)) * 360 / total + 0.5);
        if (b == a)
            continue;
        Path *path = nullptr;
        if ((e = Path_create(&path, 0x10000)) != 0)
            break;
        e = Path_moveTo(path, 0, 0);
        // Clockwise from twelve o'clock, a point every few degrees.
        for (int32_t d = a; !e; d += 3) {
            // The last step is cut to the slice's end, so a slice from 0 to 10 has points at 0, 3,
            // 6, 9 and 10. Reaching b is what ends the loop.
            const int32_t at = d < b ? d : b;
            const double r = at * M_PI / 180;
            // Sine gives x and cosine gives y, so angle 0 points straight up, where path y is
            // positive.
            e = Path_lineTo(path, (int32_t)(rx * std::sin(r)), (int32_t)(ry * std::cos(r)));
            if (at == b)
                break;
        }
        if (!e)
            e = Path_close(path);
        if (e) {
            Path_destroy(path);
            break;
        }
        uint8_t fill[4], line[4];
        Chart_seriesColours(c, 0, i, false, fill, line);
        e = shape(p, cx, cy, path, fill, line, HAIRLINE, seriesGradient(c, 0));
        a = b;
    }
    return e;
}

// The number of legend entries: points for a pie, series otherwise. The limit of 64 is the size of
// the text array in drawLegend, and the two have to change together.
uint32_t legendCount(const Chart *c)
{
    const uint32_t count = c->type == CHART_TYPE_PIE ? pointCount(c) : c->seriesCount;
    return count > 64 ? 64 : count;
}

// The legend's box (x, y, width, height); a legend placed by its type narrows the plot.
void placeLegend(Painter &p, int32_t box[4])
{
    const Chart *c = p.c;
    const ChartLegend *l = c->legend;
    const uint32_t count = legendCount(c);
    // The legend's box in 1/4000 of the chart.
    int32_t x = p.ox + (int32_t)((int64_t)l->box[0] * p.w / 4000), y = p.oy + (int32_t)((int64_t)l->box[1] * p.h / 4000);
    // The product is made in 64 bits, as a page length times a fraction of up to 4000 can pass 32
    // bits.
    int32_t w = (int32_t)((int64_t)l->box[2] * p.w / 4000), h = (int32_t)((int64_t)l->box[3] * p.h / 4000);
    if (w <= 0 || h <= 0) {
        // A legend without a box of its own goes where its type says, beside the plot: below
        // (type 0), at the top (2), left (4), else right of the plot.
        const int32_t line = 65536 / 6;
        if (l->type == 0 || l->type == 2) {
            w = p.pw;
            h = line * 3 / 2;
            x = p.px;
            y = l->type == 0 ? p.oy + p.h - h - line / 4 : p.py - h;
        } else {
            const int32_t room = l->type == 4 ? p.px - p.ox : p.ox + p.w - (p.px + p.pw);
            // Half a line is kept free in all, of which a quarter lies between the legend and the
            // plot or the chart's edge.
            w = room - line / 2;
            if (w < line * 2) {
                // Room is made beside the plot.
                const int32_t take = line * 4 - room;
                p.pw -= take;
                // For a legend on the left the plot's left edge moves too, so that its right edge
                // stays where it was.
                if (l->type == 4)
                    p.px += take;
                w = line * 4 - line / 2;
            }
            h = line * (int32_t)count;
            h = h > p.ph ? p.ph : h;
            // Worked out after the plot was narrowed, since the legend on the right starts from
            // the plot's new edge.
            x = l->type == 4 ? p.ox + line / 4 : p.px + p.pw + line / 4;
            y = p.py + (p.ph - h) / 2;
        }
    }
    box[0] = x;
    box[1] = y;
    box[2] = w;
    box[3] = h;
}

// Draws the legend's frame, then a key and a name for each entry, in the box that placeLegend
// worked out. The keys take their colours from Chart_seriesColours, as the chart does.
int drawLegend(const Painter &p, const int32_t box[4])
{
    const Chart *c = p.c;
    const ChartLegend *l = c->legend;
    const bool pie = c->type == CHART_TYPE_PIE;
    const uint32_t count = legendCount(c);
    const int32_t x = box[0], y = box[1], w = box[2], h = box[3];
    if (!count)
        return 0;
    if (w <= 0 || h <= 0)
        return 0;
    // Entries are stacked when flag 0x10 says so or when a row would be too tight, that is when an
    // entry has less width than half the box's height. A box 20000 by 30000 with 3 entries
    // compares 40000 with 90000 and is stacked.
    const bool vertical = (l->flags & 0x10) || 2 * (int64_t)w < (int64_t)count * h;
    const int32_t entry = vertical ? h / (int32_t)count : w / (int32_t)count;
    // The key is half an entry's height, so for that box an entry is 10000 high and its key 5000.
    const int32_t key = vertical ? h / (2 * (int32_t)count) : h / 2;
    std::u16string texts[64];
    size_t longest = 1;
    for (uint32_t i = 0; i < count; i++) {
        if (pie) {
            texts[i] = c->seriesCount && c->series[0]->categoryType == 3 ? categoryText(c, i, p.cells) : std::u16string();
        } else {
            texts[i] = seriesName(p, (uint16_t)i);
        }
        // An entry without a name gets a number counted from 1, so that no key stands alone.
        if (texts[i].empty()) {
            char b[24];
            snprintf(b, sizeof b, pie && !(c->seriesCount && c->series[0]->categoryType == 3) ? "%u" : "Series%u", i + 1);
            // Widening byte by byte is enough, as the text is plain ASCII.
            texts[i] = std::u16string(b, b + strlen(b));
        }
        longest = texts[i].size() > longest ? texts[i].size() : longest;
    }
    // The width left for the text beside the key. The size follows from the longest name and is
    // held to twice the key.
    const int32_t space = vertical ? w - key * 3 / 2 : entry - key;
    int32_t size = 6 * (space / (int32_t)longest) / 5;
    size = size > key * 2 ? key * 2 : size;
    int e = frame(p, l->frame, x, y, w, h);
    for (uint32_t i = 0; !e && i < count; i++) {
        const int32_t ex = vertical ? x + key / 2 : x + (int32_t)i * entry + key / 2;
        const int32_t ey = vertical ? y + (int32_t)i * entry + entry / 2 : y + h / 2;
        uint8_t fill[4], line[4];
        // A pie's entries are the points of series 0; those of other charts are the series, each
        // shown with the colour of its first point.
        Chart_seriesColours(c, pie ? 0 : (uint16_t)i, pie ? i : 0, c->type == CHART_TYPE_LINE, fill, line);
        if (c->type == CHART_TYPE_LINE)
            e = segment(p, ex - key / 2, ey, ex + key / 2, ey, line, HAIRLINE * 2);
        else
            e = rect(p, ex - key / 2, ey - key / 2, key, key, fill, line, HAIRLINE);
        if (!e)
            e = Chart_addLabel(p, ex + key, x + w, ey - size / 2, texts[i], -size, 0);
    }
    return e;
}

// Draws the chart title above the plot and the axis titles below and beside it. Their sizes come
// from the room around the plot, so the plot rectangle has to be final.
int drawTitles(const Painter &p)
{
    const Chart *c = p.c;
    int e = 0;
    std::u16string title = c->title ? fromText(c->title->text) : std::u16string();
    // A title without text of its own takes the name of the first series.
    if (c->title && title.empty() && c->seriesCount)
        title = seriesName(p, 0);
    if (!title.empty()) {
        int32_t size = (p.py - p.oy) / 2;
        size = size > MAX_LABEL_SIZE ? MAX_LABEL_SIZE : size;
        e = Chart_addLabel(p, p.ox, p.ox + p.w, p.oy + size / 4, title, -size, 1);
    }
    const int32_t below = p.oy + p.h - (p.py + p.ph);
    // Half the room below the plot, used for both axis titles.
    int32_t size = below / 2 > MAX_LABEL_SIZE ? MAX_LABEL_SIZE : below / 2;
    const ChartAxis *cat = c->primary.category;
    if (!e && cat && cat->title)
        e = Chart_addLabel(p, p.px, p.px + p.pw, p.oy + p.h - size - size / 4, fromText(cat->title->text), -size, 2);
    const ChartAxis *val = c->primary.value;
    if (!e && val && val->title)
        e = Chart_addLabel(p, p.ox + size / 4, p.px, p.py + p.ph / 2, fromText(val->title->text), -size, 0);
    return e;
}

} // namespace

// Draws one line of text without a chart. The size has to be positive and is used as given, apart
// from the lower limit in Chart_addLabel. Missing arguments or a size of 0 give CHART_NULL.
int Xls_drawTextLine(Edr_Doc *doc, Edr_Node *node, int32_t left, int32_t right, int32_t top, const char16_t *text, size_t length,
                     int32_t size, int align)
{
    if (!doc || !node || !text || size <= 0)
        return CHART_NULL;
    // The chart pointer and rectangles may stay empty because Chart_addLabel reads just the
    // document and node.
    const Painter p{doc, node, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};
    return Chart_addLabel(p, left, right, top, std::u16string(text, length), -size, align);
}

// The value of series s at point i as it is plotted. In a stacked chart that is the sum of series
// 0 to s, and in a percent chart that sum as a share of the whole category. For values 2, 3 and 5,
// series 1 gives 3 when plain, 5 when stacked and 50 as a percentage. An index out of range gives
// 0.
double Chart_seriesValue(const Chart *c, uint16_t s, uint32_t i, ChartCellSet *cells)
{
    if (!c || s >= c->seriesCount)
        return 0;
    auto one = [c, i, cells](uint16_t k) {
        const ChartSeries *se = c->series[k];
        // A series whose values are not of type 1 counts as 0 and adds nothing to a stack.
        return se->valueType == 1 ? ChartValues_getNumber(se->links[1]->values, i, cells) : 0.0;
    };
    const bool line = c->type == CHART_TYPE_LINE;
    // Line and bar charts keep these flags in different bits: 1 and 2 for lines, 2 and 4 for bars.
    const bool stacked = line ? (c->groupFlags & 1) : c->type == CHART_TYPE_BAR && (c->groupFlags & 2);
    const bool percent = line ? (c->groupFlags & 2) : c->type == CHART_TYPE_BAR && (c->groupFlags & 4);
    if (!stacked && !percent)
        return one(s);
    double sum = 0, total = 0;
    for (uint16_t k = 0; k < c->seriesCount; k++) {
        if (k <= s)
            sum += one(k);
        total += one(k);
    }
    // A category that adds up to zero has no shares, so its plain sum is returned instead of
    // dividing by zero.
    if (percent && std::fabs(total) > TOLERANCE)
        return sum * 100 / total;
    return sum;
}

// Works out the value axis: its ends, step and number of intervals, either from the axis' fixed
// range or from the plotted values. The result is zeroed first, so without a chart it reads as not
// drawn.
void Chart_valueScale(const Chart *c, ChartScale *out, ChartCellSet *cells)
{
    memset(out, 0, sizeof *out);
    if (!c)
        return;
    const ChartAxis *a = c->primary.value;
    const bool log = a && a->hasRange && (a->rangeFlags & 0x20);
    // Starting at zero, or just above it for the maximum, keeps the zero line within an automatic
    // range: values from 40 to 70 still give an axis from 0.
    double max = 2.2250738585072014e-308, min = 0;
    for (uint16_t s = 0; s < c->seriesCount; s++) {
        if (c->series[s]->valueType != 1)
            continue;
        const uint32_t n = ChartValues_count(c->series[s]->links[1]->values);
        for (uint32_t i = 0; i < n && i < MAX_POINTS; i++) {
            double v = Chart_seriesValue(c, s, i, cells);
            if (log)
                v = v < TOLERANCE ? 0 : std::log10(v);
            max = v > max ? v : max;
            min = v < min ? v : min;
        }
    }
    // A divisor of zero, which would break the divisions below, or of one leaves the values as
    // they are.
    const double units = a && std::fabs(a->divisor - 1) > TOLERANCE && std::fabs(a->divisor) > TOLERANCE ? a->divisor : 1;
    max /= units;
    min /= units;
    // Finds a round step for a span. For 73.5 the power of ten settles at 10 and is cut to 1; 74
    // intervals are too many, so the step grows to 2 (37), 5 (15) and 10 (8) and stops with 8
    // intervals.
    auto search = [](double span, double *step, int32_t *count) {
        double st = 1.0;
        // Without this an infinite span would keep the first loop below running for ever.
        if (span <= 0 || !std::isfinite(span)) {
            *step = 1;
            *count = 1;
            return;
        }
        while (span / st > 10)
            st *= 10;
        while (span / st < 1)
            st /= 10;
        st /= 10;
        // Grow the step by 2 and 5 until 4 to 10 intervals cover the span.
        for (int guard = 0; guard < 64 && std::ceil(span / st - 1e-9) > 10; guard++)
            st *= (guard % 2 == 0) ? 2 : 2.5;
        *step = st;
        *count = (int32_t)std::ceil(span / st - 1e-9);
        if (*count < 1)
            *count = 1;
    };
    bool automatic = true;
    // The fixed ends are used when bits 1 and 2 are both clear; if either is set, both ends are
    // automatic.
    if (a && a->hasRange && !(a->rangeFlags & 3)) {
        min = a->range[0] / units;
        max = a->range[1] / units;
        automatic = false;
    }
    if (automatic) {
        double step;
        int32_t count;
        // Five percent of headroom keeps the highest value off the top edge. A maximum of 70 with
        // minimum 0 gives span 73.5, step 10, and an axis from 0 to 80 in 8 intervals.
        search((max - min) * 1.05, &step, &count);
        out->step = step;
        out->min = std::floor(min / step + 1e-9) * step;
        out->max = std::ceil(max * 1.05 / step - 1e-9) * step;
        if (out->max <= out->min)
            out->max = out->min + step;
        out->intervals = (int32_t)std::lround((out->max - out->min) / step);
    } else {
        out->min = min;
        out->max = max;
        // Bit 4 marks the step as automatic. A fixed step has to be above zero because it divides
        // the range.
        if (a->hasRange && !(a->rangeFlags & 4) && a->range[2] > TOLERANCE) {
            out->step = a->range[2] / units;
            /* A major unit tiny beside the range would give more intervals than an int holds;
             * they are held to the most drawn anyway. */
            const double intervals = (max - min) / out->step;
            // Compared as a double before the cast, since converting a value too large for an int
            // is undefined. A fraction is dropped: 0 to 10 in steps of 3 gives 3 intervals. A
            // reversed range gives 0 and so no axis.
            out->intervals = intervals > 1000 ? 1000 : intervals > 0 ? (int32_t)intervals : 0;
        } else {
            search(max - min, &out->step, &out->intervals);
        }
    }
    if (out->intervals > 1000)
        out->intervals = 1000;
    // An axis whose ends are both zero, as with no data or nothing but zeros, is not drawn, and
    // neither are the lines or bars that depend on it.
    out->drawn = !(std::fabs(out->max) < TOLERANCE && std::fabs(out->min) < TOLERANCE) && out->intervals >= 1;
}

// Lays out the chart and appends its nodes to node. The plot rectangle has to be settled first, as
// the axis, titles, series and legend are all measured from it. The order of the calls is then the
// order of the nodes in the tree. A chart without room to draw returns 0, not an error.
int Chart_draw(const Chart *c, ChartCellSet *cells, Edr_Doc *doc, Edr_Node *node)
{
    if (!c || !doc || !node)
        return CHART_NULL;
    Painter p{doc, node, c, c->box[0], c->box[1], c->box[2] - c->box[0], c->box[3] - c->box[1], 0, 0, 0, 0, cells};
    if (p.w <= 0 || p.h <= 0)
        return 0;
    const int32_t *plot = c->primary.plot;
    // Plot positions are in 1/4000 of the chart box: with a width of 80000, a value of 500 lies
    // 10000 from the left edge.
    p.px = p.ox + (int32_t)((int64_t)plot[0] * p.w / 4000);
    p.py = p.oy + (int32_t)((int64_t)plot[1] * p.h / 4000);
    p.pw = (int32_t)((int64_t)plot[2] * p.w / 4000);
    p.ph = (int32_t)((int64_t)plot[3] * p.h / 4000);
    if (p.pw <= 0 || p.ph <= 0) {
        // No plot rectangle: the middle of the chart, leaving room for labels.
        p.px = p.ox + p.w / 8;
        p.py = p.oy + p.h / 8;
        p.pw = p.w * 3 / 4;
        p.ph = p.h * 3 / 4;
    }
    if ((c->type == CHART_TYPE_LINE || c->type == CHART_TYPE_BAR) && p.px - p.ox < p.w / 10) {
        // A plot rectangle that leaves no room for the value axis' labels (LibreOffice gives the
        // area with its axes) is narrowed on the left and lifted for the category labels.
        const int32_t left = p.w / 8 - (p.px - p.ox), below = p.h / 10;
        // The left margin becomes an eighth of the chart. With a width of 80000 and a margin of
        // 2000 the plot moves right by 8000 and loses as much width, so its right edge stays.
        p.px += left;
        p.pw -= left;
        if (p.oy + p.h - (p.py + p.ph) < below)
            p.ph -= below - (p.oy + p.h - (p.py + p.ph));
        if (p.pw <= 0 || p.ph <= 0)
            return 0;
    }
    int32_t legend[4] = {0, 0, 0, 0};
    // Needs to come before the frames, because it may narrow the plot to make room for the legend.
    if (c->legend && c->seriesCount)
        placeLegend(p, legend);
    // Checked again since placeLegend may have taken the whole width.
    if (p.pw <= 0 || p.ph <= 0)
        return 0;
    int e = frame(p, c->area, p.ox, p.oy, p.w, p.h);
    if (!e)
        e = frame(p, c->plotArea, p.px, p.py, p.pw, p.ph);
    ChartScale sc{};
    const bool axes = c->type == CHART_TYPE_LINE || c->type == CHART_TYPE_BAR;
    // A pie has no value axis, so its scale stays zeroed and unused.
    if (axes) {
        Chart_valueScale(c, &sc, cells);
        if (!e && sc.drawn)
            e = drawValueAxis(p, sc);
    }
    if (!e)
        e = drawTitles(p);
    // A chart without series ends with its frames and titles; what follows reads series 0 or needs
    // the box from placeLegend.
    if (e || !c->seriesCount)
        return e;
    if (c->type == CHART_TYPE_LINE && sc.drawn)
        e = drawLines(p, sc);
    else if (c->type == CHART_TYPE_BAR && sc.drawn)
        e = drawBars(p, sc);
    else if (c->type == CHART_TYPE_PIE)
        e = drawPie(p);
    // The legend is drawn even if the scale was not, so a chart of zeros still names its series.
    if (!e && c->legend)
        e = drawLegend(p, legend);
    return e;
}

// Removes the children of node but keeps node itself. Each pass has to take away the first child
// for the loop to end, so the first error returns at once, with the remaining children still in
// place.
int Chart_clearNode(Edr_Doc *doc, Edr_Node *node)
{
    if (!doc || !node)
        return CHART_NULL;
    while (Edr_Node *child = Edr_Node_getFirstChild(node)) {
        // Nodes only the tree holds have no reference of their own: the removal takes over the
        // one taken here.
        int e = Edr_Node_addRefUnlessDeleted(doc, child);
        // A failed removal did not take the reference over, so it is given back here.
        if (!e && (e = Edr_Obj_remove(doc, child)) != 0)
            Edr_Obj_release(doc, child);
        if (e)
            return e;
    }
    return 0;
}

// Replaces what node shows with a fresh drawing. Chart_draw only appends, so the old nodes have to
// go first; if they cannot be removed, nothing new is drawn over them.
int Chart_redraw(const Chart *chart, ChartCellSet *cells, Edr_Doc *doc, Edr_Node *node)
{
    const int e = Chart_clearNode(doc, node);
    return e ? e : Chart_draw(chart, cells, doc, node);
}
