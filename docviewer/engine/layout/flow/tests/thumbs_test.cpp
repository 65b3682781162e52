// The thumbnail window: which views are asked for and dropped as the visible page moves, with
// and without a limit, and the size limits kept from the settings.
#include "layout_fixture.h"

#include "thumbs.h"

#include <map>

namespace {

class ThumbsTest : public LayoutTest {
protected:
    // n views under owner key 1, ids 0..n-1, as pages of a section.
    void views(int n)
    {
        for (int i = 0; i < n; i++) {
            auto *o = static_cast<Edr_ViewObject *>(Pal_Mem_calloc(1, sizeof(Edr_ViewObject)));
            o->doc = doc;
            int refused = 0;
            ASSERT_EQ(Edr_Doc_setView(doc, (void *)1, i, 0, o, 0, 0, 0, &refused), 0);
            ASSERT_EQ(refused, 0);
        }
    }
    static int record(void *data, const ThumbRequest *r, int mode)
    {
        auto *self = static_cast<ThumbsTest *>(data);
        self->log.push_back((mode == THUMB_DROP ? "-" : mode == THUMB_UPDATE ? "~" : "+") + std::to_string(r->id));
        return 0;
    }
    std::string take()
    {
        std::string s;
        for (const std::string &e : log)
            s += (s.empty() ? "" : " ") + e;
        log.clear();
        return s;
    }
    ThumbWindow window(int limit)
    {
        Config_setInt(ctx, ctx->pal.config, u"Core", u"Drovan_thumbnailsMax", limit, 0);
        ThumbWindow w;
        Thumbs_initWindow(&w, ctx, record, this);
        return w;
    }
    std::vector<std::string> log;
};

TEST_F(ThumbsTest, WindowFollowsTheVisibleView)
{
    views(20);
    ThumbWindow w = window(5);
    EXPECT_EQ(w.limit, 5);
    ASSERT_EQ(Thumbs_setVisibleRange(&w, doc, 10), 0);
    EXPECT_EQ(w.first, 8);
    EXPECT_EQ(w.last, 12);
    EXPECT_EQ(take(), "+8 +9 +10 +11 +12");
    ASSERT_EQ(Thumbs_setVisibleRange(&w, doc, 11), 0);
    EXPECT_EQ(take(), "-8 +13");
    ASSERT_EQ(Thumbs_setVisibleRange(&w, doc, 19), 0);
    EXPECT_EQ(w.first, 15);
    EXPECT_EQ(w.last, 19);
    EXPECT_EQ(take(), "-9 -10 -11 -12 -13 +15 +16 +17 +18 +19");
    // A changed view outside the window of a document not shown is still reported; one inside is.
    EXPECT_EQ(Thumbs_notifyView(&w, doc, (void *)1, 16, 0), 0);
    EXPECT_EQ(Thumbs_notifyView(&w, doc, (void *)1, 3, 1), 0);
    EXPECT_EQ(take(), "+16 ~3");
    EXPECT_EQ(Thumbs_request(&w, doc, 40, THUMB_MAKE), THUMB_NO_VIEW);
    EXPECT_EQ(Thumbs_setVisibleRange(&w, nullptr, 0), 1536);
}

TEST_F(ThumbsTest, FewViewsAndNoLimit)
{
    views(3);
    ThumbWindow w = window(5);
    ASSERT_EQ(Thumbs_setVisibleRange(&w, doc, 0), 0);
    EXPECT_EQ(w.first, 0);
    EXPECT_EQ(w.last, 2);
    EXPECT_EQ(take(), "+0 +1 +2");
    // Without a limit nothing is asked as the view moves, and every changed view is reported.
    ThumbWindow open = window(0);
    ASSERT_EQ(Thumbs_setVisibleRange(&open, doc, 1), 0);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(open.first, -1);
    EXPECT_EQ(Thumbs_notifyView(&open, doc, (void *)1, 2, 0), 0);
    EXPECT_EQ(take(), "+2");
}

TEST_F(ThumbsTest, SizeLimitsFollowTheSettings)
{
    // The engine's start does not make the watcher table yet: the test makes it.
    ASSERT_EQ(Config_initWatchers(ctx), 0);
    ASSERT_EQ(Thumbs_initSettings(ctx), 0);
    ASSERT_NE(ctx->thumbSizes, nullptr);
    EXPECT_EQ(ctx->thumbSizes[0], 32);
    EXPECT_EQ(ctx->thumbSizes[1], 0);
    Config_setInt(ctx, ctx->pal.config, nullptr, u"DispmanthumbMaxSize", 96, 0);
    Config_notify(ctx, nullptr, u"DispmanthumbMaxSize");
    EXPECT_EQ(ctx->thumbSizes[1], 96);
    Thumbs_shutdownSettings(ctx);
    EXPECT_EQ(ctx->thumbSizes, nullptr);
    Config_finalWatchers(ctx);
}

} // namespace
