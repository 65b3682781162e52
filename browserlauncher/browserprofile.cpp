#include "browserprofile.h"

#include <string.h>

int TamsaBrowserProfile::SetName(const QByteArray &name)
{
    if (name.isEmpty())
        return TAMSA_PROFILE_BAD_FORM;
    m_name = name;
    return TAMSA_PROFILE_OK;
}

int TamsaBrowserProfile::SetNetworkLinkNames(const QList<QByteArray> &names)
{
    if (names.size() > TAMSA_PROFILE_MAX_LINKS)
        return TAMSA_PROFILE_BAD_FORM;
    m_links = names;
    return TAMSA_PROFILE_OK;
}

int TamsaBrowserProfile::AddGateway(int index, const QByteArray &address, uint16_t port)
{
    if (m_gateways.size() >= TAMSA_PROFILE_MAX_GATEWAYS || index < -1 || index > m_gateways.size())
        return TAMSA_PROFILE_BAD_FORM;
    TamsaGateway g;
    g.address = address;
    g.port = port;
    m_gateways.insert(index < 0 ? m_gateways.size() : index, g);
    return TAMSA_PROFILE_OK;
}

int TamsaBrowserProfile::ChangeGateway(int index, const QByteArray &address, uint16_t port)
{
    if (index == m_gateways.size())
        return AddGateway(index, address, port);
    if (index < 0 || index > m_gateways.size())
        return TAMSA_PROFILE_BAD_FORM;
    m_gateways[index].address = address;
    m_gateways[index].port = port;
    return TAMSA_PROFILE_OK;
}

int TamsaBrowserProfile::GetGateway(int index, QByteArray &address, uint16_t &port) const
{
    if (index < 0 || index >= m_gateways.size())
        return TAMSA_PROFILE_BAD_FORM;
    address = m_gateways[index].address;
    port = m_gateways[index].port;
    return TAMSA_PROFILE_OK;
}

namespace {

void putText(QByteArray &out, const QByteArray &s)
{
    out += s;
    out += '\0';
}

void putU32(QByteArray &out, uint32_t v)
{
    out.append(reinterpret_cast<const char *>(&v), 4);
}

// Bounds-checked reader over the byte form.
struct Reader {
    const QByteArray &b;
    int at = 0;
    bool ok = true;
    QByteArray text()
    {
        const int end = ok ? b.indexOf('\0', at) : -1;
        if (end < 0) {
            ok = false;
            return QByteArray();
        }
        QByteArray s = b.mid(at, end - at);
        at = end + 1;
        return s;
    }
    uint32_t u(int n)
    {
        if (!ok || b.size() - at < n) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        memcpy(&v, b.constData() + at, size_t(n));
        at += n;
        return v;
    }
};
}  // namespace

QByteArray IpcBpUtils::SerializeProfileObj(const TamsaBrowserProfile &p, int reserved, int)
{
    QByteArray out(reserved > 0 ? reserved : 0, '\0');
    putText(out, p.GetName());
    if (p.HomePage().isNull())
        out += '\x01';
    putText(out, p.HomePage());
    out += char(p.OperatorLocked() ? 1 : 0);
    out += char(p.UserLocked() ? 1 : 0);
    putU32(out, uint32_t(p.CookieProxySetting()));
    QList<QByteArray> links;
    p.GetNetworkLinkNames(links);
    putU32(out, uint32_t(links.size()));
    for (const QByteArray &l : links)
        putText(out, l);
    putU32(out, uint32_t(p.Gateways().size()));
    for (const TamsaGateway &g : p.Gateways()) {
        putText(out, g.address);
        out.append(reinterpret_cast<const char *>(&g.port), 2);
    }
    return out;
}

int IpcBpUtils::BuildProfileObj(const QByteArray &bytes, TamsaBrowserProfile &p)
{
    p.Reset();
    Reader r{bytes};
    if (p.SetName(r.text()) != TAMSA_PROFILE_OK)
        return TAMSA_PROFILE_BAD_FORM;
    if (r.ok && r.at < bytes.size() && bytes[r.at] == '\x01') {
        ++r.at;
        r.text();
        p.SetHomePage(QByteArray());
    } else {
        QByteArray home = r.text();
        p.SetHomePage(home.isNull() ? QByteArray("") : home);
    }
    p.SetOperatorLocked(r.u(1) != 0);
    p.SetUserLocked(r.u(1) != 0);
    p.ChangeCookieProxySetting(int(r.u(4)));
    const uint32_t links = r.u(4);
    if (links > TAMSA_PROFILE_MAX_LINKS)
        return TAMSA_PROFILE_BAD_FORM;
    QList<QByteArray> names;
    for (uint32_t i = 0; i < links && r.ok; ++i)
        names.append(r.text());
    p.SetNetworkLinkNames(names);
    const uint32_t gateways = r.u(4);
    if (gateways > TAMSA_PROFILE_MAX_GATEWAYS)
        return TAMSA_PROFILE_BAD_FORM;
    for (uint32_t i = 0; i < gateways && r.ok; ++i) {
        QByteArray addr = r.text();
        const uint16_t port = uint16_t(r.u(2));
        if (r.ok)
            p.AddGateway(-1, addr, port);
    }
    return r.ok ? TAMSA_PROFILE_OK : TAMSA_PROFILE_BAD_FORM;
}
