// UTF-16 and 8-bit string routines of the engine.
#include "hexdigit.h"
#include "ustring.h"
#include "pal_mem.h"

#include <cstring>

namespace {

// Comparisons fold only below U+017F; everything from there up compares as it is.
inline int fold(int u)
{
    return u < 383 ? Pal_toLower(u) : u;
}

// Inside the mixed routines an 8-bit byte is signed: 0x80 and up stand for 0xFF80..0xFFFF.
inline char16_t widenSigned(char b)
{
    return (char16_t)(uint16_t)(int16_t)(signed char)b;
}

inline bool isSpace(char16_t u)
{
    return u == ' ' || (u >= 9 && u <= 13);
}

char16_t *newString(size_t units)
{
    return static_cast<char16_t *>(Pal_Mem_malloc((units + 1) * sizeof(char16_t)));
}

} // namespace

size_t Ustring_strlen(const char16_t *s)
{
    size_t n = 0;
    if (s)
        while (s[n])
            n++;
    return n;
}

char16_t *Ustring_strcpy(char16_t *dst, const char16_t *src)
{
    char16_t *d = dst;
    while ((*d++ = *src++))
        ;
    return dst;
}

char16_t *Ustring_strcat(char16_t *dst, const char16_t *src)
{
    if (!dst || !src)
        return dst;
    Ustring_strcpy(dst + Ustring_strlen(dst), src);
    return dst;
}

char16_t *Ustring_strncpy(char16_t *dst, const char16_t *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    if (i < n)
        dst[i] = 0;
    return dst;
}

char16_t *Ustring_strncat(char16_t *dst, const char16_t *src, size_t n)
{
    if (!dst || !src)
        return nullptr;
    if (n == 0)
        return dst;
    char16_t *d = dst + Ustring_strlen(dst);
    size_t i = 0;
    for (; i < n && src[i]; i++)
        d[i] = src[i];
    d[i] = 0;
    return dst;
}

char16_t *Ustring_strncpyAscii(char16_t *dst, const char *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = widenSigned(src[i]);
    if (i < n)
        dst[i] = 0;
    return dst;
}

char16_t *Ustring_strndup(const char16_t *s, size_t n)
{
    if (!s)
        return nullptr;
    size_t len = 0;
    while (len < n && s[len])
        len++;
    char16_t *d = newString(len);
    if (!d)
        return nullptr;
    memcpy(d, s, len * sizeof(char16_t));
    d[len] = 0;
    return d;
}

char16_t *Ustring_strdup(const char16_t *s)
{
    return s ? Ustring_strndup(s, Ustring_strlen(s)) : nullptr;
}

char16_t *Ustring_fromAsciiN(const char *s, size_t n)
{
    if (!s)
        return nullptr;
    char16_t *d = newString(n);
    if (!d)
        return nullptr;
    for (size_t i = 0; i < n; i++)
        d[i] = (unsigned char)s[i];
    d[n] = 0;
    return d;
}

char16_t *Ustring_fromAscii(const char *s)
{
    return s ? Ustring_fromAsciiN(s, strlen(s)) : nullptr;
}

char *Pal_narrowN(const char16_t *s, size_t n)
{
    if (!s)
        return nullptr;
    char *d = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (!d)
        return nullptr;
    for (size_t i = 0; i < n; i++)
        d[i] = (char)(s[i] & 0xFF);
    d[n] = 0;
    return d;
}

char16_t *Ustring_append(char16_t *heapString, const char16_t *s)
{
    size_t a = Ustring_strlen(heapString), b = Ustring_strlen(s);
    char16_t *d = static_cast<char16_t *>(Pal_Mem_realloc(heapString, (a + b + 1) * sizeof(char16_t)));
    if (!d)
        return nullptr;
    if (b)
        memcpy(d + a, s, b * sizeof(char16_t));
    d[a + b] = 0;
    return d;
}

char16_t *Ustring_appendAscii(char16_t *heapString, const char *s)
{
    size_t a = Ustring_strlen(heapString), b = s ? strlen(s) : 0;
    char16_t *d = static_cast<char16_t *>(Pal_Mem_realloc(heapString, (a + b + 1) * sizeof(char16_t)));
    if (!d)
        return nullptr;
    for (size_t i = 0; i < b; i++)
        d[a + i] = (unsigned char)s[i];
    d[a + b] = 0;
    return d;
}

