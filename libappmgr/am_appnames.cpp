// What the menu shows of an entry (built-in translated names, icons) and where its files are.
#include "am_appobject.h"

#include "idle_setup.h"
#include "res_icon_reader.h"
#include "setup_utility.h"
#include "setupsetmanager.h"
#include "util_language.h"
#include "zlanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
struct NameRow {
    const char *uuid;
    const char *id;
    const char *text;
    int flexBit;          // 0: none
    const char *flexId;   // used while the bit is set
    const char *flexText;
};

const NameRow kFolderNames[] = {
    {"e8c83dac-db4e-4fb5-98a6-61de1998b277", "TXT_RID_CBUTTON_OFFICE", "Office", 0, nullptr, nullptr},
    {"b18dbbd2-503a-4442-9308-5575ee38c210", "TXT_RID_CBUTTON_MULTIMEDIA", "Multimedia", 0, nullptr, nullptr},
    {"67dc1191-2928-4938-abce-1a73cb5ce490", "TXT_RID_CBUTTON_GAMES", "Games", 174, "TXT_RID_CBUTTON_APPLICATION",
     "Application"},
    {"c34463b7-800f-483b-8e01-5ea39730d7d5", "TXT_RID_GRID_ITEM_SETTINGS", "Settings", 0, nullptr, nullptr},
    {"fe948c2a-b7a6-4dac-a1d1-915b3ba57168", "TXT_RID_LIST_A_DIALING_SERVICES", "Dialing Services", 0, nullptr, nullptr},
    {"51f2cb88-3040-4f00-b66c-c4bb974e4d18", "TXT_RID_CBUTTON_EXTRA", "Extra", 0, nullptr, nullptr},
    {"cb839c8f-72c3-42ac-bf17-b01080cb5705", "TXT_RID_CBUTTON_ALL", "All", 0, nullptr, nullptr},
    {"48973844-3955-4323-b5a0-f69435a1dba0", "TXT_RID_CBUTTON_USER1", "User1", 0, nullptr, nullptr},
    {"3bb7f1b5-12bb-4b79-985b-96436e094256", "TXT_RID_CBUTTON_USER2", "User2", 174, "TXT_RID_CBUTTON_QRTN", "QRTN"},
};

const char kSettingsFolder[] = "c34463b7-800f-483b-8e01-5ea39730d7d5";
const char kTickerApp[] = "5715eb5a-e6e0-4538-bd86-a0e6379ea78c";

