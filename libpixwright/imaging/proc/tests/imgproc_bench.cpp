// One run of the image library's whole-picture operations against ImageMagick 6 (/usr/bin/convert,
// held to one thread as the library has one), alternating, medians of three, on a generated
// 12-megapixel photo-like picture (another size: the megapixels as the first argument):
// negative, sepia, horizontal blur (convert: the same box as a normalised 1-row kernel), oil
// paint, a quarter turn, a free rotation by 17 degrees on white, nearest resize to a third.
// Then 50 pans and zooms of a 480x640 view drawn from a deferred JPEG at 1, 1/2, 1/4 and 1/8,
// against libjpeg-turbo decoding each frame's rows and columns (scaled, cropped) in-process.
//
// Both sides of an operation do the same work as whole processes: this program started afresh
// on the PPM file ("--op N FILE": start, read the file, make the picture in tiles, the operation)
// against "convert FILE OP null:", each after a first run that puts the file in the page cache;
// the time and peak of each process are taken. Starting and reading alone ("--op - FILE" and
// "convert FILE null:") are printed, and a second ratio takes them off both. The frames run
// in-process on both sides, each round in a child of its own. Built, not run by CTest.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imgdraw.h"
#include "imgfilters.h"
#include "imggeom.h"
#include "imgrealize.h"
#include "imgrotate.h"
#include "imgsepia.h"
#include "imgwhole.h"
#include "jpegcodec.h"
#include "jpegpeer.h"

#include <jpeglib.h>

namespace {

struct Run {
    double ms = 0;
    long peakKb = 0;
};

double now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long hwmKb()
{
    FILE *f = fopen("/proc/self/status", "r");
    long kb = 0;
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kb = atol(line + 6);
    if (f)
        fclose(f);
    return kb;
}

void resetPeak()
{
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        if (write(fd, "5", 1) != 1)
            fprintf(stderr, "the peak resident size could not be reset\n");
        close(fd);
    }
}

// The operation in a child: the picture is made there, then the peak is reset and the operation
// timed. The child hands back its time and peak through a pipe.
Run ownRun(int w, int h, const std::function<int(ImgImage *)> &op)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Run();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Run r;
        ImgLibrary *lib = nullptr;
        ImgImage *img = nullptr;
        int rc = ImgLib_Create(&lib);
        if (rc == 0) {
            Picture pic = makePicture(w, h, 3, 7);
            rc = ImgImage_Create(lib, w, h, 24, 100, 100, 128, 1, &img);
            ImgRect all = {0, 0, w, h};
            if (rc == 0 && ImgImage_CopyRect(img, &all, pic.px.data(), w * 3, 0, 1) != 1)
                rc = -1;
        }
        if (rc == 0) {
            resetPeak();
            double t0 = now();
            rc = op(img);
            r.ms = now() - t0;
            r.peakKb = hwmKb();
        }
        if (rc != 0)
            r.ms = -rc - 1e6;
        if (img)
            ImgImage_Destroy(img);
        ImgLib_Destroy(lib);
        ssize_t n = write(fds[1], &r, sizeof r);
        _exit(n == (ssize_t)sizeof r ? 0 : 1);
    }
    close(fds[1]);
    Run r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != (ssize_t)sizeof r)
        r.ms = -1e6;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return r;
}

// A peer program: wall time and the child's peak resident size.
Run peerRun(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run r;
    int status = 0;
    struct rusage u = {};
    if (pid < 0 || wait4(pid, &status, 0, &u) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        r.ms = -1e6;
    else {
        r.ms = now() - t0;
        r.peakKb = u.ru_maxrss;
    }
    return r;
}

Run median(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.ms < b.ms; });
    return runs[runs.size() / 2];
}

std::vector<std::string> convertArgs(const std::string &in, const std::vector<std::string> &op)
{
    std::vector<std::string> a = {"/usr/bin/convert", in};
    a.insert(a.end(), op.begin(), op.end());
    a.push_back("null:");
    return a;
}

void row(const char *name, const Run &own, const Run &peer, double ownReadMs, double peerReadMs)
{
    if (own.ms < 0 || peer.ms < 0) {
        printf("%-28s failed (own %.0f, peer %.0f)\n", name, own.ms, peer.ms);
        return;
    }
    /* an operation can be within the noise of its reading time: then there is no second ratio */
    double ownBare = own.ms - ownReadMs, peerBare = peer.ms - peerReadMs;
    char second[32] = "-";
    if (ownBare > 0.05 * own.ms && peerBare > 0.05 * peer.ms)
        snprintf(second, sizeof second, "%.2f", ownBare / peerBare);
    printf("%-28s own %9.1f ms %7ld kB | convert %9.1f ms %7ld kB | time %.2f (%s without start and reading) "
           "memory %.2f\n",
           name, own.ms, own.peakKb, peer.ms, peer.peakKb, own.ms / peer.ms, second,
           (double)own.peakKb / (double)peer.peakKb);
    fflush(stdout);
}

