#include "wmlpushapp.h"

#include "am_global.h"
#include "launcherlog.h"
#include "qcopchannel.h"
#include "setup_utility.h"
#include "wbxmlparser.h"

#include <QCoreApplication>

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

bool siEnabled()
{
    bool value = true;
    return SETUP_Utility::getFlexBit(SI_FLEX_BIT, value) ? value : true;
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
        return true;
    } else {
        WmlPush_log(5, "Unknown content-type");
        return false;
    }
    if (docType == DOC_SI && !siEnabled()) {
        WmlPush_log(5, "Disabled in flex: Service Indication");
        return true;
    }

    QByteArray document;
    if (tokenised) {
        WmlPush_log(5, "Decode WBXML %d bytes (%p)", body.size(), static_cast<const void *>(body.constData()));
        const int r = WBXML_Parser::Decode(body, document);
        if (r < 0) {
            WmlPush_log(1, "WBXML decoding failed - error code: %d.", r);
            document.clear();
        }
    } else {
        document = body;
    }
    if (document.isEmpty())
        return true;

    WmlPush_log(5, "Parse XML document (%d characters)", document.size());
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
    // Text documents are 8-bit; tokenised ones decode to UTF-8.
    XML_Parser parser = XML_ParserCreate(tokenised ? "UTF-8" : "ISO-8859-1");
    if (!parser)
        return true;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    if (XML_Parse(parser, document.constData(), document.size(), 1)) {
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
        WmlPush_log(5, "Woke up Qt UI thread");
    } else {
        WmlPush_log(1, "XML parse error: %s", XML_ErrorString(XML_GetErrorCode(parser)));
    }
    XML_ParserFree(parser);
    return true;
}
