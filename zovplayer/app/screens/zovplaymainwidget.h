#pragma once
// ZovPlayMainWidget: the full-screen window an animation plays in: the play widget in the
// content area, the soft keys Menu, Play/Pause and Back, the popup menu (Pause or Play, Stop,
// Mute, Set As WallPaper, Set As Ring Tone) and the status poll that keeps the Mute item in line
// with the phone's alert style. One per process, reached through instance().
#include "zmainwidget.h"

#include <QString>

class QFile;
class QPopupMenu;
class QTimer;
class ZPushButton;
class ZovPlayWidget;

class ZovPlayMainWidget : public ZMainWidget {
    Q_OBJECT
public:
    enum MenuItem { ItemPlayPause = 0, ItemStop = 1, ItemMute = 2, ItemWallPaper = 3, ItemRingTone = 4 };

    static ZovPlayMainWidget *instance(QWidget *parent);
    static ZovPlayMainWidget *existingInstance();
    ~ZovPlayMainWidget() override;

    void openFile(const QString &path);

    ZovPlayWidget *playWidget() const { return m_playWidget; }
    QPopupMenu *menu() const { return m_menu; }
    ZPushButton *middleKey() const { return m_midKey; }
    ZPushButton *menuKey() const { return m_menuKey; }
    bool statusTimerRunning() const;
    static bool userWantsSound();

public slots:
    void slotSelectMenu(int id);

private slots:
    void slotMidBtn();
    void slotRightBtn();
    void timeDone();
    void slotMenuShow();

protected:
    void customEvent(QEvent *e) override;

private:
    ZovPlayMainWidget(QWidget *parent, const char *name);
    void buildParts();
    void buildSoftKeys();
    void buildMenu();
    void buildPlayWidget();
    void tearDown(bool now);
    void setPlayTexts(bool playing);
    void updateMuteItem();
    void save(int item);
    bool saveWallPaper();
    bool saveRingTone();
    QString baseName() const;
    static bool openNextFree(const QString &stem, const QString &extension, QFile *file);
    static QString text(const char *english);

    ZovPlayWidget *m_playWidget = nullptr;
    QTimer *m_statusTimer = nullptr;
    bool m_softKeysEnabled = true;
    QWidget *m_contentView = nullptr;
    QWidget *m_cstBar = nullptr;
    ZPushButton *m_menuKey = nullptr;
    ZPushButton *m_midKey = nullptr;
    ZPushButton *m_backKey = nullptr;
    QPopupMenu *m_menu = nullptr;
    QString m_path;
};
