#pragma once
// The socket transport under QCopChannel. Private to the channel class and its tests.
#include "qcstring.h"

#include <QObject>
#include <QMultiHash>
#include <memory>

class QCopChannel;
class QSocketNotifier;

namespace qcop {

enum { kMaxNameBytes = 4096, kMaxDataBytes = 16 * 1024 * 1024 };

// The per-user folder that holds listener sockets and registrations; created 0700 when missing.
// Empty when it cannot be made safe (not ours, not a folder, open to others).
QByteArray transportDir();

// Lives while at least one channel of this process listens.
class Listener : public QObject {
    Q_OBJECT
public:
    static Listener *acquire();  // creates it on first use
    static Listener *current();  // null when no channel listens
    static void release();

    void attach(QCopChannel *ch);
    void detach(QCopChannel *ch);
    bool listensOn(const QCString &channel) const { return m_channels.contains(channel); }
    const QByteArray &token() const { return m_token; }

    // Delivers a message to this process's channels from the event loop.
    void postLocal(const QCString &channel, const QCString &msg, const QByteArray &data);

private slots:
    void slotAccept();

private:
    Listener();
    ~Listener() override;
    void deliver(const QCString &channel, const QCString &msg, const QByteArray &data);

    QByteArray m_dir;
    QByteArray m_token;
    QByteArray m_sockPath;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QMultiHash<QCString, QCopChannel *> m_channels;
    int m_users = 0;
};

bool sendMessage(const QCString &channel, const QCString &msg, const QByteArray &data);
bool isRegistered(const QCString &channel);

} // namespace qcop
