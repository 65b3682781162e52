// A BIFF chart substream read into a chart: the records nest in BEGIN and END blocks, each block
// read by the reader of the record that opens it; blocks nobody reads are skipped whole. The
// series' cached values follow the chart's block. Links to worksheet cells are filled once the
// workbook's sheets are read.
#include "xls_chart.h"
#include "xls_reader.h"
#include "xls_records.h"

#include "pal_mem.h"
#include "ustring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Types 0x104A and 0x1026 are not listed here; inSeries and inAxis match them as bare numbers.
enum {
    REC_CHART = 0x1002,
    REC_BEGIN = 0x1033,
    REC_END = 0x1034,
    REC_SERIES = 0x1003,
    REC_DATAFORMAT = 0x1006,
    REC_LINEFORMAT = 0x1007,
    REC_MARKERFORMAT = 0x1009,
    REC_AREAFORMAT = 0x100A,
    REC_PIEFORMAT = 0x100B,
    REC_SERIESTEXT = 0x100D,
    REC_CHARTFORMAT = 0x1014,
    REC_LEGEND = 0x1015,
    REC_BAR = 0x1017,
    REC_LINE = 0x1018,
    REC_PIE = 0x1019,
    REC_AXIS = 0x101D,
    REC_TICK = 0x101E,
    REC_VALUERANGE = 0x101F,
    REC_CATSERRANGE = 0x1020,
    REC_AXISLINEFORMAT = 0x1021,
    REC_TEXT = 0x1025,
    REC_OBJECTLINK = 0x1027,
    REC_FRAME = 0x1032,
    REC_PLOTAREA = 0x1035,
    REC_AXISPARENT = 0x1041,
    REC_AXESUSED = 0x1046,
    REC_IFMT = 0x104E,
    REC_POS = 0x104F,
    REC_AI = 0x1051,
    REC_AXCEXT = 0x1062,
    REC_SIINDEX = 0x1065,
    REC_UNITS = 0x0857,
    REC_GELFRAME = 0x1066,

    // Size of the reader's block stack. Deeper blocks are not stored but counted, so their ENDs
    // still pair up.
    MAX_DEPTH = 64
};

// The context picks the reader in record(), the hand-over in close() and the freeing in
// dropLevel(), so a new one has to be considered in all three. Records directly inside a C_SKIP
// block fall to the default case and are ignored.
enum Ctx { C_CHART, C_SERIES, C_FRAME, C_AXISGROUP, C_AXIS, C_CHARTFORMAT, C_LEGEND, C_TEXT, C_DATAFORMAT, C_SKIP };

// Where a text object was met, which decides what it may become.
enum { TEXT_CHART, TEXT_AXISGROUP, TEXT_OTHER };

// One open block. For a series, a text or a data format, obj is owned by the level until close()
// hands it on; for the other contexts it points to something the chart already owns, or is null.
struct Level {
    Ctx ctx;
    void *obj;
    int textLevel;
    ChartDataFormat **list;      /* a data format's list */
    ChartAxisGroup *group;       /* a text's axis group, when it is read inside one */
};

const auto u16 = Xls_u16;
const auto u32 = Xls_u32;
const auto f64 = Xls_f64;

// Frees the axis in *slot with its title and empties the slot.
void dropAxis(ChartAxis **slot)
{
    if (*slot) {
        ChartText_destroy((*slot)->title);
        Pal_Mem_free(*slot);
        *slot = nullptr;
    }
}

// Copies into Pal_Mem memory, because the chart's texts are released with Pal_Mem_free and so
// cannot live in a std::u16string. Null means memory was short.
char16_t *ownText(const std::u16string &s)
{
    char16_t *t = (char16_t *)Pal_Mem_malloc((s.size() + 1) * sizeof(char16_t));
    if (t) {
        memcpy(t, s.data(), s.size() * sizeof(char16_t));
        t[s.size()] = 0;
    }
    return t;
}

// A record under 10 bytes leaves the format as it was, defaults included. The colour index needs
// 12 bytes and is read only when present. The weight is signed, so 0xFFFF becomes -1.
void readLineFormat(const XlsRecord &r, ChartLineFormat *f)
{
    if (r.length < 10)
        return;
    const uint8_t *p = r.body;
    f->colour[0] = p[0];
    f->colour[1] = p[1];
    f->colour[2] = p[2];
    f->colour[3] = 255;
    f->pattern = u16(p + 4);
    f->weight = (int16_t)u16(p + 6);
    f->flags = u16(p + 8);
    if (r.length >= 12)
        f->colourIndex = u16(p + 10);
}

// The two colours start at bytes 0 and 4, with the byte after each ignored and the fourth
// component set to 255. Under 12 bytes nothing changes, and the two colour indices need 16.
void readAreaFormat(const XlsRecord &r, ChartAreaFormat *f)
{
    if (r.length < 12)
        return;
    const uint8_t *p = r.body;
    for (int i = 0; i < 3; i++) {
        f->fore[i] = p[i];
        f->back[i] = p[4 + i];
    }
    f->fore[3] = f->back[3] = 255;
    f->pattern = u16(p + 8);
    f->flags = u16(p + 10);
    if (r.length >= 16) {
        f->foreIndex = u16(p + 12);
        f->backIndex = u16(p + 14);
    }
}

// Reads one record at a time. A record that opens a block only prepares a level; the BEGIN after
// it pushes that level and the matching END pops it and passes on what was built. The object lives
// for one chart, and its destructor frees what an early return leaves behind.
struct ChartReader {
    // May be null; number formats and font heights are then left unset.
    const XlsWorkbook *book;
    const uint8_t *stream;
    size_t size;
    Chart *chart;
    bool biff8;
    Level stack[MAX_DEPTH];
    int depth = 0;
    int skipped = 0;             /* blocks beyond the depth limit, skipped by counting */
    bool pending = false;        /* a record that opens a block was read */
    // When set, a record other than BEGIN is a format error. When clear, the waiting object is
    // dropped and the record is read normally.
    bool required = false;
    Level next{};
    int lineFor = -1;            /* AXISLINEFORMAT waiting for its LINEFORMAT */
    // Meaningful only while lineFor is 0 or more.
    ChartAxis *lineAxis = nullptr;
    bool plotFrame = false;      /* PLOTAREA waiting for its FRAME */
    ChartSeries *series = nullptr;
    ChartText *text = nullptr;
    ChartDataFormat *format = nullptr;
    ChartAxisGroup *groupRead = nullptr;

