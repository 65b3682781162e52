#pragma once
// The scripted telephony state. Kept in the settings file "/usr/setup/telephony.cfg" so every
// process sees the same phone; each change is announced on the QCop channel "Platform/Telephony"
// so PHONE_MsgClient objects in every process emit the matching signal.
#include "qcstring.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TelephonyScript {
public:
    static QString configPath();
    static QCString channel() { return QCString("Platform/Telephony"); }

    static void setRFMode(int mode);
    static void setNetworkStatus(int status);
    static void setSpnDisplayed(bool displayed);
    static void setServiceName(const QByteArray &utf8);
    static void setOrgSpnName(const QByteArray &utf8);
    // An empty mcc means no SIM.
    static void setImsi(const QByteArray &mcc, const QByteArray &mnc, const QByteArray &msin);
    static void setImei(const QByteArray &digits);
    // What TAPI_CLIENT_Init answers (a descriptor above 0, or a failure value).
    static void setClientInitResult(int result);
    static void setPhoneSystemStatus(int status);
    // Whether the voice call is being recorded (written by TAPI_VOICE_Start/StopRecordAudio).
    static void setVoiceRecording(bool on);
    // Announces a provider-name change (signalSpnNameExtend) without changing anything.
    static void announceSpnName();

    // Reading the state (what the TAPI / UTIL calls answer).
    static int number(const char *key, int def);
    static QByteArray text(const char *key, const QByteArray &def);

    // TAPI_CLIENT_Init / Fini and voice-recording calls of this process, oldest first ("Init 1 778",
    // "VoiceStartRecordAudio", "Fini").
    static QStringList clientCalls();
    static void recordClientCall(const QString &call);
    static void clearClientCalls();
};
