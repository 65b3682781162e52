/* Saving through a temporary file. */
#include "imgsave.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "imgdeferred.h"
#include "imgimage.h"
#include "imgjpegedit.h"
#include "jpegcodec.h"

// Writes a view's picture to a path or back into memory, as a job that goes through begin, band
// copying and finish. ImgSave_Begin opens the output, the reader and the writer into an
// ImgSaveJob. Once the bands are copied, ImgSave_Finish closes the writer, adds the source's Exif
// to a JPEG, then renames the temporary file over the target or hands the memory stream to the
// view. ImgSave_CopyOrConvert runs that sequence, or copies plain bytes when source and target
// types match. The job owns whatever is still open, so its user ends with ImgSave_Release.
static ImgRenameFn g_rename = rename;

// NULL puts the C library's rename back, so ImgSave_Replace can call g_rename without a test.
void ImgSave_SetRename(ImgRenameFn fn)
{
    g_rename = fn ? fn : rename;
}

// On success the caller owns both the stream and the heap name; on failure both outputs are NULL.
ImgResult ImgSave_CreateTemp(const char *path, char **tmpPath, ImgStream **out)
{
    *tmpPath = NULL;
    *out = NULL;
    // The longest suffix is ".tmp.9", six characters, so sixteen extra bytes hold it and the
    // terminator.
    size_t n = strlen(path) + 16;
    char *name = (char *)malloc(n);
    if (!name)
        return IMGE_NO_MEMORY;
    for (int i = 0; i < IMG_SAVE_TMP_TRIES; ++i) {
        if (i == 0)
            snprintf(name, n, "%s.tmp", path);
        else
            snprintf(name, n, "%s.tmp.%d", path, i);
        ImgStream *s = ImgStream_CreateExclusive(name);
        if (s) {
            *tmpPath = name;
            *out = s;
            return IMGE_OK;
        }
        // Only a name already taken or a symbolic link in the way is worth another try; other
        // errors, such as a missing directory, would meet the next name too. errno is read
        // straight after the create, so no other call may come between.
        if (errno != EEXIST && errno != ELOOP)
            break;
    }
    free(name);
    return IMGE_OPEN_FILE;
}

