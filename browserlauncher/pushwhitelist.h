#pragma once
// Who may push by SMS: the sender's addresses taken from the SMS, and the whitelist they are
// checked against. An entry is a service-centre pattern, optionally followed by "," and an
// originating-address pattern; '*' stands for any run of characters, '\' makes the next one
// literal, '+' plays no part.
#include "pushbytes.h"

#include <stdint.h>

struct SmsAddress {
    bool present = false;
    uint8_t type = 0;  // type-of-address octet
    QByteArray text;   // digits, with "+" in front of an international number
};

// An address as SMS carries it: type-of-address octet, then semi-octet digits.
SmsAddress Swp_decodeAddress(const QByteArray &bytes);
// Linear in practice: one pending star at a time, never a search over every split.
bool MatchAddress(const QByteArray &address, const QByteArray &pattern);

// The push box's meta bytes for one SMS (service-centre part of s bytes, then the SMS-DELIVER
// TPDU): S, the service-centre address, O, the originating address. False for a service-centre
// part that does not fit the SMS; tpdu then stays empty.
bool Swp_buildMeta(const QByteArray &sms, int s, QByteArray &meta, QByteArray &tpdu);
// The two addresses back from meta bytes.
void Swp_metaAddresses(const QByteArray &meta, SmsAddress &smsc, SmsAddress &originator);

class PushWhitelist {
public:
    // Entries trimmed in place; the text form joins them with single spaces.
    void ChangeActiveWhitelist(const ByteStringList &entries);
    static ByteStringList FromText(const ByteString &text);
    ByteString Text() const { return m_entries.Join(ByteString(" ")); }
    const ByteStringList &Entries() const { return m_entries; }
    // Applies to every content type. Under any list other than "*", a push whose addresses could
    // not be read is refused: an unreadable sender is no sender the list can vouch for.
    bool VerifyWhitelists(const SmsAddress &smsc, const SmsAddress &originator, const ByteString &contentType) const;

private:
    ByteStringList m_entries;
};
