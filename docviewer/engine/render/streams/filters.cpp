// The decode filters stacked on a source stream: ASCIIHex, ASCII85, LZW, RunLength and Flate.
// Each decodes into a 1024-byte buffer per fill; malformed data ends the data with a pending error.
#include "hexdigit.h"
#include "inflate.h"
#include "pal_mem.h"
#include "stream.h"

#include <cstring>

namespace {

enum { kOut = 1024 };

// Stream_open* hands out &base and the callbacks cast that pointer back to the whole record, so
// base must stay the first member here, and a Filter must stay the first member of each decoder's
// struct. done means the source must not be read again; decoded bytes may still be waiting.
struct Filter {
    Stream base;
    Stream *source;
    bool done;
    uint8_t out[kOut];
};

bool isWhite(int c) { return (c >= 9 && c <= 13) || c == 32 || c == 160; }

// Requests go to the source unchanged, so a position or length obtained this way counts encoded
// bytes, not decoded ones.
int forward(Stream *s, int request, void *out)
{
    return Stream_control(reinterpret_cast<Filter *>(s)->source, request, out);
}

// Ends the data, taking over the source's error unless a filter error is already recorded.
void endData(Filter *f)
{
    f->done = true;
    // A decoding error recorded earlier wins. Otherwise the source's error is moved here, which
    // also clears it in the source.
    if (!f->base.pendingError)
        f->base.pendingError = Stream_takeError(f->source);
}

// The window over n decoded bytes: the first is returned, the rest stay in the window.
int deliver(Filter *f, size_t n)
{
    // An empty window and -1 tell the reader that the data is over. An error found after some
    // bytes were decoded does not come this way at once: those bytes are delivered first and the
    // next fill returns -1.
    if (n == 0) {
        f->base.cur = f->base.end = f->out;
        return -1;
    }
    f->base.cur = f->out + 1;
    f->base.end = f->out + n;
    return f->out[0];
}

template <typename T> T *openFilter(Stream *source, int (*fill)(Stream *), void (*close)(Stream *))
{
    // The zeroed record gives the starting state: not done, no error, nothing waiting, and a null
    // seek, so Stream_seek answers STREAM_ERR_NO_SEEK. T must name its Filter member f.
    auto *f = static_cast<T *>(Pal_Mem_calloc(1, sizeof(T)));
    if (!f)
        return nullptr;
    f->f.source = source;
    f->f.base.fill = fill;
    f->f.base.close = close;
    f->f.base.control = forward;
    f->f.base.cur = f->f.base.end = f->f.out;
    return f;
}

// Frees the record alone. The source is not closed with the filter, so whoever opened it still has
// to close it afterwards.
void closeRecord(Stream *s) { Pal_Mem_free(s); }

// ---- ASCIIHex ----

struct HexFilter {
    Filter f;
};


int hexFill(Stream *s)
{
    auto *f = reinterpret_cast<Filter *>(s);
    if (f->done || s->pendingError)
        return deliver(f, 0);
    size_t n = 0;
    // The first digit of a pair can live in a local because n grows only when a pair is complete.
    // The loop therefore cannot stop on a full buffer with a digit in hand.
    int high = -1;
    while (n < kOut) {
        const int c = Stream_getc(f->source);
        if (c == -1) {
            endData(f);
            break;
        }
        if (isWhite(c))
            continue;
        const int v = Plat_hexDigit(c);
        // Any character that is neither white space nor a hex digit ends the data without an
        // error, and the source is left just after it.
        if (v < 0) { // normally ">"
            f->done = true;
            break;
        }
        if (high < 0) {
            high = v;
        } else {
            f->out[n++] = uint8_t(high << 4 | v);
            high = -1;
        }
    }
    // An odd last digit counts as if followed by 0: "7" gives 0x70. This point is reached with a
    // digit only by a break inside the loop, where n was below kOut, so the extra byte fits.
    if (high >= 0)
        f->out[n++] = uint8_t(high << 4);
    return deliver(f, n);
}

// ---- ASCII85 ----

struct A85Filter {
    Filter f;
    uint8_t waiting[4];
    int waitingCount;
};

int a85Fill(Stream *s)
{
    auto *a = reinterpret_cast<A85Filter *>(s);
    Filter *f = &a->f;
    size_t n = 0;
    for (int i = 0; i < a->waitingCount; ++i)
        f->out[n++] = a->waiting[i];
    a->waitingCount = 0;
    // Writes into out while there is room and puts the remainder in waiting, which the next call
    // copies out before it reads any input.
    auto emit = [&](const uint8_t *bytes, int count) {
        for (int i = 0; i < count; ++i) {
            if (n < kOut)
                f->out[n++] = bytes[i];
            else
                a->waiting[a->waitingCount++] = bytes[i];
        }
    };
    // Tested after the waiting bytes are copied, so they are still delivered once the data has
    // ended.
    if (f->done || s->pendingError)
        return deliver(f, n);
    uint32_t digits[5];
    int have = 0;
    while (n < kOut && a->waitingCount == 0) {
        const int c = Stream_getc(f->source);
        if (c == -1 || c == '~') {
            if (c == -1)
                endData(f);
            else
                f->done = true;
            // A short last group of k characters gives k - 1 bytes. It is padded with the highest
            // digit, 84, so that the dropped low part cannot pull the kept bytes down. "5s" has
            // digits 20 and 82, and its top byte is 0x41, "A". A single leftover character gives
            // nothing.
            if (have >= 2) {
                for (int i = have; i < 5; ++i)
                    digits[i] = 84;
                uint64_t v = 0;
                for (int i = 0; i < 5; ++i)
                    v = v * 85 + digits[i];
                const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
                emit(bytes, have - 1);
            }
            have = 0;
            break;
        }
        if (isWhite(c))
            continue;
        // "z" stands for four zero bytes, but only between groups.
        if (c == 'z' && have == 0) {
            const uint8_t zero[4] = {0, 0, 0, 0};
            emit(zero, 4);
            continue;
        }
        if (c < '!' || c > 'u') { // also "z" inside a group
            s->pendingError = STREAM_ERR_ASCII85;
            f->done = true;
            break;
        }
        digits[have++] = uint32_t(c - '!');
        if (have == 5) {
            // Five digits can reach 85^5 - 1 = 4437053124, which is more than 32 bits hold, hence
            // the 64-bit sum. The first digit is the most significant.
            uint64_t v = 0;
            for (int i = 0; i < 5; ++i)
                v = v * 85 + digits[i];
            const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
            emit(bytes, 4);
            have = 0;
        }
    }
    // A group cut short by a full buffer is read again from its digits next time.
    if (have > 0 && !f->done) {
        // Cannot happen: groups end only at a boundary above, since the loop stops only when the
        // buffer is full right after a whole group.
    }
    return deliver(f, n);
}

// ---- LZW ----

struct LzwFilter {
    Filter f;
    // width is the current code size in bits, nextCode the table entry to be filled next, and
    // threshold the highest nextCode that still uses this width.
    int width, nextCode, threshold, earlyChange;
    // previous and firstByte describe the last string written; the next table entry is built from
    // them.
    int previous;
    uint8_t firstByte;
    uint32_t bits;
    int bitCount;
    bool started;
    // Entry i, from 258 up, is the string of prefix[i] followed by suffix[i]. prefix[i] is always
    // a lower code than i, so following the chain ends at a plain byte.
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t stack[4096];
    int stackTop; // bytes of the current string still waiting, in stack[0..stackTop) reversed
};

void lzwReset(LzwFilter *z)
{
    z->width = 9;
    z->nextCode = 258;
    // With earlyChange 1 the limit is 510, so codes widen to 10 bits once nextCode reaches 511;
    // with 0 they widen at 512.
    z->threshold = 511 - z->earlyChange;
}

// The next code, or -1 at the end of the source.
int lzwCode(LzwFilter *z)
{
    // Codes are packed from the high bit down. At most 11 bits are held when another byte is
    // added, so the 32-bit store never loses unread bits; used ones simply shift out at the top.
    // With 16 bits held and width 9, the upper 9 form the code and 7 remain.
    while (z->bitCount < z->width) {
        const int c = Stream_getc(z->f.source);
        if (c == -1)
            return -1;
        z->bits = (z->bits << 8) | uint32_t(c);
        z->bitCount += 8;
    }
    const int code = int((z->bits >> (z->bitCount - z->width)) & ((1u << z->width) - 1));
    z->bitCount -= z->width;
    return code;
}

// Pushes the string of code (reversed) onto the stack; returns its first byte.
uint8_t lzwPush(LzwFilter *z, int code)
{
    // Following the chain yields the string's last byte first, which is why lzwFill pops the stack
    // to write it in order.
    while (code >= 258) {
        z->stack[z->stackTop++] = z->suffix[code];
        code = z->prefix[code];
    }
    z->stack[z->stackTop++] = uint8_t(code);
    return uint8_t(code);
}

int lzwFill(Stream *s)
{
    auto *z = reinterpret_cast<LzwFilter *>(s);
    Filter *f = &z->f;
    size_t n = 0;
    for (;;) {
        // The stack is emptied before another code is read, so a string longer than the room left
        // continues in the next fill and a push always starts on an empty stack.
        while (z->stackTop > 0 && n < kOut)
            f->out[n++] = z->stack[--z->stackTop];
        if (n == kOut || f->done || s->pendingError)
            break;
        int code = lzwCode(z);
        if (code == -1) {
            endData(f);
            break;
        }
        // Data may start without a clear code, as the opener has already reset the table. The
        // first code after a start or a clear has no predecessor, so it adds no table entry.
        if (!z->started || code == 256) {
            if (code == 256)
                lzwReset(z);
            // The reset comes before this read because the code after a clear is 9 bits wide
            // again. Repeated clear codes are skipped.
            while (code == 256)
                code = lzwCode(z);
            if (code == -1) {
                endData(f);
                break;
            }
            z->started = true;
            if (code == 257) {
                f->done = true;
                break;
            }
            // The table is empty here, so only a plain byte is valid.
            if (code >= z->nextCode) {
                s->pendingError = STREAM_ERR_LZW;
                f->done = true;
                break;
            }
            z->firstByte = lzwPush(z, code);
            z->previous = code;
            continue;
        }
        if (code == 257) {
            f->done = true;
            break;
        }
        // With all 4096 entries used, only the clear and end codes are accepted. A code above
        // nextCode names a string that cannot exist yet.
        if (z->nextCode >= 4096 || code > z->nextCode) {
            s->pendingError = STREAM_ERR_LZW;
            f->done = true;
            break;
        }
        uint8_t first;
        // The code may name the very entry about to be made. If the previous string was "ab", the
        // result is "aba"; the repeated byte is pushed first so that it comes out last.
        if (code == z->nextCode) {
            // The previous string followed by its own first byte.
            z->stack[z->stackTop++] = z->firstByte;
            first = lzwPush(z, z->previous);
        } else {
            first = lzwPush(z, code);
        }
        // The new entry is the previous string plus the first byte of the current one, so previous
        // must not be updated until this is stored.
        z->prefix[z->nextCode] = uint16_t(z->previous);
        z->suffix[z->nextCode] = first;
        z->nextCode++;
        if (z->nextCode > z->threshold && z->width < 12) {
            z->width++;
            z->threshold = (1 << z->width) - 1 - z->earlyChange;
        }
        z->firstByte = first;
        z->previous = code;
    }
    return deliver(f, n);
}

// ---- RunLength ----

struct RunFilter {
    Filter f;
    // Both counters outlive a fill, so a run cut by a full buffer goes on in the next one.
    int literalLeft; // bytes of a literal run still to copy
    int repeatLeft;  // repetitions still to write
    uint8_t repeatByte;
};

void runEnd(RunFilter *r)
{
    r->f.done = true;
    // Reached at the 128 marker as well as at the end of the source, so pendingError is never zero
    // once a run-length stream has ended.
    if (!r->f.base.pendingError) {
        const int e = Stream_takeError(r->f.source);
        r->f.base.pendingError = e ? e : STREAM_ERR_RUNLENGTH_END;
    }
}

int runFill(Stream *s)
{
    auto *r = reinterpret_cast<RunFilter *>(s);
    Filter *f = &r->f;
    size_t n = 0;
    while (n < kOut && !f->done && !s->pendingError) {
        if (r->repeatLeft > 0) {
            while (r->repeatLeft > 0 && n < kOut) {
                f->out[n++] = r->repeatByte;
                r->repeatLeft--;
            }
            continue;
        }
        if (r->literalLeft > 0) {
            Stream *src = f->source;
            // Literal bytes are copied straight from the source's window, which is refilled only
            // when empty, since a refill replaces it.
            if (src->cur >= src->end && Stream_waitData(src, 0) <= 0) {
                runEnd(r);
                break;
            }
            size_t take = size_t(src->end - src->cur);
            if (take > size_t(r->literalLeft))
                take = size_t(r->literalLeft);
            if (take > kOut - n)
                take = kOut - n;
            std::memcpy(f->out + n, src->cur, take);
            src->cur += take;
            n += take;
            r->literalLeft -= int(take);
            continue;
        }
        const int L = Stream_getc(f->source);
        if (L == -1 || L == 128) {
            runEnd(r);
            break;
        }
        // Lengths 0 to 127 mean 1 to 128 literal bytes. 129 to 255 mean 128 down to 2 copies of
        // the next byte: 254 gives 3.
        if (L < 128) {
            r->literalLeft = L + 1;
        } else {
            const int b = Stream_getc(f->source);
            if (b == -1) {
                runEnd(r);
                break;
            }
            r->repeatByte = uint8_t(b);
            r->repeatLeft = 257 - L;
        }
    }
    return deliver(f, n);
}

// ---- Flate ----

struct FlateFilter {
    Filter f;
    Inflater *inflater;
};

int flateFill(Stream *s)
{
    auto *fl = reinterpret_cast<FlateFilter *>(s);
    Filter *f = &fl->f;
    size_t n = 0;
    while (n < kOut && !f->done && !s->pendingError) {
        Stream *src = f->source;
        if (src->cur >= src->end && Stream_waitData(src, 0) <= 0) {
            endData(f);
            break;
        }
        // Inflater_inflate takes the space available in these two counters and leaves in them what
        // it did not use; the differences below move the cursors. Input after the end of the
        // compressed data thus stays unread in the source.
        size_t inLeft = size_t(src->end - src->cur);
        size_t outLeft = kOut - n;
        const size_t inBefore = inLeft, outBefore = outLeft;
        int finished = 0;
        const int e = Inflater_inflate(src->cur, &inLeft, f->out + n, &outLeft, &finished, fl->inflater);
        src->cur += inBefore - inLeft;
        n += outBefore - outLeft;
        if (e || finished) {
            f->done = true;
            // Only error 1, the value the openers here return when memory runs out, is passed on.
            // Other inflate errors end the data quietly after the bytes already decoded.
            if (e == 1)
                s->pendingError = 1;
            if (inLeft == 0 && !s->pendingError)
                s->pendingError = Stream_takeError(src);
            break;
        }
        if (inBefore == inLeft && outBefore == outLeft) {
            // No progress with input available: corrupt data ends here without an error.
            f->done = true;
            break;
        }
    }
    return deliver(f, n);
}

void flateClose(Stream *s)
{
    auto *fl = reinterpret_cast<FlateFilter *>(s);
    // The inflater goes first because its pointer is kept in the record.
    Inflater_destroy(fl->inflater);
    Pal_Mem_free(fl);
}

} // namespace

