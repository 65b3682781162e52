// Named and stored playlists: the "allplaylist" section of the list file and the .m3u files it lists.
#include "mp_mylibrary.h"

#include "qarn_partition.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <sys/stat.h>

namespace {
// The section holds a counter and the paths under the keys "1" up to that number. Keys must run
// without gaps, since readers walk from 1 to the counter.
const QString kAll = QStringLiteral("allplaylist");
const QString kCounter = QStringLiteral("counter");

// A playlist's name: its file name without the last extension.
QString nameOfEntry(const QString &entry)
{
    // Without a slash lastIndexOf() gives -1 and the whole text is kept. "/a/My.List.m3u" yields
    // "My.List".
    const QString file = entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? file : file.left(dot);
}

// The slash added to the root keeps "/mnt/card10/x" from counting as under "/mnt/card1". The root
// "/" already ends in one and is used as it is.
bool under(const QString &path, QString root)
{
    root = QDir::cleanPath(root);
    if (root.isEmpty() || root == QLatin1String("."))
        return false;
    return path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

// Entry i of the section lands at i - 1. Unset keys keep their place as well, so callers test
// isNull() before using an entry. The 16-bit count bounds the loop however large the stored number
// is.
QStringList entriesOf(const ZConfig &cfg)
{
    QStringList out;
    const quint16 n = quint16(cfg.readNumEntry(kAll, kCounter, 0));
    for (int i = 1; i <= n; ++i)
        out << cfg.readEntry(kAll, QString::number(i));
    return out;
}
} // namespace

bool MP_MyLibrary::isStoragePath(const QString &path) const
{
    // Judged on the real folder: a link inside a storage may point anywhere.
    const QString clean = QDir::cleanPath(path);
    // Only an absolute path already in its simplest form passes, so the text that is checked is
    // the text that is later used.
    if (!clean.startsWith(QLatin1Char('/')) || clean != path || path.contains(QLatin1String("/../")))
        return false;
    // Resolves links in the folder but not in the last component, and comes back empty when the
    // folder does not exist. removeListedFile() looks at the last component itself.
    const QString dir = QFileInfo(QFileInfo(clean).absolutePath()).canonicalFilePath();
    if (dir.isEmpty())
        return false;
    const QString real = dir + QLatin1Char('/') + QFileInfo(clean).fileName();
    QStringList roots;
    roots << m_phoneRoot << m_card1Root << m_card2Root << QARN_Partition::cardMountPoints();
    for (const QString &r : roots) {
        if (r.isEmpty())
            continue;
        // Roots are resolved too, since one may be a link and would then never match a resolved
        // path. An absent root resolves to nothing and is skipped.
        const QString canon = QFileInfo(r).canonicalFilePath();
        if (!canon.isEmpty() && under(real, canon))
            return true;
    }
    return false;
}

// The name goes in unchecked, and a slash in it would lead out of the folder. Both savePlayList()
// overloads therefore validate it first.
QString MP_MyLibrary::playlistPathForName(const QString &name) const
{
    return QFileInfo(m_phoneRoot + QLatin1String("/MyPlaylist/") + name + QLatin1String(".m3u")).absoluteFilePath();
}

// A typed name is one file name in the playlist folder; a path is accepted only for a playlist
// the library lists already, on a storage.
bool MP_MyLibrary::isUsablePlaylistName(const QString &name)
{
    if (!name.startsWith(QLatin1Char('/')))
        return MP_PlayList::isValidName(name);
    if (!name.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) || !isStoragePath(name) || m_listFile.isEmpty())
        return false;
    ZConfig cfg(m_listFile, false);
    return entriesOf(cfg).contains(name);
}

QStringList MP_MyLibrary::getAllPlayLists()
{
    if (m_listFile.isEmpty())
        return QStringList();
    return getItemListFromListFile(kAll, true);
}

// Compares bare names, so a playlist in another folder counts as well. playlistExist() compares
// whole paths.
bool MP_MyLibrary::hasPlayList(const QString &name)
{
    if (name.isEmpty() || m_listFile.isEmpty())
        return false;
    ZConfig cfg(m_listFile, false);
    for (const QString &e : entriesOf(cfg))
        if (!e.isNull() && nameOfEntry(e) == name)
            return true;
    return false;
}

