// The workbook globals (fonts, cell formats, number formats, shared strings, sheets) and the
// cells of each worksheet. A record too short for what it claims is cut at its end or dropped.
#include "xls_reader.h"
#include "xls_format_store.h"
#include "xls_records.h"

#include "pal_thread.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace {

const auto u16 = Xls_u16;
const auto u32 = Xls_u32;
const auto f64 = Xls_f64;
const auto rkValue = Xls_rkValue;

struct Reader {
    const uint8_t *stream;
    size_t size;
    XlsWorkbook *book;
    bool biff8() const { return book->version == XLS_BIFF8; }
};

// A string inside one record body (no CONTINUE), from pos.
int stringInRecord(const Reader &r, const XlsRecord &rec, size_t pos, int countBytes, std::u16string *out)
{
    XlsCursor c;
    XlsCursor_init(&c, r.stream, r.size, &rec, pos);
    return XlsCursor_string(&c, r.biff8(), countBytes, out);
}

void readSst(const Reader &r, const XlsRecord &rec)
{
    if (rec.length < 8)
        return;
    const uint32_t unique = u32(rec.body + 4);
    XlsCursor c;
    XlsCursor_init(&c, r.stream, r.size, &rec, 8);
    // A table that says more than its records hold keeps the strings that are there.
    for (uint32_t i = 0; i < unique; i++) {
        if (c.pos >= c.rec.length) {
            XlsRecord next;
            if (Xls_recordAt(r.stream, r.size, c.rec.next, &next) || next.type != XLS_REC_CONTINUE)
                break;
        }
        std::u16string s;
        std::vector<XlsRun> runs;
        if (XlsCursor_string(&c, 1, 2, &s, &runs))
            break;
        r.book->strings.push_back(std::move(s));
        r.book->stringRuns.push_back(std::move(runs));
    }
}

int readGlobalRecord(const Reader &r, const XlsRecord &rec)
{
    XlsWorkbook *b = r.book;
    const uint8_t *p = rec.body;
    switch (rec.type) {
    case XLS_REC_FILEPASS:
        return XLS_ERR_ENCRYPTED;
    case XLS_REC_DATEMODE:
        if (rec.length >= 2)
            b->date1904 = u16(p) == 1;
        break;
    case XLS_REC_CODEPAGE:
        if (rec.length >= 2)
            b->codepage = u16(p);
        break;
    case XLS_REC_FONT:
        if (rec.length >= 8) {
            XlsFont f{u16(p), u16(p + 6), (uint8_t)((u16(p + 2) >> 1) & 1), Xls_colourSlot(u16(p + 4) & 0x7F),
                      (uint8_t)(rec.length >= 11 ? p[10] : 0), std::u16string()};
            // The face name: a short string (8-bit count) in BIFF8, 8-bit characters in BIFF5.
            if (rec.length >= 15 && stringInRecord(r, rec, 14, 1, &f.name))
                f.name.clear();
            b->fonts.push_back(std::move(f));
            // Font index 4 is never written: the fifth FONT record is font 5.
            if (b->fonts.size() == 4)
                b->fonts.push_back(b->fonts[0]);
        }
        break;
    case XLS_REC_XF:
        if (rec.length >= 4) {
            XlsXf xf;
            Xls_readXf(p, rec.length, r.biff8(), &xf);
            b->xfs.push_back(xf);
        }
        break;
    case XLS_REC_FORMAT:
        // The table of number formats ends at index 1024: a file that names one past it is not
        // one the reader can keep apart from a broken one.
        if (rec.length >= 2 && u16(p) > GRIDFORMAT_MAX_ENTRY)
            return XLS_ERR_FORMAT_INDEX;
        if (rec.length >= 3) {
            std::u16string code;
            if (!stringInRecord(r, rec, 2, r.biff8() ? 2 : 1, &code))
                b->formats.emplace_back(u16(p), std::move(code));
        }
        break;
    case XLS_REC_STYLE:
        // Built-in styles (bit 15 of the first word) are kept by their two words; user styles
        // are not.
        if (rec.length >= 4 && (u16(p) & 0x8000))
            b->builtinStyles.push_back((uint32_t)u16(p) + ((uint32_t)u16(p + 2) << 16));
        break;
    case XLS_REC_SST:
        if (r.biff8())
            readSst(r, rec);
        break;
    case XLS_REC_SUPBOOK:
        // The SUPBOOK of the workbook's own sheets: a sheet count and the mark 0x0401.
        if (rec.length == 4 && u16(p + 2) == 0x0401 && b->ownSupbook < 0)
            b->ownSupbook = b->supbooks;
        b->supbooks++;
        b->supbookRecords.emplace_back(p, p + rec.length);
        break;
    case XLS_REC_EXTERNSHEET:
        // A later table replaces an earlier one.
        if (r.biff8() && rec.length >= 2) {
            b->externSheets.clear();
            size_t count = u16(p);
            if (count > (rec.length - 2) / 6)
                count = (rec.length - 2) / 6;
            for (size_t i = 0; i < count; i++)
                b->externSheets.push_back({u16(p + 2 + 6 * i), u16(p + 4 + 6 * i), u16(p + 6 + 6 * i)});
        }
        break;
    case XLS_REC_PALETTE:
        // A palette that claims more colours than it holds is not one to trust: the defaults stay.
        if (rec.length >= 2 && 2 + 4 * (size_t)u16(p) <= rec.length) {
            size_t count = u16(p);
            if (count > 56)
                count = 56;
            for (size_t i = 0; i < count; i++) {
                memcpy(b->palette[i], p + 2 + 4 * i, 3);
                b->palette[i][3] = 255;
            }
            b->hasPalette = 1;
        }
        break;
    case XLS_REC_BOUNDSHEET:
        if (rec.length >= 7) {
            XlsSheet s;
            s.offset = u32(p);
            s.visibility = p[4] & 3;
            s.type = p[5];
            if (stringInRecord(r, rec, 6, 1, &s.name))
                s.name.clear();
            b->sheets.push_back(std::move(s));
        }
        break;
    default:
        break;
    }
    return XLS_OK;
}

