// Image sources: the shared decoded state of one picture, the calls a decoder makes on it while
// it decodes (size, bitmaps whole or in bands, rows, progress), and the decode driver that opens
// the data, chooses a decoder and maps its result onto the source's state.
#include "image_internal.h"

#include "config.h"
#include "engine.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "pal_util.h"
#include "pixels.h"
#include "stream.h"
#include "urlstream.h"

// A source being decoded synchronously (ready, state 5) is already locked by the caller.
void ImageSource_lockState(ImageSource *s) { Pal_Mutex_lock(&s->stateLock); }
void ImageSource_unlockState(ImageSource *s) { Pal_Mutex_unlock(&s->stateLock); }
// The answer says whether the lock was taken here and must be handed to unlockForDecoder, so a
// ready source's lock stays with the caller that holds it, even if the state changes in between.
static bool lockForDecoder(ImageSource *s)
{
    if (s->state == SRC_READY)
        return false;
    Pal_Mutex_lock(&s->stateLock);
    return true;
}
static void unlockForDecoder(ImageSource *s, bool locked)
{
    if (locked)
        Pal_Mutex_unlock(&s->stateLock);
}

// Null until ImageSource_chooseDecoder has stored an index (a negative one means not chosen yet),
// and also without a manager or with an index outside the table.
ImageDecoderOps *ImageSource_decoderOps(ImageSource *s)
{
    ImageManager *m = ImageManager_get(s->ctx);
    return (m && s->decoder >= 0 && s->decoder < IMAGE_MAX_DECODERS) ? m->decoders[s->decoder] : nullptr;
}

int ImageSource_typeId(ImageSource *s)
{
    ImageDecoderOps *ops = s->state == SRC_FAILED ? nullptr : ImageSource_decoderOps(s);
    return ops && ops->typeId ? ops->typeId() : 1;
}

uint32_t ImageSource_getFlags(ImageSource *s) { return s->flags; }
Engine_Context *ImageSource_getEngine(ImageSource *s) { return s->ctx; }
int ImageSource_isAnimated(ImageSource *s) { return s->animated; }
int32_t ImageSource_maxLoops(ImageSource *s)
{
    ImageManager *m = ImageManager_get(s->ctx);
    return m ? m->maxLoops : 0;
}

// Takes 64-bit sides so that a header's value can be checked before it is narrowed to int32_t. A
// side of exactly IMAGE_MAX_SIDE still passes.
int Image_checkDeclaredSize(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return IMAGE_ERR_ZERO_SIZE;
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        return BITMAP_ERR_TOO_LARGE;
    return 0;
}

// ---- Callbacks ----

void ImageSource_callUpdate(ImageSource *s, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Held across the calls themselves, so that the list of references cannot be changed under the
    // walk by code that takes this lock. ImageSource_notifyRows gives up stateLock before it comes
    // here, so its callbacks do not run under both locks.
    Pal_Mutex_lock(&s->callbacksLock);
    for (Image *r = s->refs; r; r = r->next)
        if (r->update)
            r->update(r->data, x, y, w, h);
    Pal_Mutex_unlock(&s->callbacksLock);
}

void ImageSource_callSize(ImageSource *s)
{
    Pal_Mutex_lock(&s->callbacksLock);
    for (Image *r = s->refs; r; r = r->next)
        if (r->size)
            r->size(r->data, s->imageWidth, s->imageHeight, s->imageResolution);
    Pal_Mutex_unlock(&s->callbacksLock);
}

void ImageSource_notifyAll(ImageSource *s)
{
    // Raised before the callbacks run, so one that compares versions already sees the new number.
    s->version++;
    ImageSource_callUpdate(s, 0, 0, s->imageWidth, s->imageHeight);
}

// Reports the size at most once. ImageSource_setInfo sets the same flag when it has made the call
// itself, so the call at the end of a decode matters when the size equalled the hint or never
// became known. A ready source only has the flag set, without callbacks.
void ImageSource_announceSize(ImageSource *s)
{
    if (s->sizeAnnounced)
        return;
    s->sizeAnnounced = 1;
    if (s->state != SRC_READY)
        ImageSource_callSize(s);
}

// ---- Sizes ----

static int32_t halve(int32_t v) { return (v + 1) / 2; }
// Divides by a power of two, rounding up so that a partial last pixel is kept: 101 shifted by 2 is
// (101 + 3) >> 2 = 26. The sum is 64-bit, so a value near the int32_t limit does not overflow.
static int32_t ceilShift(int32_t v, int s) { return int32_t((int64_t(v) + (int64_t(1) << s) - 1) >> s); }

