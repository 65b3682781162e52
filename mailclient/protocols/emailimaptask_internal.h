#pragma once
// What the two halves of the IMAP task share: emailimaptask.cpp (connection, the server's answers
// and their dispatch) and emailimaptask_jobs.cpp (the folder and message jobs).
#include "emailstrerror.h"

#include <QString>

namespace EMAIL_IMAPTaskText {
inline QString tx(const char *id, const char *en) { return EMAIL_StrError::text(id, en); }
// The failure line shown for a job of this kind that failed at this step with this result.
QString failureText(int kind, int step, int result, const QString &folderName);
}  // namespace EMAIL_IMAPTaskText
