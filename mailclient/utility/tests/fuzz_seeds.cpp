// Seed messages of the MIME fuzz target for the shared replay driver.
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    r.seeds = {
        "Subject: =?utf-8?b?w6k=?=\r\nFrom: a <a@b>\r\nDate: Tue, 14 Mar 2023 09:05:00 +0800\r\n\r\nbody\r\n",
        "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\npre\r\n--x\r\nContent-Type: text/plain; charset=gb2312\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n=D6=D0=CE=C4\r\n--x\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"a b\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n--x--\r\n",
        "Content-Type: multipart/alternative; boundary=o\n\n--o\nContent-Type: multipart/related; boundary=i\n\n--i\n\nin\n"
        "--i--\n--o\nContent-Type: message/rfc822\n\nSubject: inner\n\nx\n--o--\n",
        "Content-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
        "To: g: a@b, c@d;, e@f\r\nContent-Type: text/plain; charset=utf-7\r\n\r\n+AGEAYgBj-\r\n",
        // LF-only base64 lines, RFC 2231 names and continuations, a binary part and an empty one.
        "Content-Type: multipart/mixed; boundary=\"=_o\"\n\n--=_o\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; size=5; filename*=utf-8''na%C3%AFve.txt\n\nYWJj\nYWI=\n--=_o\n\n\n"
        "--=_o\nContent-Type: application/pdf; name*0*=utf-8''%D0%BE; name*1=\".pdf\"; x=\"a;b\"\n"
        "Content-Transfer-Encoding: binary\n\n\nDATA\n\n--=_o--\n",
        "Subject: =?utf-8?q?caf=C3=A9?= au lait =?koi8-r?b?8NLJ18XU?=\nContent-Type: multipart/mixed\n\ntext\n-- \nsig\n",
        "Content-Type: multipart/alternative; boundary=zz\n\nnever split\n--z\n--zz--\n",
        "Content-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: a@b\nSubject: one\n\nx\n--d\n\n--d--\n",
    };
    r.mutationsPerSeed = 80;
    r.maxEdits = 6;
    r.rngSeed = 1234;
    r.tokens = "\r\n-=?;:\"";
    return r;
}
