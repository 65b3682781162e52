#pragma once
// A recogniser folder in the sandbox: the zinnia stand-in, its data file and the tegaki model.
#include "hwr_engine_matcher.h"
#include "hwr_sprites.h"
#include "im_resdir.h"
#include "sandbox.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <vector>

inline QByteArray HWR_dataFile(std::vector<int32_t> types)
{
    QByteArray b("HWRDATA1");
    auto put = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
    };
    put(int32_t(types.size()));
    for (int i = 0; i < 17; ++i)
        put(i < int(types.size()) ? types[size_t(i)] : 0);
    return b;
}

// The button pictures in the sandbox's icon folder.
inline void HWR_installSprites(const TestSandbox &sandbox)
{
    for (const QString &name : HWR_spriteNames()) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        HWR_drawSprite(name).save(&buf, "PNG");
        sandbox.writeFile(QStringLiteral("/usr/res/icons/") + name, png);
    }
}

inline QString HWR_pluginFolder() { return IM_ResDir::getIMPluginDir(IM_ResDir::ReadOnlyData) + QStringLiteral("/hwr_plugins"); }

// Installs the Chinese recogniser; false when zinnia's model is not on this machine.
inline bool HWR_installChinese(const QByteArray &data = HWR_dataFile({0x80, 0x81}))
{
    const QString dir = HWR_pluginFolder();
    QDir().mkpath(dir);
    QFile::remove(dir + QStringLiteral("/libhwr_cn.so"));
    if (!QFile::copy(QString::fromUtf8(HWR_CN_LIBRARY), dir + QStringLiteral("/libhwr_cn.so")))
        return false;
    QFile f(dir + QStringLiteral("/hwr_cn.dat"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    f.close();
    return QFile::link(QStringLiteral(HWR_ZINNIA_MODEL), dir + QStringLiteral("/handwriting-zh_CN.model"))
           || QFile::exists(dir + QStringLiteral("/handwriting-zh_CN.model"));
}

// Installs the template matcher for digits and Latin letters.
inline bool HWR_installEmea(const QByteArray &data = HWR_dataFile({0x80000, 0x100000}))
{
    const QString dir = HWR_pluginFolder();
    QDir().mkpath(dir);
    QFile::remove(dir + QStringLiteral("/libhwr_emea.so"));
    QFile f(dir + QStringLiteral("/hwr_emea.dat"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    f.close();
    return QFile::copy(QString::fromUtf8(HWR_EMEA_LIBRARY), dir + QStringLiteral("/libhwr_emea.so"));
}

// Synthetic ink of a few characters, in a 100 by 100 box at the origin.
struct HWR_Ink {
    const char *name;
    ushort expected;
    std::vector<std::vector<QPoint>> strokes;
};

inline std::vector<QPoint> HWR_line(QPoint a, QPoint b, int steps = 12)
{
    std::vector<QPoint> pts;
    for (int i = 0; i <= steps; ++i)
        pts.push_back(a + (b - a) * i / steps);
    return pts;
}

// A stroke through several points.
inline std::vector<QPoint> HWR_poly(std::initializer_list<QPoint> corners)
{
    std::vector<QPoint> pts;
    const std::vector<QPoint> c(corners);
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        std::vector<QPoint> seg = HWR_line(c[i], c[i + 1], 6);
        pts.insert(pts.end(), seg.begin() + (i ? 1 : 0), seg.end());
    }
    return pts;
}

inline std::vector<HWR_Ink> HWR_sampleInk()
{
    return {
        {"yi", 0x4E00, {HWR_line({10, 50}, {90, 50})}},
        {"er", 0x4E8C, {HWR_line({25, 30}, {75, 30}), HWR_line({10, 72}, {90, 72})}},
        {"san", 0x4E09, {HWR_line({20, 18}, {80, 18}), HWR_line({28, 48}, {72, 48}), HWR_line({10, 82}, {90, 82})}},
        {"shi", 0x5341, {HWR_line({8, 42}, {92, 42}), HWR_line({50, 5}, {50, 97})}},
        {"zhong", 0x4E2D, {HWR_line({15, 30}, {15, 65}), HWR_poly({{15, 30}, {85, 30}, {85, 65}}), HWR_line({15, 63}, {85, 63}), HWR_line({50, 2}, {50, 99})}},
        {"ren", 0x4EBA, {HWR_poly({{50, 5}, {45, 40}, {5, 95}}), HWR_poly({{40, 55}, {70, 80}, {95, 95}})}},
    };
}
