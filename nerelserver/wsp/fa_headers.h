#pragma once
/* The fetch agent's request headers: the header classes a name belongs to, the text blocks of a
 * request (one per class, filled by form_IAheader: "Name: value" lines), and the header list a
 * request's text becomes before it is merged with the session's headers and encoded. */
#include "stackmsg.h"
#include "wap_types.h"

#include <stdint.h>

#include <string>
#include <vector>

enum {
    FA_HDR_GENERAL = 0, FA_HDR_REQUEST = 1, FA_HDR_RESPONSE = 2, FA_HDR_ENTITY = 3, FA_HDR_EXTENSION = 4,
    /* the mask bits the request checks name */
    FA_HDR_MASK_CONTENT_TYPE = 0x1000000, /* entity */
    FA_HDR_MASK_RANGE = 0x10000,          /* request */
    /* a list entry's name and value as the codec takes them, and the most entries a list may grow
     * to when a long value is split */
    FA_HDR_NAME_MAX = 29, FA_HDR_VALUE_MAX = 1023, FA_MAX_HEADERS = 12
};

/* The class of a header name (case does not matter) and its bit in that class's mask: 0 general,
 * 1 request, 2 response, 3 entity; 4 (mask 0) for any other name, an extension header. */
int fa_header_lookup(const char *name, uint32_t *mask);

/* The value of the first line of that name in the block of its class (the extension block for an
 * unknown name), trimmed. 1 found, 0 not (or no name or out). Blocks may be null. */
int fa_header_get(const char *name, const dbuff *general, const dbuff *request, const dbuff *response,
                  const dbuff *entity, const dbuff *extension, std::string *out);
/* Takes the first line of that name out of its block; a block left empty has its buffer freed (a
 * caller-owned buffer is only let go). 1 removed, 0 no such line. */
int fa_header_remove(const char *name, dbuff *general, dbuff *request, dbuff *response, dbuff *entity,
                     dbuff *extension);

typedef struct {
    char name[FA_HDR_NAME_MAX + 1];
    char value[FA_HDR_VALUE_MAX + 3];
} fa_HttpHeader;

/* A request's headers as entries; max is the room the list was given, which only a split long
 * value grows (never beyond FA_MAX_HEADERS). No entries: the request has no header list. */
typedef struct {
    std::vector<fa_HttpHeader> entries;
    size_t max;
} fa_HeaderList;

/* Header text lines into entries, appended to the list (which is emptied first). A line without a
 * colon or without a value fails the conversion (0, the list left empty); a name longer than 29
 * characters skips its line; a value longer than 1023 is cut at its commas into entries of the
 * same name, within FA_MAX_HEADERS. A null list or text succeeds with no entries. */
int FormHttpHeader(fa_HeaderList *list, const char *text);
/* Merges the session's headers into a request's list: the request's entries the session already
 * carries (name and value, case ignored) are dropped, its Accept entries only when every one of
 * them is such a duplicate. A request without entries on a connectionless stack (types 3 and 4)
 * takes the session's entries instead. 1, or 0 for a null list. */
int FormMethodHeader(fa_HeaderList *user, const fa_HeaderList *session, int stackType);
/* Moves the value of the list's first Content-Type entry to out. 1 found, 0 not. */
int fa_getContentType(std::string *out, fa_HeaderList *list);
/* The entries as "name: value" lines, in order. */
std::string fa_header_text(const fa_HeaderList *list);
/* The list's first Content-Length value, read as a decimal number (digits up to the first other
 * character; a value past 32 bits reads as 0xFFFFFFFF). 1 found, 0 not. */
int fa_getContenLength(uint32_t *out, const fa_HeaderList *list);
/* The header lines a request came with: its general, request, entity and extension groups joined
 * in that order (the response group is the gateway's). 1, or 0 for a null request or out. */
int fa_concat_reqHeaders(const FA_UrlReq *req, std::string *out);
/* a alone, b alone, or b, "\r\n" and a when both are given. 0 when neither is. */
int fa_join_text(const char *a, const char *b, std::string *out);
