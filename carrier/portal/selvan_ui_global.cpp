#include "selvan_ui_global.h"

#include "am_appobject.h"
#include "am_launcherinterface.h"
#include "am_registrymanager.h"
#include "carrier_links.h"
#include "selvan_ui.h"
#include "tapi_callservices.h"
#include "zconfig.h"

namespace {
const QUuid kStkApp(QStringLiteral("{bacc9585-ae26-4cf9-8e72-fb520709b4b0}"));
const QUuid kSyncApp(QStringLiteral("{067a149d-00b4-4ba3-b839-11ab2dbd88c0}"));
const QUuid kPhonebookApp(QStringLiteral("{0a92f2c5-584d-440a-954c-1a155079d71a}"));
enum { kMusicChannelBit = 307 };

struct MainRow {
    const char *id;
    const char *text;
    const char *icon;
    const char *page;  // portal path and query, null for a row with another action
};
const MainRow kMainRows[] = {
    {"TXT_RID_LABEL1_WHATS_NEW", "What's New", "Qrtn_Commend.gif", "/?cp20=jptj"},
    {"TXT_RID_LABEL1_NEWS_AND_WEATHER", "News and Weather", "Qrtn_News.gif", "/?cp20=xwtq"},
    {"TXT_RID_LABEL1_PICTURES_AND_RINGTONES", "Pictures and Ringtones", "Qrtn_Pic_Ring.gif", "/?cp20=tpls"},
    {"TXT_RID_LABEL1_GAMES", "Games", "Qrtn_Game.gif", "/?cp20=yxly"},
    {"TXT_RID_LABEL1_CHAT", "Chat", "Qrtn_Chat.gif", "/?cp20=ltjy"},
    {"TXT_RID_LABEL1_FINANCE_ONLINE", "Finance Online", "Qrtn_Financing.gif", nullptr},
    {"TXT_RID_LABEL1_MOVIE_AND_TV", "Movie and TV", "Qrtn_Movie.gif", "/?cp20=yskj"},
    {"TXT_RID_LABEL1_PHONEBOOK_MANAGER", "Phonebook Manager", "Qrtn_Number_Manage.gif", nullptr},
    {"TXT_RID_LABEL1_STK_APPLICATIONS", "STK Applications", "Qrtn_SIM.gif", nullptr},
    {"TXT_RID_LABEL1_QUADERLIN", "Quaderlin", "Qrtn_Portal.gif", ""},
    {"TXT_RID_LABEL1_MY_QUADERLIN", "My Quaderlin", "Qrtn_My_Portal.gif", "/portal/wap/menu.do?menuid=200003"},
};
}  // namespace

SELVAN_UI_Global::SELVAN_UI_Global(QWidget *parent, const char *name) : QWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

bool SELVAN_UI_Global::musicChannelOn()
{
    unsigned char on = 0;
    getFlexBit(kMusicChannelBit, &on);
    return on == 1;
}

QString SELVAN_UI_Global::musicSettingsPath()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("KELVO_APP_WRITE_PATH"));
    return dir + (dir.endsWith(QLatin1Char('/')) ? QStringLiteral("setup/kelvo_tunewell.cfg")
                                                  : QStringLiteral("/setup/kelvo_tunewell.cfg"));
}

void SELVAN_UI_Global::readMusicShopUrl()
{
    ZConfig cfg(musicSettingsPath(), false);
    m_musicShopUrl = cfg.readEntry(QStringLiteral("MediaControlItem"), QStringLiteral("MusicShopURL"), QString());
}

void SELVAN_UI_Global::openInBrowser(const QString &address) { CARRIER_openInBrowser(address); }

void SELVAN_UI_Global::openPortal(const QString &pathAndQuery)
{
    openInBrowser(QStringLiteral("http://") + portalHost() + pathAndQuery);
}

SELVAN_UI_Item_List *SELVAN_UI_Global::addList(SELVAN_UI_ViewData *data, const QString &format,
                                               const QStringList &texts, const QStringList &icons, const char *slot)
{
    auto *list = new SELVAN_UI_Item_List(nullptr, nullptr);
    list->setFormat(format);
    for (const QString &t : texts)
        list->appendText(t);
    for (const QString &i : icons)
        list->appendIcon(i);
    data->appendItem(list);
    connect(list, SIGNAL(sigListClicked(SELVAN_UI_Item_List *, int)), this, slot);
    return list;
}

void SELVAN_UI_Global::addText(SELVAN_UI_ViewData *data, const QString &text)
{
    auto *item = new SELVAN_UI_Item(SELVAN_UI_Item::Text, nullptr, nullptr);
    item->setText(text);
    data->appendItem(item);
}

