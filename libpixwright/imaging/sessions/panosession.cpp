/* The panorama session: a camera host shows live frames through it and hands it the captured
 * ones. Captures go to the stitcher, which writes the growing panorama into a JPEG file; the
 * right (or top) third of the frame last shown is kept so that the next preview can blend it
 * over the opposite side and the user can line the next shot up. Finish crops the file to the
 * stitched area and turns a horizontal sweep upright. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imgblit.h"
#include "imgjpegedit.h"
#include "imgpano.h"
#include "imgsave.h"
#include "imgsessions.h"
#include "jpeglibcodec.h"

namespace {

// Mode value 4 is the one that gives a Record a StitchState; in other modes frames are only stored
// and shown. PATH_BYTES includes the terminating zero, so a path may have at most 255 characters.
enum { PANORAMA = 4, PATH_BYTES = 256 };

// Made by ImgPanoSession_SetFrameFormat in panorama mode and kept until the format is set again,
// the document closes or a start cannot get its strip, so it can serve several stitches in turn.
// stitcher is non-null only while a stitch runs. strip holds tightly packed 3-byte pixels, unlike
// the padded rows of Record::buffer.
struct StitchState {
    int32_t direction, count;
    int32_t width, height;
    int32_t hostA, hostB;
    char path[PATH_BYTES];
    ImgPanoStitcher *stitcher;
    uint8_t *strip;
    int32_t stripWidth, stripHeight;
};

// Hangs off doc->priv from attach until on_close. The buf fields describe the allocation in
// buffer, which is null until a frame format has been set. stitch can be non-null only in panorama
// mode.
struct Record {
    int32_t mode;
    ImgPanoInfo info;
    int32_t bufWidth, bufHeight;
    uint8_t *buffer;            /* the frame last shown, rows bottom-up at 4-byte padding */
    uint32_t bufFormat;
    int32_t quality;
    StitchState *stitch;
};

// The handle the stitcher passes back to the row and close callbacks. rows counts the rows the
// encoder accepted, so it is both the index of the next row and the final height of the picture.
struct Writer {
    void *encoder;
    ImgStream *stream;
    int32_t rows;
};

// A missing session, document or record all give null, so one test of the result covers the three
// cases.
Record *record_of(ImgSession *s)
{
    return s && s->document ? (Record *)s->document->priv : NULL;
}

// Checks nothing on the way, so call it only after the session and its document are known to
// exist.
ImgPool *pool_of(ImgSession *s)
{
    return s->document->workspace->pool;
}

// The header carries maxHeight only as an upper bound; ImgPanoSession_CloseWriter replaces it with
// the rows really written. On failure the stream is closed and the block freed here, so a null
// result leaves the caller nothing to release.
void *ImgPanoSession_OpenWriter(const char *path, int width, int maxHeight, int)
{
    Writer *w = (Writer *)calloc(1, sizeof(Writer));
    if (!w)
        return NULL;
    w->stream = ImgStream_Open(path, 2);
    ImgBitmapHeader h;
    memset(&h, 0, sizeof h);
    h.width = width;
    h.height = maxHeight;
    h.bitsPerPixel = 24;
    if (!w->stream || ImgJpegLibCodec_OpenEncoder(w->stream, &h, &w->encoder) != 0 || !w->encoder) {
        if (w->stream)
            ImgStream_Close(w->stream);
        free(w);
        return NULL;
    }
    return w;
}

int ImgPanoSession_WriteRow(void *handle, const uint8_t *row)
{
    Writer *w = (Writer *)handle;
    int done = 0;
    // The call must succeed and also report exactly one row done. The counter moves only after
    // both, so a refused row is never counted in the height.
    if (ImgJpegLibCodec_Encode(w->encoder, w->rows, 1, row, &done) != 0 || done != 1)
        return 0;
    w->rows++;
    return 1;
}

/* 0 when the file is not the stitch as written: the encoder's last bytes or the stream's flush
 * failed (a full disk), or the height could not be patched in. */
