/* The decoder object: set-up on a stream, a file or memory, the reduction, queries, release. */
#include <string.h>

#include "jpegdec.h"
#include "jpegmem.h"

// Builds the decoder object over a caller's stream, a file path or a block of memory, answers
// questions about the picture, and takes everything down again. Each Init variant fills a
// SetupArgs and hands it to setup, which allocates the state, opens the input, reads the header up
// to the first scan, creates the MCU index and only then marks the decoder initialised. The
// setters and queries work on that state, so they come between a successful Init and a release.
// The handle must have initialised at 0 before its first Init, because setup reads that field
// before it writes anything.
enum {
    INPUT_BUFFER = 4096,
    FULL_INDEX_LIMIT = 8 << 20, /* bytes */
};

// Also serves the failure path of setup, where only some members have been created and the rest
// are still zero. info.frame is not released, as it points back to st itself.
static void free_state(ImgJpegDecState *st)
{
    if (!st)
        return;
    ImgJpegInBuf_Destroy(st->input);
    ImgJpegQuantSet_Free(st->info.quant);
    ImgJpegHuffSet_Free(st->info.dcHuff);
    ImgJpegHuffSet_Free(st->info.acHuff);
    ImgJpegYccTables_Free(st->colour);
    ImgMem_Free(NULL, st->arena);
    ImgJpegHuffDec_Free(st->entropy);
    ImgJpegMcuIndex_Free(st->index);
    ImgJpegMultiplierSet_Free(st->multipliers);
    ImgMem_Free(NULL, st->upsample[0]);
    ImgMem_Free(NULL, st->upsample[1]);
    ImgJpegScaledBlockSet_Free(st->mcuPixels);
    ImgJpegMcuBuf_Free(st->mcuBlocks);
    ImgJpegExif_ClearInfo(&st->exif);
    ImgMem_Free(NULL, st);
}

// The Init variants set exactly one of stream, path and memory, and that choice decides how the
// input is opened. length counts only together with memory.
typedef struct SetupArgs {
    ImgStream *stream;
    const char *path;
    const uint8_t *memory;
    int32_t length;
    const ImgJpegIoOptions *options;
    int budget;                 /* < 0: full index */
    int limit;                  /* whole-input buffer limit, 0 none */
    int exif;
} SetupArgs;