char16_t *Ustring_join(const char16_t *const *strings, size_t count, const char16_t *separator)
{
    size_t sepLen = Ustring_strlen(separator), total = 0;
    for (size_t i = 0; i < count; i++)
        total += Ustring_strlen(strings[i]) + (i ? sepLen : 0);
    char16_t *d = newString(total);
    if (!d)
        return nullptr;
    char16_t *p = d;
    for (size_t i = 0; i < count; i++) {
        if (i && sepLen) {
            memcpy(p, separator, sepLen * sizeof(char16_t));
            p += sepLen;
        }
        size_t len = Ustring_strlen(strings[i]);
        if (len)
            memcpy(p, strings[i], len * sizeof(char16_t));
        p += len;
    }
    *p = 0;
    return d;
}

// ---- comparisons ------------------------------------------------------------------------
namespace {
template <typename B, typename Conv, typename Fold>
int compareN(const char16_t *a, const B *b, size_t n, Conv conv, Fold f)
{
    if (!a || !b)
        return -1;
    for (size_t i = 0; i < n; i++) {
        int x = f(a[i]), y = f(conv(b[i]));
        if (x != y)
            return x - y;
        if (!a[i])
            return 0;
    }
    return 0;
}
auto same16 = [](char16_t u) { return u; };
auto signed8 = [](char c) { return widenSigned(c); };
auto noFold = [](int u) { return u; };
auto caseFold = [](int u) { return fold(u); };
} // namespace

int Ustring_strcmp(const char16_t *a, const char16_t *b) { return compareN(a, b, (size_t)-1, same16, noFold); }
int Ustring_strncmp(const char16_t *a, const char16_t *b, size_t n) { return n ? compareN(a, b, n, same16, noFold) : 0; }
int Ustring_strcmpAscii(const char16_t *a, const char *b) { return compareN(a, b, (size_t)-1, signed8, noFold); }
int Ustring_strncmpAscii(const char16_t *a, const char *b, size_t n) { return n ? compareN(a, b, n, signed8, noFold) : 0; }
int Ustring_stricmp(const char16_t *a, const char16_t *b) { return compareN(a, b, (size_t)-1, same16, caseFold); }
int Ustring_strnicmp(const char16_t *a, const char16_t *b, size_t n) { return n ? compareN(a, b, n, same16, caseFold) : 0; }
int Ustring_stricmpAscii(const char16_t *a, const char *b) { return compareN(a, b, (size_t)-1, signed8, caseFold); }
int Ustring_strnicmpAscii(const char16_t *a, const char *b, size_t n) { return n ? compareN(a, b, n, signed8, caseFold) : 0; }

// ---- searching --------------------------------------------------------------------------
char16_t *Ustring_strchr(const char16_t *s, char16_t c)
{
    for (;; s++) {
        if (*s == c)
            return const_cast<char16_t *>(s);
        if (!*s)
            return nullptr;
    }
}

char16_t *Ustring_strrchr(const char16_t *s, char16_t c)
{
    const char16_t *found = nullptr;
    for (;; s++) {
        if (*s == c)
            found = s;
        if (!*s)
            return const_cast<char16_t *>(found);
    }
}

char16_t *Ustring_strnchr(const char16_t *s, char16_t c, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (s[i] == c)
            return const_cast<char16_t *>(s + i);
    return nullptr;
}

char16_t *Ustring_strstr(const char16_t *h, const char16_t *needle)
{
    size_t n = Ustring_strlen(needle);
    if (!n)
        return const_cast<char16_t *>(h);
    // Unit by unit: the haystack's terminator stops a compare before it reads past the text.
    for (; *h; h++) {
        size_t i = 0;
        while (i < n && h[i] == needle[i])
            i++;
        if (i == n)
            return const_cast<char16_t *>(h);
    }
    return nullptr;
}

char16_t *Ustring_strstrAscii(const char16_t *h, const char *needle)
{
    size_t n = strlen(needle);
    if (!n)
        return const_cast<char16_t *>(h);
    for (; *h; h++) {
        size_t i = 0;
        while (i < n && h[i] == widenSigned(needle[i]))
            i++;
        if (i == n)
            return const_cast<char16_t *>(h);
    }
    return nullptr;
}

const char16_t *Ustring_findAsciiN(const char16_t *start, size_t n, const char *needle, size_t needleLength)
{
    if (needleLength == 0)
        return start;
    for (size_t pos = 0; pos + needleLength <= n; pos++) {
        size_t i = 0;
        while (i < needleLength && start[pos + i] == widenSigned(needle[i]))
            i++;
        if (i == needleLength)
            return start + pos;
    }
    return nullptr;
}

