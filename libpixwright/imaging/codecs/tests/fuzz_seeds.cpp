// Seeds of the decoder's fuzz target for the shared replay driver: reference-encoded pictures
// and the codec's own files.
#include <string>
#include <vector>

#include "fuzzreplay.h"
#include "jpegenc.h"
#include "jpegpeer.h"

// Supplies the shared driver with JPEG seeds and mutation settings. ownFile encodes a generated
// picture in memory, and FuzzReplay_config adds five files made by cjpeg with different sampling,
// restart and grey options. Failures travel in r.failure, not through an exit code, so the caller
// has to look at it before using the seeds.
static std::vector<uint8_t> ownFile(int w, int h, int colour, int sampling)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    ImgJpegEnc_OpenStream(&enc, s, &mode, 100, w, h, colour ? 4 : 1, sampling, 75, 0);
    ImgJpegEnc_WriteHeaders(&enc);
    Picture p = makePicture(w, h, colour ? 3 : 1, (uint32_t)(w * 31 + h));
    int stride = (w * p.channels + 3) & ~3;
    // Height is rounded up to whole groups of 16 rows, so 20 rows get space for 32 and the last 12
    // stay zero.
    std::vector<uint8_t> buf((size_t)stride * ((h + 15) / 16 * 16));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * p.channels; ++x)
            buf[(size_t)y * stride + x] = p.px[(size_t)y * w * p.channels + x];
    ImgJpegEnc_WritePixels(&enc, buf.data(), w, h, stride);
    ImgJpegEnc_Finish(&enc);
    std::vector<uint8_t> out = streamBytes(s);
    ImgStream_Close(s);
    return out;
}

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    if (!peerToolsPresent()) {
        r.failure = "libjpeg-turbo-progs must be installed";
        return r;
    }
    PeerDir dir;
    const char *options[] = {"-sample 2x2 -restart 1", "-sample 2x1 -optimize", "-sample 1x2 -quality 95",
                             "-sample 1x1 -restart 2B", "-grayscale -quality 50"};
    int i = 0;
    std::vector<std::vector<uint8_t>> seeds;
    for (const char *o : options) {
        Picture p = makePicture(37 + 8 * i, 29 + 5 * i, std::string(o).find("gray") != std::string::npos ? 1 : 3, (uint32_t)i);
        seeds.push_back(cjpeg(dir, p, o));
        ++i;
    }
    seeds.push_back(ownFile(33, 17, 1, 1));
    seeds.push_back(ownFile(20, 20, 0, 1));
    // One empty seed ends the set-up with a failure, so a tool that stops working can't quietly
    // shrink the set.
    for (const auto &seed : seeds) {
        if (seed.empty()) {
            r.failure = "a seed could not be made";
            return r;
        }
        // Stored without a selector byte, as the whole input is the JPEG file.
        r.seeds.emplace_back(seed.begin(), seed.end());
    }
    // Markers are where the decoder's checks live: insert them more often.
    r.tokens = std::string("\xff\xc0\xc4\xda\xdb\xdd\xd0\xd9\x00", 9);
    // Up to two edits per copy leave most of a seed intact.
    r.mutationsPerSeed = 200;
    r.maxEdits = 2;
    r.rngSeed = 12345;
    return r;
}
