// Byte-level work on messages: transfer encodings, character sets, RFC 2047 words, mapping.
#include "emailutil.h"
#include "hexdigit.h"
#include "base64.h"
#include "encodedword.h"
#include "quotedprintable.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QFileInfo>
#include <cerrno>

namespace {

enum { STAGE_SIZE = 32768 };


inline bool qpEscaped(unsigned char c) { return c <= 0x23 || c == 0x3D || c >= 0x7F; }

// Output to memory or to a file, through the staging buffer.
struct Sink {
    QByteArray *memory = nullptr;
    QFile *file = nullptr;
    char stage[STAGE_SIZE];
    int fill = 0;
    bool failed = false;

    // Bytes gather in the stage and reach the array or file a stage at a time: decoders put one
    // byte after another, and an append per byte costs more than the decoding.
    void put(const char *p, int n)
    {
        if (fill + n > STAGE_SIZE)
            flush();
        if (n > STAGE_SIZE) {
            if (memory)
                memory->append(p, n);
            else if (file && file->write(p, n) != n)
                failed = true;
            return;
        }
        std::memcpy(stage + fill, p, n);
        fill += n;
    }
    void put(char c)
    {
        if (fill == STAGE_SIZE)
            flush();
        stage[fill++] = c;
    }
    void flush()
    {
        if (fill == 0)
            return;
        if (memory)
            memory->append(stage, fill);
        else if (file && file->write(stage, fill) != fill)
            failed = true;
        fill = 0;
    }
    int finish()
    {
        flush();
        return failed ? -1 : 0;
    }
};

// Lines of 72 characters (54 bytes) end in CRLF when asked for, the last one too.
void b64Encode(const unsigned char *d, unsigned long n, int lines, Sink &out)
{
    enum { LINE_BYTES = 54 };
    char line[Plat_base64EncodedLength(LINE_BYTES)];
    for (unsigned long i = 0; i < n; i += LINE_BYTES) {
        const size_t piece = size_t(std::min<unsigned long>(LINE_BYTES, n - i));
        out.put(line, int(Plat_base64Encode(d + i, piece, line)));
        if (lines)
            out.put("\r\n", 2);
    }
}

// Decodes by the base64 symbols alone: line breaks, blanks and other bytes between them are
// skipped, so the length of the text (with or without its line breaks) never matters. "=" ends the
// data. A last group of two or three symbols without padding still holds whole bytes and gives
// them; a single symbol left over is a damaged text: everything whole is written and false returned.
// The text may come in pieces (the file form decodes a stage at a time): a group split between
// two pieces waits in the decoder.
enum { B64_RULES = PLAT_B64_PAD_ENDS | PLAT_B64_SHORT_TAIL };

// At most n / 4 * 3 + 3 bytes go to out; returns how many.
long b64Step(const char *text, long n, char *out, Plat_Base64Decoder &s)
{
    return long(Plat_base64Step(&s, reinterpret_cast<const uint8_t *>(text), size_t(n),
                                reinterpret_cast<uint8_t *>(out), size_t(n) / 4 * 3 + 3, nullptr));
}

// The bytes of a last, short group (at most two); false for a damaged text.
bool b64Finish(Plat_Base64Decoder &s, char *out, long &written)
{
    written = long(Plat_base64Finish(&s, reinterpret_cast<uint8_t *>(out)));
    return !s.damaged;
}

bool b64Decode(const char *text, long n, Sink &out)
{
    enum { CHUNK = STAGE_SIZE };
    std::unique_ptr<char[]> buffer(new char[CHUNK / 4 * 3 + 8]);
    Plat_Base64Decoder s;
    Plat_base64Begin(&s, B64_RULES);
    for (long i = 0; i < n && !s.ended; i += CHUNK)
        out.put(buffer.get(), int(b64Step(text + i, std::min(long(CHUNK), n - i), buffer.get(), s)));
    long tail = 0;
    const bool ok = b64Finish(s, buffer.get(), tail);
    out.put(buffer.get(), int(tail));
    return ok;
}

void qpEncode(const unsigned char *d, unsigned long n, int lines, Sink &out)
{
    int counter = 0;
    for (unsigned long i = 0; i < n; ++i) {
        unsigned char c = d[i];
        if (qpEscaped(c)) {
            char e[3] = {'=', Plat_hexChar(c >> 4), Plat_hexChar(c)};
            out.put(e, 3);
            counter += 3;
        } else {
            out.put(static_cast<char>(c));
            counter += 1;
        }
        if (lines && c != 0x0D && counter > 68) {
            out.put("=\r\n", 3);
            counter = 0;
        }
    }
    if (lines && counter)
        out.put("\r\n", 2);
}

// A damaged escape still gives a byte; nothing is dropped before a line end.
enum { QP_RULES = PLAT_QP_ANY_FOLLOWERS };

// Writes at most n bytes to out and returns how many. With used (a stage that more text follows),
// an "=" too near the end to read its two followers stops the stage there: *used says how far the
// text was read, and the next stage begins at that "=".
long qpDecodeTo(const char *t, long n, char *out, long *used = nullptr)
{
    size_t read = 0;
    const size_t made = Plat_qpDecode(reinterpret_cast<const uint8_t *>(t), size_t(n), reinterpret_cast<uint8_t *>(out),
                                      size_t(n), QP_RULES, !used, &read);
    if (used)
        *used = long(read);
    return long(made);
}

void qpDecode(const char *t, long n, Sink &out)
{
    enum { CHUNK = STAGE_SIZE - 4 };
    std::unique_ptr<char[]> buffer(new char[CHUNK + 4]);
    long i = 0;
    while (i < n) {
        const long end = std::min(n, i + long(CHUNK));
        // An escape or soft break is never cut: a stage that more text follows stops before an "="
        // whose followers lie beyond it (found by reading, so "=" as a follower is not taken for one).
        long used = end - i;
        out.put(buffer.get(), int(qpDecodeTo(t + i, end - i, buffer.get(), end < n ? &used : nullptr)));
        i += used;
    }
}

QTextCodec *codecFor(int charset)
{
    const char *const *names = nullptr;
    static const char *const utf8[] = {"UTF-8", nullptr};
    static const char *const gbk[] = {"GBK", "GB18030", nullptr};
    static const char *const big5[] = {"BIG5", "Big5", nullptr};
    static const char *const thai[] = {"ISO 8859-11", "ISO-8859-11", "TIS-620", nullptr};
    static const char *const cp874[] = {"CP 874", "windows-874", "CP874", "TIS-620", nullptr};
    switch (charset) {
    case 4: names = utf8; break;
    case 5: case 6: names = gbk; break;
    case 7: names = big5; break;
    case 8: case 9: names = thai; break;
    case 10: names = cp874; break;
    default: return nullptr;
    }
    for (; *names; ++names)
        if (QTextCodec *c = QTextCodec::codecForName(*names))
            return c;
    return nullptr;
}

// GB2312 and GBK text, and GB18030 (also numbered as GBK), read with the GB18030 table, which
// holds both and gives the standard character where the GBK table has one of its private ones
// (A2E3 is the euro sign, not U+E76C). The one-byte euro sign 0x80 of the GBK code page, which
// GB18030 lacks, is kept.
QString decodeGb(const QByteArray &bytes)
{
    QTextCodec *gb18030 = QTextCodec::codecForName("GB18030");
    if (!gb18030)
        return codecFor(EMAIL_CHARSET_GBK) ? codecFor(EMAIL_CHARSET_GBK)->toUnicode(bytes) : QString::fromLatin1(bytes);
    QString out;
    const int n = bytes.size();
    int run = 0;
    for (int i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        int len = 1;
        if (c >= 0x81 && c <= 0xFE && i + 1 < n) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            len = (d >= 0x30 && d <= 0x39) ? 4 : 2;
        }
        if (c == 0x80) {
            out += gb18030->toUnicode(bytes.constData() + run, i - run);
            out += QChar(0x20AC);
            run = i + 1;
        }
        i = std::min(n, i + len);
    }
    out += gb18030->toUnicode(bytes.constData() + run, n - run);
    return out;
}