// Splits the reduction between the decoder (j, at most decoderMaxShift) and the averaging of
// finished bands (i, at most maxBandShift). With a threshold of 1000, decoderMaxShift 1 and bands
// allowed, 4000x3000 is decoded at 2000x1500 (j = 1), still above 1,000,000 pixels, so the bands
// are halved once more to 1000x750 (i = 1), giving a totalShift of 2.
void ImageSource_computeSizes(ImageSource *s, int32_t *decoderShift)
{
    ImageManager *m = ImageManager_get(s->ctx);
    const int32_t T = m ? m->threshold : 0;
    const int32_t D = s->decoderMaxShift, B = s->maxBandShift;
    int32_t W = s->imageWidth, H = s->imageHeight, R = s->imageResolution;
    int32_t j = 0, i = 0;
    if (s->flags & IMAGE_FLAG_STATIC_SUBSAMPLE) {
        const uint64_t limit = uint64_t(T) * uint64_t(T);
        // A picture drawn enlarged past its subsampled pixels is decoded again no coarser than
        // that drawing needs (Image_refine).
        const int32_t cap = s->shiftCap - 1;
        // The cap is stored one too high so that zero can mean none: shiftCap 0 gives -1 and no
        // limit, shiftCap 3 stops at a shift of 2. A zero threshold turns this reduction off.
        while (T && j < D && uint64_t(W) * uint64_t(H) > limit && (cap < 0 || j < cap)) {
            W = halve(W), H = halve(H), R = halve(R);
            j++;
        }
        // Taken between the two loops: this is the size the decoder writes, while the bitmap size
        // below is what remains after the bands are averaged.
        s->decodedWidth = W, s->decodedHeight = H;
        while (T && s->bandRows && i < B && uint64_t(W) * uint64_t(H) > limit && (cap < 0 || j + i < cap)) {
            W = halve(W), H = halve(H), R = halve(R);
            i++;
        }
        s->bitmapWidth = W, s->bitmapHeight = H, s->bitmapResolution = R < 1 ? 1 : R;
    } else {
        // Here the caller names the shift and the decoder takes as much of it as it can. A request
        // of 5 with D = 2 and B = 3 gives j = 2 and i = 3, so a width of 1001 is decoded at 251
        // and stored at 32. Without bands i stays 0 and the total falls short of the request.
        int32_t sh = s->requestedShift < D + B ? s->requestedShift : D + B;
        if (sh < 0)
            sh = 0;
        if (sh > D) {
            i = s->bandRows ? sh - D : 0;
            sh = D;
        }
        j = sh;
        s->decodedWidth = ceilShift(W, j), s->decodedHeight = ceilShift(H, j);
        s->bitmapWidth = ceilShift(s->decodedWidth, i), s->bitmapHeight = ceilShift(s->decodedHeight, i);
        R = ceilShift(R, j + i);
        s->bitmapResolution = R < 1 ? 1 : R;
    }
    s->bandShift = i;
    s->totalShift = j + i;
    if (decoderShift)
        *decoderShift = j;
}

// The bytes of the frame's colour and mask bitmaps and, when subsampled in bands, of the band
// buffers, in the manager's formats (an 8-bit mask is assumed).
static uint64_t decodeBytes(const ImageSource *s)
{
    ImageManager *m = ImageManager_get(s->ctx);
    const uint32_t colour = m ? uint32_t(m->colourFormat) : 6u;
    const auto rowBytes = [colour](int32_t width) {
        return uint64_t(Bitmap_strideFor(width, colour)) + uint64_t(width);
    };
    uint64_t bytes = rowBytes(s->bitmapWidth) * uint64_t(s->bitmapHeight);
    // Band buffers hold rows before they are averaged, so they are counted at the decoded width,
    // not at the bitmap's.
    if (s->bandShift)
        bytes += rowBytes(s->decodedWidth) * uint64_t(s->bandRows);
    return bytes;
}