int Stream_openAsciiHexDecode(Stream *source, Stream **out)
{
    auto *f = openFilter<HexFilter>(source, hexFill, closeRecord);
    *out = f ? &f->f.base : nullptr;
    return f ? 0 : 1;
}

int Stream_openAscii85Decode(Stream *source, Stream **out)
{
    auto *f = openFilter<A85Filter>(source, a85Fill, closeRecord);
    *out = f ? &f->f.base : nullptr;
    return f ? 0 : 1;
}

int Stream_openLzwDecode(Stream *source, Stream **out, int earlyChange)
{
    auto *z = openFilter<LzwFilter>(source, lzwFill, closeRecord);
    *out = nullptr;
    if (!z)
        return 1;
    // Must be set before lzwReset, which derives the first threshold from it.
    z->earlyChange = earlyChange ? 1 : 0;
    lzwReset(z);
    *out = &z->f.base;
    return 0;
}

int Stream_openRunLengthDecode(Stream *source, Stream **out)
{
    auto *f = openFilter<RunFilter>(source, runFill, closeRecord);
    *out = f ? &f->f.base : nullptr;
    return f ? 0 : 1;
}

int Stream_openFlateDecode(Stream *source, Stream **out)
{
    *out = nullptr;
    auto *fl = openFilter<FlateFilter>(source, flateFill, flateClose);
    if (!fl)
        return 1;
    const int e = Inflater_createZlib(&fl->inflater);
    if (e) {
        // Freed directly, since flateClose would also destroy an inflater that was not created.
        Pal_Mem_free(fl);
        return e;
    }
    *out = &fl->f.base;
    return 0;
}
