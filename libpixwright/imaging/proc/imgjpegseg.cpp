/* JPEG segment tools: walking marker segments on engine streams, the Exif thumbnail, a JPEG saved
 * behind a fresh Exif header, and FPXR data in APP2 segments. */
#include "imgjpegseg.h"

#include <stdlib.h>
#include <string.h>

#include "imggeom.h"
#include "jpegexif.h"

// Edits JPEG files at the level of their marker segments, leaving the compressed data as it is.
// The FPXR functions first find the place behind the leading APP0 and APP1 segments, then read,
// drop or replace the APP2 run that starts there; the helpers work from the stream's current
// position, so that order matters. The Exif reader follows offsets to the embedded thumbnail. The
// save path encodes thumbnail and picture in turn through the same stream, keeps both in memory,
// and then writes a new header followed by the picture's tables and scan data.
enum {
    SEEK_FROM_START = 0,
    SEEK_FROM_END = 1,
    SEEK_FROM_HERE = 2,
    COPY_PIECE = 4096,
    WRITE_PIECE = 32768,
    FPXR_FIRST_EXTRA = 28,
    EMBEDDED_LOOK = 1024,
    JPEG_TYPE = 2,
};

static const uint8_t kFpxrId[6] = {'F', 'P', 'X', 'R', 0, 0};

// A short read counts as failure but has still moved the stream, so callers that need the old
// position note it first and seek back.
static int readExact(ImgStream *s, uint8_t *buf, int32_t n) { return ImgStream_Read(s, buf, n) == n; }
static int writeExact(ImgStream *s, const uint8_t *buf, int32_t n) { return n == 0 || ImgStream_Write(s, buf, n) == n; }
static int32_t be16(const uint8_t *p) { return p[0] << 8 | p[1]; }