// Decoded into one buffer sized for the longest result and cut to what was written; a result much
// shorter than its buffer (a text of many escapes or blanks) gives the rest back.
QByteArray sizedResult(QByteArray &r, long written)
{
    r.resize(int(written));
    if (r.capacity() > 2 * r.size() + 4096)
        r.squeeze();
    return r;
}

QByteArray decB64Bytes(const char *text, long n, bool *complete)
{
    QByteArray r(int(n / 4 * 3 + 3), Qt::Uninitialized);
    Plat_Base64Decoder s;
    Plat_base64Begin(&s, B64_RULES);
    long written = b64Step(text, n, r.data(), s);
    long tail = 0;
    *complete = b64Finish(s, r.data() + written, tail);
    return sizedResult(r, written + tail);
}

QByteArray decQpBytes(const char *text, long n)
{
    QByteArray r(int(n), Qt::Uninitialized);
    return sizedResult(r, qpDecodeTo(text, n, r.data()));
}

} // namespace

QByteArray EMAIL_Util::encB64(const char *data, unsigned long length, int lines)
{
    QByteArray r;
    if (!data)
        return r;
    Sink s;
    s.memory = &r;
    r.reserve(int(length / 3 * 4 + length / 38 + 8));
    b64Encode(reinterpret_cast<const unsigned char *>(data), length, lines, s);
    s.flush();
    return r;
}

