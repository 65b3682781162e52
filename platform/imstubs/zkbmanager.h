#pragma once
// ZKbManager: the keyboard manager that loads input-method plug-ins, shows the active one's panel
// and delivers its keys to the focused widget. A plug-in library is opened with dlopen and its
// component made with "ucm_instantiate"; the manager reaches it only through its faces.
#include "zinputmethod.h"

#include <QObject>
#include <QPointer>
#include <QVector>

#include <QWidget>

class ZKbManager : public QObject, public ZKbServiceInterface {
    Q_OBJECT
public:
    struct Plugin {
        QString path;
        ZInputMethodFactory *factory = nullptr;
        QLibraryInterface *library = nullptr;
        ZInputMethodInterface *method = nullptr;
    };
    struct SentKey {
        uint32_t unicode;
        uint32_t keyCode;
        uint32_t language;
    };

    explicit ZKbManager(QObject *parent = nullptr);
    ~ZKbManager() override;

    // Loads a plug-in; its index, or -1 with the reason in *error.
    int load(const QString &libraryPath, QString *error = nullptr);
    int count() const { return m_plugins.size(); }
    const Plugin &plugin(int index) const { return m_plugins.at(index); }

    // Activates the input method of plug-in index (hiding the one active before) and returns its
    // panel, or null when it would not activate.
    QWidget *activate(int index);
    int active() const { return m_active; }

    // Where keys go; without a target, the application's focus widget.
    void setKeyTarget(QWidget *w) { m_target = w; }

    int executeKbCmd(ZCmd<ZKB_KBCMD_T> *cmd) override;

    // What the plug-ins sent, in order (for the host's log and for tests).
    QVector<SentKey> sentKeys() const { return m_sent; }
    int symbolRequests() const { return m_symbolRequests; }
    void clearLog();

signals:
    void keySent(uint32_t unicode, uint32_t keyCode);
    void symbolRequested();

private:
    QVector<Plugin> m_plugins;
    int m_active = -1;
    QPointer<QWidget> m_target;
    QVector<SentKey> m_sent;
    int m_symbolRequests = 0;
};
