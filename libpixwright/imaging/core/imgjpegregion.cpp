/* The region job over the own codec: one decoder feeds the transcoder that copies coefficients,
 * a second one decodes the pixels of the marked runs, both over one copy of the source bytes. */
#include "imgjpegregion.h"

#include <stdlib.h>
#include <string.h>

#include "imgjpegedit.h"
#include "imgsave.h"
#include "jpegcodec.h"
#include "jpegdec.h"
#include "jpegenc.h"
#include "jpegxcode.h"

// Allocated zero-filled, so free_job can run on a job that is only partly built: a pointer not yet
// set is still null.
struct ImgJpegRegionJob {
    ImgJpegDecoder copy;        /* feeds the transcoder */
    ImgJpegDecoder pixels;      /* decodes the marked runs */
    ImgJpegEncoder enc;
    int32_t mode;
    uint8_t *columns;           /* one mark per MCU column of the current row */
    uint8_t *rowMarks;          /* one mark per MCU row */
    uint8_t *buffer;            /* one MCU row, 24-bit */
    int32_t stride;
    int32_t width, height, mcuWidth, mcuHeight, mcuColumns, mcuRows, nextRow;
    ImgRect *rects;
    int32_t count;
    ImgJpegReplacement *runs;   /* up to one per two MCU columns */
    uint8_t *bytes;             /* the source */
    ImgPool *pool;
    int32_t finished;
};

// Folds the codec's codes into three results: success, out of memory, and a general codec error
// for the rest.
static ImgResult codec_result(int rc)
{
    return rc == IMG_JPEG_OK ? IMGE_OK : rc == IMG_JPEG_NO_MEMORY ? IMGE_NO_MEMORY : IMGE_CODEC;
}

// Serves End and the failure exits of Begin. The source bytes go after both decoders, which were
// opened over them, and the job block goes last because the other pointers are reached through it.
static void free_job(ImgJpegRegionJob *j)
{
    if (!j)
        return;
    if (j->enc.state)
        ImgJpegEnc_Finish(&j->enc);
    ImgJpegDec_Release(&j->copy);
    ImgJpegDec_Release(&j->pixels);
    free(j->columns);
    free(j->rowMarks);
    free(j->buffer);
    free(j->rects);
    free(j->runs);
    free(j->bytes);
    ImgPool_Free(j->pool, j);
}

/* The whole stream read once, its position kept. */
static uint8_t *read_all(ImgStream *s, int32_t *size)
{
    int32_t at = ImgStream_Tell(s), n = ImgStream_GetSize(s);
    // An empty or too large stream is refused before its position is touched, and *size is then
    // left as it was.
    if (n <= 0 || n >= IMG_JPEG_IO_LIMIT)
        return NULL;
    uint8_t *b = (uint8_t *)malloc((size_t)n);
    ImgStream_Seek(s, 0, 0);
    // A short read counts as a failure, so a caller gets the complete file or NULL.
    if (b && ImgStream_Read(s, b, n) != n) {
        free(b);
        b = NULL;
    }
    // Put back on success and failure alike, because the stream may be the one the view itself has
    // open.
    ImgStream_Seek(s, at, 0);
    *size = n;
    return b;
}

