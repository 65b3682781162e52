/* The engine's result codes, the translation of image-library and codec codes into them,
 * pixel-format sizes, picture types by file name and the session class-identifier check. */
#ifndef PIXWRIGHT_IMGRESULT_H
#define PIXWRIGHT_IMGRESULT_H

#include <stdint.h>

typedef int32_t ImgResult;

/* The engine's codes carry the prefix IMGE_ so that they never meet the image library's own
 * small codes (IMG_OK, IMG_ERR_*) in one file; ImgEngine_MapResult turns those into these. */

enum {
    IMGE_OK = 0,
    IMGE_NO_OBJECT = 0x42001,
    IMGE_NOTHING_TO_DO = 0x42002,
    IMGE_BAD_ARGUMENT = 0x42003,
    IMGE_DISPLAY_CALLBACK = 0x42004,
    IMGE_NO_TEXT_RENDERER = 0x42005,
    IMGE_PICTURE_TOO_LARGE = 0x42006,
    IMGE_NO_MEMORY = 0x42007,
    IMGE_NO_DOCUMENT = 0x42008,
    IMGE_FAILED = 0x42009,
    IMGE_NOT_SUPPORTED = 0x4200A,
    IMGE_CANCELLED = 0x4200B,
    IMGE_RESERVED_0D = 0x4200D,
    IMGE_OUT_OF_RANGE = 0x4200E,
    IMGE_BLOCK_GRID = 0x4200F,
    IMGE_EXT_EFFECT_UNUSABLE = 0x42029,
    IMGE_EXT_EFFECT_UNKNOWN = 0x4202A,
    IMGE_EXT_EFFECT_INCOMPLETE = 0x4202B,
    IMGE_EXT_EFFECT_CREATE = 0x4202C,
    IMGE_WRITE = 0x4203C,
    IMGE_OPEN_FILE = 0x4203D,
    IMGE_NO_FILE = 0x4203E,
    IMGE_FILE_TYPE = 0x4203F,
    IMGE_CODEC = 0x42040,
    IMGE_RESERVED_41 = 0x42041,
    IMGE_REMOVE_OLD = 0x42042,
    IMGE_RENAME = 0x42043,
    IMGE_NO_OVERLAY = 0x42051,
    IMGE_ZOOM_LIMIT = 0x42066,
    IMGE_NO_ITEMS = 0x4208D,
    IMGE_CANVAS = 0x420A1,
};

ImgResult ImgEngine_MapResult(int code);
int ImgPixelFormat_Bits(uint32_t format);
int ImgPixelFormat_Bytes(uint32_t format);
uint32_t ImgFileType_FromPath(const char *path);
int ImgPath_SameFile(const char *a, const char *b);
ImgResult ImgFileType_Check(const char *currentPath, const char *path, uint32_t *type, int *samePath);
ImgResult ImgEngine_CheckClassId(uint32_t id);
int ImgEngine_CountBelow(uint32_t value, const uint32_t *table, int count);

#endif
