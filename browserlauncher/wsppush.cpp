#include "wsppush.h"

#include "launcherlog.h"
#include "wspcodes.h"
#include "phonepath.h"
#include "zconfig.h"

namespace {

// The push daemon's view of the shared WSP tables: header names, content types up to 0x4B and
// application ids, each with its own fallback text.
const char *headerName(unsigned code)
{
    const char *t = WspCodes_headerName(code);
    return t ? t : "Unknown-Header";
}

const char *contentTypeName(unsigned code)
{
    const char *t = code <= 0x4B ? WspCodes_contentType(code) : nullptr;
    return t ? t : "unknown/unknown";
}

const char *applicationIdName(unsigned code)
{
    const char *t = WspCodes_applicationId(code);
    return t ? t : "x-wap-application:unknown";
}

const char *const kParamNames[] = {
    "Q", "Charset", "Level", "Type", "Unknown-param", "Name", "Filename", "Differences", "Padding", "Type",
    "Start", "Start-info", "Comment", "Domain", "Max-Age", "Path", "Secure", "SEC", "MAC", "Creation-date",
    "Modification-date", "Read-date", "Size", "Name", "Filename", "Start", "Start-info", "Comment", "Domain",
    "Path"};

template <size_t N>
const char *lookup(const char *const (&table)[N], unsigned code, const char *fallback)
{
    return code < N ? table[code] : fallback;
}

const char *charsetName(uint32_t mib)
{
    switch (mib) {
    case 3: return "us-ascii";
    case 4: return "iso-8859-1";
    case 5: return "iso-8859-2";
    case 6: return "iso-8859-3";
    case 7: return "iso-8859-4";
    case 8: return "iso-8859-5";
    case 9: return "iso-8859-6";
    case 10: return "iso-8859-7";
    case 11: return "iso-8859-8";
    case 12: return "iso-8859-9";
    case 17: return "shift_JIS";
    case 106: return "utf-8";
    case 1000: return "iso-10646-ucs-2";
    case 2026: return "big5";
    default: return "unknown";
    }
}

enum { FV_SHORT = 1, FV_DATA = 2, FV_TEXT = 3 };

struct WspFieldValue {
    int kind = FV_DATA;
    unsigned shortValue = 0;
    QByteArray bytes;  // data or text
};

// Reads WSP encodings from a byte range; never reads past its end.
struct Decoder {
    const QByteArray &d;
    int p;
    int end() const { return d.size(); }
    uint8_t at(int i) const { return uint8_t(d[i]); }

    uint32_t uintvar()
    {
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) {
            if (p + i >= end())
                return 0;
            const uint8_t b = at(p + i);
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                p += i + 1;
                return v;
            }
        }
        return 0;
    }
    QByteArray text()
    {
        const int nul = d.indexOf('\0', p);
        const int stop = nul < 0 ? end() : nul;
        QByteArray t = d.mid(p, stop - p);
        p = nul < 0 ? end() : nul + 1;
        return t;
    }
    WspFieldValue field()
    {
        WspFieldValue v;
        if (p >= end())
            return v;
        const uint8_t b = at(p);
        if (b >= 0x80) {
            v.kind = FV_SHORT;
            v.shortValue = b & 0x7F;
            ++p;
        } else if (b >= 32) {
            v.kind = FV_TEXT;
            v.bytes = text();
        } else {
            uint32_t len;
            if (b == 31) {
                ++p;
                len = uintvar();
            } else {
                len = b;
                ++p;
            }
            const uint32_t room = uint32_t(end() - p);
            if (len > room)
                len = room;
            v.bytes = d.mid(p, int(len));
            p += int(len);
        }
        return v;
    }
    // An integer value (parameters); ok false when it could not be read.
    uint32_t integer(bool &ok)
    {
        ok = true;
        const uint8_t b = at(p);
        if (b >= 0x80) {
            ++p;
            return b & 0x7F;
        }
        if (b == 31) {
            ++p;
            return uintvar();
        }
        if (b == 0) {
            ++p;
            return 0;
        }
        if (p + 1 + b > end()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < b; ++i)
            v = (v << 8) | at(p + 1 + i);
        p += 1 + b;
        return v;
    }
};

uint32_t bigEndian(const QByteArray &bytes)
{
    uint32_t v = 0;
    for (char c : bytes)
        v = (v << 8) | uint8_t(c);
    return v;
}

QByteArray hexBytes(const QByteArray &b)
{
    return b.toHex(' ');
}

