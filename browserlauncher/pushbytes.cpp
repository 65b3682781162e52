#include "pushbytes.h"

#include <QFile>

#include <string.h>
#include <strings.h>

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
    const int at = m_d.indexOf(needle.m_d, Position(from));
    return at < 0 ? Length() : at;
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
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(m_d) == m_d.size();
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
    from = Position(from);
    if (needle.IsEmpty())
        return 0;
    const int n = needle.Length();
    for (int at = from; at + n <= Length(); ++at) {
        const char *p = m_d.constData() + at;
        if (cs ? memcmp(p, needle.m_d.constData(), size_t(n)) == 0
               : strncasecmp(p, needle.m_d.constData(), size_t(n)) == 0)
            return at;
    }
    return Length();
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
