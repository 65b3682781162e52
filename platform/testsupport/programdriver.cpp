/*
 * Runs a program offscreen as a child process and works its interface through messages on a QCop
 * channel named after it. start() must succeed first: it opens the reply channel, launches the
 * program and waits for its channel to appear. Each action then goes through drive(), which
 * numbers the request and waits until a reply with that number is stored or the program ends.
 * Pictures, their text and the log come back as files in the program's folder.
 */
#include "programdriver.h"

#include "qcopchannel.h"
#include "screenshot.h"
#include "wait.h"

#include <QFile>

namespace {
// A program's first start under the sanitizers on a loaded machine takes many seconds.
constexpr int kStartMs = 60000;
constexpr int kAnswerMs = 60000;
}

ProgramDriver::ProgramDriver(const QString &name, const QString &binary, const QString &folder)
    : m_name(name), m_binary(binary), m_folder(folder), m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    m_env.insert("PHONE_UI_DRIVER", "1");
}

ProgramDriver::~ProgramDriver()
{
    // Ends a program still running and waits for it, so that QProcess is not destroyed with a live
    // child.
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished(10000);
    }
}

bool ProgramDriver::start(const QStringList &args)
{
    const QString channel = "QPE/UiDriver/" + m_name;
    // Listening starts before the program does, so no reply can come too early to be heard.
    m_reply.reset(new QCopChannel(QCString((channel + "/reply").toLatin1())));
    QObject::connect(m_reply.get(), &QCopChannel::received, [this](const QCString &, const QByteArray &data) {
        QDataStream in(data);
        qint32 seq;
        QString result;
        in >> seq >> result;
        m_results[seq] = result;
    });
    m_app.setProcessEnvironment(m_env);
    m_app.setWorkingDirectory(m_folder);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_app.setStandardOutputFile(m_folder + "/" + m_name + ".log");
    m_app.start(m_binary, args);
    if (!m_app.waitForStarted(kStartMs))
        return false;
    const QCString name(channel.toLatin1());
    // The wait also ends when the program exits, so the registration is checked again to tell the
    // two apart.
    return waitUntil([&] { return QCopChannel::isRegistered(name) || !running(); }, kStartMs) &&
           QCopChannel::isRegistered(name);
}

bool ProgramDriver::waitForExit(int timeoutMs)
{
    return waitUntil([&] { return !running(); }, timeoutMs);
}

QString ProgramDriver::log() const
{
    QFile f(m_folder + "/" + m_name + ".log");
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// Returns the program's own result, or "not sent", "no answer" or "program ended". A reply that
// comes after its wait gave up stays under its own number and is not taken for a later request's.
QString ProgramDriver::drive(const char *message, const std::function<void(QDataStream &)> &args)
{
    const qint32 seq = ++m_lastSeq;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << seq;
    args(out);
    if (!QCopChannel::send(QCString(("QPE/UiDriver/" + m_name).toLatin1()), message, data))
        return "not sent";
    if (!waitUntil([&] { return m_results.contains(seq) || !running(); }, kAnswerMs))
        return "no answer";
    return m_results.value(seq, "program ended");
}

QString ProgramDriver::click(const QString &text)
{
    return drive("click(int,QString)", [&](QDataStream &s) { s << text; });
}

QString ProgramDriver::set(const QString &name, const QString &text)
{
    return drive("set(int,QString,QString)", [&](QDataStream &s) { s << name << text; });
}

QString ProgramDriver::check(const QString &name, bool on)
{
    // Sent as a 32-bit integer to match the int in the signature; QDataStream would write a bool
    // as a single byte.
    return drive("check(int,QString,int)", [&](QDataStream &s) { s << name << qint32(on ? 1 : 0); });
}

QString ProgramDriver::key(int qtKey)
{
    return drive("key(int,int)", [&](QDataStream &s) { s << qint32(qtKey); });
}

QString ProgramDriver::answer(int choice)
{
    return drive("answer(int,int)", [&](QDataStream &s) { s << qint32(choice); });
}

QString ProgramDriver::shot(const QString &name)
{
    const QString path = m_folder + "/" + name + ".png";
    // An earlier picture of the same name must not pass for the new one.
    QFile::remove(path);
    if (drive("shot(int,QString)", [&](QDataStream &s) { s << path; }) != "ok")
        return QString();
    QImage img(path);
    if (!img.isNull()) {
        saveScreenshot(img, m_name + "-" + name);
        m_lastShot = img;
    }
    QFile t(path + ".txt");
    return t.open(QIODevice::ReadOnly) ? QString::fromUtf8(t.readAll()) : QString();
}

QString ProgramDriver::shown(const QString &name) const
{
    QFile t(m_folder + "/" + name + ".png.shown");
    return t.open(QIODevice::ReadOnly) ? QString::fromUtf8(t.readAll()) : QString();
}

// Takes a fresh shot at each poll, so the file and the last shot are those of the latest try.
bool ProgramDriver::waitForText(const QString &name, const QString &text, int timeoutMs)
{
    return waitUntil([&] { return shot(name).contains(text) || !running(); }, timeoutMs, 200) &&
           running();
}

// Samples every fourth pixel both ways and wants more than 50 unlike the top left one: a 240x320
// picture gives 4800 samples. A picture under 200 pixels wide counts as blank.
bool ProgramDriver::notBlank(const QImage &img)
{
    if (img.isNull() || img.width() < 200)
        return false;
    const QRgb first = img.pixel(0, 0);
    int differing = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            differing += img.pixel(x, y) != first;
    return differing > 50;
}
