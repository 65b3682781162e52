/*
 * Extracts the sender addresses of an SMS and decides whether a whitelist lets the push through.
 * Swp_buildMeta() cuts the raw SMS into compact address bytes and the TPDU, Swp_metaAddresses()
 * turns those bytes back into text through Swp_decodeAddress(), and VerifyWhitelists() compares
 * the text with the entries by way of MatchAddress(). The only lasting state is the entry list,
 * which ChangeActiveWhitelist() replaces as a whole; while it is empty every push is refused.
 */
#include "pushwhitelist.h"

#include "launcherlog.h"

#include <vector>

SmsAddress Swp_decodeAddress(const QByteArray &b)
{
    SmsAddress a;
    if (b.size() <= 1)
        return a;
    const uint8_t t = uint8_t(b[0]);
    const int kind = (t >> 4) & 7;
    // The top bit must be set, and the three bits below it give the kind of number: 0x91 yields
    // kind 1, which gets the "+", and 0x81 yields kind 0.
    if (!(t & 0x80) || kind == 7)
        return a;
    if (kind == 5) {
        SwpManager_log(5, "Alphanumeric addresses not supported.");
        return a;
    }
    QByteArray text = kind == 1 ? "+" : "";
    // Digits are packed two to a byte, low half first, and a half above 9 ends the number. The
    // bytes 91 21 43 F5 give "+12345": 1 and 2, 3 and 4, then 5, and the F stops the loop.
    for (int i = 1; i < b.size(); ++i) {
        const uint8_t v = uint8_t(b[i]);
        if ((v & 0x0F) > 9)
            break;
        text += char('0' + (v & 0x0F));
        if ((v >> 4) > 9)
            break;
        text += char('0' + (v >> 4));
    }
    a.present = true;
    a.type = t;
    a.text = text;
    return a;
}

namespace {
// The flag keeps a wildcard apart from an escaped "*", since both carry the same character.
struct PatternChar {
    char c;
    bool star;
};
}  // namespace

