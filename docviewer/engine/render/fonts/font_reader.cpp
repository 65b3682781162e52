// The font data reader. It keeps its own copy of the bytes it buffers, so a stream that answers
// with fewer bytes than asked is simply asked again; only an empty answer ends the data.
#include "font_reader.h"

#include <cstring>

#include "font.h"
#include "font_internal.h"
#include "pal_mem.h"
#include "url.h"
#include "urlstream.h"

namespace {

// The "[Buffered]" rule: the URL's text ends with "/" and one of the listed names.
bool isBuffered(FontReader *r)
{
    // The rule applies only to a URL reader whose context has an engine with a non-empty list;
    // anything else is read from the file piece by piece.
    FontEngine *fe = FontEngine_of(r->ctx);
    if (!fe || !r->url || !fe->table.bufferedCount)
        return false;
    char *text = Url_toAscii(r->url, URL_ALL);
    if (!text)
        return false;
    const size_t tl = strlen(text);
    bool hit = false;
    for (int32_t i = 0; i < fe->table.bufferedCount && !hit; i++) {
        const char *name = fe->table.buffered[i];
        const size_t nl = strlen(name);
        // The name must follow a slash directly, so "a.ttf" matches text ending in "/a.ttf" but
        // not "/ba.ttf". The test tl > nl keeps the index tl - nl - 1 from going below zero, and
        // an empty name never matches.
        hit = nl && tl > nl && text[tl - nl - 1] == '/' && !memcmp(text + tl - nl, name, nl);
    }
    Pal_Mem_free(text);
    return hit;
}

int openStream(FontReader *r)
{
    // The position is reset with every opening, because fill compares it with the wanted position
    // to decide whether to seek.
    uint32_t flags = 0;
    int rc = Url_openStream(r->url, URLSTREAM_READ, &r->stream, &flags, r->ctx);
    if (rc)
        r->stream = nullptr;
    r->streamPos = 0;
    return rc;
}

int readWhole(FontReader *r)
{
    // A file of length zero still gets a one-byte block, so r->mem ends up non-null and marks the
    // reader as served from memory.
    uint8_t *copy = static_cast<uint8_t *>(Pal_Mem_malloc(r->length ? r->length : 1));
    if (!copy)
        return 1;
    uint32_t got = 0;
    while (got < r->length) {
        const uint8_t *d = nullptr;
        size_t n = 0;
        int rc = UrlStream_read(r->stream, FONT_READER_BUFFER, &d, &n);
        if (rc || !n) {
            Pal_Mem_free(copy);
            return rc ? rc : FONT_ERR_DATA_END;
        }
        // The last answer may run past the length learned at creation; the surplus is cut so that
        // the copy stays inside the block.
        if (n > r->length - got)
            n = r->length - got;
        memcpy(copy + got, d, n);
        UrlStream_consume(r->stream, n);
        got += uint32_t(n);
    }
    // Both fields point to the same block: whole is the one that gets freed, mem is the one
    // FontReader_read looks at. They are set only after every byte has arrived.
    r->whole = copy;
    r->mem = copy;
    return 0;
}

// Buffers bytes from absolute position pos on, at least one.
int fill(FontReader *r, uint32_t pos, uint32_t want)
{
    if (!r->buf) {
        r->buf = static_cast<uint8_t *>(Pal_Mem_malloc(FONT_READER_BUFFER));
        if (!r->buf)
            return 1;
    }
    if (!r->stream)
        return FONT_ERR_DATA_END;
    // Sequential reads find the stream already in place and skip the seek.
    if (r->streamPos != pos) {
        int rc = UrlStream_seek(r->stream, pos);
        if (rc)
            return rc;
        r->streamPos = pos;
    }
    // Small reads are rounded up so that a run of them shares one fill: a 2-byte read asks for 512
    // bytes, while a 10000-byte read is cut to 4096 and takes several fills.
    if (want < FONT_READER_MIN_FILL)
        want = FONT_READER_MIN_FILL;
    if (want > FONT_READER_BUFFER)
        want = FONT_READER_BUFFER;
    // The buffer is marked empty before the read, so a failure cannot leave old bytes claimed
    // under the new start position.
    r->bufStart = pos;
    r->bufCount = 0;
    const uint8_t *d = nullptr;
    size_t n = 0;
    int rc = UrlStream_read(r->stream, want, &d, &n);
    if (rc)
        return rc;
    if (!n) {
        // An empty answer is still an answer the stream waits to hear taken: leave the stream
        // ready for the next read, or every later read of this file fails.
        UrlStream_consume(r->stream, 0);
        return FONT_ERR_DATA_END;
    }
    if (n > want)
        n = want;
    // The bytes are copied before the consume call, after which the stream's own block is no
    // longer relied on.
    memcpy(r->buf, d, n);
    UrlStream_consume(r->stream, n);
    r->streamPos += n;
    r->bufCount = uint32_t(n);
    return 0;
}

} // namespace

