// The back and forward buttons over a trail of history entries with pictures.
#include "list_base.h"
#include "bookmarks.h"
#include "ui/navtrail.h"
#include "ui/ui_control.h"
#include "ui/ui_navbuttons.h"
#include "ui/ui_zoombutton.h"
#include "ui/ui_widget.h"
#include "bitmap.h"
#include "tree_pixels.h"
#include "url.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

Bitmap *solid(int w, int h, uint32_t rgb)
{
    Bitmap *b = nullptr;
    EXPECT_EQ(Bitmap_create(&b, w, h, 2, 0x10000), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint16_t p = Ui_rgb565(rgb);
            b->pixels[y * b->stride + x * 2] = (uint8_t)p;
            b->pixels[y * b->stride + x * 2 + 1] = (uint8_t)(p >> 8);
        }
    return b;
}

struct Trail {
    BookmarkList *list = BookmarkList_create(nullptr, testListBase("hist").c_str(), 4);
    NavTrail *trail = nullptr;
    BookmarkEntry *entries[3] = {};
    UiTree *tree = nullptr;
    TreePixels shot{240, 320};
    UiNavButtons buttons{};
    std::vector<BookmarkEntry *> opened;
    Trail()
    {
        EXPECT_EQ(NavTrail_create(&trail, list), 0);
        const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff};
        const int sizes[][2] = {{48, 24}, {20, 40}, {30, 30}};
        Url *u = Url_fromString(u"http://x/");
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(BookmarkList_add(list, &entries[i], u, u"T", solid(sizes[i][0], sizes[i][1], colours[i]), 0), 0);
        Url_destroy(u);
        EXPECT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
        UiWidget *root = UiWidget_create(tree, nullptr, 0, 0, 240, 320, 0);
        UiWidget *bar = UiWidget_create(tree, root, 0, 280, 240, 40, 0);
        buttons.trail = trail;
        buttons.open = [](void *arg, BookmarkEntry *e) { ((Trail *)arg)->opened.push_back(e); };
        buttons.openArg = this;
        EXPECT_EQ(UiNavButtons_place(&buttons, tree, bar, 240, 40), 0);
    }
    ~Trail()
    {
        UiNavButtons_release(&buttons);
        UiTree_destroy(tree);
        NavTrail_destroy(&trail);
        BookmarkList_destroy(list);
    }
    void paint()
    {
        shot.pixels.assign(shot.pixels.size(), 0);
        shot.draw(tree);
    }
    uint16_t at(int x, int y) const { return shot.at(x, y); }
};

} // namespace

TEST(NavButtons, ShowTheNeighboursAndStepTheTrail)
{
    Trail t;
    // Nothing visited: no buttons.
    EXPECT_EQ(t.buttons.back.widget, nullptr);
    EXPECT_EQ(t.buttons.forward.widget, nullptr);
    for (BookmarkEntry *e : t.entries)
        NavTrail_visit(t.trail, e);
    ASSERT_EQ(UiNavButtons_refresh(&t.buttons), 0);
    // At the last entry: only a back button, on the left and centred in the bar's height.
    ASSERT_NE(t.buttons.back.widget, nullptr);
    EXPECT_EQ(t.buttons.forward.widget, nullptr);
    EXPECT_EQ(t.buttons.back.widget->x, 0);
    EXPECT_EQ(t.buttons.back.widget->y, 284);
    t.paint();
    // The green 20x40 picture, fitted into the 24-pixel square: 12 wide, 24 high, centred.
    EXPECT_EQ(t.at(16, 300), Ui_rgb565(0x00ff00));
    EXPECT_EQ(t.at(10, 300), Ui_rgb565(0x00ff00));
    EXPECT_EQ(t.at(9, 300), 0xffff);
    EXPECT_EQ(t.at(16, 287), 0xffff);
    EXPECT_EQ(t.at(16, 288), Ui_rgb565(0x00ff00));
    // Back: the middle entry opens and now both neighbours show, the forward one at the right.
    EXPECT_EQ(UiNavButtons_press(&t.buttons, 200, 300), 0);
    EXPECT_EQ(UiNavButtons_press(&t.buttons, 16, 300), 1);
    ASSERT_EQ(t.opened.size(), 1u);
    EXPECT_EQ(t.opened[0], t.entries[1]);
    ASSERT_NE(t.buttons.back.widget, nullptr);
    ASSERT_NE(t.buttons.forward.widget, nullptr);
    EXPECT_EQ(t.buttons.forward.widget->x, 208);
    t.paint();
    EXPECT_EQ(t.at(16, 300), Ui_rgb565(0xff0000));
    EXPECT_EQ(t.at(224, 300), Ui_rgb565(0x0000ff));
    t.shot.save("navbuttons");
    // Back again: the first entry, with no back button left.
    EXPECT_EQ(UiNavButtons_press(&t.buttons, 16, 300), 1);
    EXPECT_EQ(t.opened.back(), t.entries[0]);
    EXPECT_EQ(t.buttons.back.widget, nullptr);
    EXPECT_NE(t.buttons.forward.widget, nullptr);
    // Forward.
    EXPECT_EQ(UiNavButtons_press(&t.buttons, 220, 300), 1);
    EXPECT_EQ(t.opened.back(), t.entries[1]);
}

// Through the pointer state, as in the program: a held press grows the thumbnail past its square,
// centred; the release opens the entry and makes the buttons anew from inside the pressed button's
// own delivery (ASan checks the old button is freed only after it).
TEST(NavButtons, AHeldButtonGrowsAndItsReleaseSteps)
{
    Trail t;
    for (BookmarkEntry *e : t.entries)
        NavTrail_visit(t.trail, e);
    BookmarkEntry_release(NavTrail_step(t.trail, -1));
    ASSERT_EQ(UiNavButtons_refresh(&t.buttons), 0);
    ASSERT_NE(t.buttons.forward.zoom, nullptr);
    UiPointerState *ps = nullptr;
    ASSERT_EQ(UiPointerState_create(&ps), 0);
    UiPointerState_feedMove(ps, 224, 300);
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
    UiPointerState_dispatch(ps, t.tree, 240, 320);
    for (int i = 0; i < 20; i++)
        UiTree_animate(t.tree, 1, 40);
    UiImage *thumb = UiZoomButton_wrapped(t.buttons.forward.zoom);
    ASSERT_NE(thumb, nullptr);
    EXPECT_GT(thumb->widget->width, 44);
    // Grown about its middle (224, 300): the blue picture now reaches past the square's left edge.
    t.paint();
    EXPECT_EQ(t.at(224, 300), Ui_rgb565(0x0000ff));
    EXPECT_NE(t.at(206, 300), 0);
    EXPECT_TRUE(t.opened.empty());
    UiPointerState_setButtons(ps, 0);
    UiPointerState_dispatch(ps, t.tree, 240, 320);
    ASSERT_EQ(t.opened.size(), 1u);
    EXPECT_EQ(t.opened[0], t.entries[2]);
    EXPECT_EQ(t.buttons.forward.widget, nullptr);
    ASSERT_NE(t.buttons.back.widget, nullptr);
    UiTree_animate(t.tree, 1, 40);
    UiPointerState_destroy(ps);
}
