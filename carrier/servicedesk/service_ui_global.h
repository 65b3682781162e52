#pragma once
// The customer-service program: its menus, the five user settings and the call divert to the
// mobile secretary. One object holds the settings and receives every item signal.
#include <QString>
#include <QWidget>

class SELVAN_UI_Item;
class SELVAN_UI_Item_Edit;
class SELVAN_UI_Item_List;
class SELVAN_UI_CommonView;
class SELVAN_UI_ViewData;
class ZMessageBox;

class SERVICE_UI_Global : public QWidget {
    Q_OBJECT
public:
    explicit SERVICE_UI_Global(QWidget *parent = nullptr, const char *name = nullptr);

    void showMainMenu();
    // The settings file: the file name inside $KELVO_APP_WRITE_PATH (a "/" put between when the
    // variable lacks one).
    static QString settingsPath();
    // Where earlier versions kept it when the variable lacks a final "/": the variable followed
    // directly by the file name. Read once when the new file is missing, removed by the next save.
    static QString legacySettingsPath();
    // Built-in numbers used when neither the file nor the system settings give one.
    static QString builtinHotline() { return QStringLiteral("10050"); }
    static QString builtinSecretary() { return QStringLiteral("12590"); }
    static QString builtinAfterSales() { return QStringLiteral("800-810-8888"); }
    static QString portalHost() { return QStringLiteral("wap.arvelcom.com"); }

    QString hotline() const { return m_hotline; }
    QString managerName() const { return m_managerName; }
    QString managerNumber() const { return m_managerNumber; }
    QString secretary() const { return m_secretary; }
    QString areaCode() const { return m_areaCode; }
    int divertReason() const { return m_divertReason; }
    // Rewrites the settings file whole; false (message shown, old file kept) when it fails, and
    // always when the file was there but could not be read.
    bool saveSettings();
    // What was wrong with the settings file at start (unreadable, damaged); empty when nothing.
    QString settingsProblem() const { return m_settingsProblem; }

public slots:
    void slotMainList(SELVAN_UI_Item_List *list, int row);
    void slotSelvanClubList(SELVAN_UI_Item_List *list, int row);
    void slotSecretaryList(SELVAN_UI_Item_List *list, int row);
    void slotCallSecretary(SELVAN_UI_Item_List *list, int row);
    void slotDivertCall(SELVAN_UI_Item_List *list, int row);
    void slotDivertCallList(SELVAN_UI_Item_List *list, int row);
    void slotDivertCallSwitchList(SELVAN_UI_Item_List *list, int row);
    void slotDivertCallOK(SELVAN_UI_Item *item);
    void slotMyQuaderlinList(SELVAN_UI_Item_List *list, int row);
    void slotSetting(SELVAN_UI_Item *item);
    void slotSettingList(SELVAN_UI_Item_List *list, int row);
    void slotSettingSaveHotline(SELVAN_UI_Item *item);
    void slotSettingSaveManager(SELVAN_UI_Item *item);
    void slotSettingSaveSecretary(SELVAN_UI_Item *item);
    void slotSettingSaveAreaCode(SELVAN_UI_Item *item);
    void slotEditHotlineChanged(SELVAN_UI_Item_Edit *edit, QString &text);
    void slotEditSecretaryChanged(SELVAN_UI_Item_Edit *edit, QString &text);

private:
    void loadSettings();
    void showSettingsProblem();
    static QWidget *currentView();
    SELVAN_UI_ViewData *newScreen(const QString &title, bool mainView = false);
    void show(SELVAN_UI_ViewData *data);
    SELVAN_UI_Item_List *addList(SELVAN_UI_ViewData *data, const QString &format, const QStringList &texts,
                                 const QStringList &icons, const char *slot);
    void addText(SELVAN_UI_ViewData *data, const QString &text);
    void addLine(SELVAN_UI_ViewData *data);
    SELVAN_UI_Item_Edit *makeNumberEdit(const QString &value);
    void showTextPage(const QString &title, const QString &text, const QString &row, const char *slot);
    void dial(const QString &number);

    int queryDivertStatus(bool *active, QString *number, int row);
    int readDivertStatus(bool *active, QString *number, int reason);
    int setDivert(bool on);
    ZMessageBox *showWaitBox();
    void showDivertResult(int code, bool on);

    QString m_hotline;
    QString m_managerName;
    QString m_managerNumber;
    QString m_secretary;
    QString m_areaCode;
    int m_divertReason = 0;
    QString m_settingsProblem;
    QString m_unreadableFile;   // the settings file found but unreadable; never written over
    QString m_legacyFile;       // the old place the settings were read from, until a save
};
