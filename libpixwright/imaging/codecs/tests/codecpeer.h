// Test helpers for the codec tables: running the reference programs (PIL, ImageMagick, netpbm,
// libpng and libjpeg tools), decoding a whole picture through a table into R, G, B, and
// writing one through a table from R, G, B.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "imgcodec.h"
#include "jpegpeer.h"

// Runs a shell command with its errors discarded; the exit status.
int sh(const std::string &command);
bool havePil();
// PIL's reading of a picture file as 8-bit R, G, B (or grey with grey=true).
bool pilDecode(const std::string &path, Picture &out, bool grey = false);

struct Decoded {
    int rc = 0;                     // first failure, 0 when the picture came through
    ImgBitmapHeader header{};
    std::vector<uint8_t> palette;   // 4-byte entries as the table gave them
    std::vector<uint8_t> rows;      // as delivered, in delivery order
    std::vector<int> firstRows;     // firstRow reported by each call
    Picture rgb;                    // top row first, R, G, B
};

struct DecodeOptions {
    int boxW = 0, boxH = 0;         // setOutputSize when both are non-zero
    bool rgbOrder = false;
    bool bottomUp = false;          // rows arrive bottom row first (BMP)
    int passes = 1;                 // every pass decodes all rows again into the same rows
};

Decoded decodeBytes(ImgCodec *codec, const std::vector<uint8_t> &file, const DecodeOptions &o = DecodeOptions());

// ImageMagick's reading of a picture file as 8-bit R, G, B: the reference for run-length BMP,
// where PIL drops delta codes and absolute-run padding.
bool magickDecode(const std::string &path, Picture &out);
// A picture in the codec interface's rows (B, G, R, padded to 4, top row first).
std::vector<uint8_t> toRows(const Picture &p, int bitsPerPixel);
