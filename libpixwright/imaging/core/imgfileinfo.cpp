/* Picture file services: the codec library every workspace uses, a file's type and size without
 * decoding it, and the Exif block of a JPEG. */
#include "bmpcodec.h"
#include "gifcodec.h"
#include "imgdecode.h"
#include "imgexif.h"
#include "imgsession.h"
#include "jpeglibcodec.h"
#include "pngcodec.h"

// Creates the codecs one by one and registers them. A creator that fails ends the whole call and
// takes the library down with it, while a codec the library refuses is merely freed and left out.
int ImgEngine_CreateCodecLibrary(ImgLibrary **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    *out = NULL;
    ImgLibrary *lib = NULL;
    int rc = ImgLib_Create(&lib);
    if (rc)
        return rc;
    /* the own JPEG codec decodes deferred images, which this library does not make: JPEGs go
     * through libjpeg */
    int (*const creators[])(ImgCodec **) = {ImgJpegLibCodec_Create, ImgPngCodec_Create, ImgGifCodec_Create,
                                            ImgBmpCodec_Create};
    for (auto create : creators) {
        ImgCodec *c = NULL;
        rc = create(&c);
        if (rc || !c) {
            ImgLib_Destroy(lib);
            return rc ? rc : IMGE_NO_MEMORY;
        }
        if (ImgLib_RegisterCodec(lib, c) != 0)
            ImgCodec_FreeTable(c);
    }
    *out = lib;
    return 0;
}

// The path's type decides whether the file is opened at all; the type reported comes from the
// stream. *out is written only on success, and the code returned is not passed through
// ImgEngine_MapResult.
int ImgEngine_GetFileInfo(const char *path, ImgFileInfo *out)
{
    if (!path || !out)
        return IMGE_BAD_ARGUMENT;
    uint32_t t = ImgFileType_FromPath(path);
    if (t != 1 && t != 2 && t != 4 && t != 8)
        return IMGE_NOT_SUPPORTED;
    ImgStream *s = ImgStream_Open(path, 1);
    if (!s)
        return IMGE_OPEN_FILE;
    ImgLibrary *lib = NULL;
    int rc = ImgEngine_CreateCodecLibrary(&lib);
    ImgStreamInfo info = {0, 0, 0, 0};
    if (!rc)
        rc = ImgLib_GetStreamInfo(s, lib, &info);
    ImgStream_Close(s);
    ImgLib_Destroy(lib);
    if (!rc) {
        out->type = info.type;
        out->width = info.width;
        out->height = info.height;
        out->bits = info.bpp;
    }
    return rc;
}

// *out is null after every failure before the read. The caller releases the block with
// ImgEngine_FreeExif.
ImgResult ImgEngine_ReadExif(const char *path, ImgExifInfo **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    *out = NULL;
    if (!path)
        return IMGE_NO_DOCUMENT;
    ImgStream *s = ImgStream_Open(path, 1);
    if (!s)
        return IMGE_OPEN_FILE;
    int rc = ImgExif_Read(s, out, 1);
    ImgStream_Close(s);
    return ImgEngine_MapResult(rc);
}

// Reads the file at the view's path again, so the answer is what the file holds now, not the state
// of the picture in memory. A view without a path counts as no document.
ImgResult ImgEngine_ReadSourceExif(ImgDocument *doc, ImgExifInfo **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    if (!doc || !doc->workspace || !ImgView_GetPath(doc->workspace->view))
        return IMGE_NO_DOCUMENT;
    return ImgEngine_ReadExif(ImgView_GetPath(doc->workspace->view), out);
}

ImgResult ImgEngine_FreeExif(ImgExifInfo *info)
{
    ImgExif_Free(info);
    return IMGE_OK;
}