int EMAIL_Util::encB64(const char *data, unsigned long length, QFile *out, int lines)
{
    auto s = std::make_unique<Sink>();
    s->file = out;
    if (data)
        b64Encode(reinterpret_cast<const unsigned char *>(data), length, lines, *s);
    return s->finish();
}

QByteArray EMAIL_Util::decB64(const char *text, unsigned long *length, bool *complete)
{
    QByteArray r;
    bool ok = true;
    if (text && *text)
        r = decB64Bytes(text, long(std::strlen(text)), &ok);
    if (length)
        *length = r.size();
    if (complete)
        *complete = ok;
    return r;
}

int EMAIL_Util::decB64(const char *text, int length, QFile *out)
{
    auto s = std::make_unique<Sink>();
    s->file = out;
    bool ok = text ? b64Decode(text, length, *s) : true;
    int r = s->finish();
    return ok ? r : -1;
}

QByteArray EMAIL_Util::encQp(const char *data, unsigned long length, int lines)
{
    QByteArray r;
    if (!data)
        return r;
    Sink s;
    s.memory = &r;
    qpEncode(reinterpret_cast<const unsigned char *>(data), length, lines, s);
    s.flush();
    return r;
}

int EMAIL_Util::encQp(const char *data, unsigned long length, QFile *out, int lines)
{
    auto s = std::make_unique<Sink>();
    s->file = out;
    if (data)
        qpEncode(reinterpret_cast<const unsigned char *>(data), length, lines, *s);
    return s->finish();
}

QByteArray EMAIL_Util::decQp(const char *text, unsigned long *length)
{
    QByteArray r;
    if (text)
        r = decQpBytes(text, long(std::strlen(text)));
    if (length)
        *length = r.size();
    return r;
}

int EMAIL_Util::decQp(const char *text, int length, QFile *out)
{
    auto s = std::make_unique<Sink>();
    s->file = out;
    if (text)
        qpDecode(text, length, *s);
    return s->finish();
}

int EMAIL_Util::textLength(const char *data, int size)
{
    if (!data || size <= 0)
        return 0;
    const void *nul = std::memchr(data, 0, size_t(size));
    return nul ? int(static_cast<const char *>(nul) - data) : size;
}

QByteArray EMAIL_Util::asText(const QByteArray &bytes)
{
    const int n = textLength(bytes.constData(), bytes.size());
    // A window on someone else's bytes (capacity 0) is copied, never shared.
    if (n == bytes.size() && bytes.capacity() >= n)
        return bytes;
    return QByteArray(bytes.constData(), n);
}

int EMAIL_Util::writeFile(QFile *file, char *buffer, int &fill, int limit)
{
    if (fill < limit)
        return 0;
    if (file->write(buffer, fill) != fill)
        return -1;
    fill = 0;
    return 0;
}

int EMAIL_Util::writeRawData(const char *data, int length, QFile *file)
{
    for (int done = 0; done < length;) {
        int n = std::min(length - done, static_cast<int>(STAGE_SIZE));
        if (file->write(data + done, n) != n)
            return -1;
        done += n;
    }
    return 0;
}

int EMAIL_Util::encWithCTE(const char *data, int length, QFile *file, int cte)
{
    if (cte == EMAIL_CTE_QP)
        return encQp(data, length, file, 1);
    if (cte == EMAIL_CTE_BASE64)
        return encB64(data, length, file, 1);
    return writeRawData(data, length, file);
}

