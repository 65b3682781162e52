#include "im_store.h"

#include "atomicfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The six characters mkstemp puts in place of "XXXXXX".
bool isTempSuffix(const QString &s)
{
    if (s.size() != 6)
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    return true;
}

} // namespace

int IM_Store_clearStale(const QString &path)
{
    const QFileInfo store(path);
    const QString prefix = store.fileName() + QStringLiteral(".tmp.");
    QDir dir = store.absoluteDir();
    int removed = 0;
    // One writer of a store at a time (the keyboard's own process), so no temporary file here
    // belongs to a write still under way.
    const QFileInfoList entries = dir.entryInfoList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &e : entries)
        if (!e.isSymLink() && isTempSuffix(e.fileName().mid(prefix.size())) && dir.remove(e.fileName()))
            ++removed;
    return removed;
}

bool IM_Store_write(const QString &path, const QByteArray &data)
{
    IM_Store_clearStale(path);
    return Plat_writeFileAtomically(path, data);
}
