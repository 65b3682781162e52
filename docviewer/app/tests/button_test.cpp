// Image buttons driven through the pointer state (looks, tooltip after a held press, activation)
// and the progress bar's percentage and message, checked on the drawn pixels.
#include "app_internal.h"
#include "host_texts.h"
#include "ui/ui_button.h"
#include "ui/ui_control.h"
#include "ui/ui_widget.h"
#include "pal_mem.h"
#include "ustring.h"
#include "test_skin.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

const uint32_t kGrey = 0x808080;

struct Buttons : ::testing::Test, PointerTree {
    std::vector<int> activations, presses;

    void SetUp() override
    {
        g_clock = 5000;
        App_setClock(testClock);
        App_setHostServices(&kHost);
        build({{10, 20, 20, kGrey}, {11, 20, 20, 0x00ff00}});
    }
    void TearDown() override
    {
        release();
        App_setHostServices(nullptr);
        App_setClock(nullptr);
    }
    UiButton *make(int x, int y, const char16_t *tip, int id = 10)
    {
        UiButton *b = nullptr;
        EXPECT_EQ(UiButton_createFromSkin(nullptr, skin, &b, nullptr, x, y, id, tip), 0);
        if (b) {
            UiButton_setActivation(b, [](UiButton *, void *arg, int released) {
                ((Buttons *)arg)->activations.push_back(released);
            }, this);
            UiButton_setPress(b, [](UiButton *, void *arg, int code, uint32_t) {
                ((Buttons *)arg)->presses.push_back(code);
            }, this);
        }
        return b;
    }
    void tick(uint32_t ms)
    {
        g_clock += ms;
        UiPointerState_dispatch(ps, tree, 240, 320);
    }
    void down(int x, int y)
    {
        UiPointerState_feedMove(ps, x, y);
        UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
        tick(40);
    }
    void up()
    {
        UiPointerState_setButtons(ps, 0);
        tick(40);
    }
    uint16_t pixel(int x, int y)
    {
        TreePixels px(240, 320);
        px.draw(tree);
        return px.at(x, y);
    }
};

TEST_F(Buttons, LooksOfPressedReleasedAndInactive)
{
    UiButton *b = make(100, 100, nullptr);
    ASSERT_NE(b, nullptr);
    TreePixels normal(240, 320);
    normal.draw(tree);
    normal.save("button_normal");
    EXPECT_EQ(normal.at(110, 110), Ui_rgb565(kGrey));
    EXPECT_EQ(normal.at(121, 110), Ui_rgb565(0xffffff)); /* the button is its picture's size */
    down(110, 110);
    TreePixels pressed(240, 320);
    pressed.draw(tree);
    pressed.save("button_pressed");
    EXPECT_EQ(pressed.at(110, 110), Ui_rgb565(0xffffff)); /* the bright tone */
    EXPECT_TRUE(b->head.stateBits & UI_CONTROL_FOCUSED);
    up();
    EXPECT_EQ(pixel(110, 110), Ui_rgb565(kGrey));
    EXPECT_EQ(activations, (std::vector<int>{0, 1}));
    EXPECT_EQ(presses, (std::vector<int>{UI_BUTTON_PRESS, UI_BUTTON_MOVE, UI_BUTTON_RELEASE}));
    UiControl_setState(&b->head, UI_CONTROL_INACTIVE);
    EXPECT_EQ(pixel(110, 110), Ui_rgb565(0x404040)); /* the dark tone */
    down(110, 110);
    up();
    EXPECT_EQ(activations.size(), 2u); /* an inactive button takes no press */
    UiControl_setState(&b->head, UI_CONTROL_HIDDEN);
    EXPECT_EQ(pixel(110, 110), Ui_rgb565(0xffffff));
    UiControl_setState(&b->head, UI_CONTROL_NORMAL);
    ASSERT_EQ(UiButton_setImages(b, 11), 0);
    EXPECT_EQ(pixel(110, 110), Ui_rgb565(0x00ff00));
    UiButton_release(&b);
    EXPECT_EQ(pixel(110, 110), Ui_rgb565(0xffffff));
}