// Returns IMG_JPEG_OK at once for a handle that is already initialised, ignoring the new
// arguments, so a decoder has to be released before it can take another picture. After a failure
// the handle stays uninitialised and setup may be tried again.
static int setup(ImgJpegDecoder *dec, const SetupArgs *a)
{
    if (!dec || !a->options || (!a->stream && !a->path && !a->memory))
        return IMG_JPEG_BAD_ARGUMENT;
    if (dec->initialised)
        return IMG_JPEG_OK;
    dec->reduced = NULL;
    dec->reducedBy = dec->reducedStride = dec->reducedRows = 0;
    ImgJpegDecState *st = (ImgJpegDecState *)ImgMem_Alloc(NULL, sizeof(ImgJpegDecState));
    if (!st)
        return IMG_JPEG_NO_MEMORY;
    memset(st, 0, sizeof *st);
    st->exif.request = a->exif;   /* the header reader keeps an Exif block only when asked */
    ImgStream *stream = a->stream;
    int ownsStream = 0;
    if (a->path) {
        stream = ImgJpegIo_OpenFile(a->path, 0);
        if (!stream) {
            free_state(st);
            return IMG_JPEG_NO_INPUT;
        }
        ownsStream = 1;
    }
    // rc is set ahead of each stage to the code a failure there should return. It and budget are
    // initialised before the first goto because C++ rejects a jump past an initialisation into its
    // scope.
    int rc = IMG_JPEG_NO_MEMORY;
    int budget = a->budget;
    st->inputSize = a->memory ? a->length : ImgStream_GetSize(stream);
    st->arena = (ImgJpegArena *)ImgMem_Alloc(NULL, IMG_JPEG_ARENA_SIZE);
    if (!st->arena)
        goto fail;
    memset(st->arena, 0, IMG_JPEG_ARENA_SIZE);
    ImgJpegArena_Init(st->arena, IMG_JPEG_ARENA_SIZE);
    // The whole input is buffered only if its size is known and the limit covers that size rounded
    // up to a multiple of 4. For 10001 bytes the rounded size is 10004, so a limit of 10004 is
    // enough and 10003 is not. If the large buffer can't be had, wholeInput is cleared and the
    // small one is used instead.
    if (a->limit > INPUT_BUFFER && st->inputSize > 0 && a->limit >= ((st->inputSize + 3) & ~3)) {
        st->wholeInput = 1;
        st->input = ImgJpegInBuf_Create(st->inputSize);
        if (!st->input)
            st->wholeInput = 0;
    }
    if (!st->input)
        st->input = ImgJpegInBuf_Create(INPUT_BUFFER);
    if (!st->input)
        goto fail;
    st->inputCapacity = st->input->capacity;
    st->info.frame = st;
    st->info.quant = ImgJpegQuantSet_Create(3, st->arena);
    st->info.dcHuff = ImgJpegHuffSet_Create(2, st->arena);
    st->info.acHuff = ImgJpegHuffSet_Create(2, st->arena);
    st->colour = ImgJpegYccTables_Create();
    if (!st->info.quant || !st->info.dcHuff || !st->info.acHuff || !st->colour)
        goto fail;
    rc = IMG_JPEG_NO_INPUT;
    if (a->memory ? !ImgJpegIo_OpenMemoryInput(&st->input->io, a->memory, a->length, a->options)
                  : !ImgJpegIo_OpenStreamInput(&st->input->io, stream, a->options))
        goto fail;
    // NULL for memory input. The failure path clears it again, so a failed setup leaves no stream
    // in the handle.
    dec->input = stream;
    dec->inputLength = st->input->io.size;
    rc = IMG_JPEG_BAD_HEADER;
    // A header that parses but leads to no scan is refused too, since there would be nothing to
    // decode.
    if (!ImgJpegDec_ReadMarkers(st) || st->scanCount < 1)
        goto fail;
    rc = IMG_JPEG_FAILED;
    if (!ImgJpegDec_SetupScan(st))
        goto fail;
    rc = IMG_JPEG_NO_MEMORY;
    // The sign of the budget picks the index: a budget of 0 is still a sparse one.
    st->sparse = a->budget >= 0;
    if (!st->sparse) {
        /* A few header bytes can claim a picture of 65535 x 65535: the full index would then take
         * hundreds of megabytes before a single MCU is read. Past a limit the index is budgeted. */
        int64_t mcus;
        // Partial MCUs at the right and bottom edges count as whole ones, and the cast makes the
        // product 64-bit. A 4000 x 3000 picture with three components and 16 x 16 MCUs has 250 x
        // 188 = 47000 MCUs at 10 bytes each, 470000 in all, and keeps the full index.
        mcus = (int64_t)((st->width + 8 * st->maxH - 1) / (8 * st->maxH)) *
                       ((st->height + 8 * st->maxV - 1) / (8 * st->maxV));
        if (mcus * (4 + 2 * st->componentCount) > FULL_INDEX_LIMIT) {
            st->sparse = 1;
            budget = FULL_INDEX_LIMIT;
        }
    }
    st->entropy = ImgJpegHuffDec_Create(st->scanComponentCount);
    st->index = st->sparse ? ImgJpegMcuIndex_CreateSparse(st->width, st->height, st->maxH, st->maxV,
                                                          st->componentCount, budget, st->arena)
                           : ImgJpegMcuIndex_Create(st->width, st->height, st->maxH, st->maxV,
                                                    st->componentCount, st->arena);
    st->multipliers = ImgJpegMultiplierSet_Create(st->componentCount, st->arena);
    if (!st->entropy || !st->index || !st->multipliers)
        goto fail;
    rc = IMG_JPEG_BAD_HEADER;
    if (!ImgJpegHuffDec_StartScan(st))
        goto fail;
    ImgJpegMcuIndex_SetScanStart(st->index, st->scanDataOffset);
    dec->initialised = 1;
    dec->memory = a->memory;
    dec->sourceKind = a->memory ? 2 : 0;
    dec->state = st;
    dec->ownsStream = ownsStream;
    // SetScale compares against this reduction to decide whether to prepare the transform again,
    // so it must match what PrepareIdct is run for below.
    st->reductionX = st->reductionY = 1;
    st->mcuStepX = st->mcuStepY = 1;
    dec->reductionX = dec->reductionY = 1;
    ImgJpegYccTables_SetStandard(st->colour);
    ImgJpegDec_PrepareIdct(st);
    return IMG_JPEG_OK;
// A stream opened here from a path is closed after the state that reads from it is gone; a
// caller's stream stays open.
fail:
    free_state(st);
    if (ownsStream)
        ImgJpegIo_CloseFile(stream);
    dec->input = NULL;
    dec->inputLength = 0;
    dec->state = NULL;
    return rc;
}

