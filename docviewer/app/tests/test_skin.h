// A skin made in memory for the interface's tests: slots of one colour each, with tone tables
// that halve every channel for the dark (inactive) look and whiten it for the light (pressed)
// one. UiSkin_destroy frees it with its pictures.
#pragma once
#include "ui/ui_control.h"
#include "ui/ui_skin.h"
#include "ui/ui_widget.h"
#include "bitmap.h"
#include "pal_mem.h"

#include <gtest/gtest.h>
#include <initializer_list>

struct TestSlot {
    int id, width, height;
    uint32_t rgb;
};

inline UiSkin *testSkin(UiTree *tree, std::initializer_list<TestSlot> slots)
{
    UiSkin *skin = (UiSkin *)Pal_Mem_calloc(1, sizeof(UiSkin));
    if (!skin)
        return nullptr;
    skin->tree = tree;
    skin->unitScale = 0x10000;
    for (int i = 0; i < 256; i++) {
        skin->render.dark[i] = (uint8_t)(i / 2);
        skin->render.bright[i] = 255;
    }
    for (const TestSlot &s : slots) {
        Bitmap *b = nullptr;
        EXPECT_EQ(Bitmap_create(&b, s.width, s.height, 2, 0x10000), 0);
        if (!b)
            continue;
        const uint16_t p = Ui_rgb565(s.rgb);
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++) {
                b->pixels[y * b->stride + x * 2] = (uint8_t)p;
                b->pixels[y * b->stride + x * 2 + 1] = (uint8_t)(p >> 8);
            }
        skin->colour[s.id] = b;
    }
    return skin;
}

// A 240x320 tree with a white root, a test skin of the given slots and a pointer state, for the
// tests that drive widgets with the pointer.
struct PointerTree {
    UiTree *tree = nullptr;
    UiSkin *skin = nullptr;
    UiPointerState *ps = nullptr;

    void build(std::initializer_list<TestSlot> slots)
    {
        ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
        UiWidget *root = UiWidget_create(tree, nullptr, 0, 0, 240, 320, 0);
        ASSERT_NE(root, nullptr);
        root->draw = [](UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, 0xffffff); };
        skin = testSkin(tree, slots);
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(UiPointerState_create(&ps), 0);
    }
    void release()
    {
        UiPointerState_destroy(ps);
        UiTree_destroy(tree);
        UiSkin_destroy(skin);
    }
    // A press and a release, each seen by its own tick.
    void tap(int x, int y)
    {
        UiPointerState_feedMove(ps, x, y);
        UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
        UiPointerState_dispatch(ps, tree, 240, 320);
        UiPointerState_setButtons(ps, 0);
        UiPointerState_dispatch(ps, tree, 240, 320);
    }
};
