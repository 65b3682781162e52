// Image widgets drawn scaled and faded, drawing into images that share a slot's pixels, captioned
// slot pictures, and the zoom button's pulse, growth, frame and taps through the pointer state,
// checked on the drawn pixels.
#include "app_internal.h"
#include "host_texts.h"
#include "ui/ui_control.h"
#include "ui/ui_skin.h"
#include "ui/ui_text.h"
#include "ui/ui_widget.h"
#include "ui/ui_zoombutton.h"
#include "bitmap.h"
#include "ustring.h"
#include "test_skin.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

const uint32_t kRed = 0xff0000, kBlue = 0x0000ff;

// Text drawn as solid cells, 6 pixels a character and as tall as the size.
int blockText(const char16_t *t, int size, uint32_t rgb, uint16_t *pixels, int stride, int width, int height, int x,
              int y)
{
    const int w = 6 * (int)Ustring_strlen(t);
    for (int yy = y; yy < y + size; yy++)
        for (int xx = x; xx < x + w; xx++)
            if (xx >= 0 && yy >= 0 && xx < width && yy < height)
                pixels[yy * stride + xx] = Ui_rgb565(rgb);
    return 1;
}

const App_HostServices kBlockHost = {nullptr, nullptr, measure, blockText};

uint16_t slotPixel(const UiSkin *skin, int id, int x, int y)
{
    const Bitmap *b = skin->colour[id];
    return (uint16_t)(b->pixels[y * b->stride + 2 * x] | b->pixels[y * b->stride + 2 * x + 1] << 8);
}

struct Images : ::testing::Test, PointerTree {
    void SetUp() override
    {
        g_clock = 1000;
        App_setClock(testClock);
        App_setHostServices(&kBlockHost);
        build({{20, 10, 10, kRed}, {21, 40, 20, kBlue}, {67, 40, 20, kBlue}, {30, 40, 40, kRed}});
    }
    void TearDown() override
    {
        release();
        App_setHostServices(nullptr);
        App_setClock(nullptr);
    }
    TreePixels drawn()
    {
        TreePixels px(240, 320);
        px.draw(tree);
        return px;
    }
};

TEST_F(Images, ScaledFadedAndHidden)
{
    UiImage *im = nullptr;
    ASSERT_EQ(UiSkin_imageWidget(skin, &im, 20, 0, nullptr, 50, 50), 0);
    UiImage_setScale(im, 0x20000, 0x18000);
    EXPECT_EQ(im->widget->width, 20);
    EXPECT_EQ(im->widget->height, 15);
    TreePixels big = drawn();
    big.save("image_scaled");
    const uint16_t red = Ui_rgb565(kRed), white = Ui_rgb565(0xffffff);
    EXPECT_EQ(big.at(50, 50), red);
    EXPECT_EQ(big.at(69, 64), red);
    EXPECT_EQ(big.at(70, 60), white);
    EXPECT_EQ(big.at(60, 65), white);
    // A point is inside the scaled picture only.
    EXPECT_TRUE(UiImage_contains(im, 19, 14));
    EXPECT_FALSE(UiImage_contains(im, 20, 0));
    EXPECT_FALSE(UiImage_contains(im, 0, 15));
    EXPECT_FALSE(UiImage_contains(im, -1, 0));

    UiImage_setScale(im, 0x8000, 0x8000); /* half: 5 by 5 */
    TreePixels half = drawn();
    EXPECT_EQ(half.at(54, 54), red);
    EXPECT_EQ(half.at(55, 50), white);

    UiImage_setOpacity(im, 0);
    EXPECT_EQ(drawn().at(52, 52), white);
    UiImage_setOpacity(im, 128);
    const uint16_t faded = drawn().at(52, 52);
    EXPECT_EQ(faded, Ui_blend565(white, red, 127));
    UiImage_setOpacity(im, 256);
    EXPECT_EQ(drawn().at(52, 52), red);
    UiImage_destroy(im);
}