// The decoder calls this once it knows the header, before it asks for bitmaps, as every later
// buffer size comes from here. decoderShift carries in the largest reduction the decoder can do
// and carries out the one it has to apply; null means it cannot reduce. The first success fixes
// the size: a repeated call must give the same numbers or fails with IMAGE_ERR_SIZE_CHANGED.
int ImageSource_setInfo(ImageSource *s, int32_t width, int32_t height, int32_t resolution, int32_t bandRows,
                        int32_t maxBandShift, int32_t *decoderShift)
{
    if (width <= 0 || height <= 0)
        return IMAGE_ERR_ZERO_SIZE;
    if (int rc = Image_checkDeclaredSize(width, height))
        return rc;
    if (resolution <= 0)
        resolution = 72;
    // The query is asked twice, first for the kind of value and then for the value itself, and
    // only a positive integer replaces the picture's own resolution.
    if (s->query) {
        int kind = 0;
        int32_t value = 0;
        if (s->query(s->queryData, IMAGE_QUERY_RESOLUTION, nullptr, &kind) == 0 && kind == IMAGE_QUERY_KIND_INT &&
            s->query(s->queryData, IMAGE_QUERY_RESOLUTION, &value, nullptr) == 0 && value > 0)
            resolution = value;
    }
    // Eight rows averaged at a band shift of 3 make one output row, so a smaller band could not
    // fill one. Zero or less means that the decoder does not work in bands.
    if (bandRows > 0 && bandRows < 8)
        bandRows = 8;
    const bool locked = lockForDecoder(s);
    const int32_t oldW = s->imageWidth, oldH = s->imageHeight, oldR = s->imageResolution;
    if (s->sizeFinal && (oldW != width || oldH != height || oldR != resolution)) {
        unlockForDecoder(s, locked);
        return IMAGE_ERR_SIZE_CHANGED;
    }
    s->imageWidth = width, s->imageHeight = height, s->imageResolution = resolution;
    s->bandRows = bandRows < 0 ? 0 : bandRows;
    s->maxBandShift = (s->flags & IMAGE_FLAG_STATIC_SUBSAMPLE) ? maxBandShift : 3;
    s->decoderMaxShift = decoderShift ? *decoderShift : 0;
    ImageSource_computeSizes(s, decoderShift);
    // Whatever the header says, the bitmaps this decode would make must fit in the memory the
    // phone has free now: a picture that cannot is refused here, as out of memory, before a row
    // is decoded (a fixed count of pixels refused pictures a roomy phone could show and let
    // through ones a full phone could not hold).
    if (decodeBytes(s) > uint64_t(Pal_Mem_freeKb()) * 1024u) {
        // Only the picture's size goes back, and sizeFinal stays unset on a first attempt.
        // totalShift is left as computed because ImageSource_decode reads it, on this result of 1,
        // to try again one step smaller.
        s->imageWidth = oldW, s->imageHeight = oldH, s->imageResolution = oldR;
        unlockForDecoder(s, locked);
        return 1;
    }
    // A size that was hinted and proves right is no change, so the page need not hear of it again.
    // Without a hint even the first size counts as changed.
    const bool changed = oldW != width || oldH != height || oldR != resolution || !s->sizeHinted;
    const bool wasFinal = s->sizeFinal;
    s->sizeFinal = 1;
    unlockForDecoder(s, locked);
    // The callbacks run after the unlock, and wasFinal keeps a second decode of the same picture
    // from announcing it again.
    if (s->state != SRC_READY && changed && !wasFinal) {
        s->sizeAnnounced = 1;
        ImageSource_callSize(s);
    }
    return 0;
}

// ---- Frame bitmaps, bands and rows ----

static uint32_t whiteOf(int format)
{
    switch (format) {
    case 0: return 0xFF;
    case 1: return 0x0FFF;
    case 3: return 0x7FFF;
    case 2:
    case 4: return 0xFFFF;
    case 6: return 0x00FFFFFF;
    default: return 0;
    }
}

// Writes pixel by pixel within each row and leaves the padding up to the stride alone. A null
// bitmap is accepted, which lets prepareFrame pass a mask that was not asked for.
static void fillBitmap(Bitmap *b, uint32_t value)
{
    if (!b)
        return;
    const int bpp = Pal_Bitmap_bytesPerPixel(int(b->format));
    for (int32_t y = 0; y < b->height; y++) {
        uint8_t *row = b->pixels + size_t(y) * b->stride;
        for (int32_t x = 0; x < b->width; x++) {
            if (bpp == 1)
                row[x] = uint8_t(value);
            else if (bpp == 2) {
                const uint16_t v = uint16_t(value);
                // Copied rather than stored through a wider pointer, so the row needs no
                // particular alignment.
                std::memcpy(row + 2 * x, &v, 2);
            } else
                std::memcpy(row + 4 * x, &value, 4);
        }
    }
}

static void freeBands(ImageSource *s)
{
    Bitmap_destroy(s->bandColour);
    Bitmap_destroy(s->bandMask);
    s->bandColour = s->bandMask = nullptr;
}

