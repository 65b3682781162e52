#pragma once
// IMAP mailbox names in modified UTF-7 (RFC 3501, 5.1.3).
#include <QString>

QString EMAIL_IMAP_utf7Encode(const QString &text);
QString EMAIL_IMAP_utf7Decode(const QString &text);
