#pragma once
// MainWindow: the portable shell. It keeps the command line, creates the data folders, starts the
// engine-side application, turns Qt input into facade calls, opens dialogs on request of the
// application thread and owns the screen output.
#include "pal_thread.h"
#include "zmainwidget.h"

#include <QStringList>

#include <atomic>

struct AppContext;
struct Engine_Context;
struct Engine_HostOptions;
class DialogLogic;
class ScreenOutput;

class MainWindow : public ZMainWidget {
    Q_OBJECT
public:
    MainWindow(int argc, char **argv, QWidget *parent = nullptr, const char *name = nullptr);
    ~MainWindow() override;

    static MainWindow *instance();
    static bool attachScreen(Engine_Context *engine);
    // The status the application ended with (set by the teardown).
    static int lastExitStatus();
    // Posts event 1014 with the status (the application's exit routine).
    static void exitRoutine(int status);

    AppContext *application() const { return m_app; }
    bool isClosing() const { return m_closing; }
    // The application thread waits in a request the window has not answered yet.
    bool hasWaiter() const { return m_waiting; }
    ScreenOutput *screenOutput() const { return m_screen; }
    QStringList arguments() const { return m_args; }

    virtual bool startApp(const char16_t *const *fontDirs, Engine_HostOptions *hostOptions);
    virtual void handleKey(int key, bool pressed, unsigned character, bool autoRepeat);
    virtual DialogLogic *createDialog(int eventType, void *data);
    virtual void postCustomEvent(int type, void *data, bool wait);
    virtual void appNotify(int code, void *data);
    virtual bool makeDir(const QString &path, bool create);
    virtual bool setupDataDirs(const QString &startDir, const QString &writeDir);
    virtual void storeArguments(int argc, char **argv);
    virtual bool refreshScreen(bool force);
    virtual void setDoubleClickTime(int centiseconds);
    virtual void setDoubleClickDistance(int pixels);
    virtual bool isDocumentVisible() const;
    virtual void closeView();
    virtual void trackPress(int x, int y);
    // Where a subclass's screen is offset from its window, it moves the document's pointer here;
    // this window's pointer needs nothing.
    virtual void correctPointer(int &, int &) {}
    // The key code the document sees for a key of the keyboard (the same one here).
    virtual int mapKey(int key) { return key; }
    virtual void setKeyboardVisible(bool, bool) {}
    virtual void setFullScreen(bool, bool) {}
    bool eventFilter(QObject *o, QEvent *e) override;

public slots:
    void setDocument(const QString &path);
    QString getAppName() const { return m_appName; }
    void dialogDone(bool accepted);
    virtual void viewDone(bool accepted);
    void connectComplete() {}

signals:
    void resized(const QSize &size);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool handleCustom(int type, void *data);
    // The window no longer gets the key events, so the releases of keys still down would be lost:
    // the application is told that every key is up (a release naming no key).
    void releaseHeldKeys();

    DialogLogic *m_dialog = nullptr;
    int *m_answer = nullptr;
    DialogLogic *m_view = nullptr;
    int m_viewEvent = 1000;
    ScreenOutput *m_screen = nullptr;
    AppContext *m_app = nullptr;
    bool m_doubleClick = false;
    bool m_toggle = false;
    Pal_Sem m_postSem;
    Pal_Mutex m_postMutex;
    QStringList m_args;
    int m_lastX = -1, m_lastY = -1, m_lastTime = -1;
    int m_dcInterval = 50, m_dcDistance = 5;
    // Read by the application thread too: a window that is going answers no more requests.
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_waiting{false};
    bool m_quitOnClose = false;
    QString m_appName;
    bool m_registered = false;
};
