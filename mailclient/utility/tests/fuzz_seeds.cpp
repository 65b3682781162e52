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
    };
    r.mutationsPerSeed = 80;
    r.maxEdits = 6;
    r.rngSeed = 1234;
    r.tokens = "\r\n-=?;:\"";
    return r;
}