// Loads the source, opens both decoders over it, sets up the encoder from the first, then marks
// the MCU rows that some rectangle touches. *job is set at the very end; a failure after the
// allocation frees what was built and leaves it null.
ImgResult ImgJpegRegion_Begin(ImgStream *source, ImgStream *out, ImgPool *pool, const ImgRect *rects, int count,
                              int mode, ImgJpegRegionJob **job, int *rows)
{
    if (!source || !out || !job || !rows || count < 0 || (count > 0 && !rects))
        return IMGE_NO_DOCUMENT;
    *job = NULL;
    ImgJpegRegionJob *j = (ImgJpegRegionJob *)ImgPool_Calloc(pool, sizeof *j, 0);
    if (!j)
        return IMGE_NO_MEMORY;
    j->pool = pool;
    j->mode = mode;
    j->count = count;
    int32_t size = 0;
    j->bytes = read_all(source, &size);
    ImgJpegIoOptions opt = {0, 0, 0};
    if (!j->bytes || ImgJpegDec_InitMemory(&j->copy, j->bytes, size, &opt) != 0 ||
        ImgJpegDec_InitMemory(&j->pixels, j->bytes, size, &opt) != 0) {
        free_job(j);
        return IMGE_OPEN_FILE;
    }
    int32_t pic[2] = {0, 0}, mcu[2] = {0, 0};
    ImgJpegDec_GetSize(&j->copy, pic);
    ImgJpegDec_GetMcuSize(&j->copy, mcu);
    // The row buffer and the callback work with three bytes a pixel, so a picture of another depth
    // is refused here.
    if (pic[0] <= 0 || pic[1] <= 0 || mcu[0] <= 0 || mcu[1] <= 0 || ImgJpegDec_GetBitsPerPixel(&j->copy) != 24) {
        free_job(j);
        return IMGE_FILE_TYPE;
    }
    if (ImgJpegEnc_InitFromDecoder(&j->copy, &j->enc, out, &opt, 1000, 0) != 0 ||
        ImgJpegXcode_BeginBands(&j->copy, &j->enc) != 0) {
        free_job(j);
        return IMGE_CODEC;
    }
    j->width = pic[0];
    j->height = pic[1];
    j->mcuWidth = mcu[0];
    j->mcuHeight = mcu[1];
    // Rounded up, so a partly filled last MCU counts: 100 pixels with MCUs of 16 give (100 + 15) /
    // 16 = 7 columns.
    j->mcuColumns = (pic[0] + mcu[0] - 1) / mcu[0];
    j->mcuRows = (pic[1] + mcu[1] - 1) / mcu[1];
    // Sized for whole MCUs, not the picture width: 7 columns of 16 pixels take 336 bytes a row.
    j->stride = (j->mcuColumns * mcu[0] * 3 + 3) & ~3;
    j->columns = (uint8_t *)calloc((size_t)j->mcuColumns, 1);
    j->rowMarks = (uint8_t *)calloc((size_t)j->mcuRows, 1);
    j->buffer = (uint8_t *)malloc((size_t)j->stride * mcu[1]);
    // Two runs have at least one unmarked column between them, so 5 columns hold at most 3 runs,
    // at columns 0, 2 and 4.
    j->runs = (ImgJpegReplacement *)calloc((size_t)(j->mcuColumns + 1) / 2 + 1, sizeof(ImgJpegReplacement));
    j->rects = count ? (ImgRect *)malloc(sizeof(ImgRect) * (size_t)count) : NULL;
    if (!j->columns || !j->rowMarks || !j->buffer || !j->runs || (count && !j->rects)) {
        free_job(j);
        return IMGE_NO_MEMORY;
    }
    // StepRow reads this copy, so the caller's array need not outlive Begin.
    if (count)
        memcpy(j->rects, rects, sizeof(ImgRect) * (size_t)count);
    for (int k = 0; k < count; ++k) {
        const ImgRect &r = rects[k];
        int top = r.top > 0 ? r.top : 0, bottom = r.bottom < j->height ? r.bottom : j->height;
        if (r.right <= r.left || bottom <= top || r.right <= 0 || r.left >= j->width)
            continue;
        // Rows 20 to 40 with MCUs 16 high mark i = 1 and 2: the start is rounded down and the end
        // up.
        for (int i = top / mcu[1]; i < (bottom + mcu[1] - 1) / mcu[1]; ++i)
            j->rowMarks[i] = 1;
    }
    *job = j;
    *rows = j->mcuRows;
    return IMGE_OK;
}

