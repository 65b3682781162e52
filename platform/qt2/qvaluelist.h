#pragma once
// QValueList: Qt 2's list of values, over Qt 5's QList, with the Qt 2 names Qt 5 dropped.
#include <QList>

#include <utility>

template <class T>
class QValueList : public QList<T> {
public:
    using QList<T>::QList;
    QValueList() = default;
    // Any Qt 5 list is one: what Qt's own calls return goes where the Qt 2 name is asked for.
    QValueList(const QList<T> &other) : QList<T>(other) {}
    QValueList(QList<T> &&other) : QList<T>(std::move(other)) {}
    using typename QList<T>::iterator;
    using typename QList<T>::const_iterator;

    // The last element's position (end() when empty).
    iterator fromLast() { return this->isEmpty() ? this->end() : this->end() - 1; }
    const_iterator fromLast() const { return this->isEmpty() ? this->end() : this->end() - 1; }
    // The first element equal to x, or end().
    iterator find(const T &x)
    {
        const int i = this->indexOf(x);
        return i < 0 ? this->end() : this->begin() + i;
    }
    // Removes every element equal to x; answers how many went.
    uint remove(const T &x) { return uint(this->removeAll(x)); }
    iterator remove(iterator it) { return this->erase(it); }
    // Puts x before position it; answers the new element's position.
    iterator insert(iterator it, const T &x) { return QList<T>::insert(it, x); }
};
