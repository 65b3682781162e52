#include "service_ui_global.h"

#include "atomicfile.h"
#include "carrier_links.h"
#include "phonepath.h"
#include "res_icon_reader.h"
#include "selvan_ui.h"
#include "setupsetmanager.h"
#include "tapi.h"
#include "tapi_callservices.h"
#include "utilcst.h"
#include "zmessagebox.h"
#include "ztextlookup.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {
const QUuid kNumberInput(QStringLiteral("{637a8a14-af98-41da-969a-2bd16ecda810}"));
enum { kFailed = 0x8000, kNotAllowed = 0x8003 };

struct DivertCondition {
    const char *id;
    const char *text;
    int reason;
    int queried[3];  // reasons asked after the unconditional one, -1 ends
};
const DivertCondition kConditions[] = {
    {"TXT_RID_LABEL1_ALL_VOICE_CALLS", "All Voice Calls", 0, {-1, -1, -1}},
    {"TXT_RID_LABEL1_WHEN_UNAVAILABLE", "When Unavailable", 5, {1, 3, 2}},
    {"TXT_RID_LABEL1_WHEN_BUSY", "When Busy", 1, {1, -1, -1}},
    {"TXT_RID_LABEL1_WHEN_NO_ANSWER", "When No Answer", 2, {2, -1, -1}},
    {"TXT_RID_LABEL1_WHEN_UNREACHABLE", "When Unreachable", 3, {3, -1, -1}},
};
}  // namespace

SERVICE_UI_Global::SERVICE_UI_Global(QWidget *parent, const char *name) : QWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    loadSettings();
}

QString SERVICE_UI_Global::settingsPath()
{
    // The file belongs inside the application folder, whether or not the variable ends with "/".
    QString dir = QString::fromLocal8Bit(qgetenv("KELVO_APP_WRITE_PATH"));
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("~!@@QRTNservice.conf");
}

QString SERVICE_UI_Global::legacySettingsPath()
{
    // Earlier versions ran the folder's name into the file name, beside the folder.
    const QString dir = QString::fromLocal8Bit(qgetenv("KELVO_APP_WRITE_PATH"));
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return QString();
    return dir + QStringLiteral("~!@@QRTNservice.conf");
}

namespace {
// A value as the edit pages could have stored it: numbers are dial text of at most 41 printable
// ASCII characters, the name at most 20 characters with no control characters; anything else
// (random bytes, a file of another kind) is damage.
bool plausibleValue(const QString &value, bool number)
{
    if (value.size() > (number ? 41 : 20))
        return false;
    for (QChar c : value) {
        if (number ? (c.unicode() < 0x20 || c.unicode() > 0x7E)
                   : (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter || c.isNonCharacter()))
            return false;
    }
    return true;
}
} // namespace

