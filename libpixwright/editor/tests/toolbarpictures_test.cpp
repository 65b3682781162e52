// The rows of tools as a user sees them, one screenshot per editing mode: every button that stands
// for a picture shows the picture drawn at build time, never the skin's lettered stand-in.
#include "adapter.h"
#include "controller.h"
#include "editortest.h"
#include "menumodel.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "screenshot.h"
#include "toolbar.h"
#include "util_iconbutton.h"
#include "utilskin.h"
#include "zdirectpixmap.h"
#include "zpushbutton.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <memory>

namespace {

QImage argb(const QImage &i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// The inside of a 24 x 24 button face, where the picture is opaque.
QImage insideOf(const QImage &img) { return img.convertToFormat(QImage::Format_RGB32).copy(3, 3, 18, 18); }

class ToolbarPicturesTest : public SandboxedTest {
protected:
    ZDirectPixmap display{240, 180};
    std::unique_ptr<BZ_ImageEditor_Controller> c{new BZ_ImageEditor_Controller};

    void SetUp() override
    {
        // The phone's skin folder holds the pictures the build drew.
        const QDir built(QString::fromUtf8(PIXEDIT_SKIN_DIR));
        const QStringList files = built.entryList({QStringLiteral("*.gif")}, QDir::Files);
        ASSERT_FALSE(files.isEmpty()) << PIXEDIT_SKIN_DIR;
        QDir().mkpath(sandbox.path("/usr/res/skin"));
        for (const QString &f : files)
            ASSERT_TRUE(QFile::copy(built.filePath(f), sandbox.path("/usr/res/skin/" + f))) << f.toStdString();
        c->adapter()->setDisplayTarget(&display, false);
        const QString file = makeQuadrants(sandbox.path("/photo.jpg"), 64, 48);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_EQ(c->setCurrentFile(file, true), 0);
    }

    // The picture file the build drew for a skin name; a null image when it did not draw one.
    QImage drawn(const QString &name) const { return QImage(sandbox.path("/usr/res/skin/" + name + ".gif")); }
};

struct ModeRow {
    int state;
    const char *shot;
    // Each icon button of the row by its object name, and the picture it shows at rest.
    std::vector<std::pair<const char *, const char *>> buttons;
};

TEST_F(ToolbarPicturesTest, EveryModeShowsItsPicturesAndNoLetters)
{
    const std::vector<ModeRow> modes = {
        {0, "viewing", {{"Brunzel_FullScreenView", "Brunzel_FullScreenView"}, {"cameraButton", "Brunzel_ImportCamera"},
                        {"cropButton", "Brunzel_Crop"}, {"drawingButton", "Brunzel_AutoEnhance"}}},
        {2, "rotate", {{"Dialog_CW_90", "Dialog_CW_90"}, {"Dialog_CCW_90", "Dialog_CCW_90"},
                       {"Dialog_Hor", "Dialog_Hor"}, {"Dialog_Ver", "Dialog_Ver"}}},
        {6, "border", {{"Brunzel_LeftArrow", "Brunzel_LeftArrow"}, {"Brunzel_RightArrow", "Brunzel_RightArrow"}}},
        {10, "redeye", {{"Brunzel_DeRedeye_Delete", "Brunzel_DeRedeye_Delete"}}},
        // The red channel starts switched on and shows its lit picture.
        {11, "colour", {{"redButton", "Brunzel_Adjusting_Red_A"}, {"greenButton", "Brunzel_Adjusting_Green"},
                        {"blueButton", "Brunzel_Adjusting_Blue"}}},
    };
    QWidget title, area;
    title.resize(240, 24);
    area.resize(240, 86);
    BZ_ImageEditor_ToolbarManager bars(c.get(), &title, &area);
    title.show();
    area.show();
    for (const ModeRow &m : modes) {
        SCOPED_TRACE(m.shot);
        bars.slotEnterState(m.state);
        QCoreApplication::processEvents();
        QWidget *row = bars.currentRow();
        const QImage shot = row->grab().toImage();
        saveScreenshot(shot, QStringLiteral("toolbar-%1").arg(QLatin1String(m.shot)));
        ASSERT_EQ(row->findChildren<UTIL_IconButton *>().size(), int(m.buttons.size()));
        for (const auto &b : m.buttons) {
            SCOPED_TRACE(b.first);
            auto *button = row->findChild<UTIL_IconButton *>(QLatin1String(b.first));
            ASSERT_NE(button, nullptr);
            const QImage picture = drawn(QLatin1String(b.second));
            ASSERT_FALSE(picture.isNull()) << "no picture drawn for " << b.second;
            // Where the button stands in the screenshot, the drawn picture is seen: the skin's stand-in
            // (its initials on a plain face) differs.
            EXPECT_EQ(insideOf(shot.copy(button->geometry())), insideOf(picture));
            // The pressed picture is drawn too, and differs from the one at rest.
            const QString name = QLatin1String(b.second);
            const QString pressed = name.endsWith(QLatin1String("_A")) ? name.left(name.size() - 2) : name + "_A";
            ASSERT_FALSE(drawn(pressed).isNull()) << pressed.toStdString();
            EXPECT_NE(insideOf(drawn(pressed)), insideOf(picture));
        }
        bars.slotExitState(m.state);
    }
    // Turning right and turning left have pictures of their own.
    EXPECT_NE(insideOf(drawn("Dialog_CW_90")), insideOf(drawn("Dialog_CCW_90")));
    EXPECT_NE(insideOf(drawn("Dialog_Hor")), insideOf(drawn("Dialog_Ver")));
}

TEST_F(ToolbarPicturesTest, DrawingModeShowsToolAndOptionPictures)
{
    QWidget title, area;
    area.resize(240, 34);
    BZ_ImageEditor_ToolbarManager bars(c.get(), &title, &area);
    area.show();
    bars.slotEnterState(3);
    QCoreApplication::processEvents();
    saveScreenshot(bars.currentRow(), QStringLiteral("toolbar-drawing"));
    auto *tool = bars.currentRow()->findChild<UTIL_PushButton *>("toolButton");
    auto *option = bars.currentRow()->findChild<UTIL_PushButton *>("optionButton");
    ASSERT_TRUE(tool && option && tool->popup() && option->popup());
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(toolSkinName(t));
        const QImage picture = drawn(QLatin1String(toolSkinName(t)));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(argb(tool->popup()->pixmap(t).toImage()), argb(picture));
        for (int o = 0; o < 3; ++o) {
            if (!toolOptionSkinName(t, o))
                continue;
            SCOPED_TRACE(toolOptionSkinName(t, o));
            const QImage optionPicture = drawn(QLatin1String(toolOptionSkinName(t, o)));
            ASSERT_FALSE(optionPicture.isNull());
            EXPECT_NE(argb(optionPicture), argb(picture));
        }
    }
    // The chosen tool and option (the pencil, its thin pen) are drawn over the menu buttons.
    EXPECT_EQ(argb(tool->overlay(false).toImage()), argb(drawn("Brunzel_Pencil_Tool")));
    EXPECT_EQ(argb(option->overlay(false).toImage()), argb(drawn("Brunzel_Line_Tool_Opt_S")));
    bars.slotExitState(3);
}

} // namespace
