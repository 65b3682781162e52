#pragma once
/* WSP codec: primitives (uintvar, integers, texts), the well-known tables (field names, media types,
 * status codes), header blocks both ways and the PDUs of a connection-oriented session. Every
 * routine answers a WSP_CODEC_* result; values come back through out-parameters. */
#include "wsp_caps.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    WSP_CODEC_OK = 32767, WSP_CODEC_EINVAL = -211, WSP_CODEC_EFORMAT = -214, WSP_CODEC_EFULL = -216,
    WSP_CODEC_EVERSION = -217,
    /* a connectionless method that could not be built, is longer than 5000 octets or was refused below */
    WSP_CODEC_ESEND = -203,
    /* PDU types */
    WSP_PDU_CONNECT = 0x01, WSP_PDU_CONNECTREPLY = 0x02, WSP_PDU_REDIRECT = 0x03, WSP_PDU_REPLY = 0x04,
    WSP_PDU_DISCONNECT = 0x05, WSP_PDU_PUSH = 0x06, WSP_PDU_CONFIRMEDPUSH = 0x07,
    WSP_PDU_SUSPEND = 0x08, WSP_PDU_RESUME = 0x09, WSP_PDU_GET = 0x40, WSP_PDU_POST = 0x60,
    /* the last type of the Get and of the Post family (Options, Head, Delete, Trace, Put, and
     * extension methods between) */
    WSP_PDU_GET_LAST = 0x5F, WSP_PDU_POST_LAST = 0x7F,
    /* the Connect's version octet: major and minor number, 1.0 */
    WSP_PDU_VERSION_1_0 = 0x10,
    /* the Redirect's flags octet */
    WSP_REDIRECT_PERMANENT = 0x80, WSP_REDIRECT_REUSE_SECURITY = 0x40,
    /* the first octet of an address (a Redirect's, an alias capability's): bearer type included,
     * port number included, length of the address; without a bearer the address is IPv4, without a
     * port it is the connection-oriented WSP port */
    WSP_ADDR_BEARER_INCLUDED = 0x80, WSP_ADDR_PORT_INCLUDED = 0x40, WSP_ADDR_LEN_BITS = 0x3F,
    WSP_BEARER_IPV4 = 0x00, WSP_PORT_CO = 9201,
    /* the octet forms of the encoding: a Short-integer (top bit, 7 bits of value), a uintvar (7
     * bits an octet, the top bit on each but the last), a Text-string's leading Quote, the first
     * octet of text, and a Value-length (a Short-length up to 30, or the Length-quote and a uintvar) */
    WSP_SHORT_INT = 0x80, WSP_SHORT_INT_BITS = 0x7F, WSP_UINTVAR_MORE = 0x80, WSP_UINTVAR_BITS = 0x7F,
    WSP_QUOTE = 0x7F, WSP_TEXT_FIRST = 32, WSP_SHORT_LENGTH_MAX = 30, WSP_LENGTH_QUOTE = 31,
    /* the field code of Profile-Diff */
    WSP_FIELD_PROFILE_DIFF = 0x36,
    /* capability identifiers */
    WSP_CAP_CLIENT_SDU = 0x00, WSP_CAP_SERVER_SDU = 0x01, WSP_CAP_METHOD_MOR = 0x03,
    WSP_FIELD_CODES = 0x48, WSP_TEXT_MAX = 1023,
    /* the newest header encoding, 1.4, whose field codes are all the table's */
    WSP_ENC_NEWEST = 4
};

/* The header encoding version's text, "1.1" to "1.4", for 1 to 4; null for any other number. */
const char *wsp_enc_version_text(int version);
/* 1 to 4 for "1.1" to "1.4"; 0 for any other text or none. */
int wsp_enc_version_number(const char *text);

/* A cursor over received bytes: never read past end. */
typedef struct {
    const uint8_t *p;
    const uint8_t *end;
} wsp_cursor;

