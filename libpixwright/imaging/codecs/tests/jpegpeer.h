// Test helpers: generated pictures, the libjpeg-turbo programs as reference peers, and picture
// comparison.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0, channels = 3;   // samples in R, G, B order (or grey)
    std::vector<uint8_t> px;
    uint8_t at(int x, int y, int c) const { return px[((size_t)y * width + x) * channels + c]; }
};

// A photo-like picture: smooth gradients, a few hard edges and some texture, fixed by the seed.
Picture makePicture(int width, int height, int channels, uint32_t seed);

class PeerDir {
public:
    PeerDir();
    ~PeerDir();
    std::string path(const std::string &name) const { return m_dir + "/" + name; }
private:
    std::string m_dir;
};

bool peerToolsPresent();
int runPeer(const std::string &command);   // exit status; the peers run without SIMD
void writePnm(const std::string &path, const Picture &p);
bool readPnm(const std::string &path, Picture &out);
std::vector<uint8_t> readFile(const std::string &path);
void writeFile(const std::string &path, const std::vector<uint8_t> &bytes);

// The bytes written to an engine stream so far (up to its position).
struct ImgStream;
std::vector<uint8_t> streamBytes(ImgStream *s);

// cjpeg with the given options on the picture; empty on failure.
std::vector<uint8_t> cjpeg(const PeerDir &dir, const Picture &p, const std::string &options);
// djpeg with the given options on the JPEG bytes; false on failure.
bool djpeg(const PeerDir &dir, const std::vector<uint8_t> &jpeg, const std::string &options, Picture &out);

int maxDiff(const Picture &a, const Picture &b);
double psnr(const Picture &a, const Picture &b);
// The part (x, y, w, h) of a picture.
Picture crop(const Picture &p, int x, int y, int w, int h);
// BGR or grey rows with a stride into a Picture in R, G, B order.
Picture fromRows(const uint8_t *rows, int width, int height, int stride, int channels);
