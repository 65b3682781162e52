#pragma once
// A sound library client for the tests, and the daemon run as a real process in the sandbox.
#include "kelvosound.h"
#include "programrun.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

struct Reply {
    bool got = false;
    int type = -1;
    std::string payload;
};

class SoundClient {
public:
    SoundClient() { m_fd = SOUNDM_Audio_Connect(); }
    // A client on a connection made elsewhere (the daemon's threads run in the test's process).
    explicit SoundClient(int fd) : m_fd(fd) {}
    ~SoundClient() { if (m_fd >= 0) close(m_fd); }
    SoundClient(const SoundClient &) = delete;
    SoundClient &operator=(const SoundClient &) = delete;
    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void drop() { if (m_fd >= 0) close(m_fd); m_fd = -1; }

    bool send(int type, const std::string &payload = std::string())
    {
        SOUNDM_AUDIO_SOUND_COMMAND c;
        c.type = type;
        c.length = int(payload.size());
        c.payload = const_cast<char *>(payload.data());
        return SOUNDM_Audio_WriteCommand(m_fd, &c) == 0;
    }
    // The next reply; got is false when the daemon closed the connection or said nothing in time.
    Reply read(int timeoutMs = SUITE_WAIT_MS)
    {
        Reply r;
        if (SOUNDM_Audio_WaitDataComing(m_fd, timeoutMs) != 1)
            return r;
        SOUNDM_AUDIO_SOUND_COMMAND *c = SOUNDM_Audio_ReadCommand(m_fd);
        if (!c)
            return r;
        r.got = true;
        r.type = c->type;
        r.payload.assign(c->payload ? c->payload : "", size_t(c->length));
        SOUNDM_Audio_FreeCommand(c);
        return r;
    }
    Reply ask(int type, const std::string &payload = std::string())
    {
        send(type, payload);
        return read();
    }
    // True when the daemon closed this connection.
    bool closedByDaemon()
    {
        char b;
        if (SOUNDM_Audio_WaitDataComing(m_fd, SUITE_WAIT_MS) == 0)
            return false;
        ssize_t n = recv(m_fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int m_fd = -1;
};

inline std::string words(std::initializer_list<int32_t> ws)
{
    std::string s(ws.size() * 4, '\0');
    size_t i = 0;
    for (int32_t w : ws)
        SOUNDM_putLe32(&s[4 * i++], w);
    return s;
}

inline int32_t wordAt(const std::string &s, size_t index) { return SOUNDM_getLe32(s.data() + 4 * index); }

// The 108-byte stream record of command 100.
inline std::string streamRecord(int rate, uint8_t type, uint8_t kind, int restore1 = 0, int restore2 = 0)
{
    std::string r(108, '\0');
    SOUNDM_putLe32(&r[20], rate);
    r[78] = char(type);
    r[79] = char(kind);
    SOUNDM_putLe32(&r[92], restore1);
    SOUNDM_putLe32(&r[96], restore2);
    SOUNDM_putLe32(&r[100], -1);
    SOUNDM_putLe32(&r[104], 3);
    return r;
}

// Starts the daemon binary and waits until its socket accepts a client.
inline bool startDaemon(ServerProcess &daemon)
{
    if (!daemon.start(SOUNDMANAGER_BIN, {}))
        return false;
    return waitUntil([] { SoundClient c; return c.connected(); });
}
