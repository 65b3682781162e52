// The background control under all the application's controls: a press where no other control
// lies calls its routine with 0 and the release with 1; where another lies, the press is that
// control's alone (the topmost control has every press). The application's routine (App_menuItem) redraws every control
// on a release and leaves the screen alone on a press.
#include "app_panel.h"
#include "ui/ui_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal_mem.h"

namespace {

std::vector<std::string> g_log;

struct Button {
    UiControl head;
};

// A control that takes its presses; a label over it (the same place) takes none.
int labelPointer(UiControl *, int, int32_t, int32_t, int, int, int) { return 0; }

int buttonPointer(UiControl *, int kind, int32_t, int32_t, int topmost, int, int)
{
    g_log.push_back(std::string(kind == UI_POINTER_PRESS ? "button press" : kind == UI_POINTER_RELEASE ? "button release" : "button move") +
                    (topmost ? " (top)" : ""));
    return 1;
}

void recordRoutine(void *arg, int code)
{
    g_log.push_back("background " + std::to_string(code) + (arg ? "" : " without its argument"));
}

struct Background : ::testing::Test {
    AppContext *app = nullptr;
    UiPointerState *ps = nullptr;
    BackgroundControl *bg = nullptr;

    void SetUp() override
    {
        g_log.clear();
        app = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
        ASSERT_NE(app, nullptr);
        app->screenWidth = 240;
        app->screenHeight = 320;
        ASSERT_EQ(UiTree_create(&app->uiTree, nullptr, nullptr), 0);
        const int big = 0x7fffffff;
        app->root = UiWidget_create(app->uiTree, nullptr, 0, 0, big, big, 0);
        app->backgroundLayer = UiWidget_create(app->uiTree, app->root, 0, 0, big, big, 0);
        ASSERT_NE(app->backgroundLayer, nullptr);
        ASSERT_EQ(UiPointerState_create(&ps), 0);
    }
    void TearDown() override
    {
        UiPointerState_destroy(ps);
        UiTree_destroy(app->uiTree);
        Pal_Mem_free(app);
    }
    // A control over the screen's top-left 100 by 50 pixels, made before the background.
    void addButton(int x, int y, int (*pointer)(UiControl *, int, int32_t, int32_t, int, int, int))
    {
        Button *b = (Button *)Pal_Mem_calloc(1, sizeof(Button));
        ASSERT_EQ(UiControl_init(app, &b->head, [](UiControl *c) { Pal_Mem_free(c); }, app->uiTree,
                                 app->backgroundLayer, UiRegion_createRect(0, 0, 100, 50), x, y),
                  0);
        b->head.pointer = pointer;
    }
    void tap(int x, int y)
    {
        UiPointerState_feedMove(ps, x, y);
        UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
        UiPointerState_dispatch(ps, app->uiTree, 240, 320);
        UiPointerState_setButtons(ps, 0);
        UiPointerState_dispatch(ps, app->uiTree, 240, 320);
    }
};

} // namespace

TEST_F(Background, APressAndItsReleaseReachTheRoutineUnderEveryControl)
{
    ASSERT_NO_FATAL_FAILURE(addButton(0, 0, buttonPointer));
    ASSERT_NO_FATAL_FAILURE(addButton(100, 100, labelPointer));
    UiWidget *widget = nullptr;
    ASSERT_EQ(BackgroundControl_create(app, app->backgroundLayer, &widget, &bg), 0);
    ASSERT_NE(widget, nullptr);
    BackgroundControl_setRoutine(bg, recordRoutine, app);

    struct Case {
        int x, y;
        std::vector<std::string> log;
    } cases[] = {
        {200, 300, {"background 0", "background 1"}}, /* nothing else there */
        {0, 319, {"background 0", "background 1"}},   /* the screen's corner */
        {239, 0, {"background 0", "background 1"}},
        // A control above it has the press, the topmost alone, even one that does nothing with it.
        {150, 120, {}},
        {10, 10, {"button press (top)", "button move (top)", "button release (top)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        g_log.clear();
        tap(c.x, c.y);
        EXPECT_EQ(g_log, c.log);
    }
    // Without a routine it answers nothing; with null arguments nothing breaks.
    BackgroundControl_setRoutine(bg, nullptr, nullptr);
    g_log.clear();
    tap(200, 300);
    EXPECT_TRUE(g_log.empty());
    BackgroundControl_setRoutine(nullptr, recordRoutine, app);
    BackgroundControl *none = nullptr;
    EXPECT_NE(BackgroundControl_create(app, app->backgroundLayer, nullptr, nullptr), 0);
    AppContext bare{};
    EXPECT_NE(BackgroundControl_create(&bare, nullptr, nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Background, TheApplicationsRoutineRedrawsTheControlsOnARelease)
{
    ASSERT_EQ(BackgroundControl_create(app, app->backgroundLayer, nullptr, &bg), 0);
    BackgroundControl_setRoutine(bg, App_menuItem, app);
    std::vector<uint16_t> pixels(240 * 320, 0);
    UiCanvas canvas{};
    canvas.pixels = pixels.data();
    canvas.width = 240;
    canvas.height = 320;
    canvas.stride = 240;
    canvas.clipX1 = 240;
    canvas.clipY1 = 320;
    int box[4];
    UiTree_draw(app->uiTree, &canvas, box); /* everything drawn once: nothing left to draw */
    ASSERT_EQ(UiTree_draw(app->uiTree, &canvas, box), 0);

    // The press alone changes nothing.
    UiPointerState_feedMove(ps, 120, 160);
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
    UiPointerState_dispatch(ps, app->uiTree, 240, 320);
    EXPECT_EQ(app->frameDemand, 0);
    EXPECT_EQ(UiTree_draw(app->uiTree, &canvas, box), 0);
    // The release: a frame is asked for and the whole screen is drawn again.
    UiPointerState_setButtons(ps, 0);
    UiPointerState_dispatch(ps, app->uiTree, 240, 320);
    EXPECT_EQ(app->frameDemand, 1);
    ASSERT_NE(UiTree_draw(app->uiTree, &canvas, box), 0);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 0);
    EXPECT_GE(box[2], 240);
    EXPECT_GE(box[3], 320);
    App_menuItem(nullptr, 1);
}
