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

// What both value classes do the same way, over their bytes; cs false folds case (texts only).
int PushBytes_find(const QByteArray &d, const QByteArray &needle, int from, bool cs);
// The last occurrence lying entirely at or before from; the length when none.
int PushBytes_findRev(const QByteArray &d, const QByteArray &needle, int from, bool cs);
// Non-overlapping occurrences; an empty needle counts 0.
int PushBytes_count(const QByteArray &d, const QByteArray &needle, bool cs);
bool PushBytes_endsWith(const QByteArray &d, const QByteArray &needle, bool cs);
// n bytes at pos (clamped) replaced by with: n = 0 inserts, an empty with removes.
void PushBytes_replace(QByteArray &d, int pos, int n, const QByteArray &with);
// Every non-overlapping occurrence, left to right, the scan going on after each replacement.
void PushBytes_replaceAll(QByteArray &d, const QByteArray &needle, const QByteArray &with, bool cs);
// Negative, 0 or positive; texts compare as strcmp/strcasecmp, buffers bytewise with the shorter less.
int PushBytes_compare(const QByteArray &a, const QByteArray &b, bool cs, bool text);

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
    int FindRev(const ByteBuffer &needle, int from = -1) const { return PushBytes_findRev(m_d, needle.m_d, from, true); }
    int Count(const ByteBuffer &needle) const { return PushBytes_count(m_d, needle.m_d, true); }
    bool StartsWith(const ByteBuffer &prefix) const { return m_d.startsWith(prefix.m_d); }
    bool EndsWith(const ByteBuffer &suffix) const { return PushBytes_endsWith(m_d, suffix.m_d, true); }
    // n copies of byte.
    void Fill(uint8_t byte, int n) { m_d.fill(char(byte), n > 0 ? n : 0); }
    void Replace(int pos, int n, const ByteBuffer &with) { PushBytes_replace(m_d, Position(pos), n, with.m_d); }
    void ReplaceAll(const ByteBuffer &needle, const ByteBuffer &with) { PushBytes_replaceAll(m_d, needle.m_d, with.m_d, true); }
    void RemoveAll(const ByteBuffer &needle) { PushBytes_replaceAll(m_d, needle.m_d, QByteArray(), true); }
    static int Compare(const ByteBuffer &a, const ByteBuffer &b) { return PushBytes_compare(a.m_d, b.m_d, true, false); }
    ByteBuffer operator+(const ByteBuffer &o) const { return ByteBuffer(m_d + o.m_d); }
    // Writes through it need the only reference to the value; an empty value gives a dummy byte.
    uint8_t *WritableAt(int pos);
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
    int FindRev(const ByteString &needle, int from = -1, bool cs = true) const
    {
        return PushBytes_findRev(m_d, needle.m_d, from, cs);
    }
    bool Contains(const ByteString &needle, bool cs = true) const { return Find(needle, 0, cs) < Length(); }
    int Count(const ByteString &needle, bool cs = true) const { return PushBytes_count(m_d, needle.m_d, cs); }
    bool EndsWith(const ByteString &suffix, bool cs = true) const { return PushBytes_endsWith(m_d, suffix.m_d, cs); }
    // A character: an empty value neither starts nor ends with one.
    bool EndsWith(char c) const { return !IsEmpty() && m_d.endsWith(c); }
    char At(int pos) const
    {
        pos = Position(pos);
        return pos < Length() ? m_d.at(pos) : '\0';
    }
    void Clear() { m_d.clear(); }
    void Truncate(int pos) { m_d.truncate(qMin(Position(pos), Length())); }
    void Fill(char c, int n) { m_d.fill(c, n > 0 ? n : 0); }
    void Append(const ByteString &t) { m_d.append(t.m_d); }
    void Prepend(const ByteString &t) { m_d.prepend(t.m_d); }
    void Insert(int pos, const ByteString &t) { m_d.insert(qMin(Position(pos), Length()), t.m_d); }
    void Remove(int pos, int n) { PushBytes_replace(m_d, Position(pos), n, QByteArray()); }
    void Replace(int pos, int n, const ByteString &with) { PushBytes_replace(m_d, Position(pos), n, with.m_d); }
    void ReplaceAll(const ByteString &needle, const ByteString &with, bool cs = true)
    {
        PushBytes_replaceAll(m_d, needle.m_d, with.m_d, cs);
    }
    void RemoveAll(const ByteString &needle, bool cs = true) { PushBytes_replaceAll(m_d, needle.m_d, QByteArray(), cs); }
    static int Compare(const ByteString &a, const ByteString &b, bool cs = true)
    {
        return PushBytes_compare(a.m_d, b.m_d, cs, true);
    }
    void ToLower();
    void ToUpper();
    // Shorter than width: padded with fill on the right (left) or on the left (right); otherwise,
    // with truncate, the first (left) or last (right) width bytes; else unchanged.
    ByteString LeftJustify(int width, char fill = ' ', bool truncate = false) const;
    ByteString RightJustify(int width, char fill = ' ', bool truncate = false) const;
    // Digits "0123456789abcdef" in base 2 to 16, '0' in front up to minWidth digits (after a minus).
    static ByteString Number(long value, int base = 10, int minWidth = 0);
    static ByteString NumberUnsigned(unsigned long value, int base = 10, int minWidth = 0);
    // snprintf's "%.*<conversion>", cut at 63 characters.
    static ByteString Number(double value, char conversion, int precision);
    void SetNum(long value, int base = 10, int minWidth = 0) { *this = Number(value, base, minWidth); }
    void SetNum(double value, char conversion, int precision) { *this = Number(value, conversion, precision); }
    // strtod/strtof/strtol/strtoul from the first byte: 0 with *ok false when nothing converts or
    // errno is set; what follows the number is ignored.
    double ToDouble(bool *ok = nullptr) const;
    float ToFloat(bool *ok = nullptr) const;
    long ToLong(bool *ok = nullptr, int base = 10) const;
    int ToInt(bool *ok = nullptr, int base = 10) const { return int(ToLong(ok, base)); }
    short ToShort(bool *ok = nullptr, int base = 10) const;
    unsigned long ToULong(bool *ok = nullptr, int base = 10) const;
    unsigned ToUInt(bool *ok = nullptr, int base = 10) const { return unsigned(ToULong(ok, base)); }
    unsigned short ToUShort(bool *ok = nullptr, int base = 10) const;
    // Writes through it need the only reference to the value.
    char *WritableAt(int pos) { return m_d.data() + qMin(Position(pos), Length()); }
    void Trim() { m_d = m_d.trimmed(); }
    ByteString Trimmed() const { return ByteString(m_d.trimmed()); }
    ByteString operator+(const ByteString &o) const { return ByteString(m_d + o.m_d); }
    ByteString operator+(char c) const { return ByteString(m_d + c); }
    bool operator==(const ByteString &o) const { return m_d == o.m_d; }
    bool operator!=(const ByteString &o) const { return m_d != o.m_d; }
    int Position(int pos) const { return PushBytes_position(pos, Length()); }

private:
    QByteArray m_d;
};

class ByteStringList : public QList<ByteString> {
public:
    ByteStringList() = default;
    explicit ByteStringList(const ByteString &s) { append(s); }
    int Count() const { return size(); }
    // Out of range gives an empty string.
    ByteString At(int index) const;
    void Append(const ByteString &s) { append(s); }
    void Append(const ByteStringList &l) { append(ByteStringList(l)); }
    void Prepend(const ByteString &s) { prepend(s); }
    void Prepend(const ByteStringList &l);
    // Out of range does nothing.
    void RemoveAt(int index);
    void Swap(int i, int j);
    // Ascending by case-sensitive Compare.
    void Sort();
    bool Contains(const ByteString &s, bool cs = true) const;
    // The first element at or after from starting with prefix; the count when none.
    int FindPrefix(const ByteString &prefix, int from = 0, bool cs = true) const;
    // Splits at every separator; maxSplits < 0 means no limit.
    static ByteStringList Split(const ByteString &s, const ByteString &separator, int maxSplits, bool skipEmpty);
    ByteString Join(const ByteString &separator) const;
};