void SERVICE_UI_Global::loadSettings()
{
    QString path = settingsPath();
    const QString legacy = legacySettingsPath();
    if (!QFileInfo::exists(path) && !legacy.isEmpty() && QFileInfo::exists(legacy)) {
        path = legacy;
        m_legacyFile = legacy;
    }
    QFile f(path);
    bool read = false;
    if (QFileInfo(path).isDir() || (!f.open(QIODevice::ReadOnly) && QFileInfo::exists(path))) {
        // There, but not readable: the user's values may be in it. Defaults are shown, and no
        // save may replace the file.
        m_unreadableFile = path;
        m_settingsProblem = Z_text("FMT_RID_CONTENT_ICON_SETTINGS_UNREADABLE_1",
                                   "The settings file %1 cannot be read. Built-in settings are shown, and "
                                   "changes cannot be saved.")
                                .arg(QFileInfo(path).fileName());
        fprintf(stderr, "servicedesk: %s cannot be read (%s); it is left as it is and not saved over\n",
                qPrintable(path), QFileInfo(path).isDir() ? "it is a folder" : qPrintable(f.errorString()));
    } else if (f.isOpen()) {
        read = true;
        const QByteArray bytes = f.read(4096);
        const QList<QByteArray> lines = bytes.split('\n');
        QString *fields[] = {&m_hotline, &m_managerName, &m_managerNumber, &m_secretary, &m_areaCode};
        QStringList damaged;
        for (int i = 0; i < 5 && i < lines.size(); ++i) {
            if (i == lines.size() - 1 && lines[i].isEmpty())
                break;  // past the last line break
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);  // a file edited elsewhere may end its lines with CR LF
            const QString value = QString::fromUtf8(line);
            if (plausibleValue(value, i != 1))
                *fields[i] = value;
            else
                damaged << QString::number(i + 1);
        }
        if (!damaged.isEmpty()) {
            m_settingsProblem = Z_text("FMT_RID_CONTENT_ICON_SETTINGS_DAMAGED_1",
                                       "The settings file %1 is damaged. Built-in settings are shown in its place.")
                                    .arg(QFileInfo(path).fileName());
            fprintf(stderr, "servicedesk: %s is damaged (line %s); built-in settings are used there\n",
                    qPrintable(path), qPrintable(damaged.join(QStringLiteral(", "))));
        }
    }
    if (!read || m_hotline.isEmpty() || m_secretary.isEmpty()) {
        SETUP_SET_Manager setup(77, false);
        const QString group = QStringLiteral("SYS_SYSTEM_SET");
        QString hotline, secretary;
        setup.getSettingInfo(group, QStringLiteral("QRTNHotline"), hotline, builtinHotline(), false);
        setup.getSettingInfo(group, QStringLiteral("QRTNMobileSecretary"), secretary, builtinSecretary(), false);
        // A file that was read keeps its own numbers; only a damaged one falls back here.
        if (!read || (m_hotline.isEmpty() && !m_settingsProblem.isEmpty()))
            m_hotline = hotline;
        if (!read || (m_secretary.isEmpty() && !m_settingsProblem.isEmpty()))
            m_secretary = secretary;
    }
    if (m_hotline.isEmpty())
        m_hotline = builtinHotline();
    if (m_secretary.isEmpty())
        m_secretary = builtinSecretary();
}

bool SERVICE_UI_Global::saveSettings()
{
    const QPixmap icon = RES_ICON_Reader::getIcon(QStringLiteral("Dialog_Exclamatory_Mark.gif"), true);
    if (!m_unreadableFile.isEmpty()) {
        ZMessageBox::timerMessage(currentView(), icon, m_settingsProblem, 3);
        return false;
    }
    QString *fields[] = {&m_hotline, &m_managerName, &m_managerNumber, &m_secretary, &m_areaCode};
    QByteArray data;
    for (QString *field : fields) {
        // One value per line: a line break inside a value would shift every value after it.
        field->replace(QLatin1Char('\n'), QLatin1Char(' '));
        data += field->toUtf8() + '\n';
    }
    if (Plat_writeFileAtomically(settingsPath(), data)) {
        // The values read from the old place live on in the new file.
        if (!m_legacyFile.isEmpty() && QFile::remove(m_legacyFile))
            m_legacyFile.clear();
        return true;
    }
    ZMessageBox::timerMessage(currentView(), icon,
                              QObject::tr("TXT_RID_CONTENT_ICON_SAVE_FAILED", "Settings could not be saved."), 3);
    return false;
}

QWidget *SERVICE_UI_Global::currentView()
{
    MSGCTR_UI_View *top = MSGCTR_UI_ViewMngr::obj()->top();
    return top ? top->getMyWidget() : nullptr;
}

void SERVICE_UI_Global::showSettingsProblem()
{
    if (m_settingsProblem.isEmpty())
        return;
    // Stays over the menu until the user has read it.
    auto *box = new ZMessageBox(currentView() ? currentView()->window() : nullptr,
                                RES_ICON_Reader::getIcon(QStringLiteral("Dialog_Exclamatory_Mark.gif"), true),
                                m_settingsProblem, QObject::tr("TXT_RID_D1BUTTON_OK", "OK"));
    box->setModal(false);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->show();
    box->raise();
}

SELVAN_UI_ViewData *SERVICE_UI_Global::newScreen(const QString &title, bool mainView)
{
    auto *data = new SELVAN_UI_ViewData;
    data->setTitle(title);
    data->setMainView(mainView);
    return data;
}

void SERVICE_UI_Global::show(SELVAN_UI_ViewData *data)
{
    auto *view = new SELVAN_UI_CommonView(nullptr);
    view->setViewData(data);
    MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
}