    // Nothing is pushed yet. Overwriting next loses no object, because record() settles an earlier
    // pending block before it calls a reader that may open another.
    void open(Ctx ctx, void *obj, bool must, int textLevel = TEXT_OTHER, ChartDataFormat **list = nullptr)
    {
        pending = true;
        required = must;
        next = Level{ctx, obj, textLevel, list, nullptr};
    }

    // Runs on each way out of Xls_readChart, errors and a cut stream included. Objects already
    // handed to the chart are not on the stack as owned ones, so they are not freed twice.
    ~ChartReader()
    {
        // Objects still between their record and the end of their block belong to nobody.
        if (pending)
            dropPending();
        for (int i = depth - 1; i >= 0; i--)
            dropLevel(stack[i]);
    }

    // Frees just the three kinds of object that the chart does not own yet. Axes, frames, groups
    // and the legend are reached from the chart already, and freeing them here would leave it with
    // dead pointers. An unclosed data format is not linked to others, so a single free is enough.
    void dropLevel(const Level &l)
    {
        if (l.ctx == C_SERIES)
            ChartSeries_destroy((ChartSeries *)l.obj);
        else if (l.ctx == C_TEXT)
            ChartText_destroy((ChartText *)l.obj);
        else if (l.ctx == C_DATAFORMAT)
            Pal_Mem_free(l.obj);
    }
    void dropPending()
    {
        dropLevel(next);
        pending = false;
    }

    int top(const XlsRecord &r);
    int record(const XlsRecord &r);
    int close();
    int inChart(const XlsRecord &r);
    int inAxisGroup(const XlsRecord &r, ChartAxisGroup *g);
    int inAxis(const XlsRecord &r, ChartAxis *a);
    int inChartFormat(const XlsRecord &r);
    int inSeries(const XlsRecord &r, ChartSeries *s);
    int inText(const XlsRecord &r, ChartText *t);
    int inFrame(const XlsRecord &r, ChartFrame *f);
    int inDataFormat(const XlsRecord &r, ChartDataFormat *f);
    int newText(const XlsRecord &r, int level);
    int newDataFormat(const XlsRecord &r, ChartDataFormat **list);
    int cachedValue(const XlsRecord &r);
    int string(const XlsRecord &r, size_t pos, int countBytes, char16_t **out);
};

// Reads a string that starts at pos with a count of countBytes bytes and replaces *out. An
// unreadable string becomes an empty text rather than an error. When memory is short, *out keeps
// its old text.
int ChartReader::string(const XlsRecord &r, size_t pos, int countBytes, char16_t **out)
{
    std::u16string s;
    XlsCursor c;
    XlsCursor_init(&c, stream, size, &r, pos);
    if (XlsCursor_string(&c, biff8, countBytes, &s) != 0)
        s.clear();
    char16_t *t = ownText(s);
    if (!t)
        return CHART_NO_MEMORY;
    Pal_Mem_free(*out);
    *out = t;
    return 0;
}

// The new text belongs to the reader until its block ends, since its link, which decides where it
// goes, arrives inside the block. A record under 24 bytes gives a black text at position 0.
int ChartReader::newText(const XlsRecord &r, int level)
{
    ChartText *t = (ChartText *)Pal_Mem_calloc(1, sizeof(ChartText));
    if (!t)
        return CHART_NO_MEMORY;
    t->colour[3] = 255;
    if (r.length >= 24) {
        const uint8_t *p = r.body;
        t->hAlign = p[0];
        t->vAlign = p[1];
        t->colour[0] = p[4];
        t->colour[1] = p[5];
        t->colour[2] = p[6];
        t->x = (int32_t)u32(p + 8);
        t->y = (int32_t)u32(p + 12);
        t->w = (int32_t)u32(p + 16);
        t->h = (int32_t)u32(p + 20);
        if (biff8 && r.length >= 32) {
            t->colourIndex = u16(p + 26);
            t->rotation = (int16_t)u16(p + 30);
        }
    }
    open(C_TEXT, t, true, level);
    // The group's level is still on top here because the text has not been pushed. Keeping the
    // group lets close() attach the title to the axes of the right group, primary or secondary.
    if (level == TEXT_AXISGROUP && depth > 0 && stack[depth - 1].ctx == C_AXISGROUP)
        next.group = (ChartAxisGroup *)stack[depth - 1].obj;
    return 0;
}

// The list is the address of a head pointer, in a series or in the chart. The format joins it in
// close(), not here.
int ChartReader::newDataFormat(const XlsRecord &r, ChartDataFormat **list)
{
    ChartDataFormat *f = (ChartDataFormat *)Pal_Mem_calloc(1, sizeof(ChartDataFormat));
    if (!f)
        return CHART_NO_MEMORY;
    if (r.length >= 6) {
        f->point = u16(r.body);
        f->seriesIndex = u16(r.body + 2);
        f->seriesNumber = u16(r.body + 4);
    }
    // Without a block the format is dropped.
    open(C_DATAFORMAT, f, false, TEXT_OTHER, list);
    return 0;
}