void SELVAN_UI_Global::show(SELVAN_UI_ViewData *data)
{
    auto *view = new SELVAN_UI_CommonView(nullptr);
    view->setViewData(data);
    MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
}

void SELVAN_UI_Global::showMainMenu()
{
    readMusicShopUrl();
    MSGCTR_UI_ViewMngr::obj()->setMaxNumberOfViewStackSInViewManager(6);
    auto *data = new SELVAN_UI_ViewData;
    data->setTitle(tr("TXT_RID_LABEL1_ARVELCOM_IN", "Arvelcom In"));
    data->setMainView(true);
    QStringList texts, icons;
    if (musicChannelOn()) {
        texts << tr("TXT_RID_WIDGET_LABEL_WITHICON_SINGLELINE_MUSIC_CHANNEL", "Music Channel");
        icons << QStringLiteral("Qrtn_MusicChannel.gif");
    }
    for (const MainRow &r : kMainRows) {
        texts << tr(r.id, r.text);
        icons << QString::fromLatin1(r.icon);
    }
    addList(data, QStringLiteral("%I%T240"), texts, icons, SLOT(slotListBoxClicked(SELVAN_UI_Item_List *, int)));
    show(data);
}

void SELVAN_UI_Global::slotClicked(SELVAN_UI_Item_List *) {}
void SELVAN_UI_Global::slotMenuClicked(SELVAN_UI_Item_List *, int) {}

void SELVAN_UI_Global::slotListBoxClicked(SELVAN_UI_Item_List *, int row)
{
    // The bit is asked again: the click counts with the menu as the feature stands now.
    if (musicChannelOn()) {
        if (row == 0) {
            openInBrowser(m_musicShopUrl);
            return;
        }
        --row;
    }
    if (row < 0 || row > 10)
        return;
    switch (row) {
    case 5:
        showFinanceMenu();
        break;
    case 7:
        showPhonebookInfo();
        break;
    case 8:
        AM_LauncherInterface::launchApp(kStkApp, true);
        break;
    default:
        openPortal(QString::fromLatin1(kMainRows[row].page));
        break;
    }
}

void SELVAN_UI_Global::showFinanceMenu()
{
    auto *data = new SELVAN_UI_ViewData;
    data->setTitle(tr("TXT_RID_LABEL1_FINANCE_ONLINE", "Finance Online"));
    addList(data, QStringLiteral("%T240"),
            QStringList() << tr("TXT_RID_LABEL1_MOBILE_STOCK", "Mobile Stock") << tr("TXT_RID_LABEL1_MORE", "More"),
            QStringList(), SLOT(slotFinaceOnline(SELVAN_UI_Item_List *, int)));
    show(data);
}

void SELVAN_UI_Global::slotFinaceOnline(SELVAN_UI_Item_List *, int row)
{
    if (row == 0) {
        const QUuid app = findJavaApplication(stockApplicationName());
        if (app != QUuid(QStringLiteral("-1")))
            AM_LauncherInterface::launchApp(app, true);
    } else if (row == 1) {
        openPortal(QStringLiteral("/?cp20=zxlc"));
    }
}

QUuid SELVAN_UI_Global::findJavaApplication(const QString &name)
{
    auto *registry = new AM_RegistryManager(nullptr, nullptr);
    Q3PtrList<AM_AppObject> apps;
    registry->getAllAppList(apps);
    QUuid result(QStringLiteral("-1"));
    for (AM_AppObject *o : apps) {
        if (o->getName() == name && o->type == AM_AppObject::TypeAppLnk &&
            (o->attribute == AM_AppObject::AttrPreloadJava || o->attribute == AM_AppObject::AttrInstalledJava)) {
            result = o->appId;
            break;
        }
    }
    delete registry;
    apps.clear();
    return result;
}

