#ifndef ZOVHTTP_H
#define ZOVHTTP_H
/* HTTP/1.0 message text for the package download: a request built in place in a fixed buffer,
 * the few things the download reads from a response header, and an "http://" address split
 * into host and port. 8-bit text; nothing is kept between calls. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZovHttpHostNumeric = 1,  /* a dotted IPv4 address */
    ZovHttpHostName = 2      /* a host name for the resolver */
};

/* The status code of a zero-terminated response header: -1 for null, -2 when it does not start
 * with "http/" (any case). The header is not changed. */
int ZovHttpStatus(const char *header);

/* The value of the field name (any case) of a zero-terminated response header, as a new
 * zero-terminated string (ZovPortFree) and its length. A field counts only at a line start and
 * followed by ":"; the value keeps its case. 0, -1 null header or no memory, -2 not an HTTP
 * header, -3 field missing. */
int ZovHttpHeaderValue(char **value, int *length, const char *name, const char *header);

/* Splits "http://host[:port][/...]": the host as a new string (ZovPortFree), its kind and the
 * port (80 unless given). 0 or -1. */
int ZovHttpParseUrl(char **host, int *mode, int *port, const char *url);

/* Request text in buffer (size bytes): the request line, then each header in the order added,
 * the blank line, then the body. Each returns the request's new length; -1 when it would not
 * fit in size bytes or (for the later calls) the blank line is missing. */
int ZovHttpRequestLine(char *buffer, int size, const char *method, const char *target, const char *version);
int ZovHttpAddHeader(char *buffer, int size, const char *name, const char *value);
int ZovHttpAppendBody(char *buffer, int size, const uint8_t *body, int length);

/* 1 when the first five of length bytes read "http/" in any case, else 0. */
int ZovHttpStartsWithHttp(const uint8_t *bytes, int length);

/* The completion notification document for status and text, in buffer (size bytes). Its length,
 * -1 when it does not fit. */
int ZovNotificationBuild(char *buffer, int size, int status, const char *text);

#ifdef __cplusplus
}
#endif

#endif