// A GELFRAME's properties after their OfficeArt record header: 6-byte entries of a property id
// (its low 12 bits) and value, up to the last fill property. Only the first GELFRAME of a frame
// or point counts.
void readGelFrame(const XlsRecord &r, ChartGel *g)
{
    // The flag is set before any entry is read, so even a record without usable entries makes
    // later ones for the same owner ignored.
    if (g->present)
        return;
    g->present = 1;
    // Both values start at 255, so a record that lacks these properties keeps full opacity.
    g->alpha = g->backAlpha = 255;
    // Entries start after the 8-byte header, and a last entry with fewer than 6 bytes left is not
    // read.
    for (size_t at = 8; at + 6 <= r.length; at += 6) {
        const uint16_t id = u16(r.body + at) & 0x0FFF;
        const uint32_t v = u32(r.body + at + 2);
        switch (id) {
        case 0x0180: g->type = (int32_t)v; break;
        case 0x0181: g->colour = v; break;
        // The value is scaled by 65536: 0x8000 >> 8 gives 128, while 0x10000 >> 8 gives 256, which
        // would become 0 in a byte and is therefore capped at 255.
        case 0x0182: g->alpha = (uint8_t)std::min<uint32_t>(v >> 8, 255); break;
        case 0x0183: g->back = v; break;
        case 0x0184: g->backAlpha = (uint8_t)std::min<uint32_t>(v >> 8, 255); break;
        // The angle is in 65536ths of a degree and is kept as whole steps of 45 without its sign:
        // -135 * 65536 gives 3. Working in long long keeps the smallest 32-bit value from
        // overflowing in abs.
        case 0x018B: g->angleSteps = (int32_t)(std::abs((long long)(int32_t)v) / (45LL * 65536)); break;
        case 0x018C: g->focus = (int32_t)v; break;
        case 0x018F: g->toRight = (int32_t)v; break;
        case 0x0190: g->toBottom = (int32_t)v; break;
        case 0x0196: g->total = (int32_t)v; break;
        case 0x019C: g->shadeType = v; break;
        default: break;
        }
        // This test stands outside the switch because a break in there would leave the switch and
        // not the loop.
        if (id == 0x01BF)
            break;
    }
}

// Serves the chart area, the plot area and the legend alike. The frame is written in place, so
// close() has nothing to hand over for it.
int ChartReader::inFrame(const XlsRecord &r, ChartFrame *f)
{
    if (r.type == REC_LINEFORMAT)
        readLineFormat(r, &f->line);
    else if (r.type == REC_AREAFORMAT)
        readAreaFormat(r, &f->area);
    else if (r.type == REC_GELFRAME)
        readGelFrame(r, &f->gel);
    return 0;
}

