// The current playing list: its items and flags, the play order that shuffle rearranges, the active
// position, and the steps through the list.
#include "mp_mylibrary.h"

#include <cstdlib>
#include <ctime>

// Shuffles in place by swapping the front entry with a drawn one, once per entry, so no value is
// lost or doubled. With [0, 1, 2] and draws 2, 1, 2 the list becomes [2, 1, 0], then [1, 2, 0],
// then [0, 2, 1].
void MP_MyLibrary::randomizeList(QList<unsigned int> &list)
{
    const quint16 n = quint16(list.size());
    // An empty list has to leave here, since rand() % n would divide by zero.
    if (n == 0)
        return;
    srand(unsigned(time(nullptr)));
    for (int i = 0; i < n; ++i)
        list.swapItemsAt(0, rand() % n);
}

// m_playOrder holds indexes into m_currentPlayingList, and m_activeIndex is a position in
// m_playOrder, not an item index. While shuffle is off the order is plain 0, 1, 2 and so on, so
// the two numbers agree. Switching either way keeps the same item active.
void MP_MyLibrary::setShuffle(bool on)
{
    if (on == m_shuffle)
        return;
    if (on) {
        if (m_currentPlayingList.isEmpty()) {
            m_activeIndex = -1;
        } else {
            randomizeList(m_playOrder);
            if (m_activeIndex >= 0) {
                // With item 3 active and the order shuffled to [4, 0, 3, 1, 2], k is 2. The swap
                // gives [3, 0, 4, 1, 2], so the active item leads and the others all follow it.
                const int k = m_playOrder.indexOf(unsigned(m_activeIndex));
                if (k >= 0)
                    m_playOrder.swapItemsAt(0, k);
                m_activeIndex = 0;
            }
        }
    } else {
        // Turns the position into an item index before the order is rebuilt: position 2 in [3, 0,
        // 4, 1, 2] is item 4, which is also its position in the plain order.
        if (m_activeIndex >= 0 && m_activeIndex < m_playOrder.size())
            m_activeIndex = int(m_playOrder[m_activeIndex]);
        m_playOrder.clear();
        for (int i = 0; i < m_currentPlayingList.size(); ++i)
            m_playOrder << unsigned(i);
    }
    m_shuffle = on;
}

void MP_MyLibrary::setCurrentPlayingListName(const QString &name)
{
    // A null name keeps the old one, while an empty but non-null name replaces it.
    if (!name.isNull())
        m_currentPlayingListName = name;
}

void MP_MyLibrary::setCurrentPlayingList(const QString &item)
{
    if (item.isEmpty())
        return;
    m_currentPlayingList = QStringList() << item;
    m_itemFlags = QList<int>() << 0;
    m_playOrder = QList<unsigned int>() << 0u;
    m_activeIndex = 0;
}

void MP_MyLibrary::setCurrentPlayingList(const QStringList &files)
{
    if (files.isEmpty())
        return;
    m_currentPlayingList.clear();
    m_itemFlags.clear();
    m_playOrder.clear();
    // A position kept from the old list would point past the new one.
    if (m_activeIndex >= files.size() || m_activeIndex >= m_maxItems)
        m_activeIndex = -1;
    // Both results stay local, so items beyond m_maxItems are dropped without the caller hearing
    // of it.
    bool limitHit = false, anyTaken = false;
    appendToPlayList(files, limitHit, anyTaken);
    if (m_activeIndex >= m_currentPlayingList.size())
        m_activeIndex = m_currentPlayingList.isEmpty() ? -1 : 0;
}

void MP_MyLibrary::clearCurrentPlayingList()
{
    m_currentPlayingList.clear();
    m_itemFlags.clear();
    m_playOrder.clear();
    m_activeIndex = -1;
}