// Returns a full path, not a bare name: with playlist1 and playlist2 on disk it gives the path of
// playlist3.m3u.
QString MP_MyLibrary::getDefaultPlayListName()
{
    QString path;
    for (int k = 1; k < m_maxLists; ++k) {
        path = playlistPathForName(QStringLiteral("playlist%1").arg(k));
        if (!QFileInfo::exists(path))
            break;
    }
    return path;
}

int MP_MyLibrary::savePlayList(const QString &name)
{
    if (name.isEmpty())
        return MP_EMPTY_NAME;
    if (m_listFile.isEmpty() || !MP_PlayList::isValidName(name))
        return MP_FAILED;
    const QString p = playlistPathForName(name);
    ZConfig cfg(m_listFile, false);
    const quint16 n = quint16(cfg.readNumEntry(kAll, kCounter, 0));
    bool replaced = false;
    for (int i = 1; i <= n && !replaced; ++i) {
        const QString key = QString::number(i);
        const QString e = cfg.readEntry(kAll, key);
        // The entry found may point to another folder. It is redirected to the phone's playlist
        // folder; the file it named stays on disk but is no longer listed.
        if (!e.isNull() && nameOfEntry(e) == name) {
            cfg.removeEntry(kAll, key);
            if (!cfg.writeEntry(kAll, key, p))
                return MP_FAILED;
            replaced = true;
        }
    }
    if (!replaced) {
        // The limit applies to new names only, so an existing playlist can still be replaced when
        // the list is full.
        if (n >= m_maxLists)
            return MP_TOO_MANY;
        if (!cfg.writeEntry(kAll, kCounter, int(n) + 1) || !cfg.writeEntry(kAll, QString::number(n + 1), p))
            return MP_FAILED;
    }
    // The file first: when it cannot be written the listing is dropped unwritten, and an older
    // playlist of that name stays as it was.
    MP_PlayList list;
    list.m_fileName = p;
    // Items are stored in list order, not in the shuffled play order.
    list.m_items = m_currentPlayingList;
    if (!list.save())
        return MP_FAILED;
    // If this fails the .m3u file has been written already, but the list file does not name it.
    return cfg.flush() ? MP_SAVED : MP_FAILED;
}

QStringList MP_MyLibrary::loadPlayList(const QString &name)
{
    // An empty result can mean not found, empty or unreadable; this flag marks the last case.
    m_playListUnreadable = false;
    if (name.isEmpty() || m_listFile.isEmpty())
        return QStringList();
    QString path;
    {
        ZConfig cfg(m_listFile, false);
        // Takes the first entry of that name whose file exists, so a stale entry does not hide a
        // later one.
        for (const QString &e : entriesOf(cfg))
            if (!e.isNull() && nameOfEntry(e) == name && QFileInfo::exists(e)) {
                path = e;
                break;
            }
    }
    if (path.isEmpty())
        return QStringList();
    MP_PlayList list;
    list.m_fileName = path;
    if (!list.load()) {
        // The playing list stays as it was: nothing was read to take its place.
        m_playListUnreadable = true;
        return QStringList();
    }
    // Cleared only after a successful read. The loop then fills the playing list and the possible
    // list with the same items, so an index means the same in both, and ignores what exceeds
    // m_maxItems.
    clearCurrentPlayingList();
    m_possibleItemList.clear();
    m_possibleFilter.clear();
    for (const QString &item : list.m_items) {
        if (item.isNull() || m_currentPlayingList.size() >= m_maxItems)
            continue;
        m_currentPlayingList << item;
        m_itemFlags << 0;
        m_possibleItemList << item;
    }
    if (!m_possibleItemList.isEmpty())
        updateSearchFilter(m_possibleFilter, m_possibleItemList, QString());
    for (int i = 0; i < m_currentPlayingList.size(); ++i)
        m_playOrder << unsigned(i);
    if (m_shuffle)
        randomizeList(m_playOrder);
    // This is a play position: with shuffle on it is whichever item was drawn to the front.
    m_activeIndex = m_currentPlayingList.isEmpty() ? -1 : 0;
    return m_currentPlayingList;
}

namespace {
// The list file may sit on a card written elsewhere: a listed path is deleted only when it is a
// regular .m3u file (not a link) on one of the storages.
bool removeListedFile(const QString &path, bool onStorage)
{
    struct stat st;
    if (!onStorage || !path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive))
        return false;
    // lstat() reports a link as a link instead of following it, so a link fails the regular file
    // test.
    if (lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    MP_PlayList list;
    list.m_fileName = path;
    return list.remove();
}
} // namespace

