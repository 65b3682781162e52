// Positioned text stream: the writer that builds it in a growable buffer and the reader that
// walks it again.
#include "edr_words.h"
#include "edr_node.h"
#include "pal_mem.h"

#include <cstring>

namespace {

// Packs positioned text into a byte stream and unpacks it again. Writers reserve worst-case room
// through ensureRoom and then emit through putByte and putChar, which check no bounds themselves;
// flushToNode pads the stream and stores it. On the way back Edr_TextStream_next takes operation
// bytes with readByte, updates position and spacing, and stops at the next run of characters. Both
// sides keep two cursors, a byte position and a count of 16-bit slots, and must advance them by
// the same rules, or bytes and characters get mixed up.
int deltaBytes(int32_t v)
{
    if (v == 0)
        return 0;
    if (v >= -128 && v <= 127)
        return 1;
    if (v >= -32768 && v <= 32767)
        return 2;
    return 3;
}

int32_t clampSpacing(int32_t v)
{
    // Out-of-range values become 0, not the nearest limit: 0x800000 and -0x800000 both give 0,
    // while 0x7FFFFF passes.
    return (v >= 0x800000 || v <= -0x800000) ? 0 : v;
}

// Room for `extra` more bytes beyond the slots in use.
int ensureRoom(Edr_WordBuffer *b, size_t extra)
{
    size_t need = 2 * b->length16 + extra;
    if (need <= b->capacity)
        return EDR_OK;
    // Rounds up to a multiple of 512 that lies above need: 600 gives 1024, and so does exactly
    // 512.
    size_t cap = (need / EDR_WORDBUFFER_INLINE + 1) * EDR_WORDBUFFER_INLINE;
    uint8_t *p;
    if (b->data == b->inlineData) {
        p = (uint8_t *)Pal_Mem_malloc(cap);
        if (p)
            memcpy(p, b->inlineData, 2 * b->length16);
    } else {
        p = (uint8_t *)Pal_Mem_realloc(b->data, cap);
    }
    if (!p)
        return EDR_NO_MEMORY;
    b->data = p;
    b->capacity = cap;
    return EDR_OK;
}

void putByte(Edr_WordBuffer *b, uint8_t v)
{
    // The byte cursor is either at the end of the used slots or on the free second half of an
    // earlier one. With ONE_CHAR written at offset 2, length is 3; the character takes 4 and 5,
    // the next byte fills 3, and length then jumps to 6.
    if (b->length == 2 * b->length16) {
        b->length16++;
        b->data[b->length++] = v;
        b->data[b->length] = 0; /* the slot's second half until something fills it */
    } else {
        b->data[b->length] = v;
        b->length = 2 * b->length16;
    }
}

void putChar(Edr_WordBuffer *b, char16_t c)
{
    size_t at = 2 * b->length16;
    // A pending half slot must stay where the byte cursor points, so the cursor moves along only
    // when there is none.
    bool atEnd = b->length == at;
    b->data[at] = (uint8_t)(c & 0xFF);
    b->data[at + 1] = (uint8_t)(c >> 8);
    b->length16++;
    if (atEnd)
        b->length = 2 * b->length16;
}

void putSpacing(Edr_WordBuffer *b, int shortOp, int32_t v)
{
    // The long form's code is the short one plus 1. Spacing 1 of 300 becomes the bytes 3, 1, 44;
    // 40000 needs the long form and becomes 4, 0, 156, 64.
    if ((int16_t)v == v) {
        putByte(b, (uint8_t)shortOp);
        putByte(b, (uint8_t)((v >> 8) & 0xFF));
        putByte(b, (uint8_t)(v & 0xFF));
    } else {
        putByte(b, (uint8_t)(shortOp + 1));
        putByte(b, (uint8_t)((v >> 16) & 0xFF));
        putByte(b, (uint8_t)((v >> 8) & 0xFF));
        putByte(b, (uint8_t)(v & 0xFF));
    }
}

} // namespace

