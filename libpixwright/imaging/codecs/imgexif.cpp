/* Exif reading walks the TIFF directories with every offset and size checked against the TIFF
 * data in 64 bits, so a hostile block can only lose values, never make the reader step outside
 * it. Writing builds one little-endian block that must fit the 16-bit segment length. */
#include "imgexif.h"

#include <stdlib.h>
#include <string.h>

#include "imgfw.h"
#include "jpegmem.h"

enum {
    COPY_CHUNK = 16384,
    MIN_EXIF_SEGMENT = 16,      /* length field, "Exif" 0 0 and the 8-byte TIFF header */
};

// A view of the TIFF bytes that owns nothing. Offsets count from d[0], the byte-order mark, as
// TIFF defines them. n is 64 bits wide so that sums such as off + 4 are compared without wrapping.
typedef struct Tiff {
    const uint8_t *d;
    uint64_t n;
    int be;
} Tiff;

// Leaves *v untouched when the two bytes do not lie inside the data, so a caller must either test
// the result or start from a value of its own, as takeNumber does with 0.
static int t16(const Tiff *t, uint64_t off, uint32_t *v)
{
    if (off + 2 > t->n)
        return 0;
    const uint8_t *p = t->d + off;
    *v = t->be ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]);
    return 1;
}

// The casts before the shifts matter: a byte of 0x80 or more promoted to int and shifted by 24
// would run into the sign bit.
static int t32(const Tiff *t, uint64_t off, uint32_t *v)
{
    if (off + 4 > t->n)
        return 0;
    const uint8_t *p = t->d + off;
    *v = t->be ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
               : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    return 1;
}

// Filled by entryAt. After it succeeds, at and size describe a range that is not empty and lies
// wholly inside the data, so the take functions can copy size bytes without another check.
typedef struct Entry {
    uint32_t tag, type, count;
    uint64_t size;              /* bytes of the value */
    uint64_t at;                /* where the value lies: in the entry or at its offset */
} Entry;

