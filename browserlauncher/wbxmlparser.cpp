#include "wbxmlparser.h"

#include <QString>

#include <string.h>

namespace {

enum { DOC_SI = 5, DOC_SL = 6, DOC_CO = 7, MAX_DEPTH = 16 };

struct Attr {
    int token;
    const char *name;
    const char *value;  // prefix of the value the token gives
};

const char *const kSiTags[] = {"si", "indication", "info", "item"};
const Attr kSiAttrs[] = {{0x05, "action", "signal-none"}, {0x06, "action", "signal-low"},
                         {0x07, "action", "signal-medium"}, {0x08, "action", "signal-high"},
                         {0x09, "action", "delete"}, {0x0A, "created", ""}, {0x0B, "href", ""},
                         {0x0C, "href", "http://"}, {0x0D, "href", "http://www."}, {0x0E, "href", "https://"},
                         {0x0F, "href", "https://www."}, {0x10, "si-expires", ""}, {0x11, "si-id", ""},
                         {0x12, "class", ""}};
const char *const kSlTags[] = {"sl"};
const Attr kSlAttrs[] = {{0x05, "action", "execute-low"}, {0x06, "action", "execute-high"},
                         {0x07, "action", "cache"}, {0x08, "href", ""}, {0x09, "href", "http://"},
                         {0x0A, "href", "http://www."}, {0x0B, "href", "https://"}, {0x0C, "href", "https://www."}};
const char *const kCoTags[] = {"co", "invalidate-object", "invalidate-service"};
const Attr kCoAttrs[] = {{0x05, "uri", ""}, {0x06, "uri", "http://"}, {0x07, "uri", "http://www."},
                         {0x08, "uri", "https://"}, {0x09, "uri", "https://www."}};
// Attribute value tokens shared by the three documents.
const char *const kValues[] = {".com/", ".edu/", ".net/", ".org/"};

const char *const kPublicIds[] = {"-//WAPFORUM//DTD SI 1.0//EN", "-//WAPFORUM//DTD SL 1.0//EN",
                                  "-//WAPFORUM//DTD CO 1.0//EN"};

struct Decoder {
    const unsigned char *p = nullptr, *end = nullptr;
    QByteArray out;
    int room = 0;
    int doc = 0;
    int charset = 106;
    QByteArray strtbl;
    int error = WBXML_OK;