SELVAN_UI_Item_List *SERVICE_UI_Global::addList(SELVAN_UI_ViewData *data, const QString &format,
                                                const QStringList &texts, const QStringList &icons, const char *slot)
{
    auto *list = new SELVAN_UI_Item_List(nullptr, nullptr);
    list->setFormat(format);
    for (const QString &t : texts)
        list->appendText(t);
    for (const QString &i : icons)
        list->appendIcon(i);
    data->appendItem(list);
    if (slot)
        connect(list, SIGNAL(sigListClicked(SELVAN_UI_Item_List *, int)), this, slot);
    return list;
}

void SERVICE_UI_Global::addText(SELVAN_UI_ViewData *data, const QString &text)
{
    auto *item = new SELVAN_UI_Item(SELVAN_UI_Item::Text, nullptr, nullptr);
    item->setText(text);
    data->appendItem(item);
}

void SERVICE_UI_Global::addLine(SELVAN_UI_ViewData *data)
{
    data->appendItem(new SELVAN_UI_Item(SELVAN_UI_Item::Line, nullptr, nullptr));
}

SELVAN_UI_Item_Edit *SERVICE_UI_Global::makeNumberEdit(const QString &value)
{
    auto *edit = new SELVAN_UI_Item_Edit(nullptr, nullptr);
    edit->setMaxLines(5);
    edit->setMaxLength(41);
    edit->setDialFilter(true);
    edit->setEditText(value);
    edit->setInputMethods(QValueList<QUuid>() << kNumberInput);
    return edit;
}

void SERVICE_UI_Global::showTextPage(const QString &title, const QString &text, const QString &row, const char *slot)
{
    SELVAN_UI_ViewData *data = newScreen(title);
    addText(data, text);
    addLine(data);
    addList(data, QString(), QStringList() << row, QStringList(), slot);
    show(data);
}

void SERVICE_UI_Global::dial(const QString &number) { PHONE_MakeVoiceCall(number.toLatin1().constData(), QString(), false); }

void SERVICE_UI_Global::showMainMenu()
{
    MSGCTR_UI_ViewMngr::obj()->setMaxNumberOfViewStackSInViewManager(8);
    SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_CUSTOMER_SERVICES", "Customer Services"), true);
    addList(data, QStringLiteral("%I%T240"),
            QStringList() << tr("TXT_RID_LABEL1_SERVICE_GUIDE", "Service Guide")
                          << tr("TXT_RID_LABEL1_SELVAN_CLUB", "Selvan Club")
                          << tr("TXT_RID_LABEL1_SERVICE_HOTLINE", "Service Hotline")
                          << tr("TXT_RID_LABEL1_CUSTOMER_MANAGER", "Customer Manager")
                          << tr("TXT_RID_LABEL1_MOBILE_SECRETARY", "Mobile Secretary")
                          << tr("TXT_RID_LABEL1_MY_QUADERLIN", "My Quaderlin")
                          << tr("TXT_RID_LABEL1_SETTINGS", "Settings"),
            QStringList() << "Qrtn_Guide.gif" << "Qrtn_Club_Servies.gif" << "Qrtn_Line.gif" << "Qrtn_Manager.gif"
                          << "Qrtn_SEC.gif" << "Qrtn_My_Portal.gif" << "Qrtn_Servies_Setup.gif",
            SLOT(slotMainList(SELVAN_UI_Item_List *, int)));
    show(data);
    if (!m_settingsProblem.isEmpty())
        QTimer::singleShot(0, this, &SERVICE_UI_Global::showSettingsProblem);
}

