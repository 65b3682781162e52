#!/usr/bin/env python3
"""Plain-text fixtures and what the text agent must make of them.

For every case this writes NAME.in (the bytes), NAME.text (the text the document must hold, as
UTF-8) and NAME.links (the addresses that must be links, one per line), and a line of cases.tsv:
name, input path, EnableAutoDetect, DefaultCharacterSet ("-" for none).

The expectation is Python's own decoding in the encoding the case was written in, with the first
blank of every line made a no-break space, and the addresses found by one regular expression:
"http://" or "https://" in any case, up to a NUL, CR, LF, blank, no-break space or any character
beyond Latin-1.
"""
import os
import re
import sys

ADDRESS = re.compile(r"[hH][tT][tT][pP][sS]?://[^\x00\r\n \xa0\u0100-\U0010FFFF]*")
BLOCK = 4096


def keep_indent(text):
    out = []
    at_line_start = True
    for ch in text:
        if ch == " " and at_line_start:
            ch = "\xa0"
        out.append(ch)
        at_line_start = ch in "\r\n"
    return "".join(out)


def expect(text):
    text = keep_indent(text)
    # A NUL ends an address; the document's text nodes hold U+FFFD in its place.
    return text.replace("\0", "\ufffd"), [m.group(0) for m in ADDRESS.finditer(text)]


def main(out):
    os.makedirs(out, exist_ok=True)
    rows = []

    def case(name, data, text, auto=1, default="-", path=None):
        if path is None:
            path = os.path.join(out, name + ".in")
            with open(path, "wb") as f:
                f.write(data)
        full, links = expect(text)
        with open(os.path.join(out, name + ".text"), "wb") as f:
            f.write(full.encode("utf-8", "surrogatepass"))
        with open(os.path.join(out, name + ".links"), "wb") as f:
            f.write("".join(l + "\n" for l in links).encode("utf-8"))
        rows.append("%s\t%s\t%d\t%s" % (name, path, auto, default))

    # Debian's licence texts, read where they are.
    folder = "/usr/share/common-licenses"
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        data = open(path, "rb").read()
        case("licence-" + entry, data, data.decode("ascii"), path=path)

    mixed = ("Grüße aus Köln, 中文, emoji 😀 and more\n"
             "  indented line with http://example.com/päth?q=1&r=2 inside\n"
             "\r\n second line after CRLF https://例え.jp/x and https://host/a中b\n"
             "tab\there http://tab\tend\n")
    case("utf8-bom", b"\xef\xbb\xbf" + mixed.encode("utf-8"), mixed)
    # The detector knows UTF-8 sequences of up to three bytes.
    plain = mixed.replace(" 😀", "")
    case("utf8-plain", plain.encode("utf-8"), plain)
    case("utf16le-bom", b"\xff\xfe" + mixed.encode("utf-16-le"), mixed)
    case("utf16be-bom", b"\xfe\xff" + mixed.encode("utf-16-be"), mixed)
    western = "Caf\u00e9 \u20ac5, na\u00efve \u2019quoted\u2019 http://caf\u00e9.example/\u00e9 x\n"
    case("cp1252-default", western.encode("cp1252"), western, auto=0)
    latin = "Bytes \x80\x9f and \u00e9 http://l.example/\u00ff\n"
    case("latin1-named", latin.encode("latin-1"), latin, auto=0, default="ISO-8859-1")

    # An address that starts at every offset around the first block boundary.
    for k in range(BLOCK - 9, BLOCK + 2):
        pad = "".join(("x" * 69 + "\n")[i % 70] for i in range(k))
        text = pad + "http://example.org/boundary/" + str(k) + " tail\n"
        case("boundary-%d" % k, text.encode("ascii"), text)
    # One address over three blocks; one more whose scheme is split by the boundary.
    text = "start https://long.example/" + "a" * (BLOCK * 2 + 100) + "\nend http://x.y/\n"
    case("long-address", text.encode("ascii"), text)
    text = "é" + "y" * (BLOCK - 5) + "hTTp://split.example/ ok\n"
    case("split-scheme", text.encode("utf-8"), text)
    # A three-byte character cut by the boundary.
    text = "é" + "z" * (BLOCK - 3) + "中文 http://after.example/\n"
    case("split-character", text.encode("utf-8"), text)

    text = ("HTTPS://EXAMPLE.COM/CAPS Http://y.z/ http:/single hTtP://Mixed.Case/\n"
            "http://nbsp.example/\u00a0after\n   three blanks\n\n x\r y\rhttp://cr.example/\rz\n"
            "hhttp://double.example/ hthttps://x/ http://\n")
    case("edge-addresses", text.encode("utf-8"), text)
    case("ends-in-address", b"see http://end.example/path", "see http://end.example/path")
    case("ends-in-scheme", b"see htt", "see htt")
    case("ends-in-full-scheme", b"see http://", "see http://")
    case("truncated-utf8", "é then 中".encode("utf-8")[:-1], "é then \ufffd")
    case("empty", b"", "")
    case("nul-bytes", b"\0" * 5000, "\0" * 5000)
    case("nul-ends-address", b"go http://nul.example/a\0b", "go http://nul.example/a\0b")
    text = "x" * 700000 + " http://mid.example/ " + "y" * 700000 + " https://" + "w" * 100000 + "\n"
    case("huge-line", text.encode("ascii"), text)

    with open(os.path.join(out, "cases.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
