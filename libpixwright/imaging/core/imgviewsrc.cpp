/* The view's picture source: opening a file or a memory block, reloading and restarting it
 * around file replacement, drawing the visible part, and the picture trailer. */
#include <stdlib.h>
#include <string.h>

#include "imgdecode.h"
#include "imgrealize.h"
#include "imgview.h"

// Decodes v->stream into v->image; v->library and v->stream must be set. On entry w and h go to
// the decoder as the size asked for, on success they hold the image's real size. The old handle is
// overwritten, not destroyed, so every caller drops the image first. On failure v->image stays as
// it was.
static ImgResult decode(ImgView *v, int *w, int *h, ImgStepProgressFn progress, void *record)
{
    // ImgView_ReadTrailer leaves the stream near its end and a reload finds it wherever the last
    // decode stopped, so decoding starts by rewinding.
    ImgStream_Seek(v->stream, 0, 0);
    ImgImage *img = NULL;
    int rc = ImgLib_DecodeStream(v->library, v->stream, w, h, IMG_TILE_SIZE, progress, record, &img);
    if (rc != 0) {
        ImgImage_Destroy(img);
        return ImgEngine_MapResult(rc);
    }
    v->image = img;
    ImgImage_GetSize(img, w, h, NULL);
    return IMGE_OK;
}

void ImgView_DropImage(ImgView *v)
{
    if (!v)
        return;
    ImgImage_Destroy(v->image);
    v->image = NULL;
}

// Keeps the path and the memory block, so that ImgView_LoadImage can later open the same source
// again through reopen.
void ImgView_ReleaseSource(ImgView *v)
{
    if (!v)
        return;
    ImgView_DropImage(v);
    ImgStream_Close(v->stream);
    v->stream = NULL;
}

void ImgView_CloseSource(ImgView *v)
{
    if (!v)
        return;
    // The order matters: the image goes before the stream it was decoded from, and the stream
    // before the block it was opened on.
    ImgView_ReleaseSource(v);
    ImgPool_Free(v->pool, v->memory);
    v->memory = NULL;
    v->memorySize = 0;
}

static void release_all(ImgView *v)
{
    ImgView_CloseSource(v);
    ImgPool_Free(v->pool, v->path);
    v->path = NULL;
}

static void initial_geometry(ImgView *v, int w, int h)
{
    v->width = w;
    v->height = h;
    // Zoom is fixed point with 0x8000 as 1:1, and source is in 1/32768 of a pixel: a picture 100
    // wide gets source.right = 3276800 but dest.right = 100. The product fits 32 bits up to a side
    // of 65535.
    v->zoomX = v->zoomY = 0x8000;
    v->source = {0, 0, w * 32768, h * 32768};
    v->dest = v->view = {0, 0, w, h};
}

// Shared by the two open calls once v->stream and v->library are set. The trailer is read before
// decoding, which is fine because decode rewinds. Cleanup after an error is left to the caller.
static ImgResult open_stream(ImgView *v, int w0, int h0, int readTrailer, ImgStepProgressFn progress,
                             void *record)
{
    ImgStreamInfo info;
    memset(&info, 0, sizeof info);
    int rc = ImgLib_GetStreamInfo(v->stream, v->library, &info);
    if (rc != 0)
        return ImgEngine_MapResult(rc);
    if (readTrailer && (info.type & IMG_TYPE_JPEG)) {
        if (!v->trailer)
            v->trailer = (ImgTrailer *)ImgPool_Calloc(v->pool, sizeof(ImgTrailer), 0);
        if (v->trailer) {
            // Clearing first frees the previous picture's palette and pixels, which
            // ImgView_ReadTrailer would overwrite. Its result is ignored on purpose: a JPEG
            // without a trailer is still a good picture, and the zeroed struct makes
            // ImgView_DrawTrailer draw nothing.
            ImgView_ClearTrailer(v, v->trailer);
            ImgView_ReadTrailer(v, v->stream, v->trailer);
        }
    } else if (v->trailer) {
        // The struct is kept for reuse, but its content belongs to the previous picture and must
        // not be drawn over this one.
        ImgView_ClearTrailer(v, v->trailer);
    }
    int w = w0, h = h0;
    ImgResult r = decode(v, &w, &h, progress, record);
    if (r)
        return r;
    initial_geometry(v, w, h);
    return IMGE_OK;
}

