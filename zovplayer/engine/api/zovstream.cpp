/*
 * Walks a movie image with a cursor that mixes whole-byte reads and bit fields, taking bits from
 * the top of each byte down. The record readers for rectangles, matrices, colour transforms and
 * tags are built on these reads, so the order of calls is the file layout itself. A compressed
 * image must go through inflation before the cursor can walk it. The two image-level functions at
 * the end do this themselves, then release the unpacked copy if one was made.
 */
#include "zovstream.h"

#include "zovengine.h"
#include "zovport.h"

#include <zlib.h>

// The stream borrows the bytes, so they must outlive it and any string pointer it hands out. Reads
// are bounded by limit; tagEnd is only recorded here.
void ZovStreamInit(ZovStream *s, const uint8_t *data, int32_t pos, int32_t tagEnd, int32_t limit)
{
    s->data = data;
    s->pos = pos;
    s->bitBuf = 0;
    s->bitCount = 0;
    s->tagStart = pos;
    s->tagEnd = tagEnd;
    s->tagCode = 0;
    s->limit = limit;
}

/* Reads beyond the bytes present give 0 so a damaged record cannot read outside the image. */
static inline uint32_t byteAt(ZovStream *s)
{
    uint32_t v = (s->pos >= 0 && s->pos < s->limit) ? s->data[s->pos] : 0;
    s->pos++;
    return v;
}

uint32_t ZovStreamU8(ZovStream *s)
{
    // The byte behind any unread bits was already counted in pos, so clearing the count is enough
    // to move to the next whole byte.
    s->bitCount = 0;
    return byteAt(s);
}

uint32_t ZovStreamU16(ZovStream *s)
{
    s->bitCount = 0;
    // The low byte is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated.
    uint32_t lo = byteAt(s);
    return lo | byteAt(s) << 8;
}

uint32_t ZovStreamU32(ZovStream *s)
{
    uint32_t lo = ZovStreamU16(s);
    return lo | ZovStreamU16(s) << 16;
}

void ZovStreamSkip(ZovStream *s, int32_t n)
{
    s->bitCount = 0;
    s->pos += n;
}

void ZovStreamAlign(ZovStream *s) { s->bitCount = 0; }

uint32_t ZovStreamBits(ZovStream *s, int n)
{
    uint32_t v = 0;
    while (n > 0) {
        if (s->bitCount == 0) {
            s->bitBuf = byteAt(s);
            s->bitCount = 8;
        }
        // A field may span bytes. With 0xAC 0x80, reading 5 bits gives 21; reading 4 more takes
        // the last three bits (4), then one bit of the next byte, giving 4 * 2 + 1 = 9.
        int take = n < s->bitCount ? n : s->bitCount;
        uint32_t part = (s->bitBuf >> (s->bitCount - take)) & ((1u << take) - 1);
        v = (take == 32) ? part : (v << take) | part;
        s->bitCount -= take;
        n -= take;
    }
    return v;
}

int32_t ZovStreamSBits(ZovStream *s, int n)
{
    // A zero width is valid and consumes nothing; it must leave before the sign test, which would
    // shift by -1.
    if (n <= 0)
        return 0;
    uint32_t v = ZovStreamBits(s, n);
    // Copies the sign bit upwards: 5 bits 11110 read as 30 and become -2. A width of 32 needs no
    // extension, and shifting by 32 would be undefined.
    if (n < 32 && (v & (1u << (n - 1))))
        v |= ~0u << n;
    return (int32_t)v;
}

void ZovStreamRect(ZovStream *s, ZovRect *r)
{
    ZovStreamAlign(s);
    int n = (int)ZovStreamBits(s, 5);
    r->xmin = ZovStreamSBits(s, n);
    r->xmax = ZovStreamSBits(s, n);
    r->ymin = ZovStreamSBits(s, n);
    r->ymax = ZovStreamSBits(s, n);
    ZovStreamAlign(s);
}