// Until the first growth data points into the struct itself, so a buffer must not be copied or
// moved by plain assignment.
void Edr_WordBuffer_init(Edr_WordBuffer *b)
{
    memset(b, 0, sizeof *b);
    b->data = b->inlineData;
    b->capacity = EDR_WORDBUFFER_INLINE;
}

// Leaves the cursors and last values as they were; Edr_WordBuffer_init has to follow before the
// buffer is written again.
void Edr_WordBuffer_finalise(Edr_WordBuffer *b)
{
    if (!b)
        return;
    if (b->data && b->data != b->inlineData)
        Pal_Mem_free(b->data);
    b->data = b->inlineData;
    b->capacity = EDR_WORDBUFFER_INLINE;
}

int Edr_WordBuffer_addText(Edr_WordBuffer *b, int32_t x, int32_t y, const char16_t *text, size_t length)
{
    if (!b || (!text && length))
        return EDR_NULL_ARGUMENT;
    if (length == 0)
        return EDR_OK;
    // 64-bit differences, since two int32_t positions can lie further apart than int32_t holds.
    // After a dropped text lastX and lastY stay, so the next delta still counts from the last text
    // stored.
    int64_t dx = (int64_t)x - b->lastX, dy = (int64_t)y - b->lastY;
    if (dx < -EDR_WORDS_MAX_DELTA || dx > EDR_WORDS_MAX_DELTA || dy < -EDR_WORDS_MAX_DELTA || dy > EDR_WORDS_MAX_DELTA)
        return EDR_OK;
    bool eight = true;
    for (size_t i = 0; i < length && eight; i++)
        eight = text[i] >= 32 && text[i] <= 127;
    // Every single byte may open a slot of its own; characters take a slot each.
    size_t runs = eight ? 0 : (length + EDR_WORDS_MAX_RUN - 1) / EDR_WORDS_MAX_RUN;
    // Seven bytes cover the move (its code and up to three per axis), three more each run's
    // header. Five 16-bit characters reserve 2 * 10 + 10 + 2 = 32 bytes.
    size_t extra = 2 * (7 + 3 * runs) + 2 * length + 2;
    if (ensureRoom(b, extra))
        return EDR_NO_MEMORY;

    int xb = deltaBytes((int32_t)dx), yb = deltaBytes((int32_t)dy);
    // A move without delta bytes would have code 16, which is RUN8, so a one-byte x delta of 0 is
    // written instead. It cannot be left out: a code below 32 ends a preceding 8-bit run, which
    // would otherwise swallow this text.
    if (xb == 0 && yb == 0) {
        putByte(b, EDR_WORDS_MOVE + 1);
        putByte(b, 0);
    } else {
        // Moving by 300 and -5 takes two x bytes and one y byte: code 16 + 2 + 4 = 22, then 0x2C,
        // 0x01, 0xFB. Three bytes on both axes give 31, still below the text range.
        putByte(b, (uint8_t)(EDR_WORDS_MOVE + xb + 4 * yb));
        for (int i = 0; i < xb; i++)
            putByte(b, (uint8_t)(((uint32_t)dx >> (8 * i)) & 0xFF));
        for (int i = 0; i < yb; i++)
            putByte(b, (uint8_t)(((uint32_t)dy >> (8 * i)) & 0xFF));
    }

    if (eight) {
        for (size_t i = 0; i < length; i++)
            putByte(b, (uint8_t)text[i]);
    } else {
        // Longer texts follow as further runs at the same position.
        for (size_t done = 0; done < length;) {
            size_t n = length - done < EDR_WORDS_MAX_RUN ? length - done : (size_t)EDR_WORDS_MAX_RUN;
            if (n == 1) {
                putByte(b, EDR_WORDS_ONE_CHAR);
            } else if (n <= 255) {
                putByte(b, EDR_WORDS_RUN8);
                putByte(b, (uint8_t)n);
            } else {
                putByte(b, EDR_WORDS_RUN16);
                putByte(b, (uint8_t)(n & 0xFF));
                putByte(b, (uint8_t)(n >> 8));
            }
            for (size_t i = 0; i < n; i++)
                putChar(b, text[done + i]);
            done += n;
        }
    }
    b->lastX = x;
    b->lastY = y;
    return EDR_OK;
}

