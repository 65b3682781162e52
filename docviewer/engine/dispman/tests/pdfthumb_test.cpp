// Page thumbnails of a real PDF: the thumbnail updater draws each page of a three-page document
// (portrait, landscape, and a page whose media box does not start at the origin) through
// layout's views, and each thumbnail must match poppler's render of the same page scaled to the
// thumbnail's size, and not another page's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "dispman_internal.h"
#include "edr_doc.h"
#include "edr_url.h"
#include "edr_view.h"
#include "engine.h"
#include "drawing_engine_fixture.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_view.h"
#include "pdf_agent.h"
#include "pdfobjects.h"
#include "urlservices.h"

// Qt's keywords last: the engine's records use their names.
#include "psnr565.h"
#include "sandbox.h"
#include "screenshot.h"
#include <QImage>

namespace {

struct Page {
    int x0, y0, w, h; /* media box, points */
    std::string content;
    QRect text; /* the thumbnail's pixels where text lies (none when empty) */
};

std::string makePdf(const std::vector<Page> &pages)
{
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"};
    std::string kids;
    for (const Page &p : pages) {
        const size_t page = objs.size() + 1;
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + std::to_string(p.x0) + " " + std::to_string(p.y0) +
                       " " + std::to_string(p.x0 + p.w) + " " + std::to_string(p.y0 + p.h) +
                       "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
        objs.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return pdfFromObjects(objs);
}

bool eventually(const std::function<bool()> &cond, int ms = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

// The page views' keeper of thumbnails, as a page strip would be.
struct Keeper {
    std::mutex lock;
    std::vector<std::pair<intptr_t, Bitmap *>> thumbs; /* by the view's owner key */

    static int setThumbnail(void *data, Edr_Doc *, intptr_t view1, intptr_t, Bitmap *b)
    {
        auto *self = static_cast<Keeper *>(data);
        std::lock_guard<std::mutex> g(self->lock);
        for (auto &t : self->thumbs)
            if (t.first == view1) {
                Bitmap_destroy(t.second);
                t.second = b;
                return 0;
            }
        if (b)
            self->thumbs.push_back({view1, b});
        return 0;
    }
    Bitmap *of(intptr_t view1)
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto &t : thumbs)
            if (t.first == view1)
                return t.second;
        return nullptr;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return thumbs.size();
    }
    ~Keeper()
    {
        for (auto &t : thumbs)
            Bitmap_destroy(t.second);
    }
};

class PdfThumbTest : public SandboxedTest, public TestEngine {
protected:
    void SetUp() override
    {
        Web_installUrlServices();
        EngineSetup setup = EngineSetup_drawing(DISPMAN_TEST_FONT_FOLDER, pathUtf16(DISPMAN_TEST_IMAGE_DATA), u"ZQKPDFTHUMB");
        setup.install.push_back(EngineSetup_installs(Dispman_installEngineModule));
        setup.install.push_back(EngineSetup_installs(Pdf_installAgent));
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_NE(ctx->pal.config, nullptr);
        ASSERT_NE(ctx->dispman, nullptr);
        Dispman_ViewOps ops = {};
        ops.data = &keeper;
        ops.getBounds = LayoutView_getBounds;
        ops.render = LayoutView_render;
        ops.background = LayoutView_background;
        ops.setThumbnail = Keeper::setThumbnail;
        Dispman_setViewOps(ctx, &ops);
    }
    void TearDown() override
    {
        if (ctx && ctx->dispman)
            Dispman_setViewOps(ctx, nullptr);
        if (doc)
            Edr_Doc_release(doc);
        stopEngine();
        Web_removeUrlServices();
    }
    void openAndLayOut(const std::string &bytes)
    {
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        const Edr_AgentOps *ops = nullptr;
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if (e->ops.open == Pdf_agentOpen)
                ops = &e->ops;
        ASSERT_NE(ops, nullptr);
        Edr_Doc_setAgent(doc, ops);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/pdf", "test.pdf", &s), 0);
        ASSERT_EQ(ops->open(ctx, ops, nullptr, s, doc, root), 0);
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);
    }

    Edr_Doc *doc = nullptr;
    Keeper keeper;
};