int wsp_put_uintvar(uint32_t value, std::string *out);
int wsp_get_uintvar(wsp_cursor *c, uint32_t *value);
int wsp_put_long_int(uint32_t value, std::string *out);
int wsp_get_long_int(wsp_cursor *c, uint32_t *value);
/* Short-integer or Long-integer. */
int wsp_get_integer(wsp_cursor *c, uint32_t *value);
/* An Integer-value as text: a Short-integer or a Long-integer of at most 4 octets in decimal, a
 * longer Long-integer (up to 30 octets) as "0X" and two upper-case hexadecimal digits per octet.
 * WSP_CODEC_EFORMAT for another form or octets beyond the cursor, which then stays where it was. */
int wsp_get_integer_text(wsp_cursor *c, std::string *text);

/* Value writers into a buffer: each appends its value behind the buffer's data (data offset plus
 * data length) and grows the data length; WSP_CODEC_EFORMAT when the value would not fit before
 * the capacity, or the text holds a character its form does not allow (a failed writer may have
 * written nothing; callers give up the whole block). wsp_bit_length: significant bits, at least 1.
 * Short-integer (a value below 128), Long-integer, Integer (short below 128), Token-text and
 * Text (then a NUL), Text-string (the quote octet 127 first when the text starts with an octet of
 * 128 or more), Quoted-string (the text starts with a double quote, may end with one, which is not
 * written; then a NUL), Value-length (the other buffer's data length, then its data) and
 * Version-value (a one-digit major below 8 and an optional one-digit minor as one short integer,
 * a minor of 0 or none giving 15; anything else as a text string). wsp_lowercase lower-cases ASCII
 * letters in place. */
int wsp_bit_length(uint32_t value);
int wsp_put_short_int(uint32_t value, dbuff *out);
int wsp_put_long_int(uint32_t value, dbuff *out);
int wsp_put_integer(uint32_t value, dbuff *out);
int wsp_put_token(const char *text, dbuff *out);
int wsp_put_text(const char *text, dbuff *out);
int wsp_put_text_string(const char *text, dbuff *out);
int wsp_put_quoted_string(const char *text, dbuff *out);
int wsp_put_value_length(dbuff *out, const dbuff *value);
int wsp_put_version(const char *text, dbuff *out);
void wsp_lowercase(char *text);
/* The Short-integer octet at a bare cursor, which it moves on (no capacity is checked). */
int wsp_put_short_int_at(uint8_t **cursor, uint32_t value);
/* A number field's text, decimal or hexadecimal after "0x"/"0X", as an Integer-value; a hexadecimal
 * value of 0xFFFFFFFF or more as its raw octets behind their count (at most 30), the first taking
 * one digit when the digits are odd. A decimal of 0xFFFFFFFF or more, or a text that is no number,
 * is a format error. */
int wsp_put_number_text(const char *text, dbuff *out);
/* A well-known parameter's typed value by its code (q, charset, level, the number, text, token,
 * quoted-string and date forms; a q of 1.0, the empty row and codes 30 and above write nothing);
 * *fallback 1 when the parameter may go untyped instead (an unknown character set);
 * WSP_CODEC_EINVAL for a negative code. */
int wsp_enc_param_value(const char *value, int code, dbuff *out, int *fallback);
/* One parameter "name=value" (or a bare name) for the version index 0-3 ("1.1" to "1.4"), which
 * decides the parameter rows that may be used, of the media type given (null for none): the rows
 * of multipart/related (type 9, start, start-info) and of the connectivity document (sec, mac)
 * fail for another media type; the untyped form when no usable row has the name. */
int wsp_enc_parameter(const char *text, dbuff *out, int versionIndex, const char *mediaType);
/* A Content-type value from "type[;param=value...]" for encoding version "1.1" to "1.4" (else
 * WSP_CODEC_EVERSION), which decides the media-type rows that may be used; no text writes 0. */
int wsp_enc_content_type(const char *text, dbuff *out, const char *version);
/* Cuts the next token off *cursor at a one-character separator outside double-quoted runs (one
 * separator at the very start is skipped), writing a NUL over it and moving the cursor behind it;
 * null for an empty text, a longer separator or an unterminated quoted run. */