const NameRow kAppNames[] = {
    {"220072c6-9008-468e-9968-11f3c50fa95e", "TXT_RID_3COLUMN_MESSAGE", "Messge", 0, nullptr, nullptr},
    {kTickerApp, nullptr, "VX", 0, nullptr, nullptr},
    {"ce59717d-fb23-4b7c-8800-25ce613f4042", "TXT_RID_3COLUMN_RECENT_CALL", "Recent Call", 0, nullptr, nullptr},
    {"bb621a8f-c681-477f-9d15-9c4b53b37a3e", "TXT_RID_3COLUMN_EMAIL", "Email", 0, nullptr, nullptr},
    {"0a92f2c5-584d-440a-954c-1a155079d71a", "TXT_RID_3COLUMN_PEOPLE", "People", 0, nullptr, nullptr},
    {"1e6b9963-24cc-41f8-bbee-a23ae761ff81", "TXT_RID_3COLUMN_CALENDAR", "Calendar", 0, nullptr, nullptr},
    {"9a4cdb74-34ec-415e-ba36-b8c2a35d0071", "TXT_RID_3COLUMN_TASKS", "Tasks", 0, nullptr, nullptr},
    {"c30158ae-e2a7-4d1c-9f6c-3b079c2f4c4e", "TXT_RID_3COLUMN_NOTE_PAD", "Note Pad", 0, nullptr, nullptr},
    {"4d690409-f29f-48f4-8967-48fc151b2272", "TXT_RID_3COLUMN_RECORDER", "Recorder", 0, nullptr, nullptr},
    {"ba63e2ca-089c-4a95-8e13-81522eed47a0", "TXT_RID_3COLUMN_MEDIA", "Media", 307,
     "TXT_RID_WIDGET_LABEL_WITHICON_SINGLELINE_MUSIC_CHANNEL", "Music Channel"},
    {"c1e0df66-11ef-4b33-bddb-0cbd13827312", "TXT_RID_3COLUMN_CAMERA", "Camera", 0, nullptr, nullptr},
    {"0b6c1459-2fbe-4b2e-95c9-a4f93762fa11", "TXT_RID_3COLUMN_CALCULATOR", "Calculator", 0, nullptr, nullptr},
    {"87355437-d7d2-463a-946d-a6c5cc6c361a", "TXT_RID_LABEL11_DATA_CONNECTION", "Data Connection", 0, nullptr, nullptr},
    {"9faafa35-0688-4529-8310-04f215cb2d0c", "TXT_RID_3COLUMN_FILE_MANAGER", "File Manager", 174,
     "TXT_RID_3COLUMN_MYFAVORITES", "My Favorites"},
    {"bacc9585-ae26-4cf9-8e72-fb520709b4b0", "TXT_RID_3COLUMN_STK", "STK", 0, nullptr, nullptr},
    {"95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40", "TXT_RID_3COLUMN_BROWSER", "Browser", 174, "TXT_RID_NCOLUMN_QUADERLIN",
     "Quaderlin"},
    {"1758dab7-a240-4c66-bd01-0a78064c6f87", "TXT_RID_3COLUMN_DROVAN", "Drovan", 0, nullptr, nullptr},
    {"0f0c629a-9524-4fc9-8429-6df7dedf394d", "TXT_RID_3COLUMN_MODEM", "Modem", 0, nullptr, nullptr},
    {"23723ec3-ab86-408a-86c0-f70ac6f5c153", "TXT_RID_3COLUMN_WORLDTIME", "WorldTime", 0, nullptr, nullptr},
    {"45e9c626-06be-40d0-a166-fd5b85471aa8", "TXT_RID_3COLUMN_BC_READER", "BC Reader", 0, nullptr, nullptr},
    {"c4e5410b-c0fe-4889-8619-6bdce79f0e47", "TXT_RID_LABEL_SLINE_BARCODE_READER", "Barcode Reader", 0, nullptr, nullptr},
    {"e6e6fdea-4d8a-494b-99ce-37cec94d6b9a", "TXT_RID_LABEL_SLINE_BARCODE_READER", "Barcode Reader", 0, nullptr, nullptr},
    {"067a149d-00b4-4ba3-b839-11ab2dbd88c0", "TXT_RID_3COLUMN_SYNC", "Sync", 0, nullptr, nullptr},
    {"6aff7618-c940-48d9-ad3b-3106d9a884c2", "TXT_RID_3COLUMN_ALARMCLOCK", "AlarmClock", 0, nullptr, nullptr},
    {"9667de53-e43e-47bd-96ff-89c06dc3cdbd", "TXT_RID_3COLUMN_BLUETOOTH", "Bluetooth", 0, nullptr, nullptr},
    {"949dc9d2-8ca6-44d9-9f21-67fac1177a22", "TXT_RID_3COLUMN_IM", "IM", 0, nullptr, nullptr},
    {"c17797d8-1b84-4409-b2d9-6fc8e3563ccf", "TXT_RID_CONTENT_ICON_VR", "VR", 0, nullptr, nullptr},
    {"626d3290-2ec3-4b34-88f8-a3641dbc5f85", "TXT_RID_3COLUMN_NETWORK", "Network", 0, nullptr, nullptr},
    {"a226e86a-0ba2-40bc-9636-56f466fde523", "TXT_RID_LIST_A_CALL_SETTINGS", "Call Settings", 0, nullptr, nullptr},
    {"3fb732ee-6aad-405f-a0a0-6f8aaef0e603", "TXT_RID_LIST_A_PROFILES", "Profiles", 0, nullptr, nullptr},
    {"a34ef25d-d791-4aee-943d-db5db70c6220", "TXT_RID_LIST_A_THEMES", "Themes", 0, nullptr, nullptr},
    {"f9563cd6-ef69-44f8-aa73-3bc5decfd7b6", "TXT_RID_LIST_A_CONNECTIONS", "Connections", 0, nullptr, nullptr},
    {"5af701f6-33e3-4fe6-b15e-b7ef7c986c74", "TXT_RID_3COLUMN_SETUP", "Setup", 0, nullptr, nullptr},
    {"5382eeae-3a6f-40ef-ac3a-6f85c4a7f87f", "TXT_RID_3COLUMN_PHOTO_EDITOR", "Photo Editor", 0, nullptr, nullptr},
    {"6cd5ea93-d3e2-4cbd-ac46-9dad6ff62b46", "TXT_RID_3COLUMN_FM_RADIO", "FM Radio", 0, nullptr, nullptr},
    {"f97a1d55-5506-458e-8db1-a00d46ea4df9", "TXT_RID_3COLUMN_SECURITY", "Security", 0, nullptr, nullptr},
    {"fc182488-537d-4355-aab2-9a0167dbf1eb", "TXT_RID_LIST_A_FIXED_DIAL", "Fixed Dial", 0, nullptr, nullptr},
    {"d5a68f04-8d4b-4964-9d85-870f5cdad20c", "TXT_RID_LIST_A_SERVICE_DIAL", "Service Dial", 0, nullptr, nullptr},
    {"ea1572d1-bf6c-4533-bd73-98c423b94369", "TXT_RID_LIST_A_DOWNLOAD_MANAGER", "Download Manager", 0, nullptr, nullptr},
    {"18b62bb5-bd39-4397-9076-fe912a4b6dd0", "TXT_RID_NCOLUMN_TALKING_DICTIONARY", "Dictionary", 0, nullptr, nullptr},
    {"18b62bb5-bd39-4397-9076-fe912a4b6dd1", "TXT_RID_NCOLUMN_TALKING_DICTIONARY", "Dictionary", 0, nullptr, nullptr},
    {"af8770bf-b66d-4b29-a70b-9de205add992", "TXT_RID_3COLUMN_ARVELCOM_IN", "Arvelcom In", 0, nullptr, nullptr},
    {"f53c67ce-f808-4f98-9e33-361ec651bd43", "TXT_RID_LABEL_PUSHEMAIL", "Push Email", 0, nullptr, nullptr},
    {"897fb59e-d690-4aae-b3a0-fe489aebdbcb", "TXT_RID_3COLUMN_CUSTOMER_SERVICES", "Customer Services", 0, nullptr, nullptr},
    {"83e501e2-4308-4691-a971-e771221197e4", "TXT_RID_3COLUMN_PARTNER_SERVICES", "Partner Services", 0, nullptr, nullptr},
    {"1c280c0d-bbb4-4947-b1c9-afe6c6a62139", "TXT_RID_3COLUMN_ANIMATION_PLAYER", "Animation Player", 0, nullptr, nullptr},
};

