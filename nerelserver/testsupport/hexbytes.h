/*
 * Converts octet strings to lowercase hexadecimal text and back, and builds them from integer
 * lists.
 */
#pragma once
// Octet strings in the stack's tests: hexadecimal both ways and literal octet lists.
#include <initializer_list>
#include <stdlib.h>
#include <string>

inline std::string nerelHex(const std::string &s)
{
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

inline std::string nerelUnhex(const std::string &h)
{
    std::string out;
    // Two digits are taken at a time, and an odd last one is dropped: "0a1" gives the single octet
    // 0x0A.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back((char)strtol(h.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

inline std::string nerelBytes(std::initializer_list<int> octets)
{
    std::string s;
    for (int o : octets)
        s.push_back((char)o);
    return s;
}