int Ustring_isAscii(const char16_t *s)
{
    if (s)
        for (; *s; s++)
            if (*s >= 128)
                return 0;
    return 1;
}

int Ustring_hasComplexScript(const char16_t *s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char16_t u = s[i];
        if ((u >= 0x0590 && u <= 0x0E5B) || (u >= 0xFB1D && u <= 0xFEFC) || (u >= 0xAC00 && u <= 0xD7A3))
            return 1;
    }
    return 0;
}

// ---- code points ------------------------------------------------------------------------
int Ustring_decodeCodePoint(const char16_t **cursor, const char16_t *end, uint32_t *codePoint)
{
    const char16_t *c = *cursor;
    bool atEnd = end ? c >= end : *c == 0;
    if (atEnd)
        return 1;
    uint32_t u = c[0];
    if (u >= 0xD800 && u <= 0xDBFF) {
        bool last = end ? c + 1 >= end : c[1] == 0;
        if (last)
            return 1;
        uint32_t v = c[1];
        if (v >= 0xDC00 && v <= 0xDFFF) {
            *codePoint = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            *cursor = c + 2;
            return 0;
        }
        *codePoint = 0xFFFD;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
        *codePoint = 0xFFFD;
    } else {
        *codePoint = u;
    }
    *cursor = c + 1;
    return 0;
}

