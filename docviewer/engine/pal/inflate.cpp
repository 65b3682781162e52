// Inflating deflate data over zlib, with zlib's memory from the engine allocator. The gzip
// header is skipped here and the rest handed to zlib as raw deflate data.
#include "inflate.h"
#include "pal_mem.h"

#include <zlib.h>
#include <cstring>

struct Inflater {
    z_stream z;
    int headerState; /* 0 to 5; 5: header done (or none) */
    uint8_t flags;
    uint32_t count;
    uint32_t extraLength;
};

namespace {

enum { HEADER_DONE = 5, GZ_EXTRA = 4, GZ_NAME = 8, GZ_COMMENT = 16, GZ_HCRC = 2 };

voidpf zAlloc(voidpf, uInt items, uInt size)
{
    return Pal_Mem_calloc(items, size);
}
void zFree(voidpf, voidpf p)
{
    Pal_Mem_free(p);
}

int create(Inflater **out, int windowBits, int headerState)
{
    *out = nullptr;
    Inflater *inf = static_cast<Inflater *>(Pal_Mem_calloc(1, sizeof(Inflater)));
    if (!inf)
        return 1;
    inf->z.zalloc = zAlloc;
    inf->z.zfree = zFree;
    inf->headerState = headerState;
    int rc = inflateInit2(&inf->z, windowBits);
    if (rc != Z_OK) {
        Pal_Mem_free(inf);
        return rc == Z_MEM_ERROR ? 1 : INFLATE_INIT_FAILED;
    }
    *out = inf;
    return 0;
}

// Consumes gzip header bytes; true once the header is done.
bool skipHeader(Inflater *inf, const uint8_t **src, size_t *left)
{
    while (inf->headerState < HEADER_DONE && *left) {
        uint8_t b = **src;
        switch (inf->headerState) {
        case 0: /* ten fixed bytes; the fourth holds the flags */
            if (inf->count == 3)
                inf->flags = b;
            if (++inf->count == 10) {
                inf->count = 0;
                inf->headerState = 1;
            }
            break;
        case 1: /* extra field: two length bytes, then that many */
            if (!(inf->flags & GZ_EXTRA)) {
                inf->headerState = 2;
                continue;
            }
            if (inf->count < 2)
                inf->extraLength |= (uint32_t)b << (8 * inf->count);
            inf->count++;
            if (inf->count >= 2 && inf->count - 2 == inf->extraLength) {
                inf->count = 0;
                inf->headerState = 2;
            }
            break;
        case 2: /* file name up to a zero byte */
            if (!(inf->flags & GZ_NAME)) {
                inf->headerState = 3;
                continue;
            }
            if (b == 0)
                inf->headerState = 3;
            break;
        case 3: /* comment up to a zero byte */
            if (!(inf->flags & GZ_COMMENT)) {
                inf->headerState = 4;
                continue;
            }
            if (b == 0)
                inf->headerState = 4;
            break;
        case 4: /* header check */
            if (!(inf->flags & GZ_HCRC)) {
                inf->headerState = HEADER_DONE;
                continue;
            }
            if (++inf->count == 2) {
                inf->count = 0;
                inf->headerState = HEADER_DONE;
            }
            break;
        }
        ++*src;
        --*left;
    }
    // A header whose last part was empty ends without another byte.
    while (inf->headerState < HEADER_DONE && inf->headerState > 0) {
        if (inf->headerState == 1 && !(inf->flags & GZ_EXTRA))
            inf->headerState = 2;
        else if (inf->headerState == 2 && !(inf->flags & GZ_NAME))
            inf->headerState = 3;
        else if (inf->headerState == 3 && !(inf->flags & GZ_COMMENT))
            inf->headerState = 4;
        else if (inf->headerState == 4 && !(inf->flags & GZ_HCRC))
            inf->headerState = HEADER_DONE;
        else
            break;
    }
    return inf->headerState == HEADER_DONE;
}

} // namespace

int Inflater_createZlib(Inflater **out) { return create(out, 15, HEADER_DONE); }
int Inflater_createRaw(Inflater **out) { return create(out, -15, HEADER_DONE); }
int Inflater_createGzip(Inflater **out) { return create(out, -15, 0); }

