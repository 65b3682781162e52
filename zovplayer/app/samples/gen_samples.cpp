// zovplayer-samples OUTDIR: writes the player's sample files below OUTDIR, in the phone's folders
// (an animation package in the player's save folder, made with the same writer the tests use, and
// the file list's icons).
#include "fixtures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {
// The file list's icons: one coloured badge per category on a white ground (the list masks the
// ground away), a folder, and the download mark drawn over partial packages.
bool writeIcons(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    bool ok = true;
    for (int i = 0; i <= 10; ++i) {
        QImage img(20, 20, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv((i * 33) % 360, 200, 210));
        p.drawRoundedRect(QRectF(2, 2, 16, 16), 4, 4);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 8, 8));
        p.end();
        ok = ok && img.save(folder + QStringLiteral("zov_type_%1.png").arg(i));
    }
    QImage dir(20, 20, QImage::Format_ARGB32);
    dir.fill(Qt::white);
    {
        QPainter p(&dir);
        p.fillRect(2, 4, 7, 3, QColor(230, 180, 40));
        p.fillRect(2, 6, 16, 11, QColor(240, 200, 60));
    }
    ok = ok && dir.save(folder + QStringLiteral("zov_type_folder.png"));
    QImage mark(20, 20, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.fillRect(0, 12, 8, 8, QColor(20, 140, 20));
        p.fillRect(3, 13, 2, 4, Qt::white);
    }
    return ok && mark.save(folder + QStringLiteral("zov_type_downpartion.png"));
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zovplayer-samples OUTDIR\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]) + QStringLiteral("/kelvolocal/download/qarnel/MyTavro");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "zovplayer-samples: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const zovw::Bytes movie = movingSquareMovie(18);
    QSaveFile out(folder + QStringLiteral("/sample.zov"));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(packageFile(metadataFor(QStringLiteral("Sample"), movie), movie)) < 0 || !out.commit()) {
        std::fprintf(stderr, "zovplayer-samples: cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    const QString icons = QFile::decodeName(argv[1]) + QStringLiteral("/usr/data_resource/preloadapps/qtapps/zovplayer/icon/");
    if (!writeIcons(icons)) {
        std::fprintf(stderr, "zovplayer-samples: cannot write the icons in %s\n", qPrintable(icons));
        return 1;
    }
    return 0;
}