// Bytes per element for the TIFF field types 1 to 12. An unknown type gives 0, which makes the
// value size 0 and so has entryAt reject the entry.
static uint32_t elementSize(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

/* Entry i of the directory at dir; 0 when the entry or its value lies outside the data. */
static int entryAt(const Tiff *t, uint64_t dir, uint32_t i, Entry *e)
{
    // Entries are 12 bytes each and follow the 2-byte count: with dir 8, entry 2 starts at 8 + 2 +
    // 24 = 34.
    uint64_t off = dir + 2 + 12 * (uint64_t)i;
    uint32_t value;
    if (!t16(t, off, &e->tag) || !t16(t, off + 2, &e->type) || !t32(t, off + 4, &e->count) || !t32(t, off + 8, &value))
        return 0;
    // Multiplied in 64 bits, because a 32-bit count times 8 can pass 32 bits and would then look
    // like a small value that fits.
    e->size = (uint64_t)e->count * elementSize(e->type);
    // TIFF keeps a value of up to 4 bytes in the entry itself and otherwise stores its offset
    // there. Two SHORTs (4 bytes) are read at off + 8; three (6 bytes) are read where value
    // points.
    e->at = e->size <= 4 ? off + 8 : value;
    return e->size > 0 && e->at + e->size <= t->n;
}

// Returns a copy that the caller owns, or NULL with *length unchanged. The length counts the bytes
// the entry stores, including a terminator if the file has one, so it can be larger than strlen of
// the copy.
static char *takeString(const Tiff *t, const Entry *e, uint16_t *length)
{
    if (e->size > 0xFFFF)
        return NULL;
    char *s = (char *)ImgMem_Alloc(NULL, (size_t)e->size + 1);
    if (!s)
        return NULL;
    memcpy(s, t->d + e->at, (size_t)e->size);
    // The file need not end its text with a zero, so one is added in the extra byte allocated
    // above.
    s[e->size] = 0;
    *length = (uint16_t)e->size;
    return s;
}

// Takes the first pair when the entry holds several. The flag is raised only once both halves are
// read, so an entry that is too short leaves it as it was.
static void takeRational(const Tiff *t, const Entry *e, ImgExifRational *r, uint16_t *flag)
{
    if (e->size < 8 || !t32(t, e->at, &r->numerator) || !t32(t, e->at + 4, &r->denominator))
        return;
    *flag = 1;
}

// Reads the two words unsigned, since t32 has no signed form, and reinterprets them: 0xFFFFFFFF
// becomes -1.
static void takeSRational(const Tiff *t, const Entry *e, ImgExifSRational *r, uint16_t *flag)
{
    uint32_t n, d;
    if (e->size < 8 || !t32(t, e->at, &n) || !t32(t, e->at + 4, &d))
        return;
    r->numerator = (int32_t)n;
    r->denominator = (int32_t)d;
    *flag = 1;
}

/* A SHORT or LONG value as the entry stores it. */
static uint32_t takeNumber(const Tiff *t, const Entry *e)
{
    uint32_t v = 0;
    // A SHORT sits in the first two bytes of the 4-byte field. Read as a LONG from big-endian
    // data, 00 06 00 00 would give 0x60000 instead of 6.
    if (e->type == 3 || e->size == 2)
        t16(t, e->at, &v);
    else
        t32(t, e->at, &v);
    return v;
}

// An Exif date is 19 characters, "YYYY:MM:DD HH:MM:SS", and a zero, hence 20. When the entry is
// rejected, the date and its length stay zero from the cleared record.
static void takeDate(const Tiff *t, const Entry *e, uint8_t out[20], uint16_t *length)
{
    // Exactly 20 bytes are copied whatever count the entry gives, so the range is checked for 20
    // here and not left to the check in entryAt.
    if (e->size <= 4 || e->at + 20 > t->n)
        return;
    memcpy(out, t->d + e->at, 20);
    *length = 20;
}

// Fails only when the count itself cannot be read. A count that is too high is cut to the whole
// entries that fit: 100 bytes of data with the directory at 8 leave room for (100 - 8 - 2) / 12 =
// 7.
static int directoryCount(const Tiff *t, uint64_t dir, uint32_t *count)
{
    if (!t16(t, dir, count))
        return 0;
    /* entries past the end of the data are no entries */
    uint64_t room = t->n > dir + 2 ? (t->n - dir - 2) / 12 : 0;
    if (*count > room)
        *count = (uint32_t)room;
    return 1;
}

// Walks IFD0 first and then the Exif directory it points to. The record is cleared without freeing
// anything, so it must not own strings on entry. Afterwards the strings and the ISO array belong
// to the record, and ImgExif_Free releases them.
int ImgExif_ParseTiff(ImgExifInfo *x, const uint8_t *tiff, uint32_t length)
{
    // Anything that does not start with "II" is read as big-endian. The length test comes first so
    // that tiff is not read when it holds fewer than two bytes.
    Tiff t = {tiff, length, !(length >= 2 && tiff[0] == 'I' && tiff[1] == 'I')};
    uint32_t ifd0, count, exifIfd = 0;
    memset(x, 0, sizeof *x);
    // Set before the first allocation, because ImgExif_Free releases the strings only when valid
    // is 1.
    x->valid = 1;
    // Bytes 4 to 7 of the header hold the offset of IFD0. These are the only failures reported,
    // and nothing has been allocated yet when they occur.
    if (!t32(&t, 4, &ifd0) || !directoryCount(&t, ifd0, &count))
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        if (!entryAt(&t, ifd0, i, &e))
            continue;   /* a bad tag is skipped, the others still count */
        switch (e.tag) {
        case 0x010F:
            // For a repeated tag the first string is kept, since overwriting the pointer would
            // leak it. Plain numbers have no such guard, so there the last entry wins.
            if (!x->make)
                x->make = takeString(&t, &e, &x->makeLength);
            break;
        case 0x0110:
            if (!x->model)
                x->model = takeString(&t, &e, &x->modelLength);
            break;
        case 0x0131:
            if (!x->software)
                x->software = takeString(&t, &e, &x->softwareLength);
            break;
        case 0x0112:
            x->orientation = (uint16_t)takeNumber(&t, &e);
            x->hasOrientation = 1;
            break;
        case 0x011A: takeRational(&t, &e, &x->xResolution, &x->hasXResolution); break;
        case 0x011B: takeRational(&t, &e, &x->yResolution, &x->hasYResolution); break;
        case 0x0128:
            x->resolutionUnit = takeNumber(&t, &e);
            x->hasResolutionUnit = 1;
            break;
        case 0x0132: takeDate(&t, &e, x->dateTime, &x->dateTimeLength); break;
        // Only remembered here and followed after the loop, because count still belongs to IFD0. A
        // value of 0 means there is no Exif directory.
        case 0x8769: exifIfd = takeNumber(&t, &e); break;
        default: break;
        }
    }
    // A missing or unreadable Exif directory is no error: the values from IFD0 stay and the result
    // is still 0.
    if (exifIfd && directoryCount(&t, exifIfd, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            Entry e;
            if (!entryAt(&t, exifIfd, i, &e))
                continue;
            switch (e.tag) {
            // 0x01A0 is 0xA001 with its bytes swapped; both are taken as the colour space.
            case 0xA001: case 0x01A0:
                x->colorSpace = (uint16_t)takeNumber(&t, &e);
                x->hasColorSpace = 1;
                break;
            case 0x829A: takeRational(&t, &e, &x->exposureTime, &x->hasExposureTime); break;
            case 0x829D: takeRational(&t, &e, &x->fNumber, &x->hasFNumber); break;
            case 0x9102: takeRational(&t, &e, &x->compressedBitsPerPixel, &x->hasCompressedBitsPerPixel); break;
            case 0x9201: takeSRational(&t, &e, &x->shutterSpeedValue, &x->hasShutterSpeedValue); break;
            case 0x9202: takeRational(&t, &e, &x->apertureValue, &x->hasApertureValue); break;
            case 0x9203: takeSRational(&t, &e, &x->brightnessValue, &x->hasBrightnessValue); break;
            case 0x9204: takeSRational(&t, &e, &x->exposureBiasValue, &x->hasExposureBiasValue); break;
            case 0x9205: takeRational(&t, &e, &x->maxApertureValue, &x->hasMaxApertureValue); break;
            case 0x9206: takeRational(&t, &e, &x->subjectDistance, &x->hasSubjectDistance); break;
            case 0x920A: takeRational(&t, &e, &x->focalLength, &x->hasFocalLength); break;
            case 0xA215: takeRational(&t, &e, &x->exposureIndex, &x->hasExposureIndex); break;
            case 0x8822:
                x->exposureProgram = (uint16_t)takeNumber(&t, &e);
                x->hasExposureProgram = 1;
                break;
            case 0x9208:
                x->lightSource = (uint16_t)takeNumber(&t, &e);
                x->hasLightSource = 1;
                break;
            case 0x9209:
                x->flash = (uint16_t)takeNumber(&t, &e);
                x->hasFlash = 1;
                break;
            case 0x9207:
                x->meteringMode = takeNumber(&t, &e);
                x->hasMeteringMode = 1;
                break;
            case 0x8827:
                // The count must fit isoCount, which has 16 bits, and must be of SHORTs, because
                // the loop steps by two bytes. If the allocation fails, the pointer stays NULL and
                // isoCount stays 0.
                if (!x->isoSpeedRatings && e.type == 3 && e.count <= 0xFFFF &&
                    (x->isoSpeedRatings = (uint16_t *)ImgMem_Alloc(NULL, 2 * (size_t)e.count))) {
                    for (uint32_t k = 0; k < e.count; ++k) {
                        uint32_t v = 0;
                        t16(&t, e.at + 2 * (uint64_t)k, &v);
                        x->isoSpeedRatings[k] = (uint16_t)v;
                    }
                    x->isoCount = (uint16_t)e.count;
                }
                break;
            case 0x9000:
                // Four characters such as "0220" without a terminator; exifVersion must not be
                // treated as a C string.
                if (e.size >= 4) {
                    memcpy(x->exifVersion, t.d + e.at, 4);
                    x->hasExifVersion = 1;
                }
                break;
            case 0x9003: takeDate(&t, &e, x->dateTimeOriginal, &x->dateTimeOriginalLength); break;
            case 0x9004: takeDate(&t, &e, x->dateTimeDigitized, &x->dateTimeDigitizedLength); break;
            case 0x9286:
                // The value starts with an 8-byte character code, and the text follows it. A size
                // of exactly 8 is allowed and gives an empty string.
                if (e.size >= 8 && e.size <= 0xFFFF && !x->userComment) {
                    // Counts the code as well: an entry of 13 bytes sets 13 here while userComment
                    // holds 5 characters. It is also set for a UNICODE comment, whose text is not
                    // kept.
                    x->userCommentLength = (uint16_t)e.size;
                    char code[8];
                    for (int k = 0; k < 8; ++k) {
                        uint8_t c = t.d[e.at + k];
                        code[k] = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
                    }
                    // The code was put in upper case above, so "Unicode" matches too. Seven bytes
                    // are compared, which leaves the padding byte out.
                    if (memcmp(code, "UNICODE", 7) != 0) {
                        // A copy of the entry moved past the code, so that takeString can be
                        // reused; it looks only at at and size.
                        Entry text = e;
                        text.at += 8;
                        text.size -= 8;
                        uint16_t unused;
                        x->userComment = takeString(&t, &text, &unused);
                    }
                }
                break;
            default: break;
            }
        }
    }
    return 0;
}