int ImgPanoSession_CloseWriter(const char *path, void *handle, int)
{
    Writer *w = (Writer *)handle;
    if (!w)
        return 0;
    // The encoder is closed before its stream because it still has its last bytes to write there.
    int ok = ImgJpegLibCodec_CloseEncoder(w->encoder) == 0;
    // The call stands left of && so that the stream is closed even when the encoder failed. The
    // height patch below reopens the file by path and therefore has to come after this.
    ok = ImgStream_Close(w->stream) && ok;
    int rows = w->rows;
    free(w);
    return ImgJpeg_PatchHeight(path, rows) && ok;
}

/* Ends a running stitch (the output file closed as it stands) and frees the overlap strip. */
void end_stitch(ImgPool *pool, StitchState *st)
{
    // The stitcher's result and rectangle are ignored: a stitch ended here is neither cropped nor
    // turned. path and direction are left alone, and ImgPanoSession_Finish reads both after
    // calling this.
    if (st->stitcher) {
        ImgRect unused;
        ImgPano_Finish(st->stitcher, &unused);
        st->stitcher = NULL;
    }
    // With the count at 0, ImgPanoSession_ShowFrame does not blend until a new stitch has accepted
    // a frame and filled its new strip.
    st->count = 0;
    ImgPool_Free(pool, st->strip);
    st->strip = NULL;
}

// Needed before the frame format changes, because the strip's size and the offsets used to fill it
// come from the old frame size.
void drop_stitch(ImgSession *s, Record *r)
{
    if (r->stitch) {
        end_stitch(pool_of(s), r->stitch);
        ImgPool_Free(pool_of(s), r->stitch);
        r->stitch = NULL;
    }
}

// Guards the overlap code, which computes its offsets as columns times 3 and would misread pixels
// of another size.
int is_24bit(uint32_t format)
{
    return format >= 1 && format <= 4;
}

// Copies the stored frame into a buffer borrowed from the host, centred on the display. It does no
// blending, so a redraw repeats the last preview without mixing the strip in a second time.
ImgResult show(ImgDocument *doc)
{
    Record *r = (Record *)doc->priv;
    if (!r)
        return IMGE_NO_DOCUMENT;
    if (!r->buffer)
        return IMGE_OK;
    ImgWorkspace *ws = doc->workspace;
    const ImgDisplayPart *d = &ws->display;
    int w = r->bufWidth, h = r->bufHeight;
    ImgRect rect;
    // A 640 wide frame on an 800 wide display gets left 80 and right 720. A frame larger than the
    // display gives a negative left or top.
    rect.left = (d->width - w) >> 1;
    rect.top = (d->height - h) >> 1;
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    uint8_t *buf = NULL;
    int32_t size = 0, rowBytes = 0;
    if (ImgHost_GetBuffer(d, &buf, &size, &rowBytes, &rect) != 0 || !buf)
        return IMGE_NOTHING_TO_DO;
    ImgResult rc = IMGE_OK;
    int32_t srb = ImgPixel_RowBytes(w, r->bufFormat);
    int32_t need = ImgPixel_RowBytes(w, d->format);
    // The host chooses the stride and size, so both are checked before anything is written. The
    // product is taken in 64 bits so that a large stride cannot wrap and pass the test.
    if (rowBytes < need || (int64_t)size < (int64_t)rowBytes * h) {
        rc = IMGE_NOTHING_TO_DO;
    } else {
        /* both bottom-up: the picture's top row lands on the rectangle's top */
        ImgRect row = {0, 0, w, 1};
        // Rows are handled one at a time because the stored frame and the host's buffer may have
        // different strides.
        for (int y = 0; y < h; ++y) {
            const uint8_t *src = r->buffer + (size_t)y * srb;
            uint8_t *dst = buf + (size_t)y * rowBytes;
            if (r->bufFormat == d->format)
                memcpy(dst, src, (size_t)need);
            else
                ImgBlit_Convert(ws->pool, dst, src, d->format, r->bufFormat, w, 1, w, 1, 1, 1, &row, &row);
        }
        if (ws->autoRefresh && ImgHost_RectReady(d, buf, &rect) != 0)
            rc = IMGE_DISPLAY_CALLBACK;
    }
    // Reached on the too-small path as well, so a buffer that was obtained goes back to the host
    // in either case.
    ImgHost_FreeBuffer(d, buf);
    return rc;
}

