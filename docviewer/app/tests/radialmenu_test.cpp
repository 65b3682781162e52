// The radial menu driven through the application's active control and its own ticks: the glide
// to the open point, the items fanned onto a full circle or an arc clear of the screen's corner,
// choosing enabled and disabled items, keys, and closing while it still glides out.
#include "app_internal.h"
#include "host_texts.h"
#include "ui/ui_radialmenu.h"
#include "test_skin.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

std::vector<int> g_ran;
void itemA(void *arg) { g_ran.push_back((int)(intptr_t)arg); }
void itemB(void *arg) { g_ran.push_back((int)(intptr_t)arg); }
void itemC(void *arg) { g_ran.push_back((int)(intptr_t)arg); }
void itemD(void *arg) { g_ran.push_back((int)(intptr_t)arg); }

struct Radial : ::testing::Test, PointerTree {
    AppContext app{};
    UiRadialMenu *menu = nullptr;
    std::vector<int> events; /* 1 open, 0 close */
    void SetUp() override
    {
        g_ran.clear();
        g_clock = 1000;
        App_setClock(testClock);
        App_setHostServices(&kHost);
        build({{40, 16, 16, 0x0000ff}, {41, 20, 20, 0xff0000}});
        app.pointerState = ps;
    }
    void TearDown() override
    {
        UiRadialMenu_release(&menu);
        release();
        App_setHostServices(nullptr);
        App_setClock(nullptr);
    }
    void make(int rx, int ry, int ox, int oy, int disabled = -1)
    {
        UiWidget *centre = UiSkin_solidWidget(skin, nullptr, 0, 0, 20, 20, 0x00ff00);
        UiRadialRoutine r[4] = {itemA, itemB, itemC, itemD};
        UiRadialItemDesc d[4];
        for (int i = 0; i < 4; i++)
            d[i] = UiRadialItemDesc{40, nullptr, r[i], (void *)(intptr_t)(i + 1), i != disabled};
        menu = UiRadialMenu_create(&app, skin, nullptr, rx, ry, ox, oy, centre, d, 4);
        ASSERT_NE(menu, nullptr);
        UiRadialMenu_setRoutines(menu, [](void *a) { ((Radial *)a)->events.push_back(1); },
                                 [](void *a) { ((Radial *)a)->events.push_back(0); }, this);
    }
    int run(int limit = 200)
    {
        int n = 0;
        while (UiTree_animate(tree, 1, 40) && n < limit)
            n++;
        return n;
    }
    // The centre of item i's button on the screen.
    void itemCentre(int i, int *x, int *y)
    {
        UiRadialItem *it = menu->items;
        while (i-- > 0)
            it = it->next;
        *x = it->button->head.node->x + 8;
        *y = it->button->head.node->y + 8;
    }
};

// 240 by 320: the radius is 240 * 280 / 1024 = 65 pixels.
const int kR = 65;

TEST_F(Radial, OpensFromItsRestingPointOntoAFullCircleFirstStraightUp)
{
    make(20, 300, 120, 160);
    UiRadialMenu_open(menu, 1, 0);
    EXPECT_EQ(events, std::vector<int>({1}));
    EXPECT_EQ(menu->state, UI_RADIAL_GLIDE_OUT);
    run();
    EXPECT_EQ(menu->state, UI_RADIAL_OPEN);
    EXPECT_EQ(menu->head.node->x, 120);
    EXPECT_EQ(menu->head.node->y, 160);
    EXPECT_EQ(menu->start, menu->end); /* nothing near an edge */
    const int want[4][2] = {{120, 160 - kR}, {120 + kR, 160}, {120, 160 + kR}, {120 - kR, 160}};
    for (int i = 0; i < 4; i++) {
        int x, y;
        itemCentre(i, &x, &y);
        EXPECT_EQ(x, want[i][0]) << i;
        EXPECT_EQ(y, want[i][1]) << i;
    }
    TreePixels px(240, 320);
    px.draw(tree);
    px.save("radial_open");
    EXPECT_EQ(px.at(120, 160 - kR), Ui_rgb565(0x0000ff));
    EXPECT_EQ(px.at(120, 160), Ui_rgb565(0x00ff00));
    // A tap on the second item runs it and folds the menu back to its resting point.
    tap(120 + kR, 160);
    EXPECT_EQ(g_ran, std::vector<int>({2}));
    EXPECT_EQ(menu->state, UI_RADIAL_FOLD);
    run();
    EXPECT_EQ(menu->state, UI_RADIAL_CLOSED);
    EXPECT_EQ(events, std::vector<int>({1, 0}));
    EXPECT_EQ(menu->head.node->x, 20);
    EXPECT_EQ(menu->items->button->head.state, UI_CONTROL_HIDDEN);
}