// Scans the markers from the start of the file for the first Exif APP1 and parses it. On success
// the caller owns *out and releases it with ImgExif_Free; on failure *out is NULL, provided out
// itself was given.
int ImgExif_Read(ImgStream *in, ImgExifInfo **out, int mode)
{
    if (!out)
        return IMG_EXIF_NOT_FOUND;
    *out = NULL;
    if (!in)
        return IMG_EXIF_NOT_FOUND;
    ImgExifInfo *x = (ImgExifInfo *)ImgMem_Alloc(NULL, sizeof *x);
    if (!x)
        return IMG_EXIF_NO_MEMORY;
    // Clears valid, so that leaving before the parse makes ImgExif_Free release the record alone
    // and not follow string pointers.
    memset(x, 0, sizeof *x);
    uint8_t b[8];
    // Every early jump to done relies on this starting value; only a successful parse changes it
    // to 0.
    int rc = IMG_EXIF_NOT_FOUND;
    if (ImgStream_Seek(in, 0, 0) != 0 || ImgStream_Read(in, b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8)
        goto done;
    for (;;) {
        if (ImgStream_Read(in, b, 1) != 1)
            goto done;
        if (b[0] != 0xFF)
            continue;
        int m;
        // JPEG allows several 0xFF fill bytes before a marker code, so the code is the first byte
        // that is not 0xFF.
        do {
            if (ImgStream_Read(in, b, 1) != 1)
                goto done;
            m = b[0];
        } while (m == 0xFF);
        // The search ends at the first quantisation table (DQT).
        if (m == 0xDB)
            goto done;
        if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE))
            continue;
        if (ImgStream_Read(in, b, 2) != 2)
            goto done;
        int32_t length = b[0] << 8 | b[1];
        /* a length below its own two bytes would step back into the file */
        if (length < 2)
            goto done;
        if (m == 0xE1 && length >= 8) {
            if (ImgStream_Read(in, b, 6) != 6)
                goto done;
            if (memcmp(b, "Exif\0\0", 6) == 0) {
                if (length < MIN_EXIF_SEGMENT)
                    goto done;
                // The length covers its own 2 bytes and the 6 of "Exif" 0 0. The minimum of 16
                // therefore leaves at least the 8 bytes of the TIFF header.
                uint32_t n = (uint32_t)length - 8;
                uint8_t *tiff = (uint8_t *)ImgMem_Alloc(NULL, n);
                if (!tiff)
                    goto done;
                // Only mode 1 parses. With another mode, or when the segment is cut short, rc
                // stays at not found.
                if (ImgStream_Read(in, tiff, (int32_t)n) == (int32_t)n && mode == 1)
                    rc = ImgExif_ParseTiff(x, tiff, n);
                ImgMem_Free(NULL, tiff);
                // The first Exif block decides the result; later ones are not tried when it fails.
                goto done;
            }
            // An APP1 with other contents: 8 of the bytes its length covers are already read, so a
            // length of 100 leaves 92 to skip.
            if (length > 8 && ImgStream_Seek(in, 2, length - 8) != 0)
                goto done;
            continue;
        }
        if (length > 2 && ImgStream_Seek(in, 2, length - 2) != 0)
            goto done;
    }
