// What the whole-program tests share: a private X server, the phone's environment for the real
// program, starting it and looking at the screen.
#pragma once

#include "programrun.h"
#include "sandbox.h"
#include "screenshot.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <thread>

inline bool haveTools(std::initializer_list<const char *> tools)
{
    for (const char *t : tools)
        if (QStandardPaths::findExecutable(t).isEmpty())
            return false;
    return true;
}

// The program's history store as text (UTF-16 after a byte-order mark); empty while it has none.
inline QString historyText(const QString &path)
{
    const QByteArray bytes = readFileBytes(path);
    if (bytes.size() <= 2)
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

QImage waitForScreen(const std::function<QImage()> &shoot, const std::function<bool(const QImage &)> &check,
                     std::chrono::steady_clock::duration limit = std::chrono::seconds(180));

// The pull-up bar's handle lies along the bottom of the page, just above the soft keys, while its
// panel is down, and just above the 50-pixel panel while it is up.
enum { VIEW_BOTTOM = 290, HANDLE_DOWN_Y = VIEW_BOTTOM - 5, HANDLE_UP_Y = VIEW_BOTTOM - 50 - 5 };

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        startXServer();
        if (HasFatalFailure() || IsSkipped())
            return;
        QProcess env;
        env.start(DV_PHONE_ENV, {sandbox.root() + "/run"});
        // Two minutes: a sanitizer build's start alone took over ten seconds beside a dozen other
        // whole-program tests.
        ASSERT_TRUE(env.waitForFinished(120000)) << "the phone's environment was not made";
        for (const QString &line : QString::fromLocal8Bit(env.readAllStandardOutput()).split('\n')) {
            if (!line.startsWith("export "))
                continue;
            const QString kv = line.mid(7);
            const int eq = kv.indexOf('=');
            QString v = kv.mid(eq + 1);
            if (v.startsWith('\'') && v.endsWith('\''))
                v = v.mid(1, v.size() - 2);
            penv.insert(kv.left(eq), v);
        }
        penv.insert("DISPLAY", display);
        penv.remove("QT_QPA_PLATFORM");
        penv.insert("LSAN_OPTIONS", QString("suppressions=%1:print_suppressions=0").arg(DV_SUPP));
        // The program measures the machine's memory as it starts: with 68% in use it starts without
        // pictures and with small font caches, with 72% it refuses to start (exit status 1). On a
        // machine loaded with other tests either came and went with the others' memory, so the
        // phone's thresholds here are out of reach, and each test sees the same program.
        const QString hollo = penv.value("HOLLO_DIRECTORY");
        ASSERT_FALSE(hollo.isEmpty()) << "the phone's environment names no data folder";
        ASSERT_TRUE(QDir().mkpath(hollo));
        QFile thresholds(hollo + "/thresholds.txt");
        ASSERT_TRUE(thresholds.open(QIODevice::WriteOnly | QIODevice::Truncate));
        thresholds.write("75\n101\n101\n");
        thresholds.close();
    }
    void TearDown() override
    {
        // A failed look at the screen is explained by what the program said and how it ended.
        if (HasFailure()) {
            // The test runs no event loop, so the viewer's end and its output are only noticed
            // while waiting on it.
            viewer.waitForFinished(3000);
            std::cerr << "viewer state " << viewer.state() << ", exit status " << viewer.exitStatus()
                      << ", exit code " << viewer.exitCode() << ", stderr:\n"
                      << viewer.readAllStandardError().toStdString() << std::endl;
            QFile log(sandbox.root() + "/xvfb.log");
            log.open(QIODevice::ReadOnly);
            std::cerr << "X server state " << xvfb.state() << ", said:\n" << log.readAll().right(3000).toStdString()
                      << std::endl;
            // A viewer still running but not showing what was waited for: where its threads are
            // (best effort; gdb may be missing or not allowed to attach).
            if (viewer.state() == QProcess::Running && !QStandardPaths::findExecutable("gdb").isEmpty()) {
                QProcess gdb;
                gdb.start("gdb", {"-p", QString::number(viewer.processId()), "-batch", "-ex", "thread apply all bt 12"});
                gdb.waitForFinished(90000);
                std::cerr << "viewer threads:\n" << gdb.readAllStandardOutput().toStdString() << std::endl;
            }
        }
        if (viewer.state() != QProcess::NotRunning) {
            viewer.kill();
            viewer.waitForFinished(30000);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(30000);
        }
    }
    void start(const QStringList &args)
    {
        viewer.setProcessEnvironment(penv);
        viewer.setWorkingDirectory(sandbox.root());
        viewer.start(DV_BIN, args);
        // A minute: on a machine busy with other work the start of a sanitizer build's process
        // took more than ten seconds.
        ASSERT_TRUE(viewer.waitForStarted(60000)) << viewer.errorString().toStdString();
    }
    // Runs xdotool on the test's display and answers what it printed.
    QString xdotool(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        p.setProcessEnvironment(e);
        p.start("xdotool", args);
        // A tool cut off part way could leave a click pressed but not released.
        p.waitForFinished(60000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    // The program's own word that it has loaded a document: once the document's load and the
    // layout passes it started have ended, it records the visit in its history store, which then
    // names the file. False when that has not happened within the limit, or the program ended
    // first.
    bool waitForVisit(const QString &file, std::chrono::steady_clock::duration limit = std::chrono::seconds(180))
    {
        const QString store = penv.value("HOLLO_DIRECTORY") + "/hollo_dir/history/hist-store";
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (historyText(store).contains(file))
                return true;
            // Waiting on the program is what notices that it has ended.
            if (viewer.state() == QProcess::NotRunning || viewer.waitForFinished(200))
                return false;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Taps the pull-up bar's handle until the check holds on a screenshot (the first pointer
    // events after the window appears may be lost on a loaded machine): from below while the panel
    // is down, from above it while it is up.
    bool tapHandleUntil(bool panelDown, const QString &name, const std::function<bool(const QImage &)> &check)
    {
        const QString y = QString::number(panelDown ? HANDLE_DOWN_Y : HANDLE_UP_Y);
        for (int attempt = 0; attempt < 6; attempt++) {
            xdotool({"mousemove", "120", y, "click", "1"});
            if (!waitForScreen([&] { return screenshot(name); }, check, std::chrono::seconds(20)).isNull())
                return true;
        }
        return false;
    }
    QImage screenshot(const QString &name)
    {
        const QString path = sandbox.root() + "/" + name + ".png";
        QProcess p;
        p.start("import", {"-display", display, "-window", "root", path});
        p.waitForFinished(60000);
        QImage img(path);
        if (!img.isNull())
            saveScreenshot(img, "docviewer-" + name);
        return img;
    }

    TestSandbox sandbox;
    QProcess xvfb, viewer;
    QString display;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();

private:
    // A display number of its own, drawn from a wide range rather than the lowest free one: a
    // server still shutting down beside a new one on the same number removes the new one's
    // socket as it goes, and the program then finds no display.
    void startXServer()
    {
        for (int attempt = 0; attempt < 20; attempt++) {
            const int number = 100 + int(QRandomGenerator::global()->bounded(30000));
            // What the server says goes to a file that a failed test prints (a pipe nobody reads
            // could fill and stop it). Without -noreset the server would start over, keymap and
            // all, each time the last client (a screenshot) leaves. Keys do not repeat (-r): a key
            // tool held up on a loaded machine between press and release would send one key twice.
            xvfb.setStandardErrorFile(sandbox.root() + "/xvfb.log", QIODevice::Append);
            xvfb.start("Xvfb", {":" + QString::number(number), "-displayfd", "1", "-screen", "0", "240x320x24",
                                "-nolisten", "tcp", "-noreset", "-r"});
            ASSERT_TRUE(xvfb.waitForStarted(60000));
            // The server names its display once it accepts clients; one that finds the number
            // taken ends at once.
            for (int waited = 0; waited < 60000 && !xvfb.canReadLine() && xvfb.state() == QProcess::Running;
                 waited += 100)
                xvfb.waitForReadyRead(100);
            if (xvfb.canReadLine() && xvfb.readLine().trimmed() == QByteArray::number(number)) {
                display = ":" + QString::number(number);
                return;
            }
            xvfb.kill();
            xvfb.waitForFinished(30000);
        }
        FAIL() << "no X server would start";
    }
};

// Shots until the check holds, or a null image after a deadline. The deadline is a time, not a
// number of screenshots: on a loaded machine a Debug build with sanitizers can take minutes to
// start and draw its first page (seen with several copies of these suites side by side), and each
// screenshot then takes long too.
inline QImage waitForScreen(const std::function<QImage()> &shoot, const std::function<bool(const QImage &)> &check,
                            std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        QImage img = shoot();
        if (!img.isNull() && check(img))
            return img;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (std::chrono::steady_clock::now() < deadline);
    return QImage();
}

// Shots until the screen has shown the same for `rest` (it has come to rest), or a null image
// after the limit. A page key shows in steps, the page's number at once and the page itself once
// drawn: beside a busy loop on the program's core the two came more than two shots apart, so two
// equal shots passed for rest and a further press turned a second page.
inline QImage settledScreen(const std::function<QImage()> &shoot,
                            std::chrono::steady_clock::duration rest = std::chrono::seconds(3),
                            std::chrono::steady_clock::duration limit = std::chrono::seconds(60))
{
    QImage last = shoot();
    auto since = std::chrono::steady_clock::now();
    return waitForScreen(shoot, [&](const QImage &img) {
        const auto now = std::chrono::steady_clock::now();
        if (last.isNull() || img != last) {
            last = img;
            since = now;
            return false;
        }
        return now - since >= rest;
    }, limit);
}

// Acts, then takes shots until the check holds, acting again each time `again` passes without it;
// a null image once `limit` has passed. On a loaded machine the pointer's first events after the
// window appears may be lost: waiting out the whole limit for each try would take longer than the
// test may run, and end it with nothing said. Only for acts that do no harm done twice.
inline QImage actUntilScreen(const std::function<void()> &act, const std::function<QImage()> &shoot,
                             const std::function<bool(const QImage &)> &check,
                             std::chrono::steady_clock::duration again = std::chrono::seconds(30),
                             std::chrono::steady_clock::duration limit = std::chrono::seconds(150))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        act();
        QImage img = waitForScreen(shoot, check, std::min(again, deadline - now));
        if (!img.isNull())
            return img;
    }
    return QImage();
}
