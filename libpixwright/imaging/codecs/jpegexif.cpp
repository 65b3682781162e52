/*
 * Parses the JFIF and Exif segments of a JPEG file and answers questions about a few Exif tags and
 * the embedded thumbnail. Reading an Exif segment copies it once and stores pointers into that
 * copy, so the entries and the thumbnail live only as long as the block does. The getters decode
 * the raw entries on demand, in the byte order noted when the block was read. They return 0 on
 * success, 8 for a request they refuse and 10 when there is no Exif block.
 */
#include "jpegexif.h"

#include <string.h>

#include "jpegdec.h"
#include "jpegmem.h"

// The bytes 01 02 read as 0x0102 in big-endian order and as 0x0201 otherwise. The caller makes
// sure that two bytes are there.
uint32_t ImgExif_Read16(const uint8_t *b, int bigEndian)
{
    if (!b)
        return 0;
    return bigEndian ? (uint32_t)(b[0] << 8 | b[1]) : (uint32_t)(b[1] << 8 | b[0]);
}

uint32_t ImgExif_Read32(const uint8_t *b, int bigEndian)
{
    if (!b)
        return 0;
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
    // overflow when moved up by 24 bits.
    if (bigEndian)
        return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
}

uint32_t ImgExif_Read32Safe(const uint8_t *b, int bigEndian)
{
    return b ? ImgExif_Read32(b, bigEndian) : 0;
}

void ImgJpegJfif_Parse(ImgJpegDecState *st, const uint8_t *b, int count, int remaining)
{
    (void)remaining;
    // Fourteen bytes are the fixed part of the segment: the name with its closing zero, version,
    // unit, two densities and the thumbnail's two side lengths. The comparison covers the zero
    // too, and a segment that does not match leaves the state unchanged.
    if (!st || !b || count < 14 || memcmp(b, "JFIF", 5) != 0)
        return;
    st->jfifSeen = 1;
    st->jfifMajor = b[5];
    st->jfifMinor = b[6];
    st->densityUnit = b[7];
    st->xDensity = (uint16_t)(b[8] << 8 | b[9]);
    st->yDensity = (uint16_t)(b[10] << 8 | b[11]);
}

// Directory and thumbnail are freed separately only when they are marked as owned, since a
// thumbnail found by ReadApp1 lies inside the block. The final memset clears the pointers, so
// clearing twice is harmless.
void ImgJpegExif_ClearInfo(ImgJpegExifInfo *info)
{
    if (!info)
        return;
    ImgMem_Free(NULL, info->block);
    if (info->dirOwned)
        ImgMem_Free(NULL, info->thumbDir);
    if (info->thumbnailOwned)
        ImgMem_Free(NULL, info->thumbnail);
    memset(info, 0, sizeof *info);
}

static ImgJpegExifInfo *exif_of(ImgJpegDecoder *dec)
{
    return dec && dec->state ? &dec->state->exif : NULL;
}

int ImgJpegExif_HasThumbnail(ImgJpegDecoder *dec)
{
    ImgJpegExifInfo *e = exif_of(dec);
    return e && e->present && e->hasThumbnail ? 1 : 0;
}

// Null has two meanings here: a tag that is not kept, or one the file did not contain. The getters
// rule out the first with known_tag.
static uint8_t *tag_entry(ImgJpegExifInfo *e, int tag)
{
    switch (tag) {
    case 0x0103: return e->entryCompression;
    case 0x0201: return e->entryJpegOffset;
    case 0x0202: return e->entryJpegLength;
    case 0xA002: return e->entryPixelX;
    case 0xA003: return e->entryPixelY;
    default: return NULL;
    }
}

static int known_tag(int tag)
{
    return tag == 0x0103 || tag == 0x0201 || tag == 0x0202 || tag == 0xA002 || tag == 0xA003;
}

// Bytes per value, indexed by the TIFF type number: type 3, a 16-bit number, gives 2 and type 5, a
// fraction, gives 8. Unknown types count as one byte.
static int type_size(int type)
{
    static const int sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 0 && type <= 12 ? sizes[type] : 1;
}

