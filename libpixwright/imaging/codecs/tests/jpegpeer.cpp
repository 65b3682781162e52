/*
 * Makes repeatable test pictures, runs them through the cjpeg and djpeg programs, and measures how
 * far two pictures differ. A picture travels as a PNM file and a JPEG as a plain file, both under
 * fixed names in a PeerDir, so each call with the same directory overwrites the files of the one
 * before. Both wrappers build a shell command, run it through runPeer and read the output file
 * back only when the exit status is 0. The other functions turn decoder rows and stream contents
 * into the same Picture and byte vector forms, ready to compare.
 */
#include "jpegpeer.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

#include "imgstream.h"

Picture makePicture(int width, int height, int channels, uint32_t seed)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.px.resize((size_t)width * height * channels);
    uint32_t s = seed * 2654435761u + 1;
    // The low bits of such a generator repeat quickly, so bits 16 to 30 are used. One draw is made
    // per sample, so changing the loop order changes every picture.
    auto rnd = [&]() { s = s * 1103515245u + 12345u; return (s >> 16) & 0x7FFF; };
    // Seed 6 gives fx = 0.02 + 6 * 0.01 = 0.08 and fy = 0.03 + 1 * 0.01 = 0.04.
    double fx = 0.02 + (seed % 7) * 0.01, fy = 0.03 + (seed % 5) * 0.01;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double base[3] = {
                128 + 100 * sin(x * fx + y * 0.01),
                128 + 90 * cos(y * fy - x * 0.015),
                128 + 80 * sin((x + y) * 0.02 + seed),
            };
            // Tiles of 23 by 17 pixels, brightened where column plus row is a multiple of 5, which
            // gives diagonal steps: x = 115, y = 0 is tile 5 + 0 and is lit.
            bool edge = ((x / 23) + (y / 17)) % 5 == 0;
            for (int c = 0; c < channels; ++c) {
                double v = base[c] + (edge ? 60 : 0) + (int)(rnd() % 21) - 10;
                // Clamped before the cast, because converting an out-of-range double to uint8_t is
                // undefined; a peak of 228 + 60 + 10 = 298 becomes 255.
                p.px[((size_t)y * width + x) * channels + c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return p;
}

PeerDir::PeerDir()
{
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/pixjpeg-XXXXXX";
    m_dir = mkdtemp(tmpl) ? tmpl : "/tmp";
}

PeerDir::~PeerDir()
{
    std::string cmd = "rm -rf '" + m_dir + "'";
    // After the fallback to plain /tmp the prefix does not match, so the shared directory is never
    // deleted.
    if (m_dir.rfind("/tmp/pixjpeg-", 0) == 0)
        (void)!system(cmd.c_str());
}

bool peerToolsPresent()
{
    return access("/usr/bin/cjpeg", X_OK) == 0 && access("/usr/bin/djpeg", X_OK) == 0 &&
           access("/usr/bin/jpegtran", X_OK) == 0;
}

int runPeer(const std::string &command)
{
    std::string full = "JSIMD_FORCENONE=1 " + command + " 2>/dev/null";
    int rc = system(full.c_str());
    // system returns a wait status, not the exit code: exit 1 arrives as 256 on Linux. A shell
    // ended by a signal gives -1, which callers treat as failure like any nonzero code.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void writePnm(const std::string &path, const Picture &p)
{
    FILE *f = fopen(path.c_str(), "wb");
    fprintf(f, "P%d\n%d %d\n255\n", p.channels == 3 ? 6 : 5, p.width, p.height);
    fwrite(p.px.data(), 1, p.px.size(), f);
    fclose(f);
}

// Skips blanks and # comments, then reads a decimal number and the one character after it. Returns
// 0 when no digit follows.
static int pnm_int(FILE *f)
{
    int c = fgetc(f);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
        if (c == '#')
            while (c != '\n' && c != EOF) c = fgetc(f);
        c = fgetc(f);
    }
    int v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        c = fgetc(f);
    }
    return v;
}