ImgResult ImgView_OpenFile(ImgView *v, ImgLibrary *lib, const char *path, int w0, int h0,
                           ImgStepProgressFn progress, void *record)
{
    if (!v || !lib || !path)
        return IMGE_BAD_ARGUMENT;
    // The old source is gone before the new one is tried, so a failed open leaves the view empty,
    // not on its former picture.
    release_all(v);
    v->path = ImgPool_StrDup(v->pool, path);
    if (!v->path)
        return IMGE_NO_MEMORY;
    v->stream = ImgStream_Open(path, 1);
    // Set in advance for the case that the stream does not open; open_stream replaces it
    // otherwise.
    ImgResult rc = IMGE_OPEN_FILE;
    if (v->stream) {
        v->sourceKind = 0;
        v->library = lib;
        rc = open_stream(v, w0, h0, 1, progress, record);
    }
    if (rc)
        release_all(v);
    return rc;
}

// On success the view takes the block over and later gives it to ImgPool_Free, so it has to come
// from v->pool. No trailer is read for memory sources.
ImgResult ImgView_OpenMemory(ImgView *v, ImgLibrary *lib, void *block, int32_t size, int w0, int h0,
                             ImgStepProgressFn progress, void *record)
{
    if (!v || !lib || !block)
        return IMGE_BAD_ARGUMENT;
    release_all(v);
    v->memory = block;
    v->memorySize = size;
    v->sourceKind = 1;
    v->library = lib;
    v->stream = ImgStream_OpenMemory(block, size);
    ImgResult rc = v->stream ? open_stream(v, w0, h0, 0, progress, record) : IMGE_OPEN_FILE;
    if (rc) {
        /* the block stays the caller's on failure */
        v->memory = NULL;
        v->memorySize = 0;
        release_all(v);
    }
    return rc;
}

/* rebuilds the view rectangle around the display's centre when the size changed */
static void resize_geometry(ImgView *v, int w, int h)
{
    int changed = 0;
    if (w != v->width) {
        v->width = w;
        int32_t c = (v->display.left + v->display.right) >> 1;
        // Half the zoomed width: zoom / 32768 is the scale, and the further 2 makes 65536. A width
        // of 200 at 0x8000 gives 100, so with a display from 0 to 640 the view runs from 220 to
        // 420. The product is taken in 64 bits because 65536 * 0x8000 no longer fits in 32.
        int32_t half = (int32_t)(((int64_t)w * v->zoomX) / 65536);
        v->view.left = c - half;
        v->view.right = c + half;
        changed = 1;
    }
    if (h != v->height) {
        v->height = h;
        int32_t c = (v->display.top + v->display.bottom) >> 1;
        int32_t half = (int32_t)(((int64_t)h * v->zoomY) / 65536);
        v->view.top = c - half;
        v->view.bottom = c + half;
        changed = 1;
    }
    if (changed)
        ImgView_UpdateMapping(v);
}

/* A new source of the same picture (a file replaced, a block rewritten): the geometry stays unless
 * the size changed, and the picture is decoded at the size stored. */
static ImgResult decode_new_source(ImgView *v)
{
    ImgStreamInfo info;
    int rc = ImgLib_GetStreamInfo(v->stream, v->library, &info);
    if (rc)
        return ImgEngine_MapResult(rc);
    // Takes the size from the stream header before decoding, so v->width and v->height are already
    // the new ones when they are passed on as the size to decode at. Zoom is kept.
    resize_geometry(v, info.width, info.height);
    int w = v->width, h = v->height;
    v->rotation = 0;
    return decode(v, &w, &h, NULL, NULL);
}

