/* Saving a picture through a temporary file beside the target: created exclusively without
 * following links, written, flushed and synced, then renamed over the target in one step, so
 * the target is always either the old picture or the complete new one. Without a path the
 * picture goes as JPEG into memory and becomes the view's new source. */
#ifndef PIXWRIGHT_IMGSAVE_H
#define PIXWRIGHT_IMGSAVE_H

#include "imgpicture.h"
#include "imgview.h"

struct ImgJpegDecoder;

enum {
    IMG_SAVE_TMP_TRIES = 10,    /* "x.tmp", then "x.tmp.1" ... when a stale name is in the way */
};

typedef struct ImgSaveJob {
    ImgReader *reader;
    ImgWriter *writer;
    ImgStream *out;             /* the temporary file, or the memory stream without a path */
    uint32_t type;
    ImgStream *sourceBytes;     /* the source JPEG read for its markers */
    struct ImgJpegDecoder *sourceDecoder;
    int32_t jpegWithPath;
    char *tmpPath;              /* heap */
    int32_t keepTmp;            /* the temporary file is the only complete copy: never removed */
} ImgSaveJob;

/* Creates the temporary file beside the path; the name in *tmpPath (heap). */
ImgResult ImgSave_CreateTemp(const char *path, char **tmpPath, ImgStream **out);
/* Syncs and closes the finished temporary file and renames it over the path; on failure the
 * old file and the temporary file stay as they were. */
ImgResult ImgSave_Replace(ImgStream *tmp, const char *tmpPath, const char *path);

ImgResult ImgSave_Begin(struct ImgLibrary *lib, ImgPool *pool, ImgView *view, const char *path, int quality,
                        int width, int height, int bits, ImgSaveJob *job);
ImgResult ImgSave_Finish(struct ImgLibrary *lib, ImgPool *pool, ImgView *view, const char *path, ImgSaveJob *job);
void ImgSave_Release(ImgSaveJob *job);
ImgResult ImgSave_CopyOrConvert(struct ImgLibrary *lib, ImgPool *pool, ImgView *view, const char *path, int quality,
                                int width, int height, int bits, int (*progress)(int, void *), void *user,
                                ImgSaveJob *job);

/* Tests stand in for rename() to see a failing rename handled. */
typedef int (*ImgRenameFn)(const char *from, const char *to);
void ImgSave_SetRename(ImgRenameFn fn);

#endif