ImgResult on_redraw(ImgDocument *doc, uint32_t)
{
    return show(doc);
}

ImgResult on_commit(ImgSession *, int, int) { return IMGE_NOT_SUPPORTED; }
ImgResult on_leave(ImgSession *) { return IMGE_OK; }
ImgResult on_display(ImgSession *, ImgDisplayPart *) { return IMGE_OK; }
ImgResult on_scroll(ImgSession *, int, int) { return IMGE_OK; }

// Works from the document instead of a session, hence the direct calls to end_stitch and the pool.
// A stitch still running is closed first, then its state is freed, and the record that points to
// it goes last.
ImgResult on_close(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!doc)
        return IMGE_BAD_ARGUMENT;
    if (!ws)
        ws = doc->workspace;
    Record *r = (Record *)doc->priv;
    if (ws) {
        ImgPool_SetLowMemoryHandler(ws->pool, NULL, NULL, NULL);
        if (r) {
            ImgPool_Free(ws->pool, r->buffer);
            if (r->stitch) {
                end_stitch(ws->pool, r->stitch);
                ImgPool_Free(ws->pool, r->stitch);
            }
            ImgPool_Free(ws->pool, r);
        }
    }
    doc->priv = NULL;
    return IMGE_OK;
}

// Installs the hooks and an empty record. No frame buffer exists yet, so ImgPanoSession_ShowFrame
// refuses frames until ImgPanoSession_SetFrameFormat has succeeded.
ImgResult attach(ImgSession *s)
{
    ImgDocument *doc = s->document;
    if (!doc)
        return IMGE_BAD_ARGUMENT;
    doc->commitHook = on_commit;
    doc->leaveHook = on_leave;
    doc->closeHook = on_close;
    doc->displayHook = on_display;
    doc->redrawHook = on_redraw;
    doc->scrollHook = on_scroll;
    ImgPool *pool = doc->workspace->pool;
    ImgPool_SetLowMemoryHandler(pool, NULL, NULL, NULL);
    Record *r = (Record *)ImgPool_Calloc(pool, sizeof(Record), 0);
    if (!r)
        return IMGE_NO_MEMORY;
    r->info.hostValue = 1;
    doc->priv = r;
    return IMGE_OK;
}

// Must come before start and show. Calling it again in panorama mode ends any running stitch, even
// when size and format are unchanged, and the per-stitch values in info start afresh.
ImgResult ImgPanoSession_SetFrameFormat(ImgSession *s, int width, int height, uint32_t format, int mode)
{
    if (!s || !s->document)
        return IMGE_BAD_ARGUMENT;
    Record *r = record_of(s);
    if (!r)
        return IMGE_NO_DOCUMENT;
    /* the overlap strip, the preview blend and the stitcher all take 3-byte pixels */
    if (width <= 0 || height <= 0 || ImgPixelFormat_Bytes(format) <= 0 || (mode == PANORAMA && !is_24bit(format)))
        return IMGE_BAD_ARGUMENT;
    ImgPool *pool = pool_of(s);
    if (r->mode == PANORAMA)
        drop_stitch(s, r);
    // An unchanged size and format keeps the old buffer and its contents. Otherwise the old buffer
    // is freed before the new one is requested, and a failure leaves a null buffer with size 0, so
    // a later call allocates again.
    if (width != r->bufWidth || height != r->bufHeight || format != r->bufFormat || !r->buffer) {
        ImgPool_Free(pool, r->buffer);
        r->buffer = NULL;
        r->bufWidth = r->bufHeight = 0;
        int64_t bytes = (int64_t)ImgPixel_RowBytes(width, format) * height;
        if (bytes <= 0 || bytes > 0x7FFFFFFF)
            return IMGE_NO_MEMORY;
        r->buffer = (uint8_t *)ImgPool_Alloc(pool, (int32_t)bytes, 0);
        if (!r->buffer)
            return IMGE_NO_MEMORY;
    }
    r->bufWidth = width;
    r->bufHeight = height;
    r->bufFormat = format;
    r->mode = mode;
    ImgResult rc = IMGE_OK;
    if (mode == PANORAMA) {
        r->stitch = (StitchState *)ImgPool_Calloc(pool, sizeof(StitchState), 0);
        if (!r->stitch)
            rc = IMGE_NO_MEMORY;
    }
    r->info.frameWidth = width;
    r->info.frameHeight = height;
    r->info.format = format;
    r->info.mode = mode;
    r->info.output = NULL;
    r->info.framesAdded = 0;
    r->info.direction = 0;
    memset(r->info.cleared, 0, sizeof r->info.cleared);
    r->info.hostA = r->info.hostB = 0;
    return rc;
}