// Common to whole-frame and banded decoding: gives the current rendition its bitmaps, adds band
// buffers if there is a band shift, and resets the progress notices. ImageSource_setInfo has to
// come first, since the sizes used here are the ones it computed.
static int prepareFrame(ImageSource *s, int colourFormat, int maskFormat, int wantMask, int hasTransparency)
{
    int32_t background = 1;
    if (s->query) {
        int kind = 0;
        int32_t value = 0;
        if (s->query(s->queryData, IMAGE_QUERY_BACKGROUND, nullptr, &kind) == 0 && kind == IMAGE_QUERY_KIND_INT &&
            s->query(s->queryData, IMAGE_QUERY_BACKGROUND, &value, nullptr) == 0)
            background = value;
    }
    Rendition *r = s->current;
    if (!r)
        return IMAGE_ERR_NO_BITMAP;
    const bool locked = lockForDecoder(s);
    s->colourFormat = colourFormat;
    s->maskFormat = maskFormat;
    s->hasTransparency = hasTransparency;
    s->noMask = wantMask ? 0 : 1;
    s->commits = 0;
    // Zero stands for no notice given yet, which makes the first ImageSource_notifyRows report at
    // once.
    s->nextNotice = 0;
    s->changed = Rect_emptyBounds;
    freeBands(s);
    const RenditionDescription frame = {s->bitmapWidth, s->bitmapHeight, s->bitmapResolution,
                                        colourFormat,   maskFormat,      s->totalShift};
    int rc = Rendition_describe(r, 1, wantMask, &frame);
    if (!rc && s->bandShift) {
        rc = Bitmap_create(&s->bandColour, s->decodedWidth, s->bandRows, uint32_t(colourFormat), s->bitmapResolution);
        if (!rc && wantMask)
            rc = Bitmap_create(&s->bandMask, s->decodedWidth, s->bandRows, uint32_t(maskFormat), s->bitmapResolution);
    }
    // A failure at any step drops the band buffers and the rendition's bitmaps together, so no
    // half-made frame is left for drawing or for the next attempt.
    if (rc) {
        freeBands(s);
        Rendition_clear(r);
    } else {
        // Rows that are not decoded yet can be drawn while the rest arrives, so the frame starts
        // out white, or zero if the query gave a background of 0.
        fillBitmap(r->colour, background ? whiteOf(colourFormat) : 0);
        fillBitmap(r->mask, 0);
        s->frameMode = FRAMES_SINGLE;
        s->version++;
    }
    unlockForDecoder(s, locked);
    return rc;
}

int ImageSource_getFrameBitmaps(ImageSource *s, Bitmap **colour, int colourFormat, Bitmap **mask, int maskFormat,
                                int hasTransparency)
{
    s->bandRows = 0;
    // With a band shift the frame bitmaps are smaller than the decoder's output, so a decoder
    // writing whole frames into them would run past their end.
    if (s->bandShift)
        return IMAGE_ERR_BANDS_REQUIRED;
    int rc = prepareFrame(s, colourFormat, maskFormat, mask != nullptr, hasTransparency);
    if (rc)
        return rc;
    if (colour)
        *colour = s->current->colour;
    if (mask)
        *mask = s->current->mask;
    return 0;
}

int ImageSource_beginFrame(ImageSource *s, int colourFormat, int maskFormat, int wantMask, int hasTransparency)
{
    return prepareFrame(s, colourFormat, maskFormat, wantMask, hasTransparency);
}

// Lends the decoder the place for its next rows: the band buffer, to be handed back through
// ImageSource_commitRows, or the frame itself when there are no bands. The last band is cut short:
// with 1500 decoded rows and bands of 64, a start at 1472 gives 28 rows.
int ImageSource_getRowBuffer(ImageSource *s, Bitmap **colour, Bitmap **mask, int32_t startRow, int32_t *rows)
{
    ImageManager *m = ImageManager_get(s->ctx);
    const int32_t T = m ? m->threshold : 0;
    if (T && s->bandColour) {
        *colour = s->bandColour;
        if (mask)
            *mask = s->bandMask;
        s->bandStart = startRow;
        const int32_t left = s->decodedHeight - startRow;
        *rows = left < s->bandRows ? left : s->bandRows;
        return 0;
    }
    // The first call has already lent the whole frame, so later ones return success and leave the
    // output arguments as they were.
    if (T && startRow != 0)
        return 0;
    if (!s->current || !s->current->colour)
        return IMAGE_ERR_NO_BITMAP;
    *colour = s->current->colour;
    if (mask)
        *mask = s->current->mask;
    s->bandStart = 0;
    *rows = s->decodedHeight;
    return 0;
}

