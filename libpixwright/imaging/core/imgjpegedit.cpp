/* Lossless JPEG edits over the own codec's transcoder. */
#include "imgjpegedit.h"

#include <stdlib.h>
#include <string.h>

#include "jpegcodec.h"
#include "jpegxcode.h"

// Crops and reorients a JPEG through the codec's transcoder and carries the source's Exif over to
// the result. ImgJpegEdit_Transform lets the static transform write to a memory stream, then
// ImgJpegEdit_CopyExif copies that to the caller's output, which stays untouched if the transform
// fails. A crop combined with an orientation takes two passes joined by a second memory stream,
// each reporting half of the progress. The input is rewound and read several times, so it must be
// seekable. ImgJpegEdit_Orientation reduces turns and mirror flags to one of the eight orientation
// codes.
int ImgJpegEdit_Orientation(int quarterTurns, int mirrorFlags)
{
    /* each state as (mirror left-right first?, quarter turns clockwise after) */
    int q = ((quarterTurns % 4) + 4) % 4;
    int lr = (mirrorFlags & 2) != 0, tb = (mirrorFlags & 1) != 0;
    // With both flags set the two mirrors cancel into a half turn: flags 3 with one quarter turn
    // make lr 0 and q 3, which gives ROT270.
    if (tb) {                   /* top-bottom = left-right then a half turn */
        lr = !lr;
        q = (q + 2) % 4;
    }
    // Indexed by clockwise quarter turns; a count of -1 has become 3 by now and gives ROT270.
    static const int plain[4] = {IMG_JPEG_XFORM_NONE, IMG_JPEG_XFORM_ROT90, IMG_JPEG_XFORM_ROT180,
                                 IMG_JPEG_XFORM_ROT270};
    // These entries depend on the mirror coming first. Mirroring and then turning clockwise sends
    // (x, y) to (H - y, W - x), the transverse; turning first would give the transpose.
    static const int mirrored[4] = {IMG_JPEG_XFORM_MIRROR, IMG_JPEG_XFORM_TRANSVERSE, IMG_JPEG_XFORM_FLIP,
                                    IMG_JPEG_XFORM_TRANSPOSE};
    return lr ? mirrored[q] : plain[q];
}

// Keeps a stop by the user and a lack of memory apart from other codec failures, which all become
// IMGE_CODEC.
static ImgResult codec_result(int rc)
{
    if (rc == IMG_CODEC_OK)
        return IMGE_OK;
    if (rc == IMG_CODEC_STOPPED)
        return IMGE_CANCELLED;
    if (rc == IMG_CODEC_NO_MEMORY)
        return IMGE_NO_MEMORY;
    return IMGE_CODEC;
}

// Maps the 0 to 100 of one transcoder pass onto its share, from..to, of the whole job.
struct Progress {
    int (*fn)(int, void *);
    void *user;
    int from, to;
};

static int step_progress(int percent, void *data)
{
    Progress *p = (Progress *)data;
    // In a second pass from 50 to 100, 40 percent is reported as 50 + 50 * 40 / 100 = 70. The
    // callback's answer goes back to the codec as it is; without a callback, 1 lets the work go
    // on.
    return p->fn ? p->fn(p->from + (p->to - p->from) * percent / 100, p->user) : 1;
}

/* The source's Exif segments (APP1 starting "Exif") up to the first scan, as they stand. */
static void exif_segments(ImgStream *in, uint8_t **out, int32_t *len)
{
    *out = NULL;
    *len = 0;
    ImgStream_Seek(in, 0, 0);
    uint8_t m[4];
    if (ImgStream_Read(in, m, 2) != 2 || m[0] != 0xFF || m[1] != 0xD8)
        return;
    for (;;) {
        // Marker and length are read together. The walk ends at the first scan, at the end marker
        // or at a byte that starts no marker, keeping what was gathered so far.
        if (ImgStream_Read(in, m, 4) != 4 || m[0] != 0xFF || m[1] == 0xDA || m[1] == 0xD9)
            return;
        // The big-endian length counts its own two bytes but not the marker: 00 10 means 16, with
        // 14 bytes still to read and 18 for the whole segment. A value below 2 would make the
        // remaining count negative.
        int32_t n = m[2] << 8 | m[3];
        if (n < 2)
            return;
        uint8_t *seg = (uint8_t *)malloc((size_t)n + 2);
        if (!seg)
            return;
        memcpy(seg, m, 4);
        // Segments of other kinds are read too, since this is what moves the stream to the next
        // marker.
        if (ImgStream_Read(in, seg + 4, n - 2) != n - 2) {
            free(seg);
            return;
        }
        if (m[1] == 0xE1 && n >= 8 && memcmp(seg + 4, "Exif", 4) == 0) {
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // in place, so the segments already collected remain valid.
            uint8_t *grown = (uint8_t *)realloc(*out, (size_t)*len + n + 2);
            if (grown) {
                memcpy(grown + *len, seg, (size_t)n + 2);
                *out = grown;
                *len += n + 2;
            }
        }
        free(seg);
    }
}

