/* The encoder object: open on a stream, a file, a callback or a decoder's picture, take over a
 * decoder's tables, write the headers, and finish the file. */
#include <string.h>

#include "jpegenc.h"

// Runs on half-built states too, and possibly twice: AllocTables calls it on failure, and the
// failed open then reaches it again through free_state. Clearing each pointer keeps the second
// pass from freeing the same memory again.
static void free_tables(ImgJpegEncState *st)
{
    ImgJpegOutBuf_Destroy(st->out);
    ImgJpegQuantSet_Free(st->quant);
    ImgJpegHuffSet_Free(st->dcHuff);
    ImgJpegHuffSet_Free(st->acHuff);
    ImgJpegColourRef_Free(st->colourRef);
    ImgMem_Free(NULL, st->arena);
    st->out = NULL;
    st->quant = NULL;
    st->dcHuff = st->acHuff = NULL;
    st->colourRef = NULL;
    st->arena = NULL;
}

// Serves both a failed open and a normal finish. It depends on the state having been zeroed when
// it was allocated, so that members not yet created are null.
static void free_state(ImgJpegEncState *st)
{
    if (!st)
        return;
    free_tables(st);
    ImgJpegHuffEncoder_Free(st->entropy);
    ImgJpegDivisorSet_Free(st->divisors);
    ImgJpegBlockSet_Free(st->mcuSamples);
    ImgJpegMcuBuf_Free(st->mcuCoefs);
    ImgJpegExif_ClearInfo(&st->exif);
    ImgMem_Free(NULL, st);
}

// Creates everything or nothing and returns 1 or 0. The quantiser and Huffman sets are built in
// the arena, which is why the arena has to be initialised before them.
int ImgJpegEnc_AllocTables(ImgJpegEncState *st)
{
    st->arena = (ImgJpegArena *)ImgMem_Alloc(NULL, IMG_JPEG_ARENA_SIZE);
    if (st->arena) {
        memset(st->arena, 0, IMG_JPEG_ARENA_SIZE);
        ImgJpegArena_Init(st->arena, IMG_JPEG_ARENA_SIZE);
        st->out = ImgJpegOutBuf_Create();
        st->quant = ImgJpegQuantSet_Create(3, st->arena);
        st->dcHuff = ImgJpegHuffSet_Create(2, st->arena);
        st->acHuff = ImgJpegHuffSet_Create(2, st->arena);
        st->colourRef = ImgJpegColourRef_Create();
    }
    // One test after all the creations is enough, because members that were not reached are still
    // null from the zeroed state.
    if (!st->arena || !st->out || !st->quant || !st->dcHuff || !st->acHuff || !st->colourRef) {
        free_tables(st);
        return 0;
    }
    return 1;
}

// Carries the parameters of all the open calls to open_encoder. Exactly one of stream, path and
// buffer is set and chooses the kind of output. The callers fill it by position, so the order of
// the fields must match their initialisers.
typedef struct OpenArgs {
    ImgStream *stream;
    const char *path;
    uint8_t *buffer;
    int32_t size;
    ImgJpegWriteCallback callback;
    const ImgJpegIoOptions *mode;
    int hint;
    int width, height, colourType, sampling, quality, quantiserMode;
} OpenArgs;

