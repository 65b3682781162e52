#pragma once
// DMString: the tree library's 8-bit string, which may be null (no value at all) as well as empty.
// DMVector: its growable array; DMStringVector the list of child names.
#include <string>
#include <vector>

class DMString {
public:
    DMString() = default;
    DMString(const char *s) : m_null(s == nullptr), m_s(s ? s : "") {}
    DMString(const std::string &s) : m_null(false), m_s(s) {}

    bool IsNull() const { return m_null; }
    bool empty() const { return m_s.empty(); }
    size_t length() const { return m_s.size(); }
    // Null for a null string.
    const char *c_str() const { return m_null ? nullptr : m_s.c_str(); }
    const char *GetBuffer() const { return c_str(); }
    const std::string &str() const { return m_s; }

    bool operator==(const DMString &o) const { return m_null == o.m_null && m_s == o.m_s; }
    bool operator!=(const DMString &o) const { return !(*this == o); }
    DMString &operator+=(const DMString &o)
    {
        m_null = false;
        m_s += o.m_s;
        return *this;
    }

    // Turns "%XX" escapes (two hexadecimal digits) back into their byte. False, leaving the string
    // as it was, for a "%" that is not followed by two hexadecimal digits.
    bool Decode();
    // Escapes the characters a node name cannot hold ("/", "%", and bytes below 0x20) as "%XX".
    bool Encode();

private:
    bool m_null = true;
    std::string m_s;
};

template <class T>
class DMVector : public std::vector<T> {
public:
    using std::vector<T>::vector;
    int GetSize() const { return int(this->size()); }
    void append(const T &v) { this->push_back(v); }
};

typedef DMVector<DMString> DMStringVector;
