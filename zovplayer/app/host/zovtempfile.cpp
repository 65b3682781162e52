/*
 * Makes one private folder on first demand, remembers its path in g_dir and creates temporary
 * files inside it until the folder is removed.
 */
#include "zovtempfile.h"

#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <stdlib.h>
#include <sys/stat.h>

namespace {
QString g_dir;
}

QString ZovPrivateTempDir()
{
    // The disk is asked each time, so a folder deleted while the player runs is replaced by a
    // fresh one.
    if (!g_dir.isEmpty() && QFileInfo(g_dir).isDir())
        return g_dir;
    const QString base = Plat_fixedPath("/tmp");
    QDir().mkpath(base);
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/zovplayer-XXXXXX"));
    if (!mkdtemp(pattern.data()))   // mkdtemp makes the folder with mode 0700
        return QString();
    g_dir = QFile::decodeName(pattern);
    return g_dir;
}

QTemporaryFile *ZovCreateTempFile(const QString &suffix)
{
    const QString dir = ZovPrivateTempDir();
    if (dir.isEmpty())
        return nullptr;
    auto *file = new QTemporaryFile(dir + QStringLiteral("/zovXXXXXX") + suffix);
    if (!file->open()) {
        delete file;
        return nullptr;
    }
    return file;
}

void ZovRemovePrivateTempDir()
{
    if (!g_dir.isEmpty())
        QDir(g_dir).removeRecursively();
    g_dir.clear();
}
