// The renderer over a host's lent buffer: dirty rectangles, auto-refresh, releasing by level,
// scrolling with and without back buffer A; and the unchanged-picture copy of the save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "codecpeer.h"
#include "imgsave.h"
#include "testhost.h"

namespace {

TEST(Renderer, DirtyRectanglesAutoRefreshAndLevels)
{
    PeerDir dir;
    Picture pic = makePicture(400, 300, 3, 41);
    std::string src = dir.path("r.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ImgRenderer *r = s->document->workspace->renderer;
    EXPECT_TRUE(ImgRenderer_HasBuffer(r));
    EXPECT_TRUE(ImgRenderer_HasBackBuffer(r));

    ImgRenderer_ClearDirty(r);
    ImgRect a = {0, 0, 10, 10}, b = {100, 100, 110, 110}, c = {200, 200, 210, 210}, d = {5, 5, 20, 20};
    ImgRenderer_Invalidate(r, &a);
    ImgRenderer_Invalidate(r, &b);
    ASSERT_TRUE(r->dirty[0] && r->dirty[1]);
    ImgRenderer_Invalidate(r, &c);   // replaces the second
    EXPECT_EQ(r->dirty[1]->left, 200);
    ImgRenderer_Invalidate(r, &d);   // overlaps the first: merged
    EXPECT_EQ(r->dirty[0]->right, 20);
    EXPECT_EQ(r->dirty[0]->left, 0);

    // without auto-refresh nothing is shown; switching it back shows the whole display again
    ASSERT_EQ(s->ops->setAutoRefresh(s, 0), 0);
    int shown = host.shown;
    ImgRenderer_Refresh(r, 1);
    EXPECT_EQ(host.shown, shown);
    ASSERT_EQ(s->ops->setAutoRefresh(s, 1), 0);
    EXPECT_GT(host.shown, shown);

    // scrolling by the whole display width redraws instead of copying; both show the same
    ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
    ASSERT_EQ(ImgRenderer_Scroll(r, 10, 0), 0);
    Picture fast = host.picture();
    ASSERT_EQ(ImgRenderer_Scroll(r, -10, 0), 0);
    ImgRenderer_ReleaseByLevel(r, 1);
    EXPECT_FALSE(ImgRenderer_HasBackBuffer(r));
    EXPECT_TRUE(ImgRenderer_HasBuffer(r));
    ASSERT_EQ(ImgRenderer_Scroll(r, 10, 0), 0);
    EXPECT_GT(psnr(host.picture(), fast), 40.0);
    ImgRenderer_ReleaseByLevel(r, 0);
    EXPECT_FALSE(ImgRenderer_HasBuffer(r));
    // without a held buffer a refresh borrows one for the rectangle
    ImgRenderer_ClearDirty(r);
    ImgRect all = {0, 0, 240, 320};
    ImgRenderer_Invalidate(r, &all);
    EXPECT_EQ(ImgRenderer_Refresh(r, 1), 0);
    EXPECT_GT(psnr(host.picture(), fast), 40.0);
    EXPECT_TRUE(host.lent.empty());
    s->ops->close(s);
    EXPECT_TRUE(host.lent.empty());
}

TEST(SaveCopy, UnchangedPictureCopiedOrConverted)
{
    if (!havePil())
        GTEST_SKIP();
    PeerDir dir;
    Picture pic = makePicture(40, 30, 3, 42);
    std::string src = dir.path("Photo.jpg");
    std::vector<uint8_t> bytes = cjpeg(dir, pic, "-quality 85");
    writeFile(src, bytes);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
    ASSERT_TRUE(s);
    ImgWorkspace *ws = s->document->workspace;
    struct { std::string target; bool written; bool sameBytes; } cases[] = {
        {src, false, true},                        // the same name: nothing written
        {dir.path("link.jpg"), false, true},       // another name of the same file
        {dir.path("photo.JPG"), true, true},       // another file on Linux: copied byte for byte
        {dir.path("photo.png"), true, false},      // converted
    };
    ASSERT_EQ(symlink(src.c_str(), dir.path("link.jpg").c_str()), 0);
    for (const auto &c : cases) {
        ImgSaveJob job = {};
        struct stat before;
        bool existed = stat(c.target.c_str(), &before) == 0;
        ASSERT_EQ(ImgSave_CopyOrConvert(ws->library, ws->pool, ws->view, c.target.c_str(), 90, 40, 30, 24, nullptr,
                                        nullptr, &job), 0) << c.target;
        ImgSave_Release(&job);
        EXPECT_EQ(!existed && ImgFile_Exists(c.target.c_str()), c.written) << c.target;
        if (c.sameBytes) {
            EXPECT_EQ(readFile(c.target), bytes) << c.target;
        }
        EXPECT_FALSE(ImgFile_Exists((c.target + ".tmp").c_str()));
        // the view follows the saved picture
        ImgView_Reload(ws->view, src.c_str(), 0);
    }
    Picture png;
    ASSERT_TRUE(pilDecode(dir.path("photo.png"), png));
    Picture ref;
    ASSERT_TRUE(djpeg(dir, bytes, "", ref));
    EXPECT_GT(psnr(png, ref), 40.0);
    s->ops->close(s);
}

} // namespace

namespace {

TEST(Renderer, TightBudgetDropsBackBuffersNotThePicture)
{
    PeerDir dir;
    Picture pic = makePicture(400, 300, 3, 43);
    std::string src = dir.path("tight.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    TestEngine roomy, tight;
    tight.settings.budgetKb = 64;
    ASSERT_EQ(ImgEngine_SetMemoryBudget(tight.ctx, &tight.settings), 0);
    ImgSession *a = roomy.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
    ImgSession *b = tight.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
    ASSERT_TRUE(a && b);
    TestHost ha, hb;
    ASSERT_EQ(a->ops->setDisplay(a, &ha.desc), 0);
    ASSERT_EQ(b->ops->setDisplay(b, &hb.desc), 0);
    EXPECT_TRUE(ImgRenderer_HasBackBuffer(a->document->workspace->renderer));
    EXPECT_FALSE(ImgRenderer_HasBackBuffer(b->document->workspace->renderer));
    for (ImgSession *s : {a, b}) {
        s->ops->setZoom(s, 1000);
        s->ops->control(s, IMG_VIEW_KEY_DOWN, nullptr);
        s->ops->control(s, IMG_VIEW_KEY_RIGHT, nullptr);
    }
    EXPECT_GT(psnr(ha.picture(), hb.picture()), 40.0);
    a->ops->close(a);
    b->ops->close(b);
}

TEST(Renderer, RedrawShowsThePictureAsItWas)
{
    // a whole redraw shows the same screen again: the after-draw hooks (the transform session's
    // tone, the effects session's previews) run on pixels drawn afresh, not on what is shown
    PeerDir dir;
    Picture pic = makePicture(64, 48, 3, 23);
    std::string src = dir.path("redraw.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    struct Case {
        const char *name;
        uint32_t classId;
        std::function<void(ImgSession *)> edit;
    } cases[] = {
        {"brightness", (uint32_t)IMG_CLASS_TRANSFORM,
         [](ImgSession *s) { ASSERT_EQ(((const ImgTransformOps *)s->ops)->setBrightness(s, 80), 0); }},
        {"contrast", (uint32_t)IMG_CLASS_TRANSFORM,
         [](ImgSession *s) { ASSERT_EQ(((const ImgTransformOps *)s->ops)->setContrast(s, 70), 0); }},
        {"negative", (uint32_t)IMG_CLASS_EFFECTS,
         [](ImgSession *s) {
             ASSERT_EQ(chooseEffect(s, 3), 0);
             ASSERT_EQ(((const ImgEffectsOps *)s->ops)->apply(s), 0);
         }},
        {"negative tried", (uint32_t)IMG_CLASS_EFFECTS,
         [](ImgSession *s) { ASSERT_EQ(chooseEffect(s, 3), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        ImgSession *s = e.open(c.classId, src.c_str());
        ASSERT_TRUE(s);
        TestHost host;
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        Picture plain = host.picture();
        c.edit(s);
        Picture shown = host.picture();
        EXPECT_FALSE(shown.px == plain.px);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
            EXPECT_TRUE(host.picture().px == shown.px) << "redraw " << i;
        }
        s->ops->close(s);
    }
}

} // namespace
