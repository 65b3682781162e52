// Replays the fuzz target over seeds made here (reference-encoded pictures and the codec's own
// files) and a fixed set of mutations of each, so the target runs in every build.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "jpegenc.h"
#include "jpegpeer.h"

// A standalone driver that calls the fuzz entry point directly, without a fuzzing engine. main
// collects seven small JPEG files, five from cjpeg and two from ownFile, and runs each one
// unchanged and then in 200 altered copies. The generator starts from a constant, so every run
// replays the same inputs for the same seeds. That gives 7 * 201 = 1407 calls when it gets to the
// end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static std::vector<uint8_t> ownFile(int w, int h, int colour, int sampling)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    ImgJpegEnc_OpenStream(&enc, s, &mode, 100, w, h, colour ? 4 : 1, sampling, 75, 0);
    ImgJpegEnc_WriteHeaders(&enc);
    Picture p = makePicture(w, h, colour ? 3 : 1, (uint32_t)(w * 31 + h));
    int stride = (w * p.channels + 3) & ~3;
    // Rows are rounded up to a multiple of 16, so a height of 17 gets 32 rows, the extra ones
    // zero. The source rows are packed and the buffer's are padded to 4 bytes, hence the copy by
    // row and column.
    std::vector<uint8_t> buf((size_t)stride * ((h + 15) / 16 * 16));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * p.channels; ++x)
            buf[(size_t)y * stride + x] = p.px[(size_t)y * w * p.channels + x];
    ImgJpegEnc_WritePixels(&enc, buf.data(), w, h, stride);
    ImgJpegEnc_Finish(&enc);
    // Taken after Finish, when the file is complete, and before the stream is closed.
    std::vector<uint8_t> out = streamBytes(s);
    ImgStream_Close(s);
    return out;
}

int main()
{
    if (!peerToolsPresent()) {
        fprintf(stderr, "libjpeg-turbo-progs must be installed\n");
        return 1;
    }
    PeerDir dir;
    std::vector<std::vector<uint8_t>> seeds;
    const char *options[] = {"-sample 2x2 -restart 1", "-sample 2x1 -optimize", "-sample 1x2 -quality 95",
                             "-sample 1x1 -restart 2B", "-grayscale -quality 50"};
    int i = 0;
    for (const char *o : options) {
        // Each seed has its own size, from 37 x 29 to 69 x 49, so pictures end inside a block. The
        // grey option is given a one-channel picture.
        Picture p = makePicture(37 + 8 * i, 29 + 5 * i, std::string(o).find("gray") != std::string::npos ? 1 : 3, (uint32_t)i);
        seeds.push_back(cjpeg(dir, p, o));
        ++i;
    }
    seeds.push_back(ownFile(33, 17, 1, 1));
    seeds.push_back(ownFile(20, 20, 0, 1));
    uint32_t rng = 12345;
    // A linear congruential step in wrapping 32-bit arithmetic. The low bits of such a generator
    // repeat quickly, so the lowest 8 are dropped.
    auto next = [&]() { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    size_t runs = 0;
    for (const auto &seed : seeds) {
        if (seed.empty()) {
            fprintf(stderr, "a seed could not be made\n");
            return 1;
        }
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++runs;
        for (int m = 0; m < 200; ++m) {
            // Each mutation starts from the untouched seed, so changes do not pile up. The seed is
            // known not to be empty, which the modulus below relies on.
            std::vector<uint8_t> v = seed;
            int kind = (int)(next() % 5);
            size_t at = next() % v.size();
            if (kind == 0) {
                v[at] ^= (uint8_t)(1u << (next() % 8));
            } else if (kind == 1) {
                v[at] = (uint8_t)next();
            } else if (kind == 2) {
                // Cuts the file after byte at, leaving at least one byte.
                v.resize(at + 1);
            } else if (kind == 3) {
                // Inserts two bytes that look like a marker, 0xFF followed by 0xC0 to 0xFF, and
                // shifts the rest.
                v.insert(v.begin() + (long)at, {0xFF, (uint8_t)(0xC0 + next() % 64)});
            } else {
                // header bytes are where the checks live: hit them more often
                size_t h = next() % (v.size() < 200 ? v.size() : 200);
                v[h] = (uint8_t)next();
            }
            LLVMFuzzerTestOneInput(v.data(), v.size());
            ++runs;
        }
    }
    printf("replayed %zu inputs\n", runs);
    return 0;
}