int ChartReader::inDataFormat(const XlsRecord &r, ChartDataFormat *f)
{
    const uint8_t *p = r.body;
    switch (r.type) {
    case REC_PIEFORMAT:
        if (r.length >= 2)
            f->explosion = u16(p);
        break;
    case REC_LINEFORMAT:
        f->hasLine = 1;
        readLineFormat(r, &f->line);
        break;
    case REC_AREAFORMAT:
        f->hasArea = 1;
        readAreaFormat(r, &f->area);
        break;
    case REC_GELFRAME:
        readGelFrame(r, &f->gel);
        break;
    case REC_MARKERFORMAT:
        // A marker counts as present only when its colours, type and flags fit in the record; the
        // colour indices and the size need 20 bytes.
        if (r.length >= 12) {
            f->hasMarker = 1;
            for (int i = 0; i < 3; i++) {
                f->marker.fore[i] = p[i];
                f->marker.back[i] = p[4 + i];
            }
            f->marker.fore[3] = f->marker.back[3] = 255;
            f->marker.type = u16(p + 8);
            f->marker.flags = u16(p + 10);
            if (r.length >= 20) {
                f->marker.foreIndex = u16(p + 12);
                f->marker.backIndex = u16(p + 14);
                f->marker.size = u32(p + 16);
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

int ChartReader::inText(const XlsRecord &r, ChartText *t)
{
    if (r.type == REC_SERIESTEXT) {
        // Only a text record whose first word is 0 is taken. The 3 bytes are that word and the
        // one-byte count of the string.
        if (r.length < 3 || u16(r.body) != 0)
            return 0;
        return string(r, 2, 1, &t->text);
    }
    // The position replaces the one from the text's opening record. It starts at byte 4, after two
    // words that are not used.
    if (r.type == REC_POS && r.length >= 20) {
        t->x = (int32_t)u32(r.body + 4);
        t->y = (int32_t)u32(r.body + 8);
        t->w = (int32_t)u32(r.body + 12);
        t->h = (int32_t)u32(r.body + 16);
    } else if (r.type == REC_OBJECTLINK && r.length >= 2) {
        t->link = u16(r.body);
    }
    return 0;
}

int ChartReader::inSeries(const XlsRecord &r, ChartSeries *s)
{
    const uint8_t *p = r.body;
    switch (r.type) {
    case REC_DATAFORMAT:
        return newDataFormat(r, &s->formats);
    case REC_SERIESTEXT:
        if (r.length >= 3)
            return string(r, 2, 1, &s->name);
        return 0;
    case 0x104A:
        if (r.length >= 2)
            s->word104A = u16(p);
        return 0;
    case REC_AI: {
        if (r.length < 8)
            return 0;
        const uint8_t id = p[0];
        // The id indexes the series' three links, so larger ones are ignored.
        if (id > 2)
            return 0;
        ChartLink *l = s->links[id];
        // The refType steers later steps: 0 on link 2 makes ChartSeries_allocValues share the
        // values' list, and 2 lets Xls_fillSeriesFromSheets fill the link from cells.
        l->refType = p[1];
        l->formatIndex = u16(p + 4);
        uint16_t n = u16(p + 6);
        // The subtraction cannot wrap because at least 8 bytes were checked above. A record of 20
        // bytes that claims a 30-byte formula keeps 12.
        if (n > r.length - 8)
            n = (uint16_t)(r.length - 8); // a formula longer than its record is cut at its end
        // A repeated record for the same link replaces the earlier formula. Pointer and length are
        // cleared first, so a failed allocation leaves an empty formula instead of a dead pointer.
        Pal_Mem_free(l->formula);
        l->formula = nullptr;
        l->formulaLength = 0;
        if (n) {
            if (!(l->formula = (uint8_t *)Pal_Mem_malloc(n)))
                return CHART_NO_MEMORY;
            memcpy(l->formula, p + 8, n);
            l->formulaLength = n;
        }
        if (book)
            l->format = Xls_formatCode(book, l->formatIndex);
        return 0;
    }
    default:
        return 0;
    }
}

int ChartReader::inAxis(const XlsRecord &r, ChartAxis *a)
{
    const uint8_t *p = r.body;
    switch (r.type) {
    case REC_AXISLINEFORMAT:
        // The value is used in record() as an index into the axis's lines without a further check,
        // so anything above 3 has to stop here.
        if (r.length < 2 || u16(p) > 3)
            return CHART_ERR_FORMAT;
        lineFor = u16(p);
        lineAxis = a;
        break;
    case REC_VALUERANGE:
        // Five 8-byte numbers and the flags word make 42 bytes; a shorter record leaves hasRange
        // unset.
        if (r.length >= 42) {
            a->hasRange = 1;
            for (int i = 0; i < 5; i++)
                a->range[i] = f64(p + 8 * i);
            a->rangeFlags = u16(p + 40);
        }
        break;
    case REC_CATSERRANGE:
        if (r.length >= 8)
            for (int i = 0; i < 4; i++)
                a->catSer[i] = u16(p + 2 * i);
        break;
    case REC_TICK:
        if (r.length >= 7) {
            a->tick[0] = p[0];
            a->tick[1] = p[1];
            a->tick[2] = p[2];
            a->labelColour[0] = p[4];
            a->labelColour[1] = p[5];
            a->labelColour[2] = p[6];
            a->labelColour[3] = 255;
            if (biff8 && r.length >= 28)
                a->labelColourIndex = u16(p + 26);
            if (biff8 && r.length >= 30)
                a->labelRotation = (int16_t)u16(p + 28);
        }
        break;
    case REC_AXCEXT:
        if (r.length >= 16) {
            a->hasExtent = 1;
            for (int i = 0; i < 8; i++)
                a->extent[i] = u16(p + 2 * i);
        }
        break;
    case REC_IFMT:
        if (r.length >= 2) {
            a->formatIndex = u16(p);
            a->hasFormat = 1;
            if (book)
                a->format = Xls_formatCode(book, a->formatIndex);
        }
        break;
    case 0x1026: /* FONTX */
        if (r.length >= 2 && book) {
            const uint16_t f = u16(p);
            if (f >= 1 && f - 1u < book->fonts.size())
                a->fontHeight = book->fonts[f - 1u].height;
        }
        break;
    case REC_UNITS:
        // The number sits in bytes 10 to 13. Without this record the divisor keeps the 1.0 set
        // when the axis was created.
        if (r.length >= 14) {
            a->divisor = Xls_rkValue(u32(p + 10));
        }
        break;
    default:
        break;
    }
    return 0;
}

// The chart holds one type and one set of group values, so these records write straight into it
// and a later one overrides an earlier one.
int ChartReader::inChartFormat(const XlsRecord &r)
{
    Chart *c = chart;
    const uint8_t *p = r.body;
    switch (r.type) {
    case REC_LINE:
        c->type = CHART_TYPE_LINE;
        if (r.length >= 2)
            c->groupFlags = u16(p);
        break;
    case REC_BAR:
        c->type = CHART_TYPE_BAR;
        if (r.length >= 6) {
            c->group[0] = (int16_t)u16(p);
            c->group[1] = (int16_t)u16(p + 2);
            c->groupFlags = u16(p + 4);
        }
        break;
    case REC_PIE:
        if (r.length >= 4) {
            c->group[0] = (int16_t)u16(p);
            c->group[1] = (int16_t)u16(p + 2);
            if (biff8 && r.length >= 6)
                c->groupFlags = u16(p + 4);
        }
        // A non-zero second value makes the pie a doughnut: 50 there gives a doughnut, 0 a plain
        // pie.
        c->type = c->group[1] ? CHART_TYPE_DOUGHNUT : CHART_TYPE_PIE;
        // A pie has no plot-area frame to show.
        c->plotArea.line.colour[3] = 0;
        c->plotArea.line.pattern = 5;
        c->plotArea.line.weight = -1;
        c->plotArea.line.flags = 0;
        c->plotArea.area.fore[3] = 0;
        c->plotArea.area.pattern = 0;
        c->plotArea.area.flags = 0;
        break;
    case REC_DATAFORMAT:
        return newDataFormat(r, &c->formats);
    case REC_LEGEND: {
        // Nothing is opened for a second legend, so its BEGIN finds nothing pending and record()
        // pushes a C_SKIP level for it.
        if (c->legend)
            break; // a second legend's block is skipped
        ChartLegend *l = (ChartLegend *)Pal_Mem_calloc(1, sizeof(ChartLegend));
        if (!l)
            return CHART_NO_MEMORY;
        if (r.length >= 20) {
            for (int i = 0; i < 4; i++)
                l->box[i] = (int32_t)u32(p + 4 * i);
            l->type = p[16];
            l->spacing = p[17];
            l->flags = u16(p + 18);
        }
        // The frame gets a white fill and black lines, for legends whose block brings no FRAME of
        // its own.
        const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
        memcpy(l->frame.area.fore, white, 4);
        memcpy(l->frame.area.back, black, 4);
        l->frame.area.pattern = 1;
        memcpy(l->frame.line.colour, black, 4);
        // The chart owns the legend from here on, before its block is read, which is why
        // dropLevel() leaves C_LEGEND alone.
        c->legend = l;
        open(C_LEGEND, l, true);
        break;
    }
    default:
        break;
    }
    return 0;
}

int ChartReader::inAxisGroup(const XlsRecord &r, ChartAxisGroup *g)
{
    switch (r.type) {
    case REC_TEXT:
        return newText(r, TEXT_AXISGROUP);
    case REC_CHARTFORMAT:
        open(C_CHARTFORMAT, nullptr, true);
        return 0;
    case REC_AXIS: {
        // Kinds 0, 1 and 2 are the category, value and series axis; another kind has no slot and
        // is a format error.
        if (r.length < 2 || u16(r.body) > 2)
            return CHART_ERR_FORMAT;
        ChartAxis *a = (ChartAxis *)Pal_Mem_calloc(1, sizeof(ChartAxis));
        if (!a)
            return CHART_NO_MEMORY;
        a->divisor = 1.0;
        ChartAxis **slot = u16(r.body) == 0 ? &g->category : u16(r.body) == 1 ? &g->value : &g->series;
        // A second axis of the same kind replaces the first, which is freed with its title so that
        // nothing leaks.
        dropAxis(slot);
        *slot = a;
        open(C_AXIS, a, true);
        return 0;
    }
    case REC_PLOTAREA:
        // Opens nothing by itself: record() requires the very next record to be a FRAME and
        // directs it to the plot area.
        plotFrame = true;
        return 0;
    default:
        return 0;
    }
}

int ChartReader::inChart(const XlsRecord &r)
{
    Chart *c = chart;
    const uint8_t *p = r.body;
    switch (r.type) {
    case REC_SERIES: {
        ChartSeries *s = ChartSeries_create();
        if (!s)
            return CHART_NO_MEMORY;
        // A shorter record leaves both types 0. ChartSeries_allocValues then refuses the series at
        // the end of its block, and reading the chart fails.
        if (r.length >= 8) {
            s->categoryType = u16(p);
            s->valueType = u16(p + 2);
            s->categoryCount = u16(p + 4);
            s->valueCount = u16(p + 6);
        }
        open(C_SERIES, s, true);
        return 0;
    }
    case REC_TEXT:
        return newText(r, TEXT_CHART);
    case REC_FRAME:
        if (r.length >= 2)
            c->area.type = u16(p);
        open(C_FRAME, &c->area, true);
        return 0;
    case REC_AXISPARENT: {
        // The group index and four 32-bit plot values take 18 bytes.
        if (r.length < 18)
            return CHART_ERR_FORMAT;
        const uint16_t index = u16(p);
        if (index > 1)
            return CHART_ERR_FORMAT;
        ChartAxisGroup *g = &c->primary;
        if (index == 1) {
            // The secondary group normally exists from AXESUSED; it is made here when that record
            // did not ask for two groups.
            if (!c->secondary && !(c->secondary = (ChartAxisGroup *)Pal_Mem_calloc(1, sizeof(ChartAxisGroup))))
                return CHART_NO_MEMORY;
            c->secondary->chart = c;
            g = c->secondary;
        }
        for (int i = 0; i < 4; i++)
            g->plot[i] = (int32_t)u32(p + 2 + 4 * i);
        open(C_AXISGROUP, g, true);
        return 0;
    }
    // Other counts than 1 and 2 are refused before anything is freed, so such a record leaves the
    // groups untouched.
    case REC_AXESUSED: {
        if (r.length < 2)
            return CHART_ERR_FORMAT;
        const uint16_t n = u16(p);
        if (n != 1 && n != 2)
            return CHART_ERR_FORMAT;
        // The groups start afresh: the primary group without axes, a second group only for 2.
        for (ChartAxis **a : {&c->primary.category, &c->primary.value, &c->primary.series})
            dropAxis(a);
        c->primary.chart = c;
        if (c->secondary) {
            for (ChartAxis **a : {&c->secondary->category, &c->secondary->value, &c->secondary->series})
                dropAxis(a);
            Pal_Mem_free(c->secondary);
            c->secondary = nullptr;
        }
        if (n == 2) {
            if (!(c->secondary = (ChartAxisGroup *)Pal_Mem_calloc(1, sizeof(ChartAxisGroup))))
                return CHART_NO_MEMORY;
            c->secondary->chart = c;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Stores one cached NUMBER or LABEL. These follow the chart's block, when the series and their
// lists exist. The column picks the series and the row the item. Values that fit nowhere are
// ignored, while a type that contradicts the series is a format error.
int ChartReader::cachedValue(const XlsRecord &r)
{
    Chart *c = chart;
    if (r.length < 8)
        return 0;
    const uint16_t row = u16(r.body), column = u16(r.body + 2);
    // A value for a series the chart does not have is ignored.
    if (column >= c->seriesCount)
        return 0;
    ChartSeries *s = c->series[column];
    const bool number = r.type == XLS_REC_NUMBER;
    // Row, column and one more word take 6 bytes and the number 8.
    if (number && r.length < 14)
        return 0;
    char16_t *text = nullptr;
    if (!number) {
        int e = string(r, 6, 2, &text);
        if (e)
            return e;
    }
    ChartValues *list = nullptr;
    uint32_t index = row;
    // Here the last SIINDEX says which link the value belongs to, 1 for values and 2 for
    // categories, and the row is the item's index as it stands.
    if (biff8) {
        if (c->linkIndex != 1 && c->linkIndex != 2) {
            Pal_Mem_free(text);
            return 0;
        }
        const uint16_t type = c->linkIndex == 1 ? s->valueType : s->categoryType;
        if (type != (number ? 1 : 3)) {
            Pal_Mem_free(text);
            return CHART_ERR_FORMAT;
        }
        list = s->links[c->linkIndex]->values;
        // Categories that share the values' list (automatic ones) never overwrite the values.
        if (c->linkIndex == 2 && list == s->links[1]->values)
            list = nullptr;
    } else {
        if (c->linkIndex != 1 && c->linkIndex != 2) {
            Pal_Mem_free(text);
            return 0;
        }
        // Without biff8 one table holds both: rows below the category count are categories and the
        // rest are values. With 4 categories, row 2 is category 2 and row 6 has index 2 among the
        // values.
        const uint32_t cats = s->categoryCount;
        if (row < cats) {
            if (s->categoryType != (number ? 1 : 3)) {
                Pal_Mem_free(text);
                return CHART_ERR_FORMAT;
            }
            list = s->links[2]->values != s->links[1]->values ? s->links[2]->values : nullptr;
        } else {
            index = row - cats;
            if (number) {
                // Numbers move up by the largest surplus of values over categories among the
                // series, or by 0 if there is none. With a surplus of 1, index 2 becomes 1, and
                // index 0 becomes UINT32_MAX, which lies outside the list and is ignored.
                int32_t a = 0;
                for (uint16_t i = 0; i < c->seriesCount; i++) {
                    const int32_t d = (int32_t)c->series[i]->valueCount - (int32_t)c->series[i]->categoryCount;
                    a = d > a ? d : a;
                }
                index = (uint32_t)a <= index ? index - (uint32_t)a : UINT32_MAX;
            }
            list = s->links[1]->values;
        }
    }
    int e = 0;
    if (list && index < ChartValues_count(list)) {
        if (number)
            e = ChartValues_setNumber(f64(r.body + 6), list, index);
        else
            e = ChartValues_setText(text, list, index);
        // The list owns the text now. Clearing the pointer keeps the free below from releasing it;
        // in the other cases the text was not taken and goes there.
        if (!e && !number)
            text = nullptr;
    }
    Pal_Mem_free(text);
    return e == CHART_BAD_INDEX ? 0 : e;
}

// The end of a block: what it built is handed to its owner.
int ChartReader::close()
{
    // Blocks beyond the depth limit are the innermost ones, so their ENDs are counted off before
    // any level is popped.
    if (skipped) {
        skipped--;
        return 0;
    }
    if (depth == 0)
        return 0;
    // The level leaves the stack before its object is handled, so the destructor cannot free the
    // object again when an error follows.
    Level l = stack[--depth];
    Chart *c = chart;
    switch (l.ctx) {
    case C_SERIES: {
        ChartSeries *s = (ChartSeries *)l.obj;
        // The lists wait for the end of the block because the link records inside it set refType,
        // which decides whether categories share the values' list.
        int e = ChartSeries_allocValues(s, s->categoryCount, s->valueCount);
        // Success makes the chart the owner; on any error the series is still ours and is
        // destroyed below.
        if (!e)
            e = PtrArray_append((void ***)&c->series, &c->seriesCount, s);
        if (e)
            ChartSeries_destroy(s);
        return e;
    }
    case C_TEXT: {
        ChartText *t = (ChartText *)l.obj;
        ChartText **slot = nullptr;
        // An axis title belongs to the axes of the group it is read in.
        const ChartAxisGroup *g = l.group ? l.group : &c->primary;
        // Link 1 is the chart title, 2 the value axis title and 3 the category axis title. The
        // first text for a slot wins. An axis must have been read before its title, or the text is
        // freed.
        if (l.textLevel == TEXT_CHART && t->link == 1 && !c->title)
            slot = &c->title;
        else if (l.textLevel == TEXT_AXISGROUP && t->link == 2 && g->value && !g->value->title)
            slot = &g->value->title;
        else if (l.textLevel == TEXT_AXISGROUP && t->link == 3) {
            // A group without a category axis gives the title to its series axis.
            ChartAxis *a = g->category ? g->category : g->series;
            if (a && !a->title)
                slot = &a->title;
        }
        if (slot)
            *slot = t;
        else
            ChartText_destroy(t);
        return 0;
    }
    // The format goes to the end of the list, which keeps the formats in file order. From here the
    // series or the chart that holds the list owns it.
    case C_DATAFORMAT: {
        ChartDataFormat *f = (ChartDataFormat *)l.obj;
        ChartDataFormat **at = l.list;
        while (*at)
            at = &(*at)->next;
        *at = f;
        return 0;
    }
    default:
        return 0;
    }
}

// The order of the tests matters. Records that must follow directly, for an axis line or the plot
// area, are checked first, then a block waiting for its BEGIN, then BEGIN and END, and what is
// left goes to the reader of the innermost block. A non-zero return stops the chart.
int ChartReader::record(const XlsRecord &r)
{
    if (lineFor >= 0) {
        // AXISLINEFORMAT names the line its LINEFORMAT formats.
        if (r.type != REC_LINEFORMAT)
            return CHART_ERR_FORMAT;
        lineAxis->hasLine[lineFor] = 1;
        readLineFormat(r, &lineAxis->lines[lineFor]);
        lineFor = -1;
        return 0;
    }
    if (plotFrame) {
        plotFrame = false;
        if (r.type != REC_FRAME)
            return CHART_ERR_FORMAT;
        if (r.length >= 2)
            chart->plotArea.type = u16(r.body);
        open(C_FRAME, &chart->plotArea, true);
        return 0;
    }
    if (pending) {
        if (r.type == REC_BEGIN) {
            pending = false;
            // The waiting object has no place on the stack, so it is released if it is not the
            // chart's, and its block is counted as skipped.
            if (depth == MAX_DEPTH) {
                dropLevel(next);
                skipped++;
                return 0;
            }
            stack[depth++] = next;
            return 0;
        }
        if (required)
            return CHART_ERR_FORMAT;
        dropPending(); // and the record is read as any other
    }
    // No record claimed this BEGIN, so the block is pushed as C_SKIP and its END pops that level
    // instead of the enclosing one.
    if (r.type == REC_BEGIN) {
        if (depth == MAX_DEPTH)
            skipped++;
        else
            stack[depth++] = Level{C_SKIP, nullptr, TEXT_OTHER, nullptr, nullptr};
        return 0;
    }
    // ENDs are handled before the skip test, since close() is what counts skipped blocks down.
    if (r.type == REC_END)
        return close();
    if (skipped)
        return 0;
    if (depth == 0)
        return top(r);
    const Level &l = stack[depth - 1];
    switch (l.ctx) {
    case C_CHART:
        return inChart(r);
    case C_SERIES:
        return inSeries(r, (ChartSeries *)l.obj);
    case C_FRAME:
        return inFrame(r, (ChartFrame *)l.obj);
    case C_AXISGROUP:
        return inAxisGroup(r, (ChartAxisGroup *)l.obj);
    case C_AXIS:
        return inAxis(r, (ChartAxis *)l.obj);
    case C_CHARTFORMAT:
        return inChartFormat(r);
    case C_LEGEND:
        if (r.type == REC_FRAME) {
            open(C_FRAME, &((ChartLegend *)l.obj)->frame, true);
            return 0;
        }
        if (r.type == REC_TEXT)
            return newText(r, TEXT_OTHER);
        return 0;
    case C_TEXT:
        return inText(r, (ChartText *)l.obj);
    case C_DATAFORMAT:
        return inDataFormat(r, (ChartDataFormat *)l.obj);
    default:
        return 0;
    }
}

// Handles records outside any block: the one that opens the chart, and after it the cached values,
// each put where the last SIINDEX points.
int ChartReader::top(const XlsRecord &r)
{
    switch (r.type) {
    case REC_CHART:
        // Each value is read as signed and divided by 72, so 7200 becomes 100. The last two are a
        // width and a height until the sums below: left 10 and width 100 give right 110.
        if (r.length >= 16)
            for (int i = 0; i < 4; i++)
                chart->box[i] = (int32_t)((int64_t)(int32_t)u32(r.body + 4 * i) / 72);
        // The box as left, top, right, bottom.
        chart->box[2] += chart->box[0];
        chart->box[3] += chart->box[1];
        open(C_CHART, chart, true);
        return 0;
    case REC_SIINDEX:
        if (r.length >= 2)
            chart->linkIndex = u16(r.body);
        return 0;
    case XLS_REC_NUMBER:
    case XLS_REC_LABEL:
        return cachedValue(r);
    default:
        return 0;
    }
}

} // namespace

// Reads the substream whose BOF is at offset into a chart the caller provides and keeps owning.
// *next, if wanted, gets the position after the EOF, or the stream size when the chart is cut
// short; on an error it is not set. A failed read can leave the chart partly filled.
int Xls_readChart(const XlsWorkbook *book, const uint8_t *stream, size_t size, size_t offset, Chart *chart, size_t *next)
{
    if (!stream || !chart)
        return CHART_NULL;
    XlsRecord rec;
    if (Xls_recordAt(stream, size, offset, &rec) || rec.type != XLS_REC_BOF)
        return CHART_ERR_FORMAT;
    uint16_t version = 0, type = 0;
    if (Xls_checkBof(rec.body, rec.length, &version, &type) != 0)
        return CHART_ERR_FORMAT;
    ChartReader r;
    r.book = book;
    r.stream = stream;
    r.size = size;
    r.chart = chart;
    r.biff8 = version == XLS_BIFF8;
    for (size_t at = rec.next; !Xls_recordAt(stream, size, at, &rec); at = rec.next) {
        if (rec.type == XLS_REC_EOF) {
            if (next)
                *next = rec.next;
            return 0;
        }
        // Nested substreams inside a chart are not read.
        if (rec.type == XLS_REC_BOF) {
            // Counts BOFs up and EOFs down until the nested substream is balanced, so substreams
            // inside it are passed over too: BOF, BOF, EOF, EOF runs 1, 2, 1, 0.
            int nested = 1;
            for (at = rec.next; nested && !Xls_recordAt(stream, size, at, &rec); at = rec.next)
                nested += rec.type == XLS_REC_BOF ? 1 : rec.type == XLS_REC_EOF ? -1 : 0;
            // The stream ended inside the nested substream, which is treated like any other cut
            // chart.
            if (nested)
                break;
            rec.next = at;
            continue;
        }
        if (int e = r.record(rec))
            return e;
    }
    // A chart cut before its EOF keeps what was read.
    if (next)
        *next = size;
    return 0;
}

namespace {


// Keyed by row in the high 16 bits and column in the low ones: row 2, column 3 is 0x00020003. The
// cells are pointers into the sheet, so its cell list must not change while the map is in use.
typedef std::map<uint32_t, const XlsCell *> CellMap;

// Builds the index of a sheet on first use and reuses it for later links. The returned reference
// stays valid when other sheets are added, because std::map does not move its entries. If a place
// occurs twice, the later cell wins.
const CellMap &cellsOf(std::map<const XlsSheet *, CellMap> *maps, const XlsSheet *s)
{
    auto it = maps->find(s);
    if (it != maps->end())
        return it->second;
    CellMap &m = (*maps)[s];
    for (const XlsCell &c : s->cells)
        if (c.kind != XLS_CELL_EMPTY) // a blank cell holds only a format
            m[(uint32_t)c.row << 16 | c.column] = &c;
    return m;
}

// The text a sheet's grid shows for a number cell: a number in the General format is fitted to
// its column (to all the columns of a merged range it starts), as the grid fits it, so that a
// refresh does not take "#########" or a rounded fit for a changed cell.
std::u16string shownNumber(const XlsWorkbook *book, const XlsSheet *s, const XlsCell &c)
{
    // A cell whose format record does not exist is treated as having format 0.
    const uint16_t format = c.xf < book->xfs.size() ? book->xfs[c.xf].format : 0;
    const char16_t *code = Xls_formatCode(book, format);
    // Only numbers in the General format, or without a known format code, go on to be fitted to
    // the column.
    if (c.kind != XLS_CELL_NUMBER || (code && Ustring_stricmpAscii(code, "General") != 0))
        return Xls_cellText(book, c);
    uint32_t last = c.column;
    for (const XlsMerge &m : s->merges)
        if (m.firstRow == c.row && m.firstColumn == c.column && m.lastColumn > last)
            last = m.lastColumn;
    uint32_t width = 0;
    // Stops at the column limit however far the merged range reaches; the sum is capped below
    // because the width is passed as a signed 32-bit number.
    for (uint32_t k = c.column; k <= last && k < XLS_MAX_COLUMNS; k++)
        width += Xls_columnWidth256(s, k);
    return Xls_numberText(book, c.number, format, (int32_t)std::min<uint32_t>(width, INT32_MAX));
}

// Categories keep the texts of text cells whatever type their series gives them (LibreOffice
// writes numeric categories over cells of names).
int Xls_fillLink(const XlsWorkbook *book, std::map<const XlsSheet *, CellMap> *maps, ChartLink *link, uint16_t dataType,
             bool categories)
{
    Ref3dToken *t = nullptr;
    int e = Formula_readRef3d(link->formula, link->formulaLength, &t);
    // A formula without a 3-D token at its start is no error: the values read with the file stay.
    if (e || !t)
        return e;
    // The other two token codes name no sheet here, so links that use them keep their cached
    // values as well.
    const XlsSheet *sheet = (t->code == 0x3A || t->code == 0x3B) ? Xls_findSheetByRef(book, t->sheet) : nullptr;
    ChartValues *list = link->values;
    const uint32_t count = ChartValues_count(list);
    if (!sheet || count == 0 || (dataType != 1 && dataType != 3)) {
        Pal_Mem_free(t);
        return 0;
    }
    const CellMap &cells = cellsOf(maps, sheet);
    auto cellAt = [&cells](uint32_t row, uint32_t column) -> const XlsCell * {
        auto it = cells.find(row << 16 | column);
        return it == cells.end() ? nullptr : it->second;
    };
    // Each value taken from a cell keeps its place and what the cell showed, so that a refresh
    // can tell a cell the sheet now shows otherwise.
    auto put = [&](const XlsCell *c, uint32_t index) -> int {
        if (index >= count)
            return 0;
        // In a numeric list a missing cell or one that is not a number counts as 0. A text cell
        // among the categories is the exception and goes on to be stored as text.
        if (dataType == 1 && !(categories && c && c->kind == XLS_CELL_TEXT)) {
            int r = ChartValues_setNumber(c && c->kind == XLS_CELL_NUMBER ? c->number : 0.0, list, index);
            // The place has to follow the number, because ChartValues_setNumber clears the whole
            // item.
            if (!r && c)
                r = ChartValues_setPlace(sheet->name.c_str(), c->row, c->column, shownNumber(book, sheet, *c).c_str(), list, index);
            return r;
        }
        // A missing cell leaves a text item with the value the file had for it.
        if (!c)
            return 0;
        char16_t *text = ownText(Xls_cellText(book, *c));
        if (!text)
            return CHART_NO_MEMORY;
        int r = ChartValues_setText(text, list, index);
        // The text is still ours only when the list refused it. Once it is stored, a failure to
        // set the place must not free it.
        if (r)
            Pal_Mem_free(text);
        else
            r = ChartValues_setPlace(sheet->name.c_str(), c->row, c->column, nullptr, list, index);
        return r;
    };
    // The link's number format is its first cell's.
    if (const XlsCell *first = cellAt(t->row, t->column)) {
        if (first->xf < book->xfs.size()) {
            link->formatIndex = book->xfs[first->xf].format;
            link->format = Xls_formatCode(book, link->formatIndex);
        }
    }
    if (t->code == 0x3A) {
        e = put(cellAt(t->row, t->column), 0);
    } else {
        uint32_t r0 = t->row, r1 = t->lastRow, c0 = t->column, c1 = t->lastColumn;
        // An area with reversed corners names no cells, and the differences below would wrap.
        if (r1 < r0 || c1 < c0) {
            Pal_Mem_free(t);
            return 0;
        }
        // Texts come from a single line of cells: with several rows only the first column is used,
        // with one row its columns are. Rows 2 to 5 over columns 1 to 3 give the four cells of
        // column 1.
        if (dataType == 3) {
            if (r1 > r0)
                c1 = c0;
            else
                r1 = r0;
        }
        // No more rows or columns than the list has items are visited. With 10 items, rows 0 to
        // 65535 shrink to 0 to 9.
        if (r1 - r0 + 1 > count)
            r1 = r0 + count - 1;
        if (c1 - c0 + 1 > count)
            c1 = c0 + count - 1;
        uint32_t item = 0;
        for (uint32_t row = r0; !e && row <= r1 && item < count; row++) {
            bool any = false;
            for (uint32_t col = c0; col <= c1 && !any; col++)
                any = cellAt(row, col) != nullptr;
            if (!any) {
                // A row without cells is skipped; in a row area its items keep their place.
                if (dataType == 1)
                    continue;
            }
            for (uint32_t col = c0; !e && col <= c1; col++) {
                const XlsCell *c = cellAt(row, col);
                if (dataType == 1) {
                    // Numbers fill the list in reading order, row by row. In a row that has some
                    // cell, a missing one still takes an item and stores 0.
                    e = put(c, item++);
                    if (item >= count)
                        break;
                } else if (c) {
                    // Texts are placed by their distance from the start, so gaps stay: cells in
                    // rows 4 and 6 of an area from row 4 go to items 0 and 2.
                    e = put(c, r1 > r0 ? row - r0 : col - c0);
                }
            }
        }
    }
    Pal_Mem_free(t);
    // A value that does not fit the list ends the filling but is no reason to fail the workbook.
    return e == CHART_BAD_INDEX ? 0 : e;
}

} // namespace

// Replaces cached values with those of the worksheet cells, so it runs after both the chart and
// the sheets are read. The cell indexes are shared by all series and go when it returns. Memory
// errors stop it with part of the series filled.
int Xls_fillSeriesFromSheets(const XlsWorkbook *book, Chart *chart)
{
    if (!book || !chart)
        return CHART_NULL;
    std::map<const XlsSheet *, CellMap> maps;
    // The maps and strings report short memory by throwing, which is turned into the error code
    // the callers expect.
    try {
        for (uint16_t i = 0; i < chart->seriesCount; i++) {
            ChartSeries *s = chart->series[i];
            for (int k = 0; k < 3; k++) {
                ChartLink *l = s->links[k];
                // Only links with refType 2 and a formula are taken. A category link that shares
                // the values' list is passed over, as filling it would overwrite the values.
                if (l->refType != 2 || !l->formula || (k == 2 && l->values == s->links[1]->values))
                    continue;
                const uint16_t type = k == 1 ? s->valueType : k == 2 ? s->categoryType : 3;
                if (k == 0) {
                    // The series name from its cell, when the file gives no text for it.
                    if (s->name)
                        continue;
                    // ChartSeries_allocValues gives link 0 no list, so a list of one item stands
                    // in while Xls_fillLink reads the name as text.
                    ChartValues *one = ChartValues_create(1);
                    if (!one)
                        return CHART_NO_MEMORY;
                    ChartValues *had = l->values;
                    l->values = one;
                    int e = Xls_fillLink(book, &maps, l, 3, false);
                    // ChartValues_getText returns a copy, so the name outlives the temporary list.
                    // If the cell gave nothing, the name stays null.
                    if (!e)
                        s->name = ChartValues_getText(one, 0);
                    // The link's own list is put back before the temporary one is destroyed, so
                    // the link does not keep a dead pointer.
                    l->values = had;
                    ChartValues_destroy(one);
                    if (e)
                        return e;
                    continue;
                }
                if (int e = Xls_fillLink(book, &maps, l, type, k == 2))
                    return e;
            }
        }
    } catch (...) {
        return CHART_NO_MEMORY;
    }
    return 0;
}

// Returns null for a reference outside the table, for one into another workbook and for a sheet
// index past the last sheet. The pointer leads into the workbook's own sheet list, so the caller
// does not free it. A reference over several sheets gives its first.
const XlsSheet *Xls_findSheetByRef(const XlsWorkbook *book, uint16_t ref)
{
    if (ref >= book->externSheets.size())
        return nullptr;
    const XlsExternSheet &e = book->externSheets[ref];
    if (e.supbook != book->ownSupbook || e.firstSheet >= book->sheets.size())
        return nullptr;
    return &book->sheets[e.firstSheet];
}
