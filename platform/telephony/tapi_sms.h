#pragma once
// SMS intake of the telephony library: a client registered for push SMS gets a descriptor that
// becomes readable when an SMS arrives, reads the message with TAPI_CLIENT_ReadMessage and
// acknowledges it. Here the SMS come from a feed (a datagram socket in a private folder under the
// phone root) that a test or a run script writes with TapiSms_send; registrations and
// acknowledgements are appended to a log file beside it.
#include <QByteArray>
#include <QString>

#include <stdint.h>

enum {
    TAPI_MSG_PUSH_SMS = 778,  // an incoming SMS for a registered port or keyword
    TAPI_SMS_MAX_LENGTH = 255
};

#ifdef __cplusplus
extern "C" {
#endif

// The message waiting on the descriptor: message type (16-bit little-endian), two unused bytes,
// then a pointer to the received-SMS record (sequence number, TPDU length t, total length n, then
// the n bytes of the SMS). The message is taken by a read whose size is exactly its length; any
// other size gives its length only (and as much of it as fits), so a caller can size its buffer.
// Returns the message length, or -1 when nothing valid is waiting. The record stays valid until
// the next message is taken.
int TAPI_CLIENT_ReadMessage(int fd, void *buf, uint16_t *size);
int TAPI_SMS_RegisterPortNumber(int port, int flag);
int TAPI_SMS_RegisterKeyWord(const char *keyword, int length, int flag);
// Tells the telephony layer whether the SMS with this sequence number was kept.
int TAPI_SMS_AckRecvSmStoreInMe(uint32_t sequence, int stored);

#ifdef __cplusplus
}
#endif

// The feed socket and the log of registrations and acknowledgements.
QString TapiSms_feedPath();
QString TapiSms_logPath();
// Opens the feed for a push-SMS client: its descriptor, or -1.
int TapiSms_open();
void TapiSms_close();
// Hands one SMS (service-centre part of scPartLength bytes, then the TPDU) to the client.
bool TapiSms_send(uint32_t sequence, const QByteArray &sms, int scPartLength);
