/*
 * Gives tests loopback UDP endpoints and a relay thread that sits between the stack and a gateway.
 * The relay receives the stack's datagrams on one socket and talks to the gateway from another, so
 * each side sees the relay as its peer. Each datagram first meets the drop rule; those that pass
 * are written to the capture and then forwarded. tsharkDecode() turns such a capture into text.
 */
#include "udppeer.h"
#include "shellcommand.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

UdpPeer::UdpPeer(int port)
{
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    // Any failure leaves m_fd at -1, which ok() reports.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        return;
    }
    socklen_t len = sizeof sa;
    // With port 0 the kernel picks a free port, so the real number is read back.
    getsockname(m_fd, reinterpret_cast<struct sockaddr *>(&sa), &len);
    m_port = ntohs(sa.sin_port);
}

UdpPeer::~UdpPeer()
{
    if (m_fd >= 0)
        close(m_fd);
}

// A timeout of 0 only looks for a waiting datagram. An empty datagram still returns true, and the
// sender's port is kept for reply().
bool UdpPeer::recv(std::string &data, int timeoutMs, int *fromPort)
{
    struct pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    // Larger than any UDP payload, so nothing is cut off.
    char buf[70000];
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&sa), &len);
    if (n < 0)
        return false;
    data.assign(buf, (size_t)n);
    m_lastFrom = ntohs(sa.sin_port);
    if (fromPort)
        *fromPort = m_lastFrom;
    return true;
}

// The quiet time starts afresh after each datagram, so a steady sender keeps this going.
std::vector<std::string> UdpPeer::drain(int quietMs)
{
    std::vector<std::string> out;
    std::string d;
    while (recv(d, quietMs))
        out.push_back(d);
    return out;
}

void UdpPeer::sendTo(int port, const std::string &data)
{
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
}

PcapWriter::PcapWriter(const std::string &path)
{
    m_file = fopen(path.c_str(), "wb");
    if (!m_file)
        return;
    // Written in host byte order; readers recognise the order from the magic. Link type 101 means
    // each packet starts at its IP header, with no Ethernet frame.
    const uint32_t magic = 0xa1b2c3d4, snap = 65535, linkRawIp = 101;
    const uint16_t major = 2, minor = 4;
    const int32_t zone = 0;
    const uint32_t sigfigs = 0;
    fwrite(&magic, 4, 1, m_file);
    fwrite(&major, 2, 1, m_file);
    fwrite(&minor, 2, 1, m_file);
    fwrite(&zone, 4, 1, m_file);
    fwrite(&sigfigs, 4, 1, m_file);
    fwrite(&snap, 4, 1, m_file);
    fwrite(&linkRawIp, 4, 1, m_file);
}

PcapWriter::~PcapWriter()
{
    if (m_file)
        fclose(m_file);
}

// Only payloads pass through the relay, so the 20 byte IPv4 and 8 byte UDP headers are made up
// here. A 10 byte payload gives a total length of 38 and a UDP length of 18.
void PcapWriter::write(uint16_t srcPort, uint16_t dstPort, const std::string &payload)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_file)
        return;
    uint8_t ip[28];
    memset(ip, 0, sizeof ip);
    uint16_t total = (uint16_t)(28 + payload.size());
    ip[0] = 0x45;
    ip[2] = (uint8_t)(total >> 8);
    ip[3] = (uint8_t)total;
    ip[4] = (uint8_t)(m_ipId >> 8);
    ip[5] = (uint8_t)m_ipId;
    ++m_ipId;
    ip[8] = 64;
    ip[9] = 17;
    ip[12] = 127, ip[15] = 1;
    ip[16] = 127, ip[19] = 1;
    // Summed while the checksum field is still zero, as the IPv4 checksum requires. Carries are
    // folded back in: 0x1ABCD becomes 0xABCE. The UDP checksum stays zero, which in IPv4 means
    // none was computed.
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += (uint32_t)((ip[i] << 8) | ip[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t csum = (uint16_t)~sum;
    ip[10] = (uint8_t)(csum >> 8);
    ip[11] = (uint8_t)csum;
    uint16_t udpLen = (uint16_t)(8 + payload.size());
    ip[20] = (uint8_t)(srcPort >> 8), ip[21] = (uint8_t)srcPort;
    ip[22] = (uint8_t)(dstPort >> 8), ip[23] = (uint8_t)dstPort;
    ip[24] = (uint8_t)(udpLen >> 8), ip[25] = (uint8_t)udpLen;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    uint32_t rec[4] = {(uint32_t)tv.tv_sec, (uint32_t)tv.tv_usec, total, total};
    fwrite(rec, 4, 4, m_file);
    fwrite(ip, 1, sizeof ip, m_file);
    fwrite(payload.data(), 1, payload.size(), m_file);
    // Lets tshark read the capture while the relay is still running.
    fflush(m_file);
}

LossRelay::LossRelay(int gatewayPort, const std::string &pcapPath, DropRule drop)
    : m_gatewayPort(gatewayPort), m_pcap(pcapPath), m_drop(std::move(drop))
{
    // Started in the body, when the sockets, capture and rule that loop() uses already exist.
    m_thread = std::thread([this] { loop(); });
}

LossRelay::~LossRelay()
{
    m_stop = true;
    m_thread.join();
}

// One thread serves both directions: it waits up to 20 ms for the stack, then forwards whatever
// the gateway has sent without waiting.
void LossRelay::loop()
{
    int up = 0, down = 0;
    while (!m_stop) {
        std::string d;
        int from = 0;
        if (m_front.recv(d, 20, &from)) {
            m_stackPort = from;
            // The index counts dropped datagrams too. The rule gets d itself, so a rewritten
            // datagram is what is captured and sent on.
            if (m_drop && m_drop(false, up++, d)) {
                ++m_dropped;
            } else {
                m_pcap.write((uint16_t)from, (uint16_t)m_gatewayPort, d);
                m_back.sendTo(m_gatewayPort, d);
            }
        }
        while (m_back.recv(d, 0)) {
            if (m_drop && m_drop(true, down++, d)) {
                ++m_dropped;
                continue;
            }
            m_pcap.write((uint16_t)m_gatewayPort, (uint16_t)m_stackPort, d);
            // Until the stack has sent something, its port is unknown and there is nowhere to
            // forward to.
            if (m_stackPort)
                m_front.sendTo(m_stackPort, d);
        }
    }
}

std::string tsharkDecode(const std::string &path, const std::vector<std::string> &args)
{
    if (access("/usr/bin/tshark", X_OK) != 0)
        return std::string();
    std::string cmd = "/usr/bin/tshark -n -r '" + path + "'";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    // Warnings are discarded so that only the decoded output is returned.
    cmd += " 2>/dev/null";
    return shellOutput(cmd);
}