void EMAIL_Util::encWithCTE(const QByteArray &in, QByteArray &out, int cte)
{
    if (cte == EMAIL_CTE_QP)
        out = encQp(in.constData(), in.size(), 1);
    else if (cte == EMAIL_CTE_BASE64)
        out = encB64(in.constData(), in.size(), 1);
    else
        out = in;
}

int EMAIL_Util::decFromCTE(const char *data, int length, QFile *file, int cte)
{
    if (cte == EMAIL_CTE_QP)
        return decQp(data, length, file);
    if (cte == EMAIL_CTE_BASE64)
        return decB64(data, length, file);
    return writeRawData(data, length, file);
}

void EMAIL_Util::decFromCTE(const QCString &in, QByteArray &out, int cte)
{
    // The text ends at its first NUL, as it always has; the length is known, so no strlen.
    const char *text = in.constData();
    const long n = EMAIL_Util::textLength(text, in.size());
    bool complete = true;
    if (cte == EMAIL_CTE_QP)
        out = n ? decQpBytes(text, n) : QByteArray();
    else if (cte == EMAIL_CTE_BASE64)
        out = n ? decB64Bytes(text, n, &complete) : QByteArray();
    else
        out = asText(in);
}

void EMAIL_Util::encWithCharset(QCString &out, const QString &text, int charset)
{
    if (charset == EMAIL_CHARSET_UTF7)
        return;
    if (QTextCodec *c = codecFor(charset))
        out = c->fromUnicode(text);
    else
        out = text.toLatin1();
}

void EMAIL_Util::decFromCharset(const QByteArray &bytes, QString &out, int charset)
{
    if (bytes.isEmpty())
        return;
    if (charset == EMAIL_CHARSET_UTF7) {
        UTF7ToUCS2(bytes.constData(), bytes.size(), out);
        return;
    }
    if (charset == EMAIL_CHARSET_GB2312 || charset == EMAIL_CHARSET_GBK) {
        out = decodeGb(bytes);
        return;
    }
    if (QTextCodec *c = codecFor(charset)) {
        out = c->toUnicode(bytes);
        return;
    }
    out = QString::fromLatin1(bytes.constData(), textLength(bytes.constData(), bytes.size()));
}

int EMAIL_Util::UTF7ToUCS2(const char *text, unsigned length, QString &out)
{
    if (!text || length == 0)
        return 0;
    out.clear();
    bool shifted = false;
    bool justEntered = false;
    unsigned bits = 0;
    int nbits = 0;
    for (unsigned i = 0; i < length; ++i) {
        unsigned char c = text[i];
        if (c >= 0x80) {
            out += QChar(0xFFFD);
            shifted = false;
            nbits = 0;
            continue;
        }
        if (!shifted) {
            if (c == '+') {
                shifted = true;
                justEntered = true;
                bits = 0;
                nbits = 0;
            } else {
                out += QChar(c);
            }
            continue;
        }
        if (justEntered && c == '-') {
            out += QChar('+');
            shifted = false;
            justEntered = false;
            continue;
        }
        justEntered = false;
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        if (v < 0) {
            shifted = false;
            nbits = 0;
            if (c != '-')
                out += QChar(c);
            continue;
        }
        bits = (bits << 6) | v;
        nbits += 6;
        if (nbits >= 16) {
            nbits -= 16;
            out += QChar(static_cast<ushort>((bits >> nbits) & 0xFFFF));
            bits &= (1u << nbits) - 1;
        }
    }
    return 1;
}

namespace {
const char *label2047(int charset)
{
    switch (charset) {
    case 4: return "utf-8?";
    case 5: return "gb2312?";
    case 6: return "gbk?";
    case 7: return "big5?";
    case 8: return "tis620?";
    case 9: return "iso8859-11?";
    case 10: return "windows-874?";
    default: return "iso-8859-1?";
    }
}
} // namespace

void EMAIL_Util::encode_2047_String(const QString &text, int charset, QCString &out)
{
    int wide = 0;
    for (QChar ch : text)
        if (ch.unicode() > 128)
            ++wide;
    if (!wide) {
        out = text.toLatin1();
        return;
    }
    QByteArray label = label2047(charset);
    int limit = 66 - label.size();
    int pos = 0;
    while (pos < text.size()) {
        int rest = text.size() - pos;
        int n = rest;
        QCString word;
        for (; n > 0; n /= 2) {
            word.clear();
            encode_2047_String_Aux(text.mid(pos, n), charset, EMAIL_CTE_BASE64, word);
            if (word.size() <= limit)
                break;
        }
        if (n == 0) {   // a single character that does not fit still goes out, alone
            n = 1;
            word.clear();
            encode_2047_String_Aux(text.mid(pos, 1), charset, EMAIL_CTE_BASE64, word);
        }
        out += "=?" + label + "b?" + word + (n == rest ? "?=" : "?=\r\n\t");
        pos += n;
    }
}

