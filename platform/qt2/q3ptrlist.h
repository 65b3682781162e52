#pragma once
// Q3PtrList<T>: Qt 2's QList, a list of pointers that may own its items (setAutoDelete). Qt 5
// took the plain name for its value list, so the Qt 2 shape carries the name Qt's own
// compatibility layer gave it. Copies share the pointers and never own them.
#include <QList>
#include <algorithm>

template <class T>
class Q3PtrList {
public:
    Q3PtrList() = default;
    Q3PtrList(const Q3PtrList &o) : m_items(o.m_items) {}
    Q3PtrList &operator=(const Q3PtrList &o)
    {
        if (this != &o) {
            clear();
            m_items = o.m_items;
        }
        return *this;
    }
    ~Q3PtrList() { clear(); }

    void setAutoDelete(bool on) { m_autoDelete = on; }
    bool autoDelete() const { return m_autoDelete; }

    unsigned count() const { return unsigned(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }

    void append(const T *d) { m_items.append(const_cast<T *>(d)); }
    void prepend(const T *d) { m_items.prepend(const_cast<T *>(d)); }
    // False for an index beyond the end.
    bool insert(unsigned index, const T *d)
    {
        if (index > unsigned(m_items.size()))
            return false;
        m_items.insert(int(index), const_cast<T *>(d));
        return true;
    }
    // Takes out the first occurrence of the pointer (deleting it when the list owns its items).
    bool removeRef(const T *d)
    {
        const int i = m_items.indexOf(const_cast<T *>(d));
        return i >= 0 && remove(unsigned(i));
    }
    bool remove(const T *d) { return removeRef(d); }
    bool remove(unsigned index)
    {
        if (index >= unsigned(m_items.size()))
            return false;
        T *d = m_items.takeAt(int(index));
        if (m_autoDelete)
            delete d;
        return true;
    }
    T *take(unsigned index) { return index < unsigned(m_items.size()) ? m_items.takeAt(int(index)) : nullptr; }
    void clear()
    {
        QList<T *> items;
        items.swap(m_items);
        if (m_autoDelete)
            qDeleteAll(items);
        m_cur = -1;
    }

    T *at(unsigned index) const { return index < unsigned(m_items.size()) ? m_items.at(int(index)) : nullptr; }
    int findRef(const T *d) const { return m_items.indexOf(const_cast<T *>(d)); }
    int find(const T *d) const { return findRef(d); }
    bool containsRef(const T *d) const { return findRef(d) >= 0; }

    // Qt 2's walking style: first(), then next() until null.
    T *first()
    {
        m_cur = m_items.isEmpty() ? -1 : 0;
        return current();
    }
    T *last()
    {
        m_cur = m_items.size() - 1;
        return current();
    }
    T *next()
    {
        if (m_cur >= 0)
            ++m_cur;
        return current();
    }
    T *current() const { return m_cur >= 0 && m_cur < m_items.size() ? m_items.at(m_cur) : nullptr; }

    typename QList<T *>::const_iterator begin() const { return m_items.cbegin(); }
    typename QList<T *>::const_iterator end() const { return m_items.cend(); }
    QList<T *> toList() const { return m_items; }

private:
    QList<T *> m_items;
    bool m_autoDelete = false;
    int m_cur = -1;
};