struct Frame {
    int denom, x, y, w, h; // the view in the picture reduced by denom
};

std::vector<Frame> pansAndZooms(int W, int H)
{
    const int denoms[] = {1, 2, 4, 8, 4, 2};
    std::vector<Frame> frames;
    for (int k = 0; k < 50; ++k) {
        Frame f;
        f.denom = denoms[k % 6];
        int sw = (W + f.denom - 1) / f.denom, sh = (H + f.denom - 1) / f.denom;
        f.w = std::min(480, sw);
        f.h = std::min(640, sh);
        f.x = (k * 373) % (sw - f.w + 1);
        f.y = (k * 211) % (sh - f.h + 1);
        frames.push_back(f);
    }
    return frames;
}

struct Case {
    const char *name;
    std::function<int(ImgImage *)> own;
    std::vector<std::string> peer;
};

std::vector<Case> operations(int W, int H)
{
    return {

        {"negative", [](ImgImage *i) { return ImgFx_Negative(i, nullptr, nullptr); }, {"-negate"}},
        {"sepia", [](ImgImage *i) { return ImgFx_Sepia(i, nullptr, nullptr); }, {"-sepia-tone", "80%"}},
        {"blur (7-pixel box)", [](ImgImage *i) { return ImgImage_BlurHorizontal(i, 7, nullptr, nullptr); },
         {"-define", "convolve:scale=!", "-morphology", "Convolve", "Rectangle:7x1"}},
        {"oil paint radius 3", [](ImgImage *i) { return ImgFx_OilPaint(i, 3, nullptr, nullptr); }, {"-paint", "3"}},
        {"quarter turn", [](ImgImage *i) { return ImgImage_Rotate(i, 90, 0xFFFFFF, nullptr, nullptr); },
         {"-rotate", "90"}},
        {"free rotation 17 degrees",
         [](ImgImage *i) { return ImgImage_Rotate(i, 17, 0xFFFFFF, nullptr, nullptr); },
         {"-background", "white", "-rotate", "17"}},
        {"nearest resize to a third",
         [W, H](ImgImage *i) {
             ImgImage *out = nullptr;
             int rc = ImgImage_Resize(i, W / 3, H / 3, &out, nullptr, nullptr);
             if (out)
                 ImgImage_Destroy(out);
             return rc;
         },
         {"-sample", std::to_string(W / 3) + "x" + std::to_string(H / 3) + "!"}},
        };
}

// "--op N FILE": the N-th operation (or none for "-") on the picture of the PPM file, as a process
// of its own.
int opProcess(const char *which, const char *file)
{
    Picture pic;
    if (!readPnm(file, pic) || pic.channels != 3)
        return 2;
    const int W = pic.width, H = pic.height;
    ImgLibrary *lib = nullptr;
    ImgImage *img = nullptr;
    int rc = ImgLib_Create(&lib);
    if (rc == 0)
        rc = ImgImage_Create(lib, W, H, 24, 100, 100, 128, 1, &img);
    ImgRect all = {0, 0, W, H};
    if (rc == 0 && ImgImage_CopyRect(img, &all, pic.px.data(), W * 3, 0, 1) != 1)
        rc = -1;
    pic = Picture();
    if (rc == 0 && strcmp(which, "-") != 0) {
        const std::vector<Case> ops = operations(W, H);
        const size_t n = (size_t)atoi(which);
        rc = n < ops.size() ? ops[n].own(img) : -1;
    }
    if (img)
        ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
    return rc == 0 ? 0 : 1;
}

