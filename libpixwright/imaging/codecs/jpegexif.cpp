#include "jpegexif.h"

#include <string.h>

#include "jpegdec.h"
#include "jpegmem.h"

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
    if (!st || !b || count < 14 || memcmp(b, "JFIF", 5) != 0)
        return;
    st->jfifSeen = 1;
    st->jfifMajor = b[5];
    st->jfifMinor = b[6];
    st->densityUnit = b[7];
    st->xDensity = (uint16_t)(b[8] << 8 | b[9]);
    st->yDensity = (uint16_t)(b[10] << 8 | b[11]);
}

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
    if (dest && size <= 4) {
        if (t == 1 || t == 2 || t == 7) {
            memcpy(dest, entry + 8, (size_t)(size > 0 ? size : 0));
        } else if (t == 3) {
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
    uint32_t v = 0;
    uint16_t type;
    uint32_t count;
    if (ImgJpegExif_GetTagValue(dec, 0x0202, 4, &type, &count, &v) != 0)
        return 8;
    *length = (uint16_t)(v & 0xFFFF);
    return 0;
}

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
