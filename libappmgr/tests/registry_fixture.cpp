#include "registry_fixture.h"

#include "am_launcherinterface.h"
#include "am_mimetype.h"
#include "am_servicelog.h"
#include "dmtree.h"
#include "res_icon_reader.h"
#include "zconfig.h"

#include <QDir>
#include <QFileInfo>

const QString Fx::ROOT = "2a58c0d6-05c6-45aa-8938-63059d41a4e9";
const QString Fx::ALL = "cb839c8f-72c3-42ac-bf17-b01080cb5705";
const QString Fx::GAMES = "67dc1191-2928-4938-abce-1a73cb5ce490";
const QString Fx::OFFICE = "e8c83dac-db4e-4fb5-98a6-61de1998b277";
const QString Fx::SETTINGS = "c34463b7-800f-483b-8e01-5ea39730d7d5";
const QString Fx::CAMERA = "11111111-0000-0000-0000-000000000001";
const QString Fx::CALC = "11111111-0000-0000-0000-000000000002";
const QString Fx::CAMCORDER = "11111111-0000-0000-0000-000000000003";
const QString Fx::PORTAL = "11111111-0000-0000-0000-000000000004";

const char Fx::SYS_REGISTRY[] =
    "[AutoRun]\n"
    "Apps = 11111111-0000-0000-0000-000000000001\n"
    "[67dc1191-2928-4938-abce-1a73cb5ce490]\nType = 1\nAttribute = 1\nName = Games folder\n"
    "[cb839c8f-72c3-42ac-bf17-b01080cb5705]\nType = 1\nAttribute = 1\nName = All folder\n"
    "[e8c83dac-db4e-4fb5-98a6-61de1998b277]\nType = 1\nAttribute = 1\nName = Office folder\n"
    "[11111111-0000-0000-0000-000000000001]\nType = 2\nAttribute = 1\n"
    "AppID = {c1e0df66-11ef-4b33-bddb-0cbd13827312}\nDirectory = camera\nExec = camera\nName = Cam\n"
    "LockEnabled = 1\nVisible = 1\nUserID = root\nGroupID = root\nArgs = -a;-b\n"
    "[11111111-0000-0000-0000-000000000002]\nType = 2\nAttribute = 2\n"
    "AppID = {0b6c1459-2fbe-4b2e-95c9-a4f93762fa11}\nDirectory = calc\nExec = calc\nName = Calc\n"
    "[11111111-0000-0000-0000-000000000003]\nType = 4\nAttribute = 7\n"
    "AppID = {c1e0df66-11ef-4b33-bddb-0cbd13827312}\nAction = camcorder\nName = Video\n"
    "[11111111-0000-0000-0000-000000000004]\nType = 3\nAttribute = 1\nUrl = http://portal/\nName = Portal\n";

const char Fx::SYS_MENU_TREE[] =
    "[2a58c0d6-05c6-45aa-8938-63059d41a4e9]\n"
    "Items = 67dc1191-2928-4938-abce-1a73cb5ce490;e8c83dac-db4e-4fb5-98a6-61de1998b277;"
    "cb839c8f-72c3-42ac-bf17-b01080cb5705\n"
    "[67dc1191-2928-4938-abce-1a73cb5ce490]\n"
    "Items = 11111111-0000-0000-0000-000000000001;11111111-0000-0000-0000-000000000002\n"
    "[e8c83dac-db4e-4fb5-98a6-61de1998b277]\nItems = 11111111-0000-0000-0000-000000000004\n"
    "[cb839c8f-72c3-42ac-bf17-b01080cb5705]\n"
    "Items = 11111111-0000-0000-0000-000000000001;11111111-0000-0000-0000-000000000002;"
    "11111111-0000-0000-0000-000000000003\n";

void RegistryTest::SetUp()
{
    AM_ServiceLog::clear();
    RES_ICON_Reader::clearRequests();
    AM_MimeType::instance()->resetRegistrations();
    AM_LauncherInterface::setResult(true);
    DmtTreeFactory::setInitializeFailsForTest(false);
}

void RegistryTest::writeReg(AM_RegistryManager::RegFileType file, const QByteArray &text)
{
    QString path;
    switch (file) {
    case AM_RegistryManager::SysMenuTree:
    case AM_RegistryManager::SysRegistry:
    case AM_RegistryManager::SysMime:
        path = AM_Global::getPreloadDir() + "/" +
               QFileInfo(AM_RegistryManager::getConfigFileName(file)).fileName();
        break;
    default:
        path = AM_RegistryManager::getConfigFileName(file);
    }
    sandbox.writeFile(path.mid(sandbox.root().size()), text);
}

void RegistryTest::writeFactory()
{
    writeReg(AM_RegistryManager::SysRegistry, Fx::SYS_REGISTRY);
    writeReg(AM_RegistryManager::SysMenuTree, Fx::SYS_MENU_TREE);
}

QString RegistryTest::readEntry(AM_RegistryManager::RegFileType file, const QString &group, const QString &key)
{
    return ZConfig(AM_RegistryManager::getConfigFileName(file)).readEntry(group, key);
}

QStringList RegistryTest::items(AM_RegistryManager::RegFileType file, const QString &folder)
{
    return readEntry(file, folder, "Items").split(';', Qt::SkipEmptyParts);
}

QStringList RegistryTest::uuidsOf(const AM_Folder *f)
{
    QStringList out;
    if (f)
        for (AM_AppObject *o : *f->items)
            out << o->uuid;
    return out;
}

QString RegistryTest::makeInstalledApp(const QString &dir, const QString &exec, const QByteArray &content)
{
    const QString base = AM_Global::getInstalledQtDir(AM_Global::DEVICE_PHONE);
    return sandbox.writeFile((base + "/" + dir + "/" + exec).mid(sandbox.root().size()), content);
}