bool MatchAddress(const QByteArray &a, const QByteArray &p)
{
    SwpManager_log(9, "MatchAddress('%s', '%s')", a.constData(), p.constData());
    // The pattern as tokens; a trailing lone backslash matches nothing.
    std::vector<PatternChar> pat;
    for (int i = 0; i < p.size(); ++i) {
        if (p[i] == '\\') {
            if (i + 1 == p.size())
                return false;
            pat.push_back({p[++i], false});
        } else {
            pat.push_back({p[i], p[i] == '*'});
        }
    }
    // Greedy walk remembering only the last star: a later star makes earlier choices final, so
    // the work stays proportional to address times pattern length.
    size_t ai = 0, pi = 0, starP = SIZE_MAX, starA = 0;
    // On a mismatch the last star swallows one more character and matching resumes just after it.
    // For address "1213" and pattern "*13", the first "1" fits but "2" does not fit "3", so the
    // star grows over "12" and the rest then matches "13".
    while (ai < size_t(a.size())) {
        if (pi < pat.size() && pat[pi].star) {
            starP = pi++;
            starA = ai;
        } else if (pi < pat.size() && pat[pi].c == a[int(ai)]) {
            ++ai;
            ++pi;
        } else if (starP != SIZE_MAX) {
            pi = starP + 1;
            ai = ++starA;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run; anything else left over means the address was too
    // short.
    while (pi < pat.size() && pat[pi].star)
        ++pi;
    return pi == pat.size();
}

bool Swp_buildMeta(const QByteArray &sms, int s, QByteArray &meta, QByteArray &tpdu)
{
    meta.clear();
    tpdu.clear();
    // s counts the length byte as well, so s = 8 needs a first byte of 7, and s = 0 means there is
    // no service-centre part. The size test comes before sms[0] is read, which covers an empty
    // SMS.
    if (s < 0 || (s > 0 && (s > sms.size() || uint8_t(sms[0]) != s - 1))) {
        SwpManager_log(1, "Corrupt data - cannot parse SMS");
        return false;
    }
    tpdu = sms.mid(s);
    QByteArray orig;
    if (tpdu.size() > 3) {
        const int digits = uint8_t(tpdu[1]);
        // The count is in digits, not bytes: 11 digits take 6 bytes, and with the type octet 7
        // bytes are copied. An address that is too long or cut off is left empty, and the function
        // still succeeds.
        const int k = (digits + 1) / 2;
        if (k + 1 <= 12 && tpdu.size() >= k + 3)
            orig = tpdu.mid(2, k + 1);
    }
    // For s = 0 this stores 255, which Swp_metaAddresses() reads as no service-centre address; s =
    // 1 stores 0.
    meta += char(uint8_t(s - 1));
    if (s > 1)
        meta += sms.mid(1, s - 1);
    meta += char(orig.size());
    meta += orig;
    return true;
}

void Swp_metaAddresses(const QByteArray &meta, SmsAddress &smsc, SmsAddress &originator)
{
    smsc = SmsAddress();
    originator = SmsAddress();
    const int m = meta.size();
    if (m < 2)
        return;
    const int S = uint8_t(meta[0]);
    int next = 1;
    // The strict comparison leaves at least one byte after the service-centre address, so reading
    // meta[next] below stays in range.
    if (S > 0 && S != 255 && 1 + S < m) {
        smsc = Swp_decodeAddress(meta.mid(1, S));
        next = 1 + S;
    }
    const int O = uint8_t(meta[next]);
    if (O > 0 && next + 1 + O <= m)
        originator = Swp_decodeAddress(meta.mid(next + 1, O));
    if (smsc.present)
        SwpManager_log(5, "SMSC type: 0x%02x - ISDN: %s", smsc.type, smsc.text.constData());
    else
        SwpManager_log(5, "Unable to decode SMSC address");
    if (originator.present)
        SwpManager_log(5, "Originating address type: 0x%02x - ISDN: %s", originator.type, originator.text.constData());
    else
        SwpManager_log(5, "Unable to decode originating address");
}

void PushWhitelist::ChangeActiveWhitelist(const ByteStringList &entries)
{
    m_entries.clear();
    for (const ByteString &e : entries) {
        m_entries.append(e.Trimmed());
        SwpManager_log(5, "Whitelist entry: '%s'", m_entries.last().CStr());
    }
}

ByteStringList PushWhitelist::FromText(const ByteString &text)
{
    // An empty text becomes the single entry "*", which opens the list to everyone.
    return ByteStringList::Split(text.IsEmpty() ? ByteString("*") : text, ByteString(" "), -1, false);
}

bool PushWhitelist::VerifyWhitelists(const SmsAddress &smsc, const SmsAddress &originator, const ByteString &contentType) const
{
    SwpManager_log(5, "Whitelist check: SMSC '%s', originator '%s', content type '%s', whitelist '%s'",
                   smsc.text.constData(), originator.text.constData(), contentType.CStr(), Text().CStr());
    // "*" has to be the only entry. In a longer list it still matches any decoded address, but a
    // push with an undecodable address is refused.
    const bool openToAll = m_entries.size() == 1 && m_entries.first().Data() == "*";
    if (!openToAll && (!smsc.present || !originator.present)) {
        SwpManager_log(1, "Push refused: a sender address could not be decoded");
        return false;
    }
    QByteArray a = smsc.text, o = originator.text;
    a.replace('+', QByteArray());
    o.replace('+', QByteArray());
    for (const ByteString &entry : m_entries) {
        const QByteArray &e = entry.Data();
        // Both halves of one entry must match, and one matching entry is enough. "+4917*,+4930*"
        // becomes the patterns "4917*" and "4930*"; without a comma, or with nothing after it, any
        // originator passes.
        const int comma = e.indexOf(',');
        QByteArray sp = (comma < 0 ? e : e.left(comma)).trimmed();
        QByteArray op = comma < 0 ? QByteArray() : e.mid(comma + 1).trimmed();
        sp.replace('+', QByteArray());
        op.replace('+', QByteArray());
        if (MatchAddress(a, sp) && (op.isEmpty() || MatchAddress(o, op)))
            return true;
    }
    return false;
}
