// The deferred image's record: every orientation state's meaning is the table of seen points to
// view points, and turning, mirroring, flipping and cropping are checked against what they must
// do to the picture as seen (a numbered view, turned and cut with plain arithmetic).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imgdeferred.h"
#include "imggeom.h"
#include "imgrotate.h"
#include "imgwhole.h"

#include <stdlib.h>

namespace {

typedef std::vector<std::vector<int>> Grid; // [row][column] of view point numbers

// The picture as seen: each seen pixel holds the number of the view point it shows.
Grid seen(const ImgDeferred &d)
{
    int W = d.width, H = d.height;
    Grid g(H, std::vector<int>(W));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int vx = 0, vy = 0;
            switch (d.orientation) {
            case 0: vx = x; vy = y; break;
            case 1: vx = W - 1 - x; vy = y; break;
            case 2: vx = x; vy = H - 1 - y; break;
            case 3: vx = y; vy = W - 1 - x; break;
            case 4: vx = W - 1 - x; vy = H - 1 - y; break;
            case 5: vx = H - 1 - y; vy = x; break;
            case 6: vx = y; vy = x; break;
            case 7: vx = H - 1 - y; vy = W - 1 - x; break;
            }
            // numbered in nominal picture coordinates, so crops keep their numbers
            g[y][x] = (d.viewY0 + vy) * 1000 + d.viewX0 + vx;
        }
    return g;
}

Grid turnClockwise(const Grid &g)
{
    int H = (int)g.size(), W = (int)g[0].size();
    Grid t(W, std::vector<int>(H));
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < H; ++x)
            t[y][x] = g[H - 1 - x][y];
    return t;
}

Grid mirror(Grid g)
{
    for (auto &row : g)
        std::reverse(row.begin(), row.end());
    return g;
}

Grid flip(Grid g)
{
    std::reverse(g.begin(), g.end());
    return g;
}

ImgDeferred make(int w, int h, int state)
{
    ImgDeferred d = {};
    d.kind = IMG_KIND_DEFERRED;
    d.nominalWidth = d.pictureWidth = w;
    d.nominalHeight = d.pictureHeight = h;
    d.viewX1 = w;
    d.viewY1 = h;
    d.orientation = state;
    ImgDeferred_UpdateSize(&d);
    return d;
}

TEST(ImgDeferred, TurnsMirrorsAndFlipsDoWhatTheyMeanInEveryState)
{
    for (int state = 0; state < 8; ++state) {
        ImgDeferred d = make(7, 4, state);
        Grid before = seen(d);
        for (int quarters = 1; quarters <= 3; ++quarters) {
            ImgDeferred t = d;
            ASSERT_EQ(ImgDeferred_Rotate(&t, 90 * quarters), 0);
            Grid want = before;
            for (int q = 0; q < quarters; ++q)
                want = turnClockwise(want);
            EXPECT_EQ(seen(t), want) << "state " << state << " +" << 90 * quarters;
            ImgDeferred n = d;
            ASSERT_EQ(ImgDeferred_Rotate(&n, -90 * (4 - quarters)), 0);
            EXPECT_EQ(n.orientation, t.orientation);
        }
        ImgDeferred m = d;
        ASSERT_EQ(ImgDeferred_Mirror(&m), 0);
        EXPECT_EQ(seen(m), mirror(before)) << "state " << state;
        ImgDeferred f = d;
        ASSERT_EQ(ImgDeferred_Flip(&f), 0);
        EXPECT_EQ(seen(f), flip(before)) << "state " << state;
        for (int a : {0, 360, 720, -360}) {
            ImgDeferred same = d;
            ASSERT_EQ(ImgDeferred_Rotate(&same, a), 0);
            EXPECT_EQ(same.orientation, state);
        }
        ImgDeferred odd = d;
        EXPECT_EQ(ImgDeferred_Rotate(&odd, 45), IMG_ERR_ARG);
        EXPECT_EQ(odd.orientation, state);
    }
}

