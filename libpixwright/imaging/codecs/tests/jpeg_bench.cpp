// Decode and encode speed of the own codec against libjpeg-turbo's library (with its SIMD), both
// in this process, on the same generated 16-megapixel photo-like picture:
//  - decode: the files libjpeg-turbo wrote of the picture (4:2:0, 4:2:2, 4:4:4, quality Q, accurate DCT) into
//    blue-green-red rows at full size and reduced by 2, 4 and 8, on both sides with the accurate
//    integer IDCT and chroma repeated rather than interpolated (what the own decoder does);
//  - encode: the picture's blue-green-red rows in bands of 16 (as the codec plug-in feeds them)
//    into a 4:2:0 file of quality Q, on both sides with the accurate integer DCT and the typical
//    Huffman tables.
// The two sides run in alternating rounds; the medians, their ratio as speed (ours / theirs: 1.0
// is as fast, above is faster), the same of the fastest rounds and the PSNR of each side's result
// against the picture are printed. A run with the own codec's plain routines follows for comparison.
// Run it from a Release build, pinned to one core:
//   taskset -c 5 pixwright_jpeg_bench [rounds [quality [decode|decode/N|encode|all [4:2:0|4:2:2|4:4:4]]]]
// Naming one side times only it (decoding at full size or reduced by N), with the vector paths:
// for a profiler; "all" times everything. Naming a sampling as well decodes only its file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "imgstream.h"
#include "jpegdec.h"
#include "jpegenc.h"
#include "jpegidct.h"

namespace {

const int W = 4608, H = 3456;   // 15.9 megapixels, 4:3

// Rows of blue, green, red bytes, stride 3 W.
typedef std::vector<uint8_t> Bgr;

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

// Value noise: a lattice of random levels every `cell` pixels, bilinearly blended, -1..1.
double valueNoise(double x, double y, int cell, uint32_t seed)
{
    const double fx = x / cell, fy = y / cell;
    const int ix = (int)fx, iy = (int)fy;
    const double tx = fx - ix, ty = fy - iy;
    auto at = [&](int i, int j) { return (hash((uint32_t)i * 73856093u ^ (uint32_t)j * 19349663u ^ seed) & 0xFFFF) / 32767.5 - 1; };
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return a + (b - a) * sy;
}

// A photograph-like scene: a sky gradient over hills of varied colour, soft clouds, a few hard
// edged objects with shading, texture at several scales and sensor noise (mostly in luma).
Bgr makePhoto()
{
    Bgr px((size_t)W * H * 3);
    struct Disc {
        double x, y, r, rgb[3];
    };
    std::vector<Disc> discs;
    for (int i = 0; i < 40; ++i) {
        const uint32_t h = hash(1000 + i);
        discs.push_back({(double)(h % W), (double)(hash(h) % H), 40.0 + hash(h + 1) % 300,
                         {(double)(hash(h + 2) % 256), (double)(hash(h + 3) % 256), (double)(hash(h + 4) % 256)}});
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double horizon = H * 0.45 + 180 * valueNoise(x, 0, 700, 5) + 60 * valueNoise(x, 0, 150, 6);
            double c[3];
            if (y < horizon) {
                const double t = y / horizon;
                const double cloud = std::max(0.0, valueNoise(x, y, 400, 7) + 0.5 * valueNoise(x, y, 120, 8) - 0.2);
                c[0] = 90 + 70 * t + 120 * cloud;
                c[1] = 140 + 50 * t + 100 * cloud;
                c[2] = 230 - 20 * t + 25 * cloud;
            } else {
                const double g = valueNoise(x, y, 500, 9), d = valueNoise(x, y, 90, 10), f = valueNoise(x, y, 12, 11);
                c[0] = 95 + 45 * g + 25 * d + 14 * f;
                c[1] = 120 + 40 * g - 20 * d + 14 * f;
                c[2] = 60 + 30 * g + 10 * d + 10 * f;
            }
            for (const Disc &k : discs) {
                const double dx = x - k.x, dy = y - k.y, d2 = dx * dx + dy * dy;
                if (d2 < k.r * k.r) {
                    const double shade = 0.6 + 0.4 * (1 - (dx + dy) / (2 * k.r));
                    for (int i = 0; i < 3; ++i)
                        c[i] = k.rgb[i] * shade + 8 * valueNoise(x, y, 6, 12 + i);
                }
            }
            const uint32_t n = hash((uint32_t)(y * W + x));
            const double luma = (int)(n % 9) - 4;
            for (int i = 0; i < 3; ++i) {
                const double v = c[i] + luma + (int)((n >> (8 + 4 * i)) % 3) - 1;
                px[((size_t)y * W + x) * 3 + 2 - i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
            }
        }
    }
    return px;
}

double psnr(const Bgr &a, const Bgr &b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = (double)a[i] - b[i];
        se += d * d;
    }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

double seconds(const std::function<void()> &work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- the own codec ----

// Full-picture decode at a reduction into BGR rows of stride 3 w (w x h written to size).
bool ownDecode(const std::vector<uint8_t> &jpeg, int reduction, Bgr &out, int size[2])
{
    ImgJpegDecoder dec = {};
    ImgJpegIoOptions opt = {};
    if (ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &opt) != 0)
        return false;
    ImgJpegDec_SetOptions(&dec, 1, 0);
    int32_t pair[2] = {reduction, reduction}, s[2];
    ImgJpegDec_SetScale(&dec, pair);
    ImgJpegDec_GetOutputSize(&dec, s);
    const int stride = s[0] * 3;
    out.resize((size_t)stride * s[1]);
    int32_t rect[4] = {0, 0, s[0], s[1]};
    const bool ok = ImgJpegDec_DecodeRegion(&dec, rect, out.data(), s[0], s[1], stride) == 0;
    ImgJpegDec_Release(&dec);
    size[0] = s[0];
    size[1] = s[1];
    return ok;
}

bool ownEncode(const Bgr &px, int quality, std::vector<uint8_t> &file)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 8 << 20);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    bool ok = ImgJpegEnc_OpenStream(&enc, s, &mode, 100, W, H, 4, 1, quality, 0) == 0 &&
              ImgJpegEnc_WriteHeaders(&enc) == 0;
    for (int y = 0; ok && y < H; y += 16)
        ok = ImgJpegEnc_WritePixels(&enc, px.data() + (size_t)y * W * 3, W, std::min(16, H - y), W * 3) == 0;
    ok = ImgJpegEnc_Finish(&enc) == 0 && ok;
    file.resize((size_t)ImgStream_Tell(s));
    ImgStream_Seek(s, 0, 0);
    ImgStream_Read(s, file.data(), (int32_t)file.size());
    ImgStream_Close(s);
    return ok;
}

