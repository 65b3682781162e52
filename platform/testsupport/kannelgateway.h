#pragma once
// A real Kannel gateway on loopback for the tests. start(): bearerbox and wapbox as a WAP gateway
// in front of a Python origin (kannel_origin.py), with the push proxy gateway delivering over IP.
// Kannel's WAP ports are fixed, so every test program that calls start() holds the CTest resource
// lock "kannel_wap_ports", and start() a file lock that keeps two runs at once apart. startSmsPush(): no WAP ports at all; the push proxy gateway delivers
// over SMS to a fake service centre, Kannel's own fakesmsc, whose messages smsReceived() returns.
#include "serverprocess.h"

#include <QTemporaryDir>

#include <stdint.h>
#include <string>
#include <vector>

class KannelGateway {
public:
    enum { ConnectionlessPort = 9200, ConnectionPort = 9201, SecureConnectionlessPort = 9202, SecureConnectionPort = 9203 };
    KannelGateway() = default;
    ~KannelGateway();
    KannelGateway(const KannelGateway &) = delete;
    KannelGateway &operator=(const KannelGateway &) = delete;
    // Starts the origin and both boxes and waits until the gateway answers. False with skip() set
    // when Kannel is not installed; when it is installed and does not start, false too, and the
    // running test (or the program, from an environment's set-up) fails with the boxes' logs.
    bool start();
    // Starts bearerbox with a fake SMSC, the wapbox's push proxy gateway and fakesmsc, and waits
    // until fakesmsc is connected; false with skip() set when Kannel or its extras are missing,
    // false with a test failure as for start() when they are installed and do not work.
    bool startSmsPush();
    const std::string &skip() const { return m_skip; }
    // Whether both boxes still run: a box that crashed has exited.
    bool alive() const;
    // Which box is gone, with the last lines of its log, for a test's failure message.
    std::string deathNote() const;
    // Stops both boxes and starts them again with the same configuration (the origin and its
    // files stay); false when the gateway does not answer again.
    bool restart();
    // The wapbox's process id, for a test that makes it die.
    int wapboxPid() const { return m_wapbox.pid(); }
    // Files the origin serves, by name under "/".
    bool put(const std::string &name, const std::string &data) const;
    int httpPort() const { return m_httpPort; }
    // Kannel's push proxy gateway: PAP over HTTP on loopback, any initiator trusted.
    int ppgPort() const { return m_ppgPort; }
    std::string url(const std::string &path) const;
    std::string folder() const { return m_dir.path().toStdString(); }
    // Who holds one of these UDP ports on the machine, in one line ("UDP port 9201 is held by
    // process 4242 (bearerbox)"; the process is named where this user may read it), or "" when
    // none is held. start() fails with it for Kannel's WAP ports rather than with Kannel's own
    // bind error.
    static std::string udpPortHolder(const std::vector<int> &ports);
    // Reproducible filler: letters, or any octets when binary.
    static std::string makeBytes(size_t n, uint32_t seed, bool binary = false);

    // A mobile-terminated SMS as fakesmsc received it: user data header (with its length octet,
    // empty when there is none) and user data, both as octets.
    struct Sms {
        std::string from, to, udh, data;
    };
    // Every SMS fakesmsc received so far, in order.
    std::vector<Sms> smsReceived() const;
    // Reads fakesmsc's line "<from to type [udh] coding data>", its fields URL-encoded.
    static bool parseFakeSmscLine(const std::string &line, Sms &sms);

private:
    bool missing(const char *what);
    bool startBoxes(const std::string &conf, int admin, int waitPort);
    // Records the failure of an installed Kannel with what its logs say; always false.
    bool failed(const std::string &what, const ServerProcess *box);

    std::string m_conf;
    int m_admin = 0;
    int m_waitPort = 0;
    bool m_wap = false; // the WAP ports are served (start(), not startSmsPush())
    int m_portLock = -1; // the machine-wide lock of the WAP ports, held from start() on

    QTemporaryDir m_dir;
    ServerProcess m_http, m_bearerbox, m_wapbox, m_fakesmsc;
    int m_httpPort = 0;
    int m_ppgPort = 0;
    std::string m_skip;
};
