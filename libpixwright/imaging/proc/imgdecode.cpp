/* Codec registry, stream sniffing, picture sizes and decoding through a codec into tiles. JPEG
 * streams become deferred images when the library has the own JPEG codec; otherwise JPEG
 * pictures are decoded whole through the library JPEG codec. */
#include "imgdecode.h"
#include "imgjpegseg.h"
#include "imgrealize.h"

#include <stdlib.h>
#include <string.h>

#include "gifcodec.h"
#include "pngcodec.h"
#include "bmpcodec.h"

// Drives codecs through tables of function pointers that are looked up by type number. The library
// record holds the registry: a linked list with one entry per type, and a separate field for the
// deferred codec. Sniffing a stream's first four bytes gives the type that selects the codec, so
// codecs must be registered before a stream is decoded. The decoding routes meet in
// ImgLib_DecodeWithCodec, except for JPEG streams that ImgLib_DecodeStream manages to defer; those
// become an image that still reads from the stream.
int ImgLib_RegisterCodec(ImgLibrary *lib, ImgCodec *codec)
{
    if (!lib || !codec)
        return IMG_ERR_ARG;
    // The deferred codec stays out of the list, so the duplicate check below does not apply to it
    // and a later registration replaces the pointer.
    if (codec->typeId == IMG_TYPE_DEFERRED) {
        lib->deferredCodec = codec;
        return 0;
    }
    // The link points at the pointer to change, so the walk ends on the head or on the last
    // entry's next field and an empty list needs no case of its own.
    ImgCodec **link = &lib->codecs;
    for (; *link; link = &(*link)->next)
        if ((*link)->typeId == codec->typeId)
            return IMG_ERR_CODEC_REGISTERED;
    codec->next = NULL;
    *link = codec;
    return 0;
}

ImgCodec *ImgLib_FindCodec(ImgLibrary *lib, int type)
{
    if (!lib)
        return NULL;
    if (type == IMG_TYPE_DEFERRED)
        return lib->deferredCodec;
    for (ImgCodec *c = lib->codecs; c; c = c->next)
        if (c->typeId == type)
            return c;
    return NULL;
}

int ImgLib_FreeCodecs(ImgLibrary *lib)
{
    if (!lib)
        return 0;
    for (ImgCodec *c = lib->codecs; c;) {
        // The next pointer is read before destroy runs, since destroy may release the entry that
        // holds it.
        ImgCodec *next = c->next;
        c->next = NULL;
        if (c->destroy)
            c->destroy(c);
        c = next;
    }
    lib->codecs = NULL;
    if (lib->deferredCodec && lib->deferredCodec->destroy)
        lib->deferredCodec->destroy(lib->deferredCodec);
    lib->deferredCodec = NULL;
    return 0;
}

// Success does not mean a known type: four readable bytes that match nothing give 0 with
// IMG_TYPE_UNKNOWN. On success the stream stands at its start, whatever its position was before,
// and callers that care must save it themselves.
int ImgLib_SniffStream(ImgStream *s, int *type)
{
    if (!s || !type)
        return IMG_ERR_ARG;
    *type = IMG_TYPE_UNKNOWN;
    if (ImgStream_GetSize(s) < 4)
        return IMG_ERR_SHORT_STREAM;
    uint8_t b[4];
    ImgStream_Seek(s, 0, 0);
    if (ImgStream_Read(s, b, 4) != 4)
        return IMG_ERR_UNREADABLE;
    if (b[0] == 0xFF && b[1] == 0xD8)
        *type = IMG_TYPE_JPEG;
    else if (!memcmp(b, "GIF", 3))
        *type = IMG_TYPE_GIF;
    else if (!memcmp(b, "BM", 2))
        *type = IMG_TYPE_BMP;
    else if (b[0] == 0x89 && !memcmp(b + 1, "PNG", 3))
        *type = IMG_TYPE_PNG;
    else if (!memcmp(b, "II", 2) || !memcmp(b, "MM", 2))
        *type = IMG_TYPE_TIFF;
    else if (b[0] == 0 && b[1] == 0)
        *type = IMG_TYPE_ZERO;
    ImgStream_Seek(s, 0, 0);
    return 0;
}