// A button of pictures made by its caller: the normal one shows, the pressed one while pressed,
// presses are taken in the normal picture's box. Kept by the caller, the pictures outlive the
// button's release (and are the caller's to destroy); owned, they go with it.
TEST_F(Buttons, AButtonOfGivenPictures)
{
    for (int owned : {0, 1}) {
        SCOPED_TRACE(owned ? "owned" : "the caller's");
        UiImage *normal = nullptr, *pressed = nullptr;
        ASSERT_EQ(UiSkin_imageWidget(skin, &normal, 10, 0, nullptr, 0, 0), 0);
        ASSERT_EQ(UiSkin_imageWidget(skin, &pressed, 11, 0, nullptr, 0, 0), 0);
        UiButton *b = nullptr;
        ASSERT_EQ(UiButton_create(nullptr, skin, &b, nullptr, 100, 100, u"Back", nullptr, normal, pressed, owned), 0);
        UiButton_setActivation(b, [](UiButton *, void *arg, int released) {
            ((Buttons *)arg)->activations.push_back(released);
        }, this);
        activations.clear();
        EXPECT_EQ(pixel(110, 110), Ui_rgb565(kGrey));
        EXPECT_EQ(pixel(121, 110), Ui_rgb565(0xffffff)); /* as big as the normal picture */
        down(110, 110);
        EXPECT_EQ(pixel(110, 110), Ui_rgb565(0x00ff00));
        up();
        EXPECT_EQ(pixel(110, 110), Ui_rgb565(kGrey));
        EXPECT_EQ(activations, (std::vector<int>{0, 1}));
        down(130, 130); /* outside the picture's box */
        up();
        EXPECT_EQ(activations.size(), 2u);
        UiButton_release(&b);
        EXPECT_EQ(pixel(110, 110), Ui_rgb565(0xffffff));
        if (!owned) {
            EXPECT_EQ(normal->widget->parent, nullptr);
            UiImage_destroy(normal);
            UiImage_destroy(pressed);
        }
    }
}

TEST_F(Buttons, AHeldPressShowsTheTooltipAQuickOneDoesNot)
{
    UiButton *b = make(100, 100, u"Next page");
    ASSERT_NE(b, nullptr);
    down(110, 110);
    tick(200);
    EXPECT_EQ(b->tipBubble, nullptr);
    up(); /* released after 280 ms */
    EXPECT_EQ(b->tipBubble, nullptr);
    down(110, 110);
    tick(400); /* just 400 ms: not yet */
    EXPECT_EQ(b->tipBubble, nullptr);
    tick(1); /* 401 ms */
    ASSERT_NE(b->tipBubble, nullptr);
    EXPECT_TRUE(b->head.stateBits & UI_CONTROL_CHECKED);
    const UiWidget *tip = b->tipBubble->widget;
    EXPECT_EQ(tip->y + tip->height, 100); /* above, centred */
    EXPECT_EQ(tip->x + tip->width / 2, 110);
    TreePixels shot(240, 320);
    shot.draw(tree);
    shot.save("button_tooltip");
    EXPECT_EQ(shot.at(tip->x + 1, tip->y + 1), Ui_rgb565(UI_BUBBLE_RGB));
    // Sliding off the button ends the look and the tooltip; the release there activates nothing.
    UiPointerState_feedMove(ps, 200, 250);
    for (int i = 0; i < 4; i++)
        UiPointerState_feedMove(ps, 200, 250);
    tick(40);
    EXPECT_EQ(b->tipBubble, nullptr);
    const size_t before = activations.size();
    up();
    EXPECT_EQ(activations.size(), before);
}