void SERVICE_UI_Global::slotMainList(SELVAN_UI_Item_List *, int row)
{
    switch (row) {
    case 0: {
        QString afterSales;
        SETUP_SET_Manager setup(77, false);
        setup.getSettingInfo(QStringLiteral("SYS_SYSTEM_SET"), QStringLiteral("HotLineNumber"), afterSales,
                             builtinAfterSales(), false);
        if (afterSales.isEmpty())
            afterSales = builtinAfterSales();
        SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_SERVICE_GUIDE", "Service Guide"));
        addText(data, Z_text("FMT_RID_CONTENT_MLINE_THE_AFTER_SALES_HOTLINE_IS_1",
                         "The after-sales hotline is %1. The website is www.kelvo.com.")
                          .arg(afterSales));
        show(data);
        break;
    }
    case 1:
        showTextPage(tr("TXT_RID_LABEL1_SELVAN_CLUB", "Selvan Club"),
                     tr("TXT_RID_CONTENT_MLINE_UPDATES_ON_SERVICES_PROVIDED_BY_ARVELCOM_INCLUDING_RECENT_PROMOTIONS_"
                        "DISCOUNT_PLANS_AND_INTRODUCTION",
                        "Updates on services provided by Arvelcom, including recent promotions, discount plans and "
                        "introduction of new services. No content fee while GPRS connection fee will be charged."),
                     tr("TXT_RID_LABEL1_ENTER_SELVAN_CLUB", "Enter Selvan Club"),
                     SLOT(slotSelvanClubList(SELVAN_UI_Item_List *, int)));
        break;
    case 2:
        dial(m_hotline);
        break;
    case 3:
        if (m_managerNumber.isEmpty())
            slotSettingList(nullptr, 1);
        else
            dial(m_managerNumber);
        break;
    case 4: {
        SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_MOBILE_SECRETARY", "Mobile Secretary"));
        addList(data, QStringLiteral("%I%T"),
                QStringList() << tr("TXT_RID_LABEL1_SEND_SMS_FOR_YOU", "Send SMS For You")
                              << tr("TXT_RID_LABEL1_CALL_TO_MESSAGE", "Call To Message")
                              << tr("TXT_RID_LABEL1_TRAVEL_AGENT", "Travel Agent"),
                QStringList() << "Qrtn_Replace_Mess.gif" << "Qrtn_Transfer.gif" << "Qrtn_Business.gif",
                SLOT(slotSecretaryList(SELVAN_UI_Item_List *, int)));
        show(data);
        break;
    }
    case 5: {
        SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_MY_QUADERLIN", "My Quaderlin"));
        addText(data, tr("TXT_RID_CONTENT_MLINE_TO_ENQUIRY_OR_CANCEL_SUBSCRIBED_QUADERLIN_SERVICES",
                         "To enquiry or cancel subscribed Quaderlin services."));
        addLine(data);
        addList(data, QStringLiteral("%I%T"),
                QStringList() << tr("TXT_RID_LABEL1_QUADERLIN", "Quaderlin") << tr("TXT_RID_LABEL1_SMS", "SMS")
                              << tr("TXT_RID_LABEL1_MMS", "MMS"),
                QStringList() << "Qrtn_Internet.gif" << "Qrtn_SMS.gif" << "Qrtn_MMS.gif",
                SLOT(slotMyQuaderlinList(SELVAN_UI_Item_List *, int)));
        show(data);
        break;
    }
    case 6:
        slotSetting(nullptr);
        break;
    default:
        break;
    }
}

void SERVICE_UI_Global::slotSelvanClubList(SELVAN_UI_Item_List *, int)
{
    CARRIER_openInBrowser(QStringLiteral("http://") + portalHost() + QStringLiteral("?selvan=club"));
}