// Unlike ImgView_OpenMemory this takes no library and reuses v->library, so the view must have
// been opened before.
ImgResult ImgView_ReopenMemory(ImgView *v, void *block, int32_t size)
{
    if (!v || !block)
        return IMGE_BAD_ARGUMENT;
    release_all(v);
    v->memory = block;
    v->memorySize = size;
    v->sourceKind = 1;
    v->stream = ImgStream_OpenMemory(block, size);
    if (!v->stream)
        return IMGE_OPEN_FILE;
    return decode_new_source(v);
}

// The view owns the stream from here on and closes it on release. The path is dropped, so reopen
// has nothing to open until ImgView_SetPath supplies one.
ImgResult ImgView_ReopenStream(ImgView *v, ImgStream *stream)
{
    if (!v || !stream)
        return IMGE_BAD_ARGUMENT;
    release_all(v);
    v->sourceKind = 0;
    v->stream = stream;
    return decode_new_source(v);
}

ImgResult ImgView_Reload(ImgView *v, const char *path, int toMemory)
{
    if (!v || (!path && !v->path))
        return IMGE_BAD_ARGUMENT;
    // Checked before anything is released, so a missing file leaves the current picture in place.
    if (!ImgFile_Exists(path ? path : v->path))
        return IMGE_NO_FILE;
    ImgView_CloseSource(v);
    // A caller may pass the view's own path; it is then used as it stands. A different one is
    // copied before the old string is freed.
    if (path && path != v->path) {
        char *copy = ImgPool_StrDup(v->pool, path);
        if (!copy)
            return IMGE_NO_MEMORY;
        ImgPool_Free(v->pool, v->path);
        v->path = copy;
    }
    ImgResult rc = IMGE_OK;
    v->stream = ImgStream_Open(v->path, 1);
    if (!v->stream)
        rc = IMGE_OPEN_FILE;
    // The whole file is copied into a pool block and the file stream closed, so the file is no
    // longer held open. A size of 0 allocates nothing and ends as IMGE_NO_MEMORY; a short read
    // ends as IMGE_OPEN_FILE.
    if (!rc && toMemory) {
        int32_t n = ImgStream_GetSize(v->stream);
        v->memory = n > 0 ? ImgPool_Alloc(v->pool, n, 0) : NULL;
        if (!v->memory)
            rc = IMGE_NO_MEMORY;
        else if (ImgStream_Read(v->stream, v->memory, n) != n)
            rc = IMGE_OPEN_FILE;
        ImgStream_Close(v->stream);
        v->stream = NULL;
        if (!rc) {
            v->memorySize = n;
            v->stream = ImgStream_OpenMemory(v->memory, n);
            if (!v->stream)
                rc = IMGE_OPEN_FILE;
        }
        // Makes a later reopen read the block instead of going back to the file.
        v->sourceKind = 1;
    } else if (!rc) {
        v->sourceKind = 0;
    }
    if (!rc) {
        int w = 0, h = 0;
        rc = decode(v, &w, &h, NULL, NULL);
        if (!rc) {
            if (w != v->width || h != v->height)
                resize_geometry(v, w, h);
            v->rotation = 0;
        }
    }
    // Also frees a block that was only partly read, since v->memory was set as soon as it was
    // allocated.
    if (rc)
        release_all(v);
    return rc;
}

ImgResult ImgView_SetStream(ImgView *v, ImgStream *stream)
{
    if (!v || !stream)
        return IMGE_BAD_ARGUMENT;
    ImgView_DropImage(v);
    ImgPool_Free(v->pool, v->path);
    v->path = NULL;
    ImgPool_Free(v->pool, v->memory);
    v->memory = NULL;
    v->memorySize = 0;
    v->stream = stream;
    v->sourceKind = 0;
    v->rotation = 0;
    int w = 0, h = 0;
    ImgResult rc = decode(v, &w, &h, NULL, NULL);
    if (!rc)
        resize_geometry(v, w, h);
    return rc;
}

