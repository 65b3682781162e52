#pragma once
// A page's items drawn onto a screen the way a drawing pass draws them, with whole pixels of the
// page's place moved between the pass's matrix and the surface's device origin. Three pixels are
// 2048 layout units, so the move is exact: every drawing path must give the same pixels whether
// the page's coordinates lie above zero (its place in the matrix) or below it (its place in the
// origin, in a surface whose rows grow upwards).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "displaylist.h"
#include "edr_view.h"
#include "engine.h"
#include "layout.h"
#include "layout_view.h"
#include "renderopts.h"
#include "surface.h"

#include "screen565.h"

// Draws view 1 of doc for toTarget with steps x 3 pixels (each way) taken from the device origin
// into the matrix.
inline void PlacedDrawing_draw(Engine_Context *ctx, Edr_Doc *doc, const Matrix &toTarget, int32_t stepsX,
                               int32_t stepsY, TestScreen565 &screen)
{
    Edr_ViewEntry *entry = nullptr;
    ASSERT_EQ(Edr_View_find(&entry, doc, (void *)1, 0, 0), 0);
    auto *view = reinterpret_cast<LayoutView *>(Edr_View_getObject(entry));
    RenderOptions o;
    Render_initOptions(ctx, &o);
    for (int32_t &q : o.quality)
        q = 15;
    Matrix drawing;
    int32_t ox = 0, oy = 0;
    LayoutView_drawingPlacement(&toTarget, screen.bitmap.height, 0, &drawing, &ox, &oy);
    drawing.tx += stepsX * 2048;
    drawing.ty += stepsY * 2048;
    Bitmap pass = screen.bitmap;
    pass.unitScale = 96;
    Surface *surface = nullptr;
    EXPECT_EQ(Surface_createForBitmap(ctx, &surface, &pass), 0);
    if (surface) {
        const DrawContext dc{surface, nullptr, ox - 3 * stepsX, oy - 3 * stepsY};
        int32_t detail = 0;
        for (LayoutView *page = view; page; page = page->next)
            EXPECT_EQ(DisplayList_render(ctx, page->items, nullptr, &drawing, &dc, &o, &detail), 0);
        Surface_destroy(surface);
    }
    Edr_View_release(entry, doc, 0);
}

// The moves the tests take: from the whole screen above zero to all of it far below, and mixed.
inline std::vector<std::pair<int32_t, int32_t>> PlacedDrawing_moves(int32_t height)
{
    const int32_t up = (height + 2) / 3;
    return {{0, up}, {0, up / 2}, {0, 1}, {0, -1}, {0, -up}, {1, up}, {-1, -7}, {up, up}, {-up, -up}, {-90, 40}};
}

// Pixels that differ between two screens; the first one's place in *first (x + y * width).
inline int PlacedDrawing_differ(const TestScreen565 &a, const TestScreen565 &b, int *first)
{
    int n = 0;
    *first = -1;
    for (size_t i = 0; i < a.pixels.size(); i++)
        if (a.pixels[i] != b.pixels[i] && n++ == 0)
            *first = int(i);
    return n;
}
