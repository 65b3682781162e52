/*
 * Keeps posted notices in a settings file, so they outlast the program that posted them. The UNS
 * group holds the next free number and the list of live numbers, and each notice has a group of
 * its own named after its number. The list decides what exists and in which order, so adding and
 * removing must change it together with the notice's group.
 */
#include "uns.h"

#include "zconfig.h"

namespace {
QString unsFile() { return ZConfig::getSettingDirectory() + "uns_items"; }
} // namespace

int UNS_AddItem(const UNS_Item &item, int *itemNo)
{
    ZConfig cfg(unsFile());
    // Numbers start at 1 and removal never lowers Next, so an old number cannot reach a newer
    // notice.
    int next = cfg.readNumEntry("UNS", "Next", 1);
    QString g = "Item_" + QString::number(next);
    cfg.writeEntry(g, "Kind", item.eventKind);
    cfg.writeEntry(g, "App", item.appUuid);
    cfg.writeEntry(g, "Text", item.text);
    cfg.writeEntry(g, "Icon", item.icon);
    cfg.writeEntry(g, "File", item.file);
    cfg.writeEntry(g, "PosterNo", item.posterNo);
    QStringList items = cfg.readListEntry("UNS", "Items", ',');
    items << QString::number(next);
    cfg.writeEntry("UNS", "Items", items, ',');
    cfg.writeEntry("UNS", "Next", next + 1);
    if (!cfg.flush())
        return -1;
    // The number is handed out only after the flush succeeded.
    if (itemNo)
        *itemNo = next;
    return 0;
}

int UNS_RemoveItem(int itemNo)
{
    ZConfig cfg(unsFile());
    QStringList items = cfg.readListEntry("UNS", "Items", ',');
    if (!items.removeOne(QString::number(itemNo)))
        return -1;
    cfg.clearGroup("Item_" + QString::number(itemNo));
    cfg.writeEntry("UNS", "Items", items, ',');
    return cfg.flush() ? 0 : -1;
}

int UNS_RemoveItem(int eventKind, int posterNo, const QString &appUuid)
{
    ZConfig cfg(unsFile());
    const QStringList items = cfg.readListEntry("UNS", "Items", ',');
    QStringList left;
    for (const QString &n : items) {
        const QString g = "Item_" + n;
        // A notice stored without PosterNo counts as -1. Empty list elements never match.
        if (!n.isEmpty() && cfg.readNumEntry(g, "Kind", 0) == eventKind && cfg.readEntry(g, "App") == appUuid &&
            cfg.readNumEntry(g, "PosterNo", -1) == posterNo)
            cfg.clearGroup(g);
        else
            left << n;
    }
    // Equal sizes mean nothing matched, so no group was cleared.
    if (left.size() == items.size())
        return -1;
    cfg.writeEntry("UNS", "Items", left, ',');
    return cfg.flush() ? 0 : -1;
}

QList<UNS_Item> UNS_ListItems(QList<int> *numbers)
{
    ZConfig cfg(unsFile());
    QList<UNS_Item> out;
    for (const QString &n : cfg.readListEntry("UNS", "Items", ',')) {
        if (n.isEmpty())
            continue;
        QString g = "Item_" + n;
        UNS_Item item;
        item.eventKind = cfg.readNumEntry(g, "Kind", 0);
        item.appUuid = cfg.readEntry(g, "App");
        item.text = cfg.readEntry(g, "Text");
        item.icon = cfg.readEntry(g, "Icon");
        item.file = cfg.readEntry(g, "File");
        item.posterNo = cfg.readNumEntry(g, "PosterNo", -1);
        out << item;
        // Numbers are appended in step with the notices; the caller's list is not emptied first.
        if (numbers)
            numbers->append(n.toInt());
    }
    return out;
}
