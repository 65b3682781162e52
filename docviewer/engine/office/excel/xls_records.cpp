// Record headers, the cursor that reads across CONTINUE records, and the string layouts.
#include "xls_records.h"
#include "xls_reader.h"

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F of 8-bit BIFF5 text; the others are Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Only BIFF5 text uses the table: byte 0x80 gives 0x20AC there but stays 0x0080 in BIFF8.
char16_t widen(uint8_t b, int biff8)
{
    // BIFF8 stores compressed UTF-16: the byte is the code itself.
    if (biff8 || b < 0x80 || b > 0x9F)
        return b;
    return kCp1252High[b - 0x80];
}

} // namespace

int Xls_recordAt(const uint8_t *stream, size_t size, size_t offset, XlsRecord *out)
{
    // The offset is compared first so that size - offset cannot wrap below zero.
    if (offset > size || size - offset < 4)
        return XLS_ERR_FORMAT;
    const uint8_t *h = stream + offset;
    const size_t length = (size_t)(h[2] | h[3] << 8);
    if (size - offset - 4 < length)
        return XLS_ERR_FORMAT;
    out->type = (uint16_t)(h[0] | h[1] << 8);
    out->body = h + 4;
    out->length = length;
    // May equal size after the last record; the next call then returns XLS_ERR_FORMAT, which ends
    // the callers' loops.
    out->next = offset + 4 + length;
    return XLS_OK;
}

// The record is copied but its body still points into stream, so the bytes must outlive the
// cursor. A pos at or past the body's end makes the first read go to a CONTINUE record.
void XlsCursor_init(XlsCursor *c, const uint8_t *stream, size_t size, const XlsRecord *rec, size_t pos)
{
    c->stream = stream;
    c->size = size;
    c->rec = *rec;
    c->pos = pos;
    c->failed = 0;
}

// On failure rec and pos stay as they were, and failed is not cleared until the next
// XlsCursor_init.
int XlsCursor_continue(XlsCursor *c)
{
    XlsRecord next;
    if (Xls_recordAt(c->stream, c->size, c->rec.next, &next) || next.type != XLS_REC_CONTINUE) {
        c->failed = 1;
        return 0;
    }
    c->rec = next;
    c->pos = 0;
    return 1;
}

uint32_t XlsCursor_u8(XlsCursor *c)
{
    // A loop, because a CONTINUE record may be empty. It ends since each pass moves at least one
    // header forward or sets failed.
    while (!c->failed && c->pos >= c->rec.length)
        XlsCursor_continue(c);
    return c->failed ? 0 : c->rec.body[c->pos++];
}

uint32_t XlsCursor_u16(XlsCursor *c)
{
    // The low byte is read in its own statement because C++ does not fix the order of the operands
    // of |. Bytes 34 12 give 0x1234, even when a record boundary parts them.
    uint32_t a = XlsCursor_u8(c);
    return a | XlsCursor_u8(c) << 8;
}

uint32_t XlsCursor_u32(XlsCursor *c)
{
    uint32_t a = XlsCursor_u16(c);
    return a | XlsCursor_u16(c) << 16;
}

void XlsCursor_skip(XlsCursor *c, size_t n)
{
    while (n && !c->failed) {
        if (c->pos >= c->rec.length) {
            XlsCursor_continue(c);
            continue;
        }
        size_t step = c->rec.length - c->pos < n ? c->rec.length - c->pos : n;
        c->pos += step;
        n -= step;
    }
}

int XlsCursor_string(XlsCursor *c, int biff8, int countBytes, std::u16string *out, std::vector<XlsRun> *runsOut)
{
    out->clear();
    if (runsOut)
        runsOut->clear();
    size_t count = countBytes == 1 ? XlsCursor_u8(c) : XlsCursor_u16(c);
    uint32_t flags = biff8 ? XlsCursor_u8(c) : 0;
    uint32_t runs = 0, farEast = 0;
    if (biff8 && (flags & 8))
        runs = XlsCursor_u16(c);
    if (biff8 && (flags & 4))
        farEast = XlsCursor_u32(c);
    // One check covers all the reads above, as a failed cursor yields zeros.
    if (c->failed)
        return XLS_ERR_FORMAT;
    try {
        // At most what the stream could hold, whatever the count says.
        out->reserve(count < c->size ? count : c->size);
        int wide = biff8 && (flags & 1);
        while (out->size() < count) {
            // Boundaries are handled here and not by XlsCursor_u8, which would take the new flags
            // byte for a character.
            if (c->pos >= c->rec.length) {
                // Characters go on in a CONTINUE record that starts with its own flags byte.
                if (!XlsCursor_continue(c))
                    return XLS_ERR_FORMAT;
                if (biff8) {
                    // An empty CONTINUE has no flags byte, so the width in force carries over to
                    // the next one.
                    if (c->rec.length < 1)
                        continue;
                    wide = c->rec.body[c->pos++] & 1;
                }
                continue;
            }
            if (wide) {
                // A 16-bit character must lie whole in one record; a single byte left over is an
                // error.
                if (c->rec.length - c->pos < 2)
                    return XLS_ERR_FORMAT;
                out->push_back((char16_t)(c->rec.body[c->pos] | c->rec.body[c->pos + 1] << 8));
                c->pos += 2;
            } else {
                out->push_back(widen(c->rec.body[c->pos++], biff8));
            }
        }
    } catch (...) {
        return XLS_NO_MEMORY;
    }
    if (runsOut) {
        // Each run: its first character and its font; a run list cut short keeps what is there.
        try {
            // Runs cross boundaries as plain bytes, with no flags byte to step over.
            for (uint32_t i = 0; i < runs && !c->failed; i++) {
                const uint16_t start = (uint16_t)XlsCursor_u16(c), font = (uint16_t)XlsCursor_u16(c);
                if (!c->failed)
                    runsOut->push_back({start, font});
            }
        } catch (...) {
            return XLS_NO_MEMORY;
        }
        if (c->failed)
            return XLS_ERR_FORMAT;
    } else {
        // Four bytes per run, so 3 runs skip 12.
        XlsCursor_skip(c, (size_t)runs * 4);
    }
    // Leaves the cursor just past the string, where readSst starts the next one.
    XlsCursor_skip(c, farEast);
    return c->failed ? XLS_ERR_FORMAT : XLS_OK;
}
