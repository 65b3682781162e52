#include "alarmserverhost.h"

#include "am_alarmserver.h"
#include "util_datetime.h"

#include <QFile>
#include <dlfcn.h>

AlarmServerHost::AlarmServerHost(const QUuid &pluginUuid, QObject *parent) : QObject(parent), m_uuid(pluginUuid) {}

AlarmServerHost::~AlarmServerHost() { unload(); }

bool AlarmServerHost::load(const QString &libraryPath, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    unload();
    // A plug-in's Qt classes register themselves with the application; unmapping the library
    // would leave those registrations dangling, so it stays loaded for the process's life.
    void *lib = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib)
        return fail(QString::fromLocal8Bit(::dlerror()));
    m_library = lib;
    auto instantiate = reinterpret_cast<UCM_INSTANTIATE_FN>(::dlsym(lib, "ucm_instantiate"));
    if (!instantiate)
        return fail(QStringLiteral("no ucm_instantiate in ") + libraryPath);
    QUnknownInterface *unknown = instantiate();
    if (!unknown)
        return fail(QStringLiteral("ucm_instantiate gave no component"));
    QUnknownInterface *iface = nullptr;
    const int32_t r = unknown->queryInterface(IID_AlarmServerPlugin, &iface);
    unknown->release();
    if (r != 0 || !iface)
        return fail(QStringLiteral("the component is no alarm-server plug-in"));
    m_plugin = static_cast<AlarmServerPluginInterface *>(iface);
    m_plugin->completionListener = this;
    return true;
}

void AlarmServerHost::unload()
{
    if (m_plugin) {
        m_plugin->completionListener = nullptr;
        m_plugin->release();
        m_plugin = nullptr;
    }
    m_library = nullptr;
}

int AlarmServerHost::deliverDueAlarms()
{
    if (!m_plugin)
        return 0;
    const QList<AM_AlarmEntry> due = AM_AlarmServer::takeDueAlarms(m_uuid, UTIL_DateTime::currentTimeT());
    for (const AM_AlarmEntry &e : due) {
        m_plugin->completionCookie = m_nextCookie++;
        m_plugin->onTimeOut(e.owner, e.when, e.alarmId, e.kind, e.data, false);
        // Told once the plug-in has put up its display, so an answer sent on hearing it finds one.
        emit sigAlarmDelivered(e.alarmId, e.kind);
    }
    return due.size();
}

void AlarmServerHost::deliverTimeChanged()
{
    if (m_plugin)
        m_plugin->onTimeChanged();
}

void AlarmServerHost::deliverTZChanged()
{
    if (m_plugin)
        m_plugin->onTZChanged();
}

void AlarmServerHost::deliverDSTChanged()
{
    if (m_plugin)
        m_plugin->onDSTChanged();
}

void AlarmServerHost::deliverAlarmDated(const QUuid &owner, int32_t alarmId, int32_t kind, ALARM_DATED_REASON_T reason)
{
    if (m_plugin)
        m_plugin->onAlarmDated(owner, UTIL_DateTime::currentDateTime(), alarmId, kind, QByteArray(), false, reason);
}

void AlarmServerHost::alarmFinished(int32_t cookie, AlarmServerPluginInterface *)
{
    ++m_finished;
    emit sigRingingFinished(cookie);
}