// width and height describe the frames given to the stitcher; the strip is sized from the preview
// frame instead, so the two may differ. Arguments are checked before the running stitch is ended,
// so a rejected call leaves that stitch going.
ImgResult ImgPanoSession_Start(ImgSession *s, int direction, int width, int height, int quality, int hostA, int hostB,
                const char *path)
{
    if (!s || !s->document)
        return IMGE_NO_DOCUMENT;
    if (width <= 0 || height <= 0 || !path)
        return IMGE_BAD_ARGUMENT;
    Record *r = record_of(s);
    if (!r)
        return IMGE_NO_DOCUMENT;
    StitchState *st = r->stitch;
    if (r->mode != PANORAMA || !st || strlen(path) >= PATH_BYTES)
        return IMGE_BAD_ARGUMENT;
    ImgPool *pool = pool_of(s);
    /* a stitch still running is ended first: its file stays as far as it was written */
    end_stitch(pool, st);
    st->direction = direction;
    st->width = width;
    st->height = height;
    st->hostA = hostA;
    st->hostB = hostB;
    strcpy(st->path, path);
    // A non-zero direction is a vertical sweep and keeps full rows; zero is a horizontal one and
    // keeps full columns. A 640 by 480 preview swept sideways gives a strip of 213 by 480 pixels,
    // or 306720 bytes.
    if (direction) {
        st->stripWidth = r->bufWidth;
        st->stripHeight = r->bufHeight / 3;
    } else {
        st->stripWidth = r->bufWidth / 3;
        st->stripHeight = r->bufHeight;
    }
    int64_t bytes = (int64_t)st->stripWidth * st->stripHeight * 3;
    // A preview less than 3 pixels across the sweep gives a third of 0 and so no strip, which is
    // reported as lack of memory.
    st->strip = bytes > 0 && bytes <= 0x7FFFFFFF ? (uint8_t *)ImgPool_Alloc(pool, (int32_t)bytes, 0) : NULL;
    if (!st->strip) {
        // The whole state goes with the failed strip, so ImgPanoSession_SetFrameFormat has to run
        // again before another start is accepted.
        ImgPool_Free(pool, st);
        r->stitch = NULL;
        return IMGE_NO_MEMORY;
    }
    r->quality = quality;
    r->info.hostA = hostA;
    r->info.hostB = hostB;
    r->info.stitchWidth = width;
    r->info.stitchHeight = height;
    r->info.direction = direction;
    // Points into the stitch state, so the address that get_info copies out is good only as long
    // as that state lives.
    r->info.output = st->path;
    r->info.framesAdded = 0;
    st->stitcher = ImgPano_Create(st->path, width, height, 24, 0, direction, quality, NULL);
    if (!st->stitcher)
        return IMGE_CANVAS;
    if (!ImgPano_SetCallbacks(st->stitcher, ImgPanoSession_OpenWriter, ImgPanoSession_WriteRow,
                              ImgPanoSession_CloseWriter)) {
        ImgRect unused;
        ImgPano_Finish(st->stitcher, &unused);
        st->stitcher = NULL;
        return IMGE_CANVAS;
    }
    return IMGE_OK;
}