// Takes candidates from the front until the list is full. limitHit is only raised here, so callers
// start it at false. With m_maxItems at 100 and 98 items present, five candidates give two taken
// and limitHit set.
void MP_MyLibrary::appendToPlayList(const QStringList &candidates, bool &limitHit, bool &anyTaken)
{
    const int s = m_currentPlayingList.size();
    QStringList taken;
    for (const QString &c : candidates) {
        if (s + taken.size() + 1 > m_maxItems) {
            limitHit = true;
            break;
        }
        taken << c;
    }
    anyTaken = !taken.isEmpty();
    if (!anyTaken)
        return;
    m_currentPlaylistChanged = true;
    QList<unsigned int> added;
    for (int k = 0; k < taken.size(); ++k) {
        m_currentPlayingList << taken[k];
        m_itemFlags << 0;
        added << unsigned(s + k);
    }
    // Only the new indexes are shuffled, so the earlier order and the active position stay valid.
    if (m_shuffle)
        randomizeList(added);
    m_playOrder += added;
    if (m_activeIndex == -1)
        m_activeIndex = 0;
}

bool MP_MyLibrary::addItemsToPlayList(QStringList &items)
{
    if (items.isEmpty())
        return true;
    bool limitHit = false, anyTaken = false;
    appendToPlayList(items, limitHit, anyTaken);
    return !limitHit;
}

// The positions are rows of the filtered view, which m_possibleFilter maps to indexes in
// m_possibleItemList. Rows that no longer map to an item are skipped. An empty request returns
// false here, but true in the overload taking strings.
bool MP_MyLibrary::addItemsToPlayList(QList<unsigned short> &positions)
{
    if (positions.isEmpty())
        return false;
    QStringList candidates;
    for (unsigned short p : positions)
        if (p < m_possibleFilter.size() && m_possibleFilter[p] < unsigned(m_possibleItemList.size()))
            candidates << m_possibleItemList[int(m_possibleFilter[p])];
    bool limitHit = false, anyTaken = false;
    appendToPlayList(candidates, limitHit, anyTaken);
    return !limitHit;
}

// The index names an item, not a play position; a is where that item stood in the play order.
bool MP_MyLibrary::removeItemFromPlayList(unsigned short index)
{
    const int n = m_currentPlayingList.size();
    if (index >= n)
        return false;
    m_currentPlayingList.removeAt(index);
    m_itemFlags.removeAt(index);
    const int a = m_playOrder.indexOf(index);
    if (a >= 0)
        m_playOrder.removeAt(a);
    // Items behind the removed one moved down by one, so their indexes must follow. Removing item
    // 1 from the order [2, 0, 3, 1] leaves [2, 0, 3], which becomes [1, 0, 2].
    for (unsigned int &v : m_playOrder)
        if (v > index)
            --v;
    // Removing an earlier position shifts the active one down with its item. If the active item
    // itself goes, the position steps back so that getNextItem() reaches its follower; removing
    // the last position restarts at 0, and removing position 0 leaves it on the item that slid in.
    int &p = m_activeIndex;
    if (p >= 0 && a >= 0) {
        if (a < p)
            --p;
        else if (a == p) {
            if (m_currentPlayingList.isEmpty())
                p = -1;
            else if (a == n - 1)
                p = 0;
            else if (a != 0)
                p = a - 1;
        }
    }
    m_currentPlaylistChanged = true;
    return true;
}

bool MP_MyLibrary::itemUp(unsigned short index)
{
    if (index >= m_currentPlayingList.size())
        return false;
    if (index == 0)
        return true;
    const int other = index - 1;
    m_currentPlayingList.swapItemsAt(index, other);
    m_itemFlags.swapItemsAt(index, other);
    // Without shuffle the order must stay plain, so the active position moves along with its item.
    if (!m_shuffle) {
        if (m_activeIndex == index)
            m_activeIndex = other;
        else if (m_activeIndex == other)
            m_activeIndex = index;
    } else {
        // With shuffle the order entries are exchanged instead, so the sequence heard does not
        // change. For items A, B, C in order [2, 0, 1], moving B up gives B, A, C and [2, 1, 0]:
        // still C, A, B.
        const int pa = m_playOrder.indexOf(index), pb = m_playOrder.indexOf(unsigned(other));
        if (pa >= 0 && pb >= 0)
            m_playOrder.swapItemsAt(pa, pb);
    }
    return true;
}

bool MP_MyLibrary::itemDown(unsigned short index)
{
    const int n = m_currentPlayingList.size();
    if (index >= n)
        return false;
    if (index == n - 1)
        return true;
    return itemUp(index + 1);
}

