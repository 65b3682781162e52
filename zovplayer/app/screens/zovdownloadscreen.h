#pragma once
// ZovDownLWidget: the page shown while a package's payload downloads: title, an animated
// "downloading" label and the transport's progress bar. It asks once per run where animations are
// saved, starts the transport on the package named in the start event (1022), and when the
// transport reports back(int) saves the package, marks the file list for reading again and plays
// the animation or returns to the list. One per process, reached through instance().
#include "zmainwidget.h"
#include "zovpackage.h"

#include <QLabel>
#include <QString>

class MTDownloads;
class QTimer;
class ZPushButton;


class ActiveLabel : public QLabel {
    Q_OBJECT
public:
    ActiveLabel(QWidget *parent, const QString &text, int dots, int seconds);
    ~ActiveLabel() override;
    int interval() const { return m_interval; }
    int maxDots() const { return m_maxDots; }

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private slots:
    void tdone();

private:
    QTimer *m_timer;
    int m_interval;
    int m_maxDots;
    int m_dots = 0;
    QString m_base;
};

class ZMessageBox;

class ZovDownLWidget : public ZMainWidget {
    Q_OBJECT
public:
    static ZovDownLWidget *instance(QWidget *parent);
    static ZovDownLWidget *existingInstance();
    ~ZovDownLWidget() override;

    // The package file the last start named.
    QString requestedPath() const { return m_path; }
    MTDownloads *transport() const { return m_transport; }
    ActiveLabel *activeLabel() const { return m_label; }
    // The last save-location question (null before the first).
    ZMessageBox *saveDialog() const { return m_saveDialog; }

public slots:
    void slotBack(int result);
    void slotShutDown();

protected:
    void customEvent(QEvent *e) override;

private:
    explicit ZovDownLWidget(QWidget *parent);
    static QString text(const char *english);
    void buildContent();
    void askSaveLocation();
    void start(const QString &path);

    QWidget *m_cstBar = nullptr;
    ZPushButton *m_keys[3] = {};
    QWidget *m_content = nullptr;
    ActiveLabel *m_label = nullptr;
    MTDownloads *m_transport = nullptr;
    ZovPackage *m_package = nullptr;
    ZMessageBox *m_saveDialog = nullptr;
    QString m_path;
};
