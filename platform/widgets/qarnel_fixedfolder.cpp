/*
 * Maps a fixed table of folder names below QARNEL_DATA_PATH to the texts shown for them. Both
 * lookups read the variable at each call and compare plain strings after cutting trailing slashes,
 * so links and ".." in a path are not resolved.
 */
#include "qarnel_fixedfolder.h"

#include <QDir>
#include <QFileInfo>

namespace {
const struct {
    const char *name, *shown;
} kFolders[] = {{"picture", "Pictures"}, {"audio", "Sounds"}, {"video", "Videos"}, {"document", "Documents"}};

QString trimmed(QString p)
{
    // The size test keeps a lone "/" from becoming empty.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString dataArea()
{
    const QByteArray v = qgetenv("QARNEL_DATA_PATH");
    return v.isEmpty() ? QString() : trimmed(QString::fromLocal8Bit(v));
}
} // namespace

QList<FixedFolder> QARNEL_FixedFolder::getFixedFolderList(const QString &folder)
{
    QList<FixedFolder> out;
    const QString area = dataArea();
    if (area.isEmpty() || trimmed(folder) != area)
        return out;
    for (const auto &f : kFolders) {
        const QString path = area + QLatin1Char('/') + QLatin1String(f.name);
        // Only this listing checks the disk; getFolder() also answers for a folder that does not
        // exist.
        if (QFileInfo(path).isDir())
            out.append(FixedFolder{QString::fromLatin1(f.shown), path});
    }
    return out;
}

bool QARNEL_FixedFolder::getFolder(const QString &path, FixedFolder &record, bool exact)
{
    const QString area = dataArea();
    const QString p = trimmed(path);
    if (area.isEmpty())
        return false;
    for (const auto &f : kFolders) {
        const QString named = area + QLatin1Char('/') + QLatin1String(f.name);
        // The added slash stops a longer name from matching: "/data/picture/a.jpg" is inside
        // "/data/picture", "/data/pictures/a.jpg" is not.
        if (p == named || (!exact && p.startsWith(named + QLatin1Char('/')))) {
            record = FixedFolder{QString::fromLatin1(f.shown), named};
            return true;
        }
    }
    return false;
}