QImage imageOf(const Bitmap *b)
{
    return QImage(b->pixels, b->width, b->height, b->stride, QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(PdfThumbTest, EachPagesThumbnailMatchesPopplersRenderOfThatPage)
{
    const std::vector<Page> pages = {
        {0, 0, 612, 792,
         "1 0 0 rg 60 560 300 180 re f 0 0 1 rg 300 80 250 260 re f "
         "0 0 0 rg BT /F1 90 Tf 70 400 Td (ONE) Tj ET",
         QRect(0, 50, 80, 18)},
        {0, 0, 792, 612,
         "0 0.6 0 rg 0 0 792 150 re f 1 0.8 0 rg 500 300 250 250 re f "
         "0 0 0 rg BT /F1 110 Tf 60 320 Td (TWO) Tj ET",
         QRect(0, 30, 75, 22)},
        // A media box away from the origin: the page shows (100, 100)-(460, 460) only.
        {100, 100, 360, 360,
         "0.5 0 0.5 rg 100 100 180 180 re f 0 0.7 0.7 rg 280 280 180 180 re f "
         "0 0 0 rg 0 0 100 800 re f",
         QRect()},
    };
    const std::string bytes = makePdf(pages);
    openAndLayOut(bytes);
    const std::string pdf = sandbox.path("/three.pdf").toStdString();
    std::ofstream(pdf, std::ios::binary) << bytes;

    // The layout is settled; each page view asks for its thumbnail.
    Dispman *dm = Dispman_get(ctx);
    Edr_postDocNote(ctx, EDR_NOTE_IDLE, doc, 0);
    ASSERT_TRUE(eventually([&] {
        Pal_Mutex_lock(&dm->thumbMutex);
        const bool idle = dm->idleDoc == doc;
        Pal_Mutex_unlock(&dm->thumbMutex);
        return idle;
    }));
    std::vector<intptr_t> owners;
    for (int p = 0; p < (int)pages.size(); p++) {
        void *owner = nullptr;
        intptr_t id = 0;
        ASSERT_EQ(Edr_View_getKeysByIndex(&owner, &id, doc, p), 0) << "page " << p + 1 << " has a view";
        owners.push_back((intptr_t)owner);
        const Dispman_ViewKeys keys = {doc, (intptr_t)owner, id};
        Dispman_addThumbnailRequest(dm, &keys, DISPMAN_THUMB_PAGE);
    }
    ASSERT_TRUE(eventually([&] { return keeper.count() == pages.size(); }));

    std::vector<QImage> ours, refs;
    for (size_t p = 0; p < pages.size(); p++) {
        const Bitmap *t = keeper.of(owners[p]);
        ASSERT_NE(t, nullptr);
        // An eighth of the page's CSS pixels (96 a inch, 72 points an inch).
        EXPECT_NEAR(t->width, pages[p].w * 96 / 72 / 8, 1) << "page " << p + 1;
        EXPECT_NEAR(t->height, pages[p].h * 96 / 72 / 8, 1) << "page " << p + 1;
        ours.push_back(imageOf(t));
        saveScreenshot(ours.back(), QString("dispman_pdf_thumb_%1").arg(p + 1));
        const std::string out = sandbox.path(QString("/poppler%1").arg(p + 1)).toStdString();
        const std::string cmd = "pdftoppm -f " + std::to_string(p + 1) + " -l " + std::to_string(p + 1) +
                                " -singlefile -png -scale-to-x " + std::to_string(t->width) + " -scale-to-y " +
                                std::to_string(t->height) + " " + pdf + " " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        refs.push_back(QImage(QString::fromStdString(out + ".png")).convertToFormat(QImage::Format_RGB32));
        ASSERT_EQ(refs.back().size(), ours.back().size()) << "page " << p + 1;
    }
    // Text is drawn with the engine's stand-in faces, whose glyphs at these few pixels differ
    // from poppler's: the score leaves the text out, and the text's ink is compared instead.
    auto ink = [](const QImage &im, const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); y++)
            for (int x = r.left(); x <= r.right(); x++)
                n += qGray(im.pixel(x, y)) < 128;
        return n;
    };
    for (size_t p = 0; p < pages.size(); p++) {
        std::vector<QRect> masks;
        if (!pages[p].text.isEmpty()) {
            masks.push_back(pages[p].text);
            const int want = ink(refs[p], pages[p].text);
            EXPECT_GT(want, 40);
            EXPECT_NEAR(ink(ours[p], pages[p].text), want, want / 4) << "page " << p + 1;
        }
        const double score = psnr565(ours[p], refs[p], masks);
        RecordProperty("page" + std::to_string(p + 1) + "_psnr", std::to_string(score));
        EXPECT_GT(score, 25.0) << "page " << p + 1;
        // A thumbnail one pixel off (drawn a pixel low it scores about 22), or of another page,
        // scores far lower: the comparison sees
        // where and which page was drawn.
        const QImage down = ours[p].copy(0, -1, ours[p].width(), ours[p].height());
        EXPECT_LT(psnr565(down, refs[p], masks), 24.0) << "page " << p + 1;
        const size_t other = (p + 1) % pages.size();
        EXPECT_LT(psnr565(ours[p], refs[other].scaled(ours[p].size()), masks), 20.0) << "page " << p + 1;
    }
}