    bool fail(int e)
    {
        if (error == WBXML_OK)
            error = e;
        return false;
    }
    bool byte(unsigned &b)
    {
        if (p >= end)
            return fail(WBXML_ERR_TRUNCATED);
        b = *p++;
        return true;
    }
    bool mbu32(uint32_t &v)
    {
        v = 0;
        for (int i = 0; i < 5; ++i) {
            unsigned b;
            if (!byte(b))
                return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return fail(WBXML_ERR_BAD_TOKEN);
    }
    bool emit(const QByteArray &s)
    {
        if (out.size() + s.size() > room)
            return fail(WBXML_ERR_TOO_LARGE);
        out += s;
        return true;
    }
    // Inline text in the document's character set, as UTF-8.
    QByteArray toUtf8(const QByteArray &raw) const
    {
        if (charset != 4)
            return raw;
        QByteArray u;
        for (char c : raw) {
            const unsigned char b = uint8_t(c);
            if (b < 0x80) {
                u += c;
            } else {
                u += char(0xC0 | (b >> 6));
                u += char(0x80 | (b & 0x3F));
            }
        }
        return u;
    }
    bool inlineString(QByteArray &s)
    {
        const unsigned char *nul = static_cast<const unsigned char *>(memchr(p, 0, size_t(end - p)));
        if (!nul)
            return fail(WBXML_ERR_TRUNCATED);
        s = toUtf8(QByteArray(reinterpret_cast<const char *>(p), int(nul - p)));
        p = nul + 1;
        return true;
    }
    bool tableString(QByteArray &s)
    {
        uint32_t at;
        if (!mbu32(at))
            return false;
        if (at >= uint32_t(strtbl.size()))
            return fail(WBXML_ERR_BAD_TOKEN);
        const int nul = strtbl.indexOf('\0', int(at));
        s = toUtf8(strtbl.mid(int(at), nul < 0 ? -1 : nul - int(at)));
        return true;
    }
    static QByteArray escape(const QByteArray &s, bool attribute)
    {
        QByteArray o;
        for (char c : s) {
            switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"':
                if (attribute) {
                    o += "&quot;";
                    break;
                }
                o += c;
                break;
            default: o += c;
            }
        }
        return o;
    }
    // SI dates travel as packed decimal digits, trailing zero bytes left out.
    static QByteArray dateText(const QByteArray &opaque)
    {
        unsigned char d[7] = {0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < opaque.size() && i < 7; ++i)
            d[i] = uint8_t(opaque[i]);
        char buf[32];
        snprintf(buf, sizeof buf, "%02x%02x-%02x-%02xT%02x:%02x:%02xZ", d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
        return buf;
    }

    // A tag's name on the current document's page.
    bool tagName(unsigned id, QByteArray &name)
    {
        const char *const *tags = doc == DOC_SI ? kSiTags : doc == DOC_SL ? kSlTags : kCoTags;
        const unsigned count = doc == DOC_SI ? 4 : doc == DOC_SL ? 1 : 3;
        if (id < 5 || id - 5 >= count)
            return fail(WBXML_ERR_BAD_TOKEN);
        name = tags[id - 5];
        return true;
    }
    const Attr *attrStart(unsigned token) const
    {
        const Attr *table = doc == DOC_SI ? kSiAttrs : doc == DOC_SL ? kSlAttrs : kCoAttrs;
        const size_t n = doc == DOC_SI ? sizeof kSiAttrs / sizeof *kSiAttrs
                       : doc == DOC_SL ? sizeof kSlAttrs / sizeof *kSlAttrs
                                       : sizeof kCoAttrs / sizeof *kCoAttrs;
        for (size_t i = 0; i < n; ++i)
            if (unsigned(table[i].token) == token)
                return &table[i];
        return nullptr;
    }

    // Shared by attribute values and content: the tokens for strings and entities.
    // handled false when the token is none of them.
    bool stringToken(unsigned t, QByteArray &text, bool &handled)
    {
        handled = true;
        QByteArray s;
        uint32_t v;
        switch (t) {
        case 0x03:
            return inlineString(s) && (text += s, true);
        case 0x83:
            return tableString(s) && (text += s, true);
        case 0x02:
            if (!mbu32(v))
                return false;
            if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
                return fail(WBXML_ERR_BAD_TOKEN);
            text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&v), 1).toUtf8();
            return true;
        default:
            handled = false;
            return true;
        }
    }

    bool attributes(QByteArray &tagText)
    {
        const Attr *current = nullptr;
        QByteArray value;
        auto flush = [&]() {
            if (current)
                tagText += " " + QByteArray(current->name) + "=\"" + escape(value, true) + "\"";
            current = nullptr;
            value.clear();
        };
        for (;;) {
            unsigned t;
            if (!byte(t))
                return false;
            if (t == 0x01) {
                flush();
                return true;
            }
            if (t == 0x00) {  // SWITCH_PAGE: only page 0 exists
                unsigned page;
                if (!byte(page) || page != 0)
                    return fail(WBXML_ERR_BAD_TOKEN);
                continue;
            }
            if (t < 0x80) {
                bool handled;
                if (current && !stringToken(t, value, handled))
                    return false;
                if (current && handled)
                    continue;
                if (t == 0x04 || t < 0x05)
                    return fail(WBXML_ERR_BAD_TOKEN);
                flush();
                current = attrStart(t);
                if (!current)
                    return fail(WBXML_ERR_BAD_TOKEN);
                value = current->value;
                continue;
            }
            if (!current)
                return fail(WBXML_ERR_BAD_TOKEN);
            bool handled;
            if (!stringToken(t, value, handled))
                return false;
            if (handled)
                continue;
            if (t == 0xC3) {  // OPAQUE: the SI dates
                uint32_t len;
                if (!mbu32(len))
                    return false;
                if (len > uint32_t(end - p))
                    return fail(WBXML_ERR_TRUNCATED);
                QByteArray raw(reinterpret_cast<const char *>(p), int(len));
                p += len;
                if (doc == DOC_SI && (strcmp(current->name, "created") == 0 || strcmp(current->name, "si-expires") == 0))
                    value += dateText(raw);
                else
                    return fail(WBXML_ERR_BAD_TOKEN);
                continue;
            }
            if (t >= 0x85 && t <= 0x88) {
                value += kValues[t - 0x85];
                continue;
            }
            return fail(WBXML_ERR_BAD_TOKEN);
        }
    }