// Makes one band of output. Marked columns are joined into runs, each run is decoded and passed to
// fn, and the transcoder then receives all runs of the row together. An error leaves nextRow where
// it was, so End will report the file as incomplete.
ImgResult ImgJpegRegion_StepRow(ImgJpegRegionJob *j, ImgJpegRegionPixelFn fn, void *user)
{
    if (!j || j->nextRow >= j->mcuRows)
        return IMGE_NO_DOCUMENT;
    const int r = j->nextRow, mw = j->mcuWidth, mh = j->mcuHeight;
    const int top = r * mh, bottom = top + mh < j->height ? top + mh : j->height;
    int runs = 0;
    if (j->rowMarks[r] && fn) {
        // The marks still describe an earlier row and must be cleared first.
        memset(j->columns, 0, (size_t)j->mcuColumns);
        for (int k = 0; k < j->count; ++k) {
            const ImgRect &c = j->rects[k];
            if (c.bottom <= top || c.top >= bottom || c.right <= c.left)
                continue;
            // Left 20 and right 50 with MCUs 16 wide give c0 = 1 and c1 = 4, so columns 1 to 3 are
            // marked.
            int c0 = (c.left > 0 ? c.left : 0) / mw, c1 = ((c.right < j->width ? c.right : j->width) + mw - 1) / mw;
            for (int i = c0; i < c1; ++i)
                j->columns[i] = 1;
        }
        // Joins neighbouring marks, so overlapping rectangles are decoded and drawn once: marks 0
        // 1 1 0 1 give the runs [1, 3) and [4, 5).
        for (int c = 0; c < j->mcuColumns;) {
            if (!j->columns[c]) {
                ++c;
                continue;
            }
            int end = c;
            while (end < j->mcuColumns && j->columns[end])
                ++end;
            int left = c * mw, right = end * mw < j->width ? end * mw : j->width;
            // Each run sits at its own picture column in the shared row buffer. Runs therefore do
            // not overwrite each other and all stay valid until the band is encoded below.
            uint8_t *px = j->buffer + (size_t)left * 3;
            int32_t rect[4] = {left, top, right, bottom};
            if (ImgJpegDec_DecodeRegion(&j->pixels, rect, px, right - left, bottom - top, j->stride) != 0)
                return IMGE_CODEC;
            ImgRect box = {left, top, right, bottom};
            ImgResult rc = fn(px, &box, 24, j->mode, j->stride, user);
            if (rc)
                return rc;
            ImgJpegReplacement rep = {left, top, right, bottom, 1, right - left, bottom - top, {j->stride, 0, 0},
                                      {px, NULL, NULL}};
            j->runs[runs++] = rep;
            c = end;
        }
    }
    // Called for unmarked rows too, with no runs, because the output needs every band in order.
    int rc = ImgJpegXcode_BandPixels(&j->copy, &j->enc, runs ? j->runs : NULL, runs, mh);
    if (rc)
        return codec_result(rc);
    ++j->nextRow;
    return IMGE_OK;
}

// Completes the file when all rows were stepped and otherwise returns IMGE_FAILED. The job is
// freed either way, so the pointer must not be used again.
ImgResult ImgJpegRegion_End(ImgJpegRegionJob *j)
{
    if (!j)
        return IMGE_NO_DOCUMENT;
    ImgResult rc = IMGE_OK;
    if (j->nextRow == j->mcuRows) {
        // The bands are closed before the encoder is finished; if that fails, its code is the one
        // reported.
        int c = ImgJpegXcode_EndBands(&j->copy, &j->enc);
        if (!c)
            c = ImgJpegEnc_Finish(&j->enc);
        rc = codec_result(c);
    } else {
        rc = IMGE_FAILED;
    }
    free_job(j);
    return rc;
}

/* The view's source as a stream of its own, or its open stream (*opened 0). */
static ImgStream *source_stream(ImgView *view, int *opened)
{
    ImgSourceInfo src;
    memset(&src, 0, sizeof src);
    *opened = 0;
    if (ImgView_GetSourceInfo(view, &src) != IMGE_OK)
        return NULL;
    // This stream still belongs to the view: *opened stays 0 and the caller must not close it.
    if (src.stream)
        return src.stream;
    *opened = 1;
    if (src.memory)
        return ImgStream_OpenMemory(src.memory, src.memorySize);
    return src.path ? ImgStream_Open(src.path, 1) : NULL;
}

