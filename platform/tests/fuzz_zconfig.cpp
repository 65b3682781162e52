// Settings files may be damaged by a card or a crash elsewhere: whatever bytes one holds, the
// reader ends with groups and keys, never a fault, and what it read writes back and reads again.
#include "zconfig.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The fuzz drivers run inside a sandbox; the file lies in its settings folder.
    const QString path = QDir::currentPath() + QStringLiteral("/fuzz.cfg");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ZConfig c(path);
    QStringList groups;
    c.getGroupsKeyList(groups);
    for (const QString &g : groups) {
        const QMap<QString, QString> entries = c.getGroupEntriesKeyList(g);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            c.readNumEntry(g, it.key());
            c.readBoolEntry(g, it.key());
            c.readListEntry(g, it.key(), QLatin1Char(','));
        }
    }
    if (!groups.isEmpty())
        c.writeEntry(groups.first(), QStringLiteral("fuzz"), QStringLiteral("x"));
    c.flush();
    ZConfig again(path);
    again.getGroupsKeyList(groups);
    return 0;
}
