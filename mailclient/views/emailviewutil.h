#pragma once
// Texts the mail screens compute: size texts, file names elided to a width, reply and forward
// subjects, reply-to-all addresses, the body limit, safe names for received attachments and the
// address check of the composer.
#include <QString>
#include <functional>

// "0", "<n>B" below 1024, "<n>KB" below 1 MiB (rounded), else "<n>MB" (rounded).
QString EMAIL_formatSize(unsigned bytes);

// Shortens name to fit width pixels, keeping its extension: base characters up to where the
// width is reached, less four, then "~" and the extension. charWidth gives a character's width.
QString EMAIL_elideFileName(const QString &name, int width, const std::function<int(QChar)> &charWidth);

// "Re:" / "Fw:" subjects of replies and forwards (an existing prefix is not doubled).
QString EMAIL_replySubject(const QString &subject, bool hasSubject = true);
QString EMAIL_forwardSubject(const QString &subject, bool hasSubject = true);

// The To and Cc of a reply to all: the sender first, then the other recipients; the own address
// removed from both.
void EMAIL_replyAllAddresses(const QString &from, const QString &to, const QString &cc, const QString &own,
                             QString &outTo, QString &outCc);

enum { EMAIL_BODY_LIMIT = 51200 };
// A body longer than the limit is cut to it and the 50K notice appended; true when it was cut.
bool EMAIL_limitBody(QString &body);

// The file name a received attachment may take: its last path element with control characters
// removed; empty when nothing usable is left ("", ".", "..").
QString EMAIL_safeAttachmentName(const QString &name);

// Whether every entry of an address list (split at ";" or ",") is a plausible mailbox address;
// bad receives the first entry that is not. An empty list is not valid.
bool EMAIL_checkAddressList(const QString &list, QString &bad);

// Whether opening a file of this name could run or install something (programs, packages,
// scripts) or is of a type the phone does not know: such files open only after the user agrees.
bool EMAIL_isRiskyToOpen(const QString &name);

// A path for a private copy of an attachment in the client's temporary folder, under the given
// (already safe) name or, when taken, a numbered form of it; empty, with the error shown, when the
// folder cannot be made private.
QString EMAIL_privateCopyPath(const QString &name);
// Copies the plain file source into a new file dest (never one already there), readable by the
// owner only. 0; -2 when reading failed (errno tells why); -3 when source holds more than limit
// bytes; -4 when source is not a plain file (a pipe or a device is never read); -1 otherwise.
// A partial copy is removed.
int EMAIL_copyPlainFile(const QString &source, const QString &dest, qint64 limit);

// The icon file of an attachment button: by the part's subtype for cards and calendar entries,
// else by the kind its name's extension suggests; an attachment still on the server takes the
// "_U" variant.
QString EMAIL_getAttachmentIcon(const QString &name, int subType, bool downloaded);