TEST_F(Radial, InTheTopLeftCornerTheItemsSpreadOverTheArcClearOfTheEdges)
{
    make(30, 30, 30, 30);
    // c = 10, g = 8 * 280 / 1024 = 2: U = acos((30 - 12) / 65) and V the same.
    const double U = std::acos(18.0 / kR);
    EXPECT_NEAR(menu->start, U, 1e-9);
    EXPECT_NEAR(menu->end, 4.712385 - U, 1e-9);
    EXPECT_NEAR(UiRadialMenu_itemAngle(menu, 0), menu->start, 1e-12);
    EXPECT_NEAR(UiRadialMenu_itemAngle(menu, 3), menu->end, 1e-12);
    UiRadialMenu_open(menu, 1, 0);
    run();
    for (int i = 0; i < 4; i++) {
        int x, y;
        itemCentre(i, &x, &y);
        EXPECT_GE(x - 8, 0) << i;
        EXPECT_GE(y - 8, 0) << i;
    }
    // The other corners and edges (table of the centre and the arc's ends).
    struct Case {
        int x, y;
        double start, end;
    } cases[] = {
        {210, 30, 1.570795 + std::acos(18.0 / kR), 6.28318 - std::acos(18.0 / kR)},
        {30, 290, 4.712385 + std::acos(18.0 / kR), 3.14159 - std::acos(18.0 / kR)},
        {210, 290, 3.14159 + std::acos(18.0 / kR), 1.570795 - std::acos(18.0 / kR)},
        {30, 160, 4.712385 + std::acos(18.0 / kR), 4.712385 - std::acos(18.0 / kR)},
        {210, 160, 1.570795 + std::acos(18.0 / kR), 1.570795 - std::acos(18.0 / kR)},
        {120, 30, std::acos(18.0 / kR), 6.28318 - std::acos(18.0 / kR)},
        {120, 290, 3.14159 + std::acos(18.0 / kR), 3.14159 - std::acos(18.0 / kR)},
    };
    for (const Case &k : cases) {
        double s = 0, e = 0;
        UiRadialMenu_arc(menu, k.x, k.y, 240, 320, &s, &e);
        EXPECT_NEAR(s, k.start, 1e-9) << k.x << "," << k.y;
        EXPECT_NEAR(e, k.end, 1e-9) << k.x << "," << k.y;
    }
}

TEST_F(Radial, ADisabledItemFoldsTheMenuWithoutRunning)
{
    make(120, 160, 120, 160, 0);
    UiRadialMenu_open(menu, 1, 0);
    run();
    EXPECT_FALSE(UiRadialMenu_itemEnabled(menu, itemA));
    EXPECT_EQ(menu->items->button->head.state, UI_CONTROL_INACTIVE);
    // An inactive button takes no presses: the item is chosen by the keys instead.
    UiControl_setFocus(&menu->items->button->head, 1);
    EXPECT_EQ(App_keyToActive(&app, 0x60), 1);
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(menu->state, UI_RADIAL_FOLD);
    // Enabled again while it is out, it shows so at once.
    UiRadialMenu_setItemEnabled(menu, itemA, 1);
    EXPECT_EQ(menu->items->button->head.state, UI_CONTROL_NORMAL);
    run();
    EXPECT_FALSE(UiRadialMenu_isOpen(menu));
}

TEST_F(Radial, KeysWalkTheItemsAndLeavingWhileGlidingSendsItBack)
{
    make(20, 300, 120, 160);
    UiRadialMenu_open(menu, 1, 1);
    run();
    UiRadialItem *first = menu->items;
    EXPECT_TRUE(UiControl_isFocused(&first->button->head)); /* focus-first */
    // Down goes to the previous item, wrapping to the last; up back to the first and on.
    EXPECT_EQ(App_keyToActive(&app, 0x20 | 0x200), 1);
    EXPECT_EQ(menu->current, 3);
    EXPECT_FALSE(UiControl_isFocused(&first->button->head));
    EXPECT_EQ(App_keyToActive(&app, 0x20 | 0x80), 1);
    EXPECT_EQ(App_keyToActive(&app, 0x20 | 0x100), 1);
    EXPECT_EQ(menu->current, 1);
    EXPECT_EQ(App_keyToActive(&app, 0x60), 1);
    EXPECT_EQ(g_ran, std::vector<int>({2}));
    run();
    EXPECT_FALSE(UiRadialMenu_isOpen(menu));
    // Opened again and closed while it still glides out: straight back, the close routine told.
    events.clear();
    UiRadialMenu_open(menu, 1, 0);
    UiTree_animate(tree, 1, 40);
    EXPECT_EQ(menu->state, UI_RADIAL_GLIDE_OUT);
    EXPECT_EQ(App_keyToActive(&app, 0x8000000), 1);
    EXPECT_EQ(menu->state, UI_RADIAL_GLIDE_BACK);
    EXPECT_EQ(events, std::vector<int>({1, 0}));
    run();
    EXPECT_EQ(menu->state, UI_RADIAL_CLOSED);
    EXPECT_EQ(menu->head.node->x, 20);
    EXPECT_EQ(menu->head.node->y, 300);
}

} // namespace