done:
    if (rc != 0) {
        ImgExif_Free(x);
        return IMG_EXIF_NOT_FOUND;
    }
    *out = x;
    return 0;
}

// Also frees the record itself, so x must come from ImgMem_Alloc and not from the stack.
void ImgExif_Free(ImgExifInfo *x)
{
    if (!x)
        return;
    if (x->valid == 1) {
        ImgMem_Free(NULL, x->make);
        ImgMem_Free(NULL, x->model);
        ImgMem_Free(NULL, x->userComment);
        ImgMem_Free(NULL, x->software);
        ImgMem_Free(NULL, x->isoSpeedRatings);
    }
    ImgMem_Free(NULL, x);
}

// Each output is optional. The numbers stand here and again in the ImgFw_FormatVersion call, so a
// change has to touch both places.
int ImgExif_GetVersion(int *major, int *minor, int *build, char *text, int textSize)
{
    if (major)
        *major = 1;
    if (minor)
        *minor = 0;
    if (build)
        *build = 4;
    if (text)
        ImgFw_FormatVersion(1, 0, 4, "10262005", text, textSize);
    return 0;
}

/* ---- building ---- */

typedef struct Out {
    uint8_t *p;
    uint32_t tiff;              /* block offset of the TIFF header */
} Out;

static void w16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
// Low half first, then the high half: 0x12345678 is stored as 78 56 34 12.
static void w32(uint8_t *p, uint32_t v) { w16(p, v); w16(p + 2, v >> 16); }

