/*
 * Translates the words of mail headers into the client's numbers and back by scanning constant
 * tables from the front, and maps file suffixes to content types and back. The name lookups
 * lower-case their input first, so header text may come in mixed case. The functions keep no
 * state, so calls may come in any order. A failed lookup returns 0 or false and leaves the output
 * argument as it was, while the charset functions and cteEnumToStr fall back to us-ascii and 7bit
 * instead.
 */
#include "emailutil.h"

#include <QFileInfo>

namespace {

// The index is the type number, so the order must match the EMAIL_TYPE_ values. Slot 0 is a null
// pointer that must not be compared or copied, hence the loop from 1 and the range check below.
const char *const kTypes[] = {nullptr, "text", "multipart", "message", "application", "image", "audio", "video"};

struct SubtypeName {
    int number;
    const char *text;
};

// Searched by number as well as by text, so gaps in the numbers do no harm and a new row may go
// anywhere. The spelling here is what subTypeEnumToStr hands out, capitals included.
const SubtypeName kSubtypes[] = {
    {1, "plain"}, {2, "richtext"}, {4, "calendar"}, {7, "x-hdml"}, {8, "x-ttml"}, {9, "x-vCalendar"},
    {10, "x-vCard"}, {11, "vnd.wap.wml"}, {12, "vnd.wap.wmlscript"}, {13, "vnd.wap.wta-event"},
    {14, "vnd.wap.si"}, {15, "vnd.wap.sl"}, {16, "vnd.wap.co"}, {17, "vnd.wap.connectivity-xml"}, {18, "css"},
    {19, "x-wap-wta-wml"}, {20, "vnd.wap.channel"}, {21, "mixed"}, {22, "alternative"}, {23, "digest"},
    {24, "related"}, {25, "form-data"}, {26, "byterantes"}, {27, "rfc822"}, {28, "partial"}, {29, "parallel"},
    {30, "external-body"}, {33, "octet-stream"}, {35, "x-www-form-urlencoded"}, {36, "x-hdmlc"},
    {37, "vnd.wap.wmlc"}, {38, "vnd.wap.wmlscriptc"}, {39, "vnd.wap.wta-eventc"}, {40, "vnd.wap.uaprof"},
    {41, "vnd.wap.wtls-ca-certificate"}, {42, "vnd.wap.wtls-user-certificate"}, {43, "x-x509-ca-cert"},
    {44, "x-x509-user-cert"}, {45, "vnd.wap.multipart.form-data"}, {46, "vnd.wap.multipart.byteranges"},
    {47, "vnd.wap.multipart.alternative"}, {48, "vnd.wap.wbxml"}, {49, "x-x968-cross-cert"},
    {50, "x-x968-ca-cert"}, {51, "x-x968-user-cert"}, {52, "vnd.wap.sic"}, {53, "vnd.wap.slc"},
    {54, "vnd.wap.coc"}, {55, "vnd.wap.sia"}, {56, "vnd.wap.connectivity-wbxml"}, {57, "pkcs7-mime"},
    {58, "vnd.wap.hashed-certificate"}, {59, "vnd.wap.signed-certificate"}, {60, "vnd.wap.cert-response"},
    {61, "xhtml+xml"}, {62, "wml+xml"}, {63, "vnd.wap.mms-message"}, {64, "vnd.wap.rollover-certificate"},
    {65, "vnd.wap.wml+xml"}, {66, "x-wap-wta-wmlc"}, {67, "x-shockwave-flash"}, {70, "vnd.wap.multipart.related"},
    {71, "vnd.wap.multipart.mixed"}, {72, "smil"}, {73, "jpeg"}, {74, "gif"}, {75, "tiff"}, {76, "png"},
    {77, "vnd.wap.wbmp"}, {78, "bmp"}, {79, "pjpeg"}, {80, "svg+xml"}, {81, "basic"}, {82, "amr"},
    {83, "GSM-EFR"}, {84, "imelody"}, {85, "midi"}, {86, "pcma"}, {87, "pcmu"}, {88, "x-ms-wma"},
    {89, "x-wav"}, {90, "mp3"}, {91, "mpeg"}, {92, "mp4"}, {93, "3gp"}, {94, "h263"}, {95, "x-ms-wmv"},
};

// Texts recognised on reading besides the forward names.
const SubtypeName kSubtypeAliases[] = {{2, "enriched"}, {3, "html"}, {6, "xml"}, {34, "java-vm"}, {83, "gsm_efr"}};

// Indexed by charset number; slots 0 and 1 share us-ascii.
const char *const kCharsets[] = {"us-ascii", "us-ascii", "iso-8859-1", "utf-7", "utf-8", "gb2312", "gbk",
                                 "big5", "tis620", "iso-8859-11", "windows-874"};

struct Extension {
    const char *ext;
    int type;
    int subtype;
};
// Several suffixes may share a subtype, as jpg and jpeg do with 73. A subtype of 0, as for mng and
// amr, gives the type alone.
const Extension kExtensions[] = {
    {"eml", 3, 27}, {"vcf", 1, 10}, {"vcs", 1, 9}, {"gif", 5, 74}, {"bmp", 5, 78}, {"jpg", 5, 73},
    {"jpeg", 5, 73}, {"png", 5, 76}, {"wbmp", 5, 77}, {"mng", 5, 0}, {"txt", 1, 1}, {"mp3", 6, 90},
    {"wav", 6, 89}, {"mid", 6, 85}, {"imy", 6, 84}, {"amr", 6, 0}, {"mpeg", 7, 91}, {"mpg", 7, 91},
    {"mp4", 7, 91}, {"3gp", 7, 91}, {"ics", 1, 4}, {"ifb", 1, 4}, {"ical", 1, 4}, {"ifbf", 1, 4},
    {"jar", 1, 96}, {"jad", 1, 96},
};
// Holds one row for each subtype it covers, which settles the suffix on the way back: mpeg, mpg,
// mp4 and 3gp all become 91 above, and 91 comes back as mpg.
const Extension kReverseExtensions[] = {
    {"txt", 1, 1}, {"html", 1, 3}, {"ics", 1, 4}, {"vcs", 1, 9}, {"vcf", 1, 10}, {"eml", 3, 27}, {"jpg", 5, 73},
    {"gif", 5, 74}, {"png", 5, 76}, {"bmp", 5, 78}, {"imy", 6, 84}, {"mid", 6, 85}, {"mp3", 6, 90}, {"mpg", 7, 91},
};

} // namespace

