#pragma once
// A virtual X server the size of the phone's screen (240x320) for a whole program under test, and
// what a user would see of it there: the windows a process has mapped and where they are, and taps
// at screen points. Needs Xvfb and xdotool; available() says whether both are installed, so a test
// can skip with that reason.
//
//   XvfbScreen x;
//   if (!XvfbScreen::available()) SUITE_SKIP_MISSING_PEER(XvfbScreen::missingTools().toStdString());
//   ASSERT_TRUE(x.start(sandbox.root())) << x.error();
//   driver.environment().insert("QT_QPA_PLATFORM", "xcb");
//   driver.environment().insert("DISPLAY", x.display());
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <vector>

class XvfbScreen {
public:
    enum { Width = 240, Height = 320 };

    XvfbScreen() = default;
    XvfbScreen(const XvfbScreen &) = delete;
    XvfbScreen &operator=(const XvfbScreen &) = delete;
    ~XvfbScreen()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished(10000);
            }
        }
    }

    static bool available() { return missing().isEmpty(); }
    static QString missing()
    {
        const QString tools = missingTools();
        return tools.isEmpty() ? QString() : tools + QStringLiteral(" not installed");
    }
    // The tools alone ("Xvfb and xdotool"), for SUITE_SKIP_MISSING_PEER.
    static QString missingTools()
    {
        QStringList out;
        for (const char *tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                out << QString::fromLatin1(tool);
        return out.join(QStringLiteral(" and "));
    }

    // Starts the server on a display number of its own; what it says goes to folder/xvfb.log.
    bool start(const QString &folder)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Drawn from a wide range: a server still shutting down on a number removes the socket
            // of a new one on the same number as it goes.
            const int number = 100 + int(QRandomGenerator::global()->bounded(30000));
            m_server.setStandardErrorFile(folder + QStringLiteral("/xvfb.log"), QIODevice::Append);
            m_server.start(QStringLiteral("Xvfb"),
                           {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("240x320x24"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                            QStringLiteral("-r")});
            if (!m_server.waitForStarted(60000)) {
                m_error = QStringLiteral("Xvfb would not start");
                return false;
            }
            // The server names its display once it takes clients; one that finds the number taken
            // ends at once.
            for (int waited = 0; waited < 60000 && !m_server.canReadLine() && m_server.state() == QProcess::Running;
                 waited += 100)
                m_server.waitForReadyRead(100);
            if (m_server.canReadLine() && m_server.readLine().trimmed() == QByteArray::number(number)) {
                m_display = QStringLiteral(":%1").arg(number);
                return true;
            }
            m_server.kill();
            m_server.waitForFinished(30000);
        }
        m_error = QStringLiteral("no X server would start");
        return false;
    }
    QString display() const { return m_display; }
    QString error() const { return m_error; }

    // The screen rectangles of the windows the process has mapped, in stacking order: the topmost
    // (the one a user sees over the others) last.
    std::vector<QRect> windowsOf(qint64 pid) const
    {
        std::vector<QRect> out;
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                     QString::number(pid), QStringLiteral("")});
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QRect r;
            const QString geo = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()});
            for (const QString &line : geo.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString key = line.section(QLatin1Char('='), 0, 0), value = line.section(QLatin1Char('='), 1);
                if (key == QLatin1String("X"))
                    r.moveLeft(value.toInt());
                else if (key == QLatin1String("Y"))
                    r.moveTop(value.toInt());
                else if (key == QLatin1String("WIDTH"))
                    r.setWidth(value.toInt());
                else if (key == QLatin1String("HEIGHT"))
                    r.setHeight(value.toInt());
            }
            // Qt keeps a 1x1 helper window mapped off the screen; it is nothing a user sees.
            if (r.width() > 1 && r.height() > 1)
                out.push_back(r);
        }
        return out;
    }
    // The windows of the process that reach past the screen, as "WxH+X+Y" texts; empty when all fit.
    QStringList offScreen(qint64 pid) const
    {
        QStringList out;
        for (const QRect &r : windowsOf(pid))
            if (!QRect(0, 0, Width, Height).contains(r))
                out << QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        return out;
    }

    // A tap (press and release of the first button) at a point of the screen.
    bool tap(int x, int y) const
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                        QStringLiteral("1")}) != QLatin1String("failed");
    }

private:
    QString xdotool(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("failed");
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    QProcess m_server;
    QString m_display;
    QString m_error;
};
