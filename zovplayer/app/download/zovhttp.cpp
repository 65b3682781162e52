#include "zovhttp.h"

#include "zovport.h"

#include <stdio.h>
#include <string.h>

namespace {

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int isBlank(int c) { return c == ' ' || c == '\t'; }

int startsWithHttpText(const char *text)
{
    static const char kHttp[] = "http/";
    for (int i = 0; i < 5; ++i)
        if (!text[i] || lower((unsigned char)text[i]) != kHttp[i])
            return 0;
    return 1;
}

/* The end of the line that starts at p: the first CR or LF, or the end of the text. */
const char *lineEnd(const char *p)
{
    while (*p && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

/* The start of the next line after a line ending at end: CR LF counts two bytes. */
const char *nextLine(const char *end)
{
    if (*end == '\r' && end[1] == '\n')
        return end + 2;
    return *end ? end + 1 : end;
}

/* Where the field name starts a line of header and is followed by ":". */
const char *findField(const char *header, const char *name)
{
    const size_t n = strlen(name);
    if (!n)
        return nullptr;
    for (const char *p = header; *p; ++p) {
        if (p != header && p[-1] != '\r' && p[-1] != '\n')
            continue;
        size_t i = 0;
        while (i < n && p[i] && lower((unsigned char)p[i]) == lower((unsigned char)name[i]))
            ++i;
        if (i == n && p[n] == ':')
            return p;
    }
    return nullptr;
}

char *copyText(const char *text, int length)
{
    char *out = (char *)ZovPortMalloc((size_t)length + 1);
    if (!out)
        return nullptr;
    memcpy(out, text, (size_t)length);
    out[length] = 0;
    return out;
}

/* A decimal number of digits only, at most max. */
int parseDecimal(const char *text, int length, long max, long *value)
{
    if (length <= 0)
        return 0;
    long v = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        v = v * 10 + (text[i] - '0');
        if (v > max)
            return 0;
    }
    *value = v;
    return 1;
}

int isNumericHost(const char *host, int length)
{
    int dots = 0, partStart = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && host[i] != '.')
            continue;
        long v = 0;
        const int partLength = i - partStart;
        if (partLength > 3 || !parseDecimal(host + partStart, partLength, 255, &v))
            return 0;
        if (i == length && (v < 1 || v > 254))
            return 0;
        if (i < length)
            ++dots;
        partStart = i + 1;
    }
    return dots == 3;
}

int isHostName(const char *host, int length)
{
    if (length <= 0)
        return 0;
    for (int i = 0; i < length; ++i) {
        const char c = host[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_'))
            return 0;
    }
    return 1;
}

/* Where the request's first blank line starts, or null. */
char *blankLine(char *buffer)
{
    return strstr(buffer, "\r\n\r\n");
}

} // namespace

