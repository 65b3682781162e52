/* The Exif APP1 block of JPEG files: read into a fixed record of the camera values the editor
 * keeps, and written, always little-endian, in place of a file's APP0 to APP2 segments. */
#ifndef PIXWRIGHT_IMGEXIF_H
#define PIXWRIGHT_IMGEXIF_H

#include <stdint.h>

#include "imgstream.h"

enum {
    IMG_EXIF_NOT_FOUND = -1,        /* no block before the first quantisation table, or unreadable */
    IMG_EXIF_BAD_ARGUMENT = -801,
    IMG_EXIF_BROKEN = -802,         /* a segment length of the input is unreadable or impossible,
                                       or the output took fewer bytes than it was given */
    IMG_EXIF_NO_MEMORY = -803,
    IMG_EXIF_MAX_BLOCK = 65537,     /* the 16-bit segment length plus the marker */
};

typedef struct ImgExifRational {
    uint32_t numerator, denominator;
} ImgExifRational;

typedef struct ImgExifSRational {
    int32_t numerator, denominator;
} ImgExifSRational;

typedef struct ImgExifInfo {
    int32_t valid;
    char *make;
    char *model;
    uint8_t dateTimeOriginal[20];
    uint8_t dateTimeDigitized[20];
    uint8_t exifVersion[4];
    ImgExifRational xResolution;
    ImgExifRational yResolution;
    uint32_t resolutionUnit;
    char *userComment;
    uint16_t flash;
    uint16_t *isoSpeedRatings;
    uint16_t lightSource;
    uint16_t exposureProgram;
    uint16_t colorSpace;
    ImgExifSRational shutterSpeedValue;
    ImgExifRational fNumber;
    ImgExifRational apertureValue;
    ImgExifRational compressedBitsPerPixel;
    ImgExifRational exposureTime;
    ImgExifRational focalLength;
    ImgExifSRational brightnessValue;
    ImgExifSRational exposureBiasValue;
    ImgExifRational maxApertureValue;
    ImgExifRational subjectDistance;
    uint32_t meteringMode;
    ImgExifRational exposureIndex;
    uint8_t dateTime[20];
    char *software;
    uint16_t orientation;
    uint16_t makeLength, modelLength;
    uint16_t dateTimeOriginalLength, dateTimeDigitizedLength;
    uint16_t hasExifVersion, hasXResolution, hasYResolution, hasResolutionUnit;
    uint16_t userCommentLength;
    uint16_t isoCount;
    uint16_t hasFlash, hasLightSource, hasExposureProgram, hasColorSpace;
    uint16_t hasShutterSpeedValue, hasFNumber, hasApertureValue, hasCompressedBitsPerPixel, hasExposureTime,
        hasFocalLength, hasBrightnessValue, hasExposureBiasValue, hasMaxApertureValue, hasSubjectDistance,
        hasMeteringMode, hasExposureIndex;
    uint16_t dateTimeLength;
    uint16_t softwareLength;
    uint16_t hasOrientation;
} ImgExifInfo;

int ImgExif_Read(ImgStream *in, ImgExifInfo **out, int mode);
/* Parses TIFF data (the APP1 body after "Exif", 0, 0) into a zero-filled record; 0, or -1 when
 * it is no TIFF data. Values whose offsets or sizes fall outside the data are skipped. */
int ImgExif_ParseTiff(ImgExifInfo *info, const uint8_t *tiff, uint32_t length);
int ImgExif_Write(ImgStream *out, ImgStream *in, ImgExifInfo *info, const uint8_t *thumbnail, int thumbnailLength);
int ImgExif_BuildBlock(const ImgExifInfo *info, const uint8_t *thumbnail, int thumbnailLength, uint8_t **block,
                       int *blockLength);
void ImgExif_Free(ImgExifInfo *info);
int ImgExif_GetVersion(int *major, int *minor, int *build, char *text, int textSize);

#endif