int EMAIL_Util::typeStrToEnum(const QCString &text)
{
    QByteArray t = text.toLower();
    for (int i = 1; i <= 7; ++i)
        if (t == kTypes[i])
            return i;
    return 0;
}

bool EMAIL_Util::typeEnumToStr(int type, QCString &text)
{
    if (type < 1 || type > 7)
        return false;
    text = kTypes[type];
    return true;
}

int EMAIL_Util::subTypeStrToEnum(const QCString &text)
{
    QByteArray t = text.toLower();
    if (t.isEmpty())
        return 0;
    // The rows are lower-cased too, since some, such as x-vCalendar, hold capitals. Row 83 is
    // skipped: that number is written with a hyphen but recognised through its alias with an
    // underscore.
    for (const SubtypeName &s : kSubtypes)
        if (s.number != 83 && t == QByteArray(s.text).toLower())
            return s.number;
    for (const SubtypeName &s : kSubtypeAliases)
        if (t == s.text)
            return s.number;
    return 0;
}

bool EMAIL_Util::subTypeEnumToStr(int subtype, QCString &text)
{
    for (const SubtypeName &s : kSubtypes)
        if (s.number == subtype) {
            text = s.text;
            return true;
        }
    return false;
}

int EMAIL_Util::charsetStrToEnum(const QCString &text)
{
    // The names are looked for inside the text, so a longer name must stand before one it
    // contains: with iso-8859-1 first, "iso-8859-11" would give 2 instead of 9.
    static const struct { const char *name; int number; } order[] = {
        {"utf-8", 4}, {"utf-7", 3}, {"big5", 7}, {"gb2312", 5}, {"gbk", 6}, {"gb18030", 6},
        {"iso-8859-11", 9}, {"iso-8859-1", 2}, {"windows-874", 10}, {"tis620", 8}, {"tis-620", 8}};
    QByteArray t = text.toLower();
    for (const auto &o : order)
        if (t.contains(o.name))
            return o.number;
    // An unknown name counts as us-ascii, so callers get 1 here and not 0.
    return 1;
}

bool EMAIL_Util::charsetEnumToStr(int charset, QCString &text)
{
    // The range check keeps a number such as 11 from reading past the table.
    text = (charset >= 2 && charset <= 10) ? kCharsets[charset] : "us-ascii";
    return true;
}

int EMAIL_Util::cteStrToEnum(const QCString &text)
{
    static const struct { const char *name; int number; } order[] = {
        {"quoted-printable", 4}, {"7bit", 1}, {"8bit", 2}, {"base64", 5}, {"binary", 3}};
    QByteArray t = text.toLower();
    for (const auto &o : order)
        if (t.contains(o.name))
            return o.number;
    return 0;
}

QCString EMAIL_Util::cteEnumToStr(int cte)
{
    static const char *const names[] = {"7bit", "7bit", "8bit", "binary", "quoted-printable", "base64"};
    // Numbers outside 2 to 5 become 7bit, so the 0 that cteStrToEnum gives for an unknown name is
    // written as 7bit.
    return (cte >= 2 && cte <= 5) ? QCString(names[cte]) : QCString("7bit");
}

int EMAIL_Util::getSubtypeByExtion(const QString &fileName, int &type)
{
    // Takes what follows the last dot, so "a.tar.gz" yields "gz".
    QString ext = QFileInfo(fileName).suffix().toLower().trimmed();
    if (ext.isEmpty())
        return 0;
    for (const Extension &e : kExtensions)
        if (ext == QLatin1String(e.ext)) {
            // The type is set on a match alone. As "x.mng" sets 5 and still returns 0, a caller
            // tells it from an unknown suffix by presetting type.
            type = e.type;
            return e.subtype;
        }
    return 0;
}

int EMAIL_Util::getExtionBySubType(int subtype, QString &extension)
{
    for (const Extension &e : kReverseExtensions)
        if (e.subtype == subtype) {
            extension = e.ext;
            // Returns the type, not the subtype: 73 gives "jpg" and 5.
            return e.type;
        }
    return 0;
}