extern "C" {

int ZovHttpStartsWithHttp(const uint8_t *bytes, int length)
{
    if (!bytes || length < 5)
        return 0;
    char copy[6];
    memcpy(copy, bytes, 5);
    copy[5] = 0;
    return startsWithHttpText(copy);
}

int ZovHttpStatus(const char *header)
{
    if (!header)
        return -1;
    if (!startsWithHttpText(header))
        return -2;
    const char *end = lineEnd(header);
    const char *p = header;
    while (p < end && *p != ' ')
        ++p;
    while (p < end && isBlank((unsigned char)*p))
        ++p;
    const char *digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    long status = 0;
    if (!parseDecimal(digits, (int)(p - digits), 999999, &status))
        return 0;
    return (int)status;
}

int ZovHttpHeaderValue(char **value, int *length, const char *name, const char *header)
{
    if (!value || !length || !name || !header)
        return -1;
    *value = nullptr;
    *length = 0;
    if (!startsWithHttpText(header))
        return -2;
    const char *field = findField(header, name);
    if (!field)
        return -3;
    /* The value's pieces: its own line, then folded lines that start with a blank. */
    const size_t headerLength = strlen(header);
    char *out = (char *)ZovPortMalloc(headerLength + 1);
    if (!out)
        return -1;
    int n = 0;
    const char *p = field + strlen(name) + 1;
    for (;;) {
        while (isBlank((unsigned char)*p))
            ++p;
        const char *end = lineEnd(p);
        const char *stop = end;
        int finished = 0;
        for (const char *q = p; q < end; ++q)
            if (*q == ',' || *q == ';') {
                stop = q;
                finished = 1;
                break;
            }
        const char *last = stop;
        while (last > p && isBlank((unsigned char)last[-1]))
            --last;
        memcpy(out + n, p, (size_t)(last - p));
        n += (int)(last - p);
        if (finished)
            break;
        const char *next = nextLine(end);
        if (next == end || !isBlank((unsigned char)*next))
            break;
        p = next;
    }
    out[n] = 0;
    *value = out;
    *length = n;
    return 0;
}

int ZovHttpParseUrl(char **host, int *mode, int *port, const char *url)
{
    if (!host || !mode || !port || !url)
        return -1;
    *host = nullptr;
    const char *scheme = strstr(url, "http://");
    if (!scheme)
        return -1;
    const char *start = scheme + 7;
    const char *slash = strchr(start, '/');
    const char *hostEnd = slash ? slash : start + strlen(start);
    const char *colon = (const char *)memchr(start, ':', (size_t)(hostEnd - start));
    long portValue = 80;
    if (colon && slash) {
        if (!parseDecimal(colon + 1, (int)(hostEnd - colon - 1), 65535, &portValue) || portValue == 0)
            return -1;
        hostEnd = colon;
    }
    const int hostLength = (int)(hostEnd - start);
    int kind;
    if (isNumericHost(start, hostLength))
        kind = ZovHttpHostNumeric;
    else if (isHostName(start, hostLength))
        kind = ZovHttpHostName;
    else
        return -1;
    char *copy = copyText(start, hostLength);
    if (!copy)
        return -1;
    *host = copy;
    *mode = kind;
    *port = (int)portValue;
    return 0;
}

int ZovHttpRequestLine(char *buffer, int size, const char *method, const char *target, const char *version)
{
    if (!buffer || size <= 0 || !method || !target || !version)
        return -1;
    memset(buffer, 0, (size_t)size);
    const int n = snprintf(buffer, (size_t)size, "%s %s HTTP/%s\r\n\r\n", method, target, version);
    if (n < 0 || n >= size) {
        buffer[0] = 0;
        return -1;
    }
    return n;
}

int ZovHttpAddHeader(char *buffer, int size, const char *name, const char *value)
{
    if (!buffer || size <= 0 || !name || !value)
        return -1;
    char *blank = blankLine(buffer);
    if (!blank)
        return -1;
    char *at = blank + 2;
    const int room = size - (int)(at - buffer);
    const int n = snprintf(nullptr, 0, "%s: %s\r\n\r\n", name, value);
    if (n < 0 || n >= room)
        return -1;
    snprintf(at, (size_t)room, "%s: %s\r\n\r\n", name, value);
    return (int)(at - buffer) + n;
}

int ZovHttpAppendBody(char *buffer, int size, const uint8_t *body, int length)
{
    if (!buffer || size <= 0 || length < 0 || (!body && length > 0))
        return -1;
    char *blank = blankLine(buffer);
    if (!blank)
        return -1;
    const int at = (int)(blank - buffer) + 4;
    if (length > size - at)
        return -1;
    if (length)
        memcpy(buffer + at, body, (size_t)length);
    return at + length;
}

int ZovNotificationBuild(char *buffer, int size, int status, const char *text)
{
    if (!buffer || size <= 0 || !text)
        return -1;
    const int n = snprintf(buffer, (size_t)size,
                           "<?xml version=\"1.0\" encoding=\"utf-8\"?><notification><statuscode>%d</statuscode>"
                           "<serverstring>%s</serverstring></notification>",
                           status, text);
    if (n < 0 || n >= size) {
        buffer[0] = 0;
        return -1;
    }
    return n;
}

} /* extern "C" */
