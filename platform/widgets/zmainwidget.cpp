/*
 * Stacks title, content and key bar without gaps, each in a slot that may be empty. The three
 * setters go through replace(), which deletes the old widget, takes the new one as a child and
 * inserts it where that order is kept.
 */
#include "zmainwidget.h"

#include "zglobal.h"
#include "zscrollview.h"

#include <QVBoxLayout>

ZMainWidget::ZMainWidget(QWidget *parent, const char *name, Qt::WindowFlags f) : ZMainWidget(false, parent, name, f) {}

ZMainWidget::ZMainWidget(bool editorMode, QWidget *parent, const char *name, Qt::WindowFlags f)
    : QWidget(parent, f), m_editorMode(editorMode)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (!parent)
        resize(ZGlobal::getScreenR().size());
}

void ZMainWidget::replace(QWidget *&slot, QWidget *w, int index)
{
    // Setting the same widget again must stop here, or it would be deleted and then inserted.
    if (slot == w)
        return;
    if (slot) {
        m_layout->removeWidget(slot);
        delete slot;
    }
    slot = w;
    if (w) {
        w->setParent(this);
        // slot refers to the member itself, so w == m_content is true just for the content, which
        // gets the spare height. The index is capped because a removal shortens the layout:
        // replacing the bar among three widgets passes 3 and inserts at 2.
        m_layout->insertWidget(qMin(index, m_layout->count()), w, w == m_content ? 1 : 0);
        w->show();
    }
}

QWidget *ZMainWidget::getContentWidget(bool create)
{
    if (!m_content && create)
        setContentWidget(new ZScrollView(this));
    return m_content;
}

QWidget *ZMainWidget::getCSTWidget(bool create)
{
    if (!m_cst && create) {
        auto *bar = new QWidget(this);
        bar->setFixedHeight(ZGlobal::CstHeight);
        setCSTWidget(bar);
    }
    return m_cst;
}

void ZMainWidget::setTitleBarWidget(QWidget *w) { replace(m_title, w, 0); }
void ZMainWidget::setContentWidget(QWidget *w) { replace(m_content, w, m_title ? 1 : 0); }
void ZMainWidget::setCSTWidget(QWidget *w) { replace(m_cst, w, m_layout->count()); }
