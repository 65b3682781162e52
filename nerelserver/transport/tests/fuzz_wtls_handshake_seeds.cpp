// Seeds of the WTLS handshake fuzz target: server flights built here from the message formats
// (full handshakes with a certificate or an anonymous key exchange, a resumption, a HelloRequest
// and alerts), each as framed records.
#include "fuzzreplay.h"

#include <stdint.h>

namespace {
std::string u16(size_t v) { return std::string{(char)(v >> 8), (char)v}; }
std::string hs(int type, const std::string &body) { return std::string(1, (char)type) + u16(body.size()) + body; }
std::string rec(int type, uint16_t seq, const std::string &content)
{
    return std::string(1, (char)(0xC0 | type)) + u16(seq) + u16(content.size()) + content;
}
std::string serverHello(const std::string &sid, int keyId)
{
    return hs(2, std::string(1, '\x01') + std::string(16, '\x11') + (char)sid.size() + sid +
                     std::string{(char)keyId, 6, 3, 0, 2, 15});
}
std::string certificate()
{
    std::string name("\x01\x00\x6A\x04Root", 8);
    std::string c = std::string("\x01\x02", 2) + name + std::string(8, '\0') +
                    name + std::string("\x02\x00\x00\x03\x01\x00\x01\x00\x80", 9) + std::string(128, '\xC5') +
                    std::string("\x00\x04sign", 6);
    std::string list = "\x01" + c;
    return hs(11, u16(list.size()) + list);
}
} // namespace

FuzzReplay FuzzReplay_config()
{
    FuzzReplay f;
    const std::string sep("\xFE\xFD", 2);
    // Full handshake, RSA with a certificate (the third key exchange offered is RSA).
    f.seeds.push_back(std::string(1, '\0') + rec(3, 0, serverHello("SID12345", 3)) + rec(3, 1, certificate()) +
                      rec(3, 2, hs(14, "")));
    // Anonymous RSA: the ninth key exchange of the offer with anonymous ones.
    std::string ske = std::string("\x00\x00\x03\x01\x00\x01\x00\x80", 8) + std::string(128, '\xC5');
    f.seeds.push_back(std::string(1, '\x01') + rec(3, 0, serverHello("S2", 9)) + rec(3, 1, hs(12, ske)) +
                      rec(3, 2, hs(14, "")) + sep + rec(1, 3, "\x01") + std::string("\xE3\x00\x00\x00\x10", 5) +
                      std::string(16, '\x33'));
    // Anonymous Diffie-Hellman with explicit parameters (index 255).
    std::string dh = std::string("\xFF\x00\x46\x14\x00\x40", 6) + std::string(63, '\xF7') + "\x01" +
                     std::string("\x00\x01\x02", 3) + std::string("\x00\x40", 2) + std::string(64, '\x02');
    f.seeds.push_back(std::string(1, '\x01') + rec(3, 0, serverHello("S3", 5)) + rec(3, 1, hs(12, dh)) +
                      rec(3, 2, hs(14, "")));
    // Resumption: the same identifier, the server's change_cipher_spec and a Finished.
    f.seeds.push_back(std::string(1, '\x02') + rec(3, 0, serverHello("SESSION1", 1)) + rec(1, 1, "\x01") +
                      std::string("\xE3\x00\x00\x00\x18", 5) + std::string(24, '\x44'));
    // A CertificateRequest, a HelloRequest and alerts.
    f.seeds.push_back(std::string(1, '\0') + rec(3, 0, serverHello("S5", 3)) + rec(3, 1, hs(13, u16(0))) + sep +
                      rec(3, 2, hs(0, "")) + sep + rec(2, 3, std::string("\x01\x5A\x00\x00\x00\x00", 6)) + sep +
                      rec(2, 4, std::string("\x03\x28\x00\x00\x00\x00", 6)));
    f.keepPrefix = 1;
    f.tokens = std::string("\x00\x01\x02\x03\x0B\x0C\x0D\x0E\x14\x40\x80\xC3\xE3\xFE\xFD\xFF", 16);
    return f;
}