int ImgJpegExif_GetTagSize(ImgJpegDecoder *dec, int tag, uint16_t *size)
{
    ImgJpegExifInfo *e = exif_of(dec);
    if (!dec || !known_tag(tag))
        return 8;
    if (!e || !e->present)
        return 10;
    uint8_t *entry = tag_entry(e, tag);
    if (entry && size) {
        int type = (int)ImgExif_Read16(entry + 2, e->bigEndian);
        *size = (uint16_t)(ImgExif_Read32(entry + 4, e->bigEndian) * (uint32_t)type_size(type));
    }
    return 0;
}

int ImgJpegExif_GetTagValue(ImgJpegDecoder *dec, int tag, int size, uint16_t *type, uint32_t *count, void *dest)
{
    ImgJpegExifInfo *e = exif_of(dec);
    if (!dec || !known_tag(tag))
        return 8;
    if (!e || !e->present)
        return 10;
    uint8_t *entry = tag_entry(e, tag);
    if (!entry)
        return 8;
    uint16_t t = (uint16_t)ImgExif_Read16(entry + 2, e->bigEndian);
    uint32_t n = ImgExif_Read32(entry + 4, e->bigEndian);
    if (type)
        *type = t;
    if (count)
        *count = n;
    // An entry holds values of up to four bytes in its own last four bytes, at offset 8. For a
    // larger size only the type and count are reported.
    if (dest && size <= 4) {
        if (t == 1 || t == 2 || t == 7) {
            memcpy(dest, entry + 8, (size_t)(size > 0 ? size : 0));
        } else if (t == 3) {
            // No more than two 16-bit values fit into the entry, whatever count it claims. Each is
            // converted from the file's byte order to the machine's.
            for (uint32_t i = 0; i < n && i < 2; ++i) {
                uint16_t v = (uint16_t)ImgExif_Read16(entry + 8 + 2 * i, e->bigEndian);
                memcpy((uint8_t *)dest + 2 * i, &v, 2);
            }
        } else if (t == 4 || t == 9) {
            uint32_t v = ImgExif_Read32(entry + 8, e->bigEndian);
            memcpy(dest, &v, 4);
        }
    }
    return 0;
}

int ImgJpegExif_GetThumbnailLength(ImgJpegDecoder *dec, uint16_t *length)
{
    ImgJpegExifInfo *e = exif_of(dec);
    if (!dec || !length)
        return 8;
    if (!e || !e->present)
        return 10;
    if (!e->hasThumbnail)
        return 8;
    // Starts at 0 because GetTagValue writes nothing for a type it does not handle.
    uint32_t v = 0;
    uint16_t type;
    uint32_t count;
    if (ImgJpegExif_GetTagValue(dec, 0x0202, 4, &type, &count, &v) != 0)
        return 8;
    *length = (uint16_t)(v & 0xFFFF);
    return 0;
}

// Hands out a copy, so the caller's bytes remain valid after the record is cleared.
int ImgJpegExif_CopyThumbnail(ImgJpegDecoder *dec, int capacity, uint8_t *dest, int *isJpeg)
{
    ImgJpegExifInfo *e = exif_of(dec);
    if (!dec || !dest || !isJpeg)
        return 8;
    if (!e || !e->present)
        return 10;
    if (!e->hasThumbnail || !e->thumbnail)
        return 8;
    uint16_t len;
    if (ImgJpegExif_GetThumbnailLength(dec, &len) != 0)
        return 8;
    if (len > (uint16_t)capacity || len > e->thumbnailLength)
        return 8;
    *isJpeg = e->thumbnailIsJpeg;
    memcpy(dest, e->thumbnail, len);
    return 0;
}

/* ---- reading an APP1 block into the record ---- */

/* The 12-byte directory entry with the tag in the directory at offset dir of the TIFF data, or
 * null; every offset is checked against the block, since the block comes from the file. */
static uint8_t *find_entry(uint8_t *tiff, uint32_t size, uint32_t dir, int be, int tag)
{
    // Offset 0 stands for no directory, which is also what a missing pointer entry yields. Testing
    // dir > size first keeps the unsigned subtraction from wrapping.
    if (dir == 0 || dir > size || size - dir < 2)
        return NULL;
    uint32_t n = ImgExif_Read16(tiff + dir, be);
    // The claimed count is cut to the entries that fit: with size = 100 and dir = 60 there is room
    // for (100 - 60 - 2) / 12 = 3, even if the file says 10. If a tag occurs twice, the first
    // entry is returned.
    if (n > (size - dir - 2) / 12)
        n = (size - dir - 2) / 12;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t *e = tiff + dir + 2 + 12 * i;
        if ((int)ImgExif_Read16(e, be) == tag)
            return e;
    }
    return NULL;
}