// ---- libjpeg-turbo ----

bool turboDecode(const std::vector<uint8_t> &jpeg, int reduction, Bgr &out, int size[2])
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = FALSE;
    d.scale_num = 1;
    d.scale_denom = (unsigned)reduction;
    jpeg_start_decompress(&d);
    const size_t stride = (size_t)d.output_width * 3;
    out.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = out.data() + stride * std::min<size_t>(d.output_scanline + i, d.output_height - 1);
        jpeg_read_scanlines(&d, rows, 16);
    }
    size[0] = (int)d.output_width;
    size[1] = (int)d.output_height;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

bool turboEncode(const Bgr &px, int quality, std::vector<uint8_t> &file, int chromaStepX = 2, int chromaStepY = 2)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned long size = 8 << 20;
    unsigned char *mem = (unsigned char *)malloc(size);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = W;
    c.image_height = H;
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = chromaStepX;
    c.comp_info[0].v_samp_factor = chromaStepY;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[16];
        const int n = (int)std::min(16u, c.image_height - c.next_scanline);
        for (int i = 0; i < n; ++i)
            rows[i] = const_cast<uint8_t *>(px.data()) + (size_t)(c.next_scanline + i) * W * 3;
        jpeg_write_scanlines(&c, rows, (JDIMENSION)n);
    }
    jpeg_finish_compress(&c);
    file.assign(mem, mem + size);
    free(mem);
    jpeg_destroy_compress(&c);
    return true;
}

struct Pair {
    double ours, theirs;
    double oursBest, theirsBest;    // the fastest rounds: less disturbed by a busy machine
};

// Alternating rounds of the two sides; the medians.
Pair race(int rounds, const std::function<void()> &ours, const std::function<void()> &theirs)
{
    std::vector<double> a, b;
    ours();     // warm caches and page in the buffers before timing
    theirs();
    for (int i = 0; i < rounds; ++i) {
        if (i % 2) {
            b.push_back(seconds(theirs));
            a.push_back(seconds(ours));
        } else {
            a.push_back(seconds(ours));
            b.push_back(seconds(theirs));
        }
    }
    return {median(a), median(b), *std::min_element(a.begin(), a.end()), *std::min_element(b.begin(), b.end())};
}

