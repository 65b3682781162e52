// Fuzz target: decoder set-up from untrusted bytes, then region decoding at a reduction and a
// lossless re-encode, all through the codec's own (budgeted-index) decoder.
#include <stddef.h>
#include <stdint.h>

#include "jpegcodec.h"

// Runs one input through three separate decoder set-ups. The first opens it as a stream and
// decodes the whole picture reduced, then one pixel, then re-encodes it; the second works from
// memory and asks for coefficients; the third reads the Exif thumbnail and decodes into planes.
// The last byte of the input steers scale, position and re-encoding while remaining part of the
// file. Pixel limits before each costly step keep a small file with a huge declared size cheap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > (1 << 20))
        return 0;
    ImgStream *s = ImgStream_OpenMemory((void *)data, (int32_t)size);
    ImgJpegDecoder *dec = nullptr;
    if (ImgJpegCodec_OpenDecoder(s, &dec) == 0) {
        int32_t w = 0, h = 0, bpp = 0;
        ImgJpegCodec_GetInfo(dec, &w, &h, &bpp);
        uint8_t pick = data[size - 1];
        // The product needs 64 bits: 65535 * 65535 is about twice the largest int32_t.
        if ((int64_t)w * h <= (1 << 20)) {
            const int32_t whole[4] = {0, 0, w, h};
            ImgJpegRegionBuffer r = {};
            // The low two bits of pick give a scale of 1, 1/2, 1/4 or 1/8. A region is freed after
            // a successful decode, so r can be used again below.
            if (ImgJpegCodec_DecodeRegion(dec, whole, 1.0 / (1 << (pick & 3)), &r, nullptr, nullptr) == 0)
                ImgJpegCodec_FreeRegion(&r);
            // A region of one pixel inside the picture, with the modulus kept off zero. For pick
            // 10 and 33 x 17 pixels: x = 70 % 33 = 4, y = 130 % 17 = 11.
            int32_t x = (int32_t)(pick * 7 % (w > 0 ? w : 1)), y = (int32_t)(pick * 13 % (h > 0 ? h : 1));
            const int32_t part[4] = {x, y, x + 1 < w ? x + 1 : w, y + 1 < h ? y + 1 : h};
            if (ImgJpegCodec_DecodeRegion(dec, part, 1.0, &r, nullptr, nullptr) == 0)
                ImgJpegCodec_FreeRegion(&r);
            if ((int64_t)w * h <= (1 << 16)) {
                ImgStream *out = ImgStream_OpenMemory(nullptr, 4096);
                ImgJpegCodec_Reencode(dec, out, pick % 8, pick & 8, nullptr, nullptr);
                ImgStream_Close(out);
            }
        }
        ImgJpegCodec_CloseDecoder(dec);
    }
    ImgStream_Close(s);
    // The full-index decoder on memory, for small pictures only (its index grows with the size).
    ImgJpegDecoder full = {};
    ImgJpegIoOptions opt = {};
    // The size test comes first, so a larger input skips the set-up and the release below gets the
    // zeroed struct.
    if (size < 65536 && ImgJpegDec_InitMemory(&full, data, (int32_t)size, &opt) == 0) {
        int32_t sz[2];
        ImgJpegDec_GetSize(&full, sz);
        if ((int64_t)sz[0] * sz[1] <= (1 << 16)) {
            int32_t rect[4] = {0, 0, sz[0], sz[1]};
            int16_t coefs[6 * 64 * 4];
            int32_t one[4] = {0, 0, 1, 1};
            ImgJpegDec_DecodeCoefficients(&full, one, coefs, 16, 16, sizeof coefs, full.state->blocksPerMcu);
            (void)rect;
        }
    }
    ImgJpegDec_Release(&full);
    // The Exif-keeping set-up, and the YCbCr layouts by code, on the same bytes.
    ImgStream *e = ImgStream_OpenMemory((void *)data, (int32_t)size);
    ImgJpegDecoder ex = {};
    if (size < 65536 && ImgJpegDec_InitExif(&ex, e, &opt) == 0) {
        uint16_t len = 0;
        if (ImgJpegExif_GetThumbnailLength(&ex, &len) == 0 && len) {
            // len has 16 bits, so no length can exceed the 65536 bytes here; static keeps the
            // buffer off the stack.
            static uint8_t thumb[65536];
            int isJpeg = 0;
            ImgJpegExif_CopyThumbnail(&ex, len, thumb, &isJpeg);
        }
        int32_t sz[2];
        ImgJpegDec_GetSize(&ex, sz);
        if ((int64_t)sz[0] * sz[1] <= (1 << 16)) {
            int32_t rect[4] = {0, 0, sz[0], sz[1]};
            ImgJpegPlaneLayout lay = {};
            // Gives 35 for an odd first byte and 30 for an even one; a file starting with 0xFF
            // gets 35.
            lay.code = 30 + 5 * (data[0] & 1);
            if (ImgJpegDec_GetLayoutForCode(&ex, rect, &lay) == 0) {
                // The plane sizes are filled in by the layout call, so the planes are allocated
                // after it. They are freed whatever the decode returns.
                uint8_t *planes[3] = {new uint8_t[lay.size[0] + 1], new uint8_t[lay.size[1] + 1],
                                      new uint8_t[lay.size[2] + 1]};
                ImgJpegDec_DecodeByCode(&ex, rect, planes, &lay);
                for (uint8_t *p : planes)
                    delete[] p;
            }
        }
    }
    // ex was set up on stream e, so it is released before that stream is closed.
    ImgJpegDec_Release(&ex);
    ImgStream_Close(e);
    return 0;
}