/* Writes one entry at *entry; values of more than 4 bytes go to the data area at *data. */
static void putEntry(uint8_t *block, uint32_t *entry, uint32_t *data, uint32_t tag, uint32_t type, uint32_t count,
                     const void *value, uint32_t size)
{
    // Both cursors are block offsets and move forward here, the entry by 12 and the data by what
    // was stored. No bounds are checked: the caller must have reserved the room when it sized the
    // block.
    uint8_t *e = block + *entry;
    w16(e, tag);
    w16(e + 2, type);
    w32(e + 4, count);
    // Clears the value field first, so that a value shorter than 4 bytes is followed by zeros.
    w32(e + 8, 0);
    if (size <= 4) {
        if (value)
            memcpy(e + 8, value, size);
    } else {
        // The TIFF header starts at block offset 10, after the marker (2), the length (2) and
        // "Exif" 0 0 (6). Data at block offset 60 is therefore recorded as 50.
        w32(e + 8, *data - 10);
        memcpy(block + *data, value, size);
        *data += size;
    }
    *entry += 12;
}

static void putShort(uint8_t *block, uint32_t *entry, uint32_t *data, uint32_t tag, uint32_t v)
{
    uint8_t b[2];
    w16(b, v);
    putEntry(block, entry, data, tag, 3, 1, b, 2);
}

// Serves type 5 (unsigned) and type 10 (signed). Both are two 32-bit words, so callers cast signed
// halves and the bits are stored unchanged.
static void putRational(uint8_t *block, uint32_t *entry, uint32_t *data, uint32_t tag, uint32_t type, uint32_t n,
                        uint32_t d)
{
    uint8_t b[8];
    w32(b, n);
    w32(b + 4, d);
    putEntry(block, entry, data, tag, type, 1, b, 8);
}

