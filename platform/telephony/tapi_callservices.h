#pragma once
// The telephony library's call services (divert, voice call) and the frame's feature-bit reader,
// as a scriptable source: the divert state the network answers with is kept in
// "/usr/setup/telephony.cfg" (group "Divert"), and every divert request and dialled number is
// recorded in this process for tests to read.
#include <QString>
#include <QStringList>

enum { TAPI_DIVERT_STATUS_SIZE = 72 };

// Fills the 72-byte status record of one divert reason: byte 0 is 1 while the divert is active,
// the diverted-to number follows at offset 2, NUL-terminated. 0 on success.
int TAPI_CS_GetDivertStatus(int mode, int reason, unsigned char *status);
// Sets (mode 1) or cancels (mode 0) the divert of one reason to the NUL-terminated number; answers
// the network's result code.
int TAPI_CS_DivertCallToNumber(int mode, int type, int reason, const char *number);
// Starts a voice call; 0 on success.
int PHONE_MakeVoiceCall(const char *number, const QString &name, bool video);
// The platform's feature bit id: *value becomes 1 while the feature is on, else stays as given.
void getFlexBit(int id, unsigned char *value);

class CallServicesScript {
public:
    // What the network answers for one reason (a failing query answers result instead of 0).
    static void setDivertStatus(int reason, bool active, const QByteArray &number, int result = 0);
    // The code every divert request answers (default 0).
    static void setDivertResult(int result);
    // This process's requests, oldest first: "Divert <mode> <type> <reason> <number>", "Call <number>".
    static QStringList requests();
    static void clear();
};