// A single read may deliver less than asked, so this goes on until count bytes are there or a read
// gives nothing. A result below count therefore means the end of the data or a failed read.
int32_t ImgStream_ReadBlock(ImgStream *s, uint8_t *buffer, int32_t count)
{
    int32_t total = 0;
    while (total < count) {
        int32_t want = count - total > COPY_PIECE ? COPY_PIECE : count - total;
        int32_t got = ImgStream_Read(s, buffer + total, want);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// Copies from and to the current positions; 10000 bytes go as 4096, 4096 and 1808. A source that
// ends early is an error, while a count of zero or less copies nothing and succeeds.
int ImgStream_CopyBytes(ImgStream *src, ImgStream *dst, int32_t count)
{
    uint8_t *buf = (uint8_t *)malloc(COPY_PIECE);
    if (!buf)
        return IMG_ERR_NOMEM;
    int rc = 0;
    while (count > 0) {
        int32_t want = count > COPY_PIECE ? COPY_PIECE : count;
        int32_t got = ImgStream_Read(src, buf, want);
        if (got <= 0 || !writeExact(dst, buf, got)) {
            rc = IMG_ERR_CODEC;
            break;
        }
        count -= got;
    }
    free(buf);
    return rc;
}

// Gives APP0 to APP15 the classes 1 to 16, so 0xE1 is 2. Classes 18 to 22 are the markers at which
// ImgJpeg_WriteFromFirstTable starts copying, and 23 stands for whatever is not listed.
int ImgJpeg_MarkerClass(const uint8_t *m)
{
    if (!m || m[0] != 0xFF)
        return 23;
    switch (m[1]) {
    case 0xD8: return 0;
    case 0xFE: return 17;
    case 0xDB: return 18;
    case 0xC4: return 19;
    case 0xDD: return 20;
    case 0xC0: return 21;
    case 0xDA: return 22;
    default: return m[1] >= 0xE0 && m[1] <= 0xEF ? m[1] - 0xE0 + 1 : 23;
    }
}

/* Skips the segment whose marker was just read: its big-endian length counts itself. */
static int skipSegment(ImgStream *s)
{
    uint8_t l[2];
    // A length below 2 could not hold its own field and would make the seek go backwards.
    if (!readExact(s, l, 2) || be16(l) < 2)
        return 0;
    return ImgStream_Seek(s, SEEK_FROM_HERE, be16(l) - 2) == 0;
}

// Returns the offset behind SOI and the run of APP0 and APP1 segments, and leaves the stream
// there. SOI and an APP0 of length 16 give 2 + 2 + 16 = 20. A segment that can't be skipped ends
// the run at its own marker; -1 means there is no SOI.
int32_t ImgJpeg_FindInsertPoint(ImgStream *s)
{
    uint8_t m[2];
    if (!s || ImgStream_Seek(s, SEEK_FROM_START, 0) != 0 || !readExact(s, m, 2) || m[0] != 0xFF || m[1] != 0xD8)
        return -1;
    for (;;) {
        int32_t at = ImgStream_Tell(s);
        if (!readExact(s, m, 2) || m[0] != 0xFF || (m[1] != 0xE0 && m[1] != 0xE1) || !skipSegment(s)) {
            ImgStream_Seek(s, SEEK_FROM_START, at);
            return at;
        }
    }
}

// Starts at the current position, so it has to follow ImgJpeg_FindInsertPoint directly. The
// identifier is not looked at: any APP2 segment is passed over, whatever it carries.
int32_t ImgJpeg_SkipApp2(ImgStream *s)
{
    uint8_t m[2];
    for (;;) {
        int32_t at = ImgStream_Tell(s);
        if (!readExact(s, m, 2) || m[0] != 0xFF || m[1] != 0xE2 || !skipSegment(s)) {
            ImgStream_Seek(s, SEEK_FROM_START, at);
            return at;
        }
    }
}

// Joins the payloads of consecutive FPXR segments from the current position on and stops before
// the first other segment. Finding no payload is reported as IMG_ERR_ARG.
int ImgFpxr_CopyPayloads(ImgStream *jpeg, ImgStream *out)
{
    uint8_t *buf = (uint8_t *)malloc(65535);
    if (!buf)
        return IMG_ERR_NOMEM;
    int copied = 0, first = 1, rc = 0;
    for (;;) {
        int32_t at = ImgStream_Tell(jpeg);
        uint8_t h[2 + 2 + 6];
        // The length covers its own 2 bytes and the 6 of the identifier, so 8 is the least that
        // keeps the rest from going negative.
        if (!readExact(jpeg, h, sizeof h) || h[0] != 0xFF || h[1] != 0xE2 || memcmp(h + 4, kFpxrId, 6) != 0 ||
            be16(h + 2) < 8) {
            ImgStream_Seek(jpeg, SEEK_FROM_START, at);
            break;
        }
        int32_t rest = be16(h + 2) - 8; /* the bytes of the segment after its identifier */
        if (!readExact(jpeg, buf, rest))
            break;
        // These are the three bytes ImgFpxr_WriteSegments puts behind the identifier. Segments
        // with other values are passed over and don't count as the first.
        if (rest >= 3 && buf[0] == 2 && buf[1] == 0 && buf[2] == 4) {
            /* 15 (or 43 in the first) of the segment's bytes from its length field on are header */
            int32_t skip = (first ? 43 : 15) - 8;
            if (rest > skip) {
                if (!writeExact(out, buf + skip, rest - skip)) {
                    rc = IMG_ERR_CODEC;
                    break;
                }
                copied = 1;
            }
            first = 0;
        }
    }
    free(buf);
    return rc != 0 ? rc : copied ? 0 : IMG_ERR_ARG;
}

int ImgFpxr_Extract(ImgStream *jpeg, ImgStream *out)
{
    if (!jpeg || !out || ImgJpeg_FindInsertPoint(jpeg) < 0)
        return IMG_ERR_ARG;
    return ImgFpxr_CopyPayloads(jpeg, out);
}

// Writes the file without its APP2 run, at the output's current position. A file with no such run
// is refused before anything is written.
int ImgFpxr_Strip(ImgStream *jpeg, ImgStream *out)
{
    if (!jpeg || !out)
        return IMG_ERR_ARG;
    int32_t at = ImgJpeg_FindInsertPoint(jpeg);
    if (at < 0)
        return IMG_ERR_ARG;
    int32_t after = ImgJpeg_SkipApp2(jpeg);
    if (after == at)
        return IMG_ERR_ARG;
    int32_t size = ImgStream_GetSize(jpeg);
    ImgStream_Seek(jpeg, SEEK_FROM_START, 0);
    int rc = ImgStream_CopyBytes(jpeg, out, at);
    if (rc != 0)
        return rc;
    ImgStream_Seek(jpeg, SEEK_FROM_START, after);
    return ImgStream_CopyBytes(jpeg, out, size - after);
}

// Splits the data into segments of up to IMG_FPXR_DATA_MAX bytes, starting from the stream's
// beginning. Empty data writes no segment and still succeeds.
int ImgFpxr_WriteSegments(ImgStream *data, ImgStream *out)
{
    uint8_t *buf = (uint8_t *)malloc(IMG_FPXR_DATA_MAX);
    if (!buf)
        return IMG_ERR_NOMEM;
    ImgStream_Seek(data, SEEK_FROM_START, 0);
    int first = 1, rc = 0;
    for (;;) {
        int32_t n = ImgStream_ReadBlock(data, buf, IMG_FPXR_DATA_MAX);
        if (n <= 0)
            break;
        // Length field 2, identifier 6 and 7 more header bytes make 15; the first segment has
        // another 28, hence 43. The marker is not part of the length, so the header written is two
        // bytes longer, 17 or 45. Header bytes not set below stay zero.
        int32_t length = n + (first ? 43 : 15);
        uint8_t h[2 + 2 + 6 + 1 + 2 + 4 + FPXR_FIRST_EXTRA] = {0xFF, 0xE2, (uint8_t)(length >> 8), (uint8_t)length};
        memcpy(h + 4, kFpxrId, 6);
        h[10] = 2;
        h[11] = 0;
        h[12] = 4;
        int32_t headerBytes = 17 + (first ? FPXR_FIRST_EXTRA : 0);
        if (!writeExact(out, h, headerBytes) || !writeExact(out, buf, n)) {
            rc = IMG_ERR_CODEC;
            break;
        }
        first = 0;
        // A short block was the last one. Data that fills its last block exactly ends with the
        // empty read above instead.
        if (n < IMG_FPXR_DATA_MAX)
            break;
    }
    free(buf);
    return rc;
}

// The old APP2 run is left out of the copy, so the new segments replace it rather than join it.
int ImgFpxr_Insert(ImgStream *jpeg, ImgStream *data, ImgStream *out)
{
    if (!jpeg || !data || !out)
        return IMG_ERR_ARG;
    int32_t at = ImgJpeg_FindInsertPoint(jpeg);
    if (at < 0)
        return IMG_ERR_NO_SOI;
    int32_t after = ImgJpeg_SkipApp2(jpeg);
    int32_t size = ImgStream_GetSize(jpeg);
    ImgStream_Seek(out, SEEK_FROM_START, 0);
    ImgStream_Seek(jpeg, SEEK_FROM_START, 0);
    int rc = ImgStream_CopyBytes(jpeg, out, at);
    if (rc == 0)
        rc = ImgFpxr_WriteSegments(data, out);
    if (rc == 0) {
        ImgStream_Seek(jpeg, SEEK_FROM_START, after);
        rc = ImgStream_CopyBytes(jpeg, out, size - after);
    }
    return rc;
}

/* ---- the Exif thumbnail ---- */

typedef struct TiffReader {
    ImgStream *s;
    int swap;                   /* big-endian ("MM") */
} TiffReader;

static int read16(TiffReader *t, uint32_t *v)
{
    uint8_t b[2];
    if (!readExact(t->s, b, 2))
        return 0;
    *v = ImgExif_Read16(b, t->swap);
    return 1;
}

static int read32(TiffReader *t, uint32_t *v)
{
    uint8_t b[4];
    if (!readExact(t->s, b, 4))
        return 0;
    *v = ImgExif_Read32(b, t->swap);
    return 1;
}

// On success the stream stands at the thumbnail's first byte; on failure its position is undefined
// for the caller. Offsets inside the block count from the byte order mark, which is at file offset
// 12 when APP1 directly follows SOI.
int ImgExif_FindThumbnail(ImgStream *s)
{
    uint8_t m[2];
    if (!s || ImgStream_Seek(s, SEEK_FROM_START, 0) != 0 || !readExact(s, m, 2) || m[0] != 0xFF || m[1] != 0xD8)
        return 0;
    for (;;) {
        if (!readExact(s, m, 2) || m[0] != 0xFF)
            return 0;
        if (m[1] == 0xE1)
            break;
        // Behind a start of scan comes compressed data that has no segment lengths to follow, so
        // the search ends there.
        if (m[1] == 0xDA || m[1] == 0xD9 || !skipSegment(s))
            return 0;
    }
    uint8_t l[2], id[6];
    // The first APP1 decides: if it holds something other than Exif, later ones are not tried.
    if (!readExact(s, l, 2) || !readExact(s, id, 6) || memcmp(id, "Exif\0\0", 6) != 0)
        return 0;
    const uint32_t app1Length = (uint32_t)be16(l);
    const int32_t tiff = ImgStream_Tell(s);
    uint8_t order[2];
    if (tiff < 0 || !readExact(s, order, 2))
        return 0;
    TiffReader t = {s, !(order[0] == 'I' && order[1] == 'I')};
    uint32_t magic, ifd0, count, ifd1;
    if (!read16(&t, &magic) || !read32(&t, &ifd0) || ifd0 < 8 || ifd0 >= app1Length)
        return 0;
    /* the directories are reached by offsets checked against the segment, never backwards */
    if (ImgStream_Seek(s, SEEK_FROM_START, tiff + (int32_t)ifd0) != 0 || !read16(&t, &count) ||
        (uint64_t)ifd0 + 2 + (uint64_t)count * 12 + 4 > app1Length)
        return 0;
    // The link to the second directory follows the 12-byte entries of the first, so a count of 5
    // means skipping 60 bytes.
    if (ImgStream_Seek(s, SEEK_FROM_HERE, (int32_t)count * 12) != 0 || !read32(&t, &ifd1))
        return 0;
    if (ifd1 == 0 || (uint64_t)ifd1 + 8 >= app1Length)
        return 0;
    if (ImgStream_Seek(s, SEEK_FROM_START, tiff + (int32_t)ifd1) != 0 || !read16(&t, &count))
        return 0;
    // The four reads take 2 + 2 + 4 + 4 bytes, one whole entry, which keeps the loop aligned
    // without seeking.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tag, type, n, value;
        if (!read16(&t, &tag) || !read16(&t, &type) || !read32(&t, &n) || !read32(&t, &value))
            return 0;
        if (tag == 0x0201) {
            if (value >= app1Length)
                return 0;
            return ImgStream_Seek(s, SEEK_FROM_START, tiff + (int32_t)value) == 0;
        }
    }
    return 0;
}

int ImgJpeg_SeekEmbeddedStart(ImgStream *s)
{
    /* "found" is only said of bytes actually seen: a caller told 1 when nothing could be
     * read would go on to decode whatever stands at the position as a picture */
    int32_t at = ImgStream_Tell(s), size = ImgStream_GetSize(s);
    if (at < 0 || size < 0)
        return 0;
    int32_t look = size < EMBEDDED_LOOK ? size : EMBEDDED_LOOK;
    uint8_t *buf = (uint8_t *)malloc(look > 0 ? (size_t)look : 1);
    if (!buf)
        return 0;
    int32_t got = look > 0 ? ImgStream_Read(s, buf, look) : 0;
    // Three bytes must match, so the loop stops two short of what was read; a failed or tiny read
    // skips it altogether.
    for (int32_t i = 0; i + 2 < got; ++i)
        if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) {
            ImgStream_Seek(s, SEEK_FROM_START, at + i);
            free(buf);
            return 1;
        }
    ImgStream_Seek(s, SEEK_FROM_START, at);
    free(buf);
    return 0;
}

