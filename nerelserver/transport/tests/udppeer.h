#pragma once
// UDP peers written for the tests: a scripted peer the test thread drives datagram by datagram,
// and a relay between the stack and a gateway that drops chosen datagrams and writes everything it
// forwards to a pcap file for tshark to decode on its own.
#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class UdpPeer {
public:
    explicit UdpPeer(int port = 0);
    ~UdpPeer();
    int port() const { return m_port; }
    bool ok() const { return m_fd >= 0; }
    // Next datagram within timeoutMs; false on time-out.
    bool recv(std::string &data, int timeoutMs = 30000, int *fromPort = nullptr);
    // Datagrams until none arrives for quietMs.
    std::vector<std::string> drain(int quietMs);
    void sendTo(int port, const std::string &data);
    // Answers the last sender.
    void reply(const std::string &data) { sendTo(m_lastFrom, data); }
    int lastFrom() const { return m_lastFrom; }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_lastFrom = 0;
};

class PcapWriter {
public:
    explicit PcapWriter(const std::string &path);
    ~PcapWriter();
    void write(uint16_t srcPort, uint16_t dstPort, const std::string &payload);

private:
    FILE *m_file = nullptr;
    std::mutex m_lock;
    uint16_t m_ipId = 1;
};

class LossRelay {
public:
    // toStack: true for a datagram from the gateway; index counts datagrams in that direction.
    // True drops the datagram; a rule may also rewrite it in place, as a forger on the path would.
    using DropRule = std::function<bool(bool toStack, int index, std::string &pdu)>;
    LossRelay(int gatewayPort, const std::string &pcapPath, DropRule drop);
    ~LossRelay();
    int port() const { return m_front.port(); }
    int dropped() const { return m_dropped; }

private:
    void loop();
    UdpPeer m_front, m_back;
    int m_gatewayPort;
    int m_stackPort = 0;
    PcapWriter m_pcap;
    DropRule m_drop;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dropped{0};
    std::thread m_thread;
};

// Output of "tshark -r path" with extra arguments, or empty when tshark is missing.
std::string tsharkDecode(const std::string &path, const std::vector<std::string> &args);