char *wsp_split(char **cursor, const char *separator);
/* Where the word first starts outside double-quoted runs, or null. */
const char *wsp_find_token(const char *text, const char *word);
/* The decimal digits of value written backwards to end at `end`; their start. */
char *wsp_format_decimal(uint32_t value, char *end);
/* Text-string (NUL-terminated, at most WSP_TEXT_MAX characters); a leading quote octet 0x7F is dropped. */
int wsp_get_text(wsp_cursor *c, std::string *text);

/* Tables. Null when the code has no row. */
const char *wsp_field_name(uint8_t code);
int wsp_field_code(const char *name);   /* -1 when the name is not well known */
const char *wsp_content_type_text(uint32_t code);
int wsp_content_type_code(const char *text); /* -1 when unknown */
/* WSP status octet to HTTP status: the numbers outside the table come back as the octet itself. */
int wsp_status_to_http(uint8_t octet);
int wsp_status_from_http(int status, uint8_t *octet);

/* Content-type value (short, text or general form with parameters) to "type[;name=value...]". */
int wsp_dec_content_type(wsp_cursor *c, std::string *text);
/* Typed and untyped parameters to ";name=value" texts, to the end of the cursor. */
int wsp_dec_parameters(wsp_cursor *c, std::string *text);
/* A header block to "name: value\r\n" lines (names lower case). The list takes 63 names: a
 * well-known field that would need one more is dropped and the block goes on, an application
 * header that would ends it with WSP_CODEC_EFULL and the lines taken so far. */
int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *text);
/* A header block to "name: value\r\n" lines (names lower case), for a session of encoding version
 * 1 to 4 ("1.1" to "1.4"): well-known fields beyond the version's codes are skipped, and any other
 * number skips them all. Without a version every code is read. A shift to a page other than the
 * default one (the delimiter 127 and the page's number, or the short-cut octets 1 to 31) passes
 * over every header up to the shift back to page 1. An application header's value that is no
 * text is kept byte for byte, unless it holds a line break or a NUL: then it is left out. */
int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *text, int version);
/* "Name: value" lines to a header block for the session's encoding version "1.1" to "1.4": a name
 * goes under the newest well-known code that version has (later versions repeat some names under
 * new codes), in the field's binary form (a value the form refuses is a format error, never a
 * zero); names the version lacks, and fields without an encoder, go as text. A Content-Type line
 * goes as the field with its Content-type-value for the version, or as text when that cannot be
 * written (parameters the version's rows refuse, a value over 150 octets). Under any other
 * version (or none) only Accept is well known, and it fails with WSP_CODEC_EVERSION. */
int wsp_enc_hdr(const char *text, std::string *out, const char *version);
/* One field of an extension page's own table: its name and its code (below 128) on that page. */
typedef struct {
    const char *name;
    uint8_t code;
} wsp_page_field;
/* The headers of one code page: the default page 1 (no field table) or an extension page 16 to 127
 * with its field table; the headers are "Name: value" lines, or none. */
typedef struct {
    uint8_t page;
    const wsp_page_field *fields;
    uint8_t field_count;
    const char *headers;
} wsp_hdr_page;
/* The pages' headers in order as one block: the default page's as wsp_enc_hdr writes them, behind
 * the short-cut back to it (octet 1) when it follows another page and brings headers; an extension
 * page's behind its shift (its number below 32, else 127 and its number), each header as its
 * table's code or its name as token text, and the value as text. A default page with a field table,
 * another page outside 16 to 127 or without one is a format error; on any failure nothing is
 * appended. */
int wsp_enc_hdr_pages(const wsp_hdr_page *pages, size_t count, std::string *out, const char *version);
/* The field table of one extension code page, for reading blocks that shift to it. */
typedef struct {
    uint8_t page;
    const wsp_page_field *fields;
    uint8_t field_count;
} wsp_dec_page;
/* As above, with the extension pages the reader knows: on such a page a field its table names comes
 * back under that name (lower case) and application headers are read, each value as text or byte
 * for byte; its other fields are passed over. A shift to a page the table lacks ends the block with
 * WSP_CODEC_EINVAL. Null pages (any count) is the form above. */
int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *text, int version, const wsp_dec_page *pages,
                size_t count);