static int ImgJpeg_ReadByte(ImgStream *s, int *v)
{
    uint8_t b;
    if (ImgStream_Read(s, &b, 1) != 1)
        return 0;
    *v = b;
    return 1;
}

static int ImgJpeg_Read16(ImgStream *s, int *v)
{
    uint8_t b[2];
    if (ImgStream_Read(s, b, 2) != 2)
        return 0;
    *v = b[0] << 8 | b[1];
    return 1;
}

// Walks the JPEG segments up to the first frame header. Reading starts at the current position,
// which must be the FF D8 marker, and the stream is left wherever the walk ended. Each output
// pointer may be null.
int ImgJpeg_ReadFrameInfo(ImgStream *s, int *width, int *height, int *bpp, int *baseline)
{
    if (!s)
        return IMG_ERR_NO_STREAM;
    int v = 0;
    if (!ImgJpeg_Read16(s, &v))
        return IMG_ERR_JPEG_ENDED;
    if (v != 0xFFD8)
        return IMG_ERR_NOT_JPEG;
    for (;;) {
        int c = 0;
        do {
            if (!ImgJpeg_ReadByte(s, &c))
                return IMG_ERR_JPEG_ENDED;
        } while (c != 0xFF);
        // Any number of FF fill bytes may precede a marker code: FF FF C0 yields C0.
        do {
            if (!ImgJpeg_ReadByte(s, &c))
                return IMG_ERR_JPEG_ENDED;
        } while (c == 0xFF);
        int marker = c;
        // C4, C8 and CC lie within the range of frame markers but do not start a frame: C4 and CC
        // carry coding tables and C8 is reserved.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            uint8_t skip[3];
            int h = 0, w = 0, n = 0;
            // The three skipped bytes are the segment length and the sample precision; height
            // comes before width in the stream.
            if (ImgStream_Read(s, skip, 3) != 3 || !ImgJpeg_Read16(s, &h) || !ImgJpeg_Read16(s, &w) ||
                !ImgJpeg_ReadByte(s, &n))
                return IMG_ERR_JPEG_ENDED;
            if (baseline)
                *baseline = marker != 0xC2 && marker != 0xCA;
            if (width)
                *width = w;
            if (height)
                *height = h;
            // Four components are reported as 24 bits, like three, and a single grey component as
            // 8.
            if (bpp)
                *bpp = (n == 4 ? 3 : n) * 8;
            return 0;
        }
        // The frame header has to precede the scan data, so reaching a scan or the end of the
        // image means there is none to find.
        if (marker == 0xD9 || marker == 0xDA)
            return IMG_ERR_NO_FRAME;
        int len = 0;
        if (!ImgJpeg_Read16(s, &len))
            return IMG_ERR_JPEG_ENDED;
        /* a length below 2 would walk backwards; the segment is damaged */
        if (len < 2 || ImgStream_Seek(s, 2, len - 2) != 0)
            return IMG_ERR_JPEG_ENDED;
    }
}

int ImgLib_GetStreamInfo(ImgStream *s, ImgLibrary *lib, ImgStreamInfo *info)
{
    if (!s || !info)
        return IMG_ERR_ARG;
    // The position is saved before sniffing, because sniffing rewinds; the frame walk and the
    // codec below rely on that rewind, and the last seek undoes it.
    int32_t pos = ImgStream_Tell(s);
    int type = 0;
    int rc = ImgLib_SniffStream(s, &type);
    if (rc != 0)
        return rc;
    info->type = type;
    if (type == IMG_TYPE_JPEG) {
        int baseline = 1;
        rc = ImgJpeg_ReadFrameInfo(s, &info->width, &info->height, &info->bpp, &baseline);
        // The progressive type 0x10002 keeps the JPEG value 2 in its low 16 bits. It is only a
        // report; codecs are looked up under the plain type.
        if (rc == 0 && !baseline)
            info->type = IMG_TYPE_PROGRESSIVE_JPEG;
    } else {
        ImgCodec *c = ImgLib_FindCodec(lib, type);
        if (!c)
            rc = IMG_ERR_NO_CODEC;
        else if (!c->getStreamInfo)
            rc = IMG_ERR_CODEC_LACKS;
        else {
            int32_t w = 0, h = 0, bpp = 0;
            /* a failing codec's code is passed on: its sizes were never set */
            rc = c->getStreamInfo(s, &w, &h, &bpp);
            if (rc == 0) {
                info->width = w;
                info->height = h;
                info->bpp = bpp;
            }
        }
    }
    ImgStream_Seek(s, 0, pos);
    return rc;
}

