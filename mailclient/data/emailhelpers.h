#pragma once
// Helpers shared by the store, the application and the views: a message row from a message file
// (with meeting-request classes), unique temporary names and copies, the charset for new text,
// and recipient lists.
#include "dbstore.h"

#include <QString>

int EMAIL_parseMessageRecord(const QString &file, EMAIL_STRUCT_MESSAGE_S &record, const QString &ownAddress);
void EMAIL_getUniqueTmpName(const QString &name, QString &out);
int EMAIL_copyFile(const QString &source, QString &destination);
int EMAIL_getCharsetByLanguage();
void EMAIL_removeAddress(const QString &own, QString &list);
QString EMAIL_getDisplayNames(const QString &list);
QString EMAIL_getDisplayName(const QString &entry);
QString EMAIL_getAddressPart(const QString &entry);
