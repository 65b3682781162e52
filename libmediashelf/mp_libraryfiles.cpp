// The list file (numbered settings sections) and the info file (one binary record per media file).
#include "mp_infofile.h"
#include "mp_mylibrary.h"

#include "zconfig.h"

#include <QFile>

namespace {
// Stores and loads the library's lists in two files and answers queries from them. A numbered
// section of the list file holds a counter and entries under the keys 1, 2, 3 and so on, while the
// bookmark section uses the bookmark names as keys. storeAllList writes the history, the bookmarks
// and the current playlist from the members, and restoreMyLibrary reads them back. The info file
// is a count followed by records whose fields are read in the order they are written. Queries can
// also replace the item view's list and its search filter, so they change state as well as return
// a result.
const QString kCounter = QStringLiteral("counter");

// A damaged or hostile file may claim tens of thousands of items in a section holding a few:
// the list never counts more than the section's entries, or reading and saving it would walk
// (and write back) every missing number.
quint16 counterOf(const ZConfig &cfg, const QString &section)
{
    const int claimed = cfg.readNumEntry(section, kCounter, 0);
    // The held keys include the counter itself, so this is an upper bound and not an exact count.
    // A claim of 50000 in a section with a counter and three entries comes down to 4, and a
    // negative claim to 0.
    const int held = cfg.getGroupEntriesKeyList(section).size();
    return quint16(qBound(0, claimed, held));
}

// Removes the keys "1" up to the old counter, then writes the new counter and entries.
void rewriteNumbered(ZConfig &cfg, const QString &section, const QStringList &entries)
{
    // The old count is read before the counter is overwritten. Going from five entries to three,
    // keys 1 to 5 are removed and 1 to 3 written, so the old 4 and 5 do not linger.
    const quint16 old = counterOf(cfg, section);
    for (int i = 1; i <= old; ++i)
        cfg.removeEntry(section, QString::number(i));
    cfg.writeEntry(section, kCounter, int(quint16(entries.size())));
    for (int i = 0; i < entries.size(); ++i)
        cfg.writeEntry(section, QString::number(i + 1), entries[i]);
}
} // namespace

void MP_InfoFile_rewriteNumbered(ZConfig &cfg, const QString &section, const QStringList &entries)
{
    rewriteNumbered(cfg, section, entries);
}

bool MP_InfoFile_readRecord(QDataStream &in, MP_InfoRecord &rec)
{
    qint16 number = 0;
    // The type takes one byte in the file. Reading straight into the int field would consume four
    // bytes and shift all the fields after it.
    qint8 type = 0;
    in >> number >> rec.path >> type >> rec.artist >> rec.album >> rec.genre;
    rec.type = type;
    // On failure the record may be partly filled, so callers must not use it.
    return in.status() == QDataStream::Ok;
}

void MP_InfoFile_writeRecord(QDataStream &out, qint16 number, const MP_InfoRecord &rec)
{
    // The field order and the one-byte type have to match MP_InfoFile_readRecord, and the stream
    // version is the caller's to set.
    out << number << rec.path << qint8(rec.type) << rec.artist << rec.album << rec.genre;
}

void MP_MyLibrary::storeAllList()
{
    if (m_listFile.isEmpty())
        return;
    ZConfig cfg(m_listFile, false);
    rewriteNumbered(cfg, QStringLiteral("history"), m_history);

    const QString bm = QStringLiteral("bookmark");
    // Bookmark keys are names, so they cannot be removed by counting. All keys of the section go
    // first, or removed and renamed bookmarks would come back at the next start.
    const QMap<QString, QString> old = cfg.getGroupEntriesKeyList(bm);
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        cfg.removeEntry(bm, it.key());
    cfg.writeEntry(bm, kCounter, int(m_bookmarks.size()));
    for (auto it = m_bookmarks.cbegin(); it != m_bookmarks.cend(); ++it)
        cfg.writeEntry(bm, it.key(), it.value());

    // The item index goes to the file; the object keeps its position in the play order.
    int currentItem = -1;
    // With the play order 2, 0, 1 and the active position 0, the file gets item 2. If the position
    // lies outside the order, -1 is written, meaning no current item.
    if (m_activeIndex >= 0 && m_activeIndex < m_playOrder.size())
        currentItem = int(m_playOrder[m_activeIndex]);
    const QString cp = QStringLiteral("currentplaylist");
    cfg.writeEntry(cp, QStringLiteral("currentitem"), currentItem);
    // Only numbered keys and the counter are touched here, so the "currentitem" written just
    // before stays.
    rewriteNumbered(cfg, cp, m_currentPlayingList);
    cfg.flush();
}