/* 1 with the stream at the Exif thumbnail of a JPEG stream; 0 with the position kept otherwise. */
static int seekThumbnail(ImgStream *s)
{
    int32_t pos = ImgStream_Tell(s);
    int sniffed = 0;
    if (ImgLib_SniffStream(s, &sniffed) == 0 && sniffed == IMG_TYPE_JPEG && ImgExif_FindThumbnail(s))
        return 1;
    ImgStream_Seek(s, 0, pos);
    return 0;
}

int ImgLib_GetThumbnailInfo(ImgStream *s, ImgLibrary *lib, ImgStreamInfo *info)
{
    if (!s || !info)
        return IMG_ERR_ARG;
    int32_t pos = ImgStream_Tell(s);
    int type = 0;
    int rc = ImgLib_SniffStream(s, &type);
    if (rc != 0)
        return rc;
    if (type != IMG_TYPE_JPEG)
        return 0;   /* another type: no thumbnail to tell of, the record untouched */
    // The thumbnail is itself a JPEG stream, so the JPEG codec reads its sizes from the position
    // seekThumbnail leaves.
    ImgCodec *c = ImgLib_FindCodec(lib, IMG_TYPE_JPEG);
    if (!c)
        rc = IMG_ERR_NO_CODEC;
    else if (!c->getStreamInfo)
        rc = IMG_ERR_CODEC_LACKS;
    else if (!seekThumbnail(s))
        rc = IMG_ERR_NO_FRAME;
    else {
        int32_t w = 0, h = 0, bpp = 0;
        rc = c->getStreamInfo(s, &w, &h, &bpp);
        if (rc == 0)
            *info = {IMG_TYPE_JPEG, w, h, bpp};
    }
    ImgStream_Seek(s, 0, pos);
    return rc;
}

int ImgLib_DecodeThumbnail(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out,
                           ImgProgressFn progress, void *user)
{
    if (!lib || !s || !out)
        return IMG_ERR_ARG;
    *out = NULL;
    if (!seekThumbnail(s))
        return IMG_ERR_NO_THUMBNAIL;
    return ImgLib_DecodeWithCodec(lib, s, IMG_TYPE_JPEG, width, height, 128, 24, progress, user, out);
}

// The fallback covers only a missing thumbnail. Once one is found, usedThumbnail is 1 and the
// result of decoding it is returned, error or not.
int ImgLib_DecodePreview(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out, int *usedThumbnail,
                         ImgProgressFn progress, void *user)
{
    if (!lib || !s || !out || !usedThumbnail)
        return IMG_ERR_ARG;
    *out = NULL;
    int32_t pos = ImgStream_Tell(s);
    *usedThumbnail = seekThumbnail(s);
    if (*usedThumbnail)
        return ImgLib_DecodeWithCodec(lib, s, IMG_TYPE_JPEG, width, height, 128, 24, progress, user, out);
    ImgStream_Seek(s, 0, pos);
    return ImgLib_DecodeWhole(lib, s, width, height, out, progress, user);
}

int ImgLib_DecodePreviewQuiet(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out,
                              int *usedThumbnail)
{
    return ImgLib_DecodePreview(lib, s, width, height, out, usedThumbnail, NULL, NULL);
}