void SELVAN_UI_Global::showPhonebookInfo()
{
    auto *data = new SELVAN_UI_ViewData;
    data->setTitle(tr("TXT_RID_LABEL1_PHONEBOOK_MANAGER", "Phonebook Manager"));
    addText(data, tr("TXT_RID_CONTENT_MLINE_PHONEBOOK_MANAGER_IS_A_SERVICE_PROVIDED_BY_ARVELCOM_COLON",
                     "Phonebook Manager is a service provided by Arvelcom: "));
    addText(data, tr("TXT_RID_CONTENT_MLINE_PARENTHESIS_1PHONEBOOK_UPDATE_COLON_BACKUP_OR_RESTORE_YOUR_PHONEBOOK_"
                     "ENTRIES_ONLINE",
                     "(1)Phonebook update: Backup or restore your phonebook entries online"));
    addText(data, tr("TXT_RID_CONTENT_MLINE_PARENTHESIS_2ONLINE_ENQUIRY_COLON_STORE_YOUR_PHONEBOOK_ENTRIES_ONLINE_TO_"
                     "SAVE_MEMORY_SPACE_OF_YOUR_PHONE",
                     "(2)Online Enquiry: Store your phonebook entries online to save memory space of your phone. "));
    data->appendItem(new SELVAN_UI_Item(SELVAN_UI_Item::Line, nullptr, nullptr));
    addList(data, QStringLiteral("%T240"),
            QStringList() << tr("TXT_RID_LABEL1_EXPENSE", "Expense") << tr("TXT_RID_LABEL1_ENTER", "Enter"),
            QStringList(), SLOT(slotPhonebookManager(SELVAN_UI_Item_List *, int)));
    show(data);
}

void SELVAN_UI_Global::slotPhonebookManager(SELVAN_UI_Item_List *, int row)
{
    if (row == 0)
        openInBrowser(phonebookHost() + QStringLiteral("/zf.wml"));
    else if (row == 1)
        showPhonebookMenu();
}

void SELVAN_UI_Global::showPhonebookMenu()
{
    auto *data = new SELVAN_UI_ViewData;
    data->setTitle(tr("TXT_RID_LABEL1_PHONEBOOK_MANAGER", "Phonebook Manager"));
    addList(data, QStringLiteral("%I%T240"),
            QStringList() << tr("TXT_RID_LABEL1_SUBSCRIBE_SLASH_CANCEL_SERVICES", "Subscribe/Cancel Services")
                          << tr("TXT_RID_LABEL1_PHONEBOOK_UPDATE", "Phonebook Update")
                          << tr("TXT_RID_LABEL1_PHONEBOOK", "Phonebook")
                          << tr("TXT_RID_LABEL1_ONLINE_INQUIRY", "Online Inquiry"),
            QStringList() << "Qrtn_Self_Help.gif" << "Qrtn_Book.gif" << "Qrtn_Demand.gif" << "Qrtn_Net.gif",
            SLOT(slotEnterPhonebookManager(SELVAN_UI_Item_List *, int)));
    show(data);
}

void SELVAN_UI_Global::slotEnterPhonebookManager(SELVAN_UI_Item_List *, int row)
{
    switch (row) {
    case 0:
        openInBrowser(phonebookHost() + QStringLiteral("/kt.wml"));
        break;
    case 1:
        AM_LauncherInterface::launchApp(kSyncApp, true);
        break;
    case 2:
        AM_LauncherInterface::launchApp(kPhonebookApp, true);
        break;
    case 3:
        openInBrowser(phonebookHost() + QStringLiteral("/cx.wml"));
        break;
    default:
        break;
    }
}

void SELVAN_UI_Global::slotMyQuaderlinList(SELVAN_UI_Item_List *, int row)
{
    if (row == 0) {
        openPortal(QStringLiteral("/portal/wap/menu.do?menuid=200003"));
    } else if (row == 1) {
        auto *data = new SELVAN_UI_ViewData;
        data->setTitle(tr("TXT_RID_LABEL1_SMS", "SMS"));
        addText(data, tr("TXT_RID_CONTENT_MLINE_1_TO_ENQUIRY_OR_CANCEL_CERTAIN_SMS_SERVICE_PROVIDED_BY_A_SP_SEND_0000_TO_"
                         "THE_SERVICE_CODE_OF_THAT_SP",
                         "1. To enquiry or cancel certain SMS service provided by a SP, send 0000 to the service code "
                         "of that SP."));
        addText(data, tr("TXT_RID_CONTENT_MLINE_2_TO_CANCEL_ALL_SMS_SERVICES_PROVIDED_BY_A_SP_SEND_00000_TO_THE_SERVICE_"
                         "CODE_OF_THAT_SP",
                         "2. To cancel all SMS services provided by a SP, send 00000 to the service code of that SP."));
        show(data);
    } else if (row == 2) {
        auto *data = new SELVAN_UI_ViewData;
        data->setTitle(tr("TXT_RID_LABEL1_MMS", "MMS"));
        addText(data, tr("TXT_RID_CONTENT_MLINE_TO_ENQUIRY_OR_CANCEL_CERTAIN_MMS_SERVICE_PROVIDED_BY_A_SP_SEND_CX0000_TO_"
                         "THE_SERVICE_CODE_OF_THAT_SP",
                         "To enquiry or cancel certain MMS service provided by a SP, send CX0000 to the service code of "
                         "that SP."));
        show(data);
    }
}
