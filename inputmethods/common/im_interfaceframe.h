#pragma once
// The input-method interface every plug-in owns: its panel (made on demand), the hide timer and
// the keyboard manager's service, and the manager's setting commands every input method answers.
#include "zinputmethod.h"

#include <QObject>

class QTimer;
class QWidget;
class IM_Panel;

class IM_InterfaceFrame : public QObject, public ZKbInterfaceHelper {
    Q_OBJECT
public:
    // fixedName: what KbID2KbName answers; nameId, nameDefault: the translated name's text id and
    // English default; widgetName: the panel's object name.
    IM_InterfaceFrame(const char *fixedName, const char *nameId, const char *nameDefault, const char *widgetName);
    ~IM_InterfaceFrame() override;

    bool activate(ZKbOwner *owner, const QPoint &pos) override;
    bool hide() override;
    QUuid id() override { return m_kbId; }
    QString name() override;
    QPixmap icon() override { return QPixmap(); }
    bool keyEventFilter(int, int, int, bool, bool) override { return true; }
    // Answers command 0 (the panel); every other code returns 0 here.
    int settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd) override;

    QWidget *inputWidget(QWidget *parent, Qt::WindowFlags flags);
    int destroyInputWidget();
    void resetState();
    QString KbID2KbName(const QUuid &) const { return QString::fromLatin1(m_fixedName); }
    void registerService(ZKbServiceInterface *service) { m_service = service; }
    ZKbServiceInterface *service() const { return m_service; }
    IM_Panel *panel() const { return m_panel; }
    bool hideTimerActive() const;

    // The phone's flags for a panel of its own on top of the application, in Qt 5's terms.
    static Qt::WindowFlags panelFlags();

public slots:
    void slotHideTimerEvent();

protected:
    virtual IM_Panel *createPanel(ZKbServiceInterface *service, QWidget *parent, const char *name,
                                  Qt::WindowFlags flags) = 0;
    // Work before the panel is shown on activation; false refuses the activation.
    virtual bool prepareActivate() { return true; }
    // Work before the panel is destroyed.
    virtual void beforeDestroyPanel() {}
    // Called once a new panel exists.
    virtual void panelCreated(QWidget *) {}

    IM_Panel *m_panel = nullptr;  // owned
    QTimer *m_hideTimer;
    ZKbServiceInterface *m_service = nullptr;  // not owned

private:
    const char *m_fixedName;
    const char *m_nameId;
    const char *m_nameDefault;
    const char *m_widgetName;
};
