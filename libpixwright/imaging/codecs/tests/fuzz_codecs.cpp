// Fuzz target: the BMP, GIF, PNG and libjpeg tables and the Exif reader on untrusted bytes. The first byte picks the
// codec, the last one a scaling box; the rest is the file.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "bmpcodec.h"
#include "gifcodec.h"
#include "imgexif.h"
#include "jpeglibcodec.h"
#include "pngcodec.h"

// Feeds one input to one codec the way a caller would: stream info, open, optional scaling,
// palette, rows, close. The entry point turns the first byte into a codec or the Exif reader and
// gives the table to decodeSome, which works through the shared ImgCodec interface. Results are
// ignored except to decide when to stop, and sizes taken from the input are capped before they are
// used for allocation.
static void decodeSome(ImgCodec *c, ImgStream *s, uint8_t pick)
{
    void *dec = nullptr;
    if (c->openDecoder(s, &dec) != 0)
        return;
    // An odd pick asks for a box of 1 to 16 in each direction: 0x35 gives width 1 + 3 = 4 and
    // height 1 + 5 = 6.
    if (pick & 1) {
        int w = 1 + (pick >> 4), h = 1 + (pick & 0x0F);
        c->setOutputSize(dec, &w, &h);
    }
    // Up to three frames of a GIF, so that changing from one frame to the next is run too.
    for (int frame = 0; frame < (c->typeId == IMG_CODEC_TYPE_GIF ? 3 : 1); ++frame) {
        ImgBitmapHeader hd = {};
        int w = 0, h = 0, bpp = 0;
        if (c->typeId == IMG_CODEC_TYPE_GIF) {
            ImgGifFrame f = {};
            if (ImgGifCodec_SelectFrame(dec, &f, frame) != 0)
                break;
            w = f.width;
            h = f.height;
            bpp = 8;
        } else {
            if (c->getBitmapHeader(dec, &hd) != 0)
                break;
            w = hd.width;
            h = hd.height;
            // Rows reported as 12 bits per pixel are sized as 16.
            bpp = hd.bitsPerPixel == 12 ? 16 : hd.bitsPerPixel;
        }
        if (c->readPalette) {
            int bytes = 0;
            // The call without a buffer asks for the size. That number comes from the input, so it
            // is checked against 262144 bytes before the buffer is made.
            if (c->readPalette(dec, nullptr, &bytes) == 0 && bytes >= 0 && bytes <= 4 * 65536) {
                std::vector<uint8_t> pal((size_t)bytes + 1024);
                c->readPalette(dec, pal.data(), &bytes);
            }
        }
        // A depth of 0 is sized as 32 bits. Rows above 1 MiB end the decoding, which bounds the
        // memory one input can ask for.
        int64_t stride = ImgCodec_Stride(w, bpp > 0 ? bpp : 32);
        if (stride <= 0 || stride > (1 << 20))
            break;
        std::vector<uint8_t> row((size_t)stride + 16);
        int passes = 1;
        if (c->typeId == IMG_CODEC_TYPE_PNG) {
            ImgPngDetails det = {};
            ImgPngCodec_GetDetails(dec, &det);
            // An interlaced PNG goes through its rows once per pass. A failing row leaves the row
            // loop, and the next pass is still tried.
            passes = det.passes;
        }
        for (int p = 0; p < passes; ++p)
            for (int y = 0; y < h && y < 256; ++y) {
                int first = 0, done = 0;
                if (c->decodeRows(dec, row.data(), 1, &first, &done) != 0 || done == 0)
                    break;
            }
    }
    c->closeDecoder(dec);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Three bytes are the least that hold a selector, some file data and the box byte.
    if (size < 3 || size > (1 << 20))
        return 0;
    if (data[0] % 5 == 4) {
        std::vector<uint8_t> file(data + 1, data + size);
        ImgStream *s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
        ImgExifInfo *x = nullptr;
        if (ImgExif_Read(s, &x, 1) == 0)
            ImgExif_Free(x);
        ImgStream_Close(s);
        return 0;
    }
    typedef int (*Create)(ImgCodec **);
    const Create creators[4] = {ImgBmpCodec_Create, ImgGifCodec_Create, ImgPngCodec_Create, ImgJpegLibCodec_Create};
    ImgCodec *c = nullptr;
    if (creators[data[0] % 5](&c) != 0)
        return 0;
    // The last byte stays part of the file as well as picking the box: a GIF ending in ';' (0x3B)
    // asks for a 4 x 12 box.
    std::vector<uint8_t> file(data + 1, data + size);
    ImgStream *s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    int32_t w, h, bpp;
    c->getStreamInfo(s, &w, &h, &bpp);
    // Decoding has to start at byte 0, wherever getStreamInfo left the stream.
    ImgStream_Seek(s, 0, 0);
    decodeSome(c, s, data[size - 1]);
    if (c->typeId == IMG_CODEC_TYPE_GIF) {
        int total = 0;
        ImgGifCodec_GetTotalDelay(s, &total);
    }
    ImgStream_Close(s);
    c->destroy(c);
    return 0;
}
