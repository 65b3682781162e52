#pragma once
// Idle_Setup: the idle screen's settings (which areas show, the four shortcuts and whether they
// are frozen) and the content ticker's connection settings, with the choice of the ticker's
// connection profile for the SIM in the phone.
#include <QString>

class SETUP_SET_Manager;

enum set_item_t { SET_ITEM_DYNAMIC_IDLE = 0, SET_ITEM_NEXT_EVENT = 1, SET_ITEM_SHORTCUTS = 2 };

class Idle_Setup {
public:
    Idle_Setup();
    ~Idle_Setup();
    Idle_Setup(const Idle_Setup &) = delete;
    Idle_Setup &operator=(const Idle_Setup &) = delete;

    bool setItemAvailable(set_item_t item, bool available);
    bool isItemAvailable(set_item_t item);
    // Shortcuts by index 0 to 3.
    bool setShortcut(int index, const QString &uuid);
    QString getShortcut(int index);
    QString getDefaultShortcut(int index);
    QString getShortcutItem(SETUP_SET_Manager &mgr, int index);
    // Freeze flags by index 1 to 4.
    bool setShortcutFreeze(int index, bool frozen);
    bool isShortcutFreeze(int index);
    bool flush();

    // Content ticker.
    bool getVXInfo(bool &defaultMode, bool &enabledByDefault);
    bool setVXInfo(bool defaultMode, bool enabledByDefault);
    bool setVXBaseURL(const QString &url);
    bool setVXAddNewURL(const QString &url);
    bool setEnableVXFeature(bool enabled);
    bool getHideVXWhenAutoSelectFail();
    bool getOTAEnabled();
    bool getIgnoreOTAUrlUpdate();
    bool getVXKillStatus();
    void setVXKillStatus(bool killed);
    void setDisableEnableStatus(bool enabled);
    void doAutoSelection(bool &autoSelection, bool &found, bool force);

    static QString idleFilePath();
    static QString tickerFilePath();
    static QString newsReaderFilePath();

private:
    SETUP_SET_Manager *m_mgr;
};
