#pragma once
// Q3ButtonGroup: Qt 2's QButtonGroup, a titled frame that lays out the buttons made inside it in
// strips and numbers them; its radio buttons are exclusive. Named after Qt's compatibility layer
// because Qt 5 has a QButtonGroup of another kind (not a widget).
#include <QGroupBox>
#include <QList>
#include <QPointer>

class QAbstractButton;
class QButtonGroup;
class QGridLayout;

class Q3ButtonGroup : public QGroupBox {
    Q_OBJECT
public:
    // strips: columns when orientation is Horizontal, rows when Vertical.
    Q3ButtonGroup(int strips, Qt::Orientation orientation, const QString &title, QWidget *parent = nullptr,
                  const char *name = nullptr);

    // Adds a button (id -1: the next free number); answers its id. Buttons made with the group as
    // their parent are added by themselves, in the order they were made.
    int insert(QAbstractButton *button, int id = -1);
    QAbstractButton *find(int id) const;
    int id(QAbstractButton *button) const;
    int count() const;
    // The id of the checked radio button, -1 when none is checked.
    int selectedId() const;
    // Checks the button of that id (the others of an exclusive group go off).
    void setButton(int id);
    void setExclusive(bool on);
    bool isExclusive() const;

signals:
    void clicked(int id);

protected:
    void showEvent(QShowEvent *e) override;

private:
    // Takes in the buttons made inside the group that are not numbered yet; forgets deleted ones.
    void adopt() const;
    void prune() const;
    bool holds(const QAbstractButton *button) const;

    int m_strips;
    Qt::Orientation m_orientation;
    QGridLayout *m_grid;
    QButtonGroup *m_group;
    // Guarded: a button deleted while in the group drops out of it, as in Qt 2.
    mutable QList<QPointer<QAbstractButton>> m_order;
};