void EMAIL_Util::encode_2047_String_Aux(const QString &piece, int charset, int cte, QCString &out)
{
    if (piece.isEmpty())
        return;
    QCString bytes;
    encWithCharset(bytes, piece, charset);
    out = cte == EMAIL_CTE_BASE64 ? encB64(bytes.constData(), bytes.size(), 0) : encQp(bytes.constData(), bytes.size(), 0);
}

void EMAIL_Util::encode_2047_Address(const QString &list, int charset, QCString &out)
{
    const QStringList entries = list.split(',', Qt::SkipEmptyParts);
    for (const QString &e : entries) {
        QCString piece;
        int lt = e.lastIndexOf('<');
        if (lt <= 0) {
            piece = e.toLatin1();
        } else {
            encode_2047_String(e.left(lt), charset, piece);
            piece += e.mid(lt).toLatin1();
        }
        if (out.isEmpty())
            out = piece;
        else
            out += "," + piece;
    }
}

// The numbered charsets go through their own conversions; any other name the text converters
// know (iso-8859-2, koi8-r, windows-1251, ...) is decoded with its own table, and only a name no
// converter knows falls back to Latin-1.
static void decodeNamedCharset(const QByteArray &bytes, const QCString &name, int charset, QString &out)
{
    if (bytes.isEmpty())
        return;
    static const char *const numbered[] = {"us-ascii", "ascii", "iso-8859-1", "latin1", "utf-7", "utf-8",
                                           "gb2312", "gbk", "gb18030", "big5", "tis620", "tis-620",
                                           "iso-8859-11", "windows-874"};
    const QCString lower = name.toLower();
    bool own = false;
    for (const char *n : numbered)
        own = own || lower == n;
    if (!own && !lower.isEmpty()) {
        if (QTextCodec *c = QTextCodec::codecForName(lower)) {
            out = c->toUnicode(bytes);
            return;
        }
    }
    EMAIL_Util::decFromCharset(bytes, out, charset);
}

// Words anywhere in the value, in any shape between their "?"; CR and LF outside them go, "_" in
// Q text is "=20" to the quoted-printable decoder, and a letter other than B or Q gives no bytes.
static const Plat_WordRules kWordRules = {PLAT_EW_DROP_LINE_ENDS | PLAT_EW_UNDERSCORE_ESCAPE, B64_RULES, QP_RULES};

static void decodeWord(Plat_HeaderPiece word, QString &out)
{
    // RFC 2231 lets a language follow the charset name after "*".
    QCString charsetName = QCString(word.charset, int(word.charsetLength)).trimmed();
    if (charsetName.contains('*'))
        charsetName = charsetName.left(charsetName.indexOf('*'));
    // The encoded text is read as a C string: it ends at a NUL.
    if (const void *nul = std::memchr(word.text, 0, word.length))
        word.length = size_t(static_cast<const char *>(nul) - word.text);
    QByteArray bytes(int(Plat_encodedWordRoom(word.length)), Qt::Uninitialized);
    bytes.resize(int(Plat_encodedWordDecode(&word, &kWordRules, reinterpret_cast<uint8_t *>(bytes.data()))));
    decodeNamedCharset(bytes, charsetName, EMAIL_Util::charsetStrToEnum(charsetName), out);
}

void EMAIL_Util::decode_2047_String(const QCString &in, QString &out, int hint)
{
    if (!in.contains("=?")) {
        decFromCharset(in, out, hint ? hint : EMAIL_CHARSET_GB2312);
        return;
    }
    // Text outside the words is Latin-1; the hint is for values without any.
    Plat_HeaderReader reader;
    Plat_headerBegin(&reader, in.constData(), size_t(in.size()), kWordRules.words);
    Plat_HeaderPiece piece;
    while (Plat_headerNext(&reader, &piece)) {
        if (!piece.charset) {
            out += QString::fromLatin1(piece.text, int(piece.length));
            continue;
        }
        QString text;
        decodeWord(piece, text);
        out += text;
    }
}

