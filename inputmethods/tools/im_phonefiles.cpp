// im_phonefiles: draws the input methods' pictures and writes the recognisers' data files, as the
// phone's resources would hold them. Usage: im_phonefiles ICON_DIR RECOGNISER_DIR
#include "hwr_sprites.h"
#include "im_pinyin_widget.h"
#include "im_zhuyin_widget.h"
#include "usage.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>

static const char kUsage[] = "usage: im_phonefiles ICON_DIR RECOGNISER_DIR\n";

namespace {
// The icon reader finds pictures by their phone names; Qt reads them by content.
bool savePicture(const QImage &img, const QString &path)
{
    // The format is given outright because the names passed in can end in .gif, a suffix that must
    // not decide how the picture is encoded.
    QImageWriter w(path, "png");
    return w.write(img);
}

bool writeData(const QString &path, std::initializer_list<int32_t> types)
{
    // The file is the eight-letter tag, the count of types, then 17 slots of four bytes, 80 bytes
    // in all. Two types fill two slots and leave fifteen zeros.
    QByteArray b("HWRDATA1");
    // Shifting by value puts the low byte first whatever the machine's own byte order: 0x80
    // becomes 80 00 00 00.
    auto put = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
    };
    put(int32_t(types.size()));
    int n = 0;
    for (int32_t t : types) {
        put(t);
        ++n;
    }
    for (; n < 17; ++n)
        put(0);
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
}
}  // namespace

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    if (argc != 3)
        return Plat_usageError("im_phonefiles", "two folders expected", kUsage);
    // Must be set before the application object exists, since Qt picks its platform plugin on
    // construction. Offscreen lets the pictures be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString icons = QString::fromLocal8Bit(argv[1]), recognisers = QString::fromLocal8Bit(argv[2]);
    // Each later step starts with ok, so the first failure skips the rest. Files written before it
    // stay in place.
    bool ok = QDir().mkpath(icons) && QDir().mkpath(recognisers);
    ok = ok && savePicture(IM_Pinyin_Widget::drawKeyPicture(), icons + QStringLiteral("/InputW_PinYin.gif"));
    ok = ok && savePicture(IM_Zhuyin_Widget::drawKeyPicture(), icons + QStringLiteral("/InputW_ZhuYin.gif"));
    for (const QString &name : HWR_spriteNames())
        ok = ok && savePicture(HWR_drawSprite(name), icons + QLatin1Char('/') + name);
    ok = ok && writeData(recognisers + QStringLiteral("/hwr_cn.dat"), {0x80, 0x81});
    ok = ok && writeData(recognisers + QStringLiteral("/hwr_emea.dat"), {0x80000, 0x100000, 0x200000, 0x400000, 0x2000000});
    if (!ok) {
        std::fprintf(stderr, "im_phonefiles: could not write the files\n");
        return 1;
    }
    return 0;
}
