// A screen's worth of RGB565 pixels a test draws a whole widget tree into, reads back pixel by
// pixel and saves as a screenshot: the same full redraw the program makes after a change of view.
#pragma once
#include "ui/ui_widget.h"
#include "screenshot.h"

#include <QImage>
#include <cstdint>
#include <vector>

struct TreePixels {
    int width, height;
    std::vector<uint16_t> pixels;
    TreePixels(int w, int h, uint16_t paper = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), paper) {}
    // Everything marked changed, then drawn over what the buffer holds.
    void draw(UiTree *tree)
    {
        UiCanvas c{pixels.data(), width, width, height, 0, 0, width, height};
        int box[4];
        UiTree_invalidateAll(tree);
        UiTree_draw(tree, &c, box);
    }
    uint16_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void save(const char *name) const
    {
        QImage img((const uchar *)pixels.data(), width, height, width * 2, QImage::Format_RGB16);
        saveScreenshot(img.copy(), name);
    }
};