// The runs after an RSTRING's text: a count, then per run its first character and font (BIFF8:
// 16-bit count and fields, BIFF5: 8-bit). Only runs inside the record are read.
void readRichRuns(const Reader &r, const XlsCursor *c, std::vector<XlsRun> *out)
{
    const XlsRecord &rec = c->rec; // the record the text ended in
    const size_t field = r.biff8() ? 2 : 1;
    if (c->pos + field > rec.length)
        return;
    size_t count = field == 2 ? u16(rec.body + c->pos) : rec.body[c->pos];
    size_t at = c->pos + field;
    for (; count && at + 2 * field <= rec.length; count--, at += 2 * field)
        out->push_back(field == 2 ? XlsRun{u16(rec.body + at), u16(rec.body + at + 2)}
                                  : XlsRun{rec.body[at], rec.body[at + 1]});
}

void addCell(XlsSheet *s, uint16_t row, uint16_t column, uint16_t xf, uint8_t kind, double number, uint8_t code = 0)
{
    XlsCell c;
    c.row = row;
    c.column = column;
    c.xf = xf;
    c.kind = kind;
    c.code = code;
    c.number = number;
    s->cells.push_back(std::move(c));
}

// One record of a worksheet; *pendingString is the formula cell waiting for its STRING record.
int readCellRecord(const Reader &r, const XlsRecord &rec, XlsSheet *s, long *pendingString)
{
    const uint8_t *p = rec.body;
    const size_t n = rec.length;
    switch (rec.type) {
    case XLS_REC_NUMBER:
        if (n >= 14)
            addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_NUMBER, f64(p + 6));
        break;
    case XLS_REC_RK:
        if (n >= 10)
            addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_NUMBER, rkValue(u32(p + 6)));
        break;
    case XLS_REC_MULRK:
        // Six bytes per cell between the first column and the last column word; a count that
        // runs past the body is cut at its end.
        if (n >= 6) {
            const uint16_t row = u16(p), first = u16(p + 2);
            for (size_t at = 4, col = first; at + 6 <= n - 2; at += 6, col++)
                addCell(s, row, (uint16_t)col, u16(p + at), XLS_CELL_NUMBER, rkValue(u32(p + at + 2)));
        }
        break;
    case XLS_REC_LABELSST:
        if (n >= 10) {
            const uint32_t index = u32(p + 6);
            addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_TEXT, 0);
            if (index < r.book->strings.size()) {
                s->cells.back().text = r.book->strings[index];
                s->cells.back().runs = r.book->stringRuns[index];
            }
        }
        break;
    case XLS_REC_LABEL:
    case XLS_REC_RSTRING:
        if (n >= 8) {
            addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_TEXT, 0);
            XlsCell &cell = s->cells.back();
            XlsCursor c;
            XlsCursor_init(&c, r.stream, r.size, &rec, 6);
            if (XlsCursor_string(&c, r.biff8(), 2, &cell.text))
                cell.text.clear();
            else if (rec.type == XLS_REC_RSTRING)
                readRichRuns(r, &c, &cell.runs);
        }
        break;
    case XLS_REC_BLANK:
        // An empty cell that only carries its format (borders, fill).
        if (n >= 6)
            addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_EMPTY, 0);
        break;
    case XLS_REC_MULBLANK:
        if (n >= 6) {
            const uint16_t row = u16(p), first = u16(p + 2);
            for (size_t at = 4, col = first; at + 2 <= n - 2; at += 2, col++)
                addCell(s, row, (uint16_t)col, u16(p + at), XLS_CELL_EMPTY, 0);
        }
        break;
    case XLS_REC_DIMENSIONS:
    case XLS_REC_DIMENSIONS_BIFF5: {
        // The used area: the sheet's grid is at least as large.
        const bool wide = r.biff8() && rec.type == XLS_REC_DIMENSIONS;
        if (n >= (wide ? 12u : 8u)) {
            const uint32_t rows = wide ? u32(p + 4) : u16(p + 2), columns = u16(p + (wide ? 10 : 6));
            s->dimensionRows = std::max(s->dimensionRows, std::min<uint32_t>(rows, 65536));
            s->dimensionColumns = std::max(s->dimensionColumns, std::min<uint32_t>(columns, XLS_MAX_COLUMNS));
        }
        break;
    }
    case XLS_REC_LEFTMARGIN:
    case XLS_REC_RIGHTMARGIN:
    case XLS_REC_TOPMARGIN:
    case XLS_REC_BOTTOMMARGIN:
        if (n >= 8)
            s->margins[rec.type - XLS_REC_LEFTMARGIN] = f64(p);
        break;
    case XLS_REC_WINDOW2:
        if (n >= 2)
            s->windowOptions = u16(p);
        break;
    case XLS_REC_BOOLERR:
        if (n >= 8)
            addCell(s, u16(p), u16(p + 2), u16(p + 4), p[7] ? XLS_CELL_ERROR : XLS_CELL_BOOL, 0, p[6]);
        break;
    case XLS_REC_FORMULA:
        *pendingString = -1;
        if (n >= 14) {
            const uint8_t *v = p + 6;
            if (u16(v + 6) != 0xFFFF) {
                addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_NUMBER, f64(v));
            } else if (v[0] == 0) {
                addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_TEXT, 0);
                *pendingString = (long)s->cells.size() - 1;
                return XLS_OK;
            } else if (v[0] == 1) {
                addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_BOOL, 0, v[2]);
            } else if (v[0] == 2) {
                addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_ERROR, 0, v[2]);
            } else {
                addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_TEXT, 0);
            }
        }
        break;
    case XLS_REC_STRING:
        if (*pendingString >= 0 && n >= 2) {
            std::u16string text;
            if (!stringInRecord(r, rec, 0, 2, &text))
                s->cells[(size_t)*pendingString].text = std::move(text);
        }
        *pendingString = -1;
        break;
    case XLS_REC_MERGEDCELLS:
        if (n >= 2) {
            size_t count = u16(p);
            if (count > (n - 2) / 8)
                count = (n - 2) / 8;
            for (size_t i = 0; i < count; i++) {
                const uint8_t *m = p + 2 + 8 * i;
                XlsMerge g = {u16(m), u16(m + 2), u16(m + 4), u16(m + 6)};
                if (g.firstRow <= g.lastRow && g.firstColumn <= g.lastColumn)
                    s->merges.push_back(g);
            }
        }
        break;
    case XLS_REC_ROW:
        if (n >= 16 && (u16(p + 12) & 0x20))
            s->hiddenRows.push_back(u16(p));
        // A height of its own (bit 15 clear) replaces the default.
        if (n >= 8 && !(u16(p + 6) & 0x8000))
            s->rowHeights.emplace_back(u16(p), (uint16_t)(u16(p + 6) & 0x7FFF));
        if (n >= 6)
            s->rowSpans.push_back({u16(p), u16(p + 2), u16(p + 4)});
        // A row with a format of its own names a cell format (its low 12 bits; the high ones are
        // flags) past the 16 style formats.
        if (n >= 16 && u16(p + 12) == 0x0180) {
            const uint16_t xf = u16(p + 14) & 0x0FFF;
            if (xf >= 16 && xf < r.book->xfs.size())
                s->rowFormats.push_back({u16(p), xf, u16(p + 4)});
        }
        break;
    case XLS_REC_HEADER:
    case XLS_REC_FOOTER:
        // The first header and the first footer with any text win; later ones are left.
        if (n >= 1 && (rec.type == XLS_REC_HEADER ? s->header : s->footer).empty()) {
            std::u16string text;
            if (!stringInRecord(r, rec, 0, r.biff8() ? 2 : 1, &text))
                (rec.type == XLS_REC_HEADER ? s->header : s->footer) = std::move(text);
        }
        break;
    case XLS_REC_COLINFO:
        if (n >= 6 && u16(p) <= u16(p + 2))
            s->columns.push_back({u16(p), u16(p + 2), u16(p + 4), n >= 8 ? u16(p + 6) : (uint16_t)15});
        break;
    case XLS_REC_DEFCOLWIDTH:
        if (n >= 2)
            s->defaultColumnWidth = u16(p);
        break;
    case XLS_REC_STANDARDWIDTH:
        if (n >= 2)
            s->standardWidth = u16(p);
        break;
    case XLS_REC_DEFAULTROWHEIGHT:
        if (n >= 4)
            s->defaultRowHeight = u16(p + 2);
        break;
    default:
        break;
    }
    return XLS_OK;
}

