#pragma once
// A 240x320 RGB565 screen for drawing tests across the viewer's libraries: the bitmap the
// renderer draws into, white at the start, and its pixels read back as 0xRRGGBB with the 565
// channels widened (y from the top).
#include "bitmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TestScreen565 {
    static constexpr int W = 240, H = 320;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(size_t(W) * H, 0xFFFF);
    Bitmap bitmap{};
    TestScreen565()
    {
        bitmap.width = W;
        bitmap.height = H;
        bitmap.stride = W * 2;
        bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
        bitmap.format = 4;
        bitmap.unitScale = 0x10000;
    }
    uint32_t rgb(int x, int y) const
    {
        const uint16_t p = pixels[size_t(y) * W + size_t(x)];
        const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
};
