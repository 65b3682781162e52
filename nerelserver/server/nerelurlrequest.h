#pragma once
// One request of the browser: rewritten headers, issuing to the fetch agent, body upload under
// the agent's flow control, replies with error mapping, retries and the byte-range mode.
#include "fetchagent.h"
#include "rondelclientconnection.h"
#include "rondelheaderlist.h"
#include "rondelutil.h"

#include <QObject>

#include <string>

class NerelRondelClientConnection;

enum { REQ_ACTIVE = 0, REQ_WAIT_RETRY = 1, REQ_WAIT_ADMISSION = 2, REQ_FINISHED = 3 };
enum { CANCEL_NONE = 0, CANCEL_BY_BROWSER = 1, CANCEL_BY_SERVER = 2 };
enum { NEREL_UPLOAD_CHUNK = 5120, NEREL_FRAGMENT = 1024, NEREL_RETRY_MS = 5000 };
enum { WSP_GET = 0x40, WSP_POST = 0x60, WSP_PUT = 0x61 };

class NerelUrlRequest : public QObject, public RondelClientConnection::UrlRequest, public Link {
    Q_OBJECT
public:
    NerelUrlRequest(NerelRondelClientConnection *conn, const char *url, uint8_t method, const char *headers,
                    const char *contentType, uint32_t bodyLength);
    ~NerelUrlRequest() override;

    bool IssueRequest();
    void FinishRequest(int code);
    void CancelRequest(bool byServer);
    void PostBodyData(const char *data, int length) override;
    void Cancel() override { CancelRequest(false); }
    void Suspend() override { SetSuspended(true); }
    void Resume() override { SetSuspended(false); }
    void HandleRequestMessage(int id, int first, int second);

    // Replies (fetch agent callbacks, on the dispatcher thread).
    static int cbfa_reg_reply(int result, int16_t userId);
    static int cbfa_meth_reply(int16_t userId, int16_t reqId, int replyType, wapFA_MethReply *reply);
    static int cbfa_cont_reply(int16_t userId, int16_t reqId, dbuff *data, int more);
    static int cbfa_meth_prompt(int16_t userId, int16_t reqId, int promptType, void *prompt);
    static int cbfa_meth_status(int16_t userId, int16_t reqId, int code);
    static int cbfa_unblock_ind(int16_t userId, int16_t reqId);
    static const wapFA_Callbacks *Callbacks();

    static bool ParseByteRange(const std::string &text, long *first, long *last, long *total);
    static int DecodeBase64(const char *text, int length, int *consumed, std::string *out, bool *error);

    int State() const { return m_state; }
    void SetState(int s) { m_state = s; }
    int CancelKind() const { return m_cancel; }
    bool Finished() const { return m_finished; }
    int16_t StackId() const { return m_reqId; }
    uint8_t Method() const { return m_method; }
    RondelHeaderList &Headers() { return m_headers; }
    RondelHeaderList &HeldBack() { return m_heldBack; }
    bool InByteRangeMode() const { return m_byteRange; }
    long NextOffset() const { return m_nextOffset; }
    // The request's own wire-side handle (same object, the library's view).
    RondelClientConnection::UrlRequest *AsUrlRequest() { return this; }

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    void SetSuspended(bool suspend);
    void PostDataToNerel();
    void RetryLater();
    void RequestFinished();
    void EnterByteRangeMode();
    int CheckRangeStatus(int status);
    int HandleResponseHeaders(int status, std::string &text, bool secure);
    void HandleReply(int replyType, wapFA_MethReply *reply);
    void OnRetryTimer();
    void StopInStack();
    // One "range" header from `from` to the fragment's end counted from `base`, within the asked range.
    void SetRangeHeader(long from, long base);
    void KillTimers();
    void Retry(int ms);

    NerelRondelClientConnection *m_conn;
    std::string m_url, m_contentType;
    RondelHeaderList m_headers, m_heldBack;
    uint8_t m_method;
    std::string m_body;       // buffered body bytes not yet handed over
    uint32_t m_announced;     // announced body length, 0 = none
    uint32_t m_handedOver = 0;
    uint32_t m_unconfirmed = 0;
    int m_state = REQ_ACTIVE;
    int m_cancel = CANCEL_NONE;
    int16_t m_reqId = 0;
    bool m_blocked = false, m_deferred = false, m_finished = false;
    bool m_bodyEnded = false, m_endSent = false; // unannounced bodies: the browser's empty post ends them
    long m_nextOffset = 0, m_fragment = 0, m_entityLength = 0, m_first = 0, m_last = -1;
    int m_retries = 0, m_partialRetries = 0;
    bool m_byteRange = false, m_firstResponse = true, m_suspended = false, m_nextPartialPending = false;
    int m_retryTimer = 0;
};
