// Relays in front of Kannel grant what Kannel itself never does (pushes, session resume) by
// rewriting the Protocol Options capability of its ConnectReply.
#pragma once
#include "wsp_codec.h"
#include "wsp_layer.h"

#include <cstdint>
#include <string>

// The ConnectReply with its Protocol Options set to the given flags (any option Kannel sent is
// dropped); an empty text for anything that is not a well-formed ConnectReply.
inline std::string connectReplyWithOptions(const std::string &pdu, uint8_t options)
{
    if (pdu.size() < 2 || (uint8_t)pdu[0] != WSP_PDU_CONNECTREPLY)
        return std::string();
    wsp_cursor c = {reinterpret_cast<const uint8_t *>(pdu.data()) + 1,
                    reinterpret_cast<const uint8_t *>(pdu.data()) + pdu.size()};
    uint32_t session = 0, capsLen = 0, headersLen = 0;
    if (wsp_get_uintvar(&c, &session) != WSP_CODEC_OK || wsp_get_uintvar(&c, &capsLen) != WSP_CODEC_OK ||
        wsp_get_uintvar(&c, &headersLen) != WSP_CODEC_OK || (size_t)(c.end - c.p) < (size_t)capsLen + headersLen)
        return std::string();
    std::string caps("\x02\x82", 2);
    caps += (char)options;
    wsp_cursor k = {c.p, c.p + capsLen};
    while (k.p < k.end) {
        uint32_t len = 0;
        const uint8_t *at = k.p;
        if (wsp_get_uintvar(&k, &len) != WSP_CODEC_OK || len == 0 || (size_t)(k.end - k.p) < len)
            return std::string();
        if (k.p[0] != 0x82)
            caps.append(reinterpret_cast<const char *>(at), (size_t)(k.p - at) + len);
        k.p += len;
    }
    std::string out(1, (char)WSP_PDU_CONNECTREPLY);
    wsp_put_uintvar(session, &out);
    wsp_put_uintvar((uint32_t)caps.size(), &out);
    wsp_put_uintvar(headersLen, &out);
    return out + caps + std::string(reinterpret_cast<const char *>(c.p) + capsLen, headersLen);
}
