#pragma once
/* WSP capabilities: the record a session negotiates (sizes, outstanding requests, options and three
 * lists) and its codec, the Capabilities field of Connect and ConnectReply. Records the decoder
 * fills own their lists; wsp_free_capabilityLists gives them back. */
#include "wap_types.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

enum {
    WSP_CAPS_DEFAULT_SDU = 1400,
    /* Protocol options. */
    WSP_OPT_CONFIRMED_PUSH = 0x80, WSP_OPT_PUSH = 0x40, WSP_OPT_RESUME = 0x20, WSP_OPT_ACK_HEADERS = 0x10,
    /* A capability 0 to 4 sent without a value. */
    WSP_CODEC_ECAPABILITY = -202,
    WSP_ALIASES_MAX = 10, WSP_ALIAS_ADDR_MAX = 63
};

/* Extended methods (their PDU types) or header code pages. A list a user proposes names every code;
 * the session's own lists and a ConnectReply's hold the codes alone (names null). */
typedef struct {
    uint16_t count;
    uint8_t *codes;
    char **names;
} wsp_code_list;

/* An alias (or redirect) address: bearer 255 when none was given. */
typedef struct {
    uint32_t bearer;
    uint8_t addr_len;
    uint8_t addr[WSP_ALIAS_ADDR_MAX];
    uint8_t port_present;
    uint16_t port;
} wsp_alias;

typedef struct {
    uint16_t count;
    wsp_alias *entries;
} wsp_alias_list;

typedef struct wsp_capabilities {
    uint32_t client_sdu;
    uint32_t server_sdu;
    uint16_t method_mor;
    uint16_t push_mor;
    uint8_t options;
    wsp_alias_list *aliases;
    wsp_code_list *ext_methods;
    wsp_code_list *code_pages;
} wsp_capabilities;

/* The protocol's defaults: SDUs of 1400, one method, one push, no options, no lists. */
void wsp_default_capabilities(wsp_capabilities *caps);
/* Frees the three lists and clears their pointers. */
void wsp_free_capabilityLists(wsp_capabilities *caps);
void wsp_free_codeList(wsp_code_list *list);
/* A list of the given codes alone; null when out of memory. */
wsp_code_list *wsp_new_codeList(const uint8_t *codes, uint16_t count);

/* The Capabilities field: each capability that differs from the protocol's default. */
int wsp_enc_capabilities(const wsp_capabilities *caps, std::string *out);
/* Decodes a Capabilities field into a record already holding the session's values, so that what
 * the peer does not mention keeps its value. On failure the lists it made are freed again. */
int wsp_dec_capabilities(const uint8_t *data, size_t length, wsp_capabilities *caps);
