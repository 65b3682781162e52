/* The engine's result codes, the translation of image-library and codec codes into them,
 * pixel-format sizes, picture types by file name and the session class-identifier check. */
#ifndef PIXWRIGHT_IMGRESULT_H
#define PIXWRIGHT_IMGRESULT_H

#include <stdint.h>

typedef int32_t ImgResult;

enum {
    IMG_OK = 0,
    IMG_ERR_NO_OBJECT = 0x42001,
    IMG_ERR_NOTHING_TO_DO = 0x42002,
    IMG_ERR_BAD_ARGUMENT = 0x42003,
    IMG_ERR_DISPLAY_CALLBACK = 0x42004,
    IMG_ERR_NO_TEXT_RENDERER = 0x42005,
    IMG_ERR_PICTURE_TOO_LARGE = 0x42006,
    IMG_ERR_NO_MEMORY = 0x42007,
    IMG_ERR_NO_DOCUMENT = 0x42008,
    IMG_ERR_FAILED = 0x42009,
    IMG_ERR_NOT_SUPPORTED = 0x4200A,
    IMG_ERR_CANCELLED = 0x4200B,
    IMG_ERR_RESERVED_0D = 0x4200D,
    IMG_ERR_OUT_OF_RANGE = 0x4200E,
    IMG_ERR_BLOCK_GRID = 0x4200F,
    IMG_ERR_EXT_EFFECT_UNUSABLE = 0x42029,
    IMG_ERR_EXT_EFFECT_UNKNOWN = 0x4202A,
    IMG_ERR_EXT_EFFECT_INCOMPLETE = 0x4202B,
    IMG_ERR_EXT_EFFECT_CREATE = 0x4202C,
    IMG_ERR_WRITE = 0x4203C,
    IMG_ERR_OPEN_FILE = 0x4203D,
    IMG_ERR_NO_FILE = 0x4203E,
    IMG_ERR_FILE_TYPE = 0x4203F,
    IMG_ERR_CODEC = 0x42040,
    IMG_ERR_RESERVED_41 = 0x42041,
    IMG_ERR_REMOVE_OLD = 0x42042,
    IMG_ERR_RENAME = 0x42043,
    IMG_ERR_NO_OVERLAY = 0x42051,
    IMG_ERR_ZOOM_LIMIT = 0x42066,
    IMG_ERR_NO_ITEMS = 0x4208D,
    IMG_ERR_CANVAS = 0x420A1,
};

ImgResult ImgEngine_MapResult(int code);
int ImgPixelFormat_Bits(uint32_t format);
int ImgPixelFormat_Bytes(uint32_t format);
uint32_t ImgFileType_FromPath(const char *path);
ImgResult ImgFileType_Check(const char *currentPath, const char *path, uint32_t *type, int *samePath);
ImgResult ImgEngine_CheckClassId(uint32_t id);
int ImgEngine_CountBelow(uint32_t value, const uint32_t *table, int count);

#endif
