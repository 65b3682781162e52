// The workbook globals (fonts, cell formats, number formats, shared strings, sheets) and the
// cells of each worksheet. A record too short for what it claims is cut at its end or dropped.
#include "xls_reader.h"
#include "xls_records.h"

#include "pal_thread.h"

#include <cstring>

namespace {

uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) { return (uint32_t)u16(p) | (uint32_t)u16(p + 2) << 16; }
double f64(const uint8_t *p)
{
    uint64_t bits = (uint64_t)u32(p) | (uint64_t)u32(p + 4) << 32;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

double rkValue(uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = (double)((int32_t)rk >> 2);
    } else {
        uint64_t bits = (uint64_t)(rk & 0xFFFFFFFCu) << 32;
        memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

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
        if (XlsCursor_string(&c, 1, 2, &s))
            break;
        r.book->strings.push_back(std::move(s));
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
            b->fonts.push_back({u16(p), u16(p + 6), (uint8_t)((u16(p + 2) >> 1) & 1)});
            // Font index 4 is never written: the fifth FONT record is font 5.
            if (b->fonts.size() == 4)
                b->fonts.push_back(b->fonts[0]);
        }
        break;
    case XLS_REC_XF:
        if (rec.length >= 4)
            b->xfs.push_back({u16(p), u16(p + 2)});
        break;
    case XLS_REC_FORMAT:
        if (rec.length >= 3) {
            std::u16string code;
            if (!stringInRecord(r, rec, 2, r.biff8() ? 2 : 1, &code))
                b->formats.emplace_back(u16(p), std::move(code));
        }
        break;
    case XLS_REC_SST:
        if (r.biff8())
            readSst(r, rec);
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
            if (index < r.book->strings.size())
                s->cells.back().text = r.book->strings[index];
        }
        break;
    case XLS_REC_LABEL:
    case XLS_REC_RSTRING:
        if (n >= 8) {
            addCell(s, u16(p), u16(p + 2), u16(p + 4), XLS_CELL_TEXT, 0);
            if (stringInRecord(r, rec, 6, 2, &s->cells.back().text))
                s->cells.back().text.clear();
        }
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
        break;
    default:
        break;
    }
    return XLS_OK;
}

// Nested BOF..EOF blocks (charts inside a worksheet) are skipped whole.
int readSheet(const Reader &r, XlsSheet *s, size_t offset)
{
    XlsRecord rec;
    int rc = Xls_recordAt(r.stream, r.size, offset, &rec);
    if (rc)
        return rc;
    long pending = -1;
    int depth = 0;
    for (size_t at = rec.next; !Xls_recordAt(r.stream, r.size, at, &rec); at = rec.next) {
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
    Reader r{stream, size, book};
    try {
        bool ended = false;
        for (size_t at = rec.next; !ended && !Xls_recordAt(stream, size, at, &rec); at = rec.next) {
            if (rec.type == XLS_REC_EOF)
                ended = true;
            else if ((rc = readGlobalRecord(r, rec)) != 0)
                return rc;
        }
        for (XlsSheet &s : book->sheets) {
            if (s.type != 0)
                continue; // charts, macro and module sheets have no cells to show
            if (Xls_recordAt(stream, size, s.offset, &rec) || rec.type != XLS_REC_BOF)
                return XLS_ERR_FORMAT;
            if ((rc = Xls_checkBof(rec.body, rec.length, &version, &type)) != 0)
                return rc;
            if (type != XLS_SHEET_WORKSHEET)
                continue;
            if ((rc = readSheet(r, &s, s.offset)) != 0)
                return rc;
        }
    } catch (...) {
        return XLS_NO_MEMORY;
    }
    return XLS_OK;
}
