#pragma once
// The carrier portal program: portal pages in the browser, the finance and phonebook-service
// menus, the phone's own applications and, behind feature bit 307, the music channel.
#include <QString>
#include <QUuid>
#include <QWidget>

class SELVAN_UI_Item_List;
class SELVAN_UI_ViewData;

class SELVAN_UI_Global : public QWidget {
    Q_OBJECT
public:
    explicit SELVAN_UI_Global(QWidget *parent = nullptr, const char *name = nullptr);

    void showMainMenu();
    QString musicShopUrl() const { return m_musicShopUrl; }
    // The stock-trading Java application's registered display name.
    static QString stockApplicationName() { return QStringLiteral("Mobile Stock"); }
    static QString portalHost() { return QStringLiteral("wap.arvelcom.com"); }
    static QString phonebookHost() { return QStringLiteral("pim.arvelcom.com"); }
    // The first registered Java application link of that exact name; the null identifier otherwise.
    static QUuid findJavaApplication(const QString &name);
    static QString musicSettingsPath();

public slots:
    void slotClicked(SELVAN_UI_Item_List *list);
    void slotListBoxClicked(SELVAN_UI_Item_List *list, int row);
    void slotFinaceOnline(SELVAN_UI_Item_List *list, int row);
    void slotMenuClicked(SELVAN_UI_Item_List *list, int row);
    void slotPhonebookManager(SELVAN_UI_Item_List *list, int row);
    void slotEnterPhonebookManager(SELVAN_UI_Item_List *list, int row);
    void slotMyQuaderlinList(SELVAN_UI_Item_List *list, int row);

private:
    void readMusicShopUrl();
    void showFinanceMenu();
    void showPhonebookInfo();
    void showPhonebookMenu();
    void openInBrowser(const QString &address);
    void openPortal(const QString &pathAndQuery);
    SELVAN_UI_Item_List *addList(SELVAN_UI_ViewData *data, const QString &format, const QStringList &texts,
                                 const QStringList &icons, const char *slot);
    void addText(SELVAN_UI_ViewData *data, const QString &text);
    void show(SELVAN_UI_ViewData *data);
    static bool musicChannelOn();

    QString m_musicShopUrl;
};