static uint32_t entry_number(const uint8_t *e, int be)
{
    if (!e)
        return 0;
    // A 16-bit value fills only the first half of the field. Read as 32 bits in big-endian order,
    // 00 06 00 00 would give 0x60000 instead of 6.
    return ImgExif_Read16(e + 2, be) == 3 ? ImgExif_Read16(e + 8, be) : ImgExif_Read32(e + 8, be);
}

// Returns 1 when the segment holds a TIFF header that can be read, even if its directories turn
// out unusable; their pointers then stay null. The old record is dropped once the Exif signature
// matches, so a bad header after it leaves the record empty apart from request.
int ImgJpegExif_ReadApp1(ImgJpegExifInfo *info, const uint8_t *data, int length)
{
    if (!info || !data || length < 6 + 8 || memcmp(data, "Exif\0\0", 6) != 0)
        return 0;
    // ClearInfo wipes the whole record, so request is carried across it.
    int32_t request = info->request;
    ImgJpegExif_ClearInfo(info);
    info->request = request;
    uint8_t *block = (uint8_t *)ImgMem_Alloc(NULL, (size_t)length);
    if (!block)
        return 0;
    memcpy(block, data, (size_t)length);
    // Offsets in the directories count from the TIFF header, which follows the six signature
    // bytes.
    uint8_t *tiff = block + 6;
    uint32_t size = (uint32_t)length - 6;
    int be;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        be = 1;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        be = 0;
    else
        be = -1;
    // The number 42 after the byte order mark identifies TIFF data, and reading it correctly also
    // confirms the order.
    if (be < 0 || ImgExif_Read16(tiff + 2, be) != 42) {
        ImgMem_Free(NULL, block);
        return 0;
    }
    info->block = block;
    info->present = 1;
    info->bigEndian = be;
    info->totalLength = length + 2;
    uint32_t ifd0 = ImgExif_Read32(tiff + 4, be);
    if (ifd0 >= 8 && ifd0 <= size - 2) {
        info->ifd0 = tiff + ifd0;
        uint32_t n = ImgExif_Read16(tiff + ifd0, be);
        // The link to the next directory lies right behind the declared entries, so all of them
        // and its four bytes must fit. With ifd0 = 8 and seven entries, size = 100 leaves 6 bytes
        // and passes, while size = 97 leaves 3 and is refused.
        if (n <= (size - ifd0 - 2) / 12 && size - ifd0 - 2 - 12 * n >= 4) {
            info->ifd0Next = tiff + ifd0 + 2 + 12 * n;
            // Tag 0x8769 in the first directory holds the offset of the Exif directory, where the
            // pixel dimensions are kept.
            uint32_t exifDir = entry_number(find_entry(tiff, size, ifd0, be, 0x8769), be);
            info->entryPixelX = find_entry(tiff, size, exifDir, be, 0xA002);
            info->entryPixelY = find_entry(tiff, size, exifDir, be, 0xA003);
            // The second directory describes the thumbnail; an offset of 0 means there is none,
            // and the three lookups return null.
            uint32_t ifd1 = ImgExif_Read32(info->ifd0Next, be);
            info->entryCompression = find_entry(tiff, size, ifd1, be, 0x0103);
            info->entryJpegOffset = find_entry(tiff, size, ifd1, be, 0x0201);
            info->entryJpegLength = find_entry(tiff, size, ifd1, be, 0x0202);
        }
    }
    uint32_t off = entry_number(info->entryJpegOffset, be), len = entry_number(info->entryJpegLength, be);
    // Checking off <= size before the subtraction avoids a wrap, and a length below 65536 fits the
    // 16 bits in which the getters report it.
    if (info->entryJpegOffset && len > 0 && len < 65536 && off >= 8 && off <= size && len <= size - off) {
        info->thumbnail = tiff + off;
        info->thumbnailLength = (int32_t)len;
        info->hasThumbnail = 1;
        // Compression 6 is the TIFF code for JPEG data.
        info->thumbnailIsJpeg = entry_number(info->entryCompression, be) == 6;
    }
    return 1;
}