TEST_F(Buttons, TooltipsStayInsideTheScreen)
{
    const struct {
        int x, y, placement;
        int tipX, tipY; /* -1: not checked */
    } cases[] = {
        {100, 0, UI_TIP_ABOVE, -1, 0},    /* pushed down to the top edge */
        {230, 100, UI_TIP_ABOVE, 240, -1}, /* its right edge at the screen's (value: right edge) */
        {100, 300, UI_TIP_BELOW, -1, 320}, /* bottom edge at the screen's */
        {100, 100, UI_TIP_LEFT, 100, -1},  /* right edge at the button's left */
        {100, 100, UI_TIP_RIGHT, 120, -1}, /* left edge at the button's right */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " placement " << c.placement);
        UiButton *b = make(c.x, c.y, u"A tip");
        ASSERT_NE(b, nullptr);
        b->placement = c.placement;
        UiControl_setFocus(&b->head, 1); /* the focus shows it at once */
        ASSERT_NE(b->tipBubble, nullptr);
        const UiWidget *t = b->tipBubble->widget;
        if (c.placement == UI_TIP_ABOVE && c.tipY >= 0) {
            EXPECT_EQ(t->y, c.tipY);
        } else if (c.placement == UI_TIP_ABOVE) {
            EXPECT_EQ(t->x + t->width, c.tipX);
        } else if (c.placement == UI_TIP_BELOW) {
            EXPECT_EQ(t->y + t->height, c.tipY);
        } else if (c.placement == UI_TIP_LEFT) {
            EXPECT_EQ(t->x + t->width, c.tipX);
        } else {
            EXPECT_EQ(t->x, c.tipX);
        }
        UiControl_setFocus(&b->head, 0);
        EXPECT_EQ(b->tipBubble, nullptr);
        UiButton_release(&b);
    }
}

TEST_F(Buttons, SelectActivatesThePressAndTheRelease)
{
    UiButton *b = make(10, 10, nullptr);
    ASSERT_NE(b, nullptr);
    UiPointerState_setActive(ps, &b->head);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x64), 1);
    EXPECT_EQ(activations, (std::vector<int>{0, 1}));
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x4c), 0); /* a release does nothing */
}

// An owner that closes the button from its activation (a panel's button ending the panel): the
// select key's press call releases it, and the button is neither called again nor read after it
// is freed (the sanitizer catches that); the active list lets go of it.
TEST_F(Buttons, AnActivationThatReleasesTheButtonEndsTheSelectKey)
{
    UiButton *b = make(10, 10, nullptr);
    ASSERT_NE(b, nullptr);
    struct Owner {
        UiButton *button;
        std::vector<int> calls;
    } owner{b, {}};
    UiButton_setActivation(b, [](UiButton *, void *arg, int released) {
        Owner *o = (Owner *)arg;
        o->calls.push_back(released);
        UiButton_release(&o->button);
    }, &owner);
    UiPointerState_setActive(ps, &b->head);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x64), 1);
    EXPECT_EQ(owner.calls, std::vector<int>{0});
    EXPECT_EQ(owner.button, nullptr);
    EXPECT_EQ(ps->active[0], nullptr);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x64), 0);
    EXPECT_EQ(owner.calls.size(), 1u);
}

