// Bookmarks and the history of played items.
#include "mp_mylibrary.h"

namespace {
// Keeps named bookmarks and a most-recent-first history in the library object's members; saving
// them is left to other methods. Adding and renaming both pass through isStorableName, so a name
// taken in here can also serve as a key of the list file. This counter numbers the suggested names
// and is shared by every library object in the process.
unsigned int g_defaultBookmarkCounter = 0;

// A bookmark's name becomes a key of the list file: it must survive as one, and "counter" is
// that section's own key.
bool isStorableName(const QString &name)
{
    if (name.trimmed() != name || name == QLatin1String("counter") || name.startsWith(QLatin1Char('[')) ||
        name.startsWith(QLatin1Char('#')) || name.startsWith(QLatin1Char(';')))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('=') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}
} // namespace

int MP_MyLibrary::addItemToBookmark(const QString &name, const QString &item)
{
    if (name.isEmpty() || item.isEmpty() || !isStorableName(name))
        return MP_EMPTY_NAME;
    if (m_bookmarks.size() >= m_maxBookmarks)
        return MP_TOO_MANY;
    // A name already in use gets the new item in place of its old one.
    m_bookmarks[name] = item;
    return MP_SAVED;
}

bool MP_MyLibrary::renameBookmarName(const QString &oldName, const QString &newName)
{
    if (oldName.isEmpty() || newName.isEmpty())
        return false;
    // This has to come before the next test, which would refuse an unchanged name as already
    // taken.
    if (oldName == newName)
        return true;
    if (m_bookmarks.contains(newName) || !m_bookmarks.contains(oldName) || !isStorableName(newName))
        return false;
    const QString item = m_bookmarks.take(oldName);
    m_bookmarks[newName] = item;
    return true;
}

void MP_MyLibrary::removeItemsFromBookmark(QStringList &names)
{
    for (const QString &n : names)
        m_bookmarks.remove(n);
}

QString MP_MyLibrary::getDefaultBookmarkName()
{
    // The counter moves on even if the caller never uses the suggestion. With Bookmark0 and
    // Bookmark1 taken and the counter at 0, it returns Bookmark2 and leaves the counter at 3.
    QString name = QStringLiteral("Bookmark%1").arg(g_defaultBookmarkCounter);
    while (m_bookmarks.contains(name))
        name = QStringLiteral("Bookmark%1").arg(++g_defaultBookmarkCounter);
    ++g_defaultBookmarkCounter;
    return name;
}

bool MP_MyLibrary::addBookmarksToPlayList(QStringList &names)
{
    if (names.isEmpty())
        return true;
    QStringList collected;
    for (const QString &n : names) {
        auto it = m_bookmarks.constFind(n);
        // Unknown names are skipped, and two bookmarks of the same item add it once.
        if (it != m_bookmarks.constEnd() && !collected.contains(it.value()))
            collected << it.value();
    }
    return addItemsToPlayList(collected);
}

void MP_MyLibrary::addItemToHistory(const QString &item)
{
    if (item.isEmpty())
        return;
    // An item already present only moves to the front, so nothing else is dropped. With a limit of
    // 3 and the history A, B, C, playing D gives D, A, B, while playing C gives C, A, B.
    if (m_history.contains(item))
        m_history.removeAll(item);
    else if (m_history.size() >= m_maxHistory && !m_history.isEmpty())
        m_history.removeLast();
    m_history.prepend(item);
}

QStringList MP_MyLibrary::getItemListOfHistory()
{
    // Asking for the history also makes it the list that the next search in the item view works
    // on.
    setPossibleItemList(m_history);
    return m_history;
}
