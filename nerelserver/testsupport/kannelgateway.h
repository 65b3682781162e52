#pragma once
// A real Kannel WAP gateway (bearerbox and wapbox) on loopback for the stack's tests, in front of
// the tests' Python origin (origin.py). Kannel's WAP ports are fixed, so every test program that
// starts one holds the CTest resource lock "kannel_wap_ports".
#include "serverprocess.h"

#include <QTemporaryDir>

#include <stdint.h>
#include <string>

class KannelGateway {
public:
    enum { ConnectionlessPort = 9200, ConnectionPort = 9201 };
    // Starts the origin and both boxes and waits until the gateway answers; false with skip() set
    // when Kannel is not installed or would not start for this user.
    bool start();
    const std::string &skip() const { return m_skip; }
    // Files the origin serves, by name under "/".
    bool put(const std::string &name, const std::string &data) const;
    int httpPort() const { return m_httpPort; }
    // Kannel's push proxy gateway: PAP over HTTP on loopback, any initiator trusted.
    int ppgPort() const { return m_ppgPort; }
    std::string url(const std::string &path) const;
    std::string folder() const { return m_dir.path().toStdString(); }
    // Reproducible filler: letters, or any octets when binary.
    static std::string makeBytes(size_t n, uint32_t seed, bool binary = false);

private:
    QTemporaryDir m_dir;
    ServerProcess m_http, m_bearerbox, m_wapbox;
    int m_httpPort = 0;
    int m_ppgPort = 0;
    std::string m_skip;
};