/* Writes the transformed bytes to the output with the source's Exif right after the SOI, unless
 * the transcoder carried it already. */
ImgResult ImgJpegEdit_CopyExif(ImgStream *in, ImgStream *done, ImgStream *out)
{
    uint8_t *exif = NULL;
    int32_t exifLen = 0;
    exif_segments(in, &exif, &exifLen);
    /* a growing memory stream's size counts whole chunks: the bytes written end at its position */
    int32_t size = ImgStream_Tell(done);
    // malloc(0) may return null, so an empty result asks for one byte and null can then mean just
    // a failed allocation.
    uint8_t *bytes = (uint8_t *)malloc(size > 0 ? (size_t)size : 1);
    ImgResult rc = bytes ? IMGE_OK : IMGE_NO_MEMORY;
    // Must follow the ImgStream_Tell above, as rewinding loses the position that marks the end of
    // the written bytes.
    ImgStream_Seek(done, 0, 0);
    if (!rc && ImgStream_Read(done, bytes, size) != size)
        rc = IMGE_CODEC;
    if (!rc && exifLen && size >= 4) {
        int has = 0;
        // Starts behind the SOI and hops from header to header: a segment at 2 with length 16
        // leads to 20. The bound keeps the header and the four compared bytes inside the buffer.
        for (int32_t i = 2; i + 10 < size && bytes[i] == 0xFF && bytes[i + 1] != 0xDA;) {
            int32_t n = bytes[i + 2] << 8 | bytes[i + 3];
            if (bytes[i + 1] == 0xE1 && memcmp(bytes + i + 4, "Exif", 4) == 0)
                has = 1;
            i += n + 2;
        }
        if (!has) {
            if (ImgStream_Write(out, bytes, 2) != 2 || ImgStream_Write(out, exif, exifLen) != exifLen ||
                ImgStream_Write(out, bytes + 2, size - 2) != size - 2)
                rc = IMGE_WRITE;
            free(exif);
            free(bytes);
            return rc;
        }
    }
    // Reached when the source has no Exif or the result has its own; the bytes go out unchanged.
    if (!rc && ImgStream_Write(out, bytes, size) != size)
        rc = IMGE_WRITE;
    free(exif);
    free(bytes);
    return rc;
}

static ImgResult transform(ImgStream *in, ImgStream *out, const ImgRect *crop, int orientation, int trim,
                           int (*progress)(int, void *), void *user);

ImgResult ImgJpegEdit_Transform(ImgStream *in, ImgStream *out, const ImgRect *crop, int orientation, int trim,
                                int (*progress)(int, void *), void *user)
{
    if (!in || !out || orientation < 0 || orientation > 7)
        return IMGE_BAD_ARGUMENT;
    // The result is read back to look for Exif before it is written out, so it is first collected
    // in memory.
    ImgStream *done = ImgStream_OpenMemory(NULL, 32768);
    if (!done)
        return IMGE_NO_MEMORY;
    ImgResult rc = transform(in, done, crop, orientation, trim, progress, user);
    if (!rc)
        rc = ImgJpegEdit_CopyExif(in, done, out);
    ImgStream_Close(done);
    return rc;
}

