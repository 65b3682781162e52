#pragma once
// A connection-oriented gateway that speaks just enough WTP: every class 2 invoke carrying a
// Connect is answered with the next of its Connect answers (the last one again once they are used
// up), every one carrying a method with one Result holding methodReply; acknowledgements and aborts
// are taken silently. An answer is a Result holding a PDU, or a user abort of the Connect's
// transaction with a reason. A retransmitted invoke gets the answer its first copy got.
#include "wsp_codec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedAnswer {
    std::string pdu;      // held in a Result
    int abortReason = -1; // 0 to 255: the transaction is aborted with it instead
};

class ScriptedGateway {
public:
    ScriptedGateway(std::string connectReply, std::string methodReply)
        : ScriptedGateway(std::vector<ScriptedAnswer>{{std::move(connectReply), -1}}, std::move(methodReply))
    {
    }
    ScriptedGateway(std::vector<ScriptedAnswer> connectAnswers, std::string methodReply)
        : m_connectAnswers(std::move(connectAnswers)), m_methodReply(std::move(methodReply))
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in me;
        memset(&me, 0, sizeof me);
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof me;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<struct sockaddr *>(&me), sizeof me) != 0 ||
            getsockname(m_fd, reinterpret_cast<struct sockaddr *>(&me), &len) != 0)
            return;
        m_port = ntohs(me.sin_port);
        struct timeval tv = {0, 100000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedGateway()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    uint16_t port() const { return m_port; }
    int connects() const { return m_connects; }
    int methods() const { return m_methods; }
    // The Connect PDUs received, in order (retransmissions once).
    std::vector<std::string> connectPdus() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_connectPdus;
    }

private:
    void run()
    {
        while (!m_stop) {
            char buf[65536];
            struct sockaddr_in from;
            socklen_t fl = sizeof from;
            const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&from), &fl);
            if (n < 5 || (((uint8_t)buf[0] >> 3) & 0x0F) != 1 || ((uint8_t)buf[3] & 0x03) != 2)
                continue;
            ssize_t at = 4; // past the invoke's header, then its transport information items
            for (bool more = (uint8_t)buf[0] & 0x80; more && at < n;) {
                const uint8_t t = (uint8_t)buf[at];
                more = t & 0x80;
                at += (t & 0x04) ? (at + 1 < n ? 2 + (uint8_t)buf[at + 1] : n) : 1 + (t & 0x03);
            }
            if (at >= n)
                continue;
            const uint8_t pdu = (uint8_t)buf[at];
            const uint16_t tid = (uint16_t)((((uint8_t)buf[1] << 8) | (uint8_t)buf[2]) ^ 0x8000);
            ScriptedAnswer answer;
            if (pdu == WSP_PDU_CONNECT) {
                // A retransmission (RID set) of an invoke already answered gets that answer again.
                auto seen = m_answered.find(tid);
                if (seen == m_answered.end() || !((uint8_t)buf[0] & 0x01)) {
                    m_answered.erase(tid);
                    size_t i = m_next < m_connectAnswers.size() ? m_next++ : m_connectAnswers.size() - 1;
                    seen = m_answered.emplace(tid, i).first;
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_connectPdus.emplace_back(buf + at, (size_t)(n - at));
                    ++m_connects;
                }
                answer = m_connectAnswers.empty() ? ScriptedAnswer() : m_connectAnswers[seen->second];
            } else if (pdu >= WSP_PDU_GET && pdu <= 0x7F) {
                answer.pdu = m_methodReply;
                ++m_methods;
            } else {
                continue;
            }
            std::string out;
            if (answer.abortReason >= 0)
                out = {0x21, (char)(tid >> 8), (char)tid, (char)answer.abortReason};
            else
                out = std::string{0x16, (char)(tid >> 8), (char)tid} + answer.pdu;
            sendto(m_fd, out.data(), out.size(), 0, reinterpret_cast<struct sockaddr *>(&from), fl);
        }
    }
    const std::vector<ScriptedAnswer> m_connectAnswers;
    const std::string m_methodReply;
    size_t m_next = 0;
    std::map<uint16_t, size_t> m_answered; // by transaction
    mutable std::mutex m_lock;
    std::vector<std::string> m_connectPdus;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connects{0}, m_methods{0};
    std::thread m_thread;
};
