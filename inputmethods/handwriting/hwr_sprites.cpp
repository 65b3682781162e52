/*
 * Paints the button pictures from a table of labelled cells instead of loading image files.
 * sprites() builds the table, HWR_spriteNames() lists its names and HWR_drawSprite() paints the
 * entry whose name matches. The table is rebuilt on every call and no picture is cached, so a
 * caller that needs one often should keep the result.
 */
#include "hwr_sprites.h"

#include "im_softkeyboard.h"

#include <QPainter>

namespace {
// One button: its rectangle in pixels inside the sprite, and the text centred in it.
struct Cell {
    int x, y, w, h;
    const char *label;  // UTF-8
};
struct Sprite {
    const char *name;
    int w, h;
    std::vector<Cell> cells;
};

// Each row holds the button label, then the file names of its 42x20 and its 44x29 picture. The
// code in a file name can differ from the label, as with NED and DUT, so neither can be derived
// from the other.
const char *const kLanguages[][3] = {
    {"DEU", "InputW_4_DEU.gif", "InputW_HandWriting_DEU.gif"}, {"FRA", "InputW_4_FRA.gif", "InputW_HandWriting_FRA.gif"},
    {"ITA", "InputW_4_ITA.gif", "InputW_HandWriting_ITA.gif"}, {"ESP", "InputW_4_ESP.gif", "InputW_HandWriting_ESP.gif"},
    {"NED", "InputW_4_DUT.gif", "InputW_HWR_DUT.gif"},         {"POR", "InputW_4_PRT.gif", "InputW_HandWriting_PRT.gif"},
    {"HUN", "InputW_4_HUN.gif", "InputW_HWR_HUN.gif"},         {"POL", "InputW_4_POL.gif", "InputW_HWR_POL.gif"},
    {"ไทย", "InputW_HWR_THAI_4.gif", "InputW_HWR_THAI.gif"},   {"CZE", "InputW_4_CZE.gif", "InputW_HWR_CZE.gif"},
    {"CRO", "InputW_4_CRO.gif", "InputW_HWR_CRO.gif"},         {"SLV", "InputW_4_SLV.gif", "InputW_HWR_SLV.gif"},
    {"ENG", "InputW_4_ENG.gif", "InputW_HandWriting_Eng.gif"},
};

std::vector<Sprite> sprites()
{
    // Cells must lie within the sprite's width and height. In the tone strip, seven cells of 19
    // pixels fill the 133 exactly.
    std::vector<Sprite> s = {
        {"InputW_HW_LCtrl.gif", 42, 24, {{1, 2, 19, 20, "◀"}, {22, 2, 19, 20, "▶"}}},
        {"InputW_HWR_PYTone.gif", 133, 20,
         {{0, 0, 19, 20, "▼"}, {19, 0, 19, 20, "▲"}, {38, 0, 19, 20, "·"}, {57, 0, 19, 20, "ˉ"}, {76, 0, 19, 20, "ˊ"},
          {95, 0, 19, 20, "ˇ"}, {114, 0, 19, 20, "ˋ"}}},
        {"InputW_HW_LCtrl_E.gif", 42, 84, {{1, 2, 40, 20, "ABC"}, {1, 22, 40, 20, "中"}, {1, 42, 40, 20, "abc"}, {1, 62, 40, 22, "123"}}},
        {"InputW_HW_RCtrl.gif", 42, 84, {{1, 2, 40, 20, "←"}, {1, 22, 40, 20, "↵"}, {1, 42, 40, 20, "␣"}, {1, 62, 40, 22, "Sym"}}},
        {"InputW_HW_Chines_RCtrl.gif", 42, 107, {{1, 1, 40, 27, "←"}, {1, 28, 40, 26, "↵"}, {1, 54, 40, 26, "␣"}, {1, 80, 40, 27, "Sym"}}},
        {"InputW_4left.gif", 42, 42, {{1, 0, 40, 20, "123"}, {1, 20, 40, 22, "ABC"}}},
        {"InputW_HandWriting_3left.gif", 44, 55, {{2, 0, 40, 27, "123"}, {2, 27, 40, 28, "ABC"}}},
    };
    // Adds two single-button sprites per language, so 13 languages and the 7 fixed entries give 33
    // sprites.
    for (const auto &l : kLanguages) {
        s.push_back({l[1], 42, 20, {{1, 0, 40, 20, l[0]}}});
        s.push_back({l[2], 44, 29, {{2, 2, 40, 27, l[0]}}});
    }
    return s;
}
}  // namespace

QStringList HWR_spriteNames()
{
    QStringList names;
    for (const Sprite &s : sprites())
        names << QLatin1String(s.name);
    return names;
}

QImage HWR_drawSprite(const QString &name)
{
    for (const Sprite &s : sprites()) {
        if (name != QLatin1String(s.name))
            continue;
        QImage img(s.w, s.h, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so the gaps between cells need this fill.
        img.fill(QColor(198, 206, 222));
        QPainter p(&img);
        QFont f = p.font();
        f.setPixelSize(12);
        p.setFont(f);
        for (const Cell &c : s.cells) {
            const QRect r(c.x, c.y, c.w, c.h);
            p.fillRect(r, QColor(240, 240, 244));
            IM_ThreeDeffect(p, r, false);
            p.setPen(QColor(49, 90, 94));
            // Labels such as the arrows lie outside Latin-1, hence fromUtf8 here while the plain
            // file names use QLatin1String.
            p.drawText(r, Qt::AlignCenter, QString::fromUtf8(c.label));
        }
        return img;
    }
    return QImage();
}
