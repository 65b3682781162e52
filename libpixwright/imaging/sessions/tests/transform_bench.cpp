// The transform session's main road against its peers: one alternating run, medians of five,
// printed as ratios (own / peer; below 1 is faster or smaller):
// - an 8-megapixel 4:2:0 JPEG turned 90 degrees and saved by the transform session, against
//   jpegtran -rotate 90 -perfect -copy all; the two results decoded by djpeg must be identical;
// - brightness 70 and contrast 60 (of 0-100) saved at quality 80, against ImageMagick's
//   -brightness-contrast 40x20 at quality 80 (the formulas differ: their PSNR is shown only).
// Both sides run as programs of their own (this one again, with --rotate or --tone), so time and
// peak resident memory are measured alike, through wait4. --megapixels N sizes the picture.
// Built, not run by CTest; a sanitized build inflates the own side's figures.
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
#include <string>
#include <vector>

#include "codecpeer.h"
#include "testhost.h"

namespace {

struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// A program run to its end: its time from the start to the end of the wait, and its peak memory.
Run runProgram(const std::vector<std::string> &args)
{
    Run r;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return r;
    int status = 0;
    struct rusage u;
    memset(&u, 0, sizeof u);
    while (wait4(pid, &status, 0, &u) < 0)
        ;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakKb = u.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Five alternating runs of both; false when either failed.
bool compare(const char *name, const std::vector<std::string> &own, const std::vector<std::string> &peer)
{
    std::vector<double> to, tp, mo, mp;
    for (int i = 0; i < 5; ++i) {
        Run a = runProgram(own), b = runProgram(peer);
        if (a.status != 0 || b.status != 0) {
            printf("%s: a run failed (own %d, peer %d)\n", name, a.status, b.status);
            return false;
        }
        to.push_back(a.seconds);
        tp.push_back(b.seconds);
        mo.push_back((double)a.peakKb);
        mp.push_back((double)b.peakKb);
    }
    printf("%s\n  time   own %9.1f ms   peer %9.1f ms   ratio %.2f\n  memory own %9.0f kB   peer %9.0f kB   "
           "ratio %.2f\n",
           name, median(to) * 1e3, median(tp) * 1e3, median(to) / median(tp), median(mo), median(mp),
           median(mo) / median(mp));
    return true;
}

// The own side: opens a transform session on the file, makes the edit and saves it.
int ownSide(const char *what, const char *in, const char *out)
{
    TestEngine e;
    TestHost host;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_TRANSFORM, in);
    if (!s || s->ops->setDisplay(s, &host.desc) != 0)
        return 2;
    const ImgTransformOps *t = (const ImgTransformOps *)s->ops;
    int quality = 90;
    if (!strcmp(what, "--rotate")) {
        if (t->rotate(s, 1) != 0)
            return 3;
    } else {
        quality = 80;
        if (t->setBrightness(s, 70) != 0 || t->setContrast(s, 60) != 0)
            return 3;
    }
    ImgSession *next = nullptr;
    ImgResult rc = s->ops->saveAs(s, out, &quality, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next);
    if (next)
        next->ops->close(next);
    return rc == 0 ? 0 : 4;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && (!strcmp(argv[1], "--rotate") || !strcmp(argv[1], "--tone")))
        return ownSide(argv[1], argv[2], argv[3]);
    double mp = 8.0;
    if (argc == 3 && !strcmp(argv[1], "--megapixels"))
        mp = atof(argv[2]);
    if (mp <= 0 || mp > 64 || !peerToolsPresent()) {
        printf("usage: %s [--megapixels N]  (needs libjpeg-turbo-progs and ImageMagick)\n", argv[0]);
        return 1;
    }
    const int W = ((int)std::lround(std::sqrt(mp * 1e6 * 4 / 3)) + 15) / 16 * 16, H = W * 3 / 4 / 16 * 16;
    PeerDir dir;
    Picture photo = makePicture(W, H, 3, 21);
    const std::string src = dir.path("photo.jpg");
    writeFile(src, cjpeg(dir, photo, "-sample 2x2 -quality 90"));
    photo.px.clear();
    photo.px.shrink_to_fit();
    printf("%dx%d 4:2:0 JPEG (%.1f megapixels)\n", W, H, W * (double)H / 1e6);
    const std::string self = argv[0];
    const std::string ownTurn = dir.path("own-turned.jpg"), peerTurn = dir.path("peer-turned.jpg");
    bool ok = compare("turned 90 degrees and saved: transform session / jpegtran -perfect",
                      {self, "--rotate", src, ownTurn},
                      {"jpegtran", "-rotate", "90", "-perfect", "-copy", "all", "-outfile", peerTurn, src});
    if (ok) {
        Picture a, b;
        const bool decoded = djpeg(dir, readFile(ownTurn), "", a) && djpeg(dir, readFile(peerTurn), "", b);
        printf("  pixels of the two results: %s\n",
               !decoded ? "not decoded" : a.width == b.width && a.height == b.height && a.px == b.px ? "identical"
                                                                                                    : "different");
    }
    const std::string ownTone = dir.path("own-tone.jpg"), peerTone = dir.path("peer-tone.jpg");
    if (compare("brightness and contrast saved at quality 80: transform session / convert",
                {self, "--tone", src, ownTone},
                {"convert", src, "-brightness-contrast", "40x20", "-quality", "80", peerTone})) {
        Picture a, b;
        if (djpeg(dir, readFile(ownTone), "", a) && djpeg(dir, readFile(peerTone), "", b) && a.width == b.width &&
            a.height == b.height)
            printf("  PSNR between the two results (different formulas): %.1f dB\n", psnr(a, b));
    }
    return 0;
}
