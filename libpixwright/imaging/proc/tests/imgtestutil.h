// Shared by the image library's tests: pictures into images and back (top-down, rows packed),
// noise pictures, and the numpy reference run over a picture.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imgimage.h"
#include "jpegpeer.h"

inline ImgImage *imageFrom(ImgLibrary *lib, const std::vector<uint8_t> &pic, int w, int h, int bpp, int tile)
{
    ImgImage *img = nullptr;
    EXPECT_EQ(ImgImage_Create(lib, w, h, bpp, 100, 100, tile, 1, &img), 0);
    ImgRect all = {0, 0, w, h};
    EXPECT_EQ(ImgImage_CopyRect(img, &all, const_cast<uint8_t *>(pic.data()), w * bpp / 8, 0, 1), 1);
    return img;
}

inline std::vector<uint8_t> imagePixels(ImgImage *img)
{
    std::vector<uint8_t> p((size_t)img->width * img->height * img->bpp / 8);
    ImgRect all = {0, 0, img->width, img->height};
    EXPECT_EQ(ImgImage_CopyRect(img, &all, p.data(), img->width * img->bpp / 8, 1, 1), 1);
    return p;
}

inline std::vector<uint8_t> noisePicture(size_t bytes, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(bytes);
    for (uint8_t &b : p)
        b = (uint8_t)rng();
    return p;
}

// Writes the 24-bit picture to the folder and runs the reference script over it; its results
// land in the same folder under the operations' names.
inline bool runWholeReference(const PeerDir &dir, const std::vector<uint8_t> &pic, int w, int h)
{
    writeFile(dir.path("in"), pic);
    return runPeer(std::string("/usr/bin/python3 '") + TEST_SOURCE_DIR + "/whole_reference.py' " + std::to_string(w) + " " +
                   std::to_string(h) + " '" + dir.path("in") + "' '" + dir.path("") + "'") == 0;
}
