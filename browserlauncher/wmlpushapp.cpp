#include "wmlpushapp.h"

#include "am_global.h"
#include "launcherlog.h"
#include "qcopchannel.h"
#include "vendorutil.h"
#include "wbxmlparser.h"

#include <QVector>

#include <expat.h>
#include <string.h>

namespace {

enum { DOC_SI = 1, DOC_SL = 2, SI_FLEX_BIT = 140, TEXT_LIMIT = 100, INDICATION_LIMIT = 500 };

struct ParseState {
    WapPushRecord record;
    int docType;
    bool inIndication = false;
    int indicationBytes = 0;
};

// Copies UTF-8 text into a field of limit bytes plus NUL, cut at a character boundary.
void copyText(char *field, int limit, const char *text)
{
    int n = int(strlen(text));
    if (n > limit) {
        n = limit;
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
    }
    memcpy(field, text, size_t(n));
    field[n] = '\0';
}

void dateField(WapPushDate &d, const char *v)
{
    memset(&d, 0, sizeof d);
    if (strlen(v) != 20)
        return;
    auto num = [v](int at, int n) {
        int r = 0;
        for (int i = 0; i < n; ++i)
            r = r * 10 + (v[at + i] - '0');
        return r;
    };
    d.year = uint16_t(num(0, 4));
    d.month = uint8_t(num(5, 2));
    d.day = uint8_t(num(8, 2));
    d.hour = uint8_t(num(11, 2));
    d.minute = uint8_t(num(14, 2));
    d.second = uint8_t(num(17, 2));
}

int actionOf(const char *v, const char *const *names, int count, int first, int current)
{
    for (int i = 0; i < count; ++i)
        if (strcmp(v, names[i]) == 0)
            return first + i;
    return current;
}

void XMLCALL startElement(void *user, const XML_Char *name, const XML_Char **attrs)
{
    ParseState &s = *static_cast<ParseState *>(user);
    static const char *const slActions[] = {"execute-low", "execute-high", "cache"};
    static const char *const siActions[] = {"signal-none", "signal-low", "signal-medium", "signal-high", "delete"};
    if (s.docType == DOC_SL && strcmp(name, "sl") == 0) {
        for (int i = 0; attrs[i] && attrs[i + 1]; i += 2) {
            if (strcmp(attrs[i], "href") == 0)
                copyText(s.record.sl.href, TEXT_LIMIT, attrs[i + 1]);
            else if (strcmp(attrs[i], "action") == 0)
                s.record.sl.action = uint16_t(actionOf(attrs[i + 1], slActions, 3, 5, s.record.sl.action));
        }
    } else if (s.docType == DOC_SI && strcmp(name, "indication") == 0) {
        s.inIndication = true;
        for (int i = 0; attrs[i] && attrs[i + 1]; i += 2) {
            const char *a = attrs[i], *v = attrs[i + 1];
            if (strcmp(a, "href") == 0)
                copyText(s.record.si.href, TEXT_LIMIT, v);
            else if (strcmp(a, "si-id") == 0)
                copyText(s.record.si.siId, TEXT_LIMIT, v);
            else if (strcmp(a, "action") == 0)
                s.record.si.action = uint16_t(actionOf(v, siActions, 5, 5, s.record.si.action));
            else if (strcmp(a, "created") == 0)
                dateField(s.record.si.created, v);
            else if (strcmp(a, "si-expires") == 0)
                dateField(s.record.si.expires, v);
        }
    }
}

void XMLCALL endElement(void *user, const XML_Char *name)
{
    ParseState &s = *static_cast<ParseState *>(user);
    if (s.docType == DOC_SI && strcmp(name, "indication") == 0)
        s.inIndication = false;
}

void XMLCALL characters(void *user, const XML_Char *text, int len)
{
    ParseState &s = *static_cast<ParseState *>(user);
    if (s.docType != DOC_SI || !s.inIndication || len <= 0)
        return;
    const int room = INDICATION_LIMIT - s.indicationBytes;
    int n = len < room ? len : room;
    // Cut at a character boundary when the limit falls inside one.
    while (n < len && n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    memcpy(s.record.si.indication + s.indicationBytes, text, size_t(n));
    s.indicationBytes += n;
    s.record.si.indication[s.indicationBytes] = '\0';
}

// Expat reads the document in this machine's byte order.
const char *utf16Name()
{
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t *>(&probe) ? "UTF-16LE" : "UTF-16BE";
}

// Shown at log level 5 and above, as the decoding lines are.
void logDocument(const QVector<uint16_t> &document)
{
    QByteArray text(document.size() * 3 + 1, '\0');
    const int n = UTF16toUTF8Converter::Convert(document.constData(), document.size() * 2, text.data(),
                                                text.size() - 1, nullptr);
    text[n] = '\0';
    WmlPush_log(5, "%s", text.constData());
}
}  // namespace

bool WmlPushApplication::HandlePush(WspPushMessage &message)
{
    WmlPush_log(5, "HandlePush()");
    const QByteArray type = message.HeaderValue(ByteString("Content-Type"), false).Data();
    const QByteArray body = message.Body().Data();
    bool tokenised = false;
    int docType;
    if (type.startsWith("application/vnd.wap.sic")) {
        tokenised = true;
        docType = DOC_SI;
    } else if (type.startsWith("text/vnd.wap.si")) {
        docType = DOC_SI;
    } else if (type.startsWith("application/vnd.wap.slc")) {
        tokenised = true;
        docType = DOC_SL;
    } else if (type.startsWith("text/vnd.wap.sl")) {
        docType = DOC_SL;
    } else if (type.startsWith("application/vnd.wap.coc") || type.startsWith("text/vnd.wap.co")) {
        WmlPush_log(5, "Cache Operation document");
        QByteArray data;
        for (const ByteString &line : message.HeaderLines())
            data += line.Data() + "\n";
        data += "\r\n" + body;
        QCopChannel::send("tamsa/daemon", "TAMSAMSG CO_PUSH", data);
        wakeUpGuiThread();
        return true;
    } else {
        WmlPush_log(5, "Unknown content-type");
        return false;
    }
    if (docType == DOC_SI && !GetFlexBit(SI_FLEX_BIT, true)) {
        WmlPush_log(5, "Disabled in flex: Service Indication");
        return true;
    }

    // The document as UTF-16 text: the decoder's output, or one character for each byte of a text
    // document.
    QVector<uint16_t> document;
    if (tokenised) {
        WmlPush_log(5, "Decode WBXML %d bytes (%p)", body.size(), static_cast<const void *>(body.constData()));
        QByteArray decoded;
        const int r = WBXML_Parser::Decode(body, decoded);
        if (r < 0) {
            WmlPush_log(1, "WBXML decoding failed - error code: %d.", r);
        } else {
            const QString text = QString::fromUtf8(decoded);
            document.resize(text.size());
            memcpy(document.data(), text.utf16(), size_t(text.size()) * 2);
        }
    } else {
        document.resize(body.size());
        for (int i = 0; i < body.size(); ++i)
            document[i] = uint8_t(body[i]);
    }
    if (document.isEmpty())
        return true;

    WmlPush_log(5, "Parse XML document (%d characters)", document.size());
    logDocument(document);
    ParseState state;
    memset(&state.record, 0, sizeof state.record);
    state.docType = docType;
    const QByteArray orig = message.MetaValue("ORIGADDR").Data();
    WmlPush_log(5, "Originating address (PPG) = %s", orig.constData());
    // The field holds 17 characters; a longer address keeps its last ones, where a number differs.
    const QByteArray shown = orig.size() > 17 ? orig.right(17) : orig;
    memcpy(state.record.origAddr, shown.constData(), size_t(shown.size()));
    if (docType == DOC_SI) {
        state.record.kind = WAP_PUSH_KIND_SI;
        state.record.si.action = 7;
    } else {
        state.record.kind = WAP_PUSH_KIND_SL;
        state.record.sl.action = 5;
    }
    XML_Parser parser = XML_ParserCreate(utf16Name());
    if (!parser)
        return true;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    if (XML_Parse(parser, reinterpret_cast<const char *>(document.constData()), document.size() * 2, 1)) {
        const WapPushRecord &r = state.record;
        if (docType == DOC_SI)
            WmlPush_log(5,
                        "SI push. id:%s href:%s indication:%s action:%d Created:%04d-%02d-%02dT%02d%02d:%02dZ "
                        "Expires:%04d-%02d-%02dT%02d%02d:%02dZ",
                        r.si.siId, r.si.href, r.si.indication, r.si.action, r.si.created.year, r.si.created.month,
                        r.si.created.day, r.si.created.hour, r.si.created.minute, r.si.created.second,
                        r.si.expires.year, r.si.expires.month, r.si.expires.day, r.si.expires.hour,
                        r.si.expires.minute, r.si.expires.second);
        else
            WmlPush_log(5, "SL push. href:%s action:%d", r.sl.href, r.sl.action);
        AM_Global::sendWapPushMsgToMessagingCenter(&state.record, WAP_PUSH_RECORD_SIZE);
        wakeUpGuiThread();
        WmlPush_log(5, "Woke up Qt UI thread");
    } else {
        WmlPush_log(1, "XML parse error: %s", XML_ErrorString(XML_GetErrorCode(parser)));
    }
    XML_ParserFree(parser);
    return true;
}
