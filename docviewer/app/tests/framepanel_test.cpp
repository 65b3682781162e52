// The framed panel that message panels are drawn in: its body in its colour with a light and dark
// bevel round it and round the content area under the 16-pixel drag bar; a drag that starts on the
// bar moves the panel with the finger, one that starts below it moves nothing; the message panel's
// text goes into it.
#include "app_panel.h"
#include "ui/ui_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal_mem.h"

namespace {

struct Frames : ::testing::Test {
    AppContext *app = nullptr;
    UiPointerState *ps = nullptr;
    std::vector<uint16_t> pixels;
    UiCanvas canvas{};

    void SetUp() override
    {
        app = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
        ASSERT_NE(app, nullptr);
        app->screenWidth = 240;
        app->screenHeight = 320;
        ASSERT_EQ(UiTree_create(&app->uiTree, nullptr, nullptr), 0);
        app->root = UiWidget_create(app->uiTree, nullptr, 0, 0, 240, 320, 0);
        ASSERT_NE(app->root, nullptr);
        ASSERT_EQ(UiPointerState_create(&ps), 0);
        pixels.assign(240 * 320, 0);
        canvas.pixels = pixels.data();
        canvas.width = canvas.stride = canvas.clipX1 = 240;
        canvas.height = canvas.clipY1 = 320;
    }
    void TearDown() override
    {
        UiPointerState_destroy(ps);
        UiTree_destroy(app->uiTree);
        Pal_Mem_free(app);
    }
    uint16_t at(int x, int y) const { return pixels[size_t(y) * 240 + size_t(x)]; }
    void draw()
    {
        std::fill(pixels.begin(), pixels.end(), 0);
        UiTree_invalidateAll(app->uiTree);
        int box[4];
        UiTree_draw(app->uiTree, &canvas, box);
    }
    void pointer(int x, int y, int buttons)
    {
        UiPointerState_feedMove(ps, x, y);
        UiPointerState_setButtons(ps, buttons);
        UiPointerState_dispatch(ps, app->uiTree, 240, 320);
    }
    // A drag from one point to another, a few moves on the way.
    void drag(int x0, int y0, int x1, int y1)
    {
        pointer(x0, y0, UI_BUTTON_DOWN);
        for (int i = 1; i <= 4; i++)
            pointer(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, UI_BUTTON_DOWN);
        pointer(x1, y1, 0);
    }
};

} // namespace

TEST_F(Frames, TheFrameIsDrawnWithItsBevelsAroundItsContent)
{
    // 100 by 60 of content: a body 106 by 79 at (20, 30).
    FramePanel *p = FramePanel_create(app, nullptr, 0x00ff00, 100, 60, 20, 30);
    ASSERT_NE(p, nullptr);
    draw();
    const uint16_t white = Ui_rgb565(0xffffff), dark = Ui_rgb565(0x404040), green = Ui_rgb565(0x00ff00);
    struct Case {
        int x, y;
        uint16_t want;
        const char *what;
    } cases[] = {
        {19, 30, 0, "left of the panel"},           {20, 30, white, "outer top-left"},
        {70, 30, white, "outer top"},               {20, 80, white, "outer left"},
        {125, 60, dark, "outer right"},             {70, 108, dark, "outer bottom"},
        {126, 60, 0, "right of the panel"},         {70, 109, 0, "below the panel"},
        {70, 38, green, "the drag bar"},            {70, 46, dark, "content top"},
        {22, 80, dark, "content left"},             {123, 80, white, "content right"},
        {70, 106, white, "content bottom"},         {70, 80, green, "inside the content"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(at(c.x, c.y), c.want) << c.what << " at " << c.x << "," << c.y;
    EXPECT_EQ(FramePanel_drawText(app, p, u"hello", 53, 48), 0);
    ASSERT_NE(p->text, nullptr);
    EXPECT_EQ(std::u16string(p->text), u"hello");
    EXPECT_EQ(FramePanel_drawText(app, nullptr, u"x", 0, 0), APP_ERR_NULL);
    EXPECT_EQ(FramePanel_create(nullptr, nullptr, 0, 10, 10, 0, 0), nullptr);
    EXPECT_EQ(FramePanel_create(app, nullptr, 0, -1, 10, 0, 0), nullptr);
    FramePanel_destroy(p);
    FramePanel_destroy(nullptr);
}

TEST_F(Frames, TheDragBarMovesThePanelAndTheRestDoesNot)
{
    FramePanel *p = FramePanel_create(app, nullptr, 0x00ff00, 100, 60, 20, 30);
    ASSERT_NE(p, nullptr);
    // Below the bar: nothing moves.
    drag(70, 80, 150, 200);
    EXPECT_EQ(p->x, 20);
    EXPECT_EQ(p->y, 30);
    // On the bar: the panel follows the finger, by the whole way.
    drag(70, 35, 110, 135);
    EXPECT_EQ(p->x, 60);
    EXPECT_EQ(p->y, 130);
    EXPECT_EQ(p->dragState, 0) << "the release did not end the drag";
    draw();
    EXPECT_EQ(at(60, 130), Ui_rgb565(0xffffff)) << "the frame was not drawn where it went";
    EXPECT_EQ(at(70, 100), 0) << "the frame is still drawn where it was";
    // Moves after the release move nothing.
    pointer(10, 10, 0);
    EXPECT_EQ(p->x, 60);
    FramePanel_destroy(p);
}

TEST_F(Frames, AMessagePanelIsDrawnInItsFrame)
{
    MessagePanel *m = MessagePanel_create(app, nullptr, 0, 0, u"x", 0, 10, 20);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->frame, nullptr);
    EXPECT_EQ(m->frame->x, 10);
    EXPECT_EQ(m->frame->y, 20);
    EXPECT_EQ(m->frame->colour, (uint32_t)PANEL_COLOUR);
    ASSERT_NE(m->frame->text, nullptr);
    EXPECT_EQ(std::u16string(m->frame->text), u"x");
    // Hidden as made, shown by mode 1, hidden by mode 2.
    draw();
    EXPECT_EQ(at(15, 50), 0);
    MessagePanel_show(app, m, 1);
    draw();
    EXPECT_EQ(at(15, 50), Ui_rgb565(PANEL_COLOUR));
    MessagePanel_show(app, m, 2);
    draw();
    EXPECT_EQ(at(15, 50), 0);
    MessagePanel_destroy(app, m);
}