int FontReader_create(Engine_Context *ctx, const Url *url, const uint8_t *data, uint32_t length, int byteOrder,
                      FontReader **out)
{
    *out = nullptr;
    auto *r = static_cast<FontReader *>(Pal_Mem_calloc(1, sizeof(FontReader)));
    if (!r)
        return 1;
    r->ctx = ctx;
    r->byteOrder = byteOrder;
    if (url) {
        r->url = Url_copy(url);
        if (!r->url) {
            Pal_Mem_free(r);
            return 1;
        }
        int rc = openStream(r);
        const uint64_t *size = nullptr;
        if (!rc)
            rc = UrlStream_query(r->stream, URLSTREAM_QUERY_SIZE, &size);
        // Lengths stop at 0x7FFFFFFF, which also keeps 32-bit sums of a buffer position and its
        // count from wrapping.
        if (!rc && (!size || *size > 0x7FFFFFFF))
            rc = FONT_ERR_UNSUPPORTED;
        if (!rc)
            r->length = uint32_t(*size);
        if (rc) {
            UrlStream_close(r->stream);
            Url_destroy(r->url);
            Pal_Mem_free(r);
            return rc;
        }
        // The stream stays for the first read, which comes at once when the face is loaded: the
        // file is opened once, not once for its length and again for its tables.
        r->wholeState = 1;
    } else {
        // A memory reader borrows the caller's block, which must outlive it, and counts as open
        // from the start.
        r->mem = data;
        r->length = length;
        r->open = 1;
    }
    *out = r;
    return 0;
}

void FontReader_destroy(FontReader *r)
{
    if (!r)
        return;
    FontReader_finish(r);
    FontReader_close(r);
    Url_destroy(r->url);
    Pal_Mem_free(r->whole);
    Pal_Mem_free(r->buf);
    Pal_Mem_free(r);
}

// Makes the reader ready without touching the window, so a read after a close carries on where the
// last one stopped. The choice between file and memory copy is made here once; wholeState leaves 1
// before the attempt, so a failed copy is not tried again.
int FontReader_open(FontReader *r)
{
    if (r->open)
        return 0;
    // A whole-file copy survives FontReader_close, so reopening such a reader needs no stream.
    if (r->mem) {
        r->open = 1;
        return 0;
    }
    int rc = r->stream ? 0 : openStream(r);
    if (rc)
        return rc;
    if (r->wholeState == 1) {
        r->wholeState = 0;
        if (isBuffered(r)) {
            if (!readWhole(r)) {
                r->wholeState = 2;
                UrlStream_close(r->stream);
                r->stream = nullptr;
            } else {
                // Reading it all failed: the file stream serves as for any other file.
                UrlStream_close(r->stream);
                // A fresh stream is needed because the failed attempt has already consumed part of
                // the old one without updating streamPos.
                if ((rc = openStream(r)))
                    return rc;
            }
        }
    }
    r->bufCount = 0;
    r->open = 1;
    return 0;
}