// The drawing of a worksheet is one OfficeArt stream split over MSODRAWING records (with OBJ and
// TXO records between them). The scan follows its record headers across the splits and keeps the
// last client anchor, which belongs to the shape whose OBJ record comes next, and the last cell
// any shape that is not deleted reaches (a shape's FSP record, with its flags, comes before its
// anchor).
struct DrawingScan {
    enum { FSP = 0xF00A, CLIENT_ANCHOR = 0xF010, DELETED = 0x8 };
    uint8_t head[8];
    int headHave = 0;
    uint32_t skip = 0;
    uint16_t collecting = 0; /* the record type whose body is gathered, 0 for none */
    uint8_t body[18];
    uint32_t bodyHave = 0, bodyWant = 0;
    uint16_t anchor[9];
    bool haveAnchor = false;
    uint32_t shapeFlags = 0;
    bool shapes = false;
    uint16_t lastColumn = 0, lastRow = 0;

    void collected()
    {
        if (collecting == FSP) {
            shapeFlags = u32(body + 4);
            return;
        }
        for (int k = 0; k < 9; k++)
            anchor[k] = u16(body + 2 * k);
        haveAnchor = true;
        if (!(shapeFlags & DELETED)) {
            shapes = true;
            lastColumn = std::max(lastColumn, anchor[5]);
            lastRow = std::max(lastRow, anchor[7]);
        }
        shapeFlags = 0;
    }