int ImgLib_CheckPictureSize(int64_t width, int64_t height, int bpp)
{
    if (width <= 0 || height <= 0 || bpp <= 0)
        return IMG_ERR_ARG;
    // Each side is bounded first, so the 64-bit product cannot overflow at the depths in use. The
    // limit itself is allowed: 8192 x 8192 at 32 bits is exactly 256 MiB and passes.
    if (width > 0xFFFFFF || height > 0xFFFFFF || width * height * bpp / 8 > IMG_MAX_PICTURE_BYTES)
        return IMG_ERR_NOMEM;
    return 0;
}

// Runs one decoder from open to close: output size, header, palette, size check, target image,
// rows. The stream must already stand at the picture, as nothing here seeks. The size pointers are
// required; they are offered to setOutputSize and receive the final size on success.
int ImgLib_DecodeWithCodec(ImgLibrary *lib, ImgStream *s, int type, int *width, int *height, int tileSize, int bpp,
                           ImgProgressFn progress, void *user, ImgImage **out)
{
    if (!s || !out || !lib || !width || !height)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgCodec *c = ImgLib_FindCodec(lib, type);
    if (!c || !c->openDecoder || !c->decodeRows || !c->closeDecoder)
        return IMG_ERR_NO_CODEC;
    ImgBitmapHeader *header = (ImgBitmapHeader *)calloc(1, sizeof(ImgBitmapHeader));
    if (!header)
        return IMG_ERR_NOMEM;
    // Everything released at the common exit is set to null before the first jump there, so the
    // exit can run from any stage.
    void *dec = NULL;
    ImgPaletteEntry *palette = NULL;
    ImgImage *img = NULL;
    int depth = bpp;
    int rc = c->openDecoder(s, &dec);
    if (rc != 0)
        goto done;
    if (c->setOutputSize && (rc = c->setOutputSize(dec, width, height)) != 0)
        goto done;
    if (type == IMG_TYPE_GIF) {
        ImgGifScreen screen;
        memset(&screen, 0, sizeof screen);
        ImgGifGetScreenFn getScreen = (ImgGifGetScreenFn)c->special[1];
        if (getScreen && (rc = getScreen(dec, &screen)) != 0)
            goto done;
        // For GIF the header is filled in here instead of by the codec: always 8 bits, with the
        // size left in the caller's variables by setOutputSize.
        header->headerSize = 40;
        header->width = *width;
        header->height = *height;
        header->bitsPerPixel = 8;
        palette = (ImgPaletteEntry *)calloc(256, sizeof(ImgPaletteEntry));
        if (!palette) {
            rc = IMG_ERR_NOMEM;
            goto done;
        }
        int bytes = 0;
        // The first call asks only for the length; the table is read only if it fits the 256
        // entries of 4 bytes. Otherwise the entries stay zero and decoding goes on.
        if (screen.globalTableFlag && c->readPalette && c->readPalette(dec, NULL, &bytes) == 0 && bytes <= 1024)
            c->readPalette(dec, (uint8_t *)palette, &bytes);
    } else {
        if (!c->getBitmapHeader || (rc = c->getBitmapHeader(dec, header)) != 0) {
            // A zero code here means that the function is absent, not that it failed, so it needs
            // an error of its own.
            if (rc == 0)
                rc = IMG_ERR_CODEC_LACKS;
            goto done;
        }
        int hb = header->bitsPerPixel;
        if (!c->readPalette) {
            // A codec without a palette reader gets an image of the header's own depth in place of
            // the requested one.
            depth = hb;
        } else if (hb == 1 || hb == 2 || hb == 4 || hb == 8) {
            int len = 0;
            rc = c->readPalette(dec, NULL, &len);
            if (rc != 0)
                goto done;
            /* The buffer holds every index the depth can name and every colour the file
               declares: the codec copies all it reports, which may be more than the depth uses. */
            int bytes = 4 << hb;
            if (len > bytes)
                bytes = len;
            if (len > 0) {
                // Rounded up to whole entries: a 4-bit picture needs 64 bytes, or 16 entries,
                // while a reported length of 70 bytes gives 18.
                palette = (ImgPaletteEntry *)calloc(((size_t)bytes + 3) / 4, sizeof(ImgPaletteEntry));
                if (!palette) {
                    rc = IMG_ERR_NOMEM;
                    goto done;
                }
                int got = len;
                rc = c->readPalette(dec, (uint8_t *)palette, &got);
                if (rc != 0)
                    goto done;
            } else if (type != IMG_TYPE_PNG) {
                rc = IMG_ERR_CODEC; /* a paletted picture without its colours cannot be shown */
                goto done;
            }
        }
    }
    // The larger of the stored and target depths is checked, and before the image is created, so a
    // huge size claimed by a header costs no pixel memory.
    rc = ImgLib_CheckPictureSize(header->width, header->height, depth > header->bitsPerPixel ? depth : header->bitsPerPixel);
    if (rc != 0)
        goto done;
    if (ImgImage_Create(lib, header->width, header->height, depth, IMG_RESOLUTION, IMG_RESOLUTION,
                        tileSize > 0 ? tileSize : 128, 1, &img) != 0) {
        rc = IMG_ERR_NO_TARGET;
        goto done;
    }
    rc = ImgImage_FillFromDecoder(img, c, dec, type, header, palette, progress, user);
    if (rc == 0) {
        *width = header->width;
        *height = header->height;
        *out = img;
        // The caller owns the image from here; clearing the local pointer keeps the cleanup below
        // from destroying it.
        img = NULL;
    }
done:
    ImgImage_Destroy(img);
    if (dec)
        c->closeDecoder(dec);
    free(palette);
    free(header);
    return rc;
}