// UiButton_change: each bit changes its own part and hands the old value back; a tip on the
// screen is made again from the change; the default colours come back.
TEST_F(Buttons, ChangeSetsEachPartAndHandsBackTheOld)
{
    UiButton *b = make(100, 100, u"Old");
    ASSERT_NE(b, nullptr);
    UiButtonChange v{};
    v.x = 20;
    v.y = 200;
    v.normalId = v.pressedId = 11;
    UiButtonChange old{};
    ASSERT_EQ(UiButton_change(b, UI_BUTTON_CHANGE_POSITION | UI_BUTTON_CHANGE_IMAGES, &v, &old), 0);
    EXPECT_EQ(old.x, 100);
    EXPECT_EQ(old.y, 100);
    EXPECT_EQ(old.tip, nullptr); /* the tip was not changed */
    EXPECT_EQ(pixel(25, 205), Ui_rgb565(0x00ff00));
    EXPECT_EQ(pixel(105, 105), 0xffff);
    activations.clear();
    down(25, 205);
    up();
    EXPECT_EQ(activations, (std::vector<int>{0, 1})) << "the moved button does not take presses where it is";
    // Tip, placement, delay and colours; a held press shows the new tip below in the new colours.
    v.tip = (char16_t *)u"New tip";
    v.placement = UI_TIP_BELOW;
    v.delayMs = 100;
    v.background = 0x0000ff;
    v.border = 0x00ff00;
    ASSERT_EQ(UiButton_change(b,
                              UI_BUTTON_CHANGE_TIP | UI_BUTTON_CHANGE_PLACEMENT | UI_BUTTON_CHANGE_DELAY |
                                  UI_BUTTON_CHANGE_COLOURS,
                              &v, &old),
              0);
    ASSERT_NE(old.tip, nullptr);
    EXPECT_EQ(Ustring_strcmp(old.tip, u"Old"), 0);
    Pal_Mem_free(old.tip);
    EXPECT_EQ(old.placement, UI_TIP_ABOVE);
    EXPECT_EQ(old.delayMs, (uint32_t)UI_TIP_DELAY_MS);
    EXPECT_EQ(old.background, (uint32_t)UI_BUBBLE_RGB);
    down(25, 205);
    tick(101);
    ASSERT_NE(b->tipBubble, nullptr) << "the shorter delay was not taken";
    EXPECT_EQ(Ustring_strcmp(b->tipBubble->text, u"New tip"), 0);
    const UiWidget *tip = b->tipBubble->widget;
    EXPECT_EQ(tip->y, 220); /* below the 20-pixel button */
    EXPECT_EQ(pixel(tip->x + 1, tip->y + 1), Ui_rgb565(0x0000ff));
    EXPECT_EQ(pixel(tip->x, tip->y), Ui_rgb565(0x00ff00));
    // Changed while it shows: made again at once, here back in the default colours and above.
    v.defaultColours = 1;
    v.placement = UI_TIP_ABOVE;
    ASSERT_EQ(UiButton_change(b, UI_BUTTON_CHANGE_COLOURS | UI_BUTTON_CHANGE_PLACEMENT, &v, nullptr), 0);
    ASSERT_NE(b->tipBubble, nullptr);
    tip = b->tipBubble->widget;
    EXPECT_EQ(tip->y + tip->height, 200);
    EXPECT_EQ(pixel(tip->x + 1, tip->y + 1), Ui_rgb565(UI_BUBBLE_RGB));
    up();
    // No tip at all; a slot with no picture is refused and the pictures stay.
    v.tip = nullptr;
    v.normalId = v.pressedId = 12;
    EXPECT_EQ(UiButton_change(b, UI_BUTTON_CHANGE_TIP | UI_BUTTON_CHANGE_IMAGES, &v, nullptr), UI_SKIN_ERR_EMPTY);
    EXPECT_EQ(b->tip, nullptr);
    EXPECT_EQ(pixel(25, 205), Ui_rgb565(0x00ff00));
}

TEST_F(Buttons, ProgressBarPercentAndMessage)
{
    const int32_t rect[4] = {20, 100, 200, 40}, bar[4] = {10, 10, 102, 20};
    UiProgressBar *p = nullptr;
    ASSERT_EQ(UiProgressBar_create(skin, &p, nullptr, rect, bar), 0);
    ASSERT_EQ(UiProgressBar_set(p, nullptr, 50), 0);
    TreePixels half(240, 320);
    half.draw(tree);
    half.save("progress_half");
    const uint16_t white = Ui_rgb565(0xffffff);
    EXPECT_NE(half.at(25, 105), white);                /* the translucent box darkens the page */
    EXPECT_EQ(half.at(30, 115), Ui_rgb565(0));         /* the outline */
    EXPECT_EQ(half.at(131, 120), Ui_rgb565(0));
    EXPECT_NE(half.at(31 + 49, 120), half.at(31 + 51, 120)); /* filled to half of the 100 inside */
    // The same percentage again draws nothing new.
    int box[4];
    TreePixels again(240, 320);
    UiCanvas c{again.pixels.data(), 240, 240, 320, 0, 0, 240, 320};
    UiTree_draw(tree, &c, box);
    UiProgressBar_set(p, nullptr, 50);
    EXPECT_EQ(UiTree_draw(tree, &c, box), 0);
    // A message takes the bar's place, outline and all.
    ASSERT_EQ(UiProgressBar_set(p, u"Saving", 0), 0);
    ASSERT_NE(p->label, nullptr);
    EXPECT_EQ(p->fill, nullptr);
    TreePixels msg(240, 320);
    msg.draw(tree);
    msg.save("progress_message");
    EXPECT_EQ(msg.at(131, 120), msg.at(25, 105)); /* no outline left */
    // 0 % after it: the outline only.
    ASSERT_EQ(UiProgressBar_set(p, nullptr, 0), 0);
    EXPECT_EQ(p->label, nullptr);
    TreePixels zero(240, 320);
    zero.draw(tree);
    EXPECT_EQ(zero.at(30, 115), Ui_rgb565(0));
    EXPECT_EQ(zero.at(35, 120), zero.at(25, 105)); /* nothing filled */
    UiProgressBar_destroy(p);
}

} // namespace
