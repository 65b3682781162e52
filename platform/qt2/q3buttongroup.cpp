#include "q3buttongroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

Q3ButtonGroup::Q3ButtonGroup(int strips, Qt::Orientation orientation, const QString &title, QWidget *parent,
                             const char *name)
    : QGroupBox(title, parent), m_strips(strips < 1 ? 1 : strips), m_orientation(orientation),
      m_grid(new QGridLayout(this)), m_group(new QButtonGroup(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &Q3ButtonGroup::clicked);
}

int Q3ButtonGroup::insert(QAbstractButton *button, int id)
{
    if (!button)
        return -1;
    prune();
    if (holds(button))
        return m_group->id(button);
    if (id < 0) {
        id = 0;
        for (const QPointer<QAbstractButton> &b : m_order)
            id = qMax(id, m_group->id(b.data()) + 1);
    }
    m_group->addButton(button, id);
    const int place = m_order.size();
    m_order.append(button);
    const int row = m_orientation == Qt::Horizontal ? place / m_strips : place % m_strips;
    const int column = m_orientation == Qt::Horizontal ? place % m_strips : place / m_strips;
    if (button->parentWidget() == this)
        m_grid->addWidget(button, row, column);
    return id;
}

bool Q3ButtonGroup::holds(const QAbstractButton *button) const
{
    for (const QPointer<QAbstractButton> &b : m_order)
        if (b.data() == button)
            return true;
    return false;
}

void Q3ButtonGroup::prune() const
{
    for (int i = m_order.size() - 1; i >= 0; --i)
        if (!m_order.at(i))
            m_order.removeAt(i);
}

void Q3ButtonGroup::adopt() const
{
    prune();
    auto *self = const_cast<Q3ButtonGroup *>(this);
    for (QObject *child : children()) {
        auto *button = qobject_cast<QAbstractButton *>(child);
        if (button && !holds(button))
            self->insert(button);
    }
}

QAbstractButton *Q3ButtonGroup::find(int id) const
{
    adopt();
    return m_group->button(id);
}

int Q3ButtonGroup::id(QAbstractButton *button) const
{
    adopt();
    return m_group->id(button);
}

int Q3ButtonGroup::count() const
{
    adopt();
    return m_order.size();
}

int Q3ButtonGroup::selectedId() const
{
    adopt();
    for (const QPointer<QAbstractButton> &b : m_order)
        if (qobject_cast<QRadioButton *>(b.data()) && b->isChecked())
            return m_group->id(b.data());
    return -1;
}

void Q3ButtonGroup::setButton(int id)
{
    adopt();
    if (QAbstractButton *b = m_group->button(id)) {
        b->setCheckable(true);
        b->setChecked(true);
    }
}

void Q3ButtonGroup::setExclusive(bool on) { m_group->setExclusive(on); }

bool Q3ButtonGroup::isExclusive() const { return m_group->exclusive(); }

void Q3ButtonGroup::showEvent(QShowEvent *e)
{
    adopt();
    QGroupBox::showEvent(e);
}
