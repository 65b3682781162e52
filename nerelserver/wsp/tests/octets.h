// Octet strings as the codec tests write and show them.
#pragma once

#include <stddef.h>

#include <initializer_list>
#include <string>

// Upper-case hexadecimal pairs separated by blanks, so that a failure shows where octets differ.
inline std::string hex(const std::string &s)
{
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
        out += ' ';
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

inline std::string bin(std::initializer_list<int> octets)
{
    std::string s;
    for (int o : octets)
        s.push_back((char)o);
    return s;
}

// A literal's octets, its NULs included.
template <size_t N> std::string lit(const char (&s)[N])
{
    return std::string(s, N - 1);
}