// The unnamed argument is ignored. Only JPEG is accepted, and only when the library has its
// jpegCodec set.
int ImgLib_DecodeDeferred(ImgLibrary *lib, ImgStream *s, int *width, int *height, int, ImgProgressFn progress,
                          void *user, ImgImage **out)
{
    if (!lib || !s || !out)
        return IMG_ERR_ARG;
    *out = NULL;
    int type = 0;
    int rc = ImgLib_SniffStream(s, &type);
    if (rc != 0)
        return rc;
    if (type != IMG_TYPE_JPEG)
        return IMG_ERR_NOT_DEFERRED;
    if (!lib->jpegCodec)
        return IMG_ERR_NO_CODEC;
    ImgStream_Seek(s, 0, 0);
    /* the picture stays undecoded; the stream must outlive the image */
    return ImgDeferred_Create(lib, s, width, height, progress, user, out);
}

int ImgLib_DecodeStream(ImgLibrary *lib, ImgStream *s, int *width, int *height, int tileSize,
                        ImgProgressFn progress, void *user, ImgImage **out)
{
    if (!out)
        return IMG_ERR_ARG;
    *out = NULL;
    int type = 0;
    int rc = ImgLib_SniffStream(s, &type);
    if (rc != 0)
        return rc;
    // Any failure to defer, not just a missing codec, leads on to normal decoding, which is why
    // the stream is rewound again.
    if (type == IMG_TYPE_JPEG && ImgLib_DecodeDeferred(lib, s, width, height, 0, progress, user, out) == 0)
        return 0;
    ImgStream_Seek(s, 0, 0);
    return ImgLib_DecodeWithCodec(lib, s, type, width, height, tileSize, 24, progress, user, out);
}

// Unlike ImgLib_DecodeStream this never defers, so JPEG pictures are decoded here and now too.
int ImgLib_DecodeWhole(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out,
                       ImgProgressFn progress, void *user)
{
    int type = 0;
    int rc = ImgLib_SniffStream(s, &type);
    if (rc != 0)
        return rc;
    ImgStream_Seek(s, 0, 0);
    return ImgLib_DecodeWithCodec(lib, s, type, width, height, 128, 24, progress, user, out);
}