int ImgJpegDec_Init(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options)
{
    SetupArgs a = {stream, NULL, NULL, 0, options, -1, 0, 0};
    return stream ? setup(dec, &a) : IMG_JPEG_BAD_ARGUMENT;
}

// A negative budget is raised to 0, as setup would otherwise take it as a request for the full
// index.
int ImgJpegDec_InitIndexed(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options, int budget)
{
    SetupArgs a = {stream, NULL, NULL, 0, options, budget < 0 ? 0 : budget, 0, 0};
    return stream ? setup(dec, &a) : IMG_JPEG_BAD_ARGUMENT;
}

int ImgJpegDec_InitBuffered(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options, int budget,
                            int limit)
{
    SetupArgs a = {stream, NULL, NULL, 0, options, budget < 0 ? 0 : budget, limit, 0};
    return stream ? setup(dec, &a) : IMG_JPEG_BAD_ARGUMENT;
}

int ImgJpegDec_InitExif(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options)
{
    SetupArgs a = {stream, NULL, NULL, 0, options, -1, 0, 1};
    return stream ? setup(dec, &a) : IMG_JPEG_BAD_ARGUMENT;
}

// The stream opened for the path belongs to the decoder, so end with ImgJpegDec_ReleaseClose:
// ImgJpegDec_Release forgets the stream without closing it.
int ImgJpegDec_InitFile(ImgJpegDecoder *dec, const char *path, const ImgJpegIoOptions *options)
{
    SetupArgs a = {NULL, path, NULL, 0, options, -1, 0, 0};
    return path ? setup(dec, &a) : IMG_JPEG_BAD_ARGUMENT;
}

int ImgJpegDec_InitFileIndexed(ImgJpegDecoder *dec, const char *path, const ImgJpegIoOptions *options, int budget)
{
    SetupArgs a = {NULL, path, NULL, 0, options, budget < 0 ? 0 : budget, 0, 0};
    return path ? setup(dec, &a) : IMG_JPEG_BAD_ARGUMENT;
}

int ImgJpegDec_InitFileExif(ImgJpegDecoder *dec, const char *path, const ImgJpegIoOptions *options)
{
    SetupArgs a = {NULL, path, NULL, 0, options, -1, 0, 1};
    return path ? setup(dec, &a) : IMG_JPEG_BAD_ARGUMENT;
}

// The handle keeps the caller's pointer and never frees it.
int ImgJpegDec_InitMemory(ImgJpegDecoder *dec, const uint8_t *bytes, int32_t length,
                          const ImgJpegIoOptions *options)
{
    if (!bytes || length < 1 || length >= IMG_JPEG_IO_LIMIT)
        return IMG_JPEG_BAD_ARGUMENT;
    SetupArgs a = {NULL, NULL, bytes, length, options, -1, 0, 0};
    return setup(dec, &a);
}

// Accepts only equal factors of 1, 2, 4 or 8 and changes nothing otherwise. A picture already held
// in dec->reduced stays, with its own factor in reducedBy.
int ImgJpegDec_SetScale(ImgJpegDecoder *dec, int32_t pair[2])
{
    if (!dec || !pair)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    int f = pair[0];
    if (pair[0] != pair[1] || (f != 1 && f != 2 && f != 4 && f != 8))
        return IMG_JPEG_BAD_ARGUMENT;
    ImgJpegDecState *st = dec->state;
    if (st->reductionX != f) {
        st->reductionX = st->reductionY = f;
        ImgJpegDec_PrepareIdct(st);
    }
    st->mcuStepX = st->mcuStepY = 1;
    dec->reductionX = dec->reductionY = f;
    return IMG_JPEG_OK;
}

int ImgJpegDec_SetOptions(ImgJpegDecoder *dec, int accurate, int second)
{
    if (!dec || dec->initialised != 1 || !dec->state)
        return IMG_JPEG_BAD_ARGUMENT;
    dec->state->accurate = accurate;
    dec->state->secondOption = second;
    return IMG_JPEG_OK;
}

// A null callback is refused, so one that is set can be replaced but not removed here.
int ImgJpegDec_SetProgress(ImgJpegDecoder *dec, ImgJpegProgress cb, void *data)
{
    if (!dec || !cb)
        return IMG_JPEG_FAILED;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    dec->state->progress = cb;
    dec->state->progressData = data;
    return IMG_JPEG_OK;
}

int ImgJpegDec_GetPictureSize(ImgJpegDecoder *dec, int32_t pair[2])
{
    if (!dec || !pair)
        return IMG_JPEG_FAILED;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    pair[0] = dec->state->width;
    pair[1] = dec->state->height;
    return IMG_JPEG_OK;
}

