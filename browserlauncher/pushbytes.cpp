#include "pushbytes.h"

#include "atomicfile.h"

#include <QFile>

#include <algorithm>

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {
bool matchesAt(const QByteArray &d, int at, const QByteArray &needle, bool cs)
{
    const char *p = d.constData() + at;
    return cs ? memcmp(p, needle.constData(), size_t(needle.size())) == 0
              : strncasecmp(p, needle.constData(), size_t(needle.size())) == 0;
}
} // namespace

int PushBytes_find(const QByteArray &d, const QByteArray &needle, int from, bool cs)
{
    from = PushBytes_position(from, d.size());
    if (needle.isEmpty())
        return 0;
    for (int at = from; at + needle.size() <= d.size(); ++at)
        if (matchesAt(d, at, needle, cs))
            return at;
    return d.size();
}

int PushBytes_findRev(const QByteArray &d, const QByteArray &needle, int from, bool cs)
{
    from = PushBytes_position(from, d.size());
    if (needle.isEmpty() || needle.size() > d.size())
        return d.size();
    for (int at = std::min(from + 1, d.size()) - needle.size(); at >= 0; --at)
        if (matchesAt(d, at, needle, cs))
            return at;
    return d.size();
}

int PushBytes_count(const QByteArray &d, const QByteArray &needle, bool cs)
{
    if (needle.isEmpty())
        return 0;
    int n = 0;
    for (int at = PushBytes_find(d, needle, 0, cs); at < d.size(); at = PushBytes_find(d, needle, at + needle.size(), cs))
        ++n;
    return n;
}

bool PushBytes_endsWith(const QByteArray &d, const QByteArray &needle, bool cs)
{
    if (needle.isEmpty())
        return true;
    return needle.size() <= d.size() && matchesAt(d, d.size() - needle.size(), needle, cs);
}

void PushBytes_replace(QByteArray &d, int pos, int n, const QByteArray &with)
{
    if (pos >= d.size()) {
        d.append(with);
        return;
    }
    n = std::max(0, std::min(n, d.size() - pos));
    d.replace(pos, n, with);
}

void PushBytes_replaceAll(QByteArray &d, const QByteArray &needle, const QByteArray &with, bool cs)
{
    if (needle.isEmpty())
        return;
    for (int at = PushBytes_find(d, needle, 0, cs); at < d.size(); at = PushBytes_find(d, needle, at + with.size(), cs)) {
        d.replace(at, needle.size(), with);
        if (at + with.size() >= d.size())
            break;
    }
}

int PushBytes_compare(const QByteArray &a, const QByteArray &b, bool cs, bool text)
{
    if (text)
        return cs ? strcmp(a.constData(), b.constData()) : strcasecmp(a.constData(), b.constData());
    const int n = std::min(a.size(), b.size());
    const int c = n ? memcmp(a.constData(), b.constData(), size_t(n)) : 0;
    return c ? c : (a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0);
}

void ByteBuffer::Assign(const uint8_t *bytes, int length)
{
    if (!bytes || length <= 0)
        m_d.clear();
    else
        m_d = QByteArray(reinterpret_cast<const char *>(bytes), length);
}

void ByteBuffer::Truncate(int pos)
{
    pos = Position(pos);
    if (pos < Length())
        m_d.truncate(pos);
}

ByteBuffer ByteBuffer::Mid(int pos, int n) const
{
    pos = Position(pos);
    if (n <= 0 || pos >= Length())
        return ByteBuffer();
    return ByteBuffer(pos == 0 && n >= Length() ? m_d : m_d.mid(pos, n));
}

void ByteBuffer::Insert(int pos, const uint8_t *bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    pos = Position(pos);
    if (pos > Length())
        pos = Length();
    m_d.insert(pos, reinterpret_cast<const char *>(bytes), length);
}

void ByteBuffer::Remove(int pos, int n)
{
    pos = Position(pos);
    if (pos >= Length() || n <= 0)
        return;
    m_d.remove(pos, n);
}

