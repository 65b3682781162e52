#pragma once
// KelvoMainWindow: the platform layer of the main window: the phone's screen areas, the memory
// check, the font folder, the explore root and the platform application's signals.
#include "mainwindow.h"

#include <QRect>

#include "qcstring.h"

// The dialog texts of the memory check: the start refused, and the start without pictures.
enum { kTextNoMemory = 1064, kTextLowMemory = 1065 };

// The three memory thresholds (percent): t0 the reserve, t1 the warning, t2 the refusal.
struct ShellThresholds {
    unsigned t0 = 75, t1 = 68, t2 = 72;
};
// Reads "/thresholds.txt" from HOLLO_DIRECTORY, then HOLLO_DIRECTORY_RO; defaults when neither
// gives three numbers.
ShellThresholds Shell_readThresholds();
ShellThresholds Shell_readThresholdsFile(const char *path, bool *opened);
// The memory check in 64 bits: the reserve in kilobytes and the used share in percent.
void Shell_memoryFigures(unsigned long long memTotal, unsigned long long mallocable, unsigned t0,
                         long long *reserveKb, int *usedPercent);
// The font folder URL ("file://root" + folder), or an empty string when no folder holds fonts.
QString Shell_fontFolderUrl();

class KelvoMainWindow : public MainWindow {
    Q_OBJECT
public:
    KelvoMainWindow(int argc, char **argv, QWidget *parent = nullptr, const char *name = nullptr);
    ~KelvoMainWindow() override;

    bool startApp(const char16_t *const *fontDirs, Engine_HostOptions *hostOptions) override;
    DialogLogic *createDialog(int eventType, void *data) override;
    void setKeyboardVisible(bool show, bool fromMenu) override;
    virtual bool setStatusBarShown(bool shown, bool noRaise);
    virtual void setSoftKeysVisible(bool visible);
    void setFullScreen(bool full, bool keepSoftKeys) override;
    virtual void setupExploreRoot(const char *phoneDir);
    virtual void removeExploreRoot();
    virtual void updateCardLink();
    virtual bool buildSoftKeys();
    bool eventFilter(QObject *o, QEvent *e) override;
    // The private folder the explore root lives in (under the phone's temporary root).
    static QString exploreRootPath();

public slots:
    void hideKbSlot();
    void handleKBMenu(int id);
    void kbChanged(bool visible);
    virtual void systemMessageSlot(const QCString &message, const QByteArray &data);
    void qqSlot() {}

protected:
    // The start's memory check against the thresholds file. At the refusal threshold the user is
    // told, the exit routine runs and false comes back; at the warning threshold the user is told
    // and the start goes on with the engine's low-memory words set in options.
    bool checkMemory(Engine_HostOptions *options);
    // A message with no title, answered with OK, before the start goes on (or ends).
    void showStartMessage(int textId);

    bool m_statusBarShown = false;
    bool m_keyboardShown = false;
    bool m_kbMenuPending = false;
    QWidget *m_softKeys = nullptr;
    QRect m_windowRect;
    int m_statusBarHeight = 0;
    int m_softKeyHeight = 0;
    bool m_startFullScreen = true;
};
