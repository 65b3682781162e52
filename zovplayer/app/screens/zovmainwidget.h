#pragma once
// ZovMainWidget: the player's main widget. It shows nothing itself; it is the parent of the file
// list, the play screen and the download screen, picks the first of them at start and whenever
// another program hands the player a file, and saves download descriptors as partial packages.
#include "qcstring.h"
#include "zmainwidget.h"

#include <QString>

class ZovMainWidget : public ZMainWidget {
    Q_OBJECT
public:
    ZovMainWidget(QWidget *parent, const char *name, const QString &mode, const QString &path);
    ~ZovMainWidget() override;

public slots:
    void slotHandleSystemMsg(const QCString &msg, const QByteArray &data);
    void slotRaise();
    void slotToIdle(int);
    void slotOpenFile(const QString &path);
    void slotChannel(const QCString &msg, const QByteArray &data);
    void slotBridge(const QByteArray &);

private:
    void openByState(const QString &path, int state);
    void deleteScreens();
    void raiseForDownload();
};
