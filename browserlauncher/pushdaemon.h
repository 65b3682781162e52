#pragma once
// The WAP push daemon inside the launcher: the push handler with the daemon's own WML push
// application, SMS push from the telephony library through the push box, and the daemon's QCop
// channels. Everything runs on the launcher's one Qt thread.
#include "swphandler.h"

#include <QObject>

class QCopChannel;
class QSocketNotifier;

// The daemon's settings as the push code sees them: whether pushes are held at start and the
// address whitelist.
class WapStackProductAdapter {
public:
    virtual ~WapStackProductAdapter() = default;
    virtual bool HoldAtStart() const = 0;
    virtual ByteString Whitelist() const = 0;
    virtual void SetWhitelist(const ByteString &text) = 0;
};

// Pushes are not held at start; the whitelist (default "*") is kept in a 0600 file in the
// launcher's private folder. Named apart from the WAP server's KelvoWapStackAdapter (rondel
// library, which the launcher links too): two different classes of one name break the
// one-definition rule, and which vtable and inline members an object gets is up to the linker.
class KelvoPushSettingsAdapter : public WapStackProductAdapter {
public:
    bool HoldAtStart() const override { return false; }
    ByteString Whitelist() const override;
    void SetWhitelist(const ByteString &text) override;
    static QByteArray WhitelistPath();
};

// Push SMS read from the telephony library's descriptor, acknowledged once the push box kept them
// (or refused them), then handed on through the push box.
class KelvoSWPHandler : public QObject, public SwpHandler {
    Q_OBJECT
public:
    KelvoSWPHandler(const ByteString &pushBoxDir, WapStackProductAdapter *adapter);
    ~KelvoSWPHandler() override;
    // 0, or -1 when the telephony set-up failed (the daemon then runs without SMS push).
    int StartTapi();
    void SetWhitelist(const ByteStringList &entries);
    // A push the WAP stack handed over; as with SMS, a box grown past its limit refuses it and is
    // emptied, so refused pushes cannot fill the disk.
    void StackPush(const QByteArray &pdu);
    static const int kMaxPushBoxBytes = 65536;

protected:
    void OnSmsStored(bool stored) override;

private slots:
    void rd();

private:
    qint64 pushBoxBytes(bool *opened) const;
    void emptyPushBox() const;
    void ack(bool stored);

    WapStackProductAdapter *m_adapter;
    int m_tapi = -1;
    uint32_t m_sequence = 0;
    QSocketNotifier *m_notifier = nullptr;
};

// Entry points the launcher calls.
int StartPushDaemon(int argc, char **argv);
void StopPushDaemon();
// Follows the USB mass-storage state: while held, SMS pushes are refused; on release the push box
// is delivered again.
void HoldPushDaemon(bool hold);
// A push the WAP stack received, handed over on the push socket.
void PushDaemon_stackPush(const QByteArray &pdu);
// Types 0 and 2 set the SMS whitelist from space-separated entries; type 1 is no longer supported.
void SetPushWhitelist(int type, const char *addresses);

// The running daemon's SMS push handler (null when none), for the test hooks.
KelvoSWPHandler *PushDaemon_swpHandler();
// Called by StartPushDaemon when set: a test build installs its simulation channel here.
extern QObject *(*PushDaemon_testHooks)();