void ImageSource_commitRows(ImageSource *s, Bitmap *colourBand, Bitmap *maskBand)
{
    // Without a band buffer the decoder wrote straight into the frame and nothing is left to copy.
    if (!s->bandColour || !s->current)
        return;
    const int sh = s->bandShift;
    const int32_t rowsInBand = std::min(s->bandRows, s->decodedHeight - s->bandStart);
    if (rowsInBand <= 0)
        return;
    // Uses the bandStart remembered by ImageSource_getRowBuffer, so each commit must follow its
    // own request. A band of 28 rows from 1472 at a shift of 1 becomes 14 rows from row 736.
    // Starts should be multiples of 1 << sh, as firstOut rounds down.
    const int32_t outRows = ceilShift(rowsInBand, sh);
    const int32_t firstOut = s->bandStart >> sh;
    const bool locked = lockForDecoder(s);
    auto copyBand = [&](Bitmap *band, Bitmap *frame) {
        if (!band || !frame)
            return;
        // The averaging is done in place and leaves its result at the front of the band, so the
        // band's full-size rows are gone after a commit.
        Pixels_reduce(band->format, band->pixels, int32_t(band->stride), band->width, rowsInBand, sh);
        const size_t bytes = size_t(frame->width) * size_t(Pal_Bitmap_bytesPerPixel(int(frame->format)));
        for (int32_t y = 0; y < outRows && firstOut + y < frame->height; y++)
            std::memcpy(frame->pixels + size_t(firstOut + y) * frame->stride, band->pixels + size_t(y) * band->stride,
                        bytes);
    };
    copyBand(colourBand, s->current->colour);
    copyBand(maskBand, s->current->mask);
    unlockForDecoder(s, locked);
}