int ByteBuffer::Find(const ByteBuffer &needle, int from) const
{
    return PushBytes_find(m_d, needle.m_d, from, true);
}

uint8_t *ByteBuffer::WritableAt(int pos)
{
    static uint8_t dummy;
    if (m_d.isEmpty())
        return &dummy;
    return reinterpret_cast<uint8_t *>(m_d.data()) + std::min(Position(pos), Length());
}

QByteArray ByteBuffer::HexDump() const
{
    return m_d.toHex(' ');
}

bool ByteBuffer::LoadFile(const QByteArray &path)
{
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    m_d = f.readAll();
    return true;
}

bool ByteBuffer::SaveFile(const QByteArray &path) const
{
    // A push kept on disk is written whole beside the old one and renamed over it: a kill half way
    // leaves the old contents, never a truncated message.
    return Plat_writeFileAtomically(QFile::decodeName(path), m_d);
}

ByteString::ByteString(const char *text, int maxLength)
{
    if (!text)
        return;
    size_t n = strlen(text);
    if (maxLength >= 0 && size_t(maxLength) < n)
        n = size_t(maxLength);
    m_d = QByteArray(text, int(n));
}

ByteString ByteString::Mid(int pos, int n) const
{
    pos = Position(pos);
    if (n <= 0 || pos >= Length())
        return ByteString();
    return ByteString(m_d.mid(pos, n));
}

int ByteString::Find(const ByteString &needle, int from, bool cs) const
{
    return PushBytes_find(m_d, needle.m_d, from, cs);
}

void ByteString::ToLower()
{
    for (char &c : m_d)
        c = char(tolower((unsigned char)c));
}

void ByteString::ToUpper()
{
    for (char &c : m_d)
        c = char(toupper((unsigned char)c));
}

ByteString ByteString::LeftJustify(int width, char fill, bool truncate) const
{
    if (Length() < width)
        return ByteString(m_d + QByteArray(width - Length(), fill));
    return truncate ? ByteString(m_d.left(width)) : *this;
}

ByteString ByteString::RightJustify(int width, char fill, bool truncate) const
{
    if (Length() < width)
        return ByteString(QByteArray(width - Length(), fill) + m_d);
    return truncate ? ByteString(m_d.right(width)) : *this;
}

ByteString ByteString::NumberUnsigned(unsigned long value, int base, int minWidth)
{
    if (base < 2 || base > 16)
        base = 10;
    QByteArray digits;
    do {
        digits.prepend("0123456789abcdef"[value % unsigned(base)]);
        value /= unsigned(base);
    } while (value);
    if (digits.size() < minWidth)
        digits.prepend(QByteArray(minWidth - digits.size(), '0'));
    return ByteString(digits);
}

ByteString ByteString::Number(long value, int base, int minWidth)
{
    if (value >= 0)
        return NumberUnsigned((unsigned long)value, base, minWidth);
    // The magnitude of the most negative value does not fit a long: compute it unsigned.
    return ByteString(QByteArray("-") + NumberUnsigned(0ul - (unsigned long)value, base, minWidth).m_d);
}

ByteString ByteString::Number(double value, char conversion, int precision)
{
    const char format[] = {'%', '.', '*', conversion, '\0'};
    char out[64];
    snprintf(out, sizeof out, format, precision, value);
    return ByteString(out, 63);
}

namespace {
// Runs a C conversion over the text; 0 and *ok false when it converted nothing or set errno.
template <typename T, typename F> T convert(const QByteArray &d, bool *ok, F f)
{
    if (ok)
        *ok = false;
    if (d.isEmpty())
        return T(0);
    const char *start = d.constData();
    char *end = nullptr;
    errno = 0;
    const T v = f(start, &end);
    if (errno != 0 || end == start)
        return T(0);
    if (ok)
        *ok = true;
    return v;
}
} // namespace