void SERVICE_UI_Global::slotSecretaryList(SELVAN_UI_Item_List *, int row)
{
    const QString call = tr("TXT_RID_LABEL1_CALL_MOBILE_SECRETARY", "Call Mobile Secretary");
    switch (row) {
    case 0:
        showTextPage(tr("TXT_RID_LABEL1_SEND_SMS_FOR_YOU", "Send SMS For You"),
                     tr("TXT_RID_CONTENT_MLINE_WHEN_NOT_CONVENIENT_TO_SEND_A_SMS_YOU_COULD_CALL_A_MOBILE_SECRETARY_AND_"
                        "REITERATE_THE_CONTENT_OF_THE_SMS",
                        "When not convenient to send a SMS, you could call a Mobile Secretary and reiterate the content "
                        "of the SMS, who then will send this SMS to a number designated by you. For tariff information "
                        ",please access Service Hotline."),
                     call, SLOT(slotCallSecretary(SELVAN_UI_Item_List *, int)));
        break;
    case 1:
        showTextPage(tr("TXT_RID_LABEL1_CALL_TO_MESSAGE", "Call To Message"),
                     tr("TXT_RID_CONTENT_MLINE_WHEN_NOT_CONVENIENT_TO_ANSWER_CALLS_YOU_COULD_FORWARD_YOUR_NUMBER_TO_THE_"
                        "MOBILE_SECRETARY",
                        "When not convenient to answer calls, you could forward your number to the Mobile Secretary, "
                        "who will then send you the contents of all calls designated via SMSs. To enquiry tariff "
                        "information or subscribe this service, please access Service Hotline."),
                     tr("TXT_RID_LABEL1_CALL_DIVERT_SETUP", "Call Divert Setup"),
                     SLOT(slotDivertCall(SELVAN_UI_Item_List *, int)));
        break;
    case 2:
        showTextPage(tr("TXT_RID_LABEL1_TRAVEL_AGENT", "Travel Agent"),
                     tr("TXT_RID_CONTENT_MLINE_FLIGHTS_HOTELS_ENQUIRY_AND_BOOKING_SERVICE_FOR_TARIFF_INFORMATION_PLEASE_"
                        "ACCESS_SERVICE_HOTLINE",
                        "Flights, hotels enquiry and booking service.  For tariff information, please access Service "
                        "Hotline."),
                     call, SLOT(slotCallSecretary(SELVAN_UI_Item_List *, int)));
        break;
    default:
        break;
    }
}

void SERVICE_UI_Global::slotCallSecretary(SELVAN_UI_Item_List *, int)
{
    if (m_areaCode.isEmpty())
        slotSettingList(nullptr, 3);
    else
        dial(m_areaCode + m_secretary);
}

void SERVICE_UI_Global::slotMyQuaderlinList(SELVAN_UI_Item_List *, int row)
{
    if (row == 0) {
        CARRIER_openInBrowser(QStringLiteral("http://") + portalHost() + QStringLiteral("/portal/wap/menu.do?menuid=200003"));
    } else if (row == 1) {
        SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_SMS", "SMS"));
        addText(data, tr("TXT_RID_CONTENT_MLINE_1_TO_ENQUIRY_OR_CANCEL_CERTAIN_SMS_SERVICE_PROVIDED_BY_A_SP_SEND_0000_TO_"
                         "THE_SERVICE_CODE_OF_THAT_SP",
                         "1. To enquiry or cancel certain SMS service provided by a SP, send 0000 to the service code "
                         "of that SP."));
        addText(data, tr("TXT_RID_CONTENT_MLINE_2_TO_CANCEL_ALL_SMS_SERVICES_PROVIDED_BY_A_SP_SEND_00000_TO_THE_SERVICE_"
                         "CODE_OF_THAT_SP",
                         "2. To cancel all SMS services provided by a SP, send 00000 to the service code of that SP."));
        show(data);
    } else if (row == 2) {
        SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_MMS", "MMS"));
        addText(data, tr("TXT_RID_CONTENT_MLINE_TO_ENQUIRY_OR_CANCEL_CERTAIN_MMS_SERVICE_PROVIDED_BY_A_SP_SEND_CX0000_TO_"
                         "THE_SERVICE_CODE_OF_THAT_SP",
                         "To enquiry or cancel certain MMS service provided by a SP, send CX0000 to the service code of "
                         "that SP."));
        show(data);
    }
}

void SERVICE_UI_Global::slotSetting(SELVAN_UI_Item *)
{
    SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_CUSTOMER_SERVICES_SETUP", "Customer Services Setup"));
    addList(data, QStringLiteral("%T"),
            QStringList() << tr("TXT_RID_LABEL1_SERVICE_HOTLINE", "Service Hotline")
                          << tr("TXT_RID_LABEL1_CUSTOMER_MANAGER_NUMBER", "Customer Manager Number")
                          << tr("TXT_RID_LABEL1_MOBILE_SECRETARY_NUMBER", "Mobile Secretary Number")
                          << tr("TXT_RID_LABEL1_AREA_CODE", "Area Code"),
            QStringList(), SLOT(slotSettingList(SELVAN_UI_Item_List *, int)));
    show(data);
}