void EMAIL_Util::decode_2047_String_Aux(const QCString &word, QString &out, int hint)
{
    if (word.isEmpty())
        return;
    int start = word.indexOf("=?");
    if (start < 0) {
        decFromCharset(word, out, hint ? hint : EMAIL_CHARSET_GB2312);
        return;
    }
    Plat_HeaderPiece piece;
    size_t end = 0;
    if (Plat_encodedWordAt(word.constData() + start, size_t(word.size() - start), kWordRules.words, &piece, &end))
        decodeWord(piece, out);
}

int EMAIL_Util::guessRightCTE(const char *data, int length)
{
    if (!data)
        return EMAIL_CTE_QP;
    int n = std::min(length, 4096);
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (qpEscaped(static_cast<unsigned char>(data[i])))
            ++count;
    return count > 0.1 * n ? EMAIL_CTE_BASE64 : EMAIL_CTE_QP;
}

QList<QCString> EMAIL_Util::split(const QCString &sep, const QCString &text, bool strip)
{
    QList<QCString> pieces;
    if (sep.isEmpty())
        return pieces;
    int from = 0;
    int at;
    while ((at = text.indexOf(sep, from)) >= 0) {
        QCString piece = text.mid(from, at - from);
        if (!piece.isEmpty())
            pieces.append(piece);
        from = at + sep.size();
    }
    QCString last = text.mid(from);
    if (!last.isEmpty())
        pieces.append(strip ? last.trimmed() : last);
    return pieces;
}

void EMAIL_Util::split(const QCString &sep, const QCString &text, QCString &left, QCString &right, bool strip)
{
    if (text.isEmpty())
        return;
    int at = sep.isEmpty() ? -1 : text.indexOf(sep);
    if (at < 0) {
        left = strip ? text.trimmed() : text;
        return;
    }
    left = text.left(at);
    right = text.mid(at + sep.size());
    if (strip) {
        left = left.trimmed();
        right = right.trimmed();
    }
}

void EMAIL_Util::stripChar(char c, const QCString &in, QCString &out)
{
    if (in.size() < 3)
        return;
    int i = 0;
    while (i < in.size() && in[i] == c)
        ++i;
    if (i == in.size())
        i = 0;
    int j = in.size() - 1;
    while (j > i && in[j] == c)
        --j;
    out = j > i ? in.mid(i, j - i + 1) : in.mid(i);
}

QString EMAIL_Util::getDispNum(int n)
{
    return (n <= 9 ? QString("0") : QString()) + QString::number(n);
}

QString EMAIL_Util::convertTimeFormat(unsigned long seconds)
{
    if (seconds == 0)
        return QString();
    QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds));
    int h = t.time().hour();
    QString marker = h <= 12 ? " am " : " pm ";
    if (h > 12)
        h -= 12;
    return getDispNum(h) + ":" + getDispNum(t.time().minute()) + marker + getDispNum(t.date().month()) + "/"
         + getDispNum(t.date().day());
}

// Message files are only ever read through the mapping: opened read-only and mapped private.
int EMAIL_Util::openBuffer(const QString &path, FILE *&file, char *&mapping, int &length)
{
    FILE *f = std::fopen(path.toLocal8Bit().constData(), "re");
    if (!f)
        return -1;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size > 0x7fffffff) {
        std::fclose(f);
        return -1;
    }
    void *m = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fileno(f), 0);
    if (m == MAP_FAILED) {
        std::fclose(f);
        return -1;
    }
    file = f;
    mapping = static_cast<char *>(m);
    length = static_cast<int>(st.st_size);
    return 0;
}

void EMAIL_Util::closeBuffer(FILE *&file, char *&mapping, int length)
{
    if (mapping)
        munmap(mapping, length);
    if (file)
        std::fclose(file);
    mapping = nullptr;
    file = nullptr;
}

int EMAIL_Util::checkFreeSpace(const QString &targetFile, qint64 bytes)
{
    QString dir = QFileInfo(targetFile).absolutePath();
    struct statvfs st;
    if (statvfs(QFile::encodeName(dir).constData(), &st) != 0)
        return EIO;
    qint64 free = static_cast<qint64>(st.f_frsize ? st.f_frsize : st.f_bsize) * static_cast<qint64>(st.f_bavail);
    return free > bytes ? 0 : ENOSPC;
}
