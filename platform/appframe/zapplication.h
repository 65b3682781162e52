#pragma once
// ZApplication: the phone's application object. Besides QApplication's event loop it listens on the
// application's own QCop channel ("QPE/Application/<name>") and on the system channel ("QPE/System"),
// and installs the text look-up so QObject::tr("TXT_RID_...", "default") gives readable text.
#include "qcstring.h"

#include <QApplication>

class QCopChannel;

class ZApplication : public QApplication {
    Q_OBJECT
public:
    ZApplication(int &argc, char **argv);
    ~ZApplication() override;

    static QCString systemChannelName() { return QCString("QPE/System"); }
    // "QPE/Application/" followed by the program's name.
    QCString getAppChannelName() const { return m_appChannelName; }
    static QCString appChannelNameFor(const QByteArray &programName);
    // "QPE/Bridge/" followed by the program's name: other programs' requests that must not bring
    // the program to the front (signalBridgeMessageWithoutRaise).
    //
    // Messages the frame itself handles on the application channel (besides appMessage):
    //   "raise()"          brings the program to the front (slotRaise) and emits signalRaise
    //   "clickAppIcon()"   the user chose the program's icon: clickAppIcon
    //   "quit()"           the platform asks the program to end: tryQuit
    //   "bridge(QCString,QByteArray)"  another program's request that brings the program to the
    //                      front: the data is a data stream of the request's name (QByteArray) and
    //                      its data (QByteArray); slotRaise, then both signalBridgeMessage signals
    // and on the system channel (besides systemMessage):
    //   "languageChanged()"  the phone's language changed: slotLanguageChange
    static QCString bridgeChannelNameFor(const QByteArray &programName);

    // Input-method and cursor modes of the phone's frame; the desktop stand-in only remembers them.
    void setMouseMode(int mode) { m_mouseMode = mode; }
    int mouseMode() const { return m_mouseMode; }
    // A widget's own pointer mode, kept on the widget (0 when never set).
    static void setMouseMode(QWidget *widget, int mode);
    static int mouseMode(const QWidget *widget);
    void setInputMethod(QWidget *, int mode) { m_inputMethod = mode; }
    void setAutoInvokeKb(bool on) { m_autoInvokeKb = on; }
    // Whether a tap on the widget brings up the on-screen keyboard; kept on the widget itself
    // (the desktop stand-in shows no keyboard), so it holds whichever application object runs.
    static void setAutoInvokeKb(QWidget *widget, bool on);
    static bool autoInvokeKb(const QWidget *widget);
    void setAutoHideKb(bool on) { m_autoHideKb = on; }
    void startShowWaitCursor();
    void stopShowWaitCursor();

public slots:
    // Brings the program's windows to the front.
    virtual void slotRaise();
    // The platform asks the program to end; by default the event loop ends.
    virtual void tryQuit();
    // The phone's language changed; nothing by default.
    virtual void slotLanguageChange() {}

signals:
    void appMessage(const QCString &msg, const QByteArray &data);
    void signalBridgeMessageWithoutRaise(const QCString &msg, const QByteArray &data);
    void systemMessage(const QCString &msg, const QByteArray &data);
    // The platform asks the program to open a document (a path or a URL).
    void signalOpenDoc(const QString &document);
    // The phone is powering off, or the user asked every program to end at once.
    void shutdown();
    void quickQuit();
    // USB mass storage was plugged in (true) or taken away (false): the phone's files may be
    // changed from outside meanwhile.
    void usbStorageInOut(bool in);
    void signalRaise();
    void clickAppIcon();
    // The on-screen keyboard changed: its rectangle, its kind, whether it is shown, and a flag of
    // the input method's own.
    void signalKbStateChanged(const QRect &rect, int kind, bool shown, bool extra);
    void signalBridgeMessage(const QCString &msg, const QByteArray &data);
    void signalBridgeMessage(const QByteArray &data);

private:
    void handleAppMessage(const QCString &msg, const QByteArray &data);

    QCString m_appChannelName;
    QCopChannel *m_appChannel = nullptr;
    QCopChannel *m_sysChannel = nullptr;
    QCopChannel *m_bridgeChannel = nullptr;
    int m_mouseMode = 0;
    int m_inputMethod = 0;
    bool m_autoInvokeKb = false;
    bool m_autoHideKb = false;
    int m_waitCursorDepth = 0;
};
