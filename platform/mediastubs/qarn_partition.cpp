/*
 * Finds the partition of a path by comparing it with the phone storage and the eight card mount
 * points, and reports how deep that partition is mounted.
 */
#include "qarn_partition.h"

#include "phonepath.h"

namespace {
bool under(const QString &path, QString root)
{
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty())
        return false;
    // The added slash keeps sibling names apart: "/mmc/mmca1" holds "/mmc/mmca1/x" but not
    // "/mmc/mmca10/x".
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

int levelOf(QString root)
{
    // Trailing slashes would raise the count: "/mmc/mmca1/" must give 2, not 3.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root.count(QLatin1Char('/'));
}
} // namespace

QStringList QARN_Partition::cardMountPoints()
{
    QStringList out;
    for (int i = 1; i <= 4; ++i)
        out << Plat_fixedPath(QStringLiteral("/mmc/mmca%1").arg(i));
    for (int i = 1; i <= 4; ++i)
        out << Plat_fixedPath(QStringLiteral("/sd/sda%1").arg(i));
    return out;
}

int QARN_Partition::getPartiFolderLevel(const QString &path)
{
    QStringList roots;
    roots << Plat_env("QARNEL_DATA_PATH") << Plat_env("CARD1_MOUNT_PATH") << Plat_env("CARD2_MOUNT_PATH")
          << cardMountPoints();
    // The deepest mount point that holds the path is its partition.
    int best = 0;
    for (const QString &r : roots)
        if (under(path, r))
            best = qMax(best, levelOf(r));
    return best;
}
