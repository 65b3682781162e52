#pragma once
// WSP PDUs written by hand for the tests' stand-in session layer: Connect, Get, Disconnect, and
// the parts of a Reply the tests read.
#include <stdint.h>
#include <string>

inline std::string wspUintvar(uint32_t v)
{
    std::string out(1, (char)(v & 0x7F));
    while (v >>= 7)
        out.insert(out.begin(), (char)(0x80 | (v & 0x7F)));
    return out;
}

// Connect with Client-SDU-Size and Server-SDU-Size capabilities large enough for the tests.
inline std::string wspConnect(uint32_t sdu = 200000)
{
    std::string v = wspUintvar(sdu);
    std::string caps;
    for (char id : {'\x80', '\x81'}) {
        std::string cap = std::string(1, id) + v;
        caps += wspUintvar((uint32_t)cap.size()) + cap;
    }
    std::string pdu = "\x01\x10";
    pdu += wspUintvar((uint32_t)caps.size());
    pdu += wspUintvar(0);
    pdu += caps;
    return pdu;
}

// Get with "Accept: */*".
inline std::string wspGet(const std::string &url)
{
    return std::string("\x40") + wspUintvar((uint32_t)url.size()) + url + std::string("\x80\x80", 2);
}

inline std::string wspDisconnect(uint32_t session)
{
    return std::string("\x05") + wspUintvar(session);
}

// Reads a uintvar at pos; false when it runs past the text.
inline bool wspReadUintvar(const std::string &s, size_t &pos, uint32_t &v)
{
    v = 0;
    for (int i = 0; i < 5 && pos < s.size(); ++i) {
        uint8_t b = (uint8_t)s[pos++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

struct WspReply {
    int type = -1;   // 4 Reply, 2 ConnectReply
    int status = -1; // WSP status byte (0x20 is 200 OK)
    uint32_t session = 0;
    std::string body;
};

inline WspReply wspParseReply(const std::string &s)
{
    WspReply r;
    if (s.empty())
        return r;
    r.type = (uint8_t)s[0];
    size_t pos = 1;
    uint32_t n = 0;
    if (r.type == 0x02) {
        wspReadUintvar(s, pos, r.session);
        return r;
    }
    if (r.type != 0x04 || s.size() < 2)
        return r;
    r.status = (uint8_t)s[1];
    pos = 2;
    if (!wspReadUintvar(s, pos, n) || pos + n > s.size())
        return r;
    r.body = s.substr(pos + n);
    return r;
}
