#pragma once
// The download screen is a later step of the player. This is its bounded place: the process-wide
// single screen the navigation reaches through its instance getter; it takes its custom event
// (1022 download a package) and remembers what it was asked, so the other screens' decisions can
// be seen; it does not download yet.
#include "zmainwidget.h"

#include <QString>

class ZovDownloadScreen : public ZMainWidget {
    Q_OBJECT
public:
    static ZovDownloadScreen *instance(QWidget *parent);
    static ZovDownloadScreen *existingInstance();
    ~ZovDownloadScreen() override;

    // The package the last start request named.
    QString requestedPath() const { return m_path; }

protected:
    void customEvent(QEvent *e) override;

private:
    explicit ZovDownloadScreen(QWidget *parent);
    QString m_path;
};
