#pragma once
// The push daemon's byte values: ByteBuffer (binary, no terminator), ByteString (8-bit text) and
// ByteStringList. Values share their storage until one is changed (copy on write). Positions may
// be negative and then count from the end; searches answer the length when nothing is found.
//
// Unlike a text, a buffer keeps every byte it is given: a WSP PDU starts with transaction id 0, so
// a first byte of NUL is content, not an end. Storage grows geometrically, so building a value one
// byte at a time stays linear.
#include <QByteArray>
#include <QList>

#include <stdint.h>

// A negative position counts from the end; one still negative after that becomes 0.
inline int PushBytes_position(int pos, int length)
{
    if (pos < 0)
        pos += length;
    return pos < 0 ? 0 : pos;
}

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(int capacity) { m_d.reserve(capacity > 0 ? capacity : 0); }
    ByteBuffer(const uint8_t *bytes, int length) { Assign(bytes, length); }
    explicit ByteBuffer(const QByteArray &bytes) : m_d(bytes) {}

    void Assign(const uint8_t *bytes, int length);
    int Length() const { return m_d.size(); }
    // Null when the value is empty; callers test the length first.
    const uint8_t *Bytes() const
    {
        return m_d.isEmpty() ? nullptr : reinterpret_cast<const uint8_t *>(m_d.constData());
    }
    // 0 beyond the end.
    uint8_t At(int pos) const
    {
        pos = Position(pos);
        return pos < Length() ? uint8_t(m_d.at(pos)) : 0;
    }
    void Clear() { m_d.clear(); }
    void Truncate(int pos);
    ByteBuffer Mid(int pos, int n) const;
    void Append(const uint8_t *bytes, int length) { Insert(Length(), bytes, length); }
    void Append(uint8_t byte) { Insert(Length(), &byte, 1); }
    void Append(const ByteBuffer &b) { Insert(Length(), b.Bytes(), b.Length()); }
    void Prepend(const uint8_t *bytes, int length) { Insert(0, bytes, length); }
    void Insert(int pos, const uint8_t *bytes, int length);
    void Remove(int pos, int n);
    int Find(const ByteBuffer &needle, int from = 0) const;
    bool StartsWith(const ByteBuffer &prefix) const { return m_d.startsWith(prefix.m_d); }
    // Every byte as two lower-case hex digits, separated by single spaces.
    QByteArray HexDump() const;
    bool LoadFile(const QByteArray &path);
    bool SaveFile(const QByteArray &path) const;

    const QByteArray &Data() const { return m_d; }
    bool operator==(const ByteBuffer &o) const { return m_d == o.m_d; }

    int Position(int pos) const { return PushBytes_position(pos, Length()); }

private:
    QByteArray m_d;
};

class ByteString {
public:
    ByteString() = default;
    ByteString(const char *text, int maxLength = -1);
    explicit ByteString(const QByteArray &text) : m_d(text) {}

    // Never null: "" for an empty value.
    const char *CStr() const { return m_d.isNull() ? "" : m_d.constData(); }
    int Length() const { return m_d.size(); }
    const QByteArray &Data() const { return m_d; }
    bool IsEmpty() const { return m_d.isEmpty(); }
    ByteString Mid(int pos, int n) const;
    int Find(const ByteString &needle, int from = 0, bool cs = true) const;
    int Find(char c, int from = 0, bool cs = true) const { return Find(ByteString(QByteArray(1, c)), from, cs); }
    bool StartsWith(const ByteString &prefix, bool cs = true) const;
    void Trim() { m_d = m_d.trimmed(); }
    ByteString Trimmed() const { return ByteString(m_d.trimmed()); }
    ByteString operator+(const ByteString &o) const { return ByteString(m_d + o.m_d); }
    bool operator==(const ByteString &o) const { return m_d == o.m_d; }
    bool operator!=(const ByteString &o) const { return m_d != o.m_d; }
    int Position(int pos) const { return PushBytes_position(pos, Length()); }

private:
    QByteArray m_d;
};

class ByteStringList : public QList<ByteString> {
public:
    int Count() const { return size(); }
    // Out of range gives an empty string.
    ByteString At(int index) const;
    // Splits at every separator; maxSplits < 0 means no limit.
    static ByteStringList Split(const ByteString &s, const ByteString &separator, int maxSplits, bool skipEmpty);
    ByteString Join(const ByteString &separator) const;
};
