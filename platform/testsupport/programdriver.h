#pragma once
// One of the suite's programs started headless the way a user starts it, and driven from the test
// over the QCop driver channel every program installs when PHONE_UI_DRIVER is set (see
// platform/qt2/uidriver.h for the commands): press what a user presses, then look at a screenshot
// of the window a user would be looking at.
#include <QDataStream>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCopChannel;

class ProgramDriver {
public:
    // name is the program's driver name ("QPE/UiDriver/<name>"); files (the screenshots and the
    // program's output) go to folder.
    ProgramDriver(const QString &name, const QString &binary, const QString &folder);
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver &) = delete;
    ProgramDriver &operator=(const ProgramDriver &) = delete;

    // The program's environment; headless and driven unless the test changes it before start().
    QProcessEnvironment &environment() { return m_env; }
    // Starts the program and waits until its driver listens. False (with log() saying why) when it
    // ends first or never listens.
    bool start(const QStringList &args = QStringList());
    bool running() const { return m_app.state() != QProcess::NotRunning; }
    QProcess &process() { return m_app; }
    // Waits until the program has ended. True at once when it already has: the driver's own waits
    // process events, so a program that ends right after answering a command may already be seen
    // as ended, and QProcess::waitForFinished() then reports false.
    bool waitForExit(int timeoutMs = 60000);
    // What the program wrote on standard output and standard error.
    QString log() const;

    // Sends a command and waits for the answer: "ok", the driver's error text, "not sent",
    // "no answer" or "program ended".
    QString drive(const char *message, const std::function<void(QDataStream &)> &args);
    QString click(const QString &text);
    QString set(const QString &name, const QString &text);
    QString check(const QString &name, bool on);
    QString key(int qtKey);
    QString answer(int choice);
    // Saves the front window as <name>.png (kept among the test's screenshots with the program's
    // name before it) and returns the texts it shows, one per line; lastShot() is the picture.
    QString shot(const QString &name);
    const QImage &lastShot() const { return m_lastShot; }
    // What modal dialogs and menus showed so far, as the last shot of that name recorded it.
    QString shown(const QString &name) const;
    // Takes shots until the front window shows text.
    bool waitForText(const QString &name, const QString &text, int timeoutMs = 60000);

    // A screenshot that is more than one flat colour.
    static bool notBlank(const QImage &img);

private:
    QString m_name, m_binary, m_folder;
    QProcessEnvironment m_env;
    QProcess m_app;
    std::unique_ptr<QCopChannel> m_reply;
    QMap<qint32, QString> m_results;
    qint32 m_lastSeq = 0;
    QImage m_lastShot;
};