int Inflater_inflate(const uint8_t *src, size_t *srcLeft, uint8_t *dst, size_t *dstLeft, int *finished,
                     Inflater *inf)
{
    *finished = 0;
    if (!inf || !srcLeft || !dstLeft) {
        *finished = 1;
        return INFLATE_BAD_ARGUMENT;
    }
    if (!skipHeader(inf, &src, srcLeft))
        return 0; /* the rest of the header comes with the next call */
    inf->z.next_in = const_cast<Bytef *>(src);
    inf->z.avail_in = (uInt)*srcLeft;
    inf->z.next_out = dst;
    inf->z.avail_out = (uInt)*dstLeft;
    int rc = inflate(&inf->z, Z_SYNC_FLUSH);
    *srcLeft = inf->z.avail_in;
    *dstLeft = inf->z.avail_out;
    switch (rc) {
    case Z_STREAM_END:
        *finished = 1;
        return 0;
    case Z_OK:
        return 0;
    case Z_BUF_ERROR:
        // No progress was possible: more input or more room is needed, which is not an error
        // of the data; the caller decides whether the input has run out.
        return 0;
    case Z_MEM_ERROR:
        *finished = 1;
        return 1;
    default:
        *finished = 1;
        return INFLATE_FAILED;
    }
}

int Inflater_reset(Inflater *inf)
{
    if (!inf)
        return 0;
    return inflateReset(&inf->z) == Z_OK ? 0 : INFLATE_RESET_FAILED;
}

int Inflater_destroy(Inflater *inf)
{
    if (!inf)
        return 0;
    int rc = inflateEnd(&inf->z) == Z_OK ? 0 : INFLATE_END_FAILED;
    Pal_Mem_free(inf);
    return rc;
}

int Pal_inflateBuffer(const uint8_t *src, size_t srcLength, uint8_t *dst, size_t dstSize)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    z.zalloc = zAlloc;
    z.zfree = zFree;
    int rc = inflateInit(&z);
    if (rc != Z_OK)
        return rc == Z_MEM_ERROR ? 1 : INFLATE_FAILED;
    z.next_in = const_cast<Bytef *>(src);
    z.avail_in = (uInt)srcLength;
    z.next_out = dst;
    z.avail_out = (uInt)dstSize;
    rc = inflate(&z, Z_FINISH);
    int end = inflateEnd(&z);
    if (rc == Z_MEM_ERROR)
        return 1;
    // Only a complete stream is a success: a cut-off one is reported, not passed on as data.
    if (rc != Z_STREAM_END || end != Z_OK)
        return INFLATE_FAILED;
    return 0;
}

int Pal_inflateAll(const uint8_t *src, size_t srcLength, uint8_t **out, size_t *outLength)
{
    if (!src || !srcLength || !out || !outLength)
        return INFLATE_BAD_ARGUMENT;
    Inflater *inf = nullptr;
    int rc = Inflater_createRaw(&inf);
    if (rc)
        return rc;
    size_t capacity = srcLength + srcLength % 8;
    uint8_t *buf = static_cast<uint8_t *>(Pal_Mem_malloc(capacity));
    if (!buf) {
        Inflater_destroy(inf);
        return 1;
    }
    size_t produced = 0;
    int finished = 0;
    while (!finished) {
        if (produced == capacity) {
            size_t grown = capacity + capacity / 2;
            grown += grown % 8;
            uint8_t *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(buf, grown));
            if (!bigger) {
                rc = 1;
                break;
            }
            buf = bigger;
            capacity = grown;
        }
        size_t srcLeft = srcLength, dstLeft = capacity - produced;
        rc = Inflater_inflate(src, &srcLeft, buf + produced, &dstLeft, &finished, inf);
        size_t made = capacity - produced - dstLeft;
        produced += made;
        bool consumedAny = srcLeft != srcLength;
        src += srcLength - srcLeft;
        srcLength = srcLeft;
        if (rc)
            break;
        // Room left but no progress: the input ran out before the end of the stream (a cut-off
        // stream is not a success) or zlib is stuck.
        if (!finished && dstLeft > 0 && (srcLength == 0 || (!consumedAny && made == 0))) {
            rc = INFLATE_FAILED;
            break;
        }
    }
    Inflater_destroy(inf);
    if (rc) {
        Pal_Mem_free(buf);
        return rc;
    }
    *out = buf;
    *outLength = produced;
    return 0;
}

int Inflate_start(void)
{
    return 0;
}

void Inflate_stop(void) {}

