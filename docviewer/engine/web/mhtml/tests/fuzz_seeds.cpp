// Seeds for the MIME parser's fuzz replay: nested multiparts, both transfer encodings, folded and
// encoded headers, every line end. The first byte of a seed picks the block split and decode mode.
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    r.seeds = {
        std::string("\x81") + "Content-Type: multipart/related; boundary=\"b\"; type=\"text/html\"\r\n\r\n--b\r\n"
        "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        "Content-Location: http://h/a&amp;b\r\n\r\n<p>caf=C3=A9 =\r\nx</p>  \r\n--b\r\n"
        "Content-Type: multipart/alternative;\r\n boundary=c\r\n\r\n--c\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-ID: <i@x>\r\n\r\naGVsbG8=\r\n--c--\r\n--b--\r\n",
        std::string("\x40") + "Subject: =?utf-8?B?Y2Fmw6k=?= =?iso-8859-1?Q?=E9_x?=\nContent-Disposition: attachment; "
        "filename=\"a b\"; name=c\n\nbody\rline\r\n",
        std::string("\x03") + "Content-Type: multipart/mixed; boundary=z\r\rpre\r--z\rContent-Type: image/png\r\r"
        "=4A=\r--z-\r--z--\repilogue",
    };
    r.tokens = std::string("-\r\n:;=\"?_<>", 12);
    r.keepPrefix = 1;
    return r;
}