void SERVICE_UI_Global::slotSettingList(SELVAN_UI_Item_List *, int row)
{
    if (row < 0 || row > 3)
        return;
    auto *save = new SELVAN_UI_Item(SELVAN_UI_Item::Label, nullptr, nullptr);
    save->setText(QObject::tr("TXT_RID_CBUTTON_SAVE", "Save"));
    SELVAN_UI_ViewData *data = nullptr;
    SELVAN_UI_Item_Edit *number = nullptr;
    switch (row) {
    case 0:
        data = newScreen(tr("TXT_RID_LABEL1_SERVICE_HOTLINE_NUMBER", "Service Hotline Number"));
        number = makeNumberEdit(m_hotline);
        data->appendItem(number);
        connect(save, SIGNAL(sigClicked(SELVAN_UI_Item *)), this, SLOT(slotSettingSaveHotline(SELVAN_UI_Item *)));
        connect(number, SIGNAL(sigTextChanged(SELVAN_UI_Item_Edit *, QString &)), this,
                SLOT(slotEditHotlineChanged(SELVAN_UI_Item_Edit *, QString &)));
        save->appendLinkedItem(number);
        break;
    case 1: {
        data = newScreen(tr("TXT_RID_LABEL1_CUSTOMER_MANAGER_NUMBER", "Customer Manager Number"));
        auto *nameLabel = new SELVAN_UI_Item(SELVAN_UI_Item::Label, nullptr, nullptr);
        nameLabel->setText(tr("TXT_RID_LABEL1_NAME_COLON", "Name:"));
        data->appendItem(nameLabel);
        auto *name = new SELVAN_UI_Item_Edit(nullptr, nullptr);
        name->setMaxLines(1);
        name->setMaxLength(20);
        name->setEditText(m_managerName);
        data->appendItem(name);
        auto *numberLabel = new SELVAN_UI_Item(SELVAN_UI_Item::Label, nullptr, nullptr);
        numberLabel->setText(tr("TXT_RID_LABEL12_PHONE_NUMBER_COLON", "Phone Number:"));
        data->appendItem(numberLabel);
        number = makeNumberEdit(m_managerNumber);
        data->appendItem(number);
        connect(save, SIGNAL(sigClicked(SELVAN_UI_Item *)), this, SLOT(slotSettingSaveManager(SELVAN_UI_Item *)));
        save->appendLinkedItem(name);
        save->appendLinkedItem(number);
        break;
    }
    case 2:
        data = newScreen(tr("TXT_RID_LABEL1_MOBILE_SECRETARY_NUMBER", "Mobile Secretary Number"));
        number = makeNumberEdit(m_secretary);
        data->appendItem(number);
        connect(save, SIGNAL(sigClicked(SELVAN_UI_Item *)), this, SLOT(slotSettingSaveSecretary(SELVAN_UI_Item *)));
        connect(number, SIGNAL(sigTextChanged(SELVAN_UI_Item_Edit *, QString &)), this,
                SLOT(slotEditHotlineChanged(SELVAN_UI_Item_Edit *, QString &)));
        save->appendLinkedItem(number);
        break;
    case 3:
        data = newScreen(tr("TXT_RID_LABEL1_AREA_CODE", "Area Code"));
        addText(data, tr("TXT_RID_LABEL1_PLEASE_INPUT_YOUR_AREA_CODE_COLON", "Please input your area code:"));
        number = makeNumberEdit(m_areaCode);
        data->appendItem(number);
        connect(save, SIGNAL(sigClicked(SELVAN_UI_Item *)), this, SLOT(slotSettingSaveAreaCode(SELVAN_UI_Item *)));
        save->appendLinkedItem(number);
        break;
    }
    data->setMidItem(save);
    number->appendLinkedItem(save);
    show(data);
}

namespace {
// The edit text of a Save key's linked item, or false when it has fewer than index + 1 links.
bool linkedText(SELVAN_UI_Item *save, int index, QString &out)
{
    if (!save || save->linkedItems().size() <= index)
        return false;
    out = static_cast<SELVAN_UI_Item_Edit *>(save->linkedItems()[index])->editText();
    return true;
}
}  // namespace

void SERVICE_UI_Global::slotSettingSaveHotline(SELVAN_UI_Item *item)
{
    if (!linkedText(item, 0, m_hotline))
        return;
    if (saveSettings())
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
}

