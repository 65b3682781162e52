#pragma once
// The sync application's profile of the AirSync account and its change log. The profile is the
// settings file "as_profile" (group "Profile"); every reported change is appended as one line to
// "as_changes.log" beside it, which is how the sync manager (and a test) sees it.
#include <QString>
#include <QStringList>

void AS_PF_GetEmailAddress(QString &out);
void AS_PF_GetNickName(QString &out);
void AS_PF_GetSignature(QString &out);
QString AS_PF_GetDataConnection();
// Writes the profile (what the sync application's setup does).
bool AS_PF_SetProfile(const QString &address, const QString &nickName, const QString &signature,
                      const QString &dataConnection);

class AS_CL_ReportChange {
public:
    AS_CL_ReportChange() = default;
    ~AS_CL_ReportChange() { closeChangeTable(); }
    AS_CL_ReportChange(const AS_CL_ReportChange &) = delete;
    AS_CL_ReportChange &operator=(const AS_CL_ReportChange &) = delete;

    int openChangeTable(int app, unsigned folderId);
    int reportChange(int app, unsigned folderId, unsigned messageId, int operation);
    void closeChangeTable();
    int openMoveItemTable(unsigned sourceFolderId, unsigned targetFolderId, bool create);
    int reportMoveEmail(unsigned messageId, unsigned sourceFolderId, unsigned targetFolderId, int operation);

    // The owner's answer to a meeting request (code 1 accepted, 2 tentative, 3 declined), so that
    // the sync server learns it with the next sync.
    int reportMeetingResponse(unsigned folderId, unsigned messageId, int code, const QString &eventUid);

    static QString logPath();
    static QStringList reportedLines();
    // Tests: make the next open or report fail (as when the sync manager's tables are busy).
    static void failNextCall();

private:
    int append(const QString &line);
    bool m_changeOpen = false;
    bool m_moveOpen = false;
};