// Checks the crop against the MCU grid, crops if needed, then reorients. With both steps, the
// decoder is reopened on the cropped stream, so the final pass is the same code either way.
static ImgResult transform(ImgStream *in, ImgStream *out, const ImgRect *crop, int orientation, int trim,
                           int (*progress)(int, void *), void *user)
{
    ImgStream_Seek(in, 0, 0);
    ImgJpegDecoder *dec = NULL;
    /* progressive and other pictures the own decoder does not take cannot be edited on the grid */
    if (ImgJpegCodec_OpenDecoder(in, &dec) != 0 || !dec || !dec->state)
        return IMGE_BLOCK_GRID;
    int32_t w = 0, h = 0, bpp = 0;
    ImgJpegCodec_GetInfo(dec, &w, &h, &bpp);
    // An MCU spans 8 pixels times the largest sampling factor in each direction: 16 by 16 for
    // factors of 2, 8 by 8 for factors of 1.
    int mw = 8 * (dec->state->maxH > 0 ? dec->state->maxH : 1), mh = 8 * (dec->state->maxV > 0 ? dec->state->maxV : 1);
    ImgStream *mid = NULL;
    ImgResult rc = IMGE_OK;
    Progress pr = {progress, user, 0, 100};
    // A crop that covers the picture counts as none, which skips the crop pass and its grid
    // checks.
    int whole = !crop || (crop->left <= 0 && crop->top <= 0 && crop->right >= w && crop->bottom >= h);
    if (!whole) {
        int32_t r[4] = {crop->left < 0 ? 0 : crop->left, crop->top < 0 ? 0 : crop->top,
                        crop->right > w ? w : crop->right, crop->bottom > h ? h : crop->bottom};
        if (trim) {
            // Edges move inward so that nothing outside the requested crop gets in: with 16-pixel
            // MCUs, left 10 becomes 16 and right 100 becomes 96. A right or bottom edge on the
            // picture's own border stays, as the last MCU may be partial there.
            r[0] = (r[0] + mw - 1) / mw * mw;
            r[1] = (r[1] + mh - 1) / mh * mh;
            if (r[2] != w)
                r[2] = r[2] / mw * mw;
            if (r[3] != h)
                r[3] = r[3] / mh * mh;
        }
        // For a width of 100 and 16-pixel MCUs, 16 to 100 passes but 16 to 90 is refused unless
        // trimmed. Trimming can also leave nothing: 17 to 30 becomes 32 to 16 and is refused here.
        if (r[2] <= r[0] || r[3] <= r[1] || r[0] % mw || r[1] % mh || (r[2] != w && r[2] % mw) ||
            (r[3] != h && r[3] % mh)) {
            ImgJpegCodec_CloseDecoder(dec);
            return IMGE_BLOCK_GRID;
        }
        // The crop call reads the stream itself from the start, so the decoder is closed and the
        // stream rewound first.
        ImgJpegCodec_CloseDecoder(dec);
        dec = NULL;
        ImgStream_Seek(in, 0, 0);
        ImgStream *target = out;
        if (orientation) {
            mid = ImgStream_OpenMemory(NULL, 32768);
            if (!mid)
                return IMGE_NO_MEMORY;
            target = mid;
            pr.to = 50;
        }
        rc = codec_result(ImgJpegCodec_CropStream(in, target, r, step_progress, &pr));
        // Without an orientation the crop has already gone straight to out and no second pass is
        // needed.
        if (rc || !orientation) {
            ImgStream_Close(mid);
            return rc;
        }
        ImgStream_Seek(mid, 0, 0);
        if (ImgJpegCodec_OpenDecoder(mid, &dec) != 0) {
            ImgStream_Close(mid);
            return IMGE_CODEC;
        }
        pr.from = 50;
        pr.to = 100;
    }
    int code = ImgJpegCodec_Reencode(dec, out, orientation, trim ? 0 : 1, step_progress, &pr);
    ImgJpegCodec_CloseDecoder(dec);
    // Closed after the decoder, which reads from this stream when there was a crop.
    ImgStream_Close(mid);
    /* the transcoder refuses an exact transform whose edges leave the grid */
    if (code == IMG_CODEC_FAILED && !trim)
        return IMGE_BLOCK_GRID;
    // With trim, a failed transcode ends here as IMGE_CODEC; a stop or a lack of memory keeps its
    // own result in both modes.
    return codec_result(code);
}