TEST(ImgDeferred, CropsSelectWhatIsSeenInEveryState)
{
    struct Rect {
        int x0, y0, x1, y1;
    } const rects[] = {{1, 1, 4, 3}, {0, 0, 2, 1}, {2, 0, 3, 4}};
    for (int state = 0; state < 8; ++state)
        for (const Rect &r : rects) {
            ImgDeferred d = make(9, 6, state);
            ImgRect first = {1, 1, d.width - 1, d.height - 2}; // crop twice: the second starts off a moved view
            ASSERT_EQ(ImgDeferred_SetView(&d, &first), 0);
            Grid before = seen(d);
            ImgRect rect = {r.x0, r.y0, r.x1, r.y1};
            ASSERT_EQ(ImgDeferred_SetView(&d, &rect), 0) << state;
            Grid want;
            for (int y = rect.top; y < rect.bottom; ++y)
                want.emplace_back(before[y].begin() + rect.left, before[y].begin() + rect.right);
            EXPECT_EQ(seen(d), want) << "state " << state << " rect " << r.x0 << "," << r.y0;
        }
    // the worked case: a 640 x 480 picture turned by 90, then cropped
    ImgDeferred d = make(640, 480, 0);
    ASSERT_EQ(ImgDeferred_Rotate(&d, 90), 0);
    EXPECT_EQ(d.width, 480);
    EXPECT_EQ(d.height, 640);
    ImgRect rect = {10, 20, 110, 70};
    ASSERT_EQ(ImgDeferred_SetView(&d, &rect), 0);
    EXPECT_EQ(d.viewX0, 20);
    EXPECT_EQ(d.viewY0, 370);
    EXPECT_EQ(d.viewX1, 70);
    EXPECT_EQ(d.viewY1, 470);
    // outside: refused and unchanged; partly outside: clamped in the caller's rectangle
    ImgRect outside = {500, 0, 600, 10};
    EXPECT_EQ(ImgDeferred_SetView(&d, &outside), IMG_ERR_ARG);
    EXPECT_EQ(d.viewX0, 20);
    ImgRect partly = {-5, -5, 10, 10};
    ASSERT_EQ(ImgDeferred_SetView(&d, &partly), 0);
    EXPECT_EQ(partly.left, 0);
    EXPECT_EQ(partly.top, 0);
    EXPECT_EQ(ImgImage_IsDeferred(&d), 1);
    EXPECT_EQ(ImgImage_IsDeferred(nullptr), 0);
    EXPECT_EQ(ImgDeferred_Mirror(nullptr), IMG_ERR_ARG);
}

TEST(ImgDeferred, ImageOperationsChangeOnlyTheRecord)
{
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    ImgDeferred *d = (ImgDeferred *)calloc(1, sizeof(ImgDeferred));
    *d = make(640, 480, 0);
    d->library = lib;
    ImgImage *img = (ImgImage *)d;
    ASSERT_EQ(ImgImage_Rotate(img, 90, 0, nullptr, nullptr), 0);
    EXPECT_EQ(d->orientation, 3);
    EXPECT_EQ(img->kind, IMG_KIND_DEFERRED);
    ASSERT_EQ(ImgImage_Mirror(img, nullptr, nullptr), 0);
    EXPECT_EQ(d->orientation, 6);
    ASSERT_EQ(ImgImage_Flip(img, nullptr, nullptr), 0);
    EXPECT_EQ(d->orientation, 5);
    ImgRect r = {10, 20, 110, 70};
    ASSERT_EQ(ImgImage_Crop(img, &r, nullptr, nullptr), 0);
    int w = 0, h = 0;
    ImgImage_GetSize(img, &w, &h, nullptr);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    // pixels are needed for these: without deferred decoding they are refused, not guessed
    EXPECT_EQ(ImgImage_Rotate(img, 30, 0, nullptr, nullptr), IMG_ERR_NO_CODEC);
    EXPECT_EQ(ImgImage_Desaturate(img, nullptr, nullptr), IMG_ERR_NO_CODEC);
    ImgImage *out = nullptr;
    EXPECT_EQ(ImgImage_Resize(img, 10, 10, &out, nullptr, nullptr), IMG_ERR_NO_CODEC);
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
}

} // namespace
