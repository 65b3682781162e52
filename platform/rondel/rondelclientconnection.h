#pragma once
// One browser connection: reads the browser's frames, calls the listener, and writes replies.
// Replies may be sent from any thread; reading runs on the thread that calls ReadReady.
#include "rondelwire.h"

#include <functional>
#include <map>
#include <vector>
#include <mutex>
#include <stdint.h>
#include <string>

namespace Rondel {
enum CertProblemAction { CERT_ABORT = 0, CERT_CONTINUE = 1 };
}

// A WTLS certificate as the browser gets it; the library frees the texts and the array.
struct RondelCertEntry {
    char *subject;
    char *issuer;
    char *extra;
    uint32_t notBefore;
    uint32_t notAfter;
};

class RondelClientConnection;

class RondelClientConnectionListener;

class RondelClientConnection {
public:
    class UrlRequest {
    public:
        UrlRequest() = default;
        virtual ~UrlRequest();
        UrlRequest(const UrlRequest &) = delete;
        UrlRequest &operator=(const UrlRequest &) = delete;
        virtual void PostBodyData(const char *data, int length) = 0;
        virtual Rondel::CertProblemAction HandleCertificateProblem(int) { return Rondel::CERT_ABORT; }
        virtual void Cancel() {}
        virtual void Suspend() {}
        virtual void Resume() {}

    private:
        friend class RondelClientConnection;
        RondelClientConnection *m_rondelConn = nullptr;
    };

    // A push application the browser registered on this connection. Made by the listener's
    // CreatePushApplication; the connection calls Register once, and Release (which ends the
    // object) when the browser releases it, when registration failed, or when the connection ends.
    class PushApp {
    public:
        PushApp() = default;
        virtual ~PushApp() = default;
        PushApp(const PushApp &) = delete;
        PushApp &operator=(const PushApp &) = delete;
        // 0, or an error code that goes back to the browser.
        virtual int Register(const char *applicationId) = 0;
        virtual void Release() = 0;
    };

    explicit RondelClientConnection(RondelClientConnectionListener *listener);
    virtual ~RondelClientConnection();
    RondelClientConnection(const RondelClientConnection &) = delete;
    RondelClientConnection &operator=(const RondelClientConnection &) = delete;

    // Takes over an accepted socket; the listener hears ConnectionReady and WatchSocket.
    void Attach(int fd);
    int Socket() const { return m_fd; }
    // The socket is readable: reads and handles every complete frame. May end in LostConnection,
    // after which this object must not be touched (the listener deletes it).
    void ReadReady();
    void WriteReady();

    void SendRequestResponse(UrlRequest *req, int status, const char *headers, int length, bool secure);
    void SendReceivedData(UrlRequest *req, const char *data, int length);
    void SendSentDataNotif(UrlRequest *req, int bytes);
    void SendErrorCode(UrlRequest *req, uint16_t code);
    void SendLoadingComplete(UrlRequest *req);

    // headers: "Name: value" lines each ending in LF; addresses as texts (may be empty).
    void SendPushMessageReceived(PushApp *app, const char *headers, const char *body, int length,
                                 const char *serviceCentre, const char *originator);
    void SendPushAppStatusCode(PushApp *app, int code);

    // Frames refused on this connection so far (malformed, unknown, oversized).
    int RefusedFrames() const { return m_refused; }

private:
    void queueFrame(const std::string &frame);
    void queueLocked(const std::string &frame); // m_outLock held
    // Sends a reply frame for req; replies that race ahead of the request's registration (the stack
    // may answer before CreateUrlRequest has returned) are held until it is registered.
    void reply(UrlRequest *req, std::function<std::string(uint32_t tag)> build);
    bool flush(); // false when the socket failed
    void handleFrame(uint8_t type, const char *body, size_t len);
    void refuse(uint8_t reason, uint8_t type);
    UrlRequest *requestOf(uint32_t tag);
    bool tagOf(UrlRequest *req, uint32_t *tag);
    void forget(UrlRequest *req);
    void releasePushApps();

    RondelClientConnectionListener *m_listener;
    int m_fd = -1;
    std::string m_in;
    std::mutex m_outLock; // output buffer and request tags
    std::string m_out;
    bool m_wantWrite = false;
    std::map<uint32_t, UrlRequest *> m_requests;
    bool m_creating = false;
    std::vector<std::pair<UrlRequest *, std::function<std::string(uint32_t)>>> m_early;
    int m_refused = 0;
    bool m_closing = false;
    std::map<uint32_t, PushApp *> m_pushApps; // by the browser's number; dispatcher thread only
};

class RondelClientConnectionListener {
public:
    virtual ~RondelClientConnectionListener() = default;
    virtual void ConnectionReady() = 0;
    virtual void LostConnection() = 0;
    // Called by whichever thread queued a reply, with the connection's output locked so that
    // changes arrive in order: it only records or posts the change, never calls the connection.
    virtual void WatchSocket(int fd, bool read, bool write) = 0;
    virtual void SetProxy(const char *address, uint16_t port, bool secondary) = 0;
    // names: UTF-8 texts one after another, each 0-terminated, ended by an empty text.
    virtual void SetNetworkLinkNames(const char *names, uint32_t idleSeconds) = 0;
    virtual void SetPushWhitelist(int type, const char *list) = 0;
    virtual int SetSessionHeaders(const char *headers) = 0;
    virtual void SetIntegerParameter(int id, int value) = 0;
    virtual RondelClientConnection::UrlRequest *CreateUrlRequest(const char *url, uint8_t method,
                                                                  const char *headers, const char *contentType,
                                                                  uint32_t bodyLength, int *result) = 0;
    // Null when this server takes no push applications (the browser then hears code 14).
    virtual RondelClientConnection::PushApp *CreatePushApplication() = 0;
    // A push the WAP stack received; servers that file pushes override this.
    virtual void DeliverPush(const char *pdu, size_t length, const char *sender)
    {
        (void)pdu, (void)length, (void)sender;
    }
    // On 0, *list (count entries, allocated with malloc, texts with malloc) belongs to the library.
    virtual int GetWtlsCertificates(RondelCertEntry **list, int *count) = 0;
};