int Edr_WordBuffer_setSpacing(Edr_WordBuffer *b, int32_t spacing1, int32_t spacing2)
{
    if (!b)
        return EDR_NULL_ARGUMENT;
    spacing1 = clampSpacing(spacing1);
    spacing2 = clampSpacing(spacing2);
    if (spacing1 == b->spacing1 && spacing2 == b->spacing2)
        return EDR_OK;
    if (ensureRoom(b, 2 * 8 + 2))
        return EDR_NO_MEMORY;
    if (spacing1 != b->spacing1)
        putSpacing(b, EDR_WORDS_SPACING1, spacing1);
    if (spacing2 != b->spacing2)
        putSpacing(b, EDR_WORDS_SPACING2, spacing2);
    b->spacing1 = spacing1;
    b->spacing2 = spacing2;
    return EDR_OK;
}

int Edr_WordBuffer_finish(Edr_WordBuffer *b)
{
    if (!b)
        return EDR_NULL_ARGUMENT;
    // While a half slot is pending, length stops short of characters written after it. The pad
    // byte brings it to the end of the used slots, so that it covers the whole stream.
    if (b->length != 2 * b->length16)
        putByte(b, EDR_WORDS_PAD); /* fills the half slot: no growth needed */
    return EDR_OK;
}

int Edr_WordBuffer_flushToNode(Edr_Doc *doc, Edr_Node *parent, Edr_WordBuffer *b, int reset)
{
    if (!b)
        return EDR_NULL_ARGUMENT;
    if (b->length == 0)
        return EDR_OK;
    if (!doc || !parent)
        return EDR_NULL_ARGUMENT;
    Edr_WordBuffer_finish(b);
    int rc = Edr_Obj_insertNewByteData(doc, parent, EDR_POS_LAST_CHILD, nullptr, b->data, b->length);
    // Finalise comes first, because init overwrites the data pointer and would lose grown storage.
    // Without reset the text stays, and a later flush stores it again.
    if (reset) {
        Edr_WordBuffer_finalise(b);
        Edr_WordBuffer_init(b);
    }
    return rc;
}

/* ---- reader ---- */

namespace {

bool readByte(Edr_TextStream *r, uint8_t *out)
{
    if (r->pos >= r->length)
        return false;
    *out = r->data[r->pos];
    // Mirror of putByte: an even position opens the next slot, an odd one uses up the half slot
    // and jumps past the characters read since.
    if (r->pos == 2 * r->pos16) {
        r->pos16++;
        r->pos++;
    } else {
        r->pos = 2 * r->pos16;
    }
    return true;
}

bool readChar(Edr_TextStream *r, char16_t *out)
{
    size_t at = 2 * r->pos16;
    if (at + 2 > r->length)
        return false;
    *out = (char16_t)(r->data[at] | (r->data[at + 1] << 8));
    bool atEnd = r->pos == at;
    r->pos16++;
    if (atEnd)
        r->pos = 2 * r->pos16;
    return true;
}

int reserve(Edr_TextStream *r, size_t n)
{
    if (n <= r->charCapacity)
        return EDR_OK;
    size_t cap = n < 64 ? 64 : n;
    char16_t *p = (char16_t *)Pal_Mem_realloc(r->chars, cap * sizeof(char16_t));
    if (!p)
        return EDR_NO_MEMORY;
    r->chars = p;
    r->charCapacity = cap;
    return EDR_OK;
}

// Signed value of `n` bytes (0 to 3): spacing values come high byte first, move deltas low first.
bool readSigned(Edr_TextStream *r, int n, bool highFirst, int32_t *out)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        uint8_t c;
        if (!readByte(r, &c))
            return false;
        v = highFirst ? (v << 8) | c : v | (uint32_t)c << (8 * i);
    }
    // Carries the short value's sign bit up to bit 31 and back: 0xFB with n = 1 shifts by 24 and
    // gives -5. n = 0 is kept out, as a shift by 32 is undefined.
    int shift = 32 - 8 * n;
    *out = n ? (int32_t)(v << shift) >> shift : 0;
    return true;
}

} // namespace