    void feed(const uint8_t *p, size_t n)
    {
        while (n) {
            if (skip) {
                const size_t take = skip < n ? skip : n;
                if (collecting) {
                    for (size_t i = 0; i < take && bodyHave < bodyWant; i++)
                        body[bodyHave++] = p[i];
                    if (bodyHave == bodyWant) {
                        collected();
                        collecting = 0;
                    }
                }
                p += take;
                n -= take;
                skip -= (uint32_t)take;
                continue;
            }
            head[headHave++] = *p++;
            n--;
            if (headHave < 8)
                continue;
            headHave = 0;
            const uint32_t length = u32(head + 4);
            if ((head[0] & 0x0F) == 0x0F)
                continue; // a container: its records follow
            skip = length;
            const uint16_t type = u16(head + 2);
            bodyWant = type == CLIENT_ANCHOR ? 18 : type == FSP ? 8 : 0;
            collecting = bodyWant && length >= bodyWant ? type : 0;
            bodyHave = 0;
        }
    }

    // The extent the drawing gives the sheet: one more than the largest of 10 and the last
    // anchor column, and of 30 and the last anchor row; none without shapes.
    void extent(XlsSheet *s) const
    {
        if (!shapes)
            return;
        s->drawingColumns = (uint32_t)std::max<uint16_t>(10, lastColumn) + 1;
        s->drawingRows = (uint32_t)std::max<uint16_t>(30, lastRow) + 1;
    }
};

