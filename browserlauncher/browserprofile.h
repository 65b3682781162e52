#pragma once
// A browser profile as the browser sees it (home page, locks, connection profile, cookie proxy,
// gateways) and its byte form on the profile socket.
//
// Byte form (little-endian, texts 8-bit and NUL-terminated):
//   offset 0  4 bytes left for the reply's result code
//   name, home page (a first byte 0x01 marks "no home page", otherwise the text follows)
//   u8 operator locked, u8 user locked, u32 cookie proxy setting
//   u32 count of network link names, then the names
//   u32 count of gateways, then each: address text, u16 port
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <stdint.h>

enum {
    TAMSA_PROFILE_OK = 0,
    // The byte form is cut short, a count is larger than the bytes that follow, or the name is empty.
    TAMSA_PROFILE_BAD_FORM = 5,
    // Caps that keep a hostile request from making the tree large.
    TAMSA_PROFILE_MAX_LINKS = 16,
    TAMSA_PROFILE_MAX_GATEWAYS = 16
};

struct TamsaGateway {
    QByteArray address;
    uint16_t port = 0;
    bool operator==(const TamsaGateway &o) const { return address == o.address && port == o.port; }
};

class TamsaBrowserProfile {
public:
    void Reset() { *this = TamsaBrowserProfile(); }

    int SetName(const QByteArray &name);
    const QByteArray &GetName() const { return m_name; }
    // A null text means "no home page".
    void SetHomePage(const QByteArray &home) { m_home = home; }
    const QByteArray &HomePage() const { return m_home; }
    void SetOperatorLocked(bool v) { m_operatorLocked = v; }
    bool OperatorLocked() const { return m_operatorLocked; }
    void SetUserLocked(bool v) { m_userLocked = v; }
    bool UserLocked() const { return m_userLocked; }
    int SetNetworkLinkNames(const QList<QByteArray> &names);
    int GetNetworkLinkNames(QList<QByteArray> &names) const
    {
        names = m_links;
        return TAMSA_PROFILE_OK;
    }
    void ChangeCookieProxySetting(int v) { m_cookieProxy = v; }
    int CookieProxySetting() const { return m_cookieProxy; }
    // index -1 appends.
    int AddGateway(int index, const QByteArray &address, uint16_t port);
    const QList<TamsaGateway> &Gateways() const { return m_gateways; }
    // Gateway index; TAMSA_PROFILE_BAD_FORM (address and port untouched) when there is none.
    int GetGateway(int index, QByteArray &address, uint16_t &port) const;
    // Replaces gateway index, or adds it when it is the next one.
    int ChangeGateway(int index, const QByteArray &address, uint16_t port);

private:
    QByteArray m_name;
    QByteArray m_home;
    bool m_operatorLocked = false;
    bool m_userLocked = false;
    QList<QByteArray> m_links;
    int m_cookieProxy = 0;
    QList<TamsaGateway> m_gateways;
};

namespace IpcBpUtils {
// The byte form of a profile with `reserved` zero bytes in front (the reply's result code).
QByteArray SerializeProfileObj(const TamsaBrowserProfile &profile, int reserved, int flags);
// Reads a profile from its byte form (without the reserved bytes); TAMSA_PROFILE_BAD_FORM for
// bytes that are cut short or hold counts beyond the caps.
int BuildProfileObj(const QByteArray &bytes, TamsaBrowserProfile &profile);
}