ImgResult ImgPanoSession_AddFrame(ImgSession *s, const void *frame)
{
    Record *r = record_of(s);
    if (!r || r->mode != PANORAMA || !r->stitch || !frame)
        return IMGE_BAD_ARGUMENT;
    StitchState *st = r->stitch;
    if (!st->stitcher)
        return IMGE_NO_MEMORY;
    // A refused frame returns before the count and the strip change, so the preview keeps lining
    // up with the last accepted frame.
    if (!ImgPano_AddFrame(st->stitcher, (uint8_t *)frame))
        return st->stitcher->outputFailed ? IMGE_WRITE : IMGE_NO_MEMORY;
    st->count++;
    /* the overlap kept from the frame last shown, which the host shows before it captures */
    if (r->buffer && st->strip) {
        int32_t rb = ImgPixel_RowBytes(r->bufWidth, r->bufFormat);
        int w = r->bufWidth, h = r->bufHeight;
        // Rows are bottom-up, so the top third of the picture is at the end of the buffer: with
        // 480 rows, rows 320 to 479 are copied.
        if (st->direction) {
            for (int y = 0; y < st->stripHeight; ++y)
                memcpy(st->strip + (size_t)y * st->stripWidth * 3, r->buffer + (size_t)(h - h / 3 + y) * rb,
                       (size_t)st->stripWidth * 3);
        } else {
            // The right third is taken from each row: at width 640 the copy starts at column 427,
            // byte 1281, and takes 213 pixels.
            for (int y = 0; y < st->stripHeight && y < h; ++y)
                memcpy(st->strip + (size_t)y * st->stripWidth * 3, r->buffer + (size_t)y * rb + (size_t)(w - w / 3) * 3,
                       (size_t)st->stripWidth * 3);
        }
    }
    r->info.framesAdded++;
    return IMGE_OK;
}

// frame must have the size, format and row padding set by ImgPanoSession_SetFrameFormat, as it is
// copied whole. The result is that of show, so a display error is returned although the frame has
// been stored.
ImgResult ImgPanoSession_ShowFrame(ImgSession *s, const void *frame)
{
    if (!frame || !s || !s->document)
        return IMGE_BAD_ARGUMENT;
    Record *r = record_of(s);
    if (!r)
        return IMGE_NO_DOCUMENT;
    if (!r->buffer)
        return IMGE_BAD_ARGUMENT;
    int32_t rb = ImgPixel_RowBytes(r->bufWidth, r->bufFormat);
    memcpy(r->buffer, frame, (size_t)rb * r->bufHeight);
    StitchState *st = r->stitch;
    // The blend goes into the stored buffer on the side opposite to the one
    // ImgPanoSession_AddFrame saves. Two thirds of a frame cannot overlap, so the next strip holds
    // unblended pixels.
    if (r->mode == PANORAMA && st && st->count >= 1 && st->strip) {
        int rows = st->direction ? r->bufHeight / 3 : r->bufHeight;
        int cols = st->direction ? r->bufWidth : r->bufWidth / 3;
        if (rows > st->stripHeight)
            rows = st->stripHeight;
        if (cols > st->stripWidth)
            cols = st->stripWidth;
        for (int y = 0; y < rows; ++y) {
            uint8_t *f = r->buffer + (size_t)y * rb;
            const uint8_t *p = st->strip + (size_t)y * st->stripWidth * 3;
            // Each byte becomes the mean of both pictures, rounded down: 200 and 101 give 150. The
            // sum is formed as an int, so it does not wrap at 255.
            for (int i = 0; i < cols * 3; ++i)
                f[i] = (uint8_t)((f[i] + p[i]) >> 1);
        }
    }
    return show(s->document);
}