// A TXO record: options, rotation, the text's length and the runs' bytes, then the text in
// CONTINUE records (each starting with its character width flag) and one more CONTINUE with the
// runs. *next is where the records after them begin.
void readTextObject(const Reader &r, const XlsRecord &rec, XlsSheet *s, size_t *next)
{
    *next = rec.next;
    if (rec.length < 14 || s->objects.empty())
        return;
    XlsDrawingText t;
    t.object = s->objects.size() - 1;
    t.options = u16(rec.body);
    t.rotation = u16(rec.body + 2);
    t.font = 0;
    const size_t length = u16(rec.body + 10), runBytes = u16(rec.body + 12);
    XlsRecord c;
    size_t at = rec.next;
    while (t.text.size() < length && !Xls_recordAt(r.stream, r.size, at, &c) && c.type == XLS_REC_CONTINUE) {
        at = c.next;
        if (c.length < 1)
            continue;
        const bool wide = c.body[0] & 1;
        for (size_t i = 1; t.text.size() < length;) {
            if (wide) {
                if (i + 2 > c.length)
                    break;
                t.text += (char16_t)u16(c.body + i);
                i += 2;
            } else {
                if (i + 1 > c.length)
                    break;
                t.text += (char16_t)c.body[i];
                i++;
            }
        }
    }
    // The runs, eight bytes each: the first character and the font.
    if (runBytes >= 8 && !Xls_recordAt(r.stream, r.size, at, &c) && c.type == XLS_REC_CONTINUE) {
        const size_t count = std::min(runBytes / 8, (size_t)c.length / 8);
        for (size_t k = 0; k < count; k++)
            t.runs.emplace_back(u16(c.body + 8 * k), u16(c.body + 8 * k + 2));
        if (c.length >= 4)
            t.font = u16(c.body + 2);
        at = c.next;
    }
    *next = at;
    if (!t.text.empty())
        s->texts.push_back(std::move(t));
}

int readSheet(const Reader &r, XlsSheet *s, size_t offset)
{
    XlsRecord rec;
    int rc = Xls_recordAt(r.stream, r.size, offset, &rec);
    if (rc)
        return rc;
    long pending = -1;
    int depth = 0;
    DrawingScan drawing;
    bool chartNext = false;
    uint16_t chartAnchor[9] = {};
    bool chartHasAnchor = false;
    for (size_t at = rec.next; !Xls_recordAt(r.stream, r.size, at, &rec); at = rec.next) {
        if (rec.type == XLS_REC_BOF && depth == 0 && chartNext) {
            // The chart of the OBJ record before: its substream, read whole.
            chartNext = false;
            Chart *c = Chart_create();
            if (!c)
                return XLS_NO_MEMORY;
            Chart_setDefaults(c);
            size_t after = 0;
            rc = Xls_readChart(r.book, r.stream, r.size, at, c, &after);
            if (rc == XLS_NO_MEMORY) {
                Chart_release(c);
                return rc;
            }
            if (rc || !chartHasAnchor) {
                // A chart that cannot be read is left out; the sheet goes on after it.
                Chart_release(c);
                depth++;
                continue;
            }
            XlsSheetChart sc;
            sc.chart.reset(c);
            sc.embedded = 1;
            memcpy(sc.anchor, chartAnchor, sizeof chartAnchor);
            s->charts.push_back(std::move(sc));
            rec.next = after;
            continue;
        }
        if (rec.type == XLS_REC_BOF) {
            depth++;
            continue;
        }
        if (rec.type == XLS_REC_EOF) {
            if (depth-- == 0)
                return XLS_OK;
            continue;
        }
        if (depth)
            continue;
        if (rec.type == XLS_REC_TXO) {
            size_t after = rec.next;
            try {
                readTextObject(r, rec, s, &after);
            } catch (...) {
                return XLS_NO_MEMORY;
            }
            rec.next = after;
            continue;
        }
        if (rec.type == XLS_REC_MSODRAWING) {
            drawing.feed(rec.body, rec.length);
            drawing.extent(s);
            // A sheet's drawing is bounded by the workbook stream it comes from.
            s->drawing.insert(s->drawing.end(), rec.body, rec.body + rec.length);
        } else if (rec.type == XLS_REC_OBJ) {
            if (rec.length >= 6)
                s->objects.push_back(r.biff8() ? u16(rec.body + 4) : (rec.length >= 6 ? u16(rec.body + 4) : 0));
            // BIFF8: the common sub-record first (type 0x15), its object type 5 a chart.
            chartNext = r.biff8() ? rec.length >= 8 && u16(rec.body) == 0x15 && u16(rec.body + 4) == 5
                                  : rec.length >= 6 && u16(rec.body + 4) == 5;
            chartHasAnchor = drawing.haveAnchor;
            memcpy(chartAnchor, drawing.anchor, sizeof chartAnchor);
            drawing.haveAnchor = false;
            continue;
        }
        chartNext = false;
        try {
            rc = readCellRecord(r, rec, s, &pending);
        } catch (...) {
            return XLS_NO_MEMORY;
        }
        if (rc)
            return rc;
        if (Pal_Thread_isStopRequested())
            return XLS_STOPPED;
    }
    return XLS_OK; // a sheet cut before its EOF keeps the cells read
}

} // namespace

