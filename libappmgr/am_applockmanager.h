#pragma once
// AM_AppLockManager: the read side of the application lock and of applications' display names,
// for programs that must not load the whole registry. Answers are cached and dropped when the
// registry channel announces a change.
#include "q3cache.h"
#include "qcstring.h"

#include <QObject>
#include <QUuid>

class QCopChannel;
class ZConfig;

class AM_AppLockManager : public QObject {
    Q_OBJECT
public:
    static AM_AppLockManager *instance();
    explicit AM_AppLockManager(QObject *parent = nullptr, const char *name = nullptr);
    ~AM_AppLockManager() override;

    // The application's lock value; 0 when the lock file has none. While the lock file exists but
    // cannot be read the answer is "locked" (1), never "no lock".
    int getAppLockValue(const QUuid &appId);
    void getAppName(const QUuid &appId, QString &name);
    bool lookUpAppName(const QString &file, const QUuid &appId, QString &name);

signals:
    void appLockValueChanged();
    void appNameChanged(const QString &uuid);

public slots:
    void slotReloadAppLockValue();
    void slotReloadAppName(const QString &uuid);

private slots:
    void slotChannelMessage(const QCString &msg, const QByteArray &data);

private:
    static AM_AppLockManager *pAppLockMgr;
    QCopChannel *m_channel = nullptr;
    ZConfig *m_userConfig = nullptr;
    Q3Cache<int> m_lockValues;
    Q3Cache<QString> m_names;
};
