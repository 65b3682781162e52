#pragma once
// The mail client's numbers for content types, subtypes, character sets and transfer encodings,
// and the attachment file-extension tables.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

#include "qcstring.h"

class QFile;


enum {
    EMAIL_TYPE_NONE = 0, EMAIL_TYPE_TEXT = 1, EMAIL_TYPE_MULTIPART = 2, EMAIL_TYPE_MESSAGE = 3,
    EMAIL_TYPE_APPLICATION = 4, EMAIL_TYPE_IMAGE = 5, EMAIL_TYPE_AUDIO = 6, EMAIL_TYPE_VIDEO = 7
};
enum {
    EMAIL_CHARSET_NONE = 0, EMAIL_CHARSET_USASCII = 1, EMAIL_CHARSET_ISO8859_1 = 2, EMAIL_CHARSET_UTF7 = 3,
    EMAIL_CHARSET_UTF8 = 4, EMAIL_CHARSET_GB2312 = 5, EMAIL_CHARSET_GBK = 6, EMAIL_CHARSET_BIG5 = 7,
    EMAIL_CHARSET_TIS620 = 8, EMAIL_CHARSET_ISO8859_11 = 9, EMAIL_CHARSET_WINDOWS874 = 10
};
enum {
    EMAIL_CTE_NONE = 0, EMAIL_CTE_7BIT = 1, EMAIL_CTE_8BIT = 2, EMAIL_CTE_BINARY = 3,
    EMAIL_CTE_QP = 4, EMAIL_CTE_BASE64 = 5
};
enum {
    EMAIL_SUBTYPE_PLAIN = 1, EMAIL_SUBTYPE_RICHTEXT = 2, EMAIL_SUBTYPE_HTML = 3, EMAIL_SUBTYPE_CALENDAR = 4,
    EMAIL_SUBTYPE_X_VCALENDAR = 9, EMAIL_SUBTYPE_X_VCARD = 10,
    EMAIL_SUBTYPE_MIXED = 21, EMAIL_SUBTYPE_ALTERNATIVE = 22, EMAIL_SUBTYPE_RELATED = 24,
    EMAIL_SUBTYPE_RFC822 = 27, EMAIL_SUBTYPE_OCTETSTREAM = 33
};

class EMAIL_Util {
public:
    static int typeStrToEnum(const QCString &text);
    static bool typeEnumToStr(int type, QCString &text);
    static int subTypeStrToEnum(const QCString &text);
    static bool subTypeEnumToStr(int subtype, QCString &text);
    static int charsetStrToEnum(const QCString &text);
    static bool charsetEnumToStr(int charset, QCString &text);
    static int cteStrToEnum(const QCString &text);
    static QCString cteEnumToStr(int cte);
    static int getSubtypeByExtion(const QString &fileName, int &type);
    static int getExtionBySubType(int subtype, QString &extension);

    // Transfer encodings. lines: nonzero breaks the output into CR LF ended lines.
    static QByteArray encB64(const char *data, unsigned long length, int lines);
    static int encB64(const char *data, unsigned long length, QFile *out, int lines);
    // Decodes what is whole; complete (when given) turns false for a damaged text, whose whole
    // groups still come back. The file form writes them and returns -1.
    static QByteArray decB64(const char *text, unsigned long *length, bool *complete = nullptr);
    static int decB64(const char *text, int length, QFile *out);
    static QByteArray encQp(const char *data, unsigned long length, int lines);
    static int encQp(const char *data, unsigned long length, QFile *out, int lines);
    static QByteArray decQp(const char *text, unsigned long *length);
    static int decQp(const char *text, int length, QFile *out);
    // The length of data up to its first NUL, at most size (what a text held in a byte array
    // counts as, the way it always has).
    static int textLength(const char *data, int size);
    // The bytes up to the first NUL, shared when that is all of them.
    static QByteArray asText(const QByteArray &bytes);
    static int writeFile(QFile *file, char *buffer, int &fill, int limit);
    static int writeRawData(const char *data, int length, QFile *file);
    static int encWithCTE(const char *data, int length, QFile *file, int cte);
    static void encWithCTE(const QByteArray &in, QByteArray &out, int cte);
    static int decFromCTE(const char *data, int length, QFile *file, int cte);
    static void decFromCTE(const QCString &in, QByteArray &out, int cte);

    // Character sets.
    static void encWithCharset(QCString &out, const QString &text, int charset);
    static void decFromCharset(const QByteArray &bytes, QString &out, int charset);
    static int UTF7ToUCS2(const char *text, unsigned length, QString &out);

    // RFC 2047 words.
    static void encode_2047_String(const QString &text, int charset, QCString &out);
    static void encode_2047_String_Aux(const QString &piece, int charset, int cte, QCString &out);
    static void encode_2047_Address(const QString &list, int charset, QCString &out);
    static void decode_2047_String(const QCString &in, QString &out, int hint);
    static void decode_2047_String_Aux(const QCString &word, QString &out, int hint);

    static int guessRightCTE(const char *data, int length);
    static int guessRightCTE(const QByteArray &data) { return guessRightCTE(data.constData(), data.size()); }
    static QList<QCString> split(const QCString &sep, const QCString &text, bool strip);
    static void split(const QCString &sep, const QCString &text, QCString &left, QCString &right, bool strip);
    static void stripChar(char c, const QCString &in, QCString &out);
    static QString convertTimeFormat(unsigned long seconds);
    static QString getDispNum(int n);

    // Maps a message file read-only; release with closeBuffer (or munmap and fclose).
    static int openBuffer(const QString &path, FILE *&file, char *&mapping, int &length);
    static void closeBuffer(FILE *&file, char *&mapping, int length);
    // Whether the file system that will hold the target file has more than `bytes` free for this
    // user: 0, or the errno to report (5 when it cannot be asked, 28 when it is too full).
    static int checkFreeSpace(const QString &targetFile, qint64 bytes);
};