uint8_t Xls_colourSlot(uint16_t index)
{
    if (index <= 1)
        return (uint8_t)index;
    if (index >= 8 && index <= 63)
        return (uint8_t)(index - 8);
    return index == 64 || index == 127 ? 0 : 1;
}

int Xls_rotation(uint16_t align)
{
    if (align >= 0xFF00)
        return 0;
    return align < 0x5B00 ? align / 256 : 90 - align / 256;
}

int Xls_readXf(const uint8_t *p, size_t n, int biff8, XlsXf *x)
{
    static const uint8_t patterns[19] = {0, 1, 3, 2, 4, 7, 8, 10, 9, 11, 12, 13, 14, 15, 16, 17, 18, 5, 6};
    memset(x, 0, sizeof *x);
    if (n < 4)
        return 1;
    x->font = u16(p);
    x->format = u16(p + 2);
    if (n >= 6)
        x->styleFormat = (p[4] & 4) != 0;
    // Without the rest of the record: automatic colours, no borders, no fill.
    if (n < (biff8 ? 20u : 16u))
        return 1;
    unsigned pattern;
    if (biff8) {
        x->align = (uint16_t)(p[6] | p[7] << 8);
        x->indent = p[8] & 0xCF;
        const uint16_t styles = u16(p + 10), sides = u16(p + 12), fill = u16(p + 18);
        const uint32_t more = u32(p + 14);
        x->borderStyle[XLS_LEFT] = styles & 15;
        x->borderStyle[XLS_RIGHT] = (styles >> 4) & 15;
        x->borderStyle[XLS_TOP] = (styles >> 8) & 15;
        x->borderStyle[XLS_BOTTOM] = (styles >> 12) & 15;
        x->borderColour[XLS_LEFT] = Xls_colourSlot(sides & 0x7F);
        x->borderColour[XLS_RIGHT] = Xls_colourSlot((sides >> 7) & 0x7F);
        x->borderColour[XLS_TOP] = Xls_colourSlot(more & 0x7F);
        x->borderColour[XLS_BOTTOM] = Xls_colourSlot((more >> 7) & 0x7F);
        pattern = more >> 26;
        // The two diagonals share one style and one colour; each has its own flag.
        const uint8_t diagonal = (more >> 21) & 15;
        x->diagonalColour = Xls_colourSlot((more >> 14) & 0x7F);
        x->diagonalStyle[0] = (sides & 0x8000) ? diagonal : 0;
        x->diagonalStyle[1] = (sides & 0x4000) ? diagonal : 0;
        x->patternColour = Xls_colourSlot(fill & 0x7F);
        x->backColour = Xls_colourSlot((fill >> 7) & 0x7F);
    } else {
        // The orientation (bits 8-9) becomes a rotation: none, stacked, 90 degrees either way.
        const uint16_t word = u16(p + 6);
        static const uint8_t turns[4] = {0, 255, 90, 180};
        x->align = (uint16_t)((word & 0xFF) | turns[(word >> 8) & 3] << 8);
        const uint16_t colours = u16(p + 8), a = u16(p + 10), b = u16(p + 12), c = u16(p + 14);
        x->patternColour = Xls_colourSlot(colours & 0x7F);
        x->backColour = Xls_colourSlot((colours >> 7) & 0x3F);
        pattern = a & 0x3F;
        x->borderStyle[XLS_BOTTOM] = (a >> 6) & 7;
        x->borderColour[XLS_BOTTOM] = Xls_colourSlot((a >> 9) & 0x7F);
        x->borderStyle[XLS_TOP] = b & 7;
        x->borderStyle[XLS_LEFT] = (b >> 3) & 7;
        x->borderStyle[XLS_RIGHT] = (b >> 6) & 7;
        x->borderColour[XLS_TOP] = Xls_colourSlot((b >> 9) & 0x7F);
        x->borderColour[XLS_LEFT] = Xls_colourSlot(c & 0x7F);
        x->borderColour[XLS_RIGHT] = Xls_colourSlot((c >> 7) & 0x7F);
    }
    x->pattern = pattern < 19 ? patterns[pattern] : 0;
    return 0;
}