// The general form of a Content-Type value: media type then parameters.
QByteArray contentTypeGeneral(const QByteArray &data)
{
    Decoder dec{data, 0};
    QByteArray out;
    if (data.isEmpty())
        return "unknown/unknown";
    const uint8_t b = dec.at(0);
    if (b >= 0x80) {
        out = contentTypeName(b & 0x7F);
        dec.p = 1;
    } else if (b >= 32) {
        out = dec.text();
    } else {
        return "unknown/unknown";
    }
    while (dec.p < dec.end()) {
        const uint8_t c = dec.at(dec.p);
        QByteArray name;
        if (c >= 0x80) {
            name = lookup(kParamNames, c & 0x7F, "Unknown-param");
            ++dec.p;
        } else if (c >= 32) {
            name = dec.text();
        } else {
            // A parameter this decoder cannot name: the value ends here rather than reading the
            // same byte again and again.
            out += "; Unknown-param=Unknown-value";
            break;
        }
        QByteArray value;
        if (dec.p < dec.end()) {
            const uint8_t v = dec.at(dec.p);
            if (v >= 32 && v < 128) {
                value = dec.text();
            } else {
                bool ok;
                const uint32_t n = dec.integer(ok);
                if (!ok) {
                    out += "; " + name;
                    break;
                }
                value = name == "Charset" ? QByteArray(charsetName(n)) : QByteArray::number(n);
            }
        }
        out += "; " + name;
        if (!value.isEmpty())
            out += "=" + value;
    }
    return out;
}

QByteArray valueText(const WspFieldValue &name, const WspFieldValue &value)
{
    if (value.kind == FV_TEXT)
        return value.bytes;
    if (name.kind != FV_SHORT)
        return "Unknown-Value";
    switch (name.shortValue) {
    case 0x0D:
        return QByteArray::number(value.kind == FV_SHORT ? value.shortValue : bigEndian(value.bytes.left(4)));
    case 0x11:
        return value.kind == FV_SHORT ? QByteArray(contentTypeName(value.shortValue))
                                      : contentTypeGeneral(value.bytes);
    case 0x2F:
        return value.kind == FV_SHORT ? QByteArray(applicationIdName(value.shortValue))
                                      : QByteArray("x-wap-application:unknown");
    case 0x34:
        // Push-Flag is an integer whether it comes short or as a long integer.
        return QByteArray::number(value.kind == FV_SHORT ? value.shortValue : bigEndian(value.bytes.left(4)));
    default: {
        QByteArray x = value.kind == FV_SHORT ? QByteArray(1, char(value.shortValue)).toHex() : hexBytes(value.bytes);
        return "Unknown-Value [" + x + "]";
    }
    }
}

bool breaksLine(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

PushHandler *g_current = nullptr;
}  // namespace

const char *Wsp_headerName(unsigned code)
{
    return headerName(code);
}

const char *Wsp_contentTypeName(unsigned code)
{
    return contentTypeName(code);
}

WspPushMessage::WspPushMessage(const ByteString &headers, const ByteBuffer &body)
{
    ByteStringList lines = ByteStringList::Split(headers, ByteString("\n"), -1, true);
    QByteArray contentType;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].StartsWith(ByteString("Content-Type"), false)) {
            const QByteArray &l = lines[i].Data();
            const int colon = l.indexOf(':');
            contentType = colon < 0 ? QByteArray() : l.mid(colon + 1).trimmed();
            lines.removeAt(i);
            break;
        }
    }
    QByteArray heads = contentType + '\0';
    for (const ByteString &line : lines) {
        const QByteArray &l = line.Data();
        const int colon = l.indexOf(':');
        heads += (colon < 0 ? l : l.left(colon)).trimmed() + '\0';
        heads += (colon < 0 ? QByteArray() : l.mid(colon + 1).trimmed()) + '\0';
    }
    QByteArray pdu("\x00\x06", 2);
    uint32_t n = uint32_t(heads.size());
    QByteArray var(1, char(n & 0x7F));
    while (n >>= 7)
        var.prepend(char(0x80 | (n & 0x7F)));
    pdu += var + heads + body.Data();
    SetData(ByteBuffer(pdu));
}

void WspPushMessage::SetData(const ByteBuffer &pdu)
{
    m_data = pdu;
    m_valid = Parse();
    if (!m_valid)
        SwpManager_log(1, "Invalid WSP push PDU of %d bytes", m_data.Length());
}

