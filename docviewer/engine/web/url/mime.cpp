// The MIME type table. Lookups take the first matching row; the last row answers when none does.
#include "mime.h"

#include "ustring.h"

namespace {

// The same rows serve lookups by extension, type and kind, so their order decides which answer
// wins. "js" gives kind 12 through its first row, although later "js" rows carry 13 and 14.
struct MimeRow {
    const char *extension;
    const char16_t *type;
    int kind;
    // MIME_CLASS_DOCUMENT (2048) or MIME_CLASS_MEDIA (1024).
    int cls;
};

const MimeRow kRows[] = {
    {"html", u"text/html", 11, 2048},
    {"htm", u"text/html", 11, 2048},
    {"shtml", u"text/html", 11, 2048},
    {"php", u"text/html", 11, 2048},
    {"js", u"text/javascript", 12, 2048},
    {"js", u"application/javascript", 12, 2048},
    {"js", u"application/x-javascript", 12, 2048},
    {"js", u"text/jscript", 13, 2048},
    {"js", u"text/ecmascript", 14, 2048},
    {"js", u"application/ecmascript", 14, 2048},
    {"vbs", u"text/vbscript", 15, 2048},
    {"xml", u"text/xml", 30, 2048},
    {"xml", u"application/xml", 30, 2048},
    {"doc", u"application/msword", 6, 2048},
    {"swf", u"application/x-shockwave-flash", 9, 2048},
    {"ui", u"application/x-shockwave-flash", 9, 2048},
    {"pdf", u"application/pdf", 22, 2048},
    {"txt", u"text/plain", 25, 2048},
    {"gif", u"image/gif", 10, 2048},
    {"jpg", u"image/jpeg", 16, 2048},
    {"jpeg", u"image/jpeg", 16, 2048},
    {"png", u"image/png", 23, 2048},
    {"bmp", u"image/x-ms-bmp", 4, 2048},
    {"bmp", u"image/x-windows-bmp", 4, 2048},
    {"wbmp", u"image/vnd.wap.wbmp", 33, 2048},
    {"draw", u"application/vnd.riscos.drawfile", 7, 2048},
    {"ppt", u"application/powerpoint", 24, 2048},
    {"ppt", u"application/vnd.ms-powerpoint", 24, 2048},
    {"ppt", u"application/mspowerpoint", 24, 2048},
    {"ppt", u"application/x-mspowerpoint", 24, 2048},
    {"zip", u"application/zip", 31, 2048},
    {"wmf", u"image/x-wmf", 28, 2048},
    {"wmf", u"application/x-msmetafile", 28, 2048},
    {"wmf", u"windows/metafile", 28, 2048},
    {"emf", u"image/x-emf", 8, 2048},
    {"csv", u"text/comma-separated-values", 5, 2048},
    {"mpg", u"video/mpeg", 20, 1024},
    {"mpeg", u"video/mpeg", 20, 1024},
    {"dav", u"video/vnd.drovan.dav", 21, 1024},
    {"avi", u"video/x-msvideo", 3, 1024},
    {"mov", u"video/quicktime", 18, 1024},
    {"amr", u"audio/amr", 26, 1024},
    {"wav", u"audio/x-wav", 27, 1024},
    {"mp3", u"audio/mpeg", 19, 1024},
    {"xls", u"application/vnd.ms-excel", 29, 2048},
    {"xls", u"application/excel", 29, 2048},
    {"xls", u"application/x-excel", 29, 2048},
    {"xls", u"application/x-msexcel", 29, 2048},
    {"hlif", u"application/vnd.drovan", 32, 2048},
    {"mht", u"multipart/related", 17, 2048},
    {"mhtml", u"multipart/related", 17, 2048},
    {"eml", u"multipart/related", 17, 2048},
    {"mcf", u"application/vnd.drovan.mcf", 34, 2048},
    {"", u"application/octet-stream", 36, 2048},
};

// The row at kRowCount - 1 is the fallback, so new rows must go above it.
const size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// The row of the name's last extension, the end row when there is none.
const MimeRow &rowOfName(const char16_t *name)
{
    // Only the text after the last dot counts: "report.old.pdf" is looked up as "pdf" and gives
    // kind 22. A null name or one without a dot skips the search.
    const char16_t *dot = name ? Ustring_strrchr(name, '.') : nullptr;
    if (dot)
        for (size_t i = 0; i + 1 < kRowCount; i++)
            if (!Ustring_stricmpAscii(dot + 1, kRows[i].extension))
                return kRows[i];
    return kRows[kRowCount - 1];
}

} // namespace

// type may be null when only the kind is wanted.
int Mime_fromFileName(const char16_t *name, const char16_t **type)
{
    const MimeRow &r = rowOfName(name);
    if (type)
        *type = r.type;
    return r.kind;
}

// type need not end with a NUL, since length bounds the comparison. Lengths must agree exactly:
// "text/html" with length 9 gives 11, but a type followed by parameters, passed at full length,
// matches no row and gives 36.
int Mime_kindOfType(const char16_t *type, size_t length)
{
    if (!type)
        return MIME_KIND_UNKNOWN;
    for (size_t i = 0; i < kRowCount; i++)
        if (Ustring_strlen(kRows[i].type) == length && !Ustring_strnicmp(type, kRows[i].type, length))
            return kRows[i].kind;
    return MIME_KIND_UNKNOWN;
}

// Does not write type when no row has the kind, so the caller must set it to null first, as
// aboutOpen does. Kind 12 gives "text/javascript", the first of its three rows.
int Mime_typeOfKind(int kind, const char16_t **type)
{
    for (size_t i = 0; i < kRowCount; i++)
        if (kRows[i].kind == kind) {
            *type = kRows[i].type;
            return kind;
        }
    return kind;
}

// Kind 16 gives "jpg", not "jpeg", because that row comes first. Callers must expect null when no
// row with an extension has the kind.
const char *Mime_extensionOfKind(int kind)
{
    for (size_t i = 0; i < kRowCount; i++)
        if (kRows[i].kind == kind && kRows[i].extension[0])
            return kRows[i].extension;
    return nullptr;
}

// "clip.mpg" gives 1024; a name without a known extension gets the fallback row's 2048 and so
// counts as a document.
int Mime_classOfFileName(const char16_t *name) { return rowOfName(name).cls; }