/* One pass of the lossless editor over the file: read whole, written again in place. */
ImgResult rewrite(ImgPool *pool, const char *path, const ImgRect *crop, int orientation, ImgHostProgress *prog)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return IMGE_OPEN_FILE;
    // A failed seek or tell gives -1, and together with an empty file it is turned away by the
    // test below.
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    if (size <= 0 || size > 0x7FFFFFFF || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return IMGE_OPEN_FILE;
    }
    uint8_t *block = (uint8_t *)ImgPool_Alloc(pool, (int32_t)size, 0);
    if (!block) {
        fclose(f);
        return IMGE_NO_MEMORY;
    }
    size_t got = fread(block, 1, (size_t)size, f);
    fclose(f);
    ImgStream *in = got == (size_t)size ? ImgStream_OpenMemory(block, (int32_t)size) : NULL;
    if (!in) {
        ImgPool_Free(pool, block);
        return IMGE_OPEN_FILE;
    }
    /* the edit goes to memory first, so a failed one leaves the stitched file as it was */
    ImgStream *done = ImgStream_OpenMemory(NULL, 32768);
    ImgResult rc = done ? ImgJpegEdit_Transform(in, done, crop, orientation, 1, ImgProgress_ToHost, prog) : IMGE_NO_MEMORY;
    // The input stream was opened on block, so it is closed before the block is freed.
    ImgStream_Close(in);
    ImgPool_Free(pool, block);
    if (!rc) {
        /* the result goes beside the stitch and is renamed over it, so the file is always either
         * the stitch or the whole edited picture; a short write removes only the temporary file,
         * a failed rename leaves both */
        char *tmpPath = NULL;
        ImgStream *out = NULL;
        rc = ImgSave_CreateTemp(path, &tmpPath, &out);
        if (!rc) {
            // The length is read from the write position, so it has to be taken before the seek
            // back to the start.
            int32_t n = ImgStream_Tell(done);
            ImgStream_Seek(done, 0, 0);
            if (ImgStream_Copy(done, out, n) != n) {
                ImgStream_Close(out);
                rc = IMGE_WRITE;
            } else {
                rc = ImgSave_Replace(out, tmpPath, path);
            }
            if (rc && rc != IMGE_RENAME)
                remove(tmpPath);
            free(tmpPath);
        }
    }
    if (done)
        ImgStream_Close(done);
    /* the user is told when the file was left uncropped or unturned, not shown a success */
    return rc;
}

// Closes the stitch, then edits the file in one pass for a vertical sweep or two for a horizontal
// one. The state stays afterwards, so a new start needs no new frame format, while a second finish
// is refused because stitcher is null.
ImgResult ImgPanoSession_Finish(ImgSession *s, ImgHostProgressFn progress, void *user)
{
    Record *r = record_of(s);
    if (!r || r->mode != PANORAMA || !r->stitch || !r->stitch->stitcher)
        return IMGE_BAD_ARGUMENT;
    StitchState *st = r->stitch;
    ImgPool *pool = pool_of(s);
    ImgRect crop = {0, 0, 0, 0};
    const int written = ImgPano_Finish(st->stitcher, &crop);
    // Cleared before end_stitch, which would otherwise finish the same stitcher again.
    st->stitcher = NULL;
    end_stitch(pool, st);
    /* a row or the close the encoder refused (a full disk): the file is not the stitch */
    if (written != 0)
        return IMGE_WRITE;
    /* the stitcher fills the rectangle only for a sweep whose every frame was placed; a sweep
     * that broke off leaves a file that is not the panorama */
    if (crop.right <= crop.left || crop.bottom <= crop.top)
        return IMGE_FAILED;
    // A vertical sweep has this pass alone, so its progress runs to 100; a horizontal one stops at
    // 50 and the turn takes 51 to 100.
    ImgHostProgress prog = {progress, user, 1, 0, st->direction ? 100 : 50, -1};
    ImgResult rc = rewrite(pool, st->path, &crop, 0, &prog);
    if (rc)
        return rc;
    if (!st->direction) {
        ImgHostProgress turn = {progress, user, 1, 51, 100, -1};
        // The crop is already in the file by now, so a failure here leaves a cropped picture that
        // is not turned.
        rc = rewrite(pool, st->path, NULL, ImgJpegEdit_Orientation(3, 0), &turn);
    }
    return rc;
}

