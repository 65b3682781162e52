// The canvas items drawn by the canvas into an image (offscreen): handles placed and hit, the
// dark mask's hole following the frame, and text cut at its clip rectangle.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "canvasitems.h"
#include "screenshot.h"

namespace {

// The image starts uninitialised, so the counts below rely on drawArea painting the background as
// well as the items.
QImage render(QCanvas &canvas)
{
    QImage img(canvas.width(), canvas.height(), QImage::Format_RGB32);
    QPainter p(&img);
    canvas.drawArea(QRect(0, 0, canvas.width(), canvas.height()), &p);
    return img;
}

// The masks drop the alpha byte: an RGB32 pixel reads back with alpha 0xFF, while the white passed
// in below is a bare 0xFFFFFF. QRect's right() and bottom() are inclusive, hence the <=, and r
// must lie within the image.
int countColour(const QImage &img, const QRect &r, QRgb c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
    return n;
}

TEST(CanvasItems, HandlesPlacedAndHit)
{
    // Declared before the frames so that it is destroyed after them.
    QCanvas canvas(240, 320);
    // The last four numbers are inclusive corners: 58 - 20 + 1 = 39 rows, one short of the 40 that
    // gives a frame its handles.
    BZ_ImageEditor_FocusFrame small(nullptr, &canvas, 10, 20, 49, 58);   // 40 x 39
    EXPECT_TRUE(small.handles().isEmpty());
    EXPECT_EQ(small.rtti(), 984376);
    BZ_ImageEditor_FocusFrame square(nullptr, &canvas, 10, 20, 49, 59);  // 40 x 40
    ASSERT_EQ(square.handles().size(), 8);
    EXPECT_EQ(int(square.handles()[1]->x()), 10 + 15);
    EXPECT_EQ(square.handles()[1]->rtti(), 673489);

    BZ_ImageEditor_FocusFrame f(nullptr, &canvas, 50, 60, 149, 119);     // 100 x 60
    ASSERT_EQ(f.handles().size(), 8);
    // Row by row, with the centre left out. Handles are 10 wide and lie inside the frame: the
    // middle column is 50 + (100 - 10) / 2 = 95, the right one 50 + 100 - 10 = 140.
    const QPoint expected[8] = {{50, 60}, {95, 60}, {140, 60}, {50, 85}, {140, 85}, {50, 110}, {95, 110}, {140, 110}};
    for (int i = 0; i < 8; ++i) {
        const BZ_ImageEditor_TinyRect *h = f.handles()[i];
        EXPECT_EQ(QPoint(int(h->x()), int(h->y())), expected[i]) << i;
        EXPECT_EQ(h->index(), i);
        EXPECT_EQ(h->ownerFrame(), &f);
        EXPECT_EQ(h->width(), 10);
        EXPECT_TRUE(h->isVisible());
    }
    // far edges included
    EXPECT_EQ(f.handleAt(QPoint(60, 70)), f.handles()[0]);
    // Handle 7 starts at (140, 110), so its far edge is one pixel beyond the frame's last pixel,
    // (149, 119).
    EXPECT_EQ(f.handleAt(QPoint(150, 120)), f.handles()[7]);
    EXPECT_EQ(f.handleAt(QPoint(61, 70)), nullptr);
    EXPECT_EQ(f.handleAt(QPoint(100, 90)), nullptr);
    // handles follow the frame when placed again; hidden ones stay listed, deleted ones go
    f.move(0, 0);
    f.placeHandles();
    EXPECT_EQ(int(f.handles()[7]->x()), 90);
    f.removeHandles(false);
    EXPECT_EQ(f.handles().size(), 8);
    EXPECT_FALSE(f.handles()[0]->isVisible());
    f.removeHandles(true);
    EXPECT_TRUE(f.handles().isEmpty());
    f.ensureHandles();
    EXPECT_EQ(f.handles().size(), 8);
    EXPECT_TRUE(f.handles()[3]->isVisible());
}

TEST(CanvasItems, DarkMaskLeavesTheFrameClear)
{
    QCanvas canvas(240, 320);
    // On the heap because the test ends by deleting the frame while the canvas is still alive.
    auto *f = new BZ_ImageEditor_FocusFrame(nullptr, &canvas, 60, 100, 179, 219);
    f->show();
    f->addDarkMask(QRect(0, 0, 240, 320), true);
    ASSERT_TRUE(f->darkMask());
    EXPECT_TRUE(f->darkMask()->intersects());
    QImage img = render(canvas);
    saveScreenshot(img, "canvas_dark_mask");
    const QRgb grey = QColor(Qt::gray).rgb(), white = 0xFFFFFF;
    // a half stipple around the frame, nothing inside it (within the dashed outline and handles)
    QRect above(0, 0, 240, 100), inside(75, 115, 90, 90);
    // Half of 24000 pixels, give or take one row of 240.
    EXPECT_NEAR(countColour(img, above, grey), 240 * 100 / 2, 240);
    EXPECT_EQ(countColour(img, inside, grey), 0);
    EXPECT_EQ(countColour(img, inside, white), 90 * 90);
    // the hole follows the frame without the mask being moved
    f->move(0, 0);
    f->placeHandles();
    img = render(canvas);
    EXPECT_EQ(countColour(img, QRect(15, 15, 90, 90), grey), 0);
    // The moved frame ends at 119, so it still clears 45 x 5 = 225 of these 8100 pixels. Half of
    // the rest is about 3900, well above the bound of 2700.
    EXPECT_GT(countColour(img, inside, grey), 90 * 90 / 3);
    // a mask away from the frame is one plain stippled rectangle
    f->updateDarkMask(QRect(150, 200, 60, 60));
    EXPECT_FALSE(f->darkMask()->intersects());
    img = render(canvas);
    EXPECT_NEAR(countColour(img, QRect(150, 200, 60, 60), grey), 60 * 60 / 2, 60);
    delete f;   // its handles and mask go with it
    EXPECT_TRUE(canvas.allItems().isEmpty());
}

TEST(CanvasItems, TextCutAtTheClipRectangle)
{
    QCanvas canvas(240, 120);
    BZ_ImageEditor_TextItem text("WWWWWWWWWWWWWWWWWWWW", &canvas, QRect(QPoint(0, 0), QPoint(80, 100)));
    text.setColor(Qt::red);
    QFont font = text.font();
    font.setPixelSize(20);
    text.setFont(font);
    text.move(10, 10);
    text.show();
    QImage img = render(canvas);
    saveScreenshot(img, "canvas_text_clip");
    // The loose thresholds also count antialiased edges: red mixed evenly with white has green
    // near 127, while plain white has 255.
    auto reddish = [&](const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                QColor c = img.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 150;
            }
        return n;
    };
    EXPECT_GT(reddish(QRect(10, 10, 70, 30)), 50);
    EXPECT_EQ(reddish(QRect(80, 0, 160, 120)), 0);   // cut at the right edge, not wrapped below
    // One 20-pixel line starting at y = 10 ends above row 45, so red down here would mean a
    // wrapped second line.
    EXPECT_EQ(reddish(QRect(0, 45, 240, 75)), 0);
    text.setClipRect(QRect(QPoint(0, 0), QPoint(239, 100)));
    img = render(canvas);
    // Red past x = 120 shows that the clip, not a short text, kept the right side empty before.
    EXPECT_GT(reddish(QRect(120, 10, 100, 30)), 50);
}