void report(const char *what, Pair p)
{
    const double mp = W * (double)H / 1e6;
    printf("%-28s ours %8.1f ms (%6.1f MP/s)  libjpeg-turbo %8.1f ms (%6.1f MP/s)  speed ratio %.2f"
           "  (best rounds %.1f / %.1f ms, %.2f)\n",
           what, 1e3 * p.ours, mp / p.ours, 1e3 * p.theirs, mp / p.theirs, p.theirs / p.ours, 1e3 * p.oursBest,
           1e3 * p.theirsBest, p.theirsBest / p.oursBest);
}

int run(int rounds, int quality, const Bgr &photo, const std::vector<uint8_t> &jpeg, const char *only,
        const char *sampling, bool encode)
{
    int failures = 0;
    for (int reduction : {1, 2, 4, 8}) {
        if (strcmp(only, "encode") == 0)
            break;
        if (*only && reduction != (strncmp(only, "decode/", 7) == 0 ? atoi(only + 7) : 1))
            continue;
        Bgr a, b;
        int sa[2] = {0, 0}, sb[2] = {0, 0};
        bool okA = true, okB = true;
        const Pair p = race(rounds, [&] { okA = ownDecode(jpeg, reduction, a, sa) && okA; },
                            [&] { okB = turboDecode(jpeg, reduction, b, sb) && okB; });
        char what[64];
        snprintf(what, sizeof what, "decode %s 1/%d", sampling, reduction);
        report(what, p);
        if (!okA || sa[0] != sb[0] || sa[1] != sb[1]) {
            printf("  own decode failed or gave %dx%d for %dx%d\n", sa[0], sa[1], sb[0], sb[1]);
            ++failures;
        } else if (reduction == 1) {
            printf("  PSNR against the picture: ours %.2f dB, libjpeg-turbo %.2f dB; ours against theirs %.2f dB\n",
                   psnr(a, photo), psnr(b, photo), psnr(a, b));
        }
    }
    if (strncmp(only, "decode", 6) == 0 || !encode)
        return failures;
    std::vector<uint8_t> fa, fb;
    bool okA = true;
    const Pair p = race(rounds, [&] { okA = ownEncode(photo, quality, fa) && okA; },
                        [&] { turboEncode(photo, quality, fb); });
    char what[64];
    snprintf(what, sizeof what, "encode q%d 4:2:0", quality);
    report(what, p);
    Bgr da, db;
    int s[2];
    if (!okA || !turboDecode(fa, 1, da, s)) {
        printf("  own encode failed\n");
        return failures + 1;
    }
    turboDecode(fb, 1, db, s);
    printf("  files: ours %zu bytes, PSNR %.2f dB; libjpeg-turbo %zu bytes, PSNR %.2f dB\n", fa.size(),
           psnr(da, photo), fb.size(), psnr(db, photo));
    return failures;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const int quality = argc > 2 ? std::min(100, std::max(1, atoi(argv[2]))) : 94;
    const char *only = argc > 3 && strcmp(argv[3], "all") != 0 ? argv[3] : "";
    const char *onlySampling = argc > 4 ? argv[4] : "";
    printf("picture %dx%d, %d rounds each, quality %d\n", W, H, rounds, quality);
    const Bgr photo = makePhoto();
    int failures = 0;
    // 4:2:0 as cameras write it, 4:2:2 as some cameras and video frames have it, then 4:4:4 as
    // cjpeg writes it at high qualities or with -sample 1x1
    const struct { int x, y; const char *name; } samplings[] = {{2, 2, "4:2:0"}, {2, 1, "4:2:2"}, {1, 1, "4:4:4"}};
    for (const auto &sm : samplings) {
        if (*onlySampling && strcmp(onlySampling, sm.name) != 0)
            continue;
        std::vector<uint8_t> jpeg;
        turboEncode(photo, quality, jpeg, sm.x, sm.y);
        printf("file to decode: %zu bytes (libjpeg-turbo, %s)\n", jpeg.size(), sm.name);
        printf("-- vector paths\n");
        failures += run(rounds, quality, photo, jpeg, only, sm.name, sm.x == 2 && sm.y == 2);
        if (!*only) {
            printf("-- plain routines\n");
            ImgJpeg_SetVectorPaths(0);
            failures += run(std::max(1, rounds / 2), quality, photo, jpeg, only, sm.name, sm.x == 2 && sm.y == 2);
            ImgJpeg_SetVectorPaths(IMG_JPEG_VECTOR_AVX2);
        }
    }
    return failures ? 1 : 0;
}
