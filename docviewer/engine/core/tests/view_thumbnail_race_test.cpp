// A page view's thumbnail while layout replaces and removes the view, the thumbnail thread gives
// it new pictures and the page strip copies it, all at once: every kept picture has the size of
// the view that keeps it, and each is freed exactly once (the address and leak checkers see a
// picture used after it went, freed twice or lost).
#include "core_fixture.h"
#include "edr_internal.h"
#include "edr_view.h"
#include "bitmap.h"

#include <random>

namespace {

class ViewThumbnailRace : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    }
    void TearDown() override
    {
        Edr_Doc_release(doc);
        CoreEngineTest::TearDown();
    }
    Edr_ViewObject *view(int32_t width, int32_t height)
    {
        auto *v = (Edr_ViewObject *)Pal_Mem_calloc(1, sizeof(Edr_ViewObject));
        v->doc = doc;
        v->rect = {0, 0, width << 16, height << 16};
        return v;
    }
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
};

Bitmap *filled(int32_t w, int32_t h, uint16_t value)
{
    Bitmap *b = nullptr;
    if (Bitmap_create(&b, w, h, 4, 0x10000))
        return nullptr;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            ((uint16_t *)(b->pixels + (size_t)y * b->stride))[x] = value;
    return b;
}

} // namespace

TEST_F(ViewThumbnailRace, RelayoutsRemovalsNewPicturesAndCopiesAtOnce)
{
    int owner = 0;
    // Two page shapes (thumbnails 40 x 60 and 20 x 30) and pictures drawn at other sizes.
    const struct {
        int32_t w, h;
    } pages[] = {{320, 480}, {160, 240}}, drawn[] = {{40, 60}, {20, 30}, {50, 30}, {10, 90}};
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(320, 480), 0, 0, 0, nullptr), 0);
    const int kRounds = 300;
    std::atomic<int> wrongSize{0}, copies{0}, given{0};
    std::atomic<bool> layoutDone{false};
    // The kept picture against its own view, both read under the view lock.
    auto checkKept = [&] {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_find(&e, doc, &owner, 0, 0) != 0)
            return;
        const Bitmap *kept = e->object->thumbnail;
        Rect size;
        if (kept && (!Edr_View_getThumbRect(ctx, e->object, &size) || kept->width != size.x1 || kept->height != size.y1))
            wrongSize++;
        Edr_View_release(e, doc, 0);
    };

    std::thread layout([&] {
        std::mt19937 rng(1);
        for (int i = 0; i < kRounds; i++) {
            // Each relayout after a picture or two was given, so that most have one to hand over.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (given.load() < i && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            const auto &p = pages[rng() % 2];
            if (rng() % 8 == 0) /* the page goes, then comes back */
                Edr_Doc_setView(doc, &owner, 0, 0, nullptr, 0, 0, 0, nullptr);
            Edr_Doc_setView(doc, &owner, 0, 0, view(p.w, p.h), 0, 0, (int)(rng() % 4 == 0), nullptr);
            checkKept();
        }
        layoutDone = true;
    });
    std::thread thumbnails([&] {
        std::mt19937 rng(2);
        for (int i = 0; !layoutDone || i < kRounds; i++) {
            const auto &d = drawn[rng() % 4];
            if (rng() % 6 == 0) { /* the thumbnail taken away */
                Edr_View_setThumbnail(doc, &owner, 0, nullptr);
                continue;
            }
            Bitmap *b = filled(d.w, d.h, (uint16_t)i);
            // A view gone meanwhile leaves the picture with the caller.
            if (b && Edr_View_setThumbnail(doc, &owner, 0, b) != 0)
                Bitmap_destroy(b);
            given++;
        }
    });
    std::thread strip([&] {
        while (!layoutDone) {
            checkKept();
            Bitmap *copy = nullptr;
            if (Edr_View_copyThumbnail(doc, &owner, 0, &copy) == 0) {
                copies++;
                const bool fitted = (copy->width == 40 && copy->height == 60) || (copy->width == 20 && copy->height == 30);
                if (!fitted)
                    wrongSize++;
                Bitmap_destroy(copy);
            }
        }
    });
    layout.join();
    thumbnails.join();
    strip.join();
    EXPECT_EQ(wrongSize.load(), 0) << "a kept picture did not have its view's thumbnail size";

    // Whatever is kept now fits the last view; the view's removal frees it.
    Bitmap *last = filled(10, 90, 7);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, view(160, 240), 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Edr_View_setThumbnail(doc, &owner, 0, last), 0);
    Bitmap *copy = nullptr;
    ASSERT_EQ(Edr_View_copyThumbnail(doc, &owner, 0, &copy), 0);
    EXPECT_EQ(copy->width, 20);
    EXPECT_EQ(copy->height, 30);
    Bitmap_destroy(copy);
    ASSERT_EQ(Edr_Doc_setView(doc, &owner, 0, 0, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Edr_View_copyThumbnail(doc, &owner, 0, &copy), EDR_NO_VIEW);
}
