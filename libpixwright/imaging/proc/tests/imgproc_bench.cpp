// One run of the image library's whole-picture operations against ImageMagick 6 (/usr/bin/convert,
// held to one thread as the library has one), alternating, medians of three, on a generated
// 12-megapixel photo-like picture (another size: the megapixels as the first argument):
// negative, sepia, horizontal blur (convert: the same box as a normalised 1-row kernel), oil
// paint, a quarter turn, a free rotation by 17 degrees on white, nearest resize to a third.
// Then 50 pans and zooms of a 480x640 view drawn from a deferred JPEG at 1, 1/2, 1/4 and 1/8,
// against djpeg -scale and -crop run for each frame.
//
// Each own operation runs in a child of its own that makes its picture, resets its peak resident
// size and times only the operation, so the peak is the picture in tiles plus what the operation
// takes. convert's time includes its start and reading the PPM; the time of "convert in.ppm
// null:" is printed, and a second ratio takes it off. Built, not run by CTest.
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

void row(const char *name, const Run &own, const Run &peer, double readMs)
{
    if (own.ms < 0 || peer.ms < 0) {
        printf("%-28s failed (own %.0f, peer %.0f)\n", name, own.ms, peer.ms);
        return;
    }
    /* convert's own work can be within the noise of its reading time: then there is no second ratio */
    double bare = peer.ms - readMs;
    char second[32] = "-";
    if (bare > 0.05 * peer.ms)
        snprintf(second, sizeof second, "%.2f", own.ms / bare);
    printf("%-28s own %9.1f ms %7ld kB | convert %9.1f ms %7ld kB | time %.2f (%s without reading) "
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

} // namespace

int main(int argc, char **argv)
{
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
    printf("picture %dx%d; ratios are own / peer (below 1: the library is faster or smaller)\n", W, H);
    std::vector<Run> reads;
    for (int i = 0; i < 3; ++i)
        reads.push_back(peerRun(convertArgs(ppm, {})));
    Run read = median(reads);
    printf("convert reading the PPM alone: %.1f ms, %ld kB\n", read.ms, read.peakKb);

    struct Case {
        const char *name;
        std::function<int(ImgImage *)> own;
        std::vector<std::string> peer;
    } cases[] = {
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
    for (const Case &c : cases) {
        std::vector<Run> own, peer;
        for (int i = 0; i < 3; ++i) {
            own.push_back(ownRun(W, H, c.own));
            peer.push_back(peerRun(convertArgs(ppm, c.peer)));
        }
        row(c.name, median(own), median(peer), read.ms);
    }

    // 50 pans and zooms of a 480x640 view over a deferred JPEG, and djpeg doing each frame
    Picture pic = makePicture(W, H, 3, 7);
    std::vector<uint8_t> jpeg = cjpeg(dir, pic, "-quality 90 -sample 2x2");
    pic = Picture();
    std::string jpath = dir.path("in.jpg");
    writeFile(jpath, jpeg);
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
        Run p;
        for (const Frame &f : frames) {
            Run one = peerRun({"/usr/bin/djpeg", "-scale", "1/" + std::to_string(f.denom), "-crop",
                               std::to_string(f.w) + "x" + std::to_string(f.h) + "+" + std::to_string(f.x) + "+" +
                                   std::to_string(f.y),
                               "-outfile", "/dev/null", jpath});
            if (one.ms < 0) {
                p.ms = -1e6;
                break;
            }
            p.ms += one.ms;
            p.peakKb = std::max(p.peakKb, one.peakKb);
        }
        peer.push_back(p);
    }
    Run o = median(own), q = median(peer);
    if (o.ms < 0 || q.ms < 0)
        printf("50 pans and zooms: failed (own %.0f, djpeg %.0f)\n", o.ms, q.ms);
    else
        printf("50 pans and zooms 480x640    own %9.1f ms %7ld kB | djpeg  %9.1f ms %7ld kB | time %.2f memory "
               "%.2f\n",
               o.ms, o.peakKb, q.ms, q.peakKb, o.ms / q.ms, (double)o.peakKb / (double)q.peakKb);
    return 0;
}