void SERVICE_UI_Global::slotSettingSaveManager(SELVAN_UI_Item *item)
{
    if (!item || item->linkedItems().size() < 2)
        return;
    linkedText(item, 0, m_managerName);
    linkedText(item, 1, m_managerNumber);
    if (saveSettings())
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
}

void SERVICE_UI_Global::slotSettingSaveSecretary(SELVAN_UI_Item *item)
{
    if (!linkedText(item, 0, m_secretary))
        return;
    if (saveSettings())
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
}

void SERVICE_UI_Global::slotSettingSaveAreaCode(SELVAN_UI_Item *item)
{
    if (!linkedText(item, 0, m_areaCode))
        return;
    if (saveSettings())
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
}

void SERVICE_UI_Global::slotEditHotlineChanged(SELVAN_UI_Item_Edit *edit, QString &text)
{
    if (!edit || edit->linkedItems().isEmpty() || !edit->linkedItems()[0]->widget())
        return;
    QWidget *button = edit->linkedItems()[0]->widget();
    if (text.isEmpty() && button->isEnabled())
        button->setEnabled(false);
    else if (!text.isEmpty() && !button->isEnabled())
        button->setEnabled(true);
}

void SERVICE_UI_Global::slotEditSecretaryChanged(SELVAN_UI_Item_Edit *edit, QString &text)
{
    slotEditHotlineChanged(edit, text);
}

// ---- call divert to the mobile secretary ----

void SERVICE_UI_Global::slotDivertCall(SELVAN_UI_Item_List *, int)
{
    if (m_areaCode.isEmpty()) {
        slotSettingList(nullptr, 3);
        return;
    }
    SELVAN_UI_ViewData *data = newScreen(tr("TXT_RID_LABEL1_CALL_DIVERT_SETUP", "Call Divert Setup"));
    QStringList rows;
    for (const DivertCondition &c : kConditions)
        rows << tr(c.id, c.text);
    addList(data, QStringLiteral("%T"), rows, QStringList(), SLOT(slotDivertCallList(SELVAN_UI_Item_List *, int)));
    show(data);
}

void SERVICE_UI_Global::slotDivertCallList(SELVAN_UI_Item_List *, int row)
{
    bool active = false;
    QString number;
    if (queryDivertStatus(&active, &number, row) != 0)
        return;
    if (row < 0 || row > 4)
        return;
    m_divertReason = kConditions[row].reason;
    SELVAN_UI_ViewData *data = newScreen(tr(kConditions[row].id, kConditions[row].text));
    auto *ok = new SELVAN_UI_Item(SELVAN_UI_Item::Label, nullptr, nullptr);
    ok->setText(QObject::tr("TXT_RID_D1BUTTON_OK", "OK"));
    data->setMidItem(ok);
    connect(ok, SIGNAL(sigClicked(SELVAN_UI_Item *)), this, SLOT(slotDivertCallOK(SELVAN_UI_Item *)));
    SELVAN_UI_Item_List *list =
        addList(data, QStringLiteral("%R%T"),
                QStringList() << tr("TXT_RID_LABEL1_ENABLED", "Enabled") << tr("TXT_RID_LABEL1_DISABLED", "Disabled"),
                QStringList(), SLOT(slotDivertCallSwitchList(SELVAN_UI_Item_List *, int)));
    list->setSelection(active && number.endsWith(m_secretary) ? 0 : 1);
    ok->appendLinkedItem(list);
    show(data);
}

void SERVICE_UI_Global::slotDivertCallSwitchList(SELVAN_UI_Item_List *, int) {}

void SERVICE_UI_Global::slotDivertCallOK(SELVAN_UI_Item *item)
{
    if (!item || item->linkedItems().isEmpty())
        return;
    auto *list = static_cast<SELVAN_UI_Item_List *>(item->linkedItems()[0]);
    int initial = 0;
    const int current = list->selection(&initial);
    if (current != initial)
        setDivert(current == 0);
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
}