// Builds the whole state first and attaches it to the handle only when every step has worked. A
// width or height of 0 or less means that the size is not known yet.
static int open_encoder(ImgJpegEncoder *enc, const OpenArgs *a)
{
    if (a->width > IMG_JPEG_MAX_SIDE || a->height > IMG_JPEG_MAX_SIDE)
        return IMG_JPEG_BAD_ARGUMENT;
    ImgJpegEncState *st = (ImgJpegEncState *)ImgMem_Alloc(NULL, sizeof(ImgJpegEncState));
    if (!st)
        return IMG_JPEG_NO_MEMORY;
    // Zeroing comes before anything can fail, since the clean-up reads every pointer in the state.
    memset(st, 0, sizeof *st);
    st->self = st;
    st->width = a->width > 0 ? a->width : 0;
    st->height = a->height > 0 ? a->height : 0;
    st->widthUnknown = a->width <= 0;
    st->heightUnknown = a->height <= 0;
    ImgStream *stream = a->stream;
    // Records whether the file was opened here. Only then does a failure close it; a stream handed
    // in by the caller stays open.
    int owns = 0;
    if (a->path) {
        stream = ImgJpegIo_OpenFile(a->path, 1);
        if (!stream) {
            ImgMem_Free(NULL, st);
            return IMG_JPEG_NO_INPUT;
        }
        owns = 1;
    }
    // The code is set ahead of each step, so a jump to fail returns the reason that belongs to the
    // step that failed.
    int rc = IMG_JPEG_NO_MEMORY;
    if (!ImgJpegEnc_AllocTables(st))
        goto fail;
    rc = IMG_JPEG_NO_INPUT;
    // A buffer selects callback output, anything else writes to the stream. A hint below 1 is
    // raised to 1 in both cases.
    if (a->buffer ? !ImgJpegIo_OpenCallbackOutput(&st->out->io, a->buffer, a->size, a->mode, a->hint > 0 ? a->hint : 1,
                                                  a->callback)
                  : !ImgJpegIo_OpenStreamOutput(&st->out->io, stream, a->mode, a->hint > 0 ? a->hint : 1))
        goto fail;
    rc = IMG_JPEG_FAILED;
    // This has to come before the entropy coder is created: componentCount is still zero from the
    // memset until the quality and layout are set.
    if (!ImgJpegEnc_SetQuality(st, a->colourType, a->sampling, a->quality))
        goto fail;
    rc = IMG_JPEG_NO_MEMORY;
    st->entropy = ImgJpegHuffEncoder_Create(st->componentCount);
    st->divisors = st->entropy ? ImgJpegDivisorSet_Create(st->quant->capacity, st->arena) : NULL;
    if (!st->entropy || !st->divisors)
        goto fail;
    ImgJpegEnc_SetStandardHuffman(st);
    ImgJpegColourRef_SetRgbToYcc(st->colourRef);
    ImgJpegEnc_SetQuantiserMode(st, a->quantiserMode);
    // From here on nothing can fail, and open is set last. The callers have checked that it was 0,
    // so a failed open leaves the handle closed.
    enc->stream = stream;
    enc->firstBuffer = a->buffer;
    enc->state = st;
    enc->ownsStream = owns;
    enc->open = 1;
    return IMG_JPEG_OK;
fail:
    free_state(st);
    if (owns)
        ImgJpegIo_CloseFile(stream);
    enc->stream = NULL;
    enc->state = NULL;
    return rc;
}

int ImgJpegEnc_OpenStream(ImgJpegEncoder *enc, ImgStream *stream, const ImgJpegIoOptions *mode, int hint,
                          int width, int height, int colourType, int sampling, int quality, int quantiserMode)
{
    if (!enc || !stream || !mode)
        return IMG_JPEG_BAD_ARGUMENT;
    // A handle that is already open keeps its state and the new parameters are not applied. The
    // flag is read before anything is written to the handle, so the caller must zero a new handle
    // first.
    if (enc->open)
        return IMG_JPEG_OK;
    OpenArgs a = {stream, NULL, NULL, 0, NULL, mode, hint, width, height, colourType, sampling, quality, quantiserMode};
    return open_encoder(enc, &a);
}

int ImgJpegEnc_OpenFile(ImgJpegEncoder *enc, const char *path, const ImgJpegIoOptions *mode, int hint,
                        int width, int height, int colourType, int sampling, int quality)
{
    if (!enc || !path || !mode)
        return IMG_JPEG_BAD_ARGUMENT;
    if (enc->open)
        return IMG_JPEG_OK;
    OpenArgs a = {NULL, path, NULL, 0, NULL, mode, hint, width, height, colourType, sampling, quality, 0};
    return open_encoder(enc, &a);
}

int ImgJpegEnc_OpenCallback(ImgJpegEncoder *enc, uint8_t *buffer, int32_t size, const ImgJpegIoOptions *mode,
                            int hint, int width, int height, int colourType, int sampling,
                            ImgJpegWriteCallback callback, int quality)
{
    if (!enc || !buffer || !mode || size <= 0)
        return IMG_JPEG_BAD_ARGUMENT;
    if (enc->open)
        return IMG_JPEG_OK;
    // Both sides must be known here, unlike for a stream or a file: a size filled in later needs a
    // seek back into the header, and callback output has no stream to seek in.
    if (width < 1 || height < 1 || width > IMG_JPEG_MAX_SIDE || height > IMG_JPEG_MAX_SIDE)
        return IMG_JPEG_BAD_ARGUMENT;
    OpenArgs a = {NULL, NULL, buffer, size, callback, mode, hint, width, height, colourType, sampling, quality, 0};
    return open_encoder(enc, &a);
}