int ImgJpegRegion_IsPossible(struct ImgLibrary *, ImgView *view, const char *target, int skipCheck)
{
    if (!view || (target && ImgFileType_FromPath(target) != 2)) /* JPEG */
        return 0;
    // Answers from the target name alone, without opening the source.
    if (skipCheck)
        return 1;
    int opened = 0;
    ImgStream *in = source_stream(view, &opened);
    if (!in)
        return 0;
    int32_t at = ImgStream_Tell(in), w = 0, h = 0, bpp = 0;
    ImgStream_Seek(in, 0, 0);
    int ok = ImgJpegCodec_GetStreamInfo(in, &w, &h, &bpp) == 0 && bpp == 24 && w > 0 && h > 0;
    /* the edits are placed on the view's picture: it must be the file's picture at full size */
    int vw = 0, vh = 0;
    // The sizes are compared when the view reports one; a view that gives none, or 0 x 0, does not
    // rule the job out.
    if (ok && ImgView_GetPictureSize(view, &vw, &vh) == IMGE_OK && (vw || vh))
        ok = vw == w && vh == h;
    ImgStream_Seek(in, at, 0);
    if (opened)
        ImgStream_Close(in);
    return ok;
}

// Builds the new JPEG in memory, adds the source's Exif while writing it to a temporary file or a
// second memory stream, and then makes that the view's source. The target is not replaced until
// all of this has succeeded.
ImgResult ImgJpegRegion_Apply(ImgPool *pool, ImgView *view, const char *target, const ImgRect *rects, int count,
                              ImgJpegRegionPixelFn fn, void *user, ImgJpegRegionProgressFn progress,
                              void *progressUser)
{
    if (!view)
        return IMGE_BAD_ARGUMENT;
    int opened = 0;
    ImgStream *in = source_stream(view, &opened);
    if (!in)
        return IMGE_OPEN_FILE;
    int32_t at = ImgStream_Tell(in);
    ImgStream *done = ImgStream_OpenMemory(NULL, 32768);
    ImgJpegRegionJob *job = NULL;
    int rows = 0;
    ImgResult rc = done ? ImgJpegRegion_Begin(in, done, pool, rects, count, 2, &job, &rows) : IMGE_NO_MEMORY;
    for (int i = 0, shown = -1; !rc && i < rows; ++i) {
        rc = ImgJpegRegion_StepRow(job, fn, user);
        int percent = (i + 1) * 100 / rows;
        // Reported when the percentage changes: with 300 rows, the first two both give 0 and cause
        // one call.
        if (!rc && progress && percent != shown && progress(percent, progressUser) == 0)
            rc = IMGE_CANCELLED;
        shown = percent;
    }
    // End must run after an error as well, since it frees the job; the earlier error is kept over
    // End's own.
    if (job) {
        ImgResult end = ImgJpegRegion_End(job);
        if (!rc)
            rc = end;
    }
    /* the encoder writes no Exif: the source's segments follow the new file's start marker */
    ImgSaveJob save;
    memset(&save, 0, sizeof save);
    if (!rc)
        rc = target ? ImgSave_CreateTemp(target, &save.tmpPath, &save.out)
                    : (save.out = ImgStream_OpenMemory(NULL, 32768)) ? IMGE_OK : IMGE_NO_MEMORY;
    if (!rc)
        rc = ImgJpegEdit_CopyExif(in, done, save.out);
    // The source is needed up to the Exif copy, so it is put back and closed after it.
    ImgStream_Seek(in, at, 0);
    if (opened)
        ImgStream_Close(in);
    ImgStream_Close(done);
    if (!rc && target) {
        ImgStream *tmp = save.out;
        // Cleared so that ImgSave_Release below does not see a stream that has been handed on.
        save.out = NULL;
        // The target may be the very file the view has open, so the view lets go of it before the
        // replacement.
        ImgView_ReleaseSource(view);
        rc = ImgSave_Replace(tmp, save.tmpPath, target);
        if (rc == IMGE_RENAME)
            save.keepTmp = 1; /* complete, and the old file is still in place */
        if (!rc)
            rc = ImgView_Reload(view, target, 0);
        else
            ImgView_Restart(view);
    } else if (!rc) {
        ImgStream *mem = save.out;
        save.out = NULL;
        ImgView_CloseSource(view);
        rc = ImgView_SetStream(view, mem);
    }
    ImgSave_Release(&save);
    return rc;
}
