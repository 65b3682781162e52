// zovplayer-samples OUTDIR: writes the player's sample files below OUTDIR, in the phone's folders
// (an animation package in the player's save folder), made with the same writer the tests use.
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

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
    return 0;
}
