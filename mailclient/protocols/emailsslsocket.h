#pragma once
// The mail socket: a QSocket that speaks plain TCP, or TLS over an inner socket with the phone's
// TLS library, and hands decrypted bytes to its client through a receive ring buffer so the client
// reads lines and blocks the same way in both modes.
#include "kelvossl.h"
#include "qsocket.h"

#include <QByteArray>
#include <QString>

class QTimer;

class EMAIL_RingBuffer {
public:
    explicit EMAIL_RingBuffer(int capacity);
    int usedSpace() const;
    int freeSpace() const;
    int writeBlock(const char *data, int len);
    int readBlock(char *data, int len);
    int find(char c) const;
    bool canReadLine() const;
    QString readLine();
    void clear();
    int capacity() const { return m_data.size(); }

private:
    QByteArray m_data;
    int m_read = 0;
    int m_write = 0;
    bool m_full = false;
};

typedef int EMAIL_SSL_STATUS_T; // 0 success, 1 pending, 3 failed

class EMAIL_SSLSocket_Cal : public QSocket {
    Q_OBJECT
public:
    enum { ReceiveBufferSize = 131072, HandshakePolls = 60 };
    enum TlsState { TlsNone = 0, TlsHandshaking = 1, TlsEstablished = 2, TlsFailed = 3 };

    explicit EMAIL_SSLSocket_Cal(QObject *parent = nullptr);
    ~EMAIL_SSLSocket_Cal() override;

    void enableSSL(bool on) { m_useTls = on; }
    bool useSSL() const { return m_useTls; }
    // A plain connection that may later switch to TLS (STARTTLS/STLS) runs over the inner socket
    // from the start, so the switch needs no second connection. Set before connect().
    void allowStartTLS(bool on) { m_upgradeable = on; }
    virtual int connect(const char *host, unsigned short port, bool ssl);
    bool openSSL();
    // Starts TLS on the open plain connection, with the same checks as a TLS connection (peer
    // and host name verified, TLS 1.2 or later); SSLConnected or SSLOpenFailed follows. False
    // when the connection cannot be switched (not opened with allowStartTLS, or not plain).
    bool startTLS();

    // Code handed with errorOfSSL when a client refuses to send a login in clear because the
    // server offers no STARTTLS/STLS.
    enum { ErrorTlsNotOffered = 0x100 };
    // Whether a login may go in clear to this host: only to the loopback (127.0.0.0/8, ::1,
    // "localhost"). Tests replace the rule to treat their loopback servers as remote ones.
    static bool isLoopbackHost(const QString &host);
    typedef bool (*LoopbackRule)(const QString &host);
    static void setLoopbackRule(LoopbackRule rule);

    bool canReadLine() const override;
    QString readLine() override;
    int readBlock(char *data, unsigned int maxlen) override;
    int writeBlock(const char *data, unsigned int len) override;
    unsigned long bytesAvailable() const override;
    void flush() override;
    void close() override;
    bool isOpen() const;

    bool SSL_established() const { return m_tlsState == TlsEstablished; }
    int tlsState() const { return m_tlsState; }
    int socketID() const;
    const char *getHostName() const { return m_hostLatin1.constData(); }
    unsigned short getLastError() const { return m_lastError; }
    _TLSAlertCode getLastAlert() const { return m_lastAlert; }
    void resetTPStatus();
    int negotiatedVersion() const { return m_version; }

    int socketRead(char *data, unsigned int len);
    int socketWrite(const char *data, unsigned int len);
    void setLastError(unsigned short e) { m_lastError = e; }
    void setLastAlert(_TLSAlertCode a) { m_lastAlert = a; }

signals:
    void SSLConnected();
    void SSLOpenFailed(int);
    void sslError(int);

public slots:
    void slotTimeout();
    void slotConnected();
    void slotDataReady();
    void slotSocketError(int);
    void slotHostFound();
    void slotConnectionClosed();
    void slotBytesWritten(int);

private:
    EMAIL_SSL_STATUS_T SSLOpen(int fd, _TLSProtocolVersion version);
    int handshake(EMAIL_SSL_STATUS_T &status);
    void onHandshakeOver(EMAIL_SSL_STATUS_T status);
    int readMore(bool announce = true);
    void refillIfStalled();
    int SSLRead(void *buffer, unsigned int *count);
    int SSLWrite(const void *buffer, unsigned int *count);
    int SSLClose();
    void dropHandshakeTimer();

    QSocket *m_inner = nullptr;
    int m_fd = -1;
    int m_version = 0;
    int m_cipher = 0;
    int m_tlsState = TlsNone;
    TLSContext *m_ctx = nullptr;
    unsigned short m_lastError = 0;
    _TLSAlertCode m_lastAlert = 0xFFFF;
    QString m_host;
    QByteArray m_hostLatin1;
    TLSCMContext m_cm{nullptr};
    QTimer *m_handshakeTimer = nullptr;
    int m_countdown = 0;
    EMAIL_RingBuffer *m_buffer = nullptr;
    bool layered() const { return m_useTls || m_upgradeable; }

    bool m_useTls = false;
    bool m_upgradeable = false;
    bool m_readingMore = false;
    QByteArray m_work;
    bool m_stalled = false;
};