// Opens a second stream on the same source: the block for kind 1, otherwise the path. The old
// stream is closed only once the new one exists, so a failure leaves v->stream unchanged.
static ImgResult reopen(ImgView *v)
{
    ImgStream *s = NULL;
    if (v->sourceKind == 1 && v->memory)
        s = ImgStream_OpenMemory(v->memory, v->memorySize);
    else if (v->path)
        s = ImgStream_Open(v->path, 1);
    if (!s)
        return IMGE_OPEN_FILE;
    ImgStream_Close(v->stream);
    v->stream = s;
    return IMGE_OK;
}

ImgResult ImgView_LoadImage(ImgView *v)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    ImgView_DropImage(v);
    if (!v->stream) {
        ImgResult rc = reopen(v);
        if (rc)
            return rc;
    }
    int w = 0, h = 0;
    // The decoded picture is unturned again, so the recorded rotation has to go back to 0.
    v->rotation = 0;
    ImgResult rc = decode(v, &w, &h, NULL, NULL);
    if (!rc && (w != v->width || h != v->height))
        resize_geometry(v, w, h);
    return rc;
}

ImgResult ImgView_LoadImageIfMissing(ImgView *v)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    return v->image ? IMGE_OK : ImgView_LoadImage(v);
}

// Differs from ImgView_LoadImage in opening a fresh stream even when one is present, so a file
// replaced under the same path is picked up.
ImgResult ImgView_Restart(ImgView *v)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    ImgView_DropImage(v);
    ImgResult rc = reopen(v);
    if (rc)
        return rc;
    int w = 0, h = 0;
    rc = decode(v, &w, &h, NULL, NULL);
    if (!rc && (w != v->width || h != v->height))
        resize_geometry(v, w, h);
    return rc;
}

ImgResult ImgView_Realize(ImgView *v, int closeSource)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    if (!v->image) {
        ImgResult rc = ImgView_LoadImage(v);
        if (rc)
            return rc;
    }
    /* a deferred JPEG is decoded into tiles under the same handle, for the callers that work on
       every pixel; its stream stays, as the view's source */
    (void)closeSource;
    return ImgEngine_MapResult(ImgImage_RealizeForEdit(v->image));
}

// Changes only the recorded path; an open stream goes on reading the old file until the next
// reopen. A null view or path is accepted and does nothing. Copying before freeing keeps the old
// path when memory runs out.
ImgResult ImgView_SetPath(ImgView *v, const char *path)
{
    if (!v || !path)
        return IMGE_OK;
    char *copy = ImgPool_StrDup(v->pool, path);
    if (!copy)
        return IMGE_NO_MEMORY;
    ImgPool_Free(v->pool, v->path);
    v->path = copy;
    return IMGE_OK;
}

int ImgView_HasImage(const ImgView *v) { return v && v->image; }
ImgImage *ImgView_GetImage(const ImgView *v) { return v ? v->image : NULL; }
const char *ImgView_GetPath(const ImgView *v) { return v ? v->path : NULL; }

// Hands out the view's own pointers, not copies: they hold only until the source is next released,
// reloaded or given another path.
ImgResult ImgView_GetSourceInfo(const ImgView *v, ImgSourceInfo *out)
{
    if (!v || !out)
        return IMGE_BAD_ARGUMENT;
    out->path = v->path;
    out->type = ImgFileType_FromPath(v->path);
    out->stream = v->stream;
    out->image = v->image;
    out->memory = v->memory;
    out->memorySize = v->memorySize;
    out->kind = v->sourceKind;
    return IMGE_OK;
}

ImgResult ImgView_Draw(ImgView *v, int topDown, ImgPixelBuffer *b, ImgStepProgressFn progress, void *record)
{
    if (!v || !b || !b->pixels || b->width <= 0 || b->height <= 0)
        return IMGE_BAD_ARGUMENT;
    if (!v->image)
        return IMGE_NO_DOCUMENT;
    ImgRect d = v->dest;
    // dest is relative to the display's corner, the buffer is not, so the display origin is added
    // to a local copy.
    ImgRect_Offset(&d, v->display.left, v->display.top);
    ImgResult rc = ImgDraw_Scaled(v->image, &v->source, &d, b, topDown, 1, progress, record);
    // Drawn last so that it lies over the picture. It does not affect the result, which is that of
    // the scaled draw.
    if (v->trailer)
        ImgView_DrawTrailer(b, v->trailer);
    return rc;
}