TEST_F(Images, DrawingIntoASlotWidgetCopiesItsPixelsFirst)
{
    UiImage *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(UiSkin_imageWidget(skin, &a, 21, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(UiSkin_imageWidget(skin, &b, 21, 0, nullptr, 0, 40), 0);
    ASSERT_EQ(UiImageWidget_clone(a, &c, nullptr, 0, 80), 0);
    int changes = 0;
    UiImage_setChangeRoutine(a, [](void *arg, UiImage *) { ++*(int *)arg; }, &changes);
    UiTextStyle style;
    UiText_style(&style, nullptr, 8, 0xffffff, UI_ALIGN_LEFT, UI_ALIGN_ASCENT);
    ASSERT_EQ(UiImage_drawText(a, &style, u"ab", -1, 2, 3), 0);
    EXPECT_EQ(changes, 1);
    // The slot and the other widgets keep the blue picture; the one drawn into shows the text.
    EXPECT_EQ(slotPixel(skin, 21, 4, 5), Ui_rgb565(kBlue));
    EXPECT_NE(a->colour, skin->colour[21]);
    EXPECT_EQ(b->colour, skin->colour[21]);
    EXPECT_EQ(c->colour, skin->colour[21]);
    TreePixels px = drawn();
    px.save("image_drawn_into");
    EXPECT_EQ(px.at(4, 5), Ui_rgb565(0xffffff));
    EXPECT_EQ(px.at(13, 10), Ui_rgb565(0xffffff));
    EXPECT_EQ(px.at(13, 11), Ui_rgb565(kBlue)); /* below the 8-pixel text */
    EXPECT_EQ(px.at(4, 45), Ui_rgb565(kBlue));
    EXPECT_EQ(px.at(4, 85), Ui_rgb565(kBlue));

    // A clone shares the drawn pixels until it draws into them itself.
    UiImage *d = nullptr;
    ASSERT_EQ(UiImageWidget_clone(a, &d, nullptr, 100, 0), 0);
    EXPECT_EQ(d->colour, a->colour);
    ASSERT_EQ(UiImage_fill(d, 0x00ff00), 0);
    EXPECT_NE(d->colour, a->colour);
    EXPECT_EQ(drawn().at(104, 5), Ui_rgb565(0x00ff00));
    EXPECT_EQ(drawn().at(4, 5), Ui_rgb565(0xffffff));
    // A widget going leaves the others' pixels alone (ASan checks the store's count).
    UiImage_destroy(a);
    EXPECT_EQ(drawn().at(104, 5), Ui_rgb565(0x00ff00));
    for (UiImage *i : {b, c, d})
        UiImage_destroy(i);
    EXPECT_EQ(slotPixel(skin, 21, 4, 5), Ui_rgb565(kBlue));
}

TEST_F(Images, LinesAndComposing)
{
    // A picture of its own, 16-bit, with a mask that hides it all.
    Bitmap *colour = nullptr, *mask = nullptr;
    ASSERT_EQ(Bitmap_create(&colour, 8, 6, 4, 0x10000), 0);
    ASSERT_EQ(Bitmap_create(&mask, 8, 6, 0, 0x10000), 0);
    UiImage *im = nullptr;
    ASSERT_EQ(UiImageWidget_create(skin, &im, nullptr, 10, 10, colour, mask, 0), 0);
    ASSERT_EQ(UiImage_fillMask(im, 0), 0);
    EXPECT_EQ(drawn().at(10, 10), Ui_rgb565(0xffffff));

    // A line of one point sets that pixel alone, and makes it show.
    ASSERT_EQ(UiImage_drawLine(im, 2, 3, 2, 3, kRed), 0);
    TreePixels px = drawn();
    int inked = 0;
    for (int y = 10; y < 16; y++)
        for (int x = 10; x < 18; x++)
            inked += px.at(x, y) != Ui_rgb565(0xffffff);
    EXPECT_EQ(inked, 1);
    EXPECT_EQ(px.at(12, 13), Ui_rgb565(kRed));

    // A line leaving the picture is clipped pixel by pixel: the diagonal from (-3, -3) shows
    // (0, 0) to (5, 5) and nothing wraps round.
    ASSERT_EQ(UiImage_drawLine(im, -3, -3, 20, 20, kBlue), 0);
    px = drawn();
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(px.at(10 + i, 10 + i), Ui_rgb565(kBlue)) << i;
    EXPECT_EQ(px.at(16, 10), Ui_rgb565(0xffffff));
    // A steep line covers every row once, both ends included.
    ASSERT_EQ(UiImage_drawLine(im, 7, 0, 6, 5, kRed), 0);
    px = drawn();
    for (int y = 0; y < 6; y++)
        EXPECT_TRUE(px.at(16, 10 + y) == Ui_rgb565(kRed) || px.at(17, 10 + y) == Ui_rgb565(kRed)) << y;

    // Composing lays a slot picture over the image; the slot is untouched.
    UiImage *dot = nullptr;
    ASSERT_EQ(UiSkin_imageWidget(skin, &dot, 20, 0, nullptr, 200, 200), 0);
    ASSERT_EQ(UiImage_fillMask(im, 255), 0);
    ASSERT_EQ(UiImage_compose(im, dot, 4, 2), 0);
    px = drawn();
    EXPECT_EQ(px.at(14, 12), Ui_rgb565(kRed));
    EXPECT_EQ(px.at(17, 15), Ui_rgb565(kRed)); /* clipped at the picture's edge */
    EXPECT_EQ(px.at(18, 15), Ui_rgb565(0xffffff));
    UiImage_destroy(dot);
    UiImage_destroy(im);
}

TEST_F(Images, CaptionedPictures)
{
    // "ab" is 12 by 8 here, centred on a 40 by 20 picture at (14, 6); pressed one pixel right and
    // down, or up for picture 67.
    struct Case {
        int id, pressed, x, y;
    } cases[] = {{21, 0, 14, 6}, {21, 1, 15, 7}, {67, 1, 14, 5}};
    for (const Case &k : cases) {
        UiImage *im = nullptr;
        ASSERT_EQ(UiSkin_captionedImage(skin, &im, k.id, nullptr, 100, 100, k.pressed, u"ab", 8, 0xffffff), 0);
        TreePixels px = drawn();
        const uint16_t white = Ui_rgb565(0xffffff), blue = Ui_rgb565(kBlue);
        EXPECT_EQ(px.at(100 + k.x, 100 + k.y), white) << k.id << k.pressed;
        EXPECT_EQ(px.at(100 + k.x + 11, 100 + k.y + 7), white) << k.id << k.pressed;
        EXPECT_EQ(px.at(100 + k.x - 1, 100 + k.y), blue) << k.id << k.pressed;
        EXPECT_EQ(px.at(100 + k.x, 100 + k.y - 1), blue) << k.id << k.pressed;
        EXPECT_EQ(px.at(100 + k.x + 12, 100 + k.y + 8), blue) << k.id << k.pressed;
        UiImage_destroy(im);
        EXPECT_EQ(slotPixel(skin, k.id, k.x, k.y), blue);
    }
    UiImage *none = nullptr;
    EXPECT_EQ(UiSkin_captionedImage(skin, &none, 5, nullptr, 0, 0, 0, u"x", 8, 0), UI_SKIN_ERR_EMPTY);
    EXPECT_EQ(none, nullptr);
}

struct ZoomButtons : Images {
    std::vector<int> values;
    UiZoomButton *make(int mode, int x, int y, int id = 30)
    {
        UiImage *im = nullptr;
        EXPECT_EQ(UiSkin_imageWidget(skin, &im, id, 0, nullptr, 0, 0), 0);
        UiZoomButton *b = nullptr;
        EXPECT_EQ(UiZoomButton_create(nullptr, &b, nullptr, im, 1, mode, x, y), 0);
        if (b)
            UiZoomButton_setActivation(b, [](UiZoomButton *, void *arg, int v) {
                ((ZoomButtons *)arg)->values.push_back(v);
            }, this);
        return b;
    }
    void press(int x, int y)
    {
        UiPointerState_feedMove(ps, x, y);
        UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
        UiPointerState_dispatch(ps, tree, 240, 320);
    }
    void moveTo(int x, int y)
    {
        UiPointerState_feedMove(ps, x, y);
        UiPointerState_dispatch(ps, tree, 240, 320);
    }
    void lift()
    {
        UiPointerState_setButtons(ps, 0);
        UiPointerState_dispatch(ps, tree, 240, 320);
    }
};

TEST_F(ZoomButtons, PulseReachesItsLargestSizeHalfACycleIn)
{
    UiZoomButton *b = make(UI_ZOOM_PULSE, 100, 100);
    ASSERT_NE(b, nullptr);
    press(120, 120);
    EXPECT_EQ(b->activity, UI_ZOOM_PRESSED);
    // 327.68 ms is half of a cycle: 32768 of the phase.
    b->phase = 0;
    EXPECT_EQ(UiZoomButton_tick(b, 8, 327), 1);
    b->phase = 32768 - 100 * 327;
    EXPECT_EQ(UiZoomButton_tick(b, 8, 327), 1);
    EXPECT_EQ(b->wrapped->scaleX, UI_ZOOM_PULSE_MAX);
    // Centred on its place: 40 wide at 1.67 is 66 wide, 13 to the left.
    const int32_t grown = (int32_t)((int64_t)40 * UI_ZOOM_PULSE_MAX >> 16);
    EXPECT_EQ(b->wrapped->widget->width, grown);
    EXPECT_EQ(b->wrapped->widget->x, 100 + 20 - (int)(((int64_t)UI_ZOOM_PULSE_MAX * 20 + 0x8000) >> 16));
    TreePixels px = drawn();
    px.save("zoombutton_pulse");
    EXPECT_EQ(px.at(88, 120), Ui_rgb565(kRed));
    EXPECT_EQ(px.at(86, 120), Ui_rgb565(0xffffff));
    // Let go off the button: it shrinks back to exactly 1.0 and stops asking for ticks.
    moveTo(10, 10);
    EXPECT_EQ(b->activity, UI_ZOOM_IDLE);
    lift();
    int ticks = 0;
    while (UiZoomButton_tick(b, 1, 40) && ticks < 100)
        ticks++;
    EXPECT_LT(ticks, 100);
    EXPECT_EQ(b->wrapped->scaleX, UI_ZOOM_ONE);
    EXPECT_EQ(b->wrapped->widget->x, 100);
    EXPECT_TRUE(values.empty());
    UiZoomButton_release(&b);
}

TEST_F(ZoomButtons, GrowTapsChooseAndLetGo)
{
    UiZoomButton *b = make(UI_ZOOM_GROW, 60, 60);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(UiZoomButton_setShadow(b, 3, 1), 0);
    press(70, 70);
    // The tree's own ticks grow it towards about 1.49.
    for (int i = 0; i < 30; i++)
        UiTree_animate(tree, 1, 40);
    EXPECT_GT(b->wrapped->scaleX, 97536 - 200);
    EXPECT_LE(b->wrapped->scaleX, 97536);
    // The shadow follows: offset 3 plus (s - 1.0) >> 11.
    const int d = 3 + ((b->wrapped->scaleX - 0x10000) >> 11);
    EXPECT_EQ(b->shadow->x, b->wrapped->widget->x + d);
    EXPECT_EQ(b->shadow->width, b->wrapped->widget->width);
    TreePixels px = drawn();
    px.save("zoombutton_grown");
    // Under the picture's bottom-right corner the shadow darkens the white.
    const int sx = b->wrapped->widget->x + b->wrapped->widget->width + d - 2;
    const int sy = b->wrapped->widget->y + b->wrapped->widget->height + d - 2;
    EXPECT_EQ(px.at(sx, sy), Ui_blend565(Ui_rgb565(0xffffff), 0, 64));
    lift();
    EXPECT_EQ(b->activity, UI_ZOOM_SELECTED);
    EXPECT_TRUE(UiControl_isFocused(&b->head));
    EXPECT_EQ(values, std::vector<int>({1}));
    // A second tap lets it go: it shrinks back to exactly 1.0.
    press(70, 70);
    lift();
    EXPECT_EQ(values, std::vector<int>({1, 0}));
    EXPECT_EQ(b->activity, UI_ZOOM_IDLE);
    int ticks = 0;
    while (UiZoomButton_tick(b, 1, 40) && ticks < 100)
        ticks++;
    EXPECT_LT(ticks, 100);
    EXPECT_EQ(b->wrapped->scaleX, UI_ZOOM_ONE);
    EXPECT_EQ(UiZoomButton_tick(b, 1, 40), 0);
    // Released off the button after a press: no activation.
    press(70, 70);
    moveTo(200, 300);
    lift();
    EXPECT_EQ(values.size(), 2u);
    // The select key lets it act.
    UiPointerState_setActive(ps, &b->head);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x60), 1);
    EXPECT_EQ(values.back(), 0);
    UiZoomButton_release(&b);
}