void MP_MyLibrary::editUrl(const QString &oldText, const QString &newText)
{
    // A text already in the list is refused, so an edit cannot create a duplicate.
    if (oldText.isEmpty() || newText.isEmpty() || oldText == newText || m_currentPlayingList.contains(newText))
        return;
    const int i = m_currentPlayingList.indexOf(oldText);
    if (i >= 0)
        m_currentPlayingList[i] = newText;
}

// Rearranges the items themselves and leaves m_playOrder alone, unlike shuffle mode.
QStringList MP_MyLibrary::randomizePlayList()
{
    if (m_currentPlayingList.isEmpty())
        return m_currentPlayingList;
    // Fetched before the swaps, because afterwards the position leads to another item. It is found
    // again by its text, so of equal entries the first becomes active.
    const QString active = getActiveItem();
    const bool hadActive = m_activeIndex >= 0;
    const quint16 n = quint16(m_currentPlayingList.size());
    srand(unsigned(time(nullptr)));
    for (int i = 0; i < n; ++i) {
        const int r = rand() % n;
        m_currentPlayingList.swapItemsAt(0, r);
        m_itemFlags.swapItemsAt(0, r);
    }
    if (hadActive) {
        const int idx = m_currentPlayingList.indexOf(active);
        m_activeIndex = m_playOrder.indexOf(unsigned(idx));
    }
    return m_currentPlayingList;
}

void MP_MyLibrary::setActiveItem(unsigned short index, bool toFront)
{
    if (index >= m_currentPlayingList.size())
        return;
    const int pos = m_playOrder.indexOf(index);
    if (pos < 0)
        return;
    if (!m_shuffle || !toFront) {
        m_activeIndex = pos;
    } else {
        // Brings the chosen item to the front so that the rest still lie ahead: choosing item 1 in
        // [2, 0, 1] gives [1, 0, 2] with position 0.
        m_playOrder.swapItemsAt(0, pos);
        m_activeIndex = 0;
    }
}

QString MP_MyLibrary::getActiveItem() const
{
    if (m_activeIndex < 0 || m_activeIndex >= m_playOrder.size())
        return QString();
    const unsigned idx = m_playOrder[m_activeIndex];
    return idx < unsigned(m_currentPlayingList.size()) ? m_currentPlayingList[int(idx)] : QString();
}

QString MP_MyLibrary::getItemContent(unsigned short index) const
{
    return index < m_currentPlayingList.size() ? m_currentPlayingList[index] : QString();
}

bool MP_MyLibrary::isClip(unsigned short index) const
{
    return index < m_currentPlayingList.size() && m_currentPlayingList[index].startsWith(QLatin1Char('/'));
}

bool MP_MyLibrary::isLastItem(QString item) const
{
    if (m_playOrder.isEmpty())
        return false;
    const unsigned idx = m_playOrder.last();
    return idx < unsigned(m_currentPlayingList.size()) && m_currentPlayingList[int(idx)] == item;
}

QString MP_MyLibrary::getNextItem()
{
    const quint16 n = quint16(m_currentPlayingList.size());
    if (n == 0)
        return QString();
    if (m_activeIndex == n - 1) {
        if (!m_repeat)
            return QString();
        // A new round gets a new order. Position -1 makes the step below land on 0; without
        // shuffle the modulo does the wrapping.
        if (m_shuffle) {
            randomizeList(m_playOrder);
            m_activeIndex = -1;
        }
    }
    m_activeIndex = (m_activeIndex + 1) % n;
    return getActiveItem();
}

QString MP_MyLibrary::getPrevItem()
{
    const int n = m_currentPlayingList.size();
    // With no active position there is nothing to step back from, whereas getNextItem() starts at
    // the first position.
    if (n == 0 || m_activeIndex < 0)
        return QString();
    if (m_activeIndex == 0) {
        if (!m_repeat)
            return QString();
        m_activeIndex = n - 1;
    } else {
        --m_activeIndex;
    }
    return getActiveItem();
}

bool MP_MyLibrary::hasNextItem() const
{
    if (m_activeIndex < 0)
        return false;
    if (m_activeIndex == m_currentPlayingList.size() - 1)
        return m_repeat;
    return true;
}

bool MP_MyLibrary::hasPrevItem() const
{
    if (m_activeIndex < 0)
        return false;
    if (m_activeIndex == 0)
        return m_repeat;
    return true;
}