int Xls_checkBof(const uint8_t *body, size_t length, uint16_t *version, uint16_t *type)
{
    if (length < 4)
        return XLS_ERR_FORMAT;
    *version = u16(body);
    *type = u16(body + 2);
    if (*version == XLS_BIFF5 || *version == XLS_BIFF8)
        return XLS_OK;
    return *version == 0x0680 ? XLS_ERR_VERSION_0680 : XLS_ERR_VERSION;
}

int Xls_readWorkbook(const uint8_t *stream, size_t size, XlsWorkbook *book)
{
    XlsRecord rec;
    if (Xls_recordAt(stream, size, 0, &rec) || rec.type != XLS_REC_BOF)
        return XLS_ERR_FORMAT;
    uint16_t version = 0, type = 0;
    int rc = Xls_checkBof(rec.body, rec.length, &version, &type);
    if (rc)
        return rc;
    if (type != 5)
        return XLS_ERR_FORMAT;
    book->version = version;
    if (!book->hasPalette)
        memcpy(book->palette, Chart_defaultPalette, sizeof book->palette);
    Reader r{stream, size, book};
    try {
        bool ended = false, group = false;
        for (size_t at = rec.next; !ended && !Xls_recordAt(stream, size, at, &rec); at = rec.next) {
            // The drawing group runs on into the CONTINUE and MSODRAWINGGROUP records after it.
            if (rec.type == XLS_REC_MSODRAWINGGROUP || (group && rec.type == XLS_REC_CONTINUE)) {
                book->drawingGroup.insert(book->drawingGroup.end(), rec.body, rec.body + rec.length);
                group = true;
                continue;
            }
            group = false;
            if (rec.type == XLS_REC_EOF)
                ended = true;
            else if ((rc = readGlobalRecord(r, rec)) != 0)
                return rc;
        }
        for (XlsSheet &s : book->sheets) {
            if (s.type == 2) {
                // A chart sheet: its chart, shown at its own box.
                Chart *c = Chart_create();
                if (!c)
                    return XLS_NO_MEMORY;
                Chart_setDefaults(c);
                rc = Xls_readChart(book, stream, size, s.offset, c, nullptr);
                if (rc == XLS_NO_MEMORY) {
                    Chart_release(c);
                    return rc;
                }
                if (rc) {
                    Chart_release(c); // a damaged chart sheet shows nothing; the rest opens
                    continue;
                }
                XlsSheetChart sc;
                sc.chart.reset(c);
                sc.embedded = 0;
                memset(sc.anchor, 0, sizeof sc.anchor);
                s.charts.push_back(std::move(sc));
                continue;
            }
            if (s.type != 0)
                continue; // macro and module sheets have no cells to show
            if (Xls_recordAt(stream, size, s.offset, &rec) || rec.type != XLS_REC_BOF)
                return XLS_ERR_FORMAT;
            if ((rc = Xls_checkBof(rec.body, rec.length, &version, &type)) != 0)
                return rc;
            if (type != XLS_SHEET_WORKSHEET)
                continue;
            if ((rc = readSheet(r, &s, s.offset)) != 0)
                return rc;
        }
        // Links to cells are filled once every sheet is read.
        for (XlsSheet &s : book->sheets)
            for (XlsSheetChart &sc : s.charts) {
                Chart *c = sc.chart.get();
                c->date1904 = book->date1904;
                c->palette = book->palette;
                if ((rc = Xls_fillSeriesFromSheets(book, c)) == XLS_NO_MEMORY)
                    return rc;
            }
    } catch (...) {
        return XLS_NO_MEMORY;
    }
    return XLS_OK;
}