int Ustring_encodeCodePoint(char16_t **cursor, char16_t *end, uint32_t cp)
{
    if (cp >= 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    char16_t *c = *cursor;
    size_t need = cp >= 0x10000 ? 2 : 1;
    if (end && c + need > end)
        return 1;
    if (need == 2) {
        cp -= 0x10000;
        c[0] = (char16_t)(0xD800 + (cp >> 10));
        c[1] = (char16_t)(0xDC00 + (cp & 0x3FF));
    } else {
        c[0] = (char16_t)cp;
    }
    *cursor = c + need;
    return 0;
}

// ---- editing ----------------------------------------------------------------------------
size_t Ustring_removeChar(char16_t *s, size_t n, char16_t c)
{
    size_t w = 0;
    for (size_t r = 0; r < n; r++)
        if (s[r] != c)
            s[w++] = s[r];
    return w;
}

void Ustring_reverse(char16_t *s, size_t n)
{
    for (size_t i = 0; i < n / 2; i++) {
        char16_t t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
}

char16_t *Ustring_normaliseSpace(const char16_t *s, size_t n)
{
    char16_t *d = newString(n);
    if (!d)
        return nullptr;
    size_t w = 0;
    bool pendingSpace = false;
    for (size_t i = 0; i < n; i++) {
        if (isSpace(s[i])) {
            pendingSpace = w > 0;
            continue;
        }
        if (pendingSpace)
            d[w++] = ' ';
        pendingSpace = false;
        d[w++] = s[i];
    }
    d[w] = 0;
    return d;
}

char16_t *Ustring_normaliseSpaceAll(const char16_t *s)
{
    return s ? Ustring_normaliseSpace(s, Ustring_strlen(s)) : nullptr;
}

void Ustring_toLowerInPlace(char16_t *s)
{
    for (; s && *s; s++)
        if (*s < 383)
            *s = (char16_t)Pal_toLower(*s);
}

void Ustring_toUpperInPlace(char16_t *s)
{
    for (; s && *s; s++)
        if (*s < 383)
            *s = (char16_t)Pal_toUpper(*s);
}

void Ustring_capitaliseWords(char16_t *s)
{
    bool afterWordChar = false;
    for (; s && *s; s++) {
        char16_t u = *s;
        if (!afterWordChar)
            *s = (char16_t)Pal_toUpper(u);
        afterWordChar = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '\'' || u == 0x2019;
    }
}

// ---- numbers ----------------------------------------------------------------------------
namespace {
// Digits from s to end (or the terminator): 1 when there was at least one and nothing else.
int parseDigits(const char16_t *s, const char16_t *end, uint32_t *value, const char16_t **endPos)
{
    uint32_t v = 0;
    const char16_t *p = s;
    while ((end ? p < end : *p != 0) && *p >= '0' && *p <= '9')
        v = v * 10 + (*p++ - '0');
    if (endPos)
        *endPos = p;
    bool whole = p != s && (end ? p == end : *p == 0);
    if (whole)
        *value = v;
    return whole ? 1 : 0;
}
} // namespace

int Ustring_parseUint(const char16_t *s, const char16_t *end, uint32_t *value, const char16_t **endPos)
{
    return parseDigits(s, end, value, endPos);
}

int Ustring_parseUint16(const char16_t *s, const char16_t *end, uint16_t *value, const char16_t **endPos)
{
    uint32_t v = 0;
    const char16_t *p = s;
    size_t digits = 0;
    while ((end ? p < end : *p != 0) && *p >= '0' && *p <= '9') {
        if (v <= 65535)
            v = v * 10 + (*p - '0');
        p++;
        digits++;
    }
    if (endPos)
        *endPos = p;
    if (!digits || (end ? p != end : *p != 0) || v > 65535)
        return 0;
    *value = (uint16_t)v;
    return 1;
}

int Ustring_parseInt(const char16_t *s, const char16_t *end, int32_t *value, const char16_t **endPos)
{
    bool negative = (end ? s < end : *s != 0) && *s == '-';
    uint32_t v;
    if (!parseDigits(negative ? s + 1 : s, end, &v, endPos))
        return 0;
    *value = negative ? (int32_t)(0u - v) : (int32_t)v;
    return 1;
}

double Ustring_toFloat(const char16_t *s, const char16_t **endPos)
{
    while (isSpace(*s))
        s++;
    double sign = 1;
    if (*s == '-' || *s == '+')
        sign = *s++ == '-' ? -1 : 1;
    double v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (*s++ - '0');
    if (*s == '.') {
        s++;
        double scale = 0.1;
        while (*s >= '0' && *s <= '9') {
            v += (*s++ - '0') * scale;
            scale /= 10;
        }
    }
    if (endPos)
        *endPos = s;
    return sign * v;
}

void Ustring_unescapePercent(char16_t *s)
{
    if (!s)
        return;
    char16_t *w = s;
    for (char16_t *r = s; *r;) {
        if (r[0] == '%' && r[1] && r[2] && Plat_hexDigit(r[1]) >= 0 && Plat_hexDigit(r[2]) >= 0) {
            int v = Plat_hexDigit(r[1]) * 16 + Plat_hexDigit(r[2]);
            if (v != 0) {
                *w++ = (char16_t)v;
                r += 3;
                continue;
            }
        }
        *w++ = *r++;
    }
    *w = 0;
}

char16_t *Ustring_escapeChars(const char16_t *s, const char16_t *set)
{
    if (!s)
        return nullptr;
    size_t len = Ustring_strlen(s), hits = 0;
    for (size_t i = 0; i < len; i++)
        if (Ustring_strchr(set, s[i]) && s[i])
            hits++;
    char16_t *d = newString(len + 2 * hits);
    if (!d)
        return nullptr;
    size_t w = 0;
    for (size_t i = 0; i < len; i++) {
        if (Ustring_strchr(set, s[i])) {
            d[w++] = '%';
            d[w++] = Plat_hexChar(s[i] >> 4);
            d[w++] = Plat_hexChar(s[i]);
        } else {
            d[w++] = s[i];
        }
    }
    d[w] = 0;
    return d;
}

char16_t *Ustring_escapeChar(const char16_t *s, char16_t c)
{
    char16_t set[2] = {c, 0};
    return Ustring_escapeChars(s, set);
}

// ---- 8-bit ------------------------------------------------------------------------------
char *Pal_strndup(const char *s, size_t n)
{
    if (!s)
        return nullptr;
    size_t len = strnlen(s, n);
    char *d = static_cast<char *>(Pal_Mem_malloc(len + 1));
    if (!d)
        return nullptr;
    memcpy(d, s, len);
    d[len] = 0;
    return d;
}

char *Pal_strdup(const char *s)
{
    return s ? Pal_strndup(s, strlen(s)) : nullptr;
}

int Pal_strnicmp(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        int x = Pal_toLower((signed char)a[i]), y = Pal_toLower((signed char)b[i]);
        if (x != y)
            return x - y;
        if (!a[i])
            return 0;
    }
    return 0;
}

int Pal_stricmp(const char *a, const char *b)
{
    return Pal_strnicmp(a, b, (size_t)-1);
}

int Pal_stricmpByLength(const char *a, const char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    if (la != lb)
        return la < lb ? -1 : 1;
    return Pal_strnicmp(a, b, la);
}

size_t Pal_strlenOrZero(const char *s)
{
    return s ? strlen(s) : 0;
}