// Needs the exact path as listed. The entry is dropped even when its file is refused or cannot be
// deleted.
bool MP_MyLibrary::deletePlayList(const QString &path)
{
    if (path.isEmpty() || m_listFile.isEmpty())
        return false;
    ZConfig cfg(m_listFile, false);
    const QStringList entries = entriesOf(cfg);
    QStringList kept;
    bool found = false;
    for (const QString &e : entries) {
        // Only the first match is dropped; a second entry with the same path is kept.
        if (!found && e == path)
            found = true;
        else
            kept << e;
    }
    if (!found)
        return false;
    removeListedFile(path, isStoragePath(path));
    // The old keys are removed and the kept entries written again from 1 to close the gap.
    // Deleting entry 2 of 3 moves the third path to key "2" and sets the counter to 2; left at "3"
    // it would no longer be read.
    for (int i = 1; i <= entries.size(); ++i)
        cfg.removeEntry(kAll, QString::number(i));
    cfg.writeEntry(kAll, kCounter, int(kept.size()));
    for (int i = 0; i < kept.size(); ++i)
        cfg.writeEntry(kAll, QString::number(i + 1), kept[i]);
    return cfg.flush();
}

bool MP_MyLibrary::deleteAllPlayLists()
{
    if (m_listFile.isEmpty())
        return false;
    ZConfig cfg(m_listFile, false);
    // The files go while the entries can still be read. Entries whose file was not deleted lose
    // their listing all the same.
    for (const QString &e : entriesOf(cfg))
        if (!e.isNull())
            removeListedFile(e, isStoragePath(e));
    cfg.clearGroup(kAll);
    return cfg.flush();
}

// Writes the given items without touching the playing list. The target is a typed name or the full
// path of a listed playlist, and entries are matched by whole path.
int MP_MyLibrary::savePlayList(QStringList &items, const QString &name)
{
    if (name.isEmpty())
        return MP_EMPTY_NAME;
    if (m_listFile.isEmpty() || !isUsablePlaylistName(name))
        return MP_FAILED;
    const QString path = name.startsWith(QLatin1Char('/')) ? name : playlistPathForName(name);
    ZConfig cfg(m_listFile, false);
    const quint16 n = quint16(cfg.readNumEntry(kAll, kCounter, 0));
    bool listed = false;
    for (int i = 1; i <= n && !listed; ++i) {
        const QString e = cfg.readEntry(kAll, QString::number(i));
        listed = !e.isNull() && e == path;
    }
    if (!listed) {
        if (n >= m_maxLists)
            return MP_TOO_MANY;
        if (!cfg.writeEntry(kAll, kCounter, int(n) + 1))
            return MP_FAILED;
        if (!cfg.writeEntry(kAll, QString::number(n + 1), path)) {
            // Puts the counter back, so it does not count a key that was not written.
            cfg.writeEntry(kAll, kCounter, int(n));
            return MP_FAILED;
        }
    }
    MP_PlayList list;
    list.m_fileName = path;
    list.m_items = items;
    if (list.save())
        return cfg.flush() ? MP_SAVED : MP_FAILED;
    // The listing was never flushed: dropping this store object withdraws it.
    return MP_FAILED;
}

// Asks the list file only; whether the playlist's file is on disk is not checked.
bool MP_MyLibrary::playlistExist(const QString &name)
{
    if (name.isEmpty() || m_listFile.isEmpty())
        return false;
    const QString path = name.startsWith(QLatin1Char('/')) ? name : playlistPathForName(name);
    ZConfig cfg(m_listFile, false);
    for (const QString &e : entriesOf(cfg))
        if (!e.isNull() && e == path)
            return true;
    return false;
}

// A path that is not listed is reported as not synced. The playlist is not loaded, as isSynced()
// needs only its name.
bool MP_MyLibrary::isPlaylistSynced(const QString &path)
{
    if (path.isEmpty() || m_listFile.isEmpty())
        return false;
    ZConfig cfg(m_listFile, false);
    for (const QString &e : entriesOf(cfg))
        if (!e.isNull() && e == path) {
            MP_PlayList list;
            list.m_fileName = e;
            return list.isSynced();
        }
    return false;
}