int WspPushMessage::PduType() const
{
    if (m_data.Length() < 2)
        return 255;
    const int t = m_data.At(1);
    const bool known = (t >= 1 && t <= 9) || (t >= 0x40 && t <= 0x44) || t == 0x60 || t == 0x61 || t == 0x80;
    return known ? t : 255;
}

bool WspPushMessage::Parse()
{
    m_lines.clear();
    m_headerLength = 0;
    const QByteArray &d = m_data.Data();
    if (d.size() < 2 || uint8_t(d[1]) != 6)
        return false;
    Decoder dec{d, 2};
    const uint32_t headersLen = dec.uintvar();
    if (headersLen == 0 || headersLen > uint32_t(d.size()))
        return false;
    m_contentTypePos = dec.p;
    const int64_t endOfHeaders = int64_t(m_contentTypePos) + headersLen;
    WspFieldValue ct = dec.field();
    WspFieldValue ctName;
    ctName.kind = FV_SHORT;
    ctName.shortValue = 0x11;
    // A CR or LF in a text value would start a header line of the sender's choosing: such a
    // header is dropped (the type reads as unknown), the message kept.
    const QByteArray ctText = valueText(ctName, ct);
    m_lines.append(ByteString("Content-Type: " + (breaksLine(ctText) ? QByteArray("unknown/unknown") : ctText)));
    if (dec.p - m_contentTypePos > int64_t(headersLen))
        return false;
    m_headersPos = dec.p;
    while (dec.p < endOfHeaders && dec.p < dec.end()) {
        const uint8_t b = dec.at(dec.p);
        if (b <= 31) {
            dec.p += 1;
            break;
        }
        if (b == 127) {
            dec.p += 2;
            break;
        }
        WspFieldValue name = dec.field();
        WspFieldValue value = dec.field();
        QByteArray nameText = name.kind == FV_SHORT ? QByteArray(Wsp_headerName(name.shortValue))
                              : name.kind == FV_TEXT ? name.bytes : QByteArray();
        const QByteArray valueLine = valueText(name, value);
        if (!breaksLine(nameText) && !breaksLine(valueLine))
            m_lines.append(ByteString(nameText + ": " + valueLine));
    }
    if (dec.p != endOfHeaders)
        return false;
    m_headerLength = int(endOfHeaders);
    return true;
}

ByteString WspPushMessage::HeaderValue(const ByteString &name, bool stripParameters) const
{
    for (const ByteString &line : m_lines) {
        if (!line.StartsWith(name, false))
            continue;
        const QByteArray &l = line.Data();
        const int sep = l.indexOf(": ");
        QByteArray v = sep < 0 ? QByteArray() : l.mid(sep + 2).trimmed();
        if (stripParameters) {
            const int semi = v.indexOf(';');
            if (semi >= 0)
                v = v.left(semi).trimmed();
        }
        return ByteString(v);
    }
    return ByteString();
}

ByteString WspPushMessage::MetaValue(const char *key) const
{
    const QByteArray k = QByteArray(key) + "=";
    for (const QByteArray &line : m_meta.Data().split('\n'))
        if (line.startsWith(k))
            return ByteString(line.mid(k.size()));
    return ByteString();
}

bool PushAppElm::HandlePush(WspPushMessage &message)
{
    bool taken = false;
    if (app)
        taken = app->HandlePush(message);
    else if (!starter.IsEmpty())
        SwpManager_log(5, "Automatic application launch not supported on this platform");
    SwpManager_log(5, "PushAppElm::HandlePush() Message was %s.", taken ? "accepted" : "rejected");
    return taken;
}

PushHandler::PushHandler(bool holdMessages) : m_hold(holdMessages)
{
    g_current = this;
}

PushHandler::~PushHandler()
{
    if (g_current == this)
        g_current = nullptr;
}

PushHandler *PushHandler::Current()
{
    return g_current;
}

bool PushHandler::RegisterPushApp(ByteString contentType, ByteString appId, PushApp *app)
{
    if (contentType.IsEmpty())
        contentType = ByteString("*");
    if (appId.IsEmpty())
        appId = ByteString("*");
    if (PushAppElm *e = FindPushAppElm(contentType, appId)) {
        if (e->app)
            return false;
        e->app = app;
        return true;
    }
    m_elements.push_back(PushAppElm{contentType, appId, app, ByteString()});
    return true;
}

