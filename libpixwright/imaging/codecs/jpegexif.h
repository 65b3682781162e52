/* JFIF fields of an APP0 segment and the Exif record that decoder and encoder states embed. */
#ifndef PIXWRIGHT_JPEGEXIF_H
#define PIXWRIGHT_JPEGEXIF_H

#include <stdint.h>

typedef struct ImgJpegDecState ImgJpegDecState;
typedef struct ImgJpegDecoder ImgJpegDecoder;

typedef struct ImgJpegExifInfo {
    int32_t request;            /* 1 when the set-up asked for Exif data */
    int32_t present;
    int32_t bigEndian;          /* "MM" */
    int32_t hasThumbnail;
    int32_t thumbnailIsJpeg;    /* Compression tag is 6 */
    uint8_t *block;             /* heap copy of the Exif block, owned */
    uint8_t *thumbnail;
    int32_t thumbnailLength;
    uint8_t *ifd0;
    uint8_t *thumbDir;
    int32_t thumbDirLength;
    uint8_t *entryPixelX, *entryPixelY;
    uint8_t *ifd0Next;
    uint8_t *entryJpegOffset, *entryJpegLength, *entryCompression;
    int32_t thumbnailOwned;
    int32_t dirOwned;
    int32_t totalLength;        /* the APP1 length field's value */
} ImgJpegExifInfo;

uint32_t ImgExif_Read16(const uint8_t *bytes, int bigEndian);
uint32_t ImgExif_Read32(const uint8_t *bytes, int bigEndian);
uint32_t ImgExif_Read32Safe(const uint8_t *bytes, int bigEndian);
void ImgJpegJfif_Parse(ImgJpegDecState *st, const uint8_t *bytes, int count, int remaining);
void ImgJpegExif_ClearInfo(ImgJpegExifInfo *info);
int ImgJpegExif_HasThumbnail(ImgJpegDecoder *dec);
int ImgJpegExif_GetTagSize(ImgJpegDecoder *dec, int tag, uint16_t *size);
int ImgJpegExif_GetTagValue(ImgJpegDecoder *dec, int tag, int size, uint16_t *type, uint32_t *count,
                            void *dest);
int ImgJpegExif_GetThumbnailLength(ImgJpegDecoder *dec, uint16_t *length);
/* Takes an APP1 body ("Exif", two 0 bytes, TIFF data) into the record: locates the pixel
 * dimensions and the IFD1 thumbnail; 1 when it was an Exif block, 0 otherwise (record untouched). */
int ImgJpegExif_ReadApp1(ImgJpegExifInfo *info, const uint8_t *data, int length);
int ImgJpegExif_CopyThumbnail(ImgJpegDecoder *dec, int capacity, uint8_t *dest, int *isJpeg);

#endif