/* An HTTP date in any of its three forms (RFC 1123, RFC 850, asctime) to seconds since 1970. */
int wsp_put_date_text(const char *text, uint32_t *seconds);
/* Appends a Profile field per URL (line feeds or commas between them) and a Profile-Diff field
 * holding the document, when there is one; the block stays as it was on any failure. */
void wsp_add_profile_headers(const std::string &urls, const std::string &diff, std::string *block);

/* A multipart body's parts: each part's content type, its headers as text lines and its data. */
struct wsp_Part {
    std::string content_type, headers, data;
};
int wsp_dec_multipart(const uint8_t *data, size_t length, std::vector<wsp_Part> *parts);

/* PDUs. */
int wsp_build_connect(uint32_t clientSdu, uint32_t serverSdu, const std::string &headers, std::string *out);
/* A Connect proposing the given capabilities (each one that differs from the protocol's default). */
int wsp_build_connect(const wsp_capabilities *caps, const std::string &headers, std::string *out);
int wsp_build_get(uint8_t method, const std::string &url, const std::string &headers, std::string *out);
/* The content type is written by wsp_enc_content_type for the gateway's encoding version ("1.1" to
 * "1.4", else WSP_CODEC_EVERSION), none as the single octet 0; one that does not encode, or takes
 * more than 143 octets, fails the Post. */
int wsp_build_post(uint8_t method, const std::string &url, const std::string &contentType, const char *version,
                   const std::string &headers, const std::string &body, std::string *out);
int wsp_build_disconnect(uint32_t session, std::string *out);
int wsp_build_suspend(uint32_t session, std::string *out);
int wsp_build_resume(uint32_t session, uint32_t clientSdu, uint32_t serverSdu, const std::string &headers,
                     std::string *out);

/* A Redirect: where the session should go instead. */
typedef struct {
    bool permanent, reuse_security;
    std::vector<std::pair<std::string, uint16_t>> addresses; /* IPv4 text and port (9201 when not given) */
} wsp_Redirect;
int wsp_parse_redirect(const uint8_t *data, size_t length, wsp_Redirect *out);

typedef struct {
    uint32_t session;
    uint32_t client_sdu, server_sdu; /* 0 when the server did not say */
    std::string headers;             /* decoded text */
    /* What the server granted: the session's values where it said nothing. Its lists are the
     * caller's to free (wsp_free_capabilityLists), on success only. */
    wsp_capabilities caps;
} wsp_ConnectReply;
/* The three lengths are uintvars read within the PDU, and the capabilities and headers must fill
 * the rest of it exactly; the capabilities are decoded over a copy of current (defaults when null). */
int wsp_parse_connect_reply(const uint8_t *data, size_t length, const wsp_capabilities *current,
                            wsp_ConnectReply *out, int version = WSP_ENC_NEWEST);
/* The same from nothing known: sizes the server did not give read 0; no lists are kept. */
int wsp_parse_connect_reply(const uint8_t *data, size_t length, wsp_ConnectReply *out);

typedef struct {
    int status;               /* HTTP number */
    std::string content_type; /* decoded text */
    std::string headers;      /* decoded text, without the content type */
    size_t body_offset;       /* where the body starts in the PDU */
} wsp_Reply;
/* The headers are read in the session's encoding version (1 to 4, as wsp_dec_hdr reads them). */
int wsp_parse_reply(const uint8_t *data, size_t length, wsp_Reply *out, int version = WSP_ENC_NEWEST);
/* A Disconnect PDU: the server session id, a uintvar filling the rest of the PDU exactly. */
int wsp_parse_disconnect(const uint8_t *data, size_t length, uint32_t *session);
/* A Push or ConfirmedPush PDU (type octet first): status 0, the rest as for a Reply. */
int wsp_parse_push(const uint8_t *data, size_t length, wsp_Reply *out, int version = WSP_ENC_NEWEST);

/* A block of count * size bytes for the stack's 16-bit allocator, the product checked first: null
 * when it does not fit in 16 bits. */
void *wsp_alloc_checked(size_t count, size_t size);
