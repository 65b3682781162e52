#pragma once
// The file list and the download screen are later steps of the player. These are their bounded
// places: each is the process-wide single screen the navigation reaches through its instance
// getter, takes its custom event (1020 show the list, 1022 download a package) and remembers
// what it was asked, so the main widget's decisions can be seen; neither lists nor downloads yet.
#include "zmainwidget.h"

#include <QString>

class ZovListScreen : public ZMainWidget {
    Q_OBJECT
public:
    static ZovListScreen *instance(QWidget *parent);
    static ZovListScreen *existingInstance();
    ~ZovListScreen() override;

    // True while the list shows its top level (the category folders).
    bool isTopLevel() const { return true; }
    void reload() { ++m_reloads; }
    int reloads() const { return m_reloads; }
    int shown() const { return m_shown; }

protected:
    void customEvent(QEvent *e) override;

private:
    explicit ZovListScreen(QWidget *parent);
    int m_reloads = 0;
    int m_shown = 0;
};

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