// Works out the size first, allocates once, then fills IFD0, the Exif directory and, if it fits,
// IFD1 with the thumbnail. The tests that count an optional entry are repeated where it is
// written, so change both together. The caller owns *block and frees it with ImgMem_Free; on
// failure it is NULL once the arguments are accepted.
int ImgExif_BuildBlock(const ImgExifInfo *x, const uint8_t *thumbnail, int thumbnailLength, uint8_t **block,
                       int *blockLength)
{
    if (!x || !block || !blockLength)
        return IMG_EXIF_BAD_ARGUMENT;
    *block = NULL;
    *blockLength = 0;
    size_t makeLen = x->make ? strlen(x->make) : 0, modelLen = x->model ? strlen(x->model) : 0;
    size_t commentLen = x->userComment ? strlen(x->userComment) : 0;
    // Bounds the lengths before they are narrowed to 32 bits and added up below.
    if (makeLen > 0xFFFF || modelLen > 0xFFFF || commentLen > 0xFFFF)
        return IMG_EXIF_BAD_ARGUMENT;
    // The 2 stands for the two resolutions and the last 1 for the pointer to the Exif directory.
    // Optional numbers count as absent when they are 0; the has flags are not consulted.
    uint32_t n0 = (makeLen ? 1 : 0) + (modelLen ? 1 : 0) + (x->orientation ? 1 : 0) + 2 + (x->resolutionUnit ? 1 : 0) + 1;
    // Strings of up to 4 bytes lie in their entry and need no data room. The 16 is for the two
    // resolution rationals of 8 bytes each.
    uint32_t data0 = (makeLen > 4 ? (uint32_t)makeLen : 0) + (modelLen > 4 ? (uint32_t)modelLen : 0) + 16;
    uint32_t n1 = 15 + (x->meteringMode ? 1 : 0) + (x->lightSource ? 1 : 0) + (x->flash ? 1 : 0) +
                  (x->userComment ? 1 : 0) + (x->colorSpace ? 1 : 0);
    // Ten rationals of 8 bytes, two dates of 20, and the comment with its 8-byte character code.
    uint32_t data1 = 10 * 8 + 40 + (x->userComment ? 8 + (uint32_t)commentLen : 0);
    // The 30 is made up of 18 bytes before IFD0 plus, for each of the two directories, a 2-byte
    // count and a 4-byte link to the next.
    uint64_t size = 30 + 12 * (uint64_t)(n0 + n1) + data0 + data1;
    if (size > IMG_EXIF_MAX_BLOCK)
        return IMG_EXIF_BAD_ARGUMENT;
    /* The segment length is 16 bits: a thumbnail that does not fit is left out, the values stay. */
    int withThumb = thumbnail && thumbnailLength > 0 && size + 82 + (uint64_t)thumbnailLength <= IMG_EXIF_MAX_BLOCK;
    // 82 is the room IFD1 takes before the JPEG bytes: 2 for the count, 5 * 12 for entries, 4 for
    // the link and 16 for two rationals.
    if (withThumb)
        size += 82 + (uint64_t)thumbnailLength;
    uint8_t *b = (uint8_t *)ImgMem_Alloc(NULL, (size_t)size);
    if (!b)
        return IMG_EXIF_NO_MEMORY;
    memset(b, 0, (size_t)size);
    b[0] = 0xFF;
    b[1] = 0xE1;
    // The segment length is big-endian, unlike the TIFF data, and leaves out the 2 marker bytes: a
    // block of 1000 bytes stores 998 as 03 E6.
    b[2] = (uint8_t)((size - 2) >> 8);
    b[3] = (uint8_t)(size - 2);
    memcpy(b + 4, "Exif\0\0II", 8);
    w16(b + 12, 42);
    // IFD0 follows the 8-byte TIFF header directly, which puts it at block offset 10 + 8 = 18.
    w32(b + 14, 8);
    /* IFD0 */
    uint32_t ifd0 = 18, entry = ifd0 + 2, data = ifd0 + 2 + 12 * n0 + 4;
    // With none of the optional values n0 is 3, so the data starts at 18 + 2 + 36 + 4 = 60 and the
    // Exif directory at 76, which is recorded as 66.
    uint32_t exifAt = data + data0;          /* block offset of the Exif IFD */
    uint32_t ifd1At = exifAt + 2 + 12 * n1 + 4 + data1;
    w16(b + ifd0, n0);
    if (makeLen)
        putEntry(b, &entry, &data, 0x010F, 2, (uint32_t)makeLen, x->make, (uint32_t)makeLen);
    if (modelLen)
        putEntry(b, &entry, &data, 0x0110, 2, (uint32_t)modelLen, x->model, (uint32_t)modelLen);
    if (x->orientation)
        putShort(b, &entry, &data, 0x0112, x->orientation);
    putRational(b, &entry, &data, 0x011A, 5, x->xResolution.numerator, x->xResolution.denominator);
    putRational(b, &entry, &data, 0x011B, 5, x->yResolution.numerator, x->yResolution.denominator);
    if (x->resolutionUnit)
        putShort(b, &entry, &data, 0x0128, x->resolutionUnit);
    uint8_t ptr[4];
    w32(ptr, exifAt - 10);
    putEntry(b, &entry, &data, 0x8769, 4, 1, ptr, 4);
    // entry now stands just past the last entry of IFD0, where TIFF expects the offset of the next
    // directory; 0 ends the chain.
    w32(b + entry, withThumb ? ifd1At - 10 : 0);
    /* Exif IFD */
    entry = exifAt + 2;
    data = exifAt + 2 + 12 * n1 + 4;
    w16(b + exifAt, n1);
    putRational(b, &entry, &data, 0x829A, 5, x->exposureTime.numerator, x->exposureTime.denominator);
    putRational(b, &entry, &data, 0x829D, 5, x->fNumber.numerator, x->fNumber.denominator);
    // States the version of the block being written, and so does not copy the exifVersion that was
    // read.
    putEntry(b, &entry, &data, 0x9000, 7, 4, "0200", 4);
    putEntry(b, &entry, &data, 0x9003, 2, 20, x->dateTimeOriginal, 20);
    putEntry(b, &entry, &data, 0x9004, 2, 20, x->dateTimeDigitized, 20);
    putRational(b, &entry, &data, 0x9102, 5, x->compressedBitsPerPixel.numerator, x->compressedBitsPerPixel.denominator);
    putRational(b, &entry, &data, 0x9201, 10, (uint32_t)x->shutterSpeedValue.numerator,
                (uint32_t)x->shutterSpeedValue.denominator);
    putRational(b, &entry, &data, 0x9202, 5, x->apertureValue.numerator, x->apertureValue.denominator);
    putRational(b, &entry, &data, 0x9203, 10, (uint32_t)x->brightnessValue.numerator,
                (uint32_t)x->brightnessValue.denominator);
    putRational(b, &entry, &data, 0x9204, 10, (uint32_t)x->exposureBiasValue.numerator,
                (uint32_t)x->exposureBiasValue.denominator);
    putRational(b, &entry, &data, 0x9205, 5, x->maxApertureValue.numerator, x->maxApertureValue.denominator);
    putRational(b, &entry, &data, 0x9206, 5, x->subjectDistance.numerator, x->subjectDistance.denominator);
    if (x->meteringMode)
        putShort(b, &entry, &data, 0x9207, x->meteringMode);
    if (x->lightSource)
        putShort(b, &entry, &data, 0x9208, x->lightSource);
    if (x->flash)
        putShort(b, &entry, &data, 0x9209, x->flash);
    putRational(b, &entry, &data, 0x920A, 5, x->focalLength.numerator, x->focalLength.denominator);
    if (x->userComment) {
        // The code and the text are joined in a temporary buffer because putEntry copies one
        // contiguous value. With at least 8 bytes it goes to the data area, where data1 reserved
        // room for it.
        uint32_t n = 8 + (uint32_t)commentLen;
        uint8_t *c = (uint8_t *)ImgMem_Alloc(NULL, n);
        if (!c) {
            ImgMem_Free(NULL, b);
            return IMG_EXIF_NO_MEMORY;
        }
        memcpy(c, "ASCII\0\0\0", 8);
        memcpy(c + 8, x->userComment, commentLen);
        putEntry(b, &entry, &data, 0x9286, 7, n, c, n);
        ImgMem_Free(NULL, c);
    }
    if (x->colorSpace)
        putShort(b, &entry, &data, 0xA001, x->colorSpace);
    w32(b + entry, 0);
    if (withThumb) {
        /* IFD1: the thumbnail's resolution and where its JPEG bytes lie and how many there are,
         * so that readers can take it out */
        entry = ifd1At + 2;
        data = ifd1At + 2 + 12 * 5 + 4;
        w16(b + ifd1At, 5);
        putRational(b, &entry, &data, 0x011A, 5, 72, 1);
        putRational(b, &entry, &data, 0x011B, 5, 72, 1);
        putShort(b, &entry, &data, 0x0128, 2);
        // The two rationals occupy the 16 bytes before this point, so the JPEG data starts 82
        // bytes after ifd1At, matching the room added to size.
        uint32_t thumbAt = ifd1At + 2 + 12 * 5 + 4 + 16;
        w32(ptr, thumbAt - 10);
        putEntry(b, &entry, &data, 0x0201, 4, 1, ptr, 4);
        w32(ptr, (uint32_t)thumbnailLength);
        putEntry(b, &entry, &data, 0x0202, 4, 1, ptr, 4);
        w32(b + entry, 0);
        memcpy(b + thumbAt, thumbnail, (size_t)thumbnailLength);
    }
    *block = b;
    *blockLength = (int)size;
    return 0;
}