// Frees the stream but keeps the window, the buffer block and the memory copy. Memory readers have
// no URL and are left open.
void FontReader_close(FontReader *r)
{
    if (!r || !r->url)
        return;
    if (r->stream)
        UrlStream_close(r->stream);
    r->stream = nullptr;
    r->bufCount = 0;
    r->open = 0;
}

int FontReader_setWindow(FontReader *r, uint32_t start, uint32_t length)
{
    // The old window is dropped first, so if opening or the range check fails the window is empty
    // rather than stale.
    FontReader_finish(r);
    int rc = FontReader_open(r);
    if (rc)
        return rc;
    // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the
    // check.
    if (uint64_t(start) + length > r->length)
        return FONT_ERR_WINDOW_RANGE;
    r->winStart = start;
    r->winLength = length;
    r->winPos = 0;
    return 0;
}

// Changes the length but not the position. If the window shrinks below winPos, FontReader_left
// gives 0 and further reads of one byte or more fail.
int FontReader_setWindowLength(FontReader *r, uint32_t length)
{
    if (uint64_t(r->winStart) + length > r->length)
        return FONT_ERR_WINDOW_RANGE;
    r->winLength = length;
    return 0;
}

uint32_t FontReader_left(const FontReader *r) { return r->winPos < r->winLength ? r->winLength - r->winPos : 0; }

int FontReader_skip(FontReader *r, uint32_t n)
{
    if (uint64_t(r->winPos) + n > r->winLength)
        return FONT_ERR_OUTSIDE_WINDOW;
    r->winPos += n;
    return 0;
}

// Reads all n bytes or fails. The window position moves only on success, so a failed read can be
// repeated, although dst may already hold some of the bytes.
int FontReader_read(FontReader *r, void *dst, uint32_t n)
{
    if (uint64_t(r->winPos) + n > r->winLength)
        return FONT_ERR_SHORT_DATA;
    auto *out = static_cast<uint8_t *>(dst);
    uint32_t pos = r->winStart + r->winPos;
    if (r->mem) {
        memcpy(out, r->mem + pos, n);
        r->winPos += n;
        return 0;
    }
    if (!r->open) {
        int rc = FontReader_open(r);
        if (rc)
            return rc;
        // Opening may have just loaded the whole file; the second call then takes the memory
        // branch above.
        if (r->mem)
            return FontReader_read(r, dst, n);
    }
    uint32_t left = n;
    while (left) {
        // Copies what the buffer holds and refills for the rest. With bytes 0 to 511 buffered, a
        // 4-byte read at 510 takes 2 bytes, fills from 512 and takes the other 2.
        if (pos >= r->bufStart && pos < r->bufStart + r->bufCount) {
            uint32_t take = r->bufStart + r->bufCount - pos;
            if (take > left)
                take = left;
            memcpy(out, r->buf + (pos - r->bufStart), take);
            out += take;
            pos += take;
            left -= take;
            continue;
        }
        int rc = fill(r, pos, left);
        if (rc)
            return rc;
    }
    r->winPos += n;
    return 0;
}

int FontReader_readU8(FontReader *r, uint8_t *v) { return FontReader_read(r, v, 1); }

// The bytes 01 02 give 258 in big-endian order and 513 otherwise; any byteOrder value other than
// the big-endian one is read as little-endian. On failure *v is left alone.
int FontReader_readU16(FontReader *r, uint16_t *v)
{
    uint8_t b[2];
    int rc = FontReader_read(r, b, 2);
    if (rc)
        return rc;
    *v = r->byteOrder == FONT_READER_BIG_ENDIAN ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
    return 0;
}

int FontReader_readU32(FontReader *r, uint32_t *v)
{
    uint8_t b[4];
    int rc = FontReader_read(r, b, 4);
    if (rc)
        return rc;
    if (r->byteOrder == FONT_READER_BIG_ENDIAN)
        *v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    else
        *v = uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    return 0;
}

// Empties the window without closing the stream or dropping buffered bytes, so a following
// FontReader_setWindow can still use them.
void FontReader_finish(FontReader *r)
{
    r->winStart = r->winLength = r->winPos = 0;
}