const NameRow kShortcutNames[] = {
    {"c1e0df66-11ef-4b33-bddb-0cbd13827312", "TXT_RID_3COLUMN_CAMCORD", "Camcord", 0, nullptr, nullptr},
    {"ea1572d1-bf6c-4533-bd73-98c423b94369", "TXT_RID_LIST_A_DOWNLOAD_MANAGER", "Download Manager", 0, nullptr, nullptr},
};

template <size_t N>
const NameRow *findRow(const NameRow (&table)[N], const QUuid &id)
{
    if (id.isNull())
        return nullptr;
    for (const NameRow &r : table)
        if (QUuid(QString::fromLatin1(r.uuid)) == id)
            return &r;
    return nullptr;
}

bool flexBit(int id)
{
    SETUP_Utility u;
    bool on = false;
    u.getFlexBit(id, on);
    return on;
}

QString rowText(const NameRow &r)
{
    if (r.flexBit && flexBit(r.flexBit))
        return QObject::tr(r.flexId, r.flexText);
    return QObject::tr(r.id, r.text);
}

// The content ticker's display name, in the system language, from the current connection profile.
QString tickerName()
{
    SETUP_SET_Manager mgr(Idle_Setup::tickerFilePath(), false);
    QString profile;
    mgr.getSettingInfo(QStringLiteral("ConnectPublicInfo"), QStringLiteral("CurrentConnectProfileName"), profile,
                       QLatin1String(""), false);
    const ZLanguage::LanguageId lang = UTIL_Language::getLanguageIdByLanCode(ZLanguage::getSystemLanguageCode());
    const char *key = lang == 20   ? "ServerNameForSetupInSimplifiedChinese"
                      : lang == 22 ? "ServerNameForSetupInTraditionalChinese"
                                   : "ServerNameForSetupInEnglish";
    QString name;
    mgr.getSettingInfo(profile, QString::fromLatin1(key), name, QStringLiteral("VX"), false);
    return name;
}

