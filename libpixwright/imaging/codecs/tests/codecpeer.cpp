/*
 * Decodes image files two ways, through external tools and through a codec's function table, so
 * that tests can compare the resulting pictures. The tool route runs a shell command that writes a
 * PNM file next to the input and reads that back. The codec route opens a decoder on a memory
 * stream, applies the options, reads header, palette and rows in that order, then expands the rows
 * to RGB once decoder and stream are closed. The first nonzero result code skips the remaining
 * decoding steps but not the cleanup.
 */
#include "codecpeer.h"

#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int sh(const std::string &command)
{
    std::string full = "(" + command + ") >/dev/null 2>&1";
    int rc = system(full.c_str());
    // A shell killed by a signal, or one that could not be started, gives -1, which no exit status
    // (0 to 255) can equal.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool havePil()
{
    return sh("/usr/bin/python3 -c 'import PIL'") == 0;
}

bool pilDecode(const std::string &path, Picture &out, bool grey)
{
    std::string ppm = path + (grey ? ".pgm" : ".ppm");
    std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                      "Image.open(sys.argv[1]).convert('" + std::string(grey ? "L" : "RGB") +
                      "').save(sys.argv[2])\" '" + path + "' '" + ppm + "'";
    return sh(cmd) == 0 && readPnm(ppm, out);
}

bool magickDecode(const std::string &path, Picture &out)
{
    std::string ppm = path + ".im.ppm";
    // The exit status of convert is ignored, so a readable output file is the only sign of
    // success; one left by an earlier run would pass for a fresh result.
    unlink(ppm.c_str());
    sh("convert '" + path + "' -depth 8 ppm:'" + ppm + "'");
    return readPnm(ppm, out);
}

std::vector<uint8_t> toRows(const Picture &p, int bpp)
{
    int stride = (int)ImgCodec_Stride(p.width, bpp);
    std::vector<uint8_t> rows((size_t)stride * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t *o = rows.data() + (size_t)y * stride + x * (bpp / 8);
            if (bpp == 8) {
                o[0] = p.at(x, y, 0);
            } else {
                // Colour pixels are stored blue first, with an opaque fourth byte at 32 bits.
                o[0] = p.at(x, y, 2);
                o[1] = p.at(x, y, 1);
                o[2] = p.at(x, y, 0);
                if (bpp == 32)
                    o[3] = 255;
            }
        }
    return rows;
}

static void expand(Decoded &d, const DecodeOptions &o, int masks565)
{
    const ImgBitmapHeader &h = d.header;
    int w = h.width, ht = h.height, bpp = h.bitsPerPixel;
    // Has to agree with the stride decodeBytes used to fill the rows, or every row after the first
    // starts at the wrong byte.
    size_t stride = (size_t)ImgCodec_Stride(w, bpp == 12 ? 16 : bpp);
    d.rgb.width = w;
    d.rgb.height = ht;
    d.rgb.channels = 3;
    d.rgb.px.assign((size_t)w * ht * 3, 0);
    bool swap = o.rgbOrder;
    for (int y = 0; y < ht; ++y) {
        const uint8_t *row = d.rows.data() + stride * (size_t)(o.bottomUp ? ht - 1 - y : y);
        for (int x = 0; x < w; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            if (bpp <= 8) {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 8 - 4 - 4 = 0, so the low nibble.
                int v = (row[x * bpp / 8] >> (8 - bpp - (x * bpp) % 8)) & ((1 << bpp) - 1);
                if (!d.palette.empty()) {
                    const uint8_t *e = d.palette.data() + 4 * (size_t)v;
                    b = swap ? e[2] : e[0];
                    g = e[1];
                    r = swap ? e[0] : e[2];
                } else {
                    // Without a palette the index is a grey level stretched to 0..255: 5 at 4 bits
                    // becomes 5 * 255 / 15 = 85.
                    r = g = b = (uint8_t)(v * 255 / ((1 << bpp) - 1));
                }
            } else if (bpp == 16) {
                unsigned px = row[2 * x] | row[2 * x + 1] << 8;
                if (masks565) {
                    r = (uint8_t)(((px >> 11) & 31) * 255 / 31);
                    g = (uint8_t)(((px >> 5) & 63) * 255 / 63);
                } else {
                    r = (uint8_t)(((px >> 10) & 31) * 255 / 31);
                    g = (uint8_t)(((px >> 5) & 31) * 255 / 31);
                }
                b = (uint8_t)((px & 31) * 255 / 31);
                if (swap)
                    std::swap(r, b);
            } else {
                const uint8_t *p = row + (size_t)x * (bpp / 8);
                b = swap ? p[2] : p[0];
                g = p[1];
                r = swap ? p[0] : p[2];
            }
            uint8_t *t = d.rgb.px.data() + ((size_t)y * w + x) * 3;
            t[0] = r;
            t[1] = g;
            t[2] = b;
        }
    }
}

Decoded decodeBytes(ImgCodec *codec, const std::vector<uint8_t> &file, const DecodeOptions &o)
{
    Decoded d;
    std::vector<uint8_t> copy = file;
    // The stream reads from the local copy, which must outlive it. An empty vector may have a null
    // data pointer, so a non-null one is passed with size 0.
    ImgStream *s = ImgStream_OpenMemory(copy.empty() ? (void *)"" : copy.data(), (int32_t)copy.size());
    void *dec = nullptr;
    d.rc = codec->openDecoder(s, &dec);
    if (d.rc == 0 && o.boxW && o.boxH) {
        int w = o.boxW, h = o.boxH;
        d.rc = codec->setOutputSize(dec, &w, &h);
    }
    if (d.rc == 0 && o.rgbOrder && codec->setDecoderRgbOrder)
        d.rc = codec->setDecoderRgbOrder(dec);
    if (d.rc == 0)
        d.rc = codec->getBitmapHeader(dec, &d.header);
    if (d.rc == 0 && d.header.bitsPerPixel <= 8 && codec->readPalette) {
        int bytes = 0;
        // The first call, with no buffer, asks for the size; the second fills the buffer.
        d.rc = codec->readPalette(dec, nullptr, &bytes);
        if (d.rc == 0 && bytes > 0) {
            // At least 256 four-byte entries, so that any 8-bit index stays inside a short
            // palette.
            d.palette.assign((size_t)(bytes > 1024 ? bytes : 1024), 0);
            d.rc = codec->readPalette(dec, d.palette.data(), &bytes);
        }
    }
    int masks565 = 0;
    if (d.rc == 0 && codec->typeId == IMG_CODEC_TYPE_BMP && d.header.compression == 3) {
        uint32_t r = 0, g = 0, b = 0;
        ((int (*)(void *, uint32_t *, uint32_t *, uint32_t *))codec->special[1])(dec, &r, &g, &b);
        // A six-bit green mask selects 5-6-5; other 16-bit pictures are expanded as 5-5-5.
        masks565 = g == 0x07E0;
    }
    if (d.rc == 0) {
        int bpp = d.header.bitsPerPixel == 12 ? 16 : d.header.bitsPerPixel;
        size_t stride = (size_t)ImgCodec_Stride(d.header.width, bpp);
        d.rows.assign(stride * d.header.height, 0);
        // Each pass overwrites the same rows from the top, so the last one remains, while
        // firstRows grows by one entry per call.
        for (int pass = 0; pass < o.passes && d.rc == 0; ++pass)
            for (int y = 0; y < d.header.height && d.rc == 0; ++y) {
                int first = -1, done = 0;
                uint8_t *row = d.rows.data() + stride * (size_t)y;
                d.rc = codec->decodeRows(dec, row, 1, &first, &done);
                if (d.rc == 0 && done != 1)
                    d.rc = -10000;   // fewer rows than the header promised
                d.firstRows.push_back(first);
            }
    }
    if (dec) {
        // Closed before the stream it was opened on, and its result is dropped so that d.rc keeps
        // the decoding outcome.
        int rc = codec->closeDecoder(dec);
        (void)rc;
    }
    ImgStream_Close(s);
    if (d.rc == 0)
        expand(d, o, masks565);
    return d;
}
