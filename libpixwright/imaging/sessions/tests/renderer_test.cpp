// The renderer over a host's lent buffer: dirty rectangles, auto-refresh, releasing by level,
// scrolling with and without back buffer A; and the unchanged-picture copy of the save.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

TEST(Renderer, BindingClipAndDrawingIntoEachBuffer)
{
    PeerDir dir;
    Picture pic = makePicture(400, 300, 3, 43);
    std::string src = dir.path("b.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ImgRenderer *r = s->document->workspace->renderer;

    uint8_t *buffer = nullptr;
    int32_t w = 0, h = 0;
    uint32_t format = 0;
    ASSERT_EQ(ImgRenderer_GetBinding(r, &buffer, &w, &h, &format), 0);
    EXPECT_EQ(buffer, r->display);
    EXPECT_EQ(w, host.desc.width);
    EXPECT_EQ(h, host.desc.height);
    EXPECT_EQ(format, host.desc.format);
    EXPECT_EQ(ImgRenderer_GetBinding(r, &buffer, &w, nullptr, &format), (ImgResult)IMGE_BAD_ARGUMENT);
    EXPECT_EQ(ImgRenderer_GetAutoRefresh(r), 1);
    ASSERT_EQ(s->ops->setAutoRefresh(s, 0), 0);
    EXPECT_EQ(ImgRenderer_GetAutoRefresh(r), 0);
    ASSERT_EQ(s->ops->setAutoRefresh(s, 1), 0);

    // the clip is the rectangle cut to where the picture is shown, whichever side sticks out
    const ImgRect dest = s->document->workspace->view->dest;
    ASSERT_FALSE(ImgRect_IsEmpty(&dest));
    const struct { ImgRect in, out; } clips[] = {
        {{-50, -50, 1000, 1000}, dest},
        {{dest.left + 3, dest.top - 9, dest.left + 20, dest.top + 5}, {dest.left + 3, dest.top, dest.left + 20, dest.top + 5}},
        {{dest.right - 4, dest.bottom - 4, dest.right + 40, dest.bottom + 40}, {dest.right - 4, dest.bottom - 4, dest.right, dest.bottom}},
    };
    for (const auto &c : clips) {
        ASSERT_EQ(ImgRenderer_ClipToView(r, &c.in), 0);
        EXPECT_EQ(r->clip.left, c.out.left);
        EXPECT_EQ(r->clip.top, c.out.top);
        EXPECT_EQ(r->clip.right, c.out.right);
        EXPECT_EQ(r->clip.bottom, c.out.bottom);
    }
    EXPECT_EQ(ImgRenderer_ClipToView(r, nullptr), (ImgResult)IMGE_BAD_ARGUMENT);

    // back buffer A drawn afresh holds what the display shows; B, never made here, is left alone
    ASSERT_TRUE(r->backA);
    const size_t bytes = (size_t)r->rowBytes * r->info.height;
    ASSERT_EQ(ImgRenderer_Draw(r), 0);
    memset(r->backA, 0x5A, bytes);
    ASSERT_EQ(ImgRenderer_DrawIntoA(r), 0);
    EXPECT_EQ(memcmp(r->backA, r->display, bytes), 0);
    ASSERT_FALSE(r->backB);
    EXPECT_EQ(ImgRenderer_DrawIntoB(r), 0);
    EXPECT_FALSE(r->backB);
    s->ops->close(s);
}

TEST(SaveCopy, UnchangedPictureCopiedOrConverted)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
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
    // the other name of the same file was left as it was, not replaced by a copy
    struct stat linkStat;
    ASSERT_EQ(lstat(dir.path("link.jpg").c_str(), &linkStat), 0);
    EXPECT_TRUE(S_ISLNK(linkStat.st_mode));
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

namespace {

// A session's after-draw hook that allocates once while armed; the pool's low-memory handler
// then has the renderer give up what the allocation's level allows, in the middle of a draw.
struct HookedAlloc {
    ImgRenderer *renderer = nullptr;
    ImgPool *pool = nullptr;
    int level = -1;             // < 0: the hook allocates nothing
    int calls = 0;
    bool got = false;
    static void lowMemory(int level, void *arg)
    {
        ImgRenderer_ReleaseByLevel(((HookedAlloc *)arg)->renderer, level);
    }
    static void afterDraw(ImgPixelBuffer *, const ImgRect *, uint32_t, void *user)
    {
        HookedAlloc *h = (HookedAlloc *)user;
        if (h->level < 0 || h->calls++)
            return;
        void *b = ImgPool_Alloc(h->pool, 64 << 20, h->level);
        h->got = b != nullptr;
        ImgPool_Free(h->pool, b);
    }
};
void noAux(void *) {}

TEST(Renderer, BuffersTakenDuringADrawAreNeitherDrawnIntoNorCopied)
{
    PeerDir dir;
    Picture pic = makePicture(400, 300, 3, 44);
    std::string src = dir.path("hooked.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    struct Case {
        const char *name;
        int level;
        std::function<ImgResult(ImgRenderer *)> op;
    } cases[] = {
        {"scroll, A freed", 1, [](ImgRenderer *r) { return ImgRenderer_Scroll(r, 13, 9); }},
        {"scroll, display taken", 0, [](ImgRenderer *r) { return ImgRenderer_Scroll(r, -11, 17); }},
        {"scroll, B freed", 2, [](ImgRenderer *r) { return ImgRenderer_Scroll(r, 5, 5); }},
        {"redraw kept in A, A freed", 1,
         [](ImgRenderer *r) {
             ImgRect d = {20, 30, 200, 250};
             ImgRenderer_ClearDirty(r);
             ImgRenderer_Invalidate(r, &d);
             return ImgRenderer_Refresh(r, IMG_REFRESH_DRAW | IMG_REFRESH_KEEP_A);
         }},
        {"copy from A, display taken", 0,
         [](ImgRenderer *r) {
             ImgRect d = {0, 0, 240, 320};
             ImgRenderer_ClearDirty(r);
             ImgRenderer_Invalidate(r, &d);
             return ImgRenderer_Refresh(r, IMG_REFRESH_FROM_A | IMG_REFRESH_KEEP_A);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e, refEngine;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
        ImgSession *ref = refEngine.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
        ASSERT_TRUE(s && ref);
        TestHost host, refHost;
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        ASSERT_EQ(ref->ops->setDisplay(ref, &refHost.desc), 0);
        ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
        ASSERT_EQ(ref->ops->setZoom(ref, 1000), 0);
        ImgRenderer *r = s->document->workspace->renderer;
        ImgRenderer *rr = ref->document->workspace->renderer;
        ASSERT_TRUE(ImgRenderer_HasBackBuffer(r));

        HookedAlloc hook, plain;
        hook.renderer = r;
        hook.pool = s->document->workspace->pool;
        hook.level = c.level;
        ImgPool_SetLowMemoryHandler(hook.pool, HookedAlloc::lowMemory, noAux, &hook);
        ImgRenderer_SetAfterDrawHook(r, HookedAlloc::afterDraw, &hook);
        ImgRenderer_SetAfterDrawHook(rr, HookedAlloc::afterDraw, &plain);

        EXPECT_EQ(c.op(r), 0);
        EXPECT_EQ(c.op(rr), 0);
        ASSERT_EQ(hook.calls > 0, true);
        // an allocation the engine can do without fails once the renderer has nothing more to
        // give; one the engine needs (level 0) goes through
        EXPECT_EQ(hook.got, c.level == 0);
        EXPECT_EQ(ImgRenderer_HasBackBuffer(r) != 0, c.level >= 2);
        EXPECT_EQ(ImgRenderer_HasBuffer(r) != 0, c.level >= 1);
        // what is shown is the picture as the untroubled renderer shows it
        EXPECT_GT(psnr(host.picture(), refHost.picture()), 40.0);
        // later drawing takes the slower paths and still shows the same
        ImgRenderer_SetAfterDrawHook(r, nullptr, nullptr);
        ImgRenderer_SetAfterDrawHook(rr, nullptr, nullptr);
        EXPECT_EQ(ImgRenderer_Scroll(r, 3, 4), 0);
        EXPECT_EQ(ImgRenderer_Scroll(rr, 3, 4), 0);
        EXPECT_GT(psnr(host.picture(), refHost.picture()), 40.0);
        s->ops->close(s);
        ref->ops->close(ref);
        EXPECT_TRUE(host.lent.empty());
    }
}

} // namespace