/* ---- writing ---- */

static void put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t *p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Writes one 12-byte directory entry and returns the place for the next. A 16-bit value can go
// through put32 because in little-endian order its bytes come first in the field, as a short must.
static uint8_t *entry(uint8_t *p, uint32_t tag, uint32_t type, uint32_t count, uint32_t value)
{
    put16(p, tag);
    put16(p + 2, type);
    put32(p + 4, count);
    put32(p + 8, value);
    return p + 12;
}

/* The thumbnail's bytes without an APP0 segment right after its SOI. */
static void thumbnailParts(const uint8_t *t, int32_t n, int32_t *skipFrom, int32_t *skipTo)
{
    *skipFrom = *skipTo = 2;
    if (n >= 6 && t[2] == 0xFF && t[3] == 0xE0) {
        // The length starts at byte 4 and counts itself, so an APP0 of length 16 ends at 20. An
        // end beyond the data is cut back to it.
        int32_t end = 4 + be16(t + 4);
        *skipTo = end <= n ? end : n;
    }
}

// The directory takes 2 + 6 * 12 + 4 = 78 bytes. The two resolutions of 8 bytes each follow at a +
// 78 and a + 86, and the thumbnail starts at a + 95, the size of the caller's head buffer.
static uint8_t *ifd1Entries(uint8_t *p, uint32_t a, uint32_t length)
{
    put16(p, 6);
    p += 2;
    p = entry(p, 0x0103, 3, 1, 6);
    p = entry(p, 0x011A, 5, 1, a + 78);
    p = entry(p, 0x011B, 5, 1, a + 86);
    p = entry(p, 0x0128, 3, 1, 2);
    p = entry(p, 0x0201, 4, 1, a + 95);
    p = entry(p, 0x0202, 4, 1, length);
    put32(p, 0);
    return p + 4;
}

