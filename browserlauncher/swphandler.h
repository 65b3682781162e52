#pragma once
// Push by SMS: each push SMS (service-centre part, then the SMS-DELIVER TPDU) goes through the push
// box; every complete WSP push whose sender passes the whitelist is offered to the push handler,
// and its files leave the box only when an application took it.
#include "pushbox.h"
#include "pushwhitelist.h"

class SwpHandler : public SmsPushProcessor {
public:
    explicit SwpHandler(const ByteString &pushBoxDir) : SmsPushProcessor(pushBoxDir) {}

    // False only when the SMS is refused because of the hold.
    bool handleSWP(const QByteArray &sms, int scPartLength);
    // A WSP push PDU the WAP stack received from its gateway: kept in the box as a ".wsp" file until
    // an application took it, like a push that came by SMS (no SMS addresses, so a whitelist other
    // than "*" refuses it). False when it is no push or is refused because of the hold.
    bool HandleStackPush(const QByteArray &pdu);
    void SetHold(bool on);
    // Offers every ".wsp" file of the box again, in directory order.
    void Redeliver();
    PushWhitelist &Whitelist() { return m_whitelist; }
    // Offers a push to the push handler once its sender passed the whitelist; true when an
    // application took it.
    bool submitSWP(WspPushMessage &message, const ByteBuffer &meta);
    // What the telephony layer was told about the last SMS: 1 stored, 0 not stored, -1 nothing.
    int lastAck = -1;

protected:
    void OnSmsStored(bool stored) override { lastAck = stored ? 1 : 0; }
    // The hook the push box calls with every complete push.
    bool Deliver(WspPushMessage &message, const ByteBuffer &meta) override { return submitSWP(message, meta); }

private:
    PushWhitelist m_whitelist;
    bool m_hold = false;
};
