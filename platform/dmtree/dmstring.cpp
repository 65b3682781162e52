#include "dmstring.h"
#include "hexdigit.h"

bool DMString::Decode()
{
    std::string out;
    out.reserve(m_s.size());
    for (size_t i = 0; i < m_s.size(); ++i) {
        if (m_s[i] != '%') {
            out += m_s[i];
            continue;
        }
        if (i + 2 >= m_s.size())
            return false;
        const int hi = Plat_hexDigit(m_s[i + 1]), lo = Plat_hexDigit(m_s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    m_s = out;
    return true;
}

bool DMString::Encode()
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : m_s) {
        if (c == '/' || c == '%' || c < 0x20) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    m_s = out;
    return true;
}
