// Seeds of the WSP fuzz target: what a gateway sends, field by field, and request header texts.
#include "fuzzreplay.h"
#include "hexbytes.h"


// Builds the starting inputs and the mutation settings that the replay harness asks for. Every
// seed opens with a number from 0 to 8, and the rest is in the form that goes with that number:
// encoded octets for 0 to 5, plain text for 6 and 7, and for 8 one more octet before the text. The
// settings below are matched to that layout.
FuzzReplay FuzzReplay_config()
{
    FuzzReplay f;
    const std::string headers =
        nerelBytes({0x80, 0x82, 0x81, 0x03, 0x02, 0x07, 0xEA, 0x88, 0x04, 0x82, 0x02, 0x0E, 0x10, 0xA3, 0x03, 0x80, 0x00,
           0x02, 0xC1, 0x08, 0x9F, 'a', 0, 'b', 0, 0x8F, '/', 0, 0x92, 0x01, 0x00, 0xAD, 0x06, 0x80, 'r', 'e',
           'a', 'l', 0, 0x87, 0x05, 0x80, 'u', 0, 'p', 0, 0x90, 0x04, 0x83, 0x74, 0x89, 0x52, 0xAE, 0x08, 0x81,
           0x86, 'a', '.', 't', 'x', 't', 0, 0x9C, 'h', 0}) +
        "X-Own\0v\0";
    // Several fields share a seed so that one input passes through many of them. The two seeds
    // under 6 and the Date line under 7 write the same moment in the three date forms HTTP allows.
    // The hexadecimal texts under 8 test number width: 0x123456789 needs 33 bits, one more than a
    // uint32_t holds.
    f.seeds = {
        nerelBytes({0}) + headers,
        // Shifts: a short-cut page with a known and an unknown field and an application header, back
        // to page 1; a page behind the delimiter; an application header with a binary value.
        nerelBytes({0, 0x88, 0x80, 0x10, 0x85, 'r', 0, 0x90, 0x02, 0x81, 0x82, 'X', '-', 'S', 0, 'r', 0, 0x01, 0x8D,
                    0x85, 0x7F, 0x28, 0x90, '3', 0, 0x7F, 0x01, 'X', '-', 'B', 0, 0x03, 0x01, 0x02, 0x03, 'X', 0, 0x85,
                    0xC0, '"', 'a', 0, 0xC6, 0x80, 0xB3, 0x81}),
        nerelBytes({1, 0x03, 0xC2, 0x81, 0x83}),
        nerelBytes({1, 0x06, 0x82, 0x81, 0xEA, 0x80, 0x33, 0x00}),
        nerelBytes({2, 0x02, 0x03, 0x02, 0x83, 0x8D, 0x82, 'h', 'i', 0x01, 0x03, 0x9D, 'G', 'I', 'F'}),
        nerelBytes({3, 0x02, 0x05, 0x04, 0x03, 0x03, 0x80, 0x83, 0x68, 0x80, 0x82}),
        // Every capability: SDUs, options, MORs, aliases, extended methods, code pages, an unknown one.
        nerelBytes({3, 0x02, 0x01, 0x25, 0x00, 0x03, 0x80, 0x8A, 0x78, 0x02, 0x81, 0x00, 0x02, 0x82, 0xF0, 0x02, 0x83,
                    0x05, 0x02, 0x84, 0x00, 0x09, 0x87, 0xC4, 0x00, 0x23, 0xF1, 127, 0, 0, 1, 0x03, 0x85, 0x50,
                    0x51, 0x02, 0x86, 0x02, 0x02, 0x8F, 0x00}),
        nerelBytes({4, 0x04, 0x20, 0x03, 0x83, 0x8D, 0x82, 'h', 'i'}),
        nerelBytes({5, 0x03, 0x80, 0xC4, 0x00, 0x23, 0xF1, 127, 0, 0, 1, 0x04, 10, 0, 0, 2}),
        nerelBytes({6}) + "Sun, 06 Nov 1994 08:49:37 GMT",
        nerelBytes({6}) + "Sunday, 06-Nov-94 08:49:37 GMT",
        nerelBytes({7}) + "Accept: text/html;q=0.5, */*\nAccept-Charset: utf-8, big5;q=0.5\nCache-Control: no-cache=\"a,b\"\n"
                 "Range: bytes=0-499, -500\nAuthorization: Basic u:p\nDate: Sun Nov 6 08:49:37 1994\n",
        nerelBytes({7}) + "Cookie: $Version=\"1\"; a=b; $Path=/; $Domain=d, c=d\nWarning: 10 proxy \"stale\", 99\n"
                 "WWW-Authenticate: Basic realm=\"a, b\", Digest realm=\"c\", nonce=x\nTE: trailers, deflate;q=0.5\n"
                 "Content-MD5: 0x10x20x30x40x50x60x70x80x90xa0xb0xc0xd0xe0xf0x10\nExpect: a=\"b\";c\nVary: accept, x\n"
                 "Retry-After: Fri, 31 Dec 1999 23:59:59 GMT\nIf-Range: \"t\"\nEncoding-Version: 16 1.4\nPragma: x=y\n",
        nerelBytes({7}) + "Content-Type: text/plain; charset=utf-8\nContent-Type: application/vnd.wap.mms-message\n"
                 "Content-Type: text/plain; start=<a>\nContent-Type: application/x-mine; q=0.5\n",
        nerelBytes({8, 1}) + "multipart/related; type=text/html; start=<a1>; start-info=x; name=\"a b\"",
        nerelBytes({8, 3}) + "text/plain; charset=utf-8; q=0.5; level=1.0; padding=0x10; secure; size=0x123456789"
                             "; creation-date=Sun, 06 Nov 1994 08:49:37 GMT",
        nerelBytes({8, 3}) + "0x123456789abcdef0",
    };
    // Covers just the leading number. The second octet of the seeds under 8 lies outside it, so it
    // can take values other than 1 and 3.
    f.keepPrefix = 1;
    // Octets at the edges of the encoding, such as 0x7F and 0x80 on either side of the top bit,
    // and the separators that the header texts are split at.
    f.tokens = nerelBytes({0x00, 0x1F, 0x7F, 0x80, 0x81, 0x8F, 0xFF, '"', ';', ',', '=', ':', '\n'});
    // Counts for each seed: the 17 above make 6800 mutated inputs, and another seed adds 400 to
    // the run.
    f.mutationsPerSeed = 400;
    return f;
}
