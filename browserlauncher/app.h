#pragma once
// App: the launcher's application object. It starts the browser ("tamsa") and the WAP stack server
// (nerelserver) with fork/execv, learns of their deaths through SIGCHLD carried into the event loop
// by a self-pipe, times out launches that never report back, keeps the stack server from
// respawning too fast, and queues QCop messages for the browser until it reports running.
#include "qcopchannel.h"
#include "splash.h"
#include "rondelutil.h"
#include "usbstorage.h"
#include "zapplication.h"

#include <QString>

#include <time.h>

class QSocketNotifier;
class App;
class StkHandler;

// Receiver of the launcher's own channel "tamsa/daemon".
class CopChannel : public QCopChannel {
    Q_OBJECT
public:
    explicit CopChannel(App *app);
    void receive(const QCString &msg, const QByteArray &data) override;

private:
    App *m_app; // not owned
};

// Receiver of the application frame's signals and of the self-pipe's notices.
class SlotObject : public QObject {
    Q_OBJECT
public:
    explicit SlotObject(App *app);
public slots:
    void slotShutdown();
    void slotQuit();
    void slotAskUserQuit() {}
    void slotClickAppIcon();
    void slotClickAppIcon(int) { slotClickAppIcon(); }
    void slotRaise() {}
    void slotOpenDoc(const QString &document);
    void slotBridgeMessage(const QCString &, const QByteArray &) {}
    void slotBridgeMessage(const QByteArray &) {}
    // The SIM toolkit's launch requests arrive over the bridge.
    void slotBridgeMessageWithoutRaise(const QCString &msg, const QByteArray &data);
    void slotSystemMessage(const QCString &, const QByteArray &) {}
    void slotUsbStorageInOut(bool on);
    void slotFlipStatusChanged(int) {}
    void slotLanguageChanged() {}
    void rd();

private:
    App *m_app; // not owned
};

// A QCop message waiting for the browser.
class QueuedCopMessage : public Link {
public:
    QueuedCopMessage(const QCString &msg, const QByteArray &data) : message(msg), data(data) {}
    QCString message;
    QByteArray data;
};

class App : public ZApplication {
    Q_OBJECT
public:
    enum {
        BROWSER_LAUNCH_MS = 120000,
        NERELSERVER_LAUNCH_MS = 60000,
        RESPAWN_PENALTY_MS = 120000,
        RESPAWN_RING = 5,
        RESPAWN_WINDOW_S = 14,
        CHILD_END_WAIT_MS = 5000,
        SPLASH_HIDE_MS = 5000
    };

    App(int &argc, char **argv);
    ~App() override;

    static App *instance() { return s_instance; }

    bool IsPrimaryInstance();
    bool LaunchTamsa(bool showUi);
    void ShowTamsaUi();
    bool IsTamsaRunning() const;
    void LoadUrl(const QString &url);
    void EnqueueTamsaCopMessage(const QCString &message, const QByteArray &data);
    void SetSessionProfile(const QString &name);
    // For a restart: the profile and page the browser gets once it runs again.
    void SetPendingLaunch(const QString &profile, const QString &url)
    {
        m_pendingSessionProfile = profile;
        m_pendingUrl = url;
    }
    // The SIM toolkit's handler, made on first use.
    StkHandler *GetStkHandler();
    void RestartTamsa();
    void QuitTamsa();
    bool LaunchNerelserver();
    void QuitNerelserver();
    void OnTamsaRunning();
    void OnNerelserverRunning();
    void HandleChildrenDied();
    void OnTamsaUiHidden();
    // The application frame's USB mass-storage notice.
    void HandleUsbMassStorageConnChange(bool on);

    void setBrowserPath(const QString &path) { m_browserPath = path; }
    const QString &browserPath() const { return m_browserPath; }
    // Whether this launcher started the process and it still runs: only those it stops.
    bool StartedTamsa() const { return m_browserPid != -1; }
    bool StartedNerelserver() const { return m_nerelserverPid != -1; }
    // A browser answers on its channel, whoever started it.
    static bool BrowserAnswers();
    void setNerelserverPath(const QString &path) { m_nerelserverPath = path; }
    void setWapPush(bool on) { m_wapPush = on; }

    // After the event loop: the children were told to quit; waits a bounded time and reaps them so
    // none is left behind as a zombie of an ended launcher.
    void ReapChildrenAtExit(int timeoutMs);

public slots:
    // The frame's quit request and language change mean nothing to the resident launcher: it
    // ends only with the phone (or a signal), and shows no texts of its own that would change.
    void tryQuit() override {}
    void slotLanguageChange() override {}

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    static void OnChildSignal(int);
    static void OnTerminateSignal(int);
    void reapOne(int pid, int status);
    void killTimerField(int &timer);
    void hideSplashAfterLoop();

    static App *s_instance;

    StkHandler *m_stkHandler = nullptr;

    QString m_pendingUrl;
    QString m_pendingSessionProfile;
    QString m_browserPath;
    QString m_nerelserverPath;
    Head m_queue;                    // of QueuedCopMessage, oldest first
    CopChannel *m_copChannel = nullptr;
    SlotObject *m_slots = nullptr;   // child of this
    QSocketNotifier *m_pipeNotifier = nullptr;
    int m_browserPid = -1;
    int m_nerelserverPid = -1;
    int m_pipeRead = -1;
    int m_pipeWrite = -1;
    int m_browserLaunchTimer = -1;
    int m_nerelserverLaunchTimer = -1;
    int m_respawnPenaltyTimer = -1;
    int m_splashTimer = -1;           // forces the splash away
    time_t m_launchTimes[RESPAWN_RING] = {};
    int m_launchIndex = 0;
    bool m_wapPush = true;
    bool m_relaunchWithUi = false;    // start the browser again with its interface once it ended
    bool m_splashShown = false;       // a splash was shown for the current user-interface request
    QPointer<SplashWindow> m_splash;
    UsbMassStorageState m_usb;
    bool m_quitRequested = false;
};