struct DefaultIcons {
    const char *big;
    const char *small;
    const char *ani;
};
const DefaultIcons kQtIcons = {"Home_QT_B_F.png", "Home_QT_S.png", "Home_QT_B.gif"};
const DefaultIcons kJavaIcons = {"Home_JavaApp_B.gif", "Home_JavaApp_S.gif", "Home_JavaApp_B.gif"};
}  // namespace

QString AM_AppObject::getName() const
{
    const NameRow *row = nullptr;
    if (type == TypeAppLnk && (attribute == AttrNative || attribute == AttrPreloadQt))
        row = findRow(kAppNames, appId);
    else if (type == TypeFolder)
        row = findRow(kFolderNames, appId);
    else if (type == TypeShortcut && (attribute == AttrShortcut6 || attribute == AttrShortcut7))
        row = findRow(kShortcutNames, appId);
    if (!row)
        return name;
    if (type == TypeFolder && QLatin1String(row->uuid) == QLatin1String(kSettingsFolder) && nameModified)
        return name;
    if (!row->id)
        return tickerName();
    return rowText(*row);
}

QString AM_AppObject::getDefaultName() const
{
    static const char *const renamable[] = {"e8c83dac-db4e-4fb5-98a6-61de1998b277",
                                            "b18dbbd2-503a-4442-9308-5575ee38c210",
                                            "67dc1191-2928-4938-abce-1a73cb5ce490", kSettingsFolder};
    for (const char *u : renamable)
        if (!appId.isNull() && appId == QUuid(QString::fromLatin1(u)))
            return rowText(*findRow(kFolderNames, appId));
    return name;
}

QString AM_AppObject::attributeBaseDir() const
{
    switch (attribute) {
    case AttrNative:
        return AM_Global::getNativeDir();
    case AttrPreloadQt:
        return AM_Global::getPreloadDir() + QStringLiteral("/qtapps");
    case AttrPreloadJava:
        return AM_Global::getPreloadDir() + QStringLiteral("/javaapps");
    case AttrInstalledQt:
    case AttrInstalledJava:
        return AM_Global::getInstalledQtDir(device);
    default:
        return QLatin1String("");
    }
}

