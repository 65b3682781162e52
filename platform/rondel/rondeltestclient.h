#pragma once
// A browser stand-in for tests: speaks the wire format of rondelwire.h over a blocking socket.
#include "rondelwire.h"

#include <string>
#include <vector>

struct RondelEvent {
    int type = 0; // RONDEL_* server frame type; 0 when nothing arrived in time; -1 connection closed
    uint32_t tag = 0;
    int32_t result = 0;  // CREATE_RESULT, WTLS_CERTS
    uint16_t status = 0; // RESPONSE
    uint16_t code = 0;   // ERROR
    uint32_t bytes = 0;  // SENT_NOTIF
    uint8_t secure = 0;
    uint8_t reason = 0, refusedType = 0; // REFUSED
    std::string headers; // RESPONSE
    std::string data;    // DATA
    std::vector<std::string> certTexts; // WTLS_CERTS: subject, issuer, extra per certificate
    std::string serviceCentre, originator; // PUSH_RECEIVED (tag: the push application's number,
                                           // headers, data: the body); PUSH_APP_STATUS: tag, result
};

class RondelTestClient {
public:
    RondelTestClient() = default;
    ~RondelTestClient();
    RondelTestClient(const RondelTestClient &) = delete;
    RondelTestClient &operator=(const RondelTestClient &) = delete;

    // Connects to the server that was given this name; waits up to timeoutMs for it to listen.
    bool Connect(const std::string &name, int timeoutMs = 30000);
    void Close();
    int Socket() const { return m_fd; }

    bool SetProxy(const std::string &addr, uint16_t port, bool secondary);
    bool SetLinkNames(const std::vector<std::string> &names, uint32_t idleSeconds);
    bool SetSessionHeaders(const std::string &headers);
    bool SetIntParam(uint32_t id, int32_t value);
    bool CreateRequest(uint32_t tag, const std::string &url, uint8_t method, const std::string &headers,
                       const std::string &contentType = std::string(), uint32_t bodyLength = 0);
    bool PostBody(uint32_t tag, const std::string &data);
    bool Cancel(uint32_t tag);
    bool Suspend(uint32_t tag);
    bool Resume(uint32_t tag);
    bool GetWtlsCerts();
    bool SetPushWhitelist(uint32_t type, const std::string &list);
    bool RegisterPushApp(uint32_t app, const std::string &applicationId);
    bool ReleasePushApp(uint32_t app);
    bool DeliverPush(const std::string &pdu, const std::string &sender);
    // Raw bytes, for malformed frames.
    bool SendRaw(const std::string &bytes);

    // The next server frame, waiting up to timeoutMs.
    RondelEvent Next(int timeoutMs = 30000);
    // The next frame of this type for this tag; frames of other kinds or tags that arrive first
    // are kept, in order, for later Next and Collect calls. type 0 when nothing came in time.
    RondelEvent Await(int type, uint32_t tag, int timeoutMs = 30000);
    // Collects frames of one request until COMPLETE, or ERROR when stopAtError, or the time runs out.
    struct Reply {
        bool complete = false;
        uint16_t status = 0;
        uint16_t error = 0;
        uint8_t secure = 0; // the response's secure mark
        std::string headers;
        std::string body;
        int responses = 0;
        uint32_t sentBytes = 0;
        bool closed = false; // the server closed the connection before the end
    };
    Reply Collect(uint32_t tag, int timeoutMs = 30000, bool stopAtError = false);
    // Frames for other tags seen by Collect are kept for later Next calls.

private:
    bool send(const std::string &frame);
    bool readFrame(int timeoutMs, uint8_t *type, std::string *body);
    RondelEvent readEvent(int timeoutMs);
    int m_fd = -1;
    std::string m_in;
    std::vector<RondelEvent> m_kept;
};
