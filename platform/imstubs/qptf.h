#pragma once
// QPTF: the platform base every soft-keyboard panel carries beside its QWidget. The platform asks a
// panel to describe what it shows (sendPackage); the panel writes binary packages to the write pipe
// the platform gives it. Here the pipe is one process-wide descriptor the keyboard manager (or a
// test) sets; without one getWritePipe answers -1.
#include <QPixmap>
#include <QRect>
#include <QString>

class QWidget;

class QPTF {
public:
    explicit QPTF(QWidget *self) : m_self(self) {}
    virtual ~QPTF() = default;

    // Whether the panel is shown and has the keyboard focus: bit 0 shown, bit 1 focus.
    int ptf_getState() const;
    // The panel's rectangle on the screen.
    QRect globalRect() const;
    // How many rectangles the panel describes in all (its low byte goes into every package).
    int getTotalRectangle() const { return m_totalRectangles; }
    void setTotalRectangle(int n) { m_totalRectangles = n; }
    int getWritePipe() const;
    virtual int sendPackage() { return -1; }
    int getPackageType() const { return m_packageType; }
    virtual int getPacketId() const { return m_packetId; }
    void setPacketId(int id) { m_packetId = id; }
    QString getPtfText() const { return m_text; }
    void setPtfText(const QString &t) { m_text = t; }
    QPixmap getPtfPixmap() const { return m_pixmap; }
    void setPtfPixmap(const QPixmap &p) { m_pixmap = p; }
    int getPtfIconId() const { return m_iconId; }
    void setPtfIconId(int id) { m_iconId = id; }

    // The platform's end of the pipe: a descriptor the packages go to, -1 none.
    static void setWritePipe(int fd);

private:
    QWidget *m_self;
    int m_totalRectangles = 1;
    int m_packageType = 3;
    int m_packetId = 0;
    QString m_text;
    QPixmap m_pixmap;
    int m_iconId = 0;
};
