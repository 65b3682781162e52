#pragma once
// Trimming blanks off both ends of a text: the one routine for every character type. Which bytes
// count as blanks is the caller's, as each format defines its own:
// - PLAT_BLANKS_LWS, space and tab: HTTP's linear white space inside a header line (cookies);
// - PLAT_BLANKS_LINE, space, tab, CR and LF: a header value that may still hold its line end;
// - PLAT_BLANKS_HTML, space, tab, LF, CR and form feed: HTML's ASCII white space.
#include <cstddef>
#include <cstring>
#include <string>

constexpr const char PLAT_BLANKS_LWS[] = " \t";
constexpr const char PLAT_BLANKS_LINE[] = " \t\r\n";
constexpr const char PLAT_BLANKS_HTML[] = " \t\n\r\f";

template <typename C> inline bool Plat_isBlank(C c, const char *blanks)
{
    return c > 0 && c < 0x80 && std::strchr(blanks, int(c)) != nullptr;
}

// Moves s past the leading blanks and shortens n by those and the trailing ones.
template <typename C> inline void Plat_trim(const C *&s, size_t &n, const char *blanks)
{
    while (n && Plat_isBlank(*s, blanks))
        s++, n--;
    while (n && Plat_isBlank(s[n - 1], blanks))
        n--;
}

template <typename C> inline std::basic_string<C> Plat_trimmed(const std::basic_string<C> &text, const char *blanks)
{
    const C *s = text.data();
    size_t n = text.size();
    Plat_trim(s, n, blanks);
    return std::basic_string<C>(s, n);
}