bool readPnm(const std::string &path, Picture &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    if (fgetc(f) != 'P') {
        fclose(f);
        return false;
    }
    int kind = fgetc(f) - '0';
    out.width = pnm_int(f);
    out.height = pnm_int(f);
    // The maximum value is dropped but must be read: this also consumes the single separator,
    // leaving the file at the first sample.
    pnm_int(f);
    out.channels = kind == 6 ? 3 : 1;
    out.px.resize((size_t)out.width * out.height * out.channels);
    size_t got = fread(out.px.data(), 1, out.px.size(), f);
    fclose(f);
    return got == out.px.size();
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<uint8_t> cjpeg(const PeerDir &dir, const Picture &p, const std::string &options)
{
    std::string in = dir.path("in.pnm"), out = dir.path("out.jpg");
    writePnm(in, p);
    // Removes the result of an earlier call, so that it cannot be mistaken for this one's.
    unlink(out.c_str());
    // The options stand unquoted so that the shell splits them into separate switches, as in "-rgb
    // -sample 1x1".
    if (runPeer("cjpeg " + options + " -outfile '" + out + "' '" + in + "'") != 0)
        return {};
    return readFile(out);
}

bool djpeg(const PeerDir &dir, const std::vector<uint8_t> &jpeg, const std::string &options, Picture &out)
{
    std::string in = dir.path("dj.jpg"), res = dir.path("dj.pnm");
    writeFile(in, jpeg);
    unlink(res.c_str());
    if (runPeer("djpeg -pnm " + options + " -outfile '" + res + "' '" + in + "'") != 0)
        return false;
    return readPnm(res, out);
}

int maxDiff(const Picture &a, const Picture &b)
{
    // Samples differ by at most 255, so 1000 marks a shape mismatch.
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
        return 1000;
    int m = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        int d = abs((int)a.px[i] - (int)b.px[i]);
        if (d > m) m = d;
    }
    return m;
}

double psnr(const Picture &a, const Picture &b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.px.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        double d = (double)a.px[i] - b.px[i];
        se += d * d;
    }
    // Identical pictures would divide by zero below; 99 stands for the infinite ratio. An error of
    // 1 in every sample gives about 48.1.
    if (se == 0)
        return 99;
    return 10 * log10(255.0 * 255.0 / (se / a.px.size()));
}

// The rectangle must lie inside the picture, as nothing is clipped.
Picture crop(const Picture &p, int x, int y, int w, int h)
{
    Picture o;
    o.width = w;
    o.height = h;
    o.channels = p.channels;
    o.px.resize((size_t)w * h * p.channels);
    for (int r = 0; r < h; ++r)
        memcpy(&o.px[(size_t)r * w * p.channels], &p.px[((size_t)(y + r) * p.width + x) * p.channels],
               (size_t)w * p.channels);
    return o;
}

Picture fromRows(const uint8_t *rows, int width, int height, int stride, int channels)
{
    Picture o;
    o.width = width;
    o.height = height;
    o.channels = channels;
    o.px.resize((size_t)width * height * channels);
    for (int y = 0; y < height; ++y) {
        // The stride may include padding, which is left out: 5 BGR pixels take 15 bytes of a
        // 16-byte row.
        const uint8_t *r = rows + (size_t)y * stride;
        for (int x = 0; x < width; ++x) {
            if (channels == 3) {
                o.px[((size_t)y * width + x) * 3 + 0] = r[3 * x + 2];
                o.px[((size_t)y * width + x) * 3 + 1] = r[3 * x + 1];
                o.px[((size_t)y * width + x) * 3 + 2] = r[3 * x + 0];
            } else {
                o.px[(size_t)y * width + x] = r[x];
            }
        }
    }
    return o;
}

std::vector<uint8_t> streamBytes(ImgStream *s)
{
    // The position is the length, so it must be taken before the seek to the start.
    int32_t n = ImgStream_Tell(s);
    std::vector<uint8_t> out((size_t)n);
    ImgStream_Seek(s, 0, 0);
    ImgStream_Read(s, out.data(), n);
    return out;
}