// Opens an encoder with the size, colour type and sampling of the decoder's picture. Quality 100
// sets the tables it starts with; CopyTables can then put the source's quantiser tables in their
// place.
static int from_decoder(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgStream *stream, const char *path,
                        const ImgJpegIoOptions *mode, int hint, int quantiserMode)
{
    if (!dec || !enc || (!stream && !path) || !mode)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *ds = dec->state;
    if (ds->width < 1 || ds->height < 1 || ds->width > IMG_JPEG_MAX_SIDE || ds->height > IMG_JPEG_MAX_SIDE)
        return IMG_JPEG_BAD_ARGUMENT;
    // Grey has no chroma to subsample, so it takes mode 4, the layout of one pixel per group,
    // whatever the decoder reports.
    int sampling = ds->colourType == 1 ? 4 : ds->samplingType;
    OpenArgs a = {stream, path, NULL, 0, NULL, mode, hint, ds->width, ds->height, ds->colourType, sampling, 100,
                  quantiserMode};
    return open_encoder(enc, &a);
}

int ImgJpegEnc_InitFromDecoder(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgStream *stream,
                               const ImgJpegIoOptions *mode, int hint, int quantiserMode)
{
    return from_decoder(dec, enc, stream, NULL, mode, hint, quantiserMode);
}

int ImgJpegEnc_InitFromDecoderToFile(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const char *path,
                                     const ImgJpegIoOptions *mode, int hint)
{
    return from_decoder(dec, enc, NULL, path, mode, hint, 0);
}

// Takes over the quantiser tables and each component's table selectors from a decoded picture.
// Call it before WriteHeaders, or the header describes other tables than the ones the blocks are
// coded with. The Huffman tables themselves are not copied, only the choice among the encoder's
// own.
int ImgJpegEnc_CopyTables(ImgJpegEncoder *enc, const ImgJpegPicInfo *info)
{
    if (!enc || !info || !info->quant)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegEncState *st = enc->state;
    /* Baseline files carry 8-bit tables: a 16-bit value cannot be written back unchanged, and
     * cutting it would silently change every block it scales. */
    for (int t = 0; t < info->quant->capacity && t < 3; ++t)
        for (int j = 0; info->quant->tables[t] && j < 64; ++j)
            if (info->quant->tables[t]->q[j] > 255)
                return IMG_JPEG_FAILED;
    // The encoder's set was created with three tables, so a larger source is cut to that number.
    st->quant->capacity = info->quant->capacity < 3 ? info->quant->capacity : 3;
    st->quant->defined = info->quant->defined;
    for (int t = 0; t < st->quant->capacity; ++t) {
        if (!info->quant->tables[t] || !st->quant->tables[t])
            continue;
        memcpy(st->quant->tables[t]->q, info->quant->tables[t]->q, sizeof st->quant->tables[t]->q);
        st->quant->tables[t]->written = 0;
    }
    const ImgJpegDecState *frame = info->frame;
    if (!frame || frame->componentCount != st->componentCount)
        return IMG_JPEG_BAD_ARGUMENT;
    for (int i = 0; i < st->componentCount; ++i) {
        st->components[i].quantIndex = frame->components[i].quantIndex;
        st->components[i].dcTable = frame->components[i].dcTable;
        st->components[i].acTable = frame->components[i].acTable;
        // The component keeps a direct pointer to its table, which has to move along with the
        // index.
        st->components[i].quant = st->quant->tables[st->components[i].quantIndex];
    }
    /* the entropy coder follows the new table assignment */
    for (int i = 0; i < st->componentCount; ++i) {
        const ImgJpegComponent *c = &st->components[i];
        // Components that share a selector, as the two chroma components usually do, fill the same
        // slot twice with the same codes.
        ImgJpegEnc_DeriveHuffTable(st, 1, c->dcTable, st->entropy->dc[c->dcTable]);
        ImgJpegEnc_DeriveHuffTable(st, 0, c->acTable, st->entropy->ac[c->acTable]);
    }
    // The quantiser is set up again after the tables have changed, since its divisors depend on
    // them. This selects mode 0, whichever mode the encoder was opened with.
    ImgJpegEnc_SetQuantiserMode(st, 0);
    return IMG_JPEG_OK;
}

// The headers must go out before the first picture data, since a JPEG decoder needs the frame and
// its tables to read the scan.
int ImgJpegEnc_WriteHeaders(ImgJpegEncoder *enc)
{
    if (!enc)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    return ImgJpegEnc_WriteFrameHeaders(enc->state) ? IMG_JPEG_OK : IMG_JPEG_FAILED;
}

