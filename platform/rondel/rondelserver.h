#pragma once
// The listening side of the browser IPC: a UNIX socket in a private folder, serving only peers of
// the same user. The derived server supplies a connection object per accepted browser.
#include <string>

class RondelClientConnection;

class RondelServer {
public:
    RondelServer() = default;
    virtual ~RondelServer();
    RondelServer(const RondelServer &) = delete;
    RondelServer &operator=(const RondelServer &) = delete;

    // Listens on Rondel_socketPath(path); returns the listening descriptor or -1.
    int Initialize(const char *path);
    int ListenSocket() const { return m_fd; }
    // Accepts every waiting browser; a peer of another user is closed at once.
    void ReadReady();
    // Peers turned away because they ran as another user.
    int RejectedPeers() const { return m_rejected; }

protected:
    virtual RondelClientConnection *NewConnection() = 0;

private:
    int m_fd = -1;
    std::string m_path;
    int m_rejected = 0;
};

// Only for tests: the uid a peer must have (default: our own effective uid).
void Rondel_setAllowedPeerUid(long uid);
