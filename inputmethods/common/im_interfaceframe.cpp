/*
 * Keeps one panel per input method, made on first demand and reused until it is destroyed.
 * Activation gets it through inputWidget, which calls the subclass's createPanel with the service
 * registered at that moment; hiding keeps the panel and starts a timer that the next activation
 * stops.
 */
#include "im_interfaceframe.h"

#include "im_ids.h"
#include "im_panel.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

IM_InterfaceFrame::IM_InterfaceFrame(const char *fixedName, const char *nameId, const char *nameDefault,
                                     const char *widgetName)
    : m_fixedName(fixedName), m_nameId(nameId), m_nameDefault(nameDefault), m_widgetName(widgetName)
{
    m_hideTimer = new QTimer(this);
    connect(m_hideTimer, &QTimer::timeout, this, &IM_InterfaceFrame::slotHideTimerEvent);
}

IM_InterfaceFrame::~IM_InterfaceFrame()
{
    // Subclasses destroy their panel in their own destructor, where its saving still runs; this
    // only catches a panel left behind.
    delete m_panel;
    m_panel = nullptr;
    m_service = nullptr;
    delete m_hideTimer;
}

Qt::WindowFlags IM_InterfaceFrame::panelFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
}

QString IM_InterfaceFrame::name()
{
    // translate gives back the text id itself when it finds no translation, so a result equal to
    // the id selects the English default.
    const QString t = QCoreApplication::translate("QObject", m_nameId);
    return t == QLatin1String(m_nameId) ? QString::fromLatin1(m_nameDefault) : t;
}

bool IM_InterfaceFrame::activate(ZKbOwner *, const QPoint &)
{
    if (!prepareActivate())
        return false;
    // Makes a parentless panel if there is none, without showing it here; an existing panel keeps
    // its parent and flags.
    inputWidget(nullptr, panelFlags());
    m_hideTimer->stop();
    return true;
}

bool IM_InterfaceFrame::hide()
{
    if (m_panel) {
        m_panel->panelWidget()->hide();
        // The timer repeats, so slotHideTimerEvent has to stop it. Another hide starts the 300000
        // ms, five minutes, afresh.
        m_hideTimer->setSingleShot(false);
        m_hideTimer->start(IM_HIDE_TIMER_MS);
    }
    return true;
}

bool IM_InterfaceFrame::hideTimerActive() const { return m_hideTimer->isActive(); }

void IM_InterfaceFrame::slotHideTimerEvent() { m_hideTimer->stop(); }

QWidget *IM_InterfaceFrame::inputWidget(QWidget *parent, Qt::WindowFlags flags)
{
    if (!m_panel) {
        m_panel = createPanel(m_service, parent, m_widgetName, flags);
        if (m_panel) {
            // A host may have put the panel among its own children and deleted it with them.
            connect(m_panel->panelWidget(), &QObject::destroyed, this, [this]() { m_panel = nullptr; });
            panelCreated(m_panel->panelWidget());
        }
    }
    return m_panel ? m_panel->panelWidget() : nullptr;
}

int IM_InterfaceFrame::destroyInputWidget()
{
    // Runs even when there is no panel, so an override must check m_panel before using it.
    beforeDestroyPanel();
    if (m_panel) {
        QWidget *w = m_panel->panelWidget();
        if (w->isVisible())
            w->hide();
        delete m_panel;
    }
    m_panel = nullptr;
    return 1;
}

void IM_InterfaceFrame::resetState()
{
    if (m_panel)
        m_panel->resetState();
}

int IM_InterfaceFrame::settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd)
{
    // The code tells the command's real type, so it is checked before the cast. A missing panel is
    // not made here.
    if (cmd && cmd->code == ZKB_MGRCMD_GET_INPUT_WIDGET && m_panel) {
        static_cast<ZKbMgrCmd_GetInputWidget *>(cmd)->widget = m_panel->panelWidget();
        return 1;
    }
    return 0;
}