// The frames decoded by libjpeg-turbo from the file in memory: each one's rows and columns alone,
// at its scale, blue-green-red, with the accurate transform and chroma repeated as the own decoder
// does.
int turboFrames(const std::vector<uint8_t> &jpeg, const std::vector<Frame> &frames)
{
    std::vector<uint8_t> row((size_t)480 * 3 * 8 + 64);
    for (const Frame &f : frames) {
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
        d.scale_denom = (unsigned)f.denom;
        jpeg_start_decompress(&d);
        JDIMENSION x = (JDIMENSION)f.x, w = (JDIMENSION)f.w;
        jpeg_crop_scanline(&d, &x, &w);
        if (row.size() < (size_t)w * 3)
            row.resize((size_t)w * 3);
        jpeg_skip_scanlines(&d, (JDIMENSION)f.y);
        for (int k = 0; k < f.h && d.output_scanline < d.output_height; ++k) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_abort_decompress(&d);
        jpeg_destroy_decompress(&d);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--op") == 0)
        return opProcess(argv[2], argv[3]);
    double mp = argc > 1 ? atof(argv[1]) : 12.0;
    if (mp <= 0)
        mp = 12.0;
    int W = (int)(std::sqrt(mp * 1e6 * 4 / 3) + 0.5) & ~1, H = (int)(W * 3 / 4) & ~1;
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    PeerDir dir;
    std::string ppm = dir.path("in.ppm");
    {
        Picture pic = makePicture(W, H, 3, 7);
        writePnm(ppm, pic);
    }
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0)
        return 1;
    self[selfLength] = 0;
    const auto ownArgs = [&](const std::string &which) { return std::vector<std::string>{self, "--op", which, ppm}; };
    printf("picture %dx%d; ratios are own / peer (below 1: the library is faster or smaller)\n", W, H);
    // first runs put the file and both programs in the page cache
    peerRun(convertArgs(ppm, {}));
    peerRun(ownArgs("-"));
    std::vector<Run> reads, ownReads;
    for (int i = 0; i < 3; ++i) {
        reads.push_back(peerRun(convertArgs(ppm, {})));
        ownReads.push_back(peerRun(ownArgs("-")));
    }
    Run read = median(reads), ownRead = median(ownReads);
    printf("starting and reading the PPM alone: own %.1f ms, %ld kB; convert %.1f ms, %ld kB\n", ownRead.ms,
           ownRead.peakKb, read.ms, read.peakKb);

    const std::vector<Case> cases = operations(W, H);
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        std::vector<Run> own, peer;
        for (int i = 0; i < 3; ++i) {
            own.push_back(peerRun(ownArgs(std::to_string(n))));
            peer.push_back(peerRun(convertArgs(ppm, c.peer)));
        }
        row(c.name, median(own), median(peer), ownRead.ms, read.ms);
    }

    // 50 pans and zooms of a 480x640 view over a deferred JPEG, and libjpeg-turbo decoding each frame
    Picture pic = makePicture(W, H, 3, 7);
    std::vector<uint8_t> jpeg = cjpeg(dir, pic, "-quality 90 -sample 2x2");
    pic = Picture();
    std::vector<Frame> frames = pansAndZooms(W, H);
    std::vector<Run> own, peer;
    for (int round = 0; round < 3; ++round) {
        Run r = ownRun(16, 16, [&](ImgImage *) {
            ImgLibrary *lib = nullptr;
            ImgJpegCodec *codec = nullptr;
            if (ImgLib_Create(&lib) != 0)
                return -1;
            int rc = ImgJpegCodec_Create(&codec);
            if (rc == 0)
                rc = ImgLib_SetDeferredCodec(lib, codec);
            ImgStream *s = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
            ImgImage *img = nullptr;
            int w = 0, h = 0;
            if (rc == 0)
                rc = ImgDeferred_Create(lib, s, &w, &h, nullptr, nullptr, &img);
            std::vector<uint8_t> view((size_t)480 * 3 * 640);
            for (size_t k = 0; rc == 0 && k < frames.size(); ++k) {
                const Frame &f = frames[k];
                int32_t d = f.denom * 32768;
                ImgRect src = {f.x * d, f.y * d, std::min((f.x + f.w) * d, W * 32768),
                               std::min((f.y + f.h) * d, H * 32768)};
                ImgRect dst = {0, 0, f.w, f.h};
                rc = ImgImage_DrawRegion(img, &src, &dst, view.data(), 480, 640, IMG_FMT_BGR, 1, 1, nullptr,
                                         nullptr);
            }
            if (img)
                ImgImage_Destroy(img);
            ImgStream_Close(s);
            ImgLib_Destroy(lib);
            return rc;
        });
        own.push_back(r);
        peer.push_back(ownRun(16, 16, [&](ImgImage *) { return turboFrames(jpeg, frames); }));
    }
    Run o = median(own), q = median(peer);
    if (o.ms < 0 || q.ms < 0)
        printf("50 pans and zooms: failed (own %.0f, libjpeg-turbo %.0f)\n", o.ms, q.ms);
    else
        printf("50 pans and zooms 480x640    own %9.1f ms %7ld kB | libjpeg-turbo %9.1f ms %7ld kB | time %.2f memory "
               "%.2f\n",
               o.ms, o.peakKb, q.ms, q.peakKb, o.ms / q.ms, (double)o.peakKb / (double)q.peakKb);
    return 0;
}
