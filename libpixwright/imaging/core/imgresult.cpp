#include "imgresult.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

ImgResult ImgEngine_MapResult(int code)
{
    if (code >= 0x42000 && code <= 0x423E7)
        return code;
    switch (code) {
    case 0: return IMGE_OK;
    case -3: case -353: case 201: case 999: return IMGE_BAD_ARGUMENT;
    case -4: case -10: case -354: case 9: case 102: case 998: return IMGE_NO_MEMORY;
    case -5: case 996: return IMGE_CANCELLED;
    case -6: case -302: case -321: case -351: case 997: return IMGE_NOT_SUPPORTED;
    case -501: return IMGE_FILE_TYPE;
    case 995: return IMGE_CODEC;
    default: return IMGE_FAILED;
    }
}

int ImgPixelFormat_Bits(uint32_t format)
{
    return format == 5 || format == 6 ? 16 : format == 16 ? 8 : 24;
}

int ImgPixelFormat_Bytes(uint32_t format)
{
    return ImgPixelFormat_Bits(format) / 8;
}

/* 0 no extension, -1 empty extension, else the type (or 0 for an unknown one via *known). */
static int type_of(const char *path, uint32_t *type)
{
    *type = 0;
    if (!path)
        return 0;
    size_t len = strlen(path);
    const char *dot = NULL;
    /* only the file's own name counts, and a dot that begins it (".png") starts no extension */
    for (size_t i = len; i > 1; --i) {
        if (path[i - 1] == '/')
            break;
        if (path[i - 1] == '.') {
            if (path[i - 2] != '/')
                dot = path + i - 1;
            break;
        }
    }
    if (!dot)
        return 0;
    const char *ext = dot + 1;
    if (!*ext)
        return -1;
    static const struct { const char *name; uint32_t type; } known[] = {
        {"bmp", 1}, {"gif", 4}, {"jpg", 2}, {"jpeg", 2}, {"png", 8}, {"swf", 128}, {"svg", 256},
    };
    for (const auto &k : known) {
        if (strcasecmp(ext, k.name) == 0) {
            *type = k.type;
            return 1;
        }
    }
    return 2;
}

uint32_t ImgFileType_FromPath(const char *path)
{
    uint32_t t;
    type_of(path, &t);
    return t;
}

/* On Linux Foo.JPG and foo.jpg are two files: the same path is the same name, or two names of
 * one file (a link, or "dir/../x") found by device and inode. */
int ImgPath_SameFile(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    if (strcmp(a, b) == 0)
        return 1;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ImgResult ImgFileType_Check(const char *currentPath, const char *path, uint32_t *type, int *samePath)
{
    if (samePath)
        *samePath = ImgPath_SameFile(currentPath, path);
    uint32_t t;
    int r = type_of(path, &t);
    if (type)
        *type = t;
    if (r <= 0)
        return IMGE_NO_FILE;
    return r == 1 ? IMGE_OK : IMGE_FILE_TYPE;
}

ImgResult ImgEngine_CheckClassId(uint32_t id)
{
    return (id == 0 || (id >= 0x90840300u && id <= 0x9084030Cu)) ? IMGE_OK : IMGE_BAD_ARGUMENT;
}

int ImgEngine_CountBelow(uint32_t value, const uint32_t *table, int count)
{
    int n = 0;
    while (table && n < count && table[n] < value)
        ++n;
    return n;
}