    bool element(unsigned t, int depth)
    {
        if (depth > MAX_DEPTH)
            return fail(WBXML_ERR_TOO_DEEP);
        QByteArray name;
        if (!tagName(t & 0x3F, name))
            return false;
        QByteArray open = "<" + name;
        if ((t & 0x80) && !attributes(open))
            return false;
        if (!(t & 0x40))
            return emit(open + "/>");
        if (!emit(open + ">"))
            return false;
        for (;;) {
            unsigned c;
            if (!byte(c))
                return false;
            if (c == 0x01)
                return emit("</" + name + ">");
            if (c == 0x00) {
                unsigned page;
                if (!byte(page) || page != 0)
                    return fail(WBXML_ERR_BAD_TOKEN);
                continue;
            }
            QByteArray text;
            bool handled;
            if (!stringToken(c, text, handled))
                return false;
            if (handled) {
                if (!emit(escape(text, false)))
                    return false;
                continue;
            }
            if (c == 0xC3) {  // opaque content carries nothing these documents use
                uint32_t len;
                if (!mbu32(len))
                    return false;
                if (len > uint32_t(end - p))
                    return fail(WBXML_ERR_TRUNCATED);
                p += len;
                continue;
            }
            // Every global token has a code below 5 in its low six bits; the rest are tags.
            if ((c & 0x3F) >= 5) {
                if (!element(c, depth + 1))
                    return false;
                continue;
            }
            return fail(WBXML_ERR_BAD_TOKEN);
        }
    }

    int run()
    {
        unsigned version;
        uint32_t publicId, charsetMib, tableLength;
        if (!byte(version) || !mbu32(publicId))
            return error;
        uint32_t publicIdIndex = 0;
        const bool idInTable = publicId == 0;
        if (idInTable && !mbu32(publicIdIndex))
            return error;
        if (version >= 1 && !mbu32(charsetMib))
            return error;
        if (version < 1)
            charsetMib = 106;
        charset = int(charsetMib);
        if (!mbu32(tableLength))
            return error;
        if (tableLength > uint32_t(end - p))
            return WBXML_ERR_TRUNCATED;
        strtbl = QByteArray(reinterpret_cast<const char *>(p), int(tableLength));
        p += tableLength;
        if (idInTable) {
            if (publicIdIndex >= tableLength)
                return WBXML_ERR_UNKNOWN_DOC;
            const QByteArray id = strtbl.mid(int(publicIdIndex), strtbl.indexOf('\0', int(publicIdIndex)) - int(publicIdIndex));
            for (int i = 0; i < 3; ++i)
                if (id == kPublicIds[i])
                    publicId = uint32_t(DOC_SI + i);
        }
        if (publicId < DOC_SI || publicId > DOC_CO)
            return WBXML_ERR_UNKNOWN_DOC;
        doc = int(publicId);
        if (!emit("<?xml version=\"1.0\"?>"))
            return error;
        unsigned t;
        if (!byte(t))
            return error;
        if (t == 0x00) {
            unsigned page;
            if (!byte(page) || page != 0 || !byte(t))
                return error != WBXML_OK ? error : WBXML_ERR_BAD_TOKEN;
        }
        if ((t & 0x3F) < 5)
            return WBXML_ERR_BAD_TOKEN;
        if (!element(t, 0))
            return error;
        return WBXML_OK;
    }
};
}  // namespace

int WBXML_Parser::Init()
{
    m_ready = true;
    return WBXML_OK;
}

int WBXML_Parser::Parse(char *output, int *outputLength, const unsigned char **input, const unsigned char *end, int)
{
    if (!m_ready)
        return WBXML_ERR_NOT_READY;
    if (!output || !outputLength || !input || !*input || end < *input)
        return WBXML_ERR_TRUNCATED;
    Decoder d;
    d.p = *input;
    d.end = end;
    d.room = *outputLength;
    const int r = d.run();
    if (r != WBXML_OK)
        return r;
    memcpy(output, d.out.constData(), size_t(d.out.size()));
    *outputLength = d.out.size();
    *input = d.p;
    return WBXML_OK;
}

int WBXML_Parser::Decode(const QByteArray &wbxml, QByteArray &xml, int room)
{
    WBXML_Parser parser;
    if (int r = parser.Init())
        return r;
    QByteArray out(room, '\0');
    int length = room;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(wbxml.constData());
    const int r = parser.Parse(out.data(), &length, &in, in + wbxml.size(), 0);
    if (r != WBXML_OK)
        return r;
    xml = out.left(length);
    return WBXML_OK;
}