int64_t Xls_widthUnit(const XlsWorkbook *book)
{
    // The character width unit from the size of cell format 15's font (10 points without one).
    uint32_t points = 10;
    if (book->xfs.size() > 15 && book->xfs[15].font < book->fonts.size() && book->fonts[book->xfs[15].font].height)
        points = book->fonts[book->xfs[15].font].height / 20;
    return (int64_t)points * 506;
}

int32_t Xls_columnInches(uint32_t width256, int64_t u)
{
    if (u <= 0)
        return 0;
    // Whole characters, rounded up to 8 pixels at 96 per inch.
    const int64_t n = width256 / 256;
    const int64_t v = (96 * u * n + 0x7FFFF) & ~(int64_t)0x7FFFF;
    return (int32_t)(v * 65536 / (96 * u) * u / 65536 + 3494);
}

uint32_t Xls_columnWidth256(const XlsSheet *sheet, uint32_t column)
{
    for (const XlsColumnInfo &c : sheet->columns)
        if (column >= c.first && column <= c.last)
            return c.width;
    return sheet->standardWidth ? sheet->standardWidth : (uint32_t)sheet->defaultColumnWidth * 256;
}

int32_t Xls_columnWidth(const XlsWorkbook *book, const XlsSheet *sheet, uint32_t column)
{
    return Xls_columnInches(Xls_columnWidth256(sheet, column), Xls_widthUnit(book));
}

void Xls_anchorRect(const XlsWorkbook *book, const XlsSheet *sheet, const uint16_t anchor[9], int32_t out[4])
{
    auto columnWidth = [&](uint32_t column) -> int64_t { return Xls_columnWidth(book, sheet, column); };
    std::map<uint32_t, uint32_t> heights; // the last ROW record of a row holds
    for (const auto &h : sheet->rowHeights)
        heights[h.first] = h.second;
    auto rowHeight = [&](uint32_t row) -> int64_t {
        auto it = heights.find(row);
        return (int64_t)(it == heights.end() ? sheet->defaultRowHeight : it->second) * 65536 / 1440;
    };
    auto left = [&](uint32_t column) {
        int64_t x = 0;
        for (uint32_t c = 0; c < column && c < 256; c++)
            x += columnWidth(c);
        return x;
    };
    auto top = [&](uint32_t row) {
        const int64_t plain = (int64_t)sheet->defaultRowHeight * 65536 / 1440;
        int64_t y = (int64_t)row * plain;
        for (auto it = heights.begin(); it != heights.end() && it->first < row; ++it)
            y += rowHeight(it->first) - plain;
        return y;
    };
    const int64_t x0 = left(anchor[1]) + (int64_t)(anchor[2] > 1024 ? 1024 : anchor[2]) * columnWidth(anchor[1]) / 1024;
    const int64_t x1 = left(anchor[5]) + (int64_t)(anchor[6] > 1024 ? 1024 : anchor[6]) * columnWidth(anchor[5]) / 1024;
    const int64_t y0 = top(anchor[3]) + (int64_t)(anchor[4] > 256 ? 256 : anchor[4]) * rowHeight(anchor[3]) / 256;
    const int64_t y1 = top(anchor[7]) + (int64_t)(anchor[8] > 256 ? 256 : anchor[8]) * rowHeight(anchor[7]) / 256;
    // A damaged anchor far down a sheet of tall rows lies past what the page's units hold: it is
    // kept at the edge rather than wrapped round.
    auto unit = [](int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
    out[0] = unit(x0);
    out[1] = unit(y0);
    out[2] = unit(x1 > x0 ? x1 : x0);
    out[3] = unit(y1 > y0 ? y1 : y0);
}
