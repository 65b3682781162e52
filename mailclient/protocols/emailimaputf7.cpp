/*
 * Converts mailbox names between plain Unicode text and the IMAP form, where printable ASCII
 * stands for itself and everything else travels as base64 runs of big-endian UTF-16 between '&'
 * and '-'. The encoder gathers neighbouring units outside printable ASCII into one run and has it
 * written out when the next printable character or the end of the text arrives. The decoder
 * collects the digits up to '-' and rebuilds the units from them.
 */
#include "emailimaputf7.h"

#include <QByteArray>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// Reverse of kAlphabet: the ranges here must follow its order, so a change to one needs the same
// change in the other.
int valueOf(QChar c)
{
    ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z') return u - 'A';
    if (u >= 'a' && u <= 'z') return u - 'a' + 26;
    if (u >= '0' && u <= '9') return u - '0' + 52;
    if (u == '+') return 62;
    if (u == ',') return 63;
    return 0;
}

// Three bytes give four digits; a remainder of one byte gives two digits and of two bytes three,
// with no '=' padding. U+00E9 becomes bytes 00 E9, digits 0, 14, 36, and so "AOk-".
void closeRun(QString &out, const QString &run)
{
    QByteArray bytes;
    for (QChar c : run) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    int i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint v = (uchar(bytes[i]) << 16) | (uchar(bytes[i + 1]) << 8) | uchar(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += QLatin1Char(kAlphabet[(v >> s) & 63]);
    }
    int rest = bytes.size() - i;
    if (rest == 1) {
        uint v = uchar(bytes[i]) << 16;
        out += QLatin1Char(kAlphabet[(v >> 18) & 63]);
        out += QLatin1Char(kAlphabet[(v >> 12) & 63]);
    } else if (rest == 2) {
        uint v = (uchar(bytes[i]) << 16) | (uchar(bytes[i + 1]) << 8);
        out += QLatin1Char(kAlphabet[(v >> 18) & 63]);
        out += QLatin1Char(kAlphabet[(v >> 12) & 63]);
        out += QLatin1Char(kAlphabet[(v >> 6) & 63]);
    }
    out += QLatin1Char('-');
}
} // namespace

QString EMAIL_IMAP_utf7Encode(const QString &text)
{
    QString out, run;
    bool inRun = false;
    for (QChar c : text) {
        ushort u = c.unicode();
        if (u >= 0x20 && u <= 0x7E) {
            if (inRun) {
                closeRun(out, run);
                run.clear();
                inRun = false;
            }
            out += c;
            // A bare '&' would open a run, so a literal one is written as "&-".
            if (u == '&')
                out += QLatin1Char('-');
        } else {
            if (!inRun) {
                out += QLatin1Char('&');
                inRun = true;
            }
            run += c;
        }
    }
    if (inRun)
        closeRun(out, run);
    return out;
}

QString EMAIL_IMAP_utf7Decode(const QString &text)
{
    QString out, run;
    bool inRun = false;
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (!inRun) {
            if (c != QLatin1Char('&')) {
                out += c;
            } else if (i + 1 < text.size()) {
                if (text[i + 1] == QLatin1Char('-')) {
                    out += QLatin1Char('&');
                    ++i;
                } else {
                    inRun = true;
                    run.clear();
                }
            }
            continue;
        }
        if (c != QLatin1Char('-')) {
            run += c;
            continue;
        }
        inRun = false;
        QByteArray bytes;
        uint acc = 0;
        int bits = 0;
        for (QChar r : run) {
            acc = (acc << 6) | uint(valueOf(r));
            bits += 6;
            // Fewer than 8 bits stay pending after each digit. "AOk" carries 18 bits: two bytes
            // come out and the last two padding bits are dropped.
            if (bits >= 8) {
                bits -= 8;
                bytes += char((acc >> bits) & 0xFF);
            }
        }
        for (int k = 0; k + 1 < bytes.size(); k += 2)
            out += QChar(ushort((uchar(bytes[k]) << 8) | uchar(bytes[k + 1])));
    }
    return out;
}
