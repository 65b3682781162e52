/*
 * Turns numeric error codes from the database, sockets, SMTP, file access and SSL into translated
 * sentences, and shows such sentences in a message box. The mapping functions choose an id and an
 * English fallback, and text() resolves the pair. Each area numbers its errors in its own way, so
 * a code must go to the function of its area. The dialog functions all end in showBox, which waits
 * for the user.
 */
#include "emailstrerror.h"

#include "kelvodb.h"
#include "res_icon_reader.h"
#include "zmessagebox.h"

#include <QCoreApplication>

#include <cerrno>

QString EMAIL_StrError::text(const char *id, const char *english)
{
    // translate() returns the id itself when no translation is installed. That equality triggers
    // the English fallback; with a null english the bare id is returned.
    QString t = QCoreApplication::translate("EMAIL_StrError", id);
    return (t == QLatin1String(id) && english) ? QString::fromUtf8(english) : t;
}

QString EMAIL_StrError::getDBErrorString(int code, int kind)
{
    switch (code) {
    case 1:
        // kind matters for this code alone: 0 names the account, 1 the folder, and any other value
        // the message.
        if (kind == 0)
            return text("TXT_RID_LABEL_MLINE_THIS_ACCOUNT_HAS_BEEN_REMOVED_OR_DELETED", "This account has been removed or deleted");
        if (kind == 1)
            return text("TXT_RID_LABEL_MLINE_THIS_FOLDER_HAS_BEEN_REMOVED_OR_DELETED", "This folder has been removed or deleted");
        return text("TXT_RID_LABEL_MLINE_THIS_MESSAGE_HAS_BEEN_REMOVED_OR_DELETED", "This message has been removed or deleted");
    case 7:
        // The database reports a system failure here, so the text comes from the stored system
        // error: ENOSPC, for instance, gives "Memory is full."
        return getIOErrorCodeString(DB_GetLastSystemError());
    case 11:
        return text("TXT_RID_LABEL_MLINE_MEMORY_IS_FULL_ACTION_IS_NOT_ALLOWED", "Memory is full, Action is not allowed");
    case 12:
        return text("TXT_RID_LABEL_MLINE_NO_MEMORY", "No memory");
    case 201:
        return text("TXT_RID_LABEL_MLINE_THE_ACCOUNT_CANT_BE_FOUND", "The account can't be found.");
    case 202:
        return text("TXT_RID_LABEL_MLINE_THE_FOLDER_CANT_BE_FOUND", "The folder can't be found.");
    default:
        return text("TXT_RID_LABEL_MLINE_DATABASE_ERROR", "Database error");
    }
}

// An unknown code gives an empty string, whereas the SMTP, I/O and SSL functions fall back to a
// general sentence.
QString EMAIL_StrError::getSocketErrorCodeString(int code)
{
    switch (code) {
    case 0: return text("TXT_RID_LABEL_MLINE_THE_CONNECTION_IS_REFUSED", "The connection is refused");
    case 1: return text("TXT_RID_LABEL_MLINE_THE_HOST_IS_NOT_FOUND", "The host is not found");
    case 2: return parseReadSocketError();
    default: return QString("");
    }
}

QString EMAIL_StrError::getSMTPErrorCodeString(int code)
{
    // The same failures have other numbers than for plain sockets: 2 is a refused connection here
    // but a read error there.
    switch (code) {
    case 2: return text("TXT_RID_LABEL_MLINE_THE_SMTP_CONNECTION_IS_REFUSED", "The smtp connection is refused");
    case 3: return text("TXT_RID_LABEL_MLINE_THE_SMTP_HOST_IS_NOT_FOUND", "The smtp host is not found");
    case 4: return parseReadSocketError();
    case 7: return text("TXT_RID_LABEL_MLINE_THE_SMTP_CONNECT_FAILED", "The smtp connect failed");
    case 8: return text("TXT_RID_LABEL_MLINE_SMTP_AUTH_FAILED", "smtp auth failed");
    case 9: return text("TXT_RID_LABEL_MLINE_INVALID_RECEIPTOR_ADDRESS", "Invalid receiptor address");
    case 13:
        return text("TXT_RID_LABEL_MLINE_THE_SMTP_SERVER_REPLY_A_NEGATIVE_RESPONSE", "The smtp server reply a negative response");
    case 14: return text("TXT_RID_LABEL_MLINE_NETWORK_OPERATION_TIMEOUT", "network operation timeout");
    default: return text("TXT_RID_LABEL_MLINE_SENDING_FAILED", "Sending failed");
    }
}

// Expects an errno value, not a code of the mail program.
QString EMAIL_StrError::getIOErrorCodeString(int code)
{
    switch (code) {
    case ENOENT: return text("TXT_RID_LABEL_MLINE_NO_SUCH_FILE_OR_DIRECTORY", "No such file or directory.");
    case EIO: return text("TXT_RID_LABEL_MLINE_I_SLASH_O_ERROR", "I/O error.");
    case ENOMEM: return text("TXT_RID_LABEL_MLINE_OUT_OF_MEMORY", "Out of Memory.");
    case ENOSPC: return text("TXT_RID_LABEL_MLINE_MEMORY_IS_FULL", "Memory is full.");
    default: return text("TXT_RID_LABEL_MLINE_APPLICATION_ERROR", "Application Error.");
    }
}

QString EMAIL_StrError::getSSLErrorCodeString(int code)
{
    switch (code) {
    case 4: case 5: case 6: case 10: case 11:
        return text("TXT_RID_WIDGET_TEXTFIELD_THE_CERTIFICATE_IS_INVALID", "The certificate is invalid!");
    case 7:
        return text("TXT_RID_WIDGET_TEXTFIELD_THE_CERTIFICATE_IS_EXPIRED", "The certificate is expired!");
    default:
        return text("TXT_RID_WIDGET_TEXTFIELD_EMAIL_SSL_ERROR", "Email SSL error!");
    }
}

// Reads errno, so it has to run before another library call can overwrite the value left by the
// failed read.
QString EMAIL_StrError::parseReadSocketError()
{
    if (errno == ECONNRESET)
        return text("TXT_RID_LABEL_MLINE_THE_SERVER_CLOSE_CONNECTION", "The server close connection");
    return text("TXT_RID_LABEL_MLINE_NETWORK_ERROR", "Network error");
}

namespace {
// exec() blocks until the box is closed. It builds a QPixmap, so it belongs on the GUI thread.
void showBox(const char *icon, const QString &text)
{
    QPixmap pix = RES_ICON_Reader::getIcon(icon, true);
    ZMessageBox box(nullptr, pix, text, EMAIL_StrError::text("TXT_RID_D1BUTTON_OK", "Ok"), QString(), QString());
    box.exec();
}
} // namespace

void EMAIL_StrError::showWarningDialog(const QString &text) { showBox("Dialog_Exclamatory_Mark.gif", text); }
void EMAIL_StrError::showErrorDialog(const QString &text) { showBox("Dialog_Error.gif", text); }
// Database errors appear with the warning icon, not the error icon.
void EMAIL_StrError::showDBErrorDialog(int code, int kind) { showWarningDialog(getDBErrorString(code, kind)); }

void EMAIL_StrError::showSystemBusyDialog()
{
    showWarningDialog(text("TXT_RID_LABEL_MLINE_SYSTEM_BUSY_PLEASE_WAITING", "System busy, please waiting..."));
}
