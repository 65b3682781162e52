/* Lossless JPEG edits over the own codec's transcoder. */
#include "imgjpegedit.h"

#include "jpegcodec.h"
#include "jpegxcode.h"

int ImgJpegEdit_Orientation(int quarterTurns, int mirrorFlags)
{
    /* each state as (mirror left-right first?, quarter turns clockwise after) */
    int q = ((quarterTurns % 4) + 4) % 4;
    int lr = (mirrorFlags & 2) != 0, tb = (mirrorFlags & 1) != 0;
    if (tb) {                   /* top-bottom = left-right then a half turn */
        lr = !lr;
        q = (q + 2) % 4;
    }
    static const int plain[4] = {IMG_JPEG_XFORM_NONE, IMG_JPEG_XFORM_ROT90, IMG_JPEG_XFORM_ROT180,
                                 IMG_JPEG_XFORM_ROT270};
    static const int mirrored[4] = {IMG_JPEG_XFORM_MIRROR, IMG_JPEG_XFORM_TRANSVERSE, IMG_JPEG_XFORM_FLIP,
                                    IMG_JPEG_XFORM_TRANSPOSE};
    return lr ? mirrored[q] : plain[q];
}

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

struct Progress {
    int (*fn)(int, void *);
    void *user;
    int from, to;
};

static int step_progress(int percent, void *data)
{
    Progress *p = (Progress *)data;
    return p->fn ? p->fn(p->from + (p->to - p->from) * percent / 100, p->user) : 1;
}

ImgResult ImgJpegEdit_Transform(ImgStream *in, ImgStream *out, const ImgRect *crop, int orientation, int trim,
                                int (*progress)(int, void *), void *user)
{
    if (!in || !out || orientation < 0 || orientation > 7)
        return IMGE_BAD_ARGUMENT;
    ImgStream_Seek(in, 0, 0);
    ImgJpegDecoder *dec = NULL;
    /* progressive and other pictures the own decoder does not take cannot be edited on the grid */
    if (ImgJpegCodec_OpenDecoder(in, &dec) != 0 || !dec || !dec->state)
        return IMGE_BLOCK_GRID;
    int32_t w = 0, h = 0, bpp = 0;
    ImgJpegCodec_GetInfo(dec, &w, &h, &bpp);
    int mw = 8 * (dec->state->maxH > 0 ? dec->state->maxH : 1), mh = 8 * (dec->state->maxV > 0 ? dec->state->maxV : 1);
    ImgStream *mid = NULL;
    ImgResult rc = IMGE_OK;
    Progress pr = {progress, user, 0, 100};
    int whole = !crop || (crop->left <= 0 && crop->top <= 0 && crop->right >= w && crop->bottom >= h);
    if (!whole) {
        int32_t r[4] = {crop->left < 0 ? 0 : crop->left, crop->top < 0 ? 0 : crop->top,
                        crop->right > w ? w : crop->right, crop->bottom > h ? h : crop->bottom};
        if (trim) {
            r[0] = (r[0] + mw - 1) / mw * mw;
            r[1] = (r[1] + mh - 1) / mh * mh;
            if (r[2] != w)
                r[2] = r[2] / mw * mw;
            if (r[3] != h)
                r[3] = r[3] / mh * mh;
        }
        if (r[2] <= r[0] || r[3] <= r[1] || r[0] % mw || r[1] % mh || (r[2] != w && r[2] % mw) ||
            (r[3] != h && r[3] % mh)) {
            ImgJpegCodec_CloseDecoder(dec);
            return IMGE_BLOCK_GRID;
        }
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
    ImgStream_Close(mid);
    /* the transcoder refuses an exact transform whose edges leave the grid */
    if (code == IMG_CODEC_FAILED && !trim)
        return IMGE_BLOCK_GRID;
    return codec_result(code);
}
