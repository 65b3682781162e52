#pragma once
// An engine context with a settings store and an image manager, and the helpers the image tests
// share: running the fixture generator and the reference decoders, decoding a file synchronously
// and comparing RGB565 pixels with a reference picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bitmap.h"
#include "config.h"
#include "engine.h"
#include "image.h"
#include "image_internal.h"
#include "imagecache.h"
#include "pal_mem.h"
#include "url.h"
#include "ustring.h"

struct RefPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Reads "W H\n" then RGBA bytes (the generator's .ref files) or a PPM/PGM from djpeg.
bool ImagesTest_readRef(const std::string &file, RefPicture *out);
// The folder where the generator's fixtures are (made once per run); empty when it failed.
const std::string &ImagesTest_fixtureDir();
// Runs a command line; true when it exits with 0.
bool ImagesTest_run(const std::string &command);
std::u16string ImagesTest_fileUrl(const std::string &file);

// Counts pixels whose colour differs by more than one 5/6-bit step, or whose mask differs by more
// than `maskTolerance`. Fully transparent reference pixels only need a zero mask.
int ImagesTest_mismatches(const Bitmap *colour, const Bitmap *mask, const RefPicture &ref, int maskTolerance = 1,
                          std::string *first = nullptr);

class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // (Re)starts the manager with the built-in decoders; flags 1 = synchronous.
    void startManager(uint32_t flags, int threshold = 480, int dynamic = 0);
    void stopManager();
    int load(const std::string &file, Bitmap **colour, Bitmap **mask);
    static bool eventually(const std::function<bool()> &cond, int ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return cond();
    }
    Engine_Context *ctx = nullptr;
    std::string tmp;
};
