/*
 * Reads the kernel's memory report and does file work through direct calls, answering with
 * kilobytes, paths or booleans instead of errors. Temporary files are made in two places:
 * uniqueTempName reserves a name in the private folder from editorTempDir, while tempBesideTarget
 * works in the target's own folder, so that moveFile can rename within one file system. An empty
 * path means failure and must be tested for before use.
 */
#include "editorutil.h"

#include "atomicfile.h"
#include "phonepath.h"
#include "privatedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kPlenty = 0x1800000;

// Creates the file exclusively, never through a link; true when it is new and ours.
bool createExclusive(const QString &path)
{
    // O_EXCL joins the test for an existing name and the creation in one step, so two processes
    // cannot both get the file. uniqueTempName reads errno after a failure, so nothing that
    // changes it may follow.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

int freeMemoryKbFrom(const QString &meminfoPath)
{
    FILE *f = std::fopen(QFile::encodeName(meminfoPath).constData(), "r");
    if (!f)
        return kPlenty;
    long long avail = -1, memFree = -1, buffers = -1, cached = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        char key[64];
        long long value;
        if (std::sscanf(line, "%63[^:]: %lld", key, &value) != 2)
            continue;
        if (!std::strcmp(key, "MemAvailable"))
            avail = value;
        else if (!std::strcmp(key, "MemFree"))
            memFree = value;
        else if (!std::strcmp(key, "Buffers"))
            buffers = value;
        else if (!std::strcmp(key, "Cached"))
            cached = value;
    }
    std::fclose(f);
    long long kb;
    if (avail >= 0)
        kb = avail;
    else if (memFree >= 0 && buffers >= 0 && cached >= 0)
        kb = memFree + buffers + cached;
    else
        return kPlenty;
    // A MemAvailable of 100000 gives 91808, and one of 5000 goes negative and answers 0. The upper
    // bound comes before the cast, which keeps a huge value from overflowing the int.
    kb -= 8192;
    if (kb > kPlenty)
        return kPlenty;
    return kb < 0 ? 0 : (int)kb;
}

int freeMemoryKb()
{
    return freeMemoryKbFrom(QStringLiteral("/proc/meminfo"));
}

QString editorTempDir()
{
    const QString dir = Plat_fixedPath("/tmp/brunzel");
    QDir().mkpath(QFileInfo(dir).absolutePath());
    if (!Plat_ensurePrivateDir(QFile::encodeName(dir).constData()))
        return QString();
    return dir;
}

QString uniqueTempName(const QString &name, const QString &suffix)
{
    const QString dir = editorTempDir();
    if (dir.isEmpty())
        return QString();
    const QFileInfo info(name.trimmed());
    const QString stem = dir + '/' + info.baseName() + suffix;
    const QString ext = info.completeSuffix();
    // For untitled.jpg without a suffix the tries are untitled.jpg, untitled0.jpg and so on up to
    // untitled99.jpg. Only a taken name or a link leads to the next try; other errors end the
    // search.
    for (int n = -1; n < 100; ++n) {
        const QString candidate = stem + (n < 0 ? QString() : QString::number(n)) + '.' + ext;
        if (createExclusive(candidate))
            return candidate;
        if (errno != EEXIST && errno != ELOOP)
            return QString();
    }
    return QString();
}

QString tempBesideTarget(const QString &path)
{
    const QFileInfo info(path);
    const QString ext = info.suffix();
    QByteArray templ = QFile::encodeName(info.absolutePath() + "/." + info.completeBaseName() + "-XXXXXX" +
                                         (ext.isEmpty() ? QString() : '.' + ext));
    // mkstemps must know how much follows the XXXXXX: for photo.jpg that is ".jpg", so 4, dot
    // included. It writes the chosen characters into templ itself.
    const int suffixLength = ext.isEmpty() ? 0 : ext.toUtf8().size() + 1;
    const int fd = ::mkstemps(templ.data(), suffixLength);
    if (fd < 0)
        return QString();
    ::close(fd);
    return QFile::decodeName(templ);
}

bool copyFile(const QString &src, const QString &dst)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = in.readAll();
    // readAll returns whatever it got even when reading broke off, so this check keeps a shortened
    // copy from replacing dst.
    if (in.error() != QFileDevice::NoError)
        return false;
    return Plat_writeFileAtomically(dst, data);
}

bool removeFile(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

bool moveFile(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