double ByteString::ToDouble(bool *ok) const
{
    return convert<double>(m_d, ok, [](const char *s, char **e) { return strtod(s, e); });
}

float ByteString::ToFloat(bool *ok) const
{
    return convert<float>(m_d, ok, [](const char *s, char **e) { return strtof(s, e); });
}

long ByteString::ToLong(bool *ok, int base) const
{
    return convert<long>(m_d, ok, [base](const char *s, char **e) { return strtol(s, e, base); });
}

unsigned long ByteString::ToULong(bool *ok, int base) const
{
    return convert<unsigned long>(m_d, ok, [base](const char *s, char **e) { return strtoul(s, e, base); });
}

short ByteString::ToShort(bool *ok, int base) const
{
    bool good = false;
    const long v = ToLong(&good, base);
    good = good && v >= SHRT_MIN && v <= SHRT_MAX;
    if (ok)
        *ok = good;
    return good ? short(v) : short(0);
}

unsigned short ByteString::ToUShort(bool *ok, int base) const
{
    bool good = false;
    const unsigned long v = ToULong(&good, base);
    good = good && v <= USHRT_MAX;
    if (ok)
        *ok = good;
    return good ? (unsigned short)v : (unsigned short)0;
}

bool ByteString::StartsWith(const ByteString &prefix, bool cs) const
{
    if (prefix.IsEmpty())
        return true;
    if (prefix.Length() > Length())
        return false;
    return cs ? m_d.startsWith(prefix.m_d)
              : strncasecmp(m_d.constData(), prefix.m_d.constData(), size_t(prefix.Length())) == 0;
}

ByteString ByteStringList::At(int index) const
{
    if (index < 0)
        index += size();
    return index >= 0 && index < size() ? at(index) : ByteString();
}

ByteStringList ByteStringList::Split(const ByteString &s, const ByteString &sep, int maxSplits, bool skipEmpty)
{
    ByteStringList out;
    if (sep.IsEmpty() || s.Find(sep) >= s.Length() || maxSplits == 0) {
        out.append(s);
        return out;
    }
    int pos = 0;
    for (unsigned i = 0; i < unsigned(maxSplits) && pos < s.Length(); ++i) {
        const int f = s.Find(sep, pos);
        if (!(f == pos && skipEmpty))
            out.append(s.Mid(pos, f - pos));
        pos = f + sep.Length();
    }
    if (pos < s.Length())
        out.append(s.Mid(pos, s.Length() - pos));
    else if (pos == s.Length() && !skipEmpty)
        out.append(ByteString());
    return out;
}

ByteString ByteStringList::Join(const ByteString &sep) const
{
    QByteArray out;
    for (int i = 0; i < size(); ++i) {
        if (i)
            out += sep.Data();
        out += at(i).Data();
    }
    return ByteString(out);
}

void ByteStringList::Prepend(const ByteStringList &l)
{
    const ByteStringList copy(l);  // the list may be this one
    for (int i = copy.size() - 1; i >= 0; --i)
        prepend(copy.at(i));
}

void ByteStringList::RemoveAt(int index)
{
    if (index < 0)
        index += size();
    if (index >= 0 && index < size())
        removeAt(index);
}

void ByteStringList::Swap(int i, int j)
{
    if (i >= 0 && j >= 0 && i < size() && j < size() && i != j)
        swapItemsAt(i, j);
}

void ByteStringList::Sort()
{
    std::stable_sort(begin(), end(), [](const ByteString &a, const ByteString &b) { return ByteString::Compare(a, b) < 0; });
}

bool ByteStringList::Contains(const ByteString &s, bool cs) const
{
    for (const ByteString &e : *this)
        if (ByteString::Compare(e, s, cs) == 0)
            return true;
    return false;
}

int ByteStringList::FindPrefix(const ByteString &prefix, int from, bool cs) const
{
    for (int i = std::max(0, from); i < size(); ++i)
        if (at(i).StartsWith(prefix, cs))
            return i;
    return size();
}