// Writes directory and thumbnail at the current position and returns their size, or 0 on failure.
// The value a is that same position counted from the TIFF header; if the two disagree, the offsets
// point elsewhere.
int32_t ImgExif_WriteThumbnailIfd(ImgStream *s, const uint8_t *thumb, int32_t length, int32_t a)
{
    if (!s || !thumb || length < 2 || a < 0)
        return 0;
    int32_t start = ImgStream_Tell(s);
    uint8_t head[95];
    memset(head, 0, sizeof head);
    uint8_t *p = ifd1Entries(head, (uint32_t)a, 0); /* the length is known once written */
    put32(p, 72);
    put32(p + 4, 1);
    put32(p + 8, 72);
    put32(p + 12, 1);
    if (!writeExact(s, head, sizeof head))
        return 0;
    int32_t skipFrom, skipTo;
    thumbnailParts(thumb, length, &skipFrom, &skipTo);
    if (!writeExact(s, thumb, skipFrom))
        return 0;
    int32_t written = skipFrom;
    for (int32_t at = skipTo; at < length; at += WRITE_PIECE) {
        int32_t n = length - at > WRITE_PIECE ? WRITE_PIECE : length - at;
        if (!writeExact(s, thumb + at, n))
            return 0;
        written += n;
    }
    int32_t end = ImgStream_Tell(s);
    ifd1Entries(head, (uint32_t)a, (uint32_t)written);
    // Only the 78 directory bytes are written again, now with the real length: 5000 bytes with an
    // 18-byte APP0 removed give 4982. The stream then returns to the end so that writing can go
    // on.
    if (ImgStream_Seek(s, SEEK_FROM_START, start) != 0 || !writeExact(s, head, 78) ||
        ImgStream_Seek(s, SEEK_FROM_START, end) != 0)
        return 0;
    return 95 + written;
}