void ZovStreamMatrix(ZovStream *s, ZovMatrix *m)
{
    ZovStreamAlign(s);
    // The first two pairs are optional and keep their identity values when their flag bit is 0;
    // the translation is always stored.
    ZovMatrixIdentity(m);
    if (ZovStreamBits(s, 1)) {
        int n = (int)ZovStreamBits(s, 5);
        m->a = ZovStreamSBits(s, n);
        m->d = ZovStreamSBits(s, n);
    }
    if (ZovStreamBits(s, 1)) {
        int n = (int)ZovStreamBits(s, 5);
        m->b = ZovStreamSBits(s, n);
        m->c = ZovStreamSBits(s, n);
    }
    int n = (int)ZovStreamBits(s, 5);
    m->tx = ZovStreamSBits(s, n);
    m->ty = ZovStreamSBits(s, n);
    ZovStreamAlign(s);
}

void ZovStreamCxform(ZovStream *s, ZovColorTransform *t, int withAlpha)
{
    ZovStreamAlign(s);
    ZovColorTransformInit(t);
    int flags = (int)ZovStreamBits(s, 2);
    int n = (int)ZovStreamBits(s, 4);
    /* Stored red, green, blue (alpha); kept as alpha, red, green, blue. */
    static const int order[4] = {1, 2, 3, 0};
    int k = withAlpha ? 4 : 3;
    // All multipliers precede all addends in the data, and both share the width n.
    if (flags & 1)
        for (int i = 0; i < k; ++i) t->mul[order[i]] = (int16_t)ZovStreamSBits(s, n);
    if (flags & 2)
        for (int i = 0; i < k; ++i) t->add[order[i]] = (int16_t)ZovStreamSBits(s, n);
    ZovStreamAlign(s);
    t->flags = flags;
}

uint32_t ZovStreamColour(ZovStream *s, int withAlpha)
{
    // Red ends up in the lowest byte: 0x10 0x20 0x30 without alpha gives 0xFF302010.
    uint32_t r = ZovStreamU8(s), g = ZovStreamU8(s), b = ZovStreamU8(s);
    uint32_t a = withAlpha ? ZovStreamU8(s) : 0xFF;
    return r | g << 8 | b << 16 | a << 24;
}

// Returns a pointer into the image, not a copy, or null if no terminator comes before limit.
const char *ZovStreamString(ZovStream *s)
{
    ZovStreamAlign(s);
    int32_t start = s->pos;
    while (s->pos < s->limit && s->data[s->pos])
        s->pos++;
    if (s->pos >= s->limit)
        return NULL;
    s->pos++;
    return (const char *)s->data + start;
}

// On success pos is at the tag body, and the caller must move on to tagEnd. If the header or body
// does not fit within limit, returns -1 with pos back at the header, so the same tag can be tried
// again with a larger limit.
int ZovStreamReadTagHeader(ZovStream *s, int32_t limit)
{
    ZovStreamAlign(s);
    s->tagStart = s->pos;
    if (limit - s->pos < 2)
        return -1;
    uint32_t h = ZovStreamU16(s);
    // The low six bits hold the length and the rest the code: 0x0045 is code 1 with 5 bytes. A
    // length of 0x3F means a 32-bit length follows.
    uint32_t len = h & 0x3F;
    if (len == 0x3F) {
        if (limit - s->pos < 4) {
            s->pos = s->tagStart;
            return -1;
        }
        len = ZovStreamU32(s);
    }
    // Summed in 64 bits, since a 32-bit length could overflow the position.
    int64_t end = (int64_t)s->pos + len;
    if (end > limit) {
        s->pos = s->tagStart;
        return -1;
    }
    s->tagEnd = (int32_t)end;
    s->tagCode = (int32_t)(h >> 6);
    return s->tagCode;
}

static uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// An image without the compressed signature is returned as is, so callers must compare *out with
// image before freeing it. *length changes only when a new buffer is made.
int ZovInflateImage(const uint8_t *image, uint8_t **out, int *length)
{
    if (!image || !out || !length)
        return 0;
    *out = (uint8_t *)image;
    if (*length < 8 || image[0] != 'Z' || image[1] != 'O' || image[2] != 'C' || image[3] != 5)
        return 1;
    uint32_t total = le32(image + 4);
    /* The declared length sizes the buffer: refuse anything that cannot hold the header and
     * movie header, or that is beyond what a phone animation can be. */
    if (total <= 28 || total > (uint32_t)ZovImageMaxLength)
        return 0;
    uint8_t *buf = (uint8_t *)ZovPortMalloc(total);
    if (!buf) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        return 0;
    }
    ZovPortMemZero(buf, total);
    // The first eight bytes lie outside the zlib stream and count towards the declared length.
    ZovPortMemCpy(buf, image, 8);
    z_stream z;
    ZovPortMemZero(&z, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        ZovPortFree(buf);
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        return 0;
    }
    z.next_in = (Bytef *)image + 8;
    z.avail_in = (uInt)(*length - 8);
    z.next_out = buf + 8;
    z.avail_out = total - 8;
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Anything but a complete stream is refused, including one that needs more room than declared.
    if (rc != Z_STREAM_END) {
        if (rc == Z_MEM_ERROR)
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        ZovPortFree(buf);
        return 0;
    }
    // The copy takes the plain signature, which the check in ZovImageReadable requires.
    buf[0] = 'Z'; buf[1] = 'O'; buf[2] = 'V'; buf[3] = 5;
    *out = buf;
    *length = (int)total;
    return 1;
}

int ZovImageReadable(const uint8_t *image, int length)
{
    if (!image || length < 8)
        return 0;
    uint8_t *plain = NULL;
    int len = length;
    if (!ZovInflateImage(image, &plain, &len))
        return 0;
    int readable = 0;
    const uint32_t declared = le32(plain + 4);
    if (plain[0] == 'Z' && plain[1] == 'O' && plain[2] == 'V' && plain[3] <= 5 && declared > 28 &&
        declared <= (uint32_t)len) {
        ZovStream s;
        ZovRect frame;
        ZovStreamInit(&s, plain, 8, ZovStreamScanEnd, (int32_t)declared);
        ZovStreamRect(&s, &frame);
        ZovStreamU16(&s);
        ZovStreamU16(&s);
        int frames = 0, code;
        // Each header takes at least two bytes, so the walk must end: at code 0, or at -1 for a
        // tag that does not fit.
        while ((code = ZovStreamReadTagHeader(&s, (int32_t)declared)) > 0) {
            if (code == 1)
                frames++;
            s.pos = s.tagEnd;
        }
        readable = code == 0 && frames > 0;
    }
    if (plain != image)
        ZovPortFree(plain);
    return readable;
}

// The caller owns the returned text and frees it with ZovPortFree. Null covers an unknown line
// number, a missing line and a failed allocation.
uint16_t *ZovGetInfoString(const uint8_t *image, int length, int line)
{
    if (!image || length <= 0)
        return NULL;
    uint8_t *plain = NULL;
    int len = length;
    if (!ZovInflateImage(image, &plain, &len))
        return NULL;
    uint16_t *result = NULL;
    int want = line == 1 ? 0 : line == 3 ? 1 : line == 2 ? 2 : line == 4 ? 3 : -1;
    if (want >= 0 && len >= 22) {
        ZovStream s;
        ZovStreamInit(&s, plain, 20, ZovStreamScanEnd, len);
        if (ZovStreamReadTagHeader(&s, len) == 203) {
            int32_t end = s.tagEnd;
            int index = 0;
            int32_t start = s.pos;
            int32_t p = s.pos;
            int found = 0, last = 0;
            int32_t lineEnd = end;
            while (p + 1 < end) {
                uint16_t u = (uint16_t)(plain[p] | plain[p + 1] << 8);
                if (u == 10 || u == 0) {
                    // Tested before the terminator check, so a line ended by 0 can still be the
                    // wanted one.
                    if (index == want) { lineEnd = p; found = 1; break; }
                    if (u == 0) { last = 1; break; }
                    index++;
                    start = p + 2;
                }
                p += 2;
            }
            (void)last;
            // An empty fourth line gives null, while the other lines may return an empty string.
            if (found && !(want == 3 && lineEnd == start)) {
                int units = (lineEnd - start) / 2;
                result = (uint16_t *)ZovPortMalloc((size_t)(units + 1) * 2);
                if (!result) {
                    ZovPortReportError(NULL, ZovErrorGroup, ZovErrorStrings);
                } else {
                    for (int i = 0; i < units; ++i)
                        result[i] = (uint16_t)(plain[start + 2 * i] | plain[start + 2 * i + 1] << 8);
                    result[units] = 0;
                }
            }
        }
    }
    if (plain != image)
        ZovPortFree(plain);
    return result;
}