ImgResult ImgView_DrawRegion(ImgView *v, ImgRect *s, const ImgRect *d, int topDown, ImgPixelBuffer *b)
{
    if (!v || !b || !b->pixels || b->width <= 0 || b->height <= 0 || !s || !d)
        return IMGE_BAD_ARGUMENT;
    if (!v->image)
        return IMGE_NO_DOCUMENT;
    // Clamps the caller's rectangle in place, in 1/32768 pixel units: for a picture 100 wide,
    // right is cut to 3276800.
    if (s->left < 0)
        s->left = 0;
    if (s->top < 0)
        s->top = 0;
    if (s->right > (v->width * 32768))
        s->right = v->width * 32768;
    if (s->bottom > (v->height * 32768))
        s->bottom = v->height * 32768;
    return ImgDraw_Scaled(v->image, s, d, b, topDown, 1, NULL, NULL);
}

ImgResult ImgView_DrawVisible(ImgView *v, int topDown, ImgPixelBuffer *b)
{
    if (!v || !b || !b->pixels || b->width <= 0 || b->height <= 0)
        return IMGE_BAD_ARGUMENT;
    if (!v->image)
        return IMGE_NO_DOCUMENT;
    // Moves dest to the buffer's origin, ignoring the display position: 10 to 110 becomes 0 to
    // 100. The trailer is not drawn here.
    const ImgRect d = {0, 0, v->dest.right - v->dest.left, v->dest.bottom - v->dest.top};
    return ImgDraw_Scaled(v->image, &v->source, &d, b, topDown, 1, NULL, NULL);
}

/* The trailer: the last L + 24 bytes of a JPEG, checked before anything is sized by it. */
ImgResult ImgView_ReadTrailer(ImgView *v, ImgStream *s, ImgTrailer *t)
{
    if (!v || !s || !t)
        return IMGE_BAD_ARGUMENT;
    // Layout from the front: 10 marker bytes, width, height and colour count of 2 bytes each,
    // palette, pixels, the length L, 10 marker bytes, FF D9. L covers the three numbers, palette
    // and pixels, so the smallest possible size is 24 + 6.
    int32_t size = ImgStream_GetSize(s);
    uint8_t tail[24];
    if (size < (int32_t)sizeof tail + 6)
        return IMGE_OPEN_FILE;
    if (ImgStream_Seek(s, 0, size - 24) != 0 || ImgStream_Read(s, tail, 24) != 24)
        return IMGE_OPEN_FILE;
    if (tail[22] != 0xFF || tail[23] != 0xD9)
        return IMGE_OPEN_FILE;
    uint32_t L = tail[10] | (uint32_t)tail[11] << 8;
    const uint8_t *markerB = tail + 12;
    // Keeps the next seek from going before the start of the stream.
    if (L < 6 || (int64_t)L + 24 > size)
        return IMGE_OPEN_FILE;
    uint8_t head[16];
    if (ImgStream_Seek(s, 0, size - (int32_t)L - 24) != 0 || ImgStream_Read(s, head, 16) != 16)
        return IMGE_OPEN_FILE;
    // Each front marker byte must be the bitwise complement of its partner at the back, for
    // example 0x12 with 0xED, which an ordinary JPEG will hardly match by chance.
    for (int i = 0; i < 10; ++i)
        if ((uint8_t)(head[i] + markerB[i]) != 255)
            return IMGE_OPEN_FILE;
    int32_t w = head[10] | head[11] << 8, h = head[12] | head[13] << 8, n = head[14] | head[15] << 8;
    if (n < 3 || n > 256 || w <= 0 || h <= 0)
        return IMGE_OPEN_FILE;
    int64_t pixelBytes = (int64_t)L - 6 - 4 * (int64_t)n;
    // Two bits per pixel, rows padded to 4 bytes: width 100 gives 231 / 32 = 7 words, 28 bytes.
    // With 20 rows and 4 colours, L must be at least 6 + 16 + 560 = 582.
    int64_t rowBytes = ((int64_t)w * 2 + 31) / 32 * 4;
    if (pixelBytes < rowBytes * h)
        return IMGE_OPEN_FILE;
    uint8_t *pal = (uint8_t *)ImgPool_Alloc(v->pool, n * 4, 0);
    uint8_t *px = (uint8_t *)ImgPool_Alloc(v->pool, (int32_t)pixelBytes, 0);
    ImgResult rc = IMGE_OK;
    if (!pal || !px)
        rc = IMGE_NO_MEMORY;
    else if (ImgStream_Read(s, pal, n * 4) != n * 4 || ImgStream_Read(s, px, (int32_t)pixelBytes) != pixelBytes)
        rc = IMGE_OPEN_FILE;
    if (rc) {
        ImgPool_Free(v->pool, pal);
        ImgPool_Free(v->pool, px);
        return rc;
    }
    // t is written only after everything has succeeded. Its former pointers are not freed here, so
    // the caller clears it first.
    t->width = w;
    t->height = h;
    t->count = n;
    t->palette = pal;
    t->pixels = px;
    t->pixelBytes = (int32_t)pixelBytes;
    return IMGE_OK;
}