void AM_AppObject::getIcon(QPixmap &pixmap, IconType t) const
{
    const QString iconName = t == BigIcon ? bigIcon : t == SmallIcon ? icon : aniIcon;
    QString path;
    const DefaultIcons *defaults = nullptr;
    switch (attribute) {
    case AttrNative:
    case AttrShortcut6:
    case AttrShortcut7:
    case AttrUserFolder:
        pixmap = RES_ICON_Reader::getIcon(iconName, true);
        return;
    case AttrPreloadQt:
        path = directory.startsWith(QLatin1Char('/'))
                   ? directory + QLatin1Char('/') + iconName
                   : AM_Global::getPreloadDir() + QStringLiteral("/qtapps/") + directory + QLatin1Char('/') + iconName;
        defaults = &kQtIcons;
        break;
    case AttrPreloadJava:
    case AttrInstalledJava:
        path = directory + QLatin1Char('/') + iconName;
        defaults = &kJavaIcons;
        break;
    case AttrInstalledQt:
        path = AM_Global::getInstalledQtDir(device) + QLatin1Char('/') + directory + QLatin1Char('/') + iconName;
        defaults = &kQtIcons;
        break;
    default:
        return;
    }
    if (QFileInfo(path).isFile()) {
        pixmap.load(path);
        return;
    }
    const char *d = t == BigIcon ? defaults->big : t == SmallIcon ? defaults->small : defaults->ani;
    pixmap = RES_ICON_Reader::getIcon(QString::fromLatin1(d), true);
}

QString AM_AppObject::getBigIcon() const
{
    QString path;
    const char *fallback = nullptr;
    switch (attribute) {
    case AttrPreloadQt:
        path = AM_Global::getPreloadDir() + QStringLiteral("/qtapps/") + directory + QLatin1Char('/') + bigIcon;
        fallback = "Home_QtApp_B.gif";
        break;
    case AttrPreloadJava:
    case AttrInstalledJava:
        path = directory + QLatin1Char('/') + bigIcon;
        fallback = "Home_JavaApp_B.gif";
        break;
    case AttrInstalledQt:
        path = AM_Global::getInstalledQtDir(device) + QLatin1Char('/') + directory + QLatin1Char('/') + bigIcon;
        fallback = "Home_QtApp_B.gif";
        break;
    case AttrNative:
    case AttrShortcut6:
    case AttrShortcut7:
    case AttrUserFolder:
        return bigIcon;
    default:
        return QString();
    }
    return QFileInfo(path).isFile() ? path : QString::fromLatin1(fallback);
}

QString AM_AppObject::getPath() const
{
    if (type != TypeAppLnk)
        return QString();
    if (directory.startsWith(QLatin1Char('/')))
        return directory + QLatin1Char('/');
    return attributeBaseDir() + QLatin1Char('/') + directory + QLatin1Char('/');
}

QString AM_AppLnk::getExecFullPath() const
{
    if (directory.startsWith(QLatin1Char('/')))
        return directory + QLatin1Char('/') + exec;
    return attributeBaseDir() + QLatin1Char('/') + directory + QLatin1Char('/') + exec;
}

bool AM_AppLnk::isExecInsideBase() const
{
    if (exec.isEmpty() || exec.contains(QLatin1Char('/')) || exec == QLatin1String("..") ||
        exec == QLatin1String(".") || directory.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : directory.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    const QString base = attributeBaseDir();
    if (base.isEmpty())
        return false;
    // Links may lead anywhere: compare where the deepest existing part of the path really is.
    const QString canonBase = QFileInfo(base).canonicalFilePath();
    QString probe = QDir::cleanPath(getExecFullPath());
    while (!QFileInfo::exists(probe) && probe.size() > base.size())
        probe = QFileInfo(probe).path();
    if (canonBase.isEmpty())
        return !QFileInfo::exists(base) && probe.size() <= base.size();  // nothing there yet to lead out
    const QString canon = QFileInfo(probe).canonicalFilePath();
    return canon == canonBase || canon.startsWith(canonBase + QLatin1Char('/'));
}

unsigned int AM_AppObject::getSize() const
{
    if (type == TypeNone || type == TypeFolder)
        return 0;
    const QString path = getPath();
    if (path.isNull())
        return 0;
    const QDir dir(path, QString(), QDir::Name | QDir::IgnoreCase, QDir::Dirs | QDir::Files | QDir::Drives);
    if (dir.entryList().isEmpty())
        return 0;
    return unsigned(AM_Global::getBlockSize(path) >> 10);
}