// Offsets in the entries are positions in h less 12, as the TIFF header begins there. The first
// directory at 8 takes 66 bytes, its resolutions stand at 74 and 82, and the Exif directory at 90
// ends at 168. That is byte 180 of the file, where the thumbnail directory begins, so
// IMG_EXIF_IFD1_OFFSET has to agree with this layout.
int ImgExif_WriteHeader(const uint8_t *thumb, int32_t length, ImgStream *s, int width, int height)
{
    if (!s || ImgStream_Seek(s, SEEK_FROM_START, 0) != 0)
        return 0;
    uint8_t h[180];
    memset(h, 0, sizeof h);
    const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    memcpy(h, start, sizeof start);
    uint8_t *p = h + 20;
    put16(p, 5);
    p = entry(p + 2, 0x011A, 5, 1, 74);
    p = entry(p, 0x011B, 5, 1, 82);
    p = entry(p, 0x0128, 3, 1, 2);
    p = entry(p, 0x0213, 3, 1, 2);
    p = entry(p, 0x8769, 4, 1, 90);
    put32(p, IMG_EXIF_IFD1_OFFSET);
    put32(h + 86, 72);
    put32(h + 90, 1);
    put32(h + 94, 72);
    put32(h + 98, 1);
    p = h + 102;
    put16(p, 6);
    p += 2;
    p = entry(p, 0x9000, 7, 4, 0x30303230); /* "0200" in file order */
    p = entry(p, 0x9101, 7, 4, 0x00030201);
    p = entry(p, 0xA000, 7, 4, 0x00030201);
    p = entry(p, 0xA001, 3, 1, 1);
    p = entry(p, 0xA002, 4, 1, (uint32_t)width);
    p = entry(p, 0xA003, 4, 1, (uint32_t)height);
    put32(p, 0);
    if (!writeExact(s, h, sizeof h))
        return 0;
    int32_t ifd = ImgExif_WriteThumbnailIfd(s, thumb, length, IMG_EXIF_IFD1_OFFSET);
    /* the segment's length is a 16-bit field: a longer one would cut the file's structure */
    int32_t segment = ifd + 2 + 6 + IMG_EXIF_IFD1_OFFSET;
    if (ifd == 0 || segment > 65535)
        return 0;
    int32_t end = ImgStream_Tell(s);
    const uint8_t l[2] = {(uint8_t)(segment >> 8), (uint8_t)segment};
    // Offset 4 is the APP1 length, left zero until the thumbnail's size was known. Going back to
    // the end lets the picture's tables follow directly.
    return ImgStream_Seek(s, SEEK_FROM_START, 4) == 0 && writeExact(s, l, 2) &&
           ImgStream_Seek(s, SEEK_FROM_START, end) == 0;
}

