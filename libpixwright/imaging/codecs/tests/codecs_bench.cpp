// One alternating run of the codec tables against their peers, medians of five, printed as
// ratios (own time / peer time, below 1 is faster):
// - a 200-frame 320x240 GIF decoded by the GIF table against giflib's gif2rgb (a whole program
//   run, so its start-up is in its time);
// - a 3264x2448 JPEG at full size and 1/8 decoded by the libjpeg table, by the own codec and
//   by libjpeg called in-process on the same bytes; the run repeats itself with
//   JSIMD_FORCENONE=1 so both ratios, with and without libjpeg's SIMD, are printed.
// Built, not run by CTest.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codecpeer.h"
#include "gifcodec.h"
#include "jpegdec.h"
#include "jpeglibcodec.h"

namespace {

// Times codec tables and their peers on the same input and prints the ratio of the medians. main
// makes one large JPEG and one animated GIF, wraps each decoder in a lambda and hands pairs of
// them to compare, which calls seconds for each run. The decoders drop their pixels, so the work
// timed is set-up, decoding and clean-up. The first process ends by starting the program again
// with libjpeg's SIMD turned off.
double seconds(const std::function<void()> &f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Medians of five alternating runs of a and b.
void compare(const char *name, const std::function<void()> &a, const std::function<void()> &b)
{
    // a and b take turns, so a slow drift of the machine's speed falls on both. After sorting,
    // index 2 of the five times is the median, which one slow run cannot move far.
    std::vector<double> ta, tb;
    for (int i = 0; i < 5; ++i) {
        ta.push_back(seconds(a));
        tb.push_back(seconds(b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    printf("%-44s own %8.2f ms  peer %8.2f ms  ratio %.2f\n", name, ta[2] * 1e3, tb[2] * 1e3, ta[2] / tb[2]);
}

void decodeTable(ImgCodec *c, const std::vector<uint8_t> &file, int box, int frames)
{
    // ImgStream_OpenMemory takes a writable pointer and file is const, so each run works on its
    // own copy; the copying is part of the measured time.
    std::vector<uint8_t> copy = file;
    ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
    void *dec = nullptr;
    if (c->openDecoder(s, &dec) == 0) {
        if (box) {
            // setOutputSize takes its box through pointers. The call comes before the height is
            // read below, so the row loop follows the scaled picture.
            int w = box, h = box;
            c->setOutputSize(dec, &w, &h);
        }
        // One row buffer serves all rows and frames, with space for 65536 pixels of 3 bytes.
        std::vector<uint8_t> row(65536 * 3);
        for (int f = 0; f < frames; ++f) {
            int w = 0, h = 0;
            // A GIF frame has its own height and must be selected before its rows are decoded; the
            // other codecs take theirs from the bitmap header.
            if (c->typeId == IMG_CODEC_TYPE_GIF) {
                ImgGifFrame fr = {};
                if (ImgGifCodec_SelectFrame(dec, &fr, f) != 0)
                    break;
                h = fr.height;
            } else {
                ImgBitmapHeader hd = {};
                c->getBitmapHeader(dec, &hd);
                h = hd.height;
            }
            (void)w;
            for (int y = 0; y < h; ++y) {
                int first, done;
                if (c->decodeRows(dec, row.data(), 1, &first, &done) != 0)
                    break;
            }
        }
        c->closeDecoder(dec);
    }
    ImgStream_Close(s);
}

// pub must stay the first member: the error handler gets a pointer to it and casts that to JErr to
// reach jump.
struct JErr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Decodes row by row at 1/denom into one reused row. libjpeg's default error_exit ends the
// process, so it is replaced by a longjmp back to the setjmp below.
void libjpegDecode(const std::vector<uint8_t> &file, int denom)
{
    jpeg_decompress_struct cinfo;
    JErr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { longjmp(((JErr *)c->err)->jump, 1); };
    // Constructed before setjmp, so a jump back skips no constructor and the early return still
    // destroys it.
    std::vector<uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = (unsigned)denom;
    jpeg_start_decompress(&cinfo);
    // output_width and output_components are settled by jpeg_start_decompress, after the scale is
    // set, so the row can't be sized earlier.
    row.resize((size_t)cinfo.output_width * cinfo.output_components);
    JSAMPROW r = row.data();
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, &r, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// Decodes the whole picture in one region call, so the time includes allocating and zeroing the
// full output. The scale is set before the output size is asked for, as the rectangle and the
// buffer are built from that size.
void ownJpegDecode(const std::vector<uint8_t> &file, int denom)
{
    ImgJpegDecoder dec = {};
    ImgJpegIoOptions opt = {};
    if (ImgJpegDec_InitMemory(&dec, file.data(), (int32_t)file.size(), &opt) != 0)
        return;
    ImgJpegDec_SetOptions(&dec, 1, 0);
    int32_t pair[2] = {denom, denom}, size[2];
    ImgJpegDec_SetScale(&dec, pair);
    ImgJpegDec_GetOutputSize(&dec, size);
    int32_t rect[4] = {0, 0, size[0], size[1]};
    // Rounds a row up to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
    int stride = (size[0] * 3 + 3) & ~3;
    std::vector<uint8_t> out((size_t)stride * size[1]);
    ImgJpegDec_DecodeRegion(&dec, rect, out.data(), size[0], size[1], stride);
    ImgJpegDec_Release(&dec);
}

// Writes 200 full-size frames to anim.gif and returns the file's bytes. The file itself is needed
// too: main passes the same path to gif2rgb.
std::vector<uint8_t> animatedGif(const PeerDir &dir)
{
    std::string path = dir.path("anim.gif");
    ImgStream *s = ImgStream_Open(path.c_str(), 5);
    ImgBitmapHeader hd = {40, 320, 240, 1, 8, 0, 0, 0, 0, 0, 0};
    void *enc = nullptr;
    ImgGifCodec_OpenEncoder(s, &hd, &enc);
    ImgGifScreen screen = {320, 240, 8, 0x80, 0, 0, 0};
    ImgGifCodec_SetScreen(enc, &screen);
    std::vector<uint8_t> pal(1024);
    for (int i = 0; i < 1024; ++i)
        pal[(size_t)i] = (uint8_t)(i * 37);
    ImgGifCodec_WritePalette(enc, pal.data(), 256);
    Picture p = makePicture(320, 240, 1, 3);
    for (int f = 0; f < 200; ++f) {
        // Each frame's record is set before its pixels are encoded. Pixels are 0 to 63 plus the
        // frame number, cut to 8 bits, so frames differ: 63 + 199 = 262 is stored as 6.
        ImgGifFrame fr = {0, 0, 320, 240, 0, 4, 1, 0, 0, 0, 0};
        ImgGifCodec_SetFrame(enc, &fr);
        std::vector<uint8_t> rows((size_t)320 * 240);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = (uint8_t)((p.px[i] >> 2) + f);
        int done = 0;
        ImgGifCodec_Encode(enc, 0, 240, rows.data(), &done);
    }
    ImgGifCodec_CloseEncoder(enc);
    ImgStream_Close(s);
    return readFile(path);
}

// The high-water mark of this process since its start, so the JPEG runs count as well, while child
// processes such as gif2rgb do not. Linux gives ru_maxrss in kilobytes.
long peakKb()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    bool second = argc > 1 && strcmp(argv[1], "--no-simd") == 0;
    if (!second)
        printf("libjpeg with SIMD\n");
    else
        printf("libjpeg without SIMD (JSIMD_FORCENONE=1)\n");
    PeerDir dir;
    Picture photo = makePicture(3264, 2448, 3, 9);
    std::vector<uint8_t> jpeg = cjpeg(dir, photo, "-sample 2x2 -quality 90");
    ImgCodec *jl = nullptr, *gif = nullptr;
    ImgJpegLibCodec_Create(&jl);
    ImgGifCodec_Create(&gif);
    for (int denom : {1, 8}) {
        std::string what = "JPEG 3264x2448 at 1/" + std::to_string(denom);
        // The box of 408 is 3264 / 8, matching the 1/8 scale of the peer; box 0 leaves the size
        // alone. The joined name is a temporary that lives until compare returns.
        compare((what + ", libjpeg table / libjpeg").c_str(), [&] { decodeTable(jl, jpeg, denom == 1 ? 0 : 408, 1); },
                [&] { libjpegDecode(jpeg, denom); });
        compare((what + ", own codec / libjpeg").c_str(), [&] { ownJpegDecode(jpeg, denom); },
                [&] { libjpegDecode(jpeg, denom); });
    }
    if (!second) {
        std::vector<uint8_t> anim = animatedGif(dir);
        std::string path = dir.path("anim.gif");
        compare("GIF 200 frames 320x240, table / gif2rgb", [&] { decodeTable(gif, anim, 0, 200); },
                [&] { sh("gif2rgb -o /dev/null '" + path + "'"); });
        printf("peak resident memory of this run: %ld kB\n", peakKb());
        // Flushed before the child starts, so that its lines come after these when the output goes
        // to a file or pipe.
        fflush(stdout);
        // libjpeg-turbo looks at the variable when it sets up its SIMD support, hence a new
        // process. The --no-simd argument makes that process skip this block, so it starts no
        // further run.
        std::string again = "JSIMD_FORCENONE=1 '" + std::string(argv[0]) + "' --no-simd";
        if (system(again.c_str()) != 0)
            printf("the run without SIMD failed\n");
    }
    jl->destroy(jl);
    gif->destroy(gif);
    return 0;
}