TEST(CanvasItems, TimeStampTakesTheTextSize)
{
    QCanvas canvas(240, 320);
    BZ_ImageEditor_FocusFrame f(nullptr, &canvas, 20, 20, 119, 119);
    // Makes sure there are handles to lose, so that the empty list below is the stamp's doing.
    ASSERT_EQ(f.handles().size(), 8);
    f.setTimeStampText(nullptr, QRect());
    EXPECT_EQ(f.timeStampText(), nullptr);
    QString stamp = "2026-12-15 00:47";
    f.setTimeStampText(&stamp, QRect(0, 0, 240, 320));
    ASSERT_TRUE(f.timeStampText());
    EXPECT_TRUE(f.handles().isEmpty());
    EXPECT_EQ(f.timeStampText()->color(), QColor(Qt::red));
    EXPECT_EQ(f.timeStampText()->font().pointSize(), 37);
    QRect b = f.timeStampText()->boundingRect();
    // The frame takes its size from the text but keeps its left edge at 20.
    EXPECT_EQ(f.width(), b.width());
    EXPECT_EQ(f.height(), b.height());
    EXPECT_EQ(int(f.timeStampText()->x()), 20);
    f.fitTextFont(50);
    EXPECT_DOUBLE_EQ(f.timeStampText()->font().pointSizeF(), 19.0);
    // Measured afresh, since b still holds the box of the 37-point text.
    EXPECT_EQ(f.width(), f.timeStampText()->boundingRect().width());
}

} // namespace
