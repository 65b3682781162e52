// A skin made in memory for the interface's tests: slots of one colour each, with tone tables
// that halve every channel for the dark (inactive) look and whiten it for the light (pressed)
// one. UiSkin_destroy frees it with its pictures.
#pragma once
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
        skin->dark[i] = (uint8_t)(i / 2);
        skin->bright[i] = 255;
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