// Nothing to write counts as success, which lets ImgExif_Write pass a NULL block of length 0.
static int writeAll(ImgStream *out, const uint8_t *p, int32_t n)
{
    return n <= 0 || ImgStream_Write(out, p, n) == n ? 0 : IMG_EXIF_BROKEN;
}

// Copies the JPEG from in to out with the run of APP0 to APP2 segments after the first marker
// replaced by a new block. The streams must be different, because out is written from its start
// while in is still being read. info stays with the caller.
int ImgExif_Write(ImgStream *out, ImgStream *in, ImgExifInfo *info, const uint8_t *thumbnail, int thumbnailLength)
{
    if (!out || !in || !info)
        return IMG_EXIF_BAD_ARGUMENT;
    uint8_t *block = NULL;
    int blockLength = 0, rc;
    // Built before either stream is touched, so a failure here leaves the output as it was. When
    // valid is not 1 no block is made, and the segments are only removed.
    if (info->valid == 1 && (rc = ImgExif_BuildBlock(info, thumbnail, thumbnailLength, &block, &blockLength)) != 0)
        return rc;
    uint8_t head[4];
    rc = 0;
    if (ImgStream_Seek(in, 0, 0) != 0 || ImgStream_Seek(out, 0, 0) != 0 || ImgStream_Read(in, head, 2) != 2)
        rc = IMG_EXIF_BROKEN;
    if (!rc)
        rc = writeAll(out, head, 2);
    if (!rc)
        rc = writeAll(out, block, blockLength);
    ImgMem_Free(NULL, block);
    int32_t got = 0;
    while (!rc) {
        got = ImgStream_Read(in, head, 2);
        // Stops at the first marker outside APP0 to APP2; such segments further on are copied with
        // the rest. The bytes that ended the loop stay in head.
        if (got != 2 || head[0] != 0xFF || head[1] < 0xE0 || head[1] > 0xE2)
            break;
        if (ImgStream_Read(in, head + 2, 2) != 2)
            rc = IMG_EXIF_BROKEN;
        int32_t length = head[2] << 8 | head[3];
        if (!rc && length < 2)
            rc = IMG_EXIF_BROKEN;   /* would step back into the segment */
        if (!rc && length > 2 && ImgStream_Seek(in, 2, length - 2) != 0)
            rc = IMG_EXIF_BROKEN;
    }
    if (rc)
        return rc;
    if (got <= 0)
        return IMG_EXIF_BROKEN;
    uint8_t *buf = (uint8_t *)ImgMem_Alloc(NULL, COPY_CHUNK);
    if (!buf)
        return IMG_EXIF_NO_MEMORY;
    // These bytes were already taken from the input to test them, so they must go out before the
    // rest is copied.
    rc = writeAll(out, head, got);
    while (!rc) {
        int32_t n = ImgStream_Read(in, buf, COPY_CHUNK);
        if (n <= 0)
            break;
        rc = writeAll(out, buf, n);
    }
    ImgMem_Free(NULL, buf);
    // ImgStream_Flush reports failure as 0, the reverse of the rc convention used here.
    if (!rc && ImgStream_Flush(out) == 0)
        rc = IMG_EXIF_BROKEN;
    return rc;
}