/* the directory entry of the rename reaches the disk too */
static void sync_directory(const char *path)
{
    // dirname may change the string it is given, so it gets a copy. For "a/b.jpg" the directory
    // opened is "a", for a bare "b.jpg" it is ".".
    char *copy = strdup(path);
    if (!copy)
        return;
    int fd = open(dirname(copy), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Errors are ignored here, because the rename has already taken effect.
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    free(copy);
}

// Takes over tmp: the stream is closed on success and failure alike, so callers clear their own
// pointer to it first.
ImgResult ImgSave_Replace(ImgStream *tmp, const char *tmpPath, const char *path)
{
    // The data must reach the disk before the rename, or a crash could leave the target name on an
    // incomplete file. A failing close counts as a failed write too.
    int ok = ImgStream_Sync(tmp);
    if (!ImgStream_Close(tmp))
        ok = 0;
    if (!ok)
        return IMGE_WRITE;
    if (g_rename(tmpPath, path) != 0)
        return IMGE_RENAME;
    sync_directory(path);
    return IMGE_OK;
}

static void close_source_markers(ImgSaveJob *job)
{
    if (job->sourceDecoder)
        ImgJpegCodec_CloseDecoder(job->sourceDecoder);
    job->sourceDecoder = NULL;
    ImgStream_Close(job->sourceBytes);
    job->sourceBytes = NULL;
}

// Can run again on the same job, for instance after a failed ImgSave_Begin has already called it,
// because each pointer is cleared once its object is gone.
void ImgSave_Release(ImgSaveJob *job)
{
    if (!job)
        return;
    ImgReader_Destroy(job->reader);
    job->reader = NULL;
    ImgWriter_Close(job->writer, NULL);
    job->writer = NULL;
    ImgStream_Close(job->out);
    job->out = NULL;
    close_source_markers(job);
    // After a successful rename the temporary name no longer exists, so nothing is removed.
    if (job->tmpPath && !job->keepTmp && ImgFile_Exists(job->tmpPath))
        ImgFile_Remove(job->tmpPath);
    free(job->tmpPath);
    job->tmpPath = NULL;
}

// The job must come in zeroed: an early failure passes it to ImgSave_Release, which reads pointers
// not yet set here, and keepTmp is not initialised either.
ImgResult ImgSave_Begin(ImgLibrary *lib, ImgPool *pool, ImgView *view, const char *path, int quality, int width,
                        int height, int bits, ImgSaveJob *job)
{
    (void)lib;
    if (!job || !view)
        return IMGE_BAD_ARGUMENT;
    ImgSourceInfo src;
    ImgView_GetSourceInfo(view, &src);
    uint32_t type = 2;
    if (path) {
        ImgResult rc = ImgFileType_Check(src.path, path, &type, NULL);
        if (rc)
            return rc;
        if (type != 1 && type != 2 && type != 4 && type != 8)
            return IMGE_FILE_TYPE;
    }
    /* a deferred picture is read band by band as it is written: it is not realised for a save */
    ImgResult rc = ImgView_HasImage(view) && ImgImage_IsDeferred(ImgView_GetImage(view)) ? IMGE_OK
                                                                                       : ImgView_Realize(view, 0);
    // Realising can change what the view holds, so the source is read again; the first reading
    // only served the type check.
    ImgView_GetSourceInfo(view, &src);
    if (rc || !src.image || !src.stream)
        return IMGE_NO_DOCUMENT;
    rc = path ? ImgSave_CreateTemp(path, &job->tmpPath, &job->out) : IMGE_OK;
    if (!path) {
        job->out = ImgStream_OpenMemory(NULL, 32768);
        if (!job->out)
            rc = IMGE_NO_MEMORY;
    }
    if (rc) {
        ImgSave_Release(job);
        return rc;
    }
    job->jpegWithPath = path && type == 2;
    job->type = type;
    ImgReaderSource rs = {src.stream, src.path, src.memory, src.memorySize, src.image, src.type};
    job->reader = ImgReader_Create(&rs, pool);
    /* a JPEG made from a JPEG keeps the source's Exif (spliced in by ImgSave_Finish); the
     * source's coding tables are not carried, so the quality asked for is the one written */
    ImgJpegPicInfo *info = NULL;
    // Stays NULL when the source has neither memory nor a path, and ImgSave_Finish then adds no
    // Exif.
    if (type == 2 && (src.memory || src.path))
        job->sourceBytes = src.memory ? ImgStream_OpenMemory(src.memory, src.memorySize) : ImgStream_Open(src.path, 1);
    ImgWriterTarget wt = {job->out, NULL, NULL, 0, type};
    job->writer = ImgWriter_Create(&wt, pool, width, height, bits, quality, info);
    if (!job->reader || !job->writer) {
        ImgSave_Release(job);
        return IMGE_WRITE;
    }
    return IMGE_OK;
}

/* The encoder writes no Exif: the source JPEG's segments go into the new file after its start
 * marker, so a picture keeps its date and camera values across an edit. */
static ImgResult keep_exif(ImgSaveJob *job)
{
    ImgStream *copy = ImgStream_OpenMemory(NULL, 32768);
    if (!copy)
        return IMGE_NO_MEMORY;
    int32_t size = ImgStream_GetSize(job->out);
    // The finished JPEG is first moved aside into done, since job->out is where the spliced result
    // goes.
    ImgStream *done = ImgStream_OpenMemory(NULL, 32768);
    ImgResult rc = done ? IMGE_OK : IMGE_NO_MEMORY;
    ImgStream_Seek(job->out, 0, 0);
    if (!rc && ImgStream_Copy(job->out, done, size) != size)
        rc = IMGE_WRITE;
    if (!rc)
        rc = ImgJpegEdit_CopyExif(job->sourceBytes, done, copy);
    if (!rc) {
        // The position after the splice is taken as the length of the result, so it has to be read
        // before the seek.
        int32_t n = ImgStream_Tell(copy);
        ImgStream_Seek(copy, 0, 0);
        ImgStream_Seek(job->out, 0, 0);
        if (ImgStream_Copy(copy, job->out, n) != n)
            rc = IMGE_WRITE;
    }
    ImgStream_Close(done);
    ImgStream_Close(copy);
    return rc;
}

ImgResult ImgSave_Finish(ImgLibrary *lib, ImgPool *pool, ImgView *view, const char *path, ImgSaveJob *job)
{
    (void)lib;
    (void)pool;
    if (!view || !job)
        return IMGE_BAD_ARGUMENT;
    ImgReader_Destroy(job->reader);
    job->reader = NULL;
    ImgResult rc = ImgWriter_Close(job->writer, NULL);
    job->writer = NULL;
    if (!rc && job->type == 2 && job->sourceBytes)
        rc = keep_exif(job);
    close_source_markers(job);
    if (!path) {
        if (!rc && job->type == 2) {
            // The memory stream now belongs to the view; clearing the job's pointer keeps
            // ImgSave_Release from closing it as well.
            ImgStream *mem = job->out;
            job->out = NULL;
            ImgView_CloseSource(view);
            rc = ImgView_SetStream(view, mem);
        }
        if (rc)
            ImgView_Restart(view);
        return rc;
    }
    if (rc) {
        ImgView_Restart(view);
        return rc;
    }
    ImgStream *tmp = job->out;
    job->out = NULL;
    // The view lets go of its source before the rename, since path may be the very file it reads.
    // It is then reloaded from the new file, or restarted if the replacement failed.
    ImgView_ReleaseSource(view);
    rc = ImgSave_Replace(tmp, job->tmpPath, path);
    if (rc == IMGE_RENAME)
        job->keepTmp = 1;   /* complete, and the old file is still in place: leave both */
    if (!rc)
        rc = ImgView_Reload(view, path, 0);
    else
        ImgView_Restart(view);
    return rc;
}

ImgResult ImgSave_CopyOrConvert(ImgLibrary *lib, ImgPool *pool, ImgView *view, const char *path, int quality,
                                int width, int height, int bits, int (*progress)(int, void *), void *user,
                                ImgSaveJob *job)
{
    if (!path)
        return IMGE_OK;
    if (!view || !job)
        return IMGE_BAD_ARGUMENT;
    const char *srcPath = ImgView_GetPath(view);
    uint32_t type = 0;
    int same = 0;
    ImgResult rc = ImgFileType_Check(srcPath, path, &type, &same);
    if (rc)
        return rc;
    if (same)
        return IMGE_OK;
    if (srcPath && ImgFileType_FromPath(srcPath) == type) {
        /* byte for byte, still through a temporary file renamed into place */
        ImgStream *in = ImgStream_Open(srcPath, 1);
        if (!in)
            return IMGE_WRITE;
        rc = ImgSave_CreateTemp(path, &job->tmpPath, &job->out);
        // A short copy counts as a write error, so a truncated file is not renamed into place.
        if (!rc && ImgStream_Copy(in, job->out, ImgStream_GetSize(in)) != ImgStream_GetSize(in))
            rc = IMGE_WRITE;
        ImgStream_Close(in);
        if (!rc) {
            ImgStream *tmp = job->out;
            job->out = NULL;
            rc = ImgSave_Replace(tmp, job->tmpPath, path);
            if (rc == IMGE_RENAME)
                job->keepTmp = 1;
        }
        if (!rc)
            rc = ImgView_Reload(view, path, 1);
        // A temporary file that cannot be created is reported as a write error on this branch.
        return rc == IMGE_OPEN_FILE ? IMGE_WRITE : rc;
    }
    rc = ImgSave_Begin(lib, pool, view, path, quality, width, height, bits, job);
    if (!rc)
        rc = ImgBand_Copy(pool, NULL, NULL, NULL, NULL, NULL, job->reader, job->writer, progress, user);
    // If the band copy fails, the target is untouched and the job stays open; ImgSave_Release then
    // closes it and removes the temporary file.
    if (!rc)
        rc = ImgSave_Finish(lib, pool, view, path, job);
    return rc;
}
