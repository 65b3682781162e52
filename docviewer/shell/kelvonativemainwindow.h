/*
 * Declares the window that puts the soft keys, the menu and the full-screen state on top of
 * KelvoMainWindow. buildSoftKeys fills the menu and button members, and the slots then work on
 * them.
 */
#pragma once
// KelvoNativeMainWindow: the window main builds: its own three soft keys (menu, full screen,
// exit), the application menu, full screen on and off, and card hot-plug as a signal.
#include "kelvomainwindow.h"

class AppMenu;
class KelvoNativeMenu;
class ZPushButton;

class KelvoNativeMainWindow : public KelvoMainWindow {
    Q_OBJECT
public:
    KelvoNativeMainWindow(int argc, char **argv, QWidget *parent = nullptr, const char *name = nullptr);

    bool startApp(const char16_t *const *fontDirs, Engine_HostOptions *hostOptions) override;
    void appNotify(int code, void *data) override;
    void setKeyboardVisible(bool show, bool fromMenu) override;
    void setFullScreen(bool full, bool keepSoftKeys) override;
    // The three empty overrides keep the base class's explore root and card link work from running
    // in this window.
    void setupExploreRoot(const char *) override {}
    void removeExploreRoot() override {}
    void updateCardLink() override {}
    bool buildSoftKeys() override;
    bool eventFilter(QObject *o, QEvent *e) override;
    DialogLogic *createDialog(int eventType, void *data) override;
    bool isFullScreen() const { return m_fullScreen; }

public slots:
    void fullScreenSlot();
    void popupMenuSlot();
    void systemMessageSlot(const QCString &message, const QByteArray &data) override;
    void viewDone(bool accepted) override;
    void setToggleItemText(bool on);

signals:
    // Carries the mount state read when the hot-plug message arrived.
    void storageCardUpdate(bool mounted);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    // Starts as true so that the first setFullScreen(false) counts as a change and sets the
    // display size.
    bool m_fullScreen = true;
    KelvoNativeMenu *m_menu = nullptr;
    AppMenu *m_viewMenu = nullptr;
    ZPushButton *m_menuButton = nullptr;
    ZPushButton *m_fullButton = nullptr;
    // Ids from the view menu, -1 until buildSoftKeys inserts the entries.
    int m_toggleItem = -1;
    int m_toggleTextItem = -1;
};