// Leaves out the picture's own SOI and the segments before its first table, frame or scan marker,
// since ImgExif_WriteHeader has already written a start. Everything from that marker on is copied
// unchanged.
int ImgJpeg_WriteFromFirstTable(const uint8_t *jpeg, int32_t length, ImgStream *s)
{
    if (!jpeg || !s || length < 4)
        return 0;
    int32_t at = 2;
    while (at + 4 <= length) {
        int cls = ImgJpeg_MarkerClass(jpeg + at);
        if (cls >= 18 && cls <= 22) {
            for (; at < length; at += WRITE_PIECE)
                if (!writeExact(s, jpeg + at, length - at > WRITE_PIECE ? WRITE_PIECE : length - at))
                    return 0;
            return 1;
        }
        // Even a length of 0 moves on by two bytes, so the walk always ends.
        at += 2 + be16(jpeg + at + 2);
    }
    return 0;
}

/* The bytes a save left in the stream, read back from its start. */
static int readBack(ImgStream *s, uint8_t **bytes, int32_t *length)
{
    // The position after the save is taken as the number of bytes saved.
    int32_t n = ImgStream_Tell(s);
    *bytes = NULL;
    *length = 0;
    if (n <= 0)
        return IMG_ERR_CODEC;
    *bytes = (uint8_t *)malloc((size_t)n);
    if (!*bytes)
        return IMG_ERR_NOMEM;
    // On failure the buffer stays in *bytes, and the caller frees it.
    if (ImgStream_Seek(s, SEEK_FROM_START, 0) != 0 || ImgStream_ReadBlock(s, *bytes, n) != n)
        return IMG_ERR_CODEC;
    *length = n;
    return 0;
}

int ImgImage_SaveJpegWithThumbnail(ImgImage *img, ImgStream *s, int boxWidth, int boxHeight, int type, int quality,
                                   int option, ImgProgressFn progress, void *user)
{
    if (!img || !s || type != JPEG_TYPE || boxWidth < 1 || boxHeight < 1 ||
        !(boxWidth < img->width || boxHeight < img->height))
        return IMG_ERR_ARG;
    /* the Exif block's arithmetic is 32-bit */
    if ((int64_t)3 * img->width * img->height + IMG_EXIF_IFD1_OFFSET + 192 > INT32_MAX)
        return IMG_ERR_ARG;
    // The larger ratio makes the thumbnail fit both ways: 4000 x 3000 in a box of 160 x 160 gives
    // 25 and 18.75, so 160 x 120.
    double sx = (double)img->width / boxWidth, sy = (double)img->height / boxHeight, f = sx > sy ? sx : sy;
    int tw = (int)(img->width / f), th = (int)(img->height / f);
    // Very flat pictures round down to nothing: 4000 x 10 in that box would be 0 high and becomes
    // 1.
    if (tw < 1)
        tw = 1;
    if (th < 1)
        th = 1;
    ImgImage *small = NULL;
    uint8_t *thumb = NULL, *picture = NULL;
    int32_t thumbLength = 0, pictureLength = 0;
    int rc = ImgImage_Resize(img, tw, th, &small, NULL, NULL);
    if (rc == 0)
        rc = ImgImage_Save(small, s, JPEG_TYPE, quality, option, NULL, NULL);
    // The thumbnail has to be in memory before the picture is saved through the same stream.
    if (rc == 0)
        rc = readBack(s, &thumb, &thumbLength);
    if (rc == 0)
        rc = ImgImage_Save(img, s, JPEG_TYPE, quality, option, progress, user);
    if (rc == 0)
        rc = readBack(s, &picture, &pictureLength);
    if (rc == 0 && (!ImgExif_WriteHeader(thumb, thumbLength, s, img->width, img->height) ||
                    !ImgJpeg_WriteFromFirstTable(picture, pictureLength, s)))
        rc = IMG_ERR_CODEC;
    // Reached on success and failure alike; whatever was not created is still null, which these
    // calls accept.
    ImgImage_Destroy(small);
    free(thumb);
    free(picture);
    return rc;
}

int ImgImage_SaveJpegWithThumbnailDefault(ImgImage *img, ImgStream *s, int boxWidth, int boxHeight, int type,
                                          ImgProgressFn progress, void *user)
{
    return ImgImage_SaveJpegWithThumbnail(img, s, boxWidth, boxHeight, type, 94, 1, progress, user);
}
