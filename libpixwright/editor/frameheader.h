// The editor window's title bar: in the viewing state the picture's file name and its size
// spread over the bar; in an editing mode the mode's title.
#pragma once

#include <QObject>
#include <QString>

class BZ_ImageEditor_Controller;
class QLabel;

class BZ_ImageEditor_FrameHeader : public QObject {
    Q_OBJECT
public:
    BZ_ImageEditor_FrameHeader(QLabel *titleBar, BZ_ImageEditor_Controller *controller);

    // "1023B", "1.0K", "1.5K": below 1024 bytes in bytes, else kilobytes with one decimal.
    static QString sizeText(int bytes);

public slots:
    void slotSetFileInfo(QString name, int size);
    void slotEnterState(int state);

private:
    QLabel *m_bar;
    QString m_fileName;
    QString m_sizeText;
    BZ_ImageEditor_Controller *m_controller;
};