void ImgView_ClearTrailer(ImgView *v, ImgTrailer *t)
{
    if (!v || !t)
        return;
    ImgPool_Free(v->pool, t->palette);
    ImgPool_Free(v->pool, t->pixels);
    // Zeroed pointers make a second clear harmless to the old buffers and tell ImgView_DrawTrailer
    // that there is nothing to draw.
    memset(t, 0, sizeof *t);
}

void ImgView_FreeTrailer(ImgView *v, ImgTrailer *t)
{
    if (!v || !t)
        return;
    // Frees the struct as well; v->trailer is not reset here, so whoever passes it must do that.
    ImgView_ClearTrailer(v, t);
    ImgPool_Free(v->pool, t);
}

ImgResult ImgView_DrawTrailer(ImgPixelBuffer *b, const ImgTrailer *t)
{
    if (!b || !t || !t->pixels || !t->palette || !b->pixels)
        return IMGE_OK;
    int bytes = ImgPixelFormat_Bytes(b->format);
    // Has to come before the division by bytes below.
    if (b->format != 1 && b->format != 2 && (b->format < 3 || b->format > 6))
        return IMGE_OK;
    // The overlay starts 30 bytes into the row: 10 pixels at 3 bytes each, 15 at 2.
    int left = 30 / bytes;
    int32_t cols = t->width < b->width - left ? t->width : b->width - left;
    if (cols <= 0)
        return IMGE_OK;
    int32_t rowBytes = ImgPixel_RowBytes(b->width, b->format);
    int32_t srcRow = (t->width * 2 + 31) / 32 * 4;
    for (int32_t i = 0; i < t->height; ++i) {
        /* stored row i is the overlay's row height-1-i: display row 11 + height - 1 - i */
        int32_t displayRow = 11 + t->height - 1 - i;
        if (displayRow < 0 || displayRow >= b->height)
            continue;
        // The buffer holds its bottom row first. With 100 buffer rows and 20 overlay rows, i = 0
        // goes to display row 30 and buffer row 69, i = 19 to display row 11 and buffer row 88.
        int32_t bufRow = b->height - 1 - displayRow;
        const uint8_t *src = t->pixels + (size_t)i * srcRow;
        uint8_t *dst = b->pixels + (size_t)bufRow * rowBytes + (size_t)left * bytes;
        for (int32_t x = 0; x < cols; ++x) {
            // Four pixels per byte, lowest bits first: x = 5 is byte 1, shifted by 2. Value 3 is
            // transparent and leaves the picture visible.
            int p = (src[x >> 2] >> ((x & 3) * 2)) & 3;
            if (p == 3 || p >= t->count)
                continue;
            const uint8_t *e = t->palette + p * 4;
            ImgPixel_Store(dst + (size_t)x * bytes, b->format, e[2], e[1], e[0]);
        }
    }
    return IMGE_OK;
}
