// Fuzz target: the first byte chooses the WSP parser a gateway's bytes reach (header block, content
// type, multipart body, ConnectReply with its capabilities, Reply, Redirect, date text, header text for the encoder);
// every parser must end in a result code, never a crash, a hang or an unbounded allocation.
#include "wsp_codec.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0xFFF0)
        return 0;
    const uint8_t *p = data + 1;
    size_t n = size - 1;
    std::string text;
    switch (data[0] % 8) {
    case 0:
        wsp_dec_hdr(p, n, &text);
        break;
    case 1: {
        wsp_cursor c = {p, p + n};
        wsp_dec_content_type(&c, &text);
        break;
    }
    case 2: {
        std::vector<wsp_Part> parts;
        wsp_dec_multipart(p, n, &parts);
        break;
    }
    case 3: {
        /* Over a session's values with lists of its own: a failed decoding frees only its own. */
        wsp_capabilities current;
        wsp_default_capabilities(&current);
        wsp_ConnectReply cr;
        if (wsp_parse_connect_reply(p, n, &current, &cr) == WSP_CODEC_OK)
            wsp_free_capabilityLists(&cr.caps);
        wsp_parse_connect_reply(p, n, &cr);
        break;
    }
    case 4: {
        wsp_Reply r;
        wsp_parse_reply(p, n, &r);
        break;
    }
    case 5: {
        wsp_Redirect r;
        wsp_parse_redirect(p, n, &r);
        break;
    }
    case 6: {
        uint32_t secs = 0;
        std::string s(reinterpret_cast<const char *>(p), n);
        wsp_put_date_text(s.c_str(), &secs);
        break;
    }
    default: {
        std::string s(reinterpret_cast<const char *>(p), n), block;
        wsp_enc_hdr(s.c_str(), &block);
        break;
    }
    }
    return 0;
}
