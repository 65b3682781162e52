// One path per colour: shared paths, paint order (reverse of first use) and a stop request.
#include <gtest/gtest.h>

#include "bitmap.h"
#include "colourpaths.h"
#include "edr_types.h"
#include "pal_thread.h"

namespace {

const int kSize = 16;
const uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF;

struct Canvas {
    Bitmap *bitmap = nullptr;
    Surface *surface = nullptr;
    Canvas()
    {
        EXPECT_EQ(Bitmap_create(&bitmap, kSize, kSize, 4, 0x10000), 0); /* the screen's 5-6-5 */
        EXPECT_EQ(Surface_createForBitmap(nullptr, &surface, bitmap), 0);
        Surface_fill(surface, 6, 0xFFFFFF, 255);
    }
    ~Canvas()
    {
        Surface_destroy(surface);
        Bitmap_destroy(bitmap);
    }
    // The 5-6-5 pixel at column x, row y from the top.
    uint32_t at(int x, int y) const
    {
        const uint8_t *p = bitmap->pixels + (size_t)y * bitmap->stride + (size_t)x * 2;
        return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    }
};

// A square of whole pixels: columns x0..x1, rows y0..y1 from the top (the path's y grows upward).
void addSquare(ColourPathEntry *e, int x0, int y0, int x1, int y1)
{
    Rect r{x0, kSize - y1, x1, kSize - y0};
    ASSERT_EQ(Path_addRect(e->path, &r), 0);
}

TEST(ColourPathsTest, SameColourSharesAPathAlphaApart)
{
    ColourPathEntry *list = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
    const uint8_t red[4] = {255, 0, 0, 255}, redHalf[4] = {255, 0, 0, 128};
    ASSERT_EQ(ColourPaths_get(&list, red, &a), 0);
    ASSERT_EQ(ColourPaths_get(&list, red, &b), 0);
    ASSERT_EQ(ColourPaths_get(&list, redHalf, &c), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(list, c); /* new entries at the head */
    EXPECT_EQ(list->next, a);
    EXPECT_EQ(a->next, nullptr);
    ColourPaths_destroy(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(ColourPathsTest, PaintsEachColourInReverseOfFirstUse)
{
    Canvas canvas;
    ColourPathEntry *list = nullptr, *e = nullptr;
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
    // Red first, then green, then blue, each overlapping the one before; a second red piece apart.
    ASSERT_EQ(ColourPaths_get(&list, red, &e), 0);
    addSquare(e, 0, 0, 8, 8);
    ASSERT_EQ(ColourPaths_get(&list, green, &e), 0);
    addSquare(e, 4, 4, 12, 12);
    ASSERT_EQ(ColourPaths_get(&list, blue, &e), 0);
    addSquare(e, 6, 6, 16, 16);
    ASSERT_EQ(ColourPaths_get(&list, red, &e), 0);
    addSquare(e, 12, 0, 16, 4);
    DrawTarget t{canvas.surface, nullptr, 0, 0};
    ASSERT_EQ(ColourPaths_paint(nullptr, list, nullptr, &t), 0);
    // Blue paints first, then green, then red: red is on top where all three meet.
    EXPECT_EQ(canvas.at(1, 1), kRed);
    EXPECT_EQ(canvas.at(7, 7), kRed);
    EXPECT_EQ(canvas.at(10, 10), kGreen);
    EXPECT_EQ(canvas.at(14, 14), kBlue);
    EXPECT_EQ(canvas.at(14, 1), kRed);
    EXPECT_EQ(canvas.at(1, 14), kWhite);
    ColourPaths_destroy(&list);
}

TEST(ColourPathsTest, StopRequestLeavesTheRestUnpainted)
{
    Canvas canvas;
    ColourPathEntry *list = nullptr, *e = nullptr;
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    ASSERT_EQ(ColourPaths_get(&list, red, &e), 0);
    addSquare(e, 0, 0, 4, 4);
    ASSERT_EQ(ColourPaths_get(&list, green, &e), 0);
    addSquare(e, 8, 8, 12, 12);
    struct Run {
        ColourPathEntry *list;
        Surface *surface;
        int rc;
    } run{list, canvas.surface, -1};
    // The stop flag belongs to the painting thread: it asks itself to stop, then paints.
    Pal_Thread *thread = nullptr;
    ASSERT_EQ(Pal_Thread_create(nullptr, &thread, 1,
                                [](void *arg) {
                                    auto *r = static_cast<Run *>(arg);
                                    Pal_Thread_requestStop(Pal_Thread_self());
                                    DrawTarget t{r->surface, nullptr, 0, 0};
                                    r->rc = ColourPaths_paint(nullptr, r->list, nullptr, &t);
                                },
                                &run, "colourPaths", 1 << 20),
              0);
    ASSERT_EQ(Pal_Thread_join(thread), 0);
    int rc = run.rc;
    EXPECT_EQ(rc, EDR_STOPPED);
    EXPECT_EQ(canvas.at(1, 1), kWhite);
    EXPECT_EQ(canvas.at(9, 9), kWhite);
    ColourPaths_destroy(&list);
}

} // namespace
