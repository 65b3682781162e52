// Fuzz target: the first byte chooses the WSP parser a gateway's bytes reach (header block, content
// type, multipart body, ConnectReply with its capabilities, Reply, Redirect, date text, header text for the encoder,
// a Post's content type text with its parameters and number texts);
// every parser must end in a result code, never a crash, a hang or an unbounded allocation.
#include "wsp_codec.h"

#include "wap_types.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0xFFF0)
        return 0;
    const uint8_t *p = data + 1;
    size_t n = size - 1;
    std::string text;
    switch (data[0] % 9) {
    case 0: {
        wsp_dec_hdr(p, n, &text);
        /* As a session of the version the length picks reads it (the last none), with one extension
         * page known. */
        static const wsp_page_field fields[] = {{"X-Colour", 0x05}, {"X-Size", 0x10}};
        static const wsp_dec_page pages[] = {{16, fields, 2}, {40, fields, 1}};
        wsp_dec_hdr(p, n, &text, (int)(n % 5), pages, 2);
        break;
    }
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
        wsp_parse_reply(p, n, &r, (int)(n % 5));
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
    case 7: {
        /* The text's length picks the session's encoding version (the last one none the table has). */
        static const char *const versions[] = {"1.1", "1.2", "1.3", "1.4", "2.0"};
        std::string s(reinterpret_cast<const char *>(p), n), block;
        wsp_enc_hdr(s.c_str(), &block, versions[n % 5]);
        break;
    }
    default: {
        /* The second byte picks the gateway's encoding version (the last one no version at all). */
        if (n < 1)
            break;
        static const char *const versions[] = {"1.1", "1.2", "1.3", "1.4", "2.0"};
        const int index = p[0] % 5;
        std::string s(reinterpret_cast<const char *>(p + 1), n - 1), pdu;
        wsp_build_post(WSP_PDU_POST, "u", s, versions[index], std::string(), std::string(), &pdu);
        uint8_t area[160];
        dbuff out;
        dbuff_init(&out);
        out.flags = DBUFF_CALLER_OWNED;
        out.buff_start = area;
        out.buff_length = sizeof area;
        wsp_enc_parameter(s.c_str(), &out, index, "multipart/related");
        out.data_length = 0;
        wsp_put_number_text(s.c_str(), &out);
        break;
    }
    }
    return 0;
}
