#include "utilskin.h"
#include "utilslider.h"

#include "screenshot.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

QImage imageOf(const QPixmap &p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

// The first column (left to right) on the middle row whose pixel is near the colour.
int columnOf(const QImage &img, QColor c)
{
    const int y = img.height() / 2;
    for (int x = 0; x < img.width(); ++x) {
        const QColor p = img.pixelColor(x, y);
        if (qAbs(p.red() - c.red()) < 12 && qAbs(p.green() - c.green()) < 12 && qAbs(p.blue() - c.blue()) < 12)
            return x;
    }
    return -1;
}

} // namespace

TEST(UtilSkin, NamedPicturesAreStableAndPressedOnesDiffer)
{
    EXPECT_TRUE(UTIL_Skin::get(QString()).isNull());
    const char *names[] = {"Brunzel_Crop", "Brunzel_LeftArrow", "Dialog_CW_90", "Brunzel_Color_Picker_Red_S_Dot",
                           "Brunzel_Color_Picker_S_Slot"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        const QString name = QString::fromLatin1(n);
        const QPixmap a = UTIL_Skin::get(name), again = UTIL_Skin::get(name);
        const QPixmap pressed = UTIL_Skin::get(name + QLatin1String("_A"));
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(imageOf(a), imageOf(again));
        EXPECT_EQ(a.size(), pressed.size());
        EXPECT_NE(imageOf(a), imageOf(pressed));
    }
    // Different tools do not look alike.
    EXPECT_NE(imageOf(UTIL_Skin::get("Brunzel_Crop")), imageOf(UTIL_Skin::get("Brunzel_FullScreenView")));
}

TEST(UtilSlider, HandleFollowsTheValueAndShowsItsDraggedPicture)
{
    UTIL_Slider s("Brunzel_Color_Picker_Red_S_Dot", "Brunzel_Color_Picker_Red_S_Do_Dt", "Brunzel_Color_Picker_S_Slot",
                  "Brunzel_Color_Picker_S_Slot_D", Qt::Horizontal, -1, -1);
    s.resize(200, 20);
    s.setRange(0, 100);
    const QColor red = imageOf(UTIL_Skin::get("Brunzel_Color_Picker_Red_S_Dot")).pixelColor(6, 8);
    int last = -1;
    for (int v : {0, 50, 100}) {
        s.setValue(v);
        const int x = columnOf(s.grab().toImage(), red);
        ASSERT_GE(x, 0) << v;
        EXPECT_GT(x, last) << v;
        last = x;
    }
    EXPECT_GT(last, 200 - 12 - 4); // the largest value puts the handle at the right end
    saveScreenshot(&s, "skin-slider-red");

    s.setSliderDown(true);
    EXPECT_EQ(columnOf(s.grab().toImage(), red), -1); // the dragged handle is drawn with its own picture
    s.setSliderDown(false);
    EXPECT_GE(columnOf(s.grab().toImage(), red), 0);
}