bool PushHandler::RegisterPushAppStarter(ByteString contentType, ByteString appId, const ByteString &starter)
{
    if (contentType.IsEmpty())
        contentType = ByteString("*");
    if (appId.IsEmpty())
        appId = ByteString("*");
    PushAppElm *e = FindPushAppElm(contentType, appId);
    if (!e) {
        m_elements.push_back(PushAppElm{contentType, appId, nullptr, ByteString()});
        e = &m_elements.back();
    }
    e->starter = starter;
    return true;
}

void PushHandler::UnregisterPushApp(PushApp *app)
{
    for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
        if (it->app != app)
            continue;
        if (it->starter.IsEmpty())
            m_elements.erase(it);
        else
            it->app = nullptr;
        return;
    }
}

void PushHandler::UnregisterPushAppStarter(ByteString contentType, ByteString appId)
{
    if (contentType.IsEmpty())
        contentType = ByteString("*");
    if (appId.IsEmpty())
        appId = ByteString("*");
    for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
        if (it->contentType != contentType || it->appId != appId)
            continue;
        it->starter = ByteString();
        if (!it->app)
            m_elements.erase(it);
        return;
    }
}

PushAppElm *PushHandler::FindPushAppElm(const ByteString &contentType, const ByteString &appId)
{
    for (PushAppElm &e : m_elements)
        if (e.contentType == contentType && e.appId == appId)
            return &e;
    return nullptr;
}

PushAppElm *PushHandler::FindPushAppElm(PushApp *app)
{
    for (PushAppElm &e : m_elements)
        if (e.app == app)
            return &e;
    return nullptr;
}

void PushHandler::HoldPushMessages(bool hold)
{
    if (hold == m_hold)
        return;
    m_hold = hold;
    if (hold)
        return;
    while (!m_held.empty()) {
        WspPushMessage m = m_held.front();
        m_held.pop_front();
        HandlePush(m);
        SwpManager_log(5, "One push message dispatched");
    }
}

namespace {
// "a/b" gives "a/b", "a/*", "*"; the middle step only when something real follows the separator.
QList<ByteString> candidates(const ByteString &value, char separator)
{
    QList<ByteString> out;
    if (value.Data() != "*")
        out.append(value);
    const int at = value.Data().indexOf(separator);
    if (at >= 0) {
        const QByteArray rest = value.Data().mid(at + 1);
        if (!rest.isEmpty() && rest != "*")
            out.append(ByteString(value.Data().left(at + 1) + "*"));
    }
    out.append(ByteString("*"));
    return out;
}
}  // namespace

bool PushHandler::HandlePush(WspPushMessage &message)
{
    ByteString contentType = message.HeaderValue(ByteString("Content-Type"), true);
    if (contentType.IsEmpty())
        contentType = ByteString("*");
    ByteString appId = message.HeaderValue(ByteString("X-Wap-Application-Id"), true);
    if (appId.IsEmpty())
        appId = ByteString("*");

    if (contentType.Data() == "application/vnd.wap.slc") {
        QByteArray expected = "x-oma-dantrell:vexilo.ua";
        ZConfig cfg(Plat_fixedPath("/usr/setup/kelvo_vexilo.cfg"));
        const QString key = cfg.readEntry("ConnectPublicInfo", "WapPushID", QString());
        if (key.isEmpty()) {
            SwpManager_log(5, "WARNING 1: Not able to fetch key value from /usr/setup/kelvo_vexilo.cfg");
        } else {
            expected = key.toUtf8();
            SwpManager_log(5, "Key value = %s is fetched from /usr/setup/kelvo_vexilo.cfg", expected.constData());
        }
        if (appId.Data() == expected) {
            contentType = ByteString("application/vnd.wap.connectivity-wbxml");
            SwpManager_log(5, "The content_type is changed to \"application/vnd.wap.connectivity-wbxml\" for vexilo");
        }
    }
    if (m_hold) {
        m_held.push_back(WspPushMessage(message.Data()));
        SwpManager_log(5, "Push message temporarily held back");
        return true;
    }
    for (const ByteString &ct : candidates(contentType, '/')) {
        for (const ByteString &id : candidates(appId, ':')) {
            PushAppElm *e = FindPushAppElm(ct, id);
            if (e && e->HandlePush(message)) {
                SwpManager_log(5, "Push Message accepted by PushApplication.");
                return true;
            }
        }
    }
    SwpManager_log(5, "No matching PushApplication found. Aborting.");
    return false;
}
