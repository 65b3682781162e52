/*
 * Reads and writes the account profile in a settings file and appends reported changes, one line
 * each, to a log beside it. Every report and every open of a table goes through append, which
 * returns 0 or -1. An object remembers whether its change table and its move table are open;
 * reportChange and reportMoveEmail are refused until the matching open has succeeded, while a
 * meeting response needs no table. The failure switch for tests is shared by all objects.
 */
#include "asprofile.h"

#include "zconfig.h"

#include <QFile>

namespace {
QString profileFile() { return ZConfig::getSettingDirectory() + "as_profile"; }
bool g_failNext = false;
// Reading the switch also clears it, so one failNextCall() makes exactly one append fail.
bool takeFailure()
{
    bool f = g_failNext;
    g_failNext = false;
    return f;
}
} // namespace

void AS_PF_GetEmailAddress(QString &out) { out = ZConfig(profileFile()).readEntry("Profile", "EmailAddress"); }
void AS_PF_GetNickName(QString &out) { out = ZConfig(profileFile()).readEntry("Profile", "NickName"); }
void AS_PF_GetSignature(QString &out) { out = ZConfig(profileFile()).readEntry("Profile", "Signature"); }
QString AS_PF_GetDataConnection() { return ZConfig(profileFile()).readEntry("Profile", "DataConnection"); }

// Replaces all four values together; an empty argument is written too. The result is that of the
// flush.
bool AS_PF_SetProfile(const QString &address, const QString &nickName, const QString &signature,
                      const QString &dataConnection)
{
    ZConfig cfg(profileFile());
    cfg.writeEntry("Profile", "EmailAddress", address);
    cfg.writeEntry("Profile", "NickName", nickName);
    cfg.writeEntry("Profile", "Signature", signature);
    cfg.writeEntry("Profile", "DataConnection", dataConnection);
    return cfg.flush();
}

QString AS_CL_ReportChange::logPath() { return ZConfig::getSettingDirectory() + "as_changes.log"; }

// A log that cannot be opened, as before the first report, gives an empty list and no error.
QStringList AS_CL_ReportChange::reportedLines()
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Each line ends with a break, so without skipping empty parts the list would end in an empty
    // entry.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void AS_CL_ReportChange::failNextCall() { g_failNext = true; }

int AS_CL_ReportChange::append(const QString &line)
{
    // Tested before the file is opened, so a forced failure leaves the log unchanged.
    if (takeFailure())
        return -1;
    QFile f(logPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return -1;
    return f.write((line + "\n").toUtf8()) > 0 ? 0 : -1;
}

int AS_CL_ReportChange::openChangeTable(int app, unsigned folderId)
{
    int rc = append(QString("open-change %1 %2").arg(app).arg(folderId));
    // Follows the result both ways: a failed open also shuts a table that an earlier call had
    // opened.
    m_changeOpen = rc == 0;
    return rc;
}

int AS_CL_ReportChange::reportChange(int app, unsigned folderId, unsigned messageId, int operation)
{
    // Refused before append, so nothing is logged and a pending forced failure stays pending.
    if (!m_changeOpen)
        return -1;
    return append(QString("change %1 %2 %3 %4").arg(app).arg(folderId).arg(messageId).arg(operation));
}

// Writes no line and leaves the move table as it is, so calling it twice, or again from the
// destructor, does no harm.
void AS_CL_ReportChange::closeChangeTable() { m_changeOpen = false; }

int AS_CL_ReportChange::openMoveItemTable(unsigned sourceFolderId, unsigned targetFolderId, bool)
{
    int rc = append(QString("open-move %1 %2").arg(sourceFolderId).arg(targetFolderId));
    m_moveOpen = rc == 0;
    return rc;
}

int AS_CL_ReportChange::reportMoveEmail(unsigned messageId, unsigned sourceFolderId, unsigned targetFolderId,
                                        int operation)
{
    // Depends on the move table alone; an open change table does not help.
    if (!m_moveOpen)
        return -1;
    return append(QString("move %1 %2 %3 %4").arg(messageId).arg(sourceFolderId).arg(targetFolderId).arg(operation));
}

int AS_CL_ReportChange::reportMeetingResponse(unsigned folderId, unsigned messageId, int code, const QString &eventUid)
{
    // The UID comes from a mail: one line per report, whatever it holds.
    QString uid = eventUid;
    uid.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The UID goes last: blanks in it cannot shift the numbers before it, and a "%1" in it is not
    // replaced by a later arg().
    return append(QString("meeting %1 %2 %3 %4").arg(folderId).arg(messageId).arg(code).arg(uid));
}