// Returns a stream address unchanged, a path on a storage in cleaned form, and an empty string for
// everything refused.
QString MP_MyLibrary::storageEntry(const QString &item) const
{
    const QString lower = item.left(8).toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("rtsp://")))
        return item;
    if (!item.startsWith(QLatin1Char('/')))
        return QString();
    // A line longer than any path the system can open names no file; walking it up folder by folder
    // would only ask the file system about names it refuses.
    if (QFile::encodeName(item).size() >= PATH_MAX)
        return QString();
    // "../" is resolved before the check, and links by the deepest part of the path that exists
    // (the file itself when it does): the entry is judged by the file it would open.
    const QString clean = QDir::cleanPath(item);
    // Moves missing components from head to tail until head exists. If only "/card" exists,
    // "/card/new/a.mp3" ends with head "/card" and tail "new/a.mp3".
    QString head = clean, tail;
    while (!QFileInfo::exists(head) && head != QLatin1String("/")) {
        const QFileInfo info(head);
        const QString parent = info.absolutePath();
        // Each round must shorten head, or the loop would not end.
        if (parent.size() >= head.size())
            return QString();
        tail = tail.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + tail;
        head = parent;
    }
    const QString real = QFileInfo(head).canonicalFilePath();
    if (real.isEmpty())
        return QString();
    // A real path of "/" is replaced by nothing, since joining would give "//new/a.mp3", which
    // under() would not match to a storage root.
    const QString resolved =
        tail.isEmpty() ? real : (real == QLatin1String("/") ? QString() : real) + QLatin1Char('/') + tail;
    QStringList roots;
    roots << m_phoneRoot << m_card1Root << m_card2Root << QARN_Partition::cardMountPoints();
    for (const QString &r : roots) {
        if (r.isEmpty())
            continue;
        const QString canon = QFileInfo(r).canonicalFilePath();
        if (!canon.isEmpty() && under(resolved, canon))
            return clean;
    }
    return QString();
}

// Loads a playlist for browsing: the possible list is filled and the playing list stays as it is.
// m_entriesOutside tells the caller how many entries were refused in this call. A failed load
// leaves the possible list alone.
QStringList MP_MyLibrary::loadPlayListWithoutInterfere(const QString &path)
{
    m_entriesOutside = 0;
    MP_PlayList list;
    list.m_fileName = path;
    if (!list.load())
        return QStringList();
    // A playlist comes from anywhere: it names media on the phone's storages or streams, never
    // other files of the system.
    QStringList kept;
    for (const QString &item : list.m_items) {
        const QString entry = storageEntry(item);
        if (entry.isEmpty())
            ++m_entriesOutside;
        else
            kept << entry;
    }
    setPossibleItemList(kept);
    return kept;
}

bool MP_MyLibrary::playlistItemUp(unsigned short position)
{
    if (position >= m_possibleFilter.size())
        return false;
    if (position == 0)
        return true;
    // Rows are translated to item indexes, which need not be neighbours. With the filter [1, 4,
    // 6], moving row 2 up swaps items 6 and 4; the filter stays the same and the two rows change
    // places.
    const unsigned a = m_possibleFilter[position], b = m_possibleFilter[position - 1];
    if (a >= unsigned(m_possibleItemList.size()) || b >= unsigned(m_possibleItemList.size()))
        return false;
    m_possibleItemList.swapItemsAt(int(a), int(b));
    // m_checkedItems stores item indexes, so a tick must follow its item. When both or neither are
    // ticked the set stays the same.
    const int ca = m_checkedItems.indexOf(a), cb = m_checkedItems.indexOf(b);
    if (ca >= 0 && cb < 0)
        m_checkedItems[ca] = b;
    else if (cb >= 0 && ca < 0)
        m_checkedItems[cb] = a;
    // The types list can be shorter than the item list, so it is swapped only where both entries
    // exist.
    if (a < unsigned(m_possibleTypes.size()) && b < unsigned(m_possibleTypes.size()))
        m_possibleTypes.swapItemsAt(int(a), int(b));
    return true;
}

bool MP_MyLibrary::playlistItemDown(unsigned short position)
{
    const quint16 n = quint16(m_possibleFilter.size());
    if (position >= n)
        return false;
    if (position == n - 1)
        return true;
    // Moving a row down is moving the row below it up.
    return playlistItemUp(position + 1);
}