TEST_F(ZoomButtons, FrameModeAndFocus)
{
    UiZoomButton *b = make(UI_ZOOM_FRAME, 100, 100);
    ASSERT_NE(b, nullptr);
    UiControl_setFocus(&b->head, 1);
    EXPECT_EQ(b->activity, UI_ZOOM_SELECTED);
    ASSERT_NE(b->halo, nullptr);
    EXPECT_EQ(b->halo->x, 98);
    EXPECT_EQ(b->halo->width, 44);
    EXPECT_EQ(UiZoomButton_tick(b, 1, 40), 0); /* no scaling: no ticks wanted */
    EXPECT_EQ(b->wrapped->scaleX, UI_ZOOM_ONE);
    TreePixels px = drawn();
    px.save("zoombutton_frame");
    EXPECT_EQ(px.at(98, 98), 0);                     /* the black outline */
    EXPECT_EQ(px.at(120, 98), 0);
    EXPECT_EQ(px.at(120, 120), Ui_blend565(Ui_rgb565(kRed), Ui_rgb565(0x323232), 64));
    UiControl_setFocus(&b->head, 0);
    UiZoomButton_tick(b, 1, 40);
    EXPECT_EQ(b->halo, nullptr);
    EXPECT_EQ(drawn().at(98, 98), Ui_rgb565(0xffffff));
    UiZoomButton_release(&b);
}

TEST_F(ZoomButtons, APictureNotOwnedOutlivesTheButtonAndOneDestroyedIsForgotten)
{
    UiImage *im = nullptr;
    ASSERT_EQ(UiSkin_imageWidget(skin, &im, 30, 0, nullptr, 0, 0), 0);
    UiZoomButton *b = nullptr;
    ASSERT_EQ(UiZoomButton_create(nullptr, &b, nullptr, im, 0, UI_ZOOM_GROW, 50, 50), 0);
    UiImage_setScale(im, 80000, 80000);
    UiZoomButton_release(&b);
    EXPECT_EQ(im->scaleX, UI_ZOOM_ONE);
    EXPECT_EQ(drawn().at(50, 50), Ui_rgb565(kRed));
    // Destroyed under a button, the picture is forgotten: ticks and taps find none.
    ASSERT_EQ(UiZoomButton_create(nullptr, &b, nullptr, im, 0, UI_ZOOM_PULSE, 50, 50), 0);
    UiImage_destroy(im);
    EXPECT_EQ(UiZoomButton_wrapped(b), nullptr);
    press(60, 60);
    EXPECT_EQ(UiZoomButton_tick(b, 1, 40), 0);
    lift();
    UiZoomButton_release(&b);
}

} // namespace
