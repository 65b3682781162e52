#include "imhostwindow.h"

#include "zglobal.h"
#include "zkbmanager.h"

#include <QLineEdit>

ImHostWindow::ImHostWindow(ZKbManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setFixedSize(ZGlobal::ScreenWidth, ZGlobal::ScreenHeight);
    m_field = new QLineEdit(this);
    m_field->setGeometry(4, ZGlobal::StatusBarHeight + 4, ZGlobal::ScreenWidth - 8, 28);
    m_manager->setKeyTarget(m_field);
    setFocusProxy(m_field);
}

ImHostWindow::~ImHostWindow()
{
    // The panel belongs to its plug-in: it is handed back, not deleted with the window.
    if (m_panel) {
        m_panel->hide();
        m_panel->setParent(nullptr);
    }
}

bool ImHostWindow::slotActivate(int index)
{
    QWidget *p = m_manager->activate(index);
    if (!p)
        return false;
    if (m_panel && m_panel != p)
        m_panel->hide();
    m_panel = p;
    // The panel sits above the soft-key bar, the full width of the screen.
    const QSize hint = p->sizeHint();
    p->setParent(this);
    p->setGeometry(0, ZGlobal::ScreenHeight - ZGlobal::CstHeight - hint.height(), hint.width(), hint.height());
    p->show();
    m_field->setFocus();
    return true;
}