int ImageSource_notifyRows(ImageSource *s, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Checked before anything is recorded. A decoder that passes this value on ends its decode as
    // stopped rather than as corrupt.
    if (Pal_Thread_isStopRequested())
        return PAL_STOP_REQUESTED;
    if (s->state == SRC_READY)
        return 0;
    const int sh = s->bandShift;
    Rect r = {x << sh, y << sh, int32_t(std::min<int64_t>(int64_t(x + w) << sh, s->imageWidth)),
              int32_t(std::min<int64_t>(int64_t(y + h) << sh, s->imageHeight))};
    Pal_Mutex_lock(&s->stateLock);
    if (!Rect_isEmpty(&r)) {
        if (Rect_isEmpty(&s->changed))
            s->changed = r;
        else
            Rect_union(&s->changed, &r);
    }
    const int32_t before = s->commits++;
    const uint32_t now = Pal_getTimeMs();
    const bool whole = s->changed.x0 <= 0 && s->changed.y0 <= 0 && s->changed.x1 >= s->imageWidth &&
                       s->changed.y1 >= s->imageHeight;
    // Notices are gathered so that not every row causes a redraw. One goes out after enough
    // commits, when the whole picture is covered, when the interval is over, or the first time.
    // The signed difference survives the clock's wrap: now = 5 against 0xFFFFFFF0 gives 21, which
    // is due.
    const bool due = before >= IMAGE_NOTICE_COMMITS || whole || int32_t(now - s->nextNotice) >= 0 || s->nextNotice == 0;
    Rect area = s->changed;
    if (due) {
        s->commits = 0;
        s->nextNotice = now + IMAGE_NOTICE_MS;
        // A deadline that lands on 0 would read as no notice given yet, so it moves to 1.
        if (s->nextNotice == 0)
            s->nextNotice = 1;
        s->changed = Rect_emptyBounds;
        s->version++;
    }
    Pal_Mutex_unlock(&s->stateLock);
    // Uses the copy taken under the lock, as s->changed has been emptied for the next notice by
    // now.
    if (due && !Rect_isEmpty(&area))
        ImageSource_callUpdate(s, area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
    return 0;
}

// For a picture that turns out not to need its mask: frees it in every frame of a ring, or in the
// current rendition. The band mask goes too, so ImageSource_getRowBuffer then lends null and
// ImageSource_commitRows skips it.
void ImageSource_dropMask(ImageSource *s)
{
    const bool locked = lockForDecoder(s);
    if (s->frameMode == FRAMES_RING) {
        for (int32_t i = 0; i < s->frameCount; i++) {
            Bitmap_destroy(s->frames[i].mask);
            s->frames[i].mask = nullptr;
        }
    } else if (s->current) {
        Bitmap_destroy(s->current->mask);
        s->current->mask = nullptr;
    }
    Bitmap_destroy(s->bandMask);
    s->bandMask = nullptr;
    s->noMask = 1;
    s->version++;
    unlockForDecoder(s, locked);
}

void ImageSource_setTransparent(ImageSource *s, int value) { s->hasTransparency = value; }

void ImageSource_setAnimated(ImageSource *s)
{
    const bool locked = lockForDecoder(s);
    s->animated = 1;
    unlockForDecoder(s, locked);
}

// ---- Status ----

uint32_t ImageSource_status(ImageSource *s)
{
    uint32_t st = s->flags & 0x3FFFFFF;
    const bool ring = s->frameMode == FRAMES_RING;
    int scheduled = 0;
    // Counting stops at two, as only none, one or several matters below.
    for (ImageFrame *f = s->schedule; f && scheduled < 2; f = f->next)
        scheduled++;
    if (ring && s->progress)
        st |= IMAGE_STATUS_PROGRESS;
    if (!s->noMask)
        st |= IMAGE_STATUS_HAS_MASK;
    if (s->state != SRC_READY)
        st |= IMAGE_STATUS_BACKGROUND;
    if (s->animated)
        st |= IMAGE_STATUS_ANIMATED;
    if (s->hasTransparency)
        st |= IMAGE_STATUS_TRANSPARENT;
    if (s->snapshot)
        st |= IMAGE_STATUS_SNAPSHOT;
    const bool multi = ring && scheduled >= 2;
    // Final means that no further change is to be expected. A failure counts, and so does an
    // animation that has used up its loops, but a ring with two or more scheduled frames does not
    // while it can still play.
    if (s->state == SRC_FAILED || s->state == SRC_LOOPS_DONE ||
        (!multi && (s->state == SRC_READY || (s->state == SRC_FINISHING && !s->animated))))
        st |= IMAGE_STATUS_FINAL;
    if (ring)
        st |= IMAGE_STATUS_FRAME_RING;
    bool drawable = (ring && scheduled > 0) || s->state != SRC_READY;
    // The renditions form a circle, so the walk ends on coming back to the head. A ready source is
    // drawable only if one of them has a colour bitmap or a ring has a scheduled frame.
    for (Rendition *r = s->renditions; !drawable && r; r = r->next == s->renditions ? nullptr : r->next)
        drawable = r->colour != nullptr;
    if (drawable)
        st |= IMAGE_STATUS_DRAWABLE;
    return st;
}

// ---- Data ----

int ImageSource_openData(ImageSource *s)
{
    // Data that is already open counts as success and keeps its read position, so callers that
    // need the start seek there themselves.
    if (s->data)
        return 0;
    ImageManager *m = ImageManager_get(s->ctx);
    if (s->holder)
        return Stream_openSharedReader(s->holder, &s->data);
    if (!s->provider || !s->provider->open)
        return URLSTREAM_ERR_OPEN;
    int rc = s->provider->open(s->ctx, s->provider, &s->data);
    if (rc)
        return rc;
    // Puts the provider's stream behind a shared holder and reads through that. Later opens take
    // the holder branch above and do not ask the provider again.
    if (m && (m->flags & IMAGEMGR_KEEP_DATA)) {
        rc = Stream_share(s->ctx, s->data, 1, &s->holder);
        if (!rc)
            rc = Stream_openSharedReader(s->holder, &s->data);
        if (rc) {
            ImageSource_closeData(s, 1);
            return rc;
        }
    }
    return 0;
}

// With releaseHolder 0 the shared holder stays, and ImageSource_openData can open the data again
// from it; with 1 the kept data is given up as well.
void ImageSource_closeData(ImageSource *s, int releaseHolder)
{
    if (s->data) {
        Stream_close(s->data);
        s->data = nullptr;
    }
    if (releaseHolder && s->holder) {
        Stream_releaseShared(s->holder);
        s->holder = nullptr;
    }
}

void ImageSource_decodeContext(ImageSource *s, ImageDecodeContext *dc)
{
    ImageManager *m = ImageManager_get(s->ctx);
    *dc = ImageDecodeContext{};
    dc->status = ImageSource_status(s);
    dc->colourFormat = m ? m->colourFormat : 0;
    dc->maskFormat = m ? m->maskFormat : 0;
    dc->query = s->query;
    dc->queryData = s->queryData;
}

// Each decoder scores the first bytes and the highest score above zero wins, the earlier one on a
// tie; a score of 100 ends the search. The choice stays in s->decoder, so later decodes skip the
// sniffing.
int ImageSource_chooseDecoder(ImageSource *s)
{
    if (s->decoder >= 0)
        return 0;
    ImageManager *m = ImageManager_get(s->ctx);
    // A separate peek stream, so that sniffing does not use up bytes of s->data.
    Stream *peek = Stream_openPeek(s->data, 0);
    if (!peek)
        return 1;
    const size_t have = Stream_ensure(peek, 12);
    int rc = 0;
    if (have == 0) {
        rc = s->data->pendingError ? s->data->pendingError : IMAGE_ERR_EMPTY;
    } else if (have < 12 && s->data->pendingError) {
        // Too few bytes because of a read error are reported as that error. A short file without
        // one is still sniffed with what it has.
        rc = s->data->pendingError;
    } else {
        int best = 0, bestIndex = -1;
        for (int i = 0; i < IMAGE_MAX_DECODERS && !rc && best < 100; i++) {
            ImageDecoderOps *d = m->decoders[i];
            if (!d || !d->sniff)
                continue;
            int c = 0;
            rc = d->sniff(&c, s->query, s->queryData, peek->cur, have, s->flags);
            if (!rc && c > best)
                best = c, bestIndex = i;
        }
        if (!rc && bestIndex < 0) {
            rc = IMAGE_ERR_NO_DECODER;
            int32_t kind = 0;
            // Reported as empty, which makes ImageSource_decode show the picture as missing and
            // not as unsupported.
            if (Stream_control(s->data, STREAM_CTL_CONTENT_KIND, &kind) == 0 && kind == 11)
                rc = IMAGE_ERR_EMPTY;
        }
        if (!rc)
            s->decoder = bestIndex;
    }
    Stream_close(peek);
    return rc;
}

// ---- The decode driver ----

int ImageSource_runDecoder(Engine_Context *ctx, ImageSource *s, int32_t requestedShift)
{
    ImageDecoderOps *ops = ImageSource_decoderOps(s);
    // Cleared so that the retry test in ImageSource_decode does not see the shift of an earlier
    // attempt if this one fails before ImageSource_setInfo.
    s->totalShift = 0;
    s->requestedShift = requestedShift;
    int rc = Stream_seek(s->data, 0);
    if (!rc && ops->createState && !s->decoderState)
        rc = ops->createState(ctx, s, s->flags, &s->decoderState);
    if (!rc) {
        ImageDecodeContext dc;
        ImageSource_decodeContext(s, &dc);
        rc = ops->decode(ctx, s->decoderState, s->data, s, &dc);
        // A decode that took the whole animation at once (eager or low-memory frames) and met the
        // play limit at its end has every frame scheduled: the picture is complete, not failed.
        if (rc == IMAGE_ANIM_LOOPS_DONE && s->frameMode == FRAMES_RING)
            rc = 0;
    }
    if (!rc) {
        if (s->animated && (s->flags & IMAGE_FLAG_LOW_MEMORY_ANIM) && ops->frameTiming) {
            // The first loop was decoded whole; the clock asks for the frames after it.
            uint32_t due = 0;
            int32_t loop = 0;
            ops->frameTiming(s, s->decoderState, 0, &due, &loop);
            if (s->clock)
                AnimationClock_arm(s->clock, 0, due);
            return 0;
        }
        if (s->animated && s->frameMode == FRAMES_RING)
            return 0; /* the decoder state lives on for the animation worker */
        if (s->frameMode == FRAMES_RING || (s->current && s->current->colour)) {
            if (ops->destroyState && s->decoderState)
                ops->destroyState(s, s->decoderState);
            s->decoderState = nullptr;
            return 0;
        }
        // A decoder that reports success without having made any bitmap is treated as failed and
        // goes through the clean-up below.
        rc = IMAGE_ERR_NO_BITMAP;
    }
    if (s->state != SRC_READY)
        ImageSource_destroyClock(s);
    // The state must go on failure, because the next attempt creates a new one only when
    // decoderState is null.
    if (ops->destroyState && s->decoderState)
        ops->destroyState(s, s->decoderState);
    s->decoderState = nullptr;
    return rc;
}

// Turns a result code into the state to enter, without changing the source. failureKind is also an
// input: for errors not named here it keeps what the caller put in beforehand.
void ImageSource_outcome(ImageSource *s, int rc, int sync, int32_t *resultState, int32_t *failureKind)
{
    const bool wasReady = s->state == SRC_READY;
    switch (rc) {
    case 0: {
        const ImageDecoderOps *ops = ImageSource_decoderOps(s);
        const bool lowMemTimed = (s->flags & IMAGE_FLAG_LOW_MEMORY_ANIM) && ops && ops->frameTiming;
        *resultState = !s->animated ? SRC_READY : lowMemTimed ? SRC_ANIMATED_LOWMEM : SRC_ANIMATED;
        *failureKind = 0;
    }
        break;
    // Running out of memory or being stopped says nothing against the picture, so a ready source
    // stays ready, except when a synchronous call ran out of memory.
    case 1:
    case PAL_STOP_REQUESTED:
        *resultState = (wasReady && !(rc == 1 && sync)) ? SRC_READY : SRC_FAILED;
        *failureKind = *resultState == SRC_FAILED ? IMAGE_PLACEHOLDER_CORRUPT : 0;
        break;
    case IMAGE_ERR_NO_DECODER:
        *resultState = SRC_FAILED;
        *failureKind = IMAGE_PLACEHOLDER_UNSUPPORTED;
        break;
    default:
        *resultState = SRC_FAILED;
        break;
    }
}

// Runs one whole decode into target: open, choose, decode, retry smaller, settle. Only a stop
// request comes back as an error; other failures are found in resultState, lastResult and
// failureKindOut, which is -1 when nothing failed.
int ImageSource_decode(Engine_Context *ctx, ImageSource *s, int32_t *failureKindOut, int32_t requestedShift,
                       int32_t maxShift, Rendition *target)
{
    // Read once, so that each lock and its unlock decide alike whatever happens to the state in
    // between.
    const bool ready = s->state == SRC_READY;
    auto lock = [&] {
        if (!ready)
            Pal_Mutex_lock(&s->stateLock);
    };
    auto unlock = [&] {
        if (!ready)
            Pal_Mutex_unlock(&s->stateLock);
    };
    s->resultState = 0;
    int32_t failureKind = IMAGE_PLACEHOLDER_CORRUPT;
    lock();
    s->current = target;
    unlock();
    int rc = ImageSource_openData(s);
    if (rc)
        failureKind = IMAGE_PLACEHOLDER_MISSING;
    if (!rc) {
        rc = ImageSource_chooseDecoder(s);
        if (rc == IMAGE_ERR_EMPTY)
            failureKind = IMAGE_PLACEHOLDER_MISSING;
    }
    if (!rc) {
        for (;;) {
            rc = ImageSource_runDecoder(ctx, s, requestedShift);
            // Out of memory is answered by decoding again one shift smaller. With decoderMaxShift
            // 1 and maxBandShift 3, a request of 0 can go on through 1, 2 and 3 to 4. A negative
            // maxShift sets no limit of its own. Static subsampling picks its shift from the
            // threshold, so repeating it would change nothing.
            const bool retry = rc == 1 && !(s->flags & IMAGE_FLAG_STATIC_SUBSAMPLE) &&
                               s->totalShift >= requestedShift && (maxShift < 0 || s->totalShift < maxShift) &&
                               s->totalShift < s->decoderMaxShift + s->maxBandShift;
            if (!retry)
                break;
            requestedShift = s->totalShift + 1;
        }
        // A stopped decode keeps the rows it has; after any other error the partial bitmaps are
        // dropped.
        if (rc && rc != PAL_STOP_REQUESTED)
            ImageSource_dropBitmaps(s);
    }
    int32_t resultState = SRC_FAILED;
    ImageSource_outcome(s, rc, 0, &resultState, &failureKind);
    s->resultState = resultState;
    if (resultState == SRC_READY && s->data) {
        Stream_control(s->data, STREAM_CTL_END_OF_USE, nullptr);
        int32_t all = 0;
        // Data that is fully available and larger than the decoded bitmaps costs more to hold than
        // the picture itself, so it is marked for closing below.
        if ((s->flags & IMAGE_FLAG_STATIC_SUBSAMPLE) && Stream_control(s->data, STREAM_CTL_ALL_AVAILABLE, &all) == 0 &&
            all && target && Stream_getLength(s->data) > Rendition_byteSize(target))
            s->flags |= IMAGE_FLAG_RELEASE_DATA;
    }
    lock();
    if (resultState == SRC_FAILED) {
        ImageSource_closeData(s, 1);
        s->lastResult = rc;
    } else if ((s->flags & IMAGE_FLAG_RELEASE_DATA) && resultState != SRC_ANIMATED &&
               resultState != SRC_ANIMATED_LOWMEM) {
        // Animations are left out because their later frames are still read from this data. The
        // shared holder stays for a later decode.
        ImageSource_closeData(s, 0);
    }
    unlock();
    if (failureKindOut)
        *failureKindOut = resultState == SRC_FAILED ? failureKind : -1;
    ImageSource_announceSize(s);
    return rc == PAL_STOP_REQUESTED ? rc : 0;
}

int ImageSource_readInfo(ImageSource *s)
{
    // State lock held by the caller; the source is ready (synchronous).
    if (s->sizeFinal || s->state != SRC_READY)
        return 0;
    int rc = ImageSource_openData(s);
    if (!rc)
        rc = ImageSource_chooseDecoder(s);
    ImageDecoderOps *ops = rc ? nullptr : ImageSource_decoderOps(s);
    if (ops && ops->getInfo) {
        Stream_seek(s->data, 0);
        rc = ops->getInfo(s->ctx, s->data, s, s->query, s->queryData);
    }
    // The state is left untouched, so the size can be asked for again later.
    if (rc == PAL_STOP_REQUESTED)
        return rc;
    // Running out of memory (1) is not recorded as a failure of the picture, so a later call may
    // still succeed. Other errors are final and close the data, including the shared holder.
    if (rc && rc != 1) {
        int32_t st = SRC_FAILED, fk = IMAGE_PLACEHOLDER_CORRUPT;
        ImageSource_outcome(s, rc, 1, &st, &fk);
        if (rc == IMAGE_ERR_EMPTY || rc == URLSTREAM_ERR_OPEN)
            fk = IMAGE_PLACEHOLDER_MISSING;
        s->state = s->resultState = st;
        s->failureKind = fk;
        s->lastResult = rc;
        ImageSource_closeData(s, 1);
    }
    ImageSource_announceSize(s);
    return 0;
}