int SERVICE_UI_Global::queryDivertStatus(bool *active, QString *number, int row)
{
    if (UTIL_GetPhoneSystemStatus() != 0) {
        showDivertResult(kNotAllowed, false);
        return kFailed;
    }
    *active = false;
    *number = QString();
    ZMessageBox *wait = showWaitBox();
    if (TAPI_CLIENT_Init(nullptr, 0) < 0) {
        delete wait;
        showDivertResult(kNotAllowed, false);
        return kFailed;
    }
    const int result = readDivertStatus(active, number, 0);
    delete wait;
    if (result != 0) {
        TAPI_CLIENT_Fini();
        showDivertResult(kNotAllowed, false);
        return kFailed;
    }
    if (row == 0) {
        TAPI_CLIENT_Fini();
        return 0;
    }
    if (*active) {
        TAPI_CLIENT_Fini();
        showDivertResult(kNotAllowed, false);
        return kFailed;
    }
    if (row >= 1 && row <= 4) {
        for (int reason : kConditions[row].queried) {
            if (reason < 0)
                break;
            readDivertStatus(active, number, reason);
            if (row == 1 && *active)
                break;
        }
    }
    TAPI_CLIENT_Fini();
    return 0;
}

int SERVICE_UI_Global::readDivertStatus(bool *active, QString *number, int reason)
{
    unsigned char status[TAPI_DIVERT_STATUS_SIZE];
    std::memset(status, 0, sizeof status);
    const int result = TAPI_CS_GetDivertStatus(1, reason, status);
    if (result == 0) {
        // The number runs to its NUL, and never past the record.
        const char *text = reinterpret_cast<const char *>(status + 2);
        *number = QString::fromLatin1(text, int(strnlen(text, sizeof status - 2)));
        *active = status[0] == 1;
    }
    return result;
}

int SERVICE_UI_Global::setDivert(bool on)
{
    const int reason = m_divertReason;
    if (UTIL_GetPhoneSystemStatus() != 0)
        return kFailed;
    ZMessageBox *wait = showWaitBox();
    if (TAPI_CLIENT_Init(nullptr, 0) < 0) {
        delete wait;
        showDivertResult(kNotAllowed, on);
        return kFailed;
    }
    char number[41];
    const QByteArray digits = (m_areaCode + m_secretary).toLatin1().left(40);
    std::memcpy(number, digits.constData(), size_t(digits.size()));
    number[digits.size()] = '\0';
    const int result = TAPI_CS_DivertCallToNumber(on ? 1 : 0, 1, reason, number);
    TAPI_CLIENT_Fini();
    delete wait;
    showDivertResult(result, on);
    return result;
}

ZMessageBox *SERVICE_UI_Global::showWaitBox()
{
    auto *box = new ZMessageBox(currentView() ? currentView()->window() : nullptr, RES_ICON_Reader::getIcon(QStringLiteral("Dialog_Waiting.gif"), true),
                                Z_text("FMT_RID_CONTENT_ICON_PLEASE_WAIT_1ACCESSING_NETWORK",
                                            "Please wait...%1Accessing Network")
                                    .arg(QStringLiteral("\n")),
                                QString());
    box->show();
    QApplication::processEvents();
    return box;
}

void SERVICE_UI_Global::showDivertResult(int code, bool on)
{
    QString text;
    QString icon = QStringLiteral("Dialog_Exclamatory_Mark.gif");
    if (code == 0) {
        text = on ? QObject::tr("TXT_RID_CONTENT_ICON_DIVERT_SUCCESSFULLY", "Divert successfully")
                  : QObject::tr("TXT_RID_CONTENT_ICON_CANCEL_DIVERT_SUCCESSFULLY", "Cancel Divert successfully");
        icon = QStringLiteral("Dialog_Complete.gif");
    } else if (code == 0x8003 || code == 0x8004) {
        text = QObject::tr("TXT_RID_CONTENT_ICON_OPERATION_NOT_ALLOWED", "Operation not allowed.");
    } else if (code == 0x801E || code == 0x8084) {
        text = QObject::tr("TXT_RID_CONTENT_ICON_NO_NETWORK_SERVICE", "No network service.");
    } else {
        text = QObject::tr("TXT_RID_CONTENT_ICON_OPERATION_FAILED", "Operation failed.");
    }
    // Shown once the caller is done with its views: after a divert the user goes back a view, and
    // the answer belongs over the view shown then, not under it on the one being left.
    QTimer::singleShot(0, this, [icon, text] {
        ZMessageBox::timerMessage(currentView(), RES_ICON_Reader::getIcon(icon, true), text, 3);
    });
}
