// The page strip on a started engine shows the thumbnails the display manager's thumbnail thread
// drew and each page view keeps: a PDF of three pages, each a colour of its own, is opened, the
// strip fills as the thumbnails arrive, and a page view given another thumbnail shows that one in
// the strip once the strip asks again.
#include <vector>

#include "bitmap.h"
#include "edr_view.h"
#include "ui/ui_pagestrip.h"
#include "ui/ui_pullupbar.h"
#include "pdfobjects.h"

#include "app_screen_fixture.h"
#include "pal_mem.h"
#include "ui/ui_skin.h"
#include "tree_pixels.h"

namespace {

// Pages of 200 x 260 points, each filled with its colour (0xRRGGBB).
std::string colouredPdf(const std::vector<uint32_t> &colours)
{
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (size_t i = 0; i < colours.size(); i++)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(colours.size()) + " >>");
    for (size_t i = 0; i < colours.size(); i++) {
        char content[96];
        snprintf(content, sizeof content, "%d %d %d rg 0 0 200 260 re f", (int)(colours[i] >> 16 & 255) / 255,
                 (int)(colours[i] >> 8 & 255) / 255, (int)(colours[i] & 255) / 255);
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 260] /Contents " + std::to_string(4 + 2 * i) +
                       " 0 R >>");
        objs.push_back("<< /Length " + std::to_string(strlen(content)) + " >>\nstream\n" + content + "\nendstream");
    }
    return pdfFromObjects(objs);
}

struct StripThumbs : AppScreenTest {
    // The pull-up bar that holds the strip is drawn from the skin.
    void SetUp() override
    {
        AppScreenTest::SetUp();
        if (!app)
            return;
        // A skin without pictures: the bar's boxes are drawn in its tones.
        skin = (UiSkin *)Pal_Mem_calloc(1, sizeof(UiSkin));
        ASSERT_NE(skin, nullptr);
        skin->tree = app->uiTree;
        skin->unitScale = 0x10000;
        for (int i = 0; i < 256; i++) {
            skin->render.dark[i] = (uint8_t)(i / 2);
            skin->render.bright[i] = 255;
        }
        app->skin = skin;
    }
    void TearDown() override
    {
        AppScreenTest::TearDown();
        UiSkin_destroy(skin);
    }
    UiSkin *skin = nullptr;
    UiPageStrip *strip() const { return app->docView ? app->docView->strip : nullptr; }
    bool stripHas(int32_t page) const
    {
        if (!strip())
            return false;
        for (const UiPageStripThumb &t : strip()->thumbs)
            if (t.page == page && t.pixels)
                return true;
        return false;
    }
    // The middle of page p's thumbnail on the screen.
    void middleOf(int32_t page, int *x, int *y) const
    {
        int centre = 0;
        int32_t scale = 0;
        UiPageStrip_place(strip(), page, &centre, &scale);
        *x = strip()->x + centre;
        *y = strip()->y + UI_STRIP_HEIGHT / 2;
    }
};

// The page's colour, or (on the current page) that colour under the strip's translucent box of
// the part on the screen.
bool showsColour(uint16_t pixel, uint32_t rgb, bool current)
{
    const uint16_t plain = Ui_rgb565(rgb);
    return pixel == plain || (current && pixel == Ui_blend565(plain, Ui_rgb565(UI_STRIP_BOX_RGB), UI_STRIP_BOX_OPACITY));
}

} // namespace

TEST_F(StripThumbs, TheStripShowsTheThumbnailsThePageViewsKeep)
{
    const std::vector<uint32_t> colours = {0xff0000, 0x00ff00, 0x0000ff};
    ASSERT_NO_FATAL_FAILURE(show(file("colours.pdf", colouredPdf(colours))));
    Edr_Doc *doc = app->documents->doc;
    // The strip stands in the pull-up bar's panel, which a tap on its handle brings up.
    ASSERT_TRUE(runUntil([&] { return app->docView && app->docView->pullUp; })) << "no pull-up bar";
    UiPullUpBar_show(app->docView->pullUp, 1);
    ASSERT_TRUE(runUntil([&] {
        UiTree_animate(app->uiTree, 1, 40); /* the panel slides up, a step a tick */
        return strip() && stripHas(0) && stripHas(1) && stripHas(2);
    }))
        << "the strip never got every page's thumbnail";

    // Each page view keeps the thumbnail the thumbnail thread drew: an eighth of the page's size
    // (200 x 260 points are 266 x 346 pixels), in the page's colour.
    for (int p = 0; p < 3; p++) {
        void *owner = nullptr;
        intptr_t id = 0;
        ASSERT_EQ(Edr_View_getKeysByIndex(&owner, &id, doc, p), 0);
        Bitmap *kept = nullptr;
        ASSERT_EQ(Edr_View_copyThumbnail(doc, owner, id, &kept), 0) << "page " << p;
        EXPECT_EQ(kept->width, 33);
        EXPECT_EQ(kept->height, 43);
        const uint16_t *row = (const uint16_t *)(kept->pixels + (size_t)(kept->height / 2) * kept->stride);
        EXPECT_EQ(row[kept->width / 2], Ui_rgb565(colours[p])) << "page " << p;
        Bitmap_destroy(kept);
    }

    // The screenshot: the page in the middle of the strip and its two neighbours to its right,
    // each in its own colour.
    TreePixels shot(app->screen->width, app->screen->height);
    shot.draw(app->uiTree);
    shot.save("stripthumbs_colours");
    for (int p = 0; p < 3; p++) {
        int x, y;
        middleOf(p, &x, &y);
        ASSERT_LT(x, app->screen->width) << "page " << p << " is off the strip";
        EXPECT_TRUE(showsColour(shot.at(x, y), colours[p], p == 0))
            << "page " << p << " at " << x << "," << y << " shows " << std::hex << shot.at(x, y);
    }

    // Page 2's view given another thumbnail (yellow): the strip shows it once it asks again.
    void *owner = nullptr;
    intptr_t id = 0;
    ASSERT_EQ(Edr_View_getKeysByIndex(&owner, &id, doc, 2), 0);
    Bitmap *yellow = nullptr;
    ASSERT_EQ(Bitmap_create(&yellow, 33, 43, 4, 0x10000), 0);
    for (int y = 0; y < yellow->height; y++)
        for (int x = 0; x < yellow->width; x++)
            ((uint16_t *)(yellow->pixels + (size_t)y * yellow->stride))[x] = Ui_rgb565(0xffff00);
    ASSERT_EQ(Edr_View_setThumbnail(doc, owner, id, yellow), 0);
    UiPageStrip_forgetThumbnails(strip());
    ASSERT_TRUE(runUntil([&] { return stripHas(0) && stripHas(1) && stripHas(2); }));
    shot.draw(app->uiTree);
    int x, y;
    middleOf(2, &x, &y);
    EXPECT_TRUE(showsColour(shot.at(x, y), 0xffff00, false)) << "shows " << std::hex << shot.at(x, y);
    middleOf(1, &x, &y);
    EXPECT_TRUE(showsColour(shot.at(x, y), colours[1], false)) << "shows " << std::hex << shot.at(x, y);
}
