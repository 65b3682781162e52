/* The Capabilities field of Connect and ConnectReply (see wsp_caps.h). */
#include "wsp_caps.h"

#include "stackfeatures.h"
#include "wsp_codec.h"

#include <stdlib.h>
#include <string.h>

namespace {
// Turns a capability record into a run of length, identifier and value items and reads such a run
// back over a record. The encoder gathers items in a local string and hands them over once all
// have passed; the decoder takes items in arrival order, so a repeated capability replaces the
// earlier one. Scalars are stored straight in the record, while lists are heap blocks it owns. A
// record must therefore be given its defaults or session values before decoding, and its lists
// freed afterwards. The identifiers below are the wire numbers, so their order is fixed.
enum { CAP_CLIENT_SDU = 0, CAP_SERVER_SDU, CAP_OPTIONS, CAP_METHOD_MOR, CAP_PUSH_MOR, CAP_EXT_METHODS,
       CAP_CODE_PAGES, CAP_ALIASES };

/* A uintvar that must take exactly the octets given. */
int getUintvarExact(const uint8_t *p, size_t n, uint32_t *value)
{
    // The value 0x97 0x38 gives 23 * 128 + 56 = 3000; a third octet would leave the cursor short
    // of the end and fail. An empty value is also reported as a format error, whatever code the
    // reader returned.
    wsp_cursor c = {p, p + n};
    int rc = wsp_get_uintvar(&c, value);
    if (rc != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    return c.p == c.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}

bool isToken(const char *s)
{
    if (!s || !*s)
        return false;
    for (; *s; ++s) {
        unsigned char c = (unsigned char)*s;
        // Controls, space, octets from 127 up and the separators are refused. The loop has already
        // stopped at the terminator, which strchr would otherwise report as found.
        if (c <= 32 || c >= 127 || strchr("()<>@,;:\\\"/[]?={}", c))
            return false;
    }
    return true;
}

/* One capability: its length (identifier and value), the identifier, the value. */
void putCapability(int id, const std::string &value, std::string *out)
{
    // A client SDU of 3000 has a value of two octets, so the item becomes 0x03 0x80 0x97 0x38:
    // length 3, identifier 0 as a short integer, then the uintvar.
    uint8_t idOctet = 0, *at = &idOctet;
    wsp_put_short_int_at(&at, (uint32_t)id); /* identifiers are below 128 */
    wsp_put_uintvar((uint32_t)(1 + value.size()), out);
    out->push_back((char)idOctet);
    out->append(value);
}

int encodeNamedList(const wsp_code_list *list, std::string *value)
{
    // A list of codes alone, as wsp_new_codeList makes, cannot be encoded unless it is empty. Each
    // entry is written as its code octet, its name and a zero octet.
    if (!list->names && list->count)
        return WSP_CODEC_EFORMAT;
    for (uint16_t i = 0; i < list->count; ++i) {
        if (!isToken(list->names[i]))
            return WSP_CODEC_EFORMAT;
        value->push_back((char)list->codes[i]);
        value->append(list->names[i]);
        value->push_back('\0');
    }
    return WSP_CODEC_OK;
}

// Reads aliases until the value is used up. *out is set on success alone; each failure path frees
// both blocks first.
int decodeAliases(const uint8_t *p, size_t n, wsp_alias_list **out)
{
    auto *list = static_cast<wsp_alias_list *>(calloc(1, sizeof(wsp_alias_list)));
    if (!list)
        return WSP_CODEC_EFORMAT;
    list->entries = static_cast<wsp_alias *>(calloc(WSP_ALIASES_MAX, sizeof(wsp_alias)));
    if (!list->entries) {
        free(list);
        return WSP_CODEC_EFORMAT;
    }
    size_t at = 0;
    while (at < n) {
        // An eleventh alias fails the whole value instead of being dropped, and keeps the write
        // inside the array.
        if (list->count == WSP_ALIASES_MAX) {
            free(list->entries);
            free(list);
            return WSP_CODEC_EFORMAT;
        }
        wsp_alias &a = list->entries[list->count];
        uint8_t first = p[at++];
        // 255 marks an absent bearer, and the encoder tests for it. It must be set here because
        // calloc left 0, which would be encoded as a bearer octet.
        a.bearer = 255;
        a.addr_len = (uint8_t)(first & WSP_ADDR_LEN_BITS);
        // Everything the head octet promises is checked at once, so the reads below need no checks
        // of their own: with both flags and a 4-octet address, 1 + 2 + 4 = 7 octets must remain.
        size_t need = ((first & WSP_ADDR_BEARER_INCLUDED) ? 1u : 0u) + ((first & WSP_ADDR_PORT_INCLUDED) ? 2u : 0u) +
                      a.addr_len;
        if (need > n - at) {
            free(list->entries);
            free(list);
            return WSP_CODEC_EFORMAT;
        }
        if (first & WSP_ADDR_BEARER_INCLUDED)
            a.bearer = p[at++];
        if (first & WSP_ADDR_PORT_INCLUDED) {
            a.port_present = 1;
            // The port comes high octet first: 0x23 0xF1 is 9201.
            a.port = (uint16_t)((p[at] << 8) | p[at + 1]);
            at += 2;
        }
        memcpy(a.addr, p + at, a.addr_len);
        at += a.addr_len;
        ++list->count;
    }
    *out = list;
    return WSP_CODEC_OK;
}

void freeAliases(wsp_alias_list *list)
{
    if (list)
        free(list->entries);
    free(list);
}
} // namespace

void wsp_default_capabilities(wsp_capabilities *caps)
{
    if (!caps)
        return;
    // List pointers are cleared without being freed, so a record that already owns lists must go
    // through wsp_free_capabilityLists first.
    memset(caps, 0, sizeof *caps);
    caps->client_sdu = caps->server_sdu = WSP_CAPS_DEFAULT_SDU;
    caps->method_mor = caps->push_mor = 1;
}

void wsp_free_codeList(wsp_code_list *list)
{
    if (!list)
        return;
    // Names may be null in a list of codes alone. Where present, each name and the array itself
    // must be heap blocks, since both are freed here.
    if (list->names)
        for (uint16_t i = 0; i < list->count; ++i)
            free(list->names[i]);
    free(list->names);
    free(list->codes);
    free(list);
}

wsp_code_list *wsp_new_codeList(const uint8_t *codes, uint16_t count)
{
    auto *list = static_cast<wsp_code_list *>(calloc(1, sizeof(wsp_code_list)));
    if (!list)
        return nullptr;
    // malloc(0) may return null, which would look like running out of memory, so an empty list
    // still gets one octet.
    list->codes = static_cast<uint8_t *>(malloc(count ? count : 1));
    if (!list->codes) {
        free(list);
        return nullptr;
    }
    if (count)
        memcpy(list->codes, codes, count);
    list->count = count;
    return list;
}

void wsp_free_capabilityLists(wsp_capabilities *caps)
{
    if (!caps)
        return;
    freeAliases(caps->aliases);
    wsp_free_codeList(caps->ext_methods);
    wsp_free_codeList(caps->code_pages);
    // Cleared pointers make a second call harmless.
    caps->aliases = nullptr;
    caps->ext_methods = caps->code_pages = nullptr;
}

int wsp_enc_capabilities(const wsp_capabilities *caps, std::string *out)
{
    if (!caps || !out)
        return WSP_CODEC_EINVAL;
    // *out is assigned at the very end, so a refused record leaves the caller's string as it was.
    std::string field, value;
    if (caps->client_sdu != WSP_CAPS_DEFAULT_SDU) {
        value.clear();
        wsp_put_uintvar(caps->client_sdu, &value);
        putCapability(CAP_CLIENT_SDU, value, &field);
    }
    if (caps->server_sdu != WSP_CAPS_DEFAULT_SDU) {
        value.clear();
        wsp_put_uintvar(caps->server_sdu, &value);
        putCapability(CAP_SERVER_SDU, value, &field);
    }
    if (caps->options != 0)
        putCapability(CAP_OPTIONS, std::string(1, (char)caps->options), &field);
    /* The outstanding requests travel in one octet. */
    if (caps->method_mor > 255 || caps->push_mor > 255)
        return WSP_CODEC_EFORMAT;
    if (caps->method_mor != 1)
        putCapability(CAP_METHOD_MOR, std::string(1, (char)caps->method_mor), &field);
    if (caps->push_mor != 1)
        putCapability(CAP_PUSH_MOR, std::string(1, (char)caps->push_mor), &field);
    if (caps->aliases) {
        value.clear();
        for (uint16_t i = 0; i < caps->aliases->count; ++i) {
            const wsp_alias &a = caps->aliases->entries[i];
            // The length shares the head octet with the two flags; a larger one would spill into
            // them.
            if (a.addr_len > WSP_ADDR_LEN_BITS)
                return WSP_CODEC_EFORMAT;
            value.push_back((char)(a.addr_len | (a.bearer != 255 ? WSP_ADDR_BEARER_INCLUDED : 0) |
                                   (a.port_present ? WSP_ADDR_PORT_INCLUDED : 0)));
            if (a.bearer != 255)
                value.push_back((char)(a.bearer & 0xFF));
            if (a.port_present) {
                value.push_back((char)(a.port >> 8));
                value.push_back((char)(a.port & 0xFF));
            }
            value.append(reinterpret_cast<const char *>(a.addr), a.addr_len);
        }
        putCapability(CAP_ALIASES, value, &field);
    }
    const wsp_code_list *lists[2] = {caps->ext_methods, caps->code_pages};
    const int ids[2] = {CAP_EXT_METHODS, CAP_CODE_PAGES};
    for (int i = 0; i < 2; ++i) {
        if (!lists[i])
            continue;
        // A list that is present but empty yields an item without a value, which the decoder takes
        // as clearing that list; a null pointer sends nothing.
        value.clear();
        if (encodeNamedList(lists[i], &value) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        putCapability(ids[i], value, &field);
    }
    *out = field;
    return WSP_CODEC_OK;
}

int wsp_dec_capabilities(const uint8_t *data, size_t length, wsp_capabilities *caps)
{
    if (!caps || (!data && length))
        return WSP_CODEC_EINVAL;
    wsp_cursor c = {data, data + length};
    int rc = WSP_CODEC_OK;
    while (rc == WSP_CODEC_OK && c.p < c.end) {
        uint32_t len = 0;
        // The length counts the identifier, so 0 is malformed, and it may not reach past the
        // field.
        if (wsp_get_uintvar(&c, &len) != WSP_CODEC_OK || len == 0 || len > (size_t)(c.end - c.p)) {
            rc = WSP_CODEC_EFORMAT;
            break;
        }
        uint8_t id = *c.p;
        const uint8_t *v = c.p + 1;
        size_t n = len - 1;
        // The cursor passes the whole item before its value is examined, which is how unknown
        // identifiers get skipped.
        c.p += len;
        if (!(id & WSP_SHORT_INT)) { /* identifiers are short integers; a token names nothing known here */
            rc = WSP_CODEC_EFORMAT;
            break;
        }
        id &= WSP_SHORT_INT_BITS;
        // Without a value, a size, option or count is an error, while a list is emptied.
        if (n == 0) {
            if (id <= CAP_PUSH_MOR)
                rc = WSP_CODEC_ECAPABILITY;
            else if (id == CAP_EXT_METHODS) {
                wsp_free_codeList(caps->ext_methods);
                caps->ext_methods = nullptr;
            } else if (id == CAP_CODE_PAGES) {
                wsp_free_codeList(caps->code_pages);
                caps->code_pages = nullptr;
            } else if (id == CAP_ALIASES) {
                freeAliases(caps->aliases);
                caps->aliases = nullptr;
            }
            continue;
        }
        switch (id) {
        case CAP_CLIENT_SDU:
        case CAP_SERVER_SDU: {
            uint32_t size = 0;
            rc = getUintvarExact(v, n, &size);
            if (rc == WSP_CODEC_OK)
                (id == CAP_CLIENT_SDU ? caps->client_sdu : caps->server_sdu) = size;
            break;
        }
        case CAP_OPTIONS:
            /* Confirmed push only where the phone offers it; further value octets are ignored. */
            caps->options = (uint8_t)(v[0] & (WSP_OPT_PUSH | WSP_OPT_RESUME | WSP_OPT_ACK_HEADERS));
            if (device_Feature_ConfirmedPush() == 1)
                caps->options |= (uint8_t)(v[0] & WSP_OPT_CONFIRMED_PUSH);
            break;
        case CAP_METHOD_MOR:
        case CAP_PUSH_MOR:
            if (n != 1)
                rc = WSP_CODEC_EFORMAT;
            else
                (id == CAP_METHOD_MOR ? caps->method_mor : caps->push_mor) = v[0];
            break;
        case CAP_EXT_METHODS:
        case CAP_CODE_PAGES: {
            // The count is 16 bits wide, so a longer value would be cut by the cast.
            if (n > 0xFFFF) {
                rc = WSP_CODEC_EFORMAT;
                break;
            }
            wsp_code_list *list = wsp_new_codeList(v, (uint16_t)n);
            if (!list) {
                rc = WSP_CODEC_EFORMAT;
                break;
            }
            // A reference to the record's own pointer, so one path serves both lists. The old list
            // is freed after the new one exists.
            wsp_code_list *&slot = id == CAP_EXT_METHODS ? caps->ext_methods : caps->code_pages;
            wsp_free_codeList(slot);
            slot = list;
            break;
        }
        case CAP_ALIASES: {
            wsp_alias_list *list = nullptr;
            rc = decodeAliases(v, n, &list);
            if (rc == WSP_CODEC_OK) {
                freeAliases(caps->aliases);
                caps->aliases = list;
            }
            break;
        }
        default:
            break; /* not known here: skipped */
        }
    }
    // All three lists go, including any the caller passed in, so the record must not share them
    // with another; wsp_parse_connect_reply nulls the copied pointers for this reason. Scalars
    // decoded before the failure keep their new values.
    if (rc != WSP_CODEC_OK)
        wsp_free_capabilityLists(caps);
    return rc;
}
