#pragma once
// Q3Cache<T>: Qt 2's QCache, pointers by string key with a cost each and a maximum total cost;
// beyond it the least recently used items go (deleted when the cache owns its items). Named after
// Qt's compatibility layer because Qt 5's QCache has another shape.
#include <QList>
#include <QString>

template <class T>
class Q3Cache {
public:
    explicit Q3Cache(int maxCost = 100, int size = 17, bool caseSensitive = true, bool copyKeys = true)
        : m_maxCost(maxCost), m_caseSensitive(caseSensitive)
    {
        Q_UNUSED(size);
        Q_UNUSED(copyKeys);
    }
    Q3Cache(const Q3Cache &) = delete;
    Q3Cache &operator=(const Q3Cache &) = delete;
    ~Q3Cache() { clear(); }

    void setAutoDelete(bool on) { m_autoDelete = on; }
    bool autoDelete() const { return m_autoDelete; }
    int maxCost() const { return m_maxCost; }
    void setMaxCost(int m)
    {
        m_maxCost = m;
        makeRoom(0);
    }
    int totalCost() const { return m_total; }
    unsigned count() const { return unsigned(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }

    // False (nothing stored, the item not taken over) when its cost alone exceeds the maximum.
    // An item already stored under the key is replaced.
    bool insert(const QString &key, const T *d, int cost = 1, int priority = 32767)
    {
        Q_UNUSED(priority);
        if (!d || cost > m_maxCost)
            return false;
        remove(key);
        makeRoom(cost);
        m_items.prepend(Item{norm(key), const_cast<T *>(d), cost});
        m_total += cost;
        return true;
    }
    // ref: count the look-up as a use (the item becomes the most recently used).
    T *find(const QString &key, bool ref = true)
    {
        const int i = indexOf(key);
        if (i < 0)
            return nullptr;
        if (ref && i > 0)
            m_items.move(i, 0);
        return m_items.at(ref ? 0 : i).data;
    }
    T *operator[](const QString &key) { return find(key); }
    bool remove(const QString &key)
    {
        T *d = take(key);
        if (!d)
            return false;
        if (m_autoDelete)
            delete d;
        return true;
    }
    T *take(const QString &key)
    {
        const int i = indexOf(key);
        if (i < 0)
            return nullptr;
        Item it = m_items.takeAt(i);
        m_total -= it.cost;
        return it.data;
    }
    void clear()
    {
        while (!m_items.isEmpty()) {
            Item it = m_items.takeLast();
            m_total -= it.cost;
            if (m_autoDelete)
                delete it.data;
        }
    }

private:
    struct Item {
        QString key;
        T *data;
        int cost;
    };
    QString norm(const QString &k) const { return m_caseSensitive ? k : k.toLower(); }
    int indexOf(const QString &key) const
    {
        const QString k = norm(key);
        for (int i = 0; i < m_items.size(); ++i)
            if (m_items.at(i).key == k)
                return i;
        return -1;
    }
    void makeRoom(int cost)
    {
        while (!m_items.isEmpty() && m_total + cost > m_maxCost) {
            Item it = m_items.takeLast();
            m_total -= it.cost;
            if (m_autoDelete)
                delete it.data;
        }
    }

    QList<Item> m_items;  // most recently used first
    int m_maxCost;
    int m_total = 0;
    bool m_caseSensitive;
    bool m_autoDelete = false;
};