int ImgJpegEnc_SetProgress(ImgJpegEncoder *enc, ImgJpegProgress cb, void *data)
{
    // A null callback is refused, so one that has been set can be replaced here but not removed.
    if (!enc || !cb)
        return IMG_JPEG_FAILED;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    enc->state->progress = cb;
    enc->state->progressData = data;
    return IMG_JPEG_OK;
}

// The decoder is only checked for null; the callback goes to the encoder, whose writers report the
// progress.
int ImgJpegEnc_SetTranscodeProgress(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgJpegProgress cb, void *data)
{
    if (!dec)
        return IMG_JPEG_FAILED;
    return ImgJpegEnc_SetProgress(enc, cb, data);
}

// Overwrites two bytes at an offset from the start of the stream, high byte first as JPEG stores
// its numbers: 800 is written as 03 20 in hex. The stream is left just behind them.
static int patch16(ImgStream *s, int32_t offset, int value)
{
    if (ImgJpegIo_StreamSeek(s, offset, 0) != 0)
        return 0;
    uint8_t hi = (uint8_t)(value >> 8), lo = (uint8_t)value;
    return ImgJpegIo_StreamWrite(s, &hi, 1) == 1 && ImgJpegIo_StreamWrite(s, &lo, 1) == 1;
}

/* Ends the file and frees the encoder. A file whose last bytes did not reach the output is a
 * failure (8), and the encoder's memory is released either way. */
static int finish(ImgJpegEncoder *enc, int patch)
{
    // A handle that is not open counts as finished, so a second call does no harm and reports
    // success.
    if (!enc || !enc->open || !enc->state)
        return IMG_JPEG_OK;
    ImgJpegEncState *st = enc->state;
    // The order matters: the pending bits complete the scan, the end marker follows, and then the
    // buffer is emptied. The patches below go straight to the stream, so header bytes still
    // waiting in the buffer would later overwrite them.
    int ok = ImgJpegEnc_FlushBits(st) && ImgJpegEnc_WriteEoi(st) && ImgJpegOutBuf_Finish(st->out);
    if (ok && patch) {
        // Without a stream there is nothing to seek in, so a size that is still unknown makes the
        // finish fail.
        ImgStream *s = st->out->io.kind == IMG_JPEG_IO_STREAM ? st->out->io.stream : NULL;
        if (st->heightUnknown)
            ok = s && patch16(s, st->heightOffset, st->height);
        if (ok && st->widthUnknown)
            ok = s && patch16(s, st->widthOffset, st->width);
        // Moves back to the end, so that whatever the caller appends to the stream does not land
        // in the header.
        if (ok && (st->heightUnknown || st->widthUnknown))
            ok = ImgJpegIo_StreamSeek(s, 0, 2) == 0;
    }
    if (ok && enc->stream && st->out->io.kind == IMG_JPEG_IO_STREAM)
        ok = ImgStream_Flush(enc->stream);
    ImgJpegArena_Reset(st->arena);
    free_state(st);
    enc->stream = NULL;
    enc->firstBuffer = NULL;
    enc->state = NULL;
    enc->open = 0;
    return ok ? IMG_JPEG_OK : IMG_JPEG_FAILED;
}

// An encoder opened by path also has a file to close, so it is sent to FinishFile.
int ImgJpegEnc_Finish(ImgJpegEncoder *enc)
{
    if (enc && enc->ownsStream)
        return ImgJpegEnc_FinishFile(enc);
    return finish(enc, 1);
}

int ImgJpegEnc_FinishFile(ImgJpegEncoder *enc)
{
    if (!enc)
        return IMG_JPEG_OK;
    // The stream is remembered first because finish clears it in the handle, and it is closed only
    // afterwards because finish still writes to it. A stream of the caller's is not closed.
    ImgStream *s = enc->ownsStream ? enc->stream : NULL;
    int rc = finish(enc, 1);
    enc->ownsStream = 0;
    /* closing writes the stream's last buffered bytes: a failure there is a failed file too */
    if (s && ImgJpegIo_CloseFile(s) != 0)
        rc = IMG_JPEG_FAILED;
    return rc;
}

// No patching is needed, as the callback open accepts only known sizes.
int ImgJpegEnc_FinishCallback(ImgJpegEncoder *enc)
{
    return finish(enc, 0);
}