// Keeps the output file as the stitcher closed it, without cropping or turning, and leaves the
// session ready for another start.
ImgResult ImgPanoSession_Abort(ImgSession *s)
{
    Record *r = record_of(s);
    if (!r || r->mode != PANORAMA || !r->stitch)
        return IMGE_BAD_ARGUMENT;
    end_stitch(pool_of(s), r->stitch);
    return IMGE_OK;
}

ImgResult ImgPanoSession_SetHostValue(ImgSession *s, int value)
{
    if (!s || !s->document)
        return IMGE_BAD_ARGUMENT;
    Record *r = record_of(s);
    if (s->document->owner != (uint32_t)IMG_CLASS_PANORAMA || !r)
        return IMGE_NO_DOCUMENT;
    r->info.hostValue = value;
    return IMGE_OK;
}

// out must have room for a whole ImgPanoInfo, as no size is passed to check against.
ImgResult get_info(ImgSession *s, void *out)
{
    Record *r = record_of(s);
    if (!r || !out)
        return IMGE_BAD_ARGUMENT;
    memcpy(out, &r->info, sizeof r->info);
    return IMGE_OK;
}

ImgResult redraw(ImgSession *s, uint32_t flags)
{
    if (!s || !s->document)
        return IMGE_NO_DOCUMENT;
    return on_redraw(s->document, flags);
}

// control accepts any request and does nothing. The refused functions fill the slots this session
// does not support; scrolling differs in returning IMGE_FAILED.
ImgResult control(ImgSession *, uint32_t, int *) { return IMGE_OK; }
ImgResult refused(ImgSession *) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_display(ImgSession *, ImgDisplayDesc *) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_rect(ImgSession *, ImgRect *, int) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_point(ImgSession *, ImgPoint *) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_mode(ImgSession *, uint32_t) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_zoom(ImgSession *, int) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_scroll(ImgSession *, ImgPoint *, int) { return IMGE_FAILED; }

} // namespace

// On failure *out is left untouched.
ImgResult ImgPanoSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_NO_DOCUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_PANORAMA, sizeof(ImgPanoOps), 0, &s, &common);
    if (rc)
        return rc;
    // The cast relies on common being at the start of ImgPanoOps, and on the size passed above
    // making room for the panorama slots behind it.
    ImgPanoOps *ops = (ImgPanoOps *)common;
    ops->common.reset = refused;
    ops->common.control = control;
    ops->common.getDisplay = refused_display;
    ops->common.redraw = redraw;
    ops->common.getInfo = get_info;
    ops->common.undo = refused;
    ops->common.setRect = refused_rect;
    ops->common.imageToDisplay = refused_point;
    ops->common.displayToImage = refused_point;
    ops->common.setFitMode = refused_mode;
    ops->common.scrollTo = refused_scroll;
    ops->common.setZoom = refused_zoom;
    ops->common.attach = attach;
    ops->setFrameFormat = ImgPanoSession_SetFrameFormat;
    ops->start = ImgPanoSession_Start;
    ops->abort = ImgPanoSession_Abort;
    ops->finish = ImgPanoSession_Finish;
    ops->addFrame = ImgPanoSession_AddFrame;
    ops->showFrame = ImgPanoSession_ShowFrame;
    ops->reserved33 = refused;
    ops->reserved34 = refused;
    ops->reserved35 = refused;
    ops->setHostValue = ImgPanoSession_SetHostValue;
    *out = s;
    return IMGE_OK;
}
