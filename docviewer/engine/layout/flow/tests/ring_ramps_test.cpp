// Shaded fills made of rectangular rings (the Office agents' fills from a point or from the outline
// in): the fill layout makes for a box, drawn by the display's gradient generator, puts the ramp's
// start at the ring centre the record names and its end at the half extents, on boxes that are
// neither square nor at the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap.h"
#include "flow_path.h"
#include "gradient.h"
#include "shapeitems.h"

namespace {

enum { PIXEL = 2048 }; /* layout units a pixel: 1/32 inch */

// A gradient record: kind and geometry (box units, y down from the top) in the header, then two
// stops running from transparent to opaque, so an alpha bitmap shows the ramp's index.
struct RingWords {
    uint32_t w[13];
    RingWords(uint32_t kind, int32_t cx, int32_t cy, int32_t rx, int32_t ry)
    {
        const uint32_t head[13] = {1, 0, kind, (uint32_t)cx, (uint32_t)cy, (uint32_t)rx, (uint32_t)ry, 0,
                                   2, 0, 0x00000000, 0x10000, 0xFF000000};
        memcpy(w, head, sizeof head);
    }
};

} // namespace

TEST(RingRampTest, RingsStandAboutTheirCentreOutToTheirExtents)
{
    struct Case {
        const char *what;
        int32_t cx, cy, rx, ry; /* 16.16 box units */
    } cases[] = {
        {"from the middle to the edges", 0x8000, 0x8000, 0x8000, 0x8000},
        {"from the top left corner to the far sides", 0, 0, 0x10000, 0x10000},
        {"from a point low on the left", 0x4000, 0xC000, 0xC000, 0xC000},
        {"from the bottom right corner", 0x10000, 0x10000, 0x10000, 0x10000},
    };
    // A box 60 by 24 pixels, its bottom left corner at (10, 6), y up.
    const Rect box{10 * PIXEL, 6 * PIXEL, 70 * PIXEL, 30 * PIXEL};
    const double bx0 = 10, by0 = 6, bw = 60, bh = 24;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RingWords words(3, c.cx, c.cy, c.rx, c.ry);
        uintptr_t fill = 0;
        ASSERT_EQ(Layout_makeGradientFill(words.w, &box, &fill), 0);
        ASSERT_NE(fill, 0u);
        const Gradient *g = reinterpret_cast<const Gradient *>(fill);
        EXPECT_EQ(g->kind, GRADIENT_RECTANGULAR);
        EXPECT_TRUE(g->transparent);
        const Matrix m{g->matrix.a / PIXEL, g->matrix.b / PIXEL, g->matrix.c / PIXEL,
                       g->matrix.d / PIXEL, g->matrix.tx / PIXEL, g->matrix.ty / PIXEL};
        Bitmap *b = nullptr;
        ASSERT_EQ(Bitmap_create(&b, 80, 40, 0, 100), 0);
        GradientFill(b, &m, 0, 0, g->ramp, 0, 0, 1);
        // Where the ramp stands at each pixel centre inside the box: the larger of the distances
        // across and up from the centre, each over its own extent.
        const double cx = bx0 + bw * c.cx / 65536.0, cy = by0 + bh - bh * c.cy / 65536.0;
        const double rx = bw * c.rx / 65536.0, ry = bh * c.ry / 65536.0;
        int worst = 0;
        for (int y = 6; y < 30; y++)
            for (int x = 10; x < 70; x++) {
                const double t = std::min(1.0, std::max(std::fabs(x + 0.5 - cx) / rx, std::fabs(y + 0.5 - cy) / ry));
                const int want = int(std::lround(255 * t));
                const int got = b->pixels[intptr_t(b->height - 1 - y) * b->stride + x];
                worst = std::max(worst, std::abs(want - got));
            }
        // A pixel of offset moves the ramp by at most 255 / 18 here; a centre taken from the
        // wrong side, a ring centre at a corner of the extents or swapped extents move it by a
        // quarter of the ramp or more.
        EXPECT_LE(worst, 16);
        Bitmap_destroy(b);
        Layout_freeGradientFill(fill);
    }
}