void MP_MyLibrary::restoreMyLibrary()
{
    if (m_listFile.isEmpty())
        return;
    ZConfig cfg(m_listFile, false);
    const QString hist = QStringLiteral("history");
    const quint16 nh = counterOf(cfg, hist);
    for (int i = 1; i <= nh; ++i)
        m_history << cfg.readEntry(hist, QString::number(i));

    const QMap<QString, QString> bm = cfg.getGroupEntriesKeyList(QStringLiteral("bookmark"));
    for (auto it = bm.cbegin(); it != bm.cend(); ++it)
        m_bookmarks[it.key()] = it.value();
    // The section's counter was read along with the names and is not a bookmark.
    m_bookmarks.remove(kCounter);

    const QString cp = QStringLiteral("currentplaylist");
    m_activeIndex = cfg.readNumEntry(cp, QStringLiteral("currentitem"), -1);
    const quint16 n = counterOf(cfg, cp);
    for (int i = 1; i <= n; ++i) {
        m_currentPlayingList << cfg.readEntry(cp, QString::number(i));
        // The play order starts out as the list order, so the item index from the file is also a
        // valid position as long as nothing is shuffled.
        m_playOrder << unsigned(i - 1);
        m_itemFlags << 0;
    }
    // A file edited elsewhere may name an item the list does not have.
    if (m_activeIndex < -1 || m_activeIndex >= m_currentPlayingList.size())
        m_activeIndex = -1;
    // After shuffling, the current item is swapped to the front and becomes position 0, so the
    // other items follow it. If item 2 is current and the shuffle gives 1, 2, 0, the swap makes it
    // 2, 1, 0. Without a current item the list order is kept.
    if (m_shuffle && m_activeIndex != -1) {
        randomizeList(m_playOrder);
        const int k = m_playOrder.indexOf(unsigned(m_activeIndex));
        if (k >= 0)
            m_playOrder.swapItemsAt(0, k);
        m_activeIndex = 0;
    }
}

QStringList MP_MyLibrary::getItemListFromListFile(QString section, bool keep)
{
    QStringList result;
    if (section.isEmpty() || m_listFile.isEmpty())
        return result;
    ZConfig cfg(m_listFile, false);
    const quint16 n = counterOf(cfg, section);
    // Only with keep does the section become the item view's list. Without it the query leaves the
    // view alone.
    if (keep) {
        m_possibleItemList.clear();
        m_possibleFilter.clear();
    }
    for (int i = 1; i <= n; ++i) {
        const QString v = cfg.readEntry(section, QString::number(i));
        // Missing or empty entries are skipped, so the result can be shorter than the counter
        // says.
        if (v.isEmpty())
            continue;
        if (keep)
            m_possibleItemList << v;
        result << v;
    }
    if (keep)
        updateSearchFilter(m_possibleFilter, m_possibleItemList, QString());
    return result;
}

QStringList MP_MyLibrary::getItemListFromInfoFile(QString kind, QString key)
{
    QStringList result;
    m_possibleTypes.clear();
    if (kind.isEmpty() || m_infoFile.isEmpty())
        return result;
    QFile f(m_infoFile);
    m_possibleItemList.clear();
    if (f.open(QIODevice::ReadOnly)) {
        // The file may come from a card written elsewhere: every read is checked, and a damaged
        // record ends the list.
        QDataStream in(&f);
        in.setVersion(MP_InfoFile_streamVersion);
        qint16 count = 0;
        in >> count;
        if (in.status() != QDataStream::Ok)
            count = 0;
        // An unknown kind reads no records and gives an empty result. The key matters only for
        // artist, album and genre.
        const bool known = kind == QLatin1String("media") || kind == QLatin1String("audio") ||
                           kind == QLatin1String("video") || kind == QLatin1String("artist") ||
                           kind == QLatin1String("album") || kind == QLatin1String("genre");
        for (int i = 0; i < count && known; ++i) {
            MP_InfoRecord rec;
            if (!MP_InfoFile_readRecord(in, rec))
                break;
            bool take = false;
            // The type is a set of bits: a record of type 3 is listed under both audio and video.
            // Artist, album and genre also ask for the audio bit, so a record with only the video
            // bit does not appear there.
            if (kind == QLatin1String("media"))
                take = true;
            else if (kind == QLatin1String("audio"))
                take = rec.type & 1;
            else if (kind == QLatin1String("video"))
                take = rec.type & 2;
            else if (kind == QLatin1String("artist"))
                take = (rec.type & 1) && rec.artist == key;
            else if (kind == QLatin1String("album"))
                take = (rec.type & 1) && rec.album == key;
            else
                take = (rec.type & 1) && rec.genre == key;
            if (take && !rec.path.isNull()) {
                result << rec.path;
                m_possibleItemList << rec.path;
                // The types run parallel to the item list, one for each path, so both must be
                // appended together.
                m_possibleTypes << quint8(rec.type);
            }
        }
        f.close();
    }
    // This also runs when the file could not be opened, so the filter matches the list that was
    // just emptied.
    updateSearchFilter(m_possibleFilter, m_possibleItemList, QString());
    return result;
}

QStringList MP_MyLibrary::nameQuery(const QString &section)
{
    if (m_listFile.isEmpty()) {
        m_nameList.clear();
        m_nameFilter.clear();
        return QStringList();
    }
    // Passing true makes the section the item view's list too, next to the separate name list and
    // its own filter.
    m_nameList = getItemListFromListFile(section, true);
    updateSearchFilter(m_nameFilter, m_nameList, QString());
    return m_nameList;
}

int MP_MyLibrary::getItemCountFromListFile(const QString &kind)
{
    static const char *const kinds[][2] = {
        {"media", "allmedias"}, {"audio", "allaudios"}, {"video", "allvideos"}, {"album", "albumlist"},
        {"artist", "artistlist"}, {"genre", "genrelist"}, {"history", "history"},
    };
    if (m_listFile.isEmpty())
        return 0;
    // Each pair maps a kind to the section that holds its counter. A kind not in the table gives 0
    // without opening the file.
    for (const auto &k : kinds)
        if (kind == QLatin1String(k[0])) {
            ZConfig cfg(m_listFile, false);
            return cfg.readNumEntry(QLatin1String(k[1]), kCounter, 0);
        }
    return 0;
}