// Borrows data without copying it, so the bytes must outlive the reader. Null data reads as an
// empty stream.
void Edr_TextStream_init(Edr_TextStream *r, const uint8_t *data, size_t length)
{
    memset(r, 0, sizeof *r);
    r->data = data;
    r->length = data ? length : 0;
}

void Edr_TextStream_finalise(Edr_TextStream *r)
{
    if (!r)
        return;
    Pal_Mem_free(r->chars);
    r->chars = nullptr;
    r->charCapacity = 0;
    r->count = 0;
}

// Loops over moves and spacings, which change the reader's state, until a run can be returned. A
// stream cut off inside an operation ends like a complete one, with count 0.
int Edr_TextStream_next(Edr_TextStream *r)
{
    r->count = 0;
    for (;;) {
        uint8_t op;
        if (!readByte(r, &op))
            return EDR_OK;
        size_t n = 0;
        switch (op) {
        case EDR_WORDS_ONE_CHAR:
            n = 1;
            break;
        case EDR_WORDS_RUN16: {
            uint8_t lo, hi;
            if (!readByte(r, &lo) || !readByte(r, &hi))
                return EDR_OK;
            n = (size_t)lo | ((size_t)hi << 8);
            break;
        }
        case EDR_WORDS_RUN8: {
            uint8_t c;
            if (!readByte(r, &c))
                return EDR_OK;
            n = c;
            break;
        }
        case EDR_WORDS_SPACING1:
        case EDR_WORDS_SPACING1_LONG:
        case EDR_WORDS_SPACING2:
        case EDR_WORDS_SPACING2_LONG: {
            int32_t v;
            bool longForm = op == EDR_WORDS_SPACING1_LONG || op == EDR_WORDS_SPACING2_LONG;
            if (!readSigned(r, longForm ? 3 : 2, true, &v))
                return EDR_OK;
            (op <= EDR_WORDS_SPACING1_LONG ? r->spacing1 : r->spacing2) = v;
            continue;
        }
        default:
            // Code 16 does not get here; RUN8 caught it above.
            if (op > EDR_WORDS_MOVE && op < 32) {
                int32_t dx, dy;
                if (!readSigned(r, op & 3, false, &dx) || !readSigned(r, (op >> 2) & 3, false, &dy))
                    return EDR_OK;
                // Writers place text downwards, the drawing side counts y upwards.
                r->x += dx;
                r->y -= dy;
                continue;
            }
            if (op >= 32) {
                if (reserve(r, 16))
                    return EDR_NO_MEMORY;
                r->chars[r->count++] = op;
                // The next byte always sits at the cursor, whichever half of a slot it fills.
                while (r->pos < r->length && r->data[r->pos] > 31) {
                    uint8_t c;
                    readByte(r, &c);
                    if (r->count == r->charCapacity && reserve(r, r->charCapacity * 2))
                        return EDR_NO_MEMORY;
                    r->chars[r->count++] = c;
                }
                return EDR_OK;
            }
            continue; /* padding and unused codes */
        }
        // An empty run is skipped, since returning count 0 would look like the end of the stream.
        if (n == 0)
            continue;
        if (reserve(r, n))
            return EDR_NO_MEMORY;
        for (size_t i = 0; i < n; i++) {
            if (!readChar(r, &r->chars[i])) {
                r->count = 0;
                return EDR_OK;
            }
        }
        r->count = n;
        return EDR_OK;
    }
}