int ImgJpegDec_GetMcuSize(ImgJpegDecoder *dec, int32_t pair[2])
{
    if (!dec || !pair)
        return IMG_JPEG_FAILED;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    // Keeps zero out of the result, which GetMcuGrid divides by.
    if (dec->state->maxH <= 0 || dec->state->maxV <= 0)
        return IMG_JPEG_FAILED;
    pair[0] = 8 * dec->state->maxH;
    pair[1] = 8 * dec->state->maxV;
    return IMG_JPEG_OK;
}

// Rounds up so that a partial last block of pixels still yields one: a width of 1001 at reduction
// 8 gives (1001 + 7) / 8 = 126.
int ImgJpegDec_GetOutputSize(ImgJpegDecoder *dec, int32_t pair[2])
{
    if (!dec || !pair)
        return IMG_JPEG_FAILED;
    pair[0] = pair[1] = 0;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *st = dec->state;
    if (st->reductionX <= 0 || st->reductionY <= 0)
        return IMG_JPEG_FAILED;
    pair[0] = (st->width + st->reductionX - 1) / st->reductionX;
    pair[1] = (st->height + st->reductionY - 1) / st->reductionY;
    return IMG_JPEG_OK;
}

// Counts MCUs at full size, whatever the reduction: 1000 x 601 with 16 x 16 MCUs gives 63 x 38.
int ImgJpegDec_GetMcuGrid(ImgJpegDecoder *dec, int32_t pair[2])
{
    int32_t m[2];
    int rc = ImgJpegDec_GetMcuSize(dec, m);
    if (rc)
        return rc;
    pair[0] = (dec->state->width + m[0] - 1) / m[0];
    pair[1] = (dec->state->height + m[1] - 1) / m[1];
    return IMG_JPEG_OK;
}

// Reads the handle's own copy without checking for initialisation, so after a release it reports 0
// x 0 with IMG_JPEG_OK.
int ImgJpegDec_GetScale(ImgJpegDecoder *dec, int32_t pair[2])
{
    if (!dec || !pair)
        return IMG_JPEG_FAILED;
    pair[0] = dec->reductionX;
    pair[1] = dec->reductionY;
    return IMG_JPEG_OK;
}

// The result points into the decoder's state and is dead once the decoder is released.
ImgJpegPicInfo *ImgJpegDec_GetPicInfo(ImgJpegDecoder *dec)
{
    return dec && dec->initialised && dec->state ? &dec->state->info : NULL;
}

int ImgJpegDec_GetColourFormat(ImgJpegDecoder *dec)
{
    return dec && dec->state ? dec->state->colourType : 255;
}

int ImgJpegDec_GetSampling(ImgJpegDecoder *dec)
{
    return dec && dec->state ? dec->state->samplingType : 0;
}

int ImgJpegDec_GetSize(ImgJpegDecoder *dec, int32_t size[2])
{
    if (!dec || !size)
        return IMG_JPEG_BAD_ARGUMENT;
    size[0] = size[1] = 0;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    size[0] = dec->state->width;
    size[1] = dec->state->height;
    return IMG_JPEG_OK;
}

// Takes every component at full resolution, ignoring subsampling: 8-bit samples in three
// components give 24.
int ImgJpegDec_GetBitsPerPixel(ImgJpegDecoder *dec)
{
    if (!dec || !dec->state)
        return -1;
    return dec->state->precision * dec->state->componentCount;
}

int ImgJpegDec_Release(ImgJpegDecoder *dec)
{
    if (!dec)
        return IMG_JPEG_OK;
    free_state(dec->state);
    ImgMem_Free(NULL, dec->reduced);
    dec->reduced = NULL;
    dec->reducedBy = dec->reducedStride = dec->reducedRows = 0;
    dec->input = NULL;
    dec->memory = NULL;
    dec->sourceKind = 0;
    dec->inputLength = 0;
    dec->reductionX = dec->reductionY = 0;
    dec->state = NULL;
    dec->initialised = 0;
    return IMG_JPEG_OK;
}

int ImgJpegDec_ReleaseClose(ImgJpegDecoder *dec)
{
    if (!dec)
        return IMG_JPEG_OK;
    // Picked up first because Release clears dec->input. The close comes last, so the stream
    // outlives the input buffer that reads from it.
    ImgStream *s = dec->ownsStream ? dec->input : NULL;
    ImgJpegDec_Release(dec);
    dec->ownsStream = 0;
    if (s)
        ImgJpegIo_CloseFile(s);
    return IMG_JPEG_OK;
}
