// The real program under Xvfb: started with a document, looked at by screenshot, driven with
// xdotool.
#include "peerskip.h"
#include "app_internal.h"
#include "qcopchannel.h"
#include "viewerfixture.h"
#include "wait.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDataStream>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTranslator>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class Viewer : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "xdotool", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, xdotool or ImageMagick's import");
        ViewerFixture::SetUp();
    }
    // A key to the main window (named after the program); without a window manager it is given
    // the focus by hand.
    void keyToMain(const QString &key)
    {
        for (const QString &w : xdotool({"search", "--pid", QString::number(viewer.processId()), "--name", "docviewer"})
                                    .split(QChar(10), Qt::SkipEmptyParts))
            xdotool({"windowfocus", w});
        xdotool({"key", key});
    }
    // Keys to the window of that name once it has the focus, typed as the focused window's keys.
    // Keys given after a search in the same xdotool command go to the window found, which it
    // types at through XTEST only while that window has the focus and by SendEvent once not: a
    // window that closed on a key's press (the explorer on Return) got the release as a sent
    // event, the X server still held the key down and dropped that key's next press (the menu's
    // Return, a minute later tried again).
    void keyToWindow(const QString &name, const QStringList &keys)
    {
        xdotool({"search", "--onlyvisible", "--name", name, "windowfocus", "--sync"});
        xdotool(QStringList{"key"} + keys);
    }
    // The program's windows on the screen: the main window, plus a menu, a submenu or a dialog
    // while one is open.
    QStringList visibleWindows()
    {
        return xdotool({"search", "--onlyvisible", "--pid", QString::number(viewer.processId())})
            .split(QChar(10), Qt::SkipEmptyParts);
    }
    QImage windowShot(const QString &id)
    {
        QProcess p;
        p.start("import", {"-display", display, "-window", id, "png:-"});
        p.waitForFinished(20000);
        return QImage::fromData(p.readAllStandardOutput(), "PNG");
    }
    // A window that has appeared since before, once it is drawn and keeps still (a menu is drawn
    // after it is mapped; its first picture would pass for a key's effect).
    QString newWindow(const QStringList &before, int ms)
    {
        for (int waited = 0; waited < ms && viewer.state() == QProcess::Running; waited += 200) {
            for (const QString &id : visibleWindows())
                if (!before.contains(id) && stillPicture(id))
                    return id;
            viewer.waitForFinished(200);
        }
        return QString();
    }
    // The window's picture is the same twice in a row, and not one flat colour.
    bool stillPicture(const QString &id)
    {
        const QImage a = windowShot(id);
        viewer.waitForFinished(300);
        const QImage b = windowShot(id);
        if (a.isNull() || a != b)
            return false;
        const QImage flat = a.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < flat.height(); y++)
            for (int x = 0; x < flat.width(); x++)
                if (flat.pixel(x, y) != flat.pixel(0, 0))
                    return true;
        return false;
    }
    // Sends a key to the open menu and waits until the menu shows it: the highlight moves (the
    // menu's picture changes) or a submenu opens (then menu becomes the submenu). A key that
    // shows nothing within a long wait never reached the menu and is sent again; a key that
    // closed the menu ends the walk.
    bool menuKey(const QString &key, QString &menu)
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            const QStringList before = visibleWindows();
            const QImage shown = windowShot(menu);
            xdotool({"key", key});
            for (int waited = 0; waited < 30000 && viewer.state() == QProcess::Running; waited += 200) {
                const QStringList now = visibleWindows();
                for (const QString &id : now)
                    if (!before.contains(id)) {
                        menu = newWindow(before, 30000);
                        return !menu.isEmpty();
                    }
                if (!now.contains(menu))
                    return false;
                const QImage after = windowShot(menu);
                if (!after.isNull() && !shown.isNull() && after != shown) {
                    for (int settle = 0; settle < 30000 && !stillPicture(menu); settle += 500)
                        viewer.waitForFinished(200);
                    return true;
                }
                viewer.waitForFinished(200);
            }
        }
        return false;
    }
    // Opens the menu with the left soft key and walks it with the keys, the last of which should
    // open a window of that name. On a loaded machine the menu can open long after the click (the
    // program may be busy with the page), and a key sent just as it opens can be lost: each key
    // waits for the menu and for the previous key's effect. A click lost as the window appears is
    // tried again; a menu left open by a failed try is closed first, since a click outside it
    // would only close it.
    bool menuOpens(const QStringList &keys, const QString &window)
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            const QStringList before = visibleWindows();
            xdotool({"mousemove", "25", "308", "click", "1"});
            QString menu = newWindow(before, 60000);
            if (menu.isEmpty())
                continue;
            bool walked = true;
            for (int i = 0; i + 1 < keys.size() && walked; i++)
                walked = menuKey(keys[i], menu);
            if (walked) {
                xdotool({"key", keys.last()});
                if (waitForWindow(window, 60000))
                    return true;
            }
            for (int waited = 0; waited < 10000 && visibleWindows().size() > before.size(); waited += 200) {
                xdotool({"key", "Escape"});
                viewer.waitForFinished(200);
            }
        }
        return false;
    }
    // Walks the menu as menuOpens does and chooses the item the last key stands on: true once
    // every menu has closed again.
    bool menuChooses(const QStringList &keys)
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            const QStringList before = visibleWindows();
            xdotool({"mousemove", "25", "308", "click", "1"});
            QString menu = newWindow(before, 60000);
            if (menu.isEmpty())
                continue;
            bool walked = true;
            for (int i = 0; i + 1 < keys.size() && walked; i++)
                walked = menuKey(keys[i], menu);
            if (walked) {
                xdotool({"key", keys.last()});
                for (int waited = 0; waited < 60000 && viewer.state() == QProcess::Running; waited += 200) {
                    if (visibleWindows().size() <= before.size())
                        return true;
                    viewer.waitForFinished(200);
                }
            }
            for (int waited = 0; waited < 10000 && visibleWindows().size() > before.size(); waited += 200) {
                xdotool({"key", "Escape"});
                viewer.waitForFinished(200);
            }
        }
        return false;
    }
    // The program's message: a visible window of its own narrower than the screen (the main window
    // is as wide as the screen, though not always as high: it makes room for the status bar when
    // it loses the focus), once drawn and still; an empty id when the program ends first or none
    // shows.
    QString messageWindow(QRect *where)
    {
        for (int waited = 0; waited < 180000; waited += 200) {
            for (const QString &id : visibleWindows()) {
                const QRect r = windowRect(id);
                if (r.isValid() && r.width() < 240 && stillPicture(id)) {
                    *where = r;
                    return id;
                }
            }
            if (viewer.state() == QProcess::NotRunning || viewer.waitForFinished(200))
                return QString();
        }
        return QString();
    }
    QRect windowRect(const QString &id)
    {
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString &line : xdotool({"getwindowgeometry", "--shell", id}).split(QChar(10))) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X="))
                x = value.toInt();
            else if (line.startsWith("Y="))
                y = value.toInt();
            else if (line.startsWith("WIDTH="))
                w = value.toInt();
            else if (line.startsWith("HEIGHT="))
                h = value.toInt();
        }
        return QRect(x, y, w, h);
    }
    // The program is started with its own UI driver (PHONE_UI_DRIVER), which lists the texts its
    // front window shows. Its messages travel on the phone's message channels, which live below
    // the program's PHONE_ROOT: the test takes the same root (the sandbox restores the old one).
    void useDriver()
    {
        penv.insert("PHONE_UI_DRIVER", "1");
        qputenv("PHONE_ROOT", penv.value("PHONE_ROOT").toLocal8Bit());
        m_driverReply = std::make_unique<QCopChannel>(QCString("QPE/UiDriver/docviewer/reply"));
        QObject::connect(m_driverReply.get(), &QCopChannel::received, [this](const QCString &, const QByteArray &data) {
            QDataStream in(data);
            qint32 seq;
            QString result;
            in >> seq >> result;
            m_driverAnswers[seq] = result;
        });
    }
    // The texts of the program's front window (the open modal dialog), one a line; empty when the
    // driver does not answer.
    QString frontTexts(const QString &name)
    {
        const QString path = sandbox.root() + "/" + name + ".png";
        QFile::remove(path + ".txt");
        const qint32 seq = ++m_driverSeq;
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out << seq << path;
        if (!QCopChannel::send(QCString("QPE/UiDriver/docviewer"), QCString("shot(int,QString)"), data))
            return QString();
        waitUntil([&] { return m_driverAnswers.contains(seq) || viewer.state() == QProcess::NotRunning; }, 60000);
        if (m_driverAnswers.value(seq) != "ok")
            return QString();
        return QString::fromUtf8(readFileBytes(path + ".txt"));
    }
    // The thresholds file the program reads at its start (the fixture's keeps them out of reach).
    void setThresholds(const QByteArray &lines)
    {
        QFile f(penv.value("HOLLO_DIRECTORY") + "/thresholds.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines);
    }
    // Answers the message with OK, by the select key or by a tap on its OK key, until answered is
    // true: a key or tap that reaches the window before it takes input is lost, and is sent again.
    bool answerOk(const QString &id, const QRect &where, bool tap, const std::function<bool()> &answered)
    {
        for (int attempt = 0; attempt < 6; attempt++) {
            if (tap) {
                xdotool({"mousemove", QString::number(where.center().x()), QString::number(where.bottom() - 10), "click", "1"});
            } else {
                xdotool({"windowfocus", id});
                xdotool({"key", "Return"});
            }
            for (int waited = 0; waited < 20000; waited += 200) {
                if (answered())
                    return true;
                viewer.waitForFinished(200);
            }
        }
        return answered();
    }

    std::unique_ptr<QCopChannel> m_driverReply;
    QMap<qint32, QString> m_driverAnswers;
    qint32 m_driverSeq = 0;

    // Waits until a window of that name exists.
    // As long as the other waits: a sanitizer build started beside a full parallel suite can take
    // more than a minute to show its first window.
    bool waitForWindow(const QString &name, int ms = 180000)
    {
        for (int waited = 0; waited < ms; waited += 200) {
            if (!xdotool({"search", "--onlyvisible", "--name", name}).isEmpty())
                return true;
            // Waiting on the program is what notices that it has ended.
            if (viewer.state() == QProcess::NotRunning || viewer.waitForFinished(200))
                return false;
        }
        return false;
    }
};

struct BadInput {
    const char *name;
    QByteArray bytes;
    bool create;
    const char *said; /* the message's English text, as standard error repeats it */
    bool unreadable;  /* there, but not to be opened for reading */
};

// A PDF whose cross-reference section is a stream (PDF 1.5), which the reader refuses.
QByteArray xrefStreamPdf()
{
    QByteArray pdf("%PDF-1.5\n");
    const int catalog = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const int pages = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const int xref = pdf.size();
    QByteArray rows;
    auto row = [&](int type, int offset) {
        rows += char(type);
        rows += char((offset >> 8) & 0xff);
        rows += char(offset & 0xff);
        rows += char(0);
    };
    row(0, 0);
    row(1, catalog);
    row(1, pages);
    row(1, xref);
    pdf += "3 0 obj\n<< /Type /XRef /Size 4 /W [1 2 1] /Root 1 0 R /Length " + QByteArray::number(rows.size()) +
           " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// A document named on the command line that cannot be shown: the message names the file on the
// screen and on standard error, and after OK and Exit the program ends with a nonzero status. A
// PDF with a cross-reference stream is named as a kind of PDF that is not supported.
TEST_F(Viewer, BadInputShowsTheLocalizedMessageAndClosesCleanly)
{
    QByteArray noise;
    for (int i = 0; i < 4096; i++)
        noise += char((i * 7919 + 13) & 0xff);
    // A PDF cut off inside its page tree: no cross-reference table, no trailer, no page.
    const QByteArray cutPdf("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Cou");
    const BadInput cases[] = {
        {"missing.html", QByteArray(), false, "The file could not be found.", false},
        {"empty.txt", QByteArray(), true, "This kind of document cannot be opened, or the file is empty.", false},
        {"noise.html", noise, true, nullptr, false},
        {"cut.pdf", cutPdf, true, nullptr, false},
        {"streams.pdf", xrefStreamPdf(), true, "This kind of PDF (one with cross-reference streams) is not supported.",
         false},
        // Before, "The file could not be found." although it is there.
        {"unreadable.html", QByteArray("<html><body>secret</body></html>"), true, "The file is there but cannot be read.",
         true}};
    useDriver();
    // Root reads a file whatever its mode: there a listening socket takes the file's name, which
    // no one can open for reading either.
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    for (const BadInput &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && geteuid() == 0) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(sandbox.root() + "/" + c.name);
            ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
            memcpy(address.sun_path, path.constData(), size_t(path.size()));
            ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        } else if (c.create) {
            sandbox.writeFile(c.name, c.bytes);
        }
        if (c.unreadable && geteuid() != 0) {
            ASSERT_TRUE(QFile::setPermissions(sandbox.root() + "/" + c.name, QFileDevice::Permissions()));
        }
        start({c.name});
        // The prompt carries the application's localized name as its title.
        ASSERT_TRUE(waitForWindow("Document Viewer")) << viewer.readAllStandardError().toStdString();
        screenshot(QString("bad-%1").arg(c.name));
        const QString texts = frontTexts(QString("bad-%1").arg(c.name));
        EXPECT_TRUE(texts.contains(c.name)) << "the message does not name the file: " << texts.toStdString();
        if (c.said) {
            EXPECT_TRUE(texts.contains(c.said)) << texts.toStdString();
        }
        xdotool({"key", "Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The Exit soft key (bottom right) closes the program.
        for (int i = 0; i < 50 && viewer.state() != QProcess::NotRunning; i++) {
            xdotool({"mousemove", "215", "305", "click", "1"});
            viewer.waitForFinished(200);
        }
        // waitForFinished answers false for a process that has already ended.
        ASSERT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(viewer.readAllStandardError());
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(viewer.exitCode(), 0) << err.toStdString();
        const QString path = QDir(sandbox.root()).canonicalPath() + "/" + c.name;
        EXPECT_TRUE(err.contains("docviewer: " + path + ": ")) << err.toStdString();
        if (c.said) {
            EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        }
        EXPECT_FALSE(err.contains("Sanitizer")) << err.toStdString();
    }
    close(socketFd);
}

// A long page (40,000 paragraphs: the sanitizer build takes about 20 s to read and lay it out)
// given on the command line, and Exit pressed once the window is on the screen, before the page
// shows, and once the page's first lines show: each time the program ends with status 0 and the
// sanitizers report nothing.
TEST_F(Viewer, QuittingDuringALoadEndsCleanly)
{
    QByteArray page("<html><body>");
    for (int i = 0; i < 40000; i++)
        page += "<p>Paragraph " + QByteArray::number(i) + " with a few words of text in it.</p>\n";
    page += "</body></html>";
    sandbox.writeFile("long.html", page);
    for (bool waitForPage : {false, true}) {
        SCOPED_TRACE(waitForPage ? "page shown" : "window shown");
        start({"long.html"});
        if (!waitForPage) {
            bool shown = false;
            for (int waited = 0; waited < 180000 && !shown && viewer.state() == QProcess::Running; waited += 200)
                shown = !visibleWindows().isEmpty() || viewer.waitForFinished(200);
            ASSERT_TRUE(shown) << viewer.readAllStandardError().toStdString();
        } else {
            const QImage first = waitForScreen([&] { return screenshot("quit-during-load"); }, [](const QImage &i) {
                int dark = 0, paper = 0;
                for (int y = 30; y < 200 && y < i.height(); y++)
                    for (int x = 0; x < 220 && x < i.width(); x++) {
                        dark += qGray(i.pixel(x, y)) < 96;
                        paper += qGray(i.pixel(x, y)) > 224;
                    }
                return dark > 100 && paper > 220 * 170 / 2;
            });
            ASSERT_FALSE(first.isNull()) << "the page's first lines never showed";
        }
        ASSERT_EQ(viewer.state(), QProcess::Running) << viewer.readAllStandardError().toStdString();
        for (int i = 0; i < 50 && viewer.state() != QProcess::NotRunning; i++) {
            xdotool({"mousemove", "215", "305", "click", "1"});
            viewer.waitForFinished(200);
        }
        ASSERT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(viewer.readAllStandardError());
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains("Sanitizer")) << err.toStdString();
    }
}

TEST_F(Viewer, NoFontFolderEndsTheStartWithAMessage)
{
    // A read-only folder of our own with the translations but no fonts anywhere.
    const QString ro = sandbox.root() + "/ro";
    QDir().mkpath(ro + "/hollo_dir/fonts");
    const QString share = QFileInfo(DV_BIN).absolutePath() + "/../share/docviewer";
    for (const QString &qm : QDir(share).entryList({"*.qm"}))
        QFile::copy(share + "/" + qm, ro + "/" + qm);
    penv.insert("HOLLO_DIRECTORY_RO", ro);
    QDir().mkpath(sandbox.root() + "/nofonts");
    penv.insert("KELVO_RES_FONT_PATH", sandbox.root() + "/nofonts");
    start({});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    EXPECT_NE(viewer.exitCode(), 0);
    EXPECT_NE(QString::fromLocal8Bit(viewer.readAllStandardError()).indexOf("no font folder"), -1);
}

TEST_F(Viewer, NoTranslationEndsTheStartWithAMessage)
{
    const QString ro = sandbox.root() + "/ro";
    QDir().mkpath(ro + "/hollo_dir");
    penv.insert("HOLLO_DIRECTORY_RO", ro);
    start({});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    EXPECT_NE(viewer.exitCode(), 0);
    EXPECT_NE(QString::fromLocal8Bit(viewer.readAllStandardError()).indexOf("no translation file"), -1);
}

// The number of dark (text) pixels in a rectangle of a screenshot.
int darkPixels(const QImage &img, const QRect &r, int below = 96)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom() && y < img.height(); y++)
        for (int x = r.left(); x <= r.right() && x < img.width(); x++)
            n += qGray(img.pixel(x, y)) < below;
    return n;
}

// A check box's tick: the focus highlight tints a tapped control green, which darkens its bevels
// to a grey of about 90, while the tick stays below 60.
int tickPixels(const QImage &img, const QRect &r) { return darkPixels(img, r, 80); }


namespace {
// A text of the program's English translation file.
QString englishDialogText(const char *key)
{
    QTranslator t;
    if (!t.load("docviewer_en-gb.qm", QFileInfo(DV_BIN).absolutePath() + "/../share/docviewer"))
        return QString();
    return t.translate("Dialog", key);
}
} // namespace

// With the memory in use at the refusal threshold (0% here, so any machine reaches it) the start
// shows the message that the viewer cannot start; its OK, by key or by tap, ends the program with
// the refusal status and no page is ever shown.
TEST_F(Viewer, TooLittleMemoryEndsTheStartAfterSayingSo)
{
    const QString text = englishDialogText("00064");
    ASSERT_FALSE(text.isEmpty()) << "no English translation file";
    ASSERT_NO_FATAL_FAILURE(setThresholds("75\n0\n0\n"));
    useDriver();
    for (bool tap : {false, true}) {
        SCOPED_TRACE(tap ? "OK tapped" : "OK by the select key");
        start({});
        QRect where;
        const QString message = messageWindow(&where);
        ASSERT_FALSE(message.isEmpty()) << "no message; the program said: " << viewer.readAllStandardError().toStdString();
        const QImage shot = windowShot(message);
        saveScreenshot(shot, tap ? "docviewer-no-memory-tap" : "docviewer-no-memory-key");
        screenshot(tap ? "no-memory-screen-tap" : "no-memory-screen-key");
        // Text between the (empty) title band and the OK key.
        EXPECT_GT(darkPixels(shot, QRect(0, 24, shot.width(), shot.height() - 24 - 30)), 40) << "the message shows no text";
        const QStringList texts = frontTexts("no-memory").split(QChar(10));
        EXPECT_TRUE(texts.contains(text)) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.contains("OK")) << texts.join(" | ").toStdString();
        ASSERT_TRUE(answerOk(message, where, tap, [&] { return viewer.state() == QProcess::NotRunning; }))
            << "the program goes on after the message was answered";
        const QString err = QString::fromLocal8Bit(viewer.readAllStandardError());
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 1) << err.toStdString();
        EXPECT_FALSE(err.contains("Sanitizer")) << err.toStdString();
    }
}

// With the memory in use at the warning threshold (0%) but below the refusal one, the start shows
// the message that pictures are off and waits for it; after OK the page shows.
TEST_F(Viewer, LowMemoryShowsThePageAfterSayingSo)
{
    const QString text = englishDialogText("00065");
    ASSERT_FALSE(text.isEmpty()) << "no English translation file";
    ASSERT_NO_FATAL_FAILURE(setThresholds("75\n0\n101\n"));
    useDriver();
    sandbox.writeFile("page.html", "<html><body><p>Hello viewer</p></body></html>");
    start({"page.html"});
    QRect where;
    const QString message = messageWindow(&where);
    ASSERT_FALSE(message.isEmpty()) << "no message; the program said: " << viewer.readAllStandardError().toStdString();
    saveScreenshot(windowShot(message), "docviewer-low-memory");
    const QStringList texts = frontTexts("low-memory").split(QChar(10));
    EXPECT_TRUE(texts.contains(text)) << texts.join(" | ").toStdString();
    // The start waits for the answer: the page's white paper does not show above the message yet.
    const QImage waiting = screenshot("low-memory-waiting");
    ASSERT_FALSE(waiting.isNull());
    const QRect above(0, 30, 240, where.top() - 40);
    EXPECT_GT(darkPixels(waiting, above, 225), above.width() * above.height() / 10)
        << "the page shows before the message was answered";
    ASSERT_TRUE(answerOk(message, where, false, [&] { return !visibleWindows().contains(message); }))
        << "the message stays";
    bool textShown = false, paper = false;
    waitForScreen([&] { return screenshot("low-memory-page"); }, [&](const QImage &img) {
        textShown = darkPixels(img, QRect(0, 26, 200, 56)) > 40;
        paper = darkPixels(img, QRect(0, 120, 240, 100)) == 0;
        return textShown && paper;
    });
    EXPECT_TRUE(textShown) << "no text at the top of the page";
    EXPECT_TRUE(paper) << "the page below the text is not white";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

TEST_F(Viewer, PageShowsItsText)
{
    sandbox.writeFile("page.html", "<html><body><p>Hello viewer</p></body></html>");
    start({"page.html"});
    // The window's content starts below the 24-pixel status bar; the first line of text lies in
    // the top band of the page, and the band below it stays paper white.
    bool text = false, paper = false;
    waitForScreen([&] { return screenshot("page-text"); }, [&](const QImage &img) {
        text = darkPixels(img, QRect(0, 26, 200, 56)) > 40;
        paper = darkPixels(img, QRect(0, 120, 240, 100)) == 0;
        return text && paper;
    });
    EXPECT_TRUE(text) << "no text at the top of the page";
    EXPECT_TRUE(paper) << "the page below the text is not white";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

TEST_F(Viewer, PageShowsTextAndAColouredBlock)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><div style='background:#ff0000;width:120px;"
                                   "height:60px'></div><p>Hello viewer</p></body></html>");
    start({"page.html"});
    // The block fills x 0-119 and y 24-83 of the window (below the status bar); the text follows it.
    const QImage img = waitForScreen([&] { return screenshot("page"); }, [](const QImage &i) {
        return isRed(i.pixelColor(40, 40)) && darkPixels(i, QRect(0, 90, 200, 40)) > 40 &&
               darkPixels(i, QRect(0, 200, 240, 80)) == 0;
    });
    ASSERT_FALSE(img.isNull()) << "no red block at its place with the text below it";
    EXPECT_FALSE(isRed(img.pixelColor(180, 40))) << "the block is wider than asked";
    EXPECT_FALSE(isRed(img.pixelColor(40, 110))) << "the block is taller than asked";
}

// A frameset page shows each frame's own page: the program loads the pages the frames ask for
// into their documents, and closes cleanly with them. The page is laid out to the screen's width:
// the frameset divides the screen's width, each frame's page laid out at the width of its column.
TEST_F(Viewer, FramesetShowsEachFramesPage)
{
    sandbox.writeFile("left.html", "<html><body style='background:#ff0000'><p>left</p></body></html>");
    sandbox.writeFile("right.html", "<html><body style='background:#0000ff'><p>right</p></body></html>");
    // The columns side by side within the screen's 240 pixels: the first frame's page from the
    // left edge to about where its column ends, the second's from there to the right edge, at the
    // same height (before, the second frame came below the first, out of sight).
    const struct {
        const char *name, *cols;
        int split; /* where the first column ends on the screen, in pixels */
    } framesets[] = {
        {"frames-fixed", "100,*", 100},
        {"frames-halves", "50%,50%", 120},
    };
    for (const auto &f : framesets) {
        SCOPED_TRACE(f.cols);
        const QString file = QString(f.name) + ".html";
        sandbox.writeFile(file, QByteArray("<html><frameset cols='") + f.cols +
                                    "'><frame src='left.html'><frame src='right.html'></frameset></html>");
        ASSERT_NO_FATAL_FAILURE(start({file}));
        int redEnd = -1, blueStart = -1, blueEnd = -1;
        const QImage shown = waitForScreen([&] { return screenshot(f.name); }, [&](const QImage &i) {
            const int y = 150;
            redEnd = blueStart = blueEnd = -1;
            for (int x = 0; x < i.width(); x++) {
                const QColor c = i.pixelColor(x, y);
                if (isRed(c) && blueStart < 0)
                    redEnd = x;
                if (c.blue() > 200 && c.red() < 60 && c.green() < 60) {
                    blueStart = blueStart < 0 ? x : blueStart;
                    blueEnd = x;
                }
            }
            return isRed(i.pixelColor(10, y)) && redEnd >= 0 && blueStart > redEnd && blueEnd >= 230;
        });
        ASSERT_FALSE(shown.isNull()) << "the two frames are not side by side across the screen (red to " << redEnd
                                     << ", blue from " << blueStart << " to " << blueEnd << ")";
        EXPECT_NEAR(redEnd, f.split, 10) << "the first column's width";
        EXPECT_LE(blueStart - redEnd, 12) << "a gap wider than the frames' borders";
        for (int i = 0; i < 50 && viewer.state() != QProcess::NotRunning; i++) {
            xdotool({"mousemove", "215", "308", "click", "1"});
            viewer.waitForFinished(200);
        }
        ASSERT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(30000));
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();
    }
}

// A page's own style element styles it as its style attributes do.
TEST_F(Viewer, PageStyleElementApplies)
{
    sandbox.writeFile("page.html", "<html><head><style>body { margin: 0 } .box { background: #ff0000; width: 120px;"
                                   " height: 60px }</style></head><body><div class='box'></div><p>Hello</p>"
                                   "</body></html>");
    start({"page.html"});
    const QImage img = waitForScreen([&] { return screenshot("page-style"); },
                                     [](const QImage &i) { return isRed(i.pixelColor(40, 40)); });
    EXPECT_FALSE(img.isNull()) << "the style element's rules do not reach the page";
}

// A web page wraps to the window's width: a long paragraph fills several lines on screen.
TEST_F(Viewer, PageWrapsToTheWindowWidth)
{
    QByteArray words;
    for (int i = 0; i < 40; i++)
        words += "word ";
    sandbox.writeFile("page.html", "<html><body><p>" + words + "</p></body></html>");
    start({"page.html"});
    // Printed-page width (792 pixels) would hold the words in two lines; 240 pixels need seven.
    const QImage img = waitForScreen([&] { return screenshot("page-wrap"); },
                                     [](const QImage &i) {
                                         return darkPixels(i, QRect(0, 130, 240, 40)) > 40 &&
                                                darkPixels(i, QRect(0, 240, 240, 40)) == 0;
                                     });
    EXPECT_FALSE(img.isNull()) << "the paragraph does not wrap to the window's width";
}

// A plain-text file opens through the text agent: its first line shows, the rest of the screen
// stays paper white.
TEST_F(Viewer, TextFileShowsItsFirstLine)
{
    sandbox.writeFile("notes.txt", "First line of the notes\n");
    start({"notes.txt"});
    const QImage img = waitForScreen([&] { return screenshot("text"); }, [](const QImage &i) {
        return darkPixels(i, QRect(0, 26, 240, 160)) > 40 && darkPixels(i, QRect(0, 200, 240, 80)) == 0;
    });
    EXPECT_FALSE(img.isNull()) << "the text's first line does not show";
    // The line starts near the window's left edge, not after a printed page's margin.
    EXPECT_GT(darkPixels(img, QRect(0, 26, 60, 160)), 10) << "the text is pushed off to the right";
}

// The first row (from the top) whose pixel in column x is red, -1 when none is.
int firstRedRow(const QImage &img, int x)
{
    for (int y = 0; y < img.height(); y++)
        if (isRed(img.pixelColor(x, y)))
            return y;
    return -1;
}

int lastRedRow(const QImage &img, int x)
{
    for (int y = img.height() - 1; y >= 0; y--)
        if (isRed(img.pixelColor(x, y)))
            return y;
    return -1;
}

// Page and arrow keys scroll the page: a red block below the first screen comes into view after
// Page Down, and an arrow press moves it up by a line.
TEST_F(Viewer, PageAndArrowKeysScroll)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p>Top</p><div style='height:400px'></div>"
                                   "<div style='background:#ff0000;height:200px'></div></body></html>");
    start({"page.html"});
    ASSERT_FALSE(waitForScreen([&] { return screenshot("scroll-0"); },
                               [](const QImage &i) {
                                   return darkPixels(i, QRect(0, 26, 200, 40)) > 20 &&
                                          darkPixels(i, QRect(0, 100, 240, 150)) == 0;
                               })
                     .isNull())
        << "the page's top does not show";
    EXPECT_EQ(firstRedRow(screenshot("scroll-0"), 40), -1);
    xdotool({"key", "Next"});
    int paged = -1;
    waitForScreen([&] { return screenshot("scroll-page"); }, [&](const QImage &i) {
        paged = firstRedRow(i, 40);
        return paged > 0;
    });
    ASSERT_GT(paged, 0) << "Page Down did not bring the later content into view";
    xdotool({"key", "Down"});
    int lined = -1;
    waitForScreen([&] { return screenshot("scroll-line"); }, [&](const QImage &i) {
        lined = firstRedRow(i, 40);
        return lined > 0 && lined < paged;
    });
    EXPECT_LT(lined, paged) << "the Down arrow did not move the page";
    EXPECT_GT(lined, 0);
}

// The command line: help on standard output with status 0; an unknown option or an option
// without its value gets the usage on standard error and status 2, before any window opens.
TEST(ViewerCommandLine, HelpAndWrongOptions)
{
    const struct {
        QStringList args;
        int status;
        const char *err;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"-zz"}, 2, "unknown option -zz"},
        {{"-fonts"}, 2, "option -fonts needs a value"},
        {{"-gx", "--bogus", "page.html"}, 2, "unknown option --bogus"},
    };
    for (const auto &c : cases) {
        ProgramAnswer a = runProgram(DV_BIN, c.args, QByteArray());
        ASSERT_TRUE(a.finished) << c.args.join(' ').toStdString();
        EXPECT_FALSE(a.crashed);
        EXPECT_EQ(a.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(a.err.contains(c.err)) << a.err.toStdString();
        EXPECT_TRUE((c.status ? a.err : a.out).contains("usage: docviewer")) << c.args.join(' ').toStdString();
    }
}

// A PDF's first page: made here with cairo's PDF surface (a red band over the top of the page,
// text below it), shown scaled into the window with the band at the top and white paper below.
TEST_F(Viewer, PdfShowsItsFirstPage)
{
    const QString pdf = sandbox.root() + "/doc.pdf";
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c", "import cairo, sys\n"
                    "s = cairo.PDFSurface(sys.argv[1], 300, 400)\n"
                    "c = cairo.Context(s)\n"
                    "c.set_source_rgb(1, 0, 0); c.rectangle(0, 0, 300, 150); c.fill()\n"
                    "c.set_source_rgb(0, 0, 0); c.select_font_face('DejaVu Sans'); c.set_font_size(24)\n"
                    "c.move_to(20, 200); c.show_text('Hello PDF')\n"
                    "s.finish()\n",
              pdf});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    start({"doc.pdf"});
    // Text pixels: dark, not red, below the band's last red row in the middle column.
    auto textBelowBand = [](const QImage &i) {
        int y = 60;
        while (y < i.height() && isRed(i.pixelColor(120, y)))
            ++y;
        int text = 0;
        for (int yy = y; yy < i.height() - 30; ++yy)
            for (int x = 0; x < i.width(); ++x)
                text += qGray(i.pixel(x, yy)) < 100 && !isRed(i.pixelColor(x, yy));
        return text;
    };
    const QImage img = waitForScreen([&] { return screenshot("pdf"); }, [&](const QImage &i) {
        return isRed(i.pixelColor(120, 60)) && textBelowBand(i) > 20;
    });
    ASSERT_FALSE(img.isNull()) << "no red band at the page's top with its text below";
    EXPECT_FALSE(isRed(img.pixelColor(120, 260))) << "the band reaches the bottom of the page";
}

// A PNG opened alone: the image page holds the picture, its left half blue and right half green.
TEST_F(Viewer, PictureFileShowsThePicture)
{
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    for (int y = 0; y < 150; y++)
        for (int x = 100; x < 200; x++)
            picture.setPixelColor(x, y, QColor(0, 200, 0));
    ASSERT_TRUE(picture.save(sandbox.root() + "/picture.png", "PNG"));
    start({"picture.png"});
    // The page sits below the 24-pixel status bar with a few pixels of grey margin round the picture.
    auto green = [](const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; };
    auto blue = [](const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    const QImage img = waitForScreen([&] { return screenshot("picture-page"); }, [&](const QImage &i) {
        return blue(i.pixelColor(50, 100)) && green(i.pixelColor(150, 100));
    });
    ASSERT_FALSE(img.isNull()) << "the picture's two halves are not on the screen";
    EXPECT_FALSE(blue(img.pixelColor(50, 250)) || green(img.pixelColor(150, 250))) << "the picture is too tall";
}

namespace {
bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }

QByteArray colourPage(const char *colour)
{
    return QByteArray("<html><body style='margin:0'><div style='background:") + colour +
           ";width:200px;height:200px'></div></body></html>";
}
} // namespace

// The shell's lists and trail: with no document the explorer opens (hidden files left out); a
// picked file shows; a second file picked from the explorer again shows; once the history holds
// both visits, Back (Alt+Left) brings the first one back and Forward (Alt+Right) the second.
TEST_F(Viewer, ExplorerHistoryBackAndForward)
{
    const QString home = sandbox.root() + "/home";
    QDir().mkpath(home);
    penv.insert("HOLLO_FSROOT", home);
    penv.insert("QARNEL_DATA_PATH", home);
    sandbox.writeFile("home/a.html", colourPage("#ff0000"));
    sandbox.writeFile("home/b.html", colourPage("#0000ff"));
    sandbox.writeFile("home/.hidden.html", colourPage("#00ff00"));
    start({});
    ASSERT_TRUE(waitForWindow("Explorer")) << "no explorer at a start without a document";
    screenshot("explorer");
    keyToWindow("Explorer", {"Return"});
    auto red = [](const QImage &i) { return isRed(i.pixelColor(40, 60)); };
    auto blue = [](const QImage &i) { return isBlue(i.pixelColor(40, 60)); };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("explorer-a"); }, red).isNull()) << "a.html does not show";
    // Menu (left soft key), first item: the explorer; then the second file.
    ASSERT_TRUE(menuOpens({"Down", "Return"}, "Explorer")) << "the menu does not open the explorer";
    keyToWindow("Explorer", {"Down", "Return"});
    ASSERT_FALSE(waitForScreen([&] { return screenshot("explorer-b"); }, blue).isNull()) << "b.html does not show";
    // The visit is recorded once the page has loaded; the history file then names both pages.
    const QString histPath = penv.value("HOLLO_DIRECTORY") + "/hollo_dir/history/hist-store";
    QString text;
    waitUntil(
        [&] {
            text = historyText(histPath);
            return text.contains("a.html") && text.contains("b.html");
        },
        60000, 200);
    ASSERT_TRUE(text.contains("a.html") && text.contains("b.html")) << text.toStdString();
    keyToMain("alt+Left");
    EXPECT_FALSE(waitForScreen([&] { return screenshot("back"); }, red).isNull()) << "Back does not show a.html again";
    keyToMain("alt+Right");
    EXPECT_FALSE(waitForScreen([&] { return screenshot("forward"); }, blue).isNull()) << "Forward does not show b.html";
}

// The document screen's menu and both its submenus lie wholly on the 240x320 screen: the View
// submenu, whose items are the longest, is pulled back in rather than running off the right edge.
TEST_F(Viewer, MenusFitTheScreen)
{
    sandbox.writeFile("a.html", colourPage("#ff0000"));
    start({"a.html"});
    auto red = [](const QImage &i) { return isRed(i.pixelColor(40, 60)); };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("menus-page"); }, red).isNull()) << "a.html does not show";
    auto inside = [&](const QString &id) {
        const QStringList shell = xdotool({"getwindowgeometry", "--shell", id}).split(QChar(10));
        QMap<QString, int> g;
        for (const QString &line : shell)
            g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        return g.value("X") >= 0 && g.value("Y") >= 0 && g.value("WIDTH") > 0 &&
               g.value("X") + g.value("WIDTH") <= 240 && g.value("Y") + g.value("HEIGHT") <= 320;
    };
    // Bookmarks is the second item, View the fourth (after History and a separator).
    const struct {
        const char *name;
        QStringList keys;
    } walks[] = {{"bookmarks", {"Down", "Down", "Right"}}, {"view", {"Down", "Down", "Down", "Down", "Right"}}};
    for (const auto &walk : walks) {
        SCOPED_TRACE(walk.name);
        bool checked = false;
        for (int attempt = 0; attempt < 3 && !checked; attempt++) {
            const QStringList before = visibleWindows();
            xdotool({"mousemove", "25", "308", "click", "1"});
            QString menu = newWindow(before, 60000);
            if (menu.isEmpty())
                continue;
            EXPECT_TRUE(inside(menu)) << "the menu runs off the screen";
            const QString top = menu;
            bool walked = true;
            for (int i = 0; i < walk.keys.size() && walked; i++)
                walked = menuKey(walk.keys[i], menu);
            if (walked && menu != top) {
                checked = true;
                screenshot(QString("menus-%1").arg(walk.name));
                EXPECT_TRUE(inside(menu)) << "the submenu runs off the screen";
            }
            for (int waited = 0; waited < 10000 && visibleWindows().size() > before.size(); waited += 200) {
                xdotool({"key", "Escape"});
                viewer.waitForFinished(200);
            }
        }
        EXPECT_TRUE(checked) << "the submenu never opened";
    }
}

namespace {
// The pixels of a colour in the part of the screen a list's rows take (below its 34-pixel header
// under the status bar, above the soft keys), counted by the column they stand in: the thumbnails'
// column on the left, the texts right of it.
struct RowPixels {
    int left = 0, right = 0;
};
RowPixels rowPixels(const QImage &img, bool (*colour)(const QColor &))
{
    RowPixels n;
    for (int y = 24 + 34; y < img.height() && y < 296; y++)
        for (int x = 0; x < img.width(); x++)
            (x < 80 ? n.left : n.right) += colour(img.pixelColor(x, y));
    return n;
}
} // namespace

// The history shows on the program's own screen as rows with each visited page's thumbnail: a red
// page and a blue one were visited, and the list's thumbnail column shows both colours, small (no
// page is drawn across the screen). Before, the menu opened a dialog of plain text rows. Back
// leaves the list for the page; Return on the list opens the focused row.
TEST_F(Viewer, TheHistoryListShowsThumbnailRows)
{
    const QString home = sandbox.root() + "/home";
    QDir().mkpath(home);
    penv.insert("HOLLO_FSROOT", home);
    penv.insert("QARNEL_DATA_PATH", home);
    sandbox.writeFile("home/a.html", "<html><body style='margin:0'><a href='b.html' style='display:block;"
                                     "background:#ff0000;width:200px;height:200px'></a></body></html>");
    sandbox.writeFile("home/b.html", colourPage("#0000ff"));
    start({"home/a.html"});
    auto red = [](const QImage &i) { return isRed(i.pixelColor(40, 60)); };
    auto blue = [](const QImage &i) { return isBlue(i.pixelColor(40, 60)); };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("hist-a"); }, red).isNull()) << "a.html does not show";
    ASSERT_FALSE(actUntilScreen([&] { xdotool({"mousemove", "100", "100", "click", "1"}); },
                                [&] { return screenshot("hist-b"); }, blue)
                     .isNull())
        << "the link to b.html did not open it";
    const QString histPath = penv.value("HOLLO_DIRECTORY") + "/hollo_dir/history/hist-store";
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString text = historyText(histPath);
            return text.contains("a.html") && text.contains("b.html");
        },
        60000, 200))
        << "the visits were not recorded";
    const QStringList before = visibleWindows();
    // Menu: explorer, bookmarks, history.
    ASSERT_TRUE(menuChooses({"Down", "Down", "Down", "Return"})) << "the menu's history item was not chosen";
    RowPixels r, b;
    const QImage list = waitForScreen([&] { return screenshot("hist-list"); }, [&](const QImage &i) {
        r = rowPixels(i, [](const QColor &c) { return isRed(c); });
        b = rowPixels(i, [](const QColor &c) { return isBlue(c); });
        // Thumbnails, not the pages: neither colour reaches the texts' column (a screen caught
        // while the list is still being drawn over the page shows the page's colour there).
        return r.left > 100 && b.left > 100 && r.right + b.right == 0;
    });
    EXPECT_EQ(visibleWindows().size(), before.size()) << "a window opened for the history";
    ASSERT_FALSE(list.isNull()) << "no thumbnail rows of both pages alone (red " << r.left << ", blue " << b.left
                                << " pixels in the thumbnails' column, " << r.right + b.right << " beside it)";
    // Each is no larger than a 64 by 72 picture.
    EXPECT_LE(r.left, 64 * 72);
    EXPECT_LE(b.left, 64 * 72);
    keyToMain("XF86Back");
    EXPECT_FALSE(waitForScreen([&] { return screenshot("hist-left"); }, blue).isNull())
        << "Back did not leave the list for the page";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A bookmark added through the menu and its title dialog, with its thumbnail, is listed after a
// restart and opens its page from the bookmark list.
TEST_F(Viewer, BookmarkSurvivesARestart)
{
    const QString home = sandbox.root() + "/home";
    QDir().mkpath(home);
    penv.insert("HOLLO_FSROOT", home);
    penv.insert("QARNEL_DATA_PATH", home);
    sandbox.writeFile("home/a.html", colourPage("#ff0000"));
    start({"home/a.html"});
    auto red = [](const QImage &i) { return isRed(i.pixelColor(40, 60)); };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("mark-a"); }, red).isNull()) << "a.html does not show";
    // Menu, Bookmarks, Add bookmark; the title dialog takes the page's title as it is.
    ASSERT_TRUE(menuOpens({"Down", "Down", "Right", "Down", "Return"}, "Add bookmark")) << "no title dialog";
    screenshot("mark-title");
    keyToWindow("Add bookmark", {"Return"});
    const QString dir = penv.value("HOLLO_DIRECTORY") + "/hollo_dir/bookmarks/";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir + "bm-1.bmp"); }, 60000, 200)) << "no thumbnail written";
    ASSERT_TRUE(QImage(dir + "bm-1.bmp").width() > 0);
    for (int i = 0; i < 50 && viewer.state() != QProcess::NotRunning; i++) {
        xdotool({"mousemove", "215", "308", "click", "1"});
        viewer.waitForFinished(200);
    }
    ASSERT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(30000));
    EXPECT_EQ(viewer.exitCode(), 0);
    // Restarted on another page: Menu, Bookmarks, Show bookmarks lists the bookmark.
    sandbox.writeFile("home/b.html", colourPage("#0000ff"));
    start({"home/b.html"});
    ASSERT_FALSE(waitForScreen([&] { return screenshot("mark-b"); }, [](const QImage &i) { return isBlue(i.pixelColor(40, 60)); })
                     .isNull());
    // The list shows on the program's screen, the bookmark's row with its red thumbnail; a tap on
    // the row opens its page.
    ASSERT_TRUE(menuChooses({"Down", "Down", "Right", "Return"})) << "the menu's bookmark list was not chosen";
    const QImage listed = waitForScreen([&] { return screenshot("mark-list"); }, [](const QImage &i) {
        return rowPixels(i, [](const QColor &c) { return isRed(c); }).left > 100;
    });
    ASSERT_FALSE(listed.isNull()) << "no bookmark row with its thumbnail";
    int rowY = -1;
    for (int y = 24 + 34; y < 296 && rowY < 0; y++)
        if (isRed(listed.pixelColor(20, y)))
            rowY = y + 10;
    EXPECT_FALSE(actUntilScreen([&] { xdotool({"mousemove", "150", QString::number(rowY), "click", "1"}); },
                                [&] { return screenshot("mark-opened"); }, red)
                     .isNull())
        << "the bookmark does not open its page after the restart";
}

namespace {
// Red pixels inside the window's content (below the status bar, above the soft keys).
int redPixels(const QImage &img)
{
    int n = 0;
    for (int y = 24; y < img.height() && y < 296; y++)
        for (int x = 0; x < img.width(); x++)
            n += isRed(img.pixelColor(x, y));
    return n;
}
} // namespace

// A drag pans the page with the finger: dragging up brings the later red block into view,
// dragging down again moves it down the screen.
TEST_F(Viewer, DragPansThePage)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p>Top</p><div style='height:400px'></div>"
                                   "<div style='background:#ff0000;height:300px'></div></body></html>");
    start({"page.html"});
    ASSERT_FALSE(waitForScreen([&] { return screenshot("drag-0"); },
                               [](const QImage &i) { return darkPixels(i, QRect(0, 26, 200, 40)) > 20; })
                     .isNull())
        << "the page's top does not show";
    EXPECT_EQ(firstRedRow(screenshot("drag-0"), 40), -1);
    auto drag = [&](int fromY, int toY) {
        QStringList args = {"mousemove", "120", QString::number(fromY), "mousedown", "1"};
        const int steps = 10;
        for (int i = 1; i <= steps; i++)
            args << "sleep" << "0.03" << "mousemove" << "120" << QString::number(fromY + (toY - fromY) * i / steps);
        // A rest before the release: the page stops where the finger left it.
        args << "sleep" << "0.3" << "mouseup" << "1";
        xdotool(args);
    };
    // The first pointer events after the window appears can be lost on a loaded machine (as the
    // first keys can): the drag is repeated until the page moves. Each further drag only
    // moves the page on towards its end, where the red block stays in view.
    int up = -1;
    for (int attempt = 0; attempt < 8 && up <= 0; attempt++) {
        drag(260, 60);
        waitForScreen([&] { return screenshot("drag-up"); }, [&](const QImage &i) { return (up = firstRedRow(i, 40)) > 0; },
                      std::chrono::seconds(20));
    }
    ASSERT_GT(up, 0) << "dragging up did not bring the later content into view";
    drag(80, 180);
    int down = -1;
    waitForScreen([&] { return screenshot("drag-down"); }, [&](const QImage &i) {
        down = firstRedRow(i, 40);
        return down > up || down == -1;
    });
    EXPECT_TRUE(down > up || down == -1) << "dragging down did not move the page down (" << up << " then " << down
                                         << ")";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A tap on a link opens its target: the second page's blue block replaces the first page.
TEST_F(Viewer, TapOnALinkOpensItsTarget)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p style='margin:0;font-size:40px'>"
                                   "<a href='second.html'>NEXT PAGE</a></p><div style='background:#ff0000;"
                                   "height:60px;width:200px'></div></body></html>");
    sandbox.writeFile("second.html", colourPage("#0000ff"));
    start({"page.html"});
    ASSERT_FALSE(waitForScreen([&] { return screenshot("link-0"); },
                               [](const QImage &i) { return firstRedRow(i, 40) > 0 && darkPixels(i, QRect(0, 24, 240, 40)) > 40; })
                     .isNull())
        << "the first page does not show";
    // The link's text fills the top line; a tap on it (press and release in place).
    const QImage shown = screenshot("link-1");
    const int textBottom = firstRedRow(shown, 40);
    const int y = 24 + (textBottom - 24) / 2;
    auto blue = [](const QImage &i) { return isBlue(i.pixelColor(40, 60)); };
    const QImage img = actUntilScreen([&] { xdotool({"mousemove", "40", QString::number(y), "click", "1"}); },
                                      [&] { return screenshot("link-opened"); }, blue);
    EXPECT_FALSE(img.isNull()) << "the tap did not open the link's target";
}

// On a zoomed-out page a tap opens the link shown under it: just inside the second link's top
// edge as the zoom shows it (a third of the way into it unzoomed, so a tap read without the
// zoom's scale lands elsewhere).
TEST_F(Viewer, TapOnAZoomedPageOpensTheLinkShownThere)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'>"
                                   "<a href='first.html' style='display:block;height:90px;background:#00ff00'>A</a>"
                                   "<a href='second.html' style='display:block;height:90px;background:#ff0000'>B</a>"
                                   "</body></html>");
    sandbox.writeFile("first.html", colourPage("#000000"));
    sandbox.writeFile("second.html", colourPage("#0000ff"));
    start({"page.html"});
    // The red block's rows in the page's middle column.
    auto redRows = [](const QImage &i, int &top, int &height) {
        top = firstRedRow(i, 120);
        height = 0;
        while (top >= 0 && top + height < i.height() && isRed(i.pixelColor(120, top + height)))
            height++;
    };
    int top = -1, height = 0;
    ASSERT_FALSE(waitForScreen([&] { return screenshot("zoomlink-0"); }, [&](const QImage &i) {
                     redRows(i, top, height);
                     return height > 80;
                 }).isNull())
        << "the links do not show";
    // As with pointer input, the first key after the window appears may be lost: the key goes
    // again only while the link still shows at its first size.
    for (int attempt = 0; attempt < 3 && height > 80; attempt++) {
        keyToMain("minus");
        waitForScreen([&] { return screenshot("zoomlink-out"); }, [&](const QImage &i) {
            redRows(i, top, height);
            return height <= 80;
        });
    }
    ASSERT_FALSE(waitForScreen([&] { return screenshot("zoomlink-out"); }, [&](const QImage &i) {
                     redRows(i, top, height);
                     return height > 50 && height < 70;
                 }).isNull())
        << "zooming out did not shrink the second link (" << height << " rows)";
    const int y = top + 4;
    auto blue = [](const QImage &i) { return isBlue(i.pixelColor(120, 100)); };
    QImage img;
    for (int attempt = 0; attempt < 3 && img.isNull(); attempt++) {
        xdotool({"mousemove", "120", QString::number(y), "click", "1"});
        img = waitForScreen([&] { return screenshot("zoomlink-opened"); }, blue);
    }
    EXPECT_FALSE(img.isNull()) << "the tap at row " << y << " did not open the second link";
}

// The zoom keys change the page's scale: '-' shrinks a 120 x 60 block to 80 x 40, '+' brings it
// back.
TEST_F(Viewer, ZoomKeysChangeTheScale)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><div style='height:100px'></div>"
                                   "<div style='background:#ff0000;width:120px;height:60px;margin-left:60px'></div>"
                                   "</body></html>");
    start({"page.html"});
    int before = 0;
    ASSERT_FALSE(waitForScreen([&] { return screenshot("zoom-0"); }, [&](const QImage &i) {
                     before = redPixels(i);
                     return before > 6500;
                 }).isNull())
        << "the block does not show";
    // The first key after the window appears may be lost: it goes again only while the block
    // still shows at its first size.
    int out = before;
    for (int attempt = 0; attempt < 3 && out > 6500; attempt++) {
        keyToMain("minus");
        waitForScreen([&] { return screenshot("zoom-out"); }, [&](const QImage &i) {
            out = redPixels(i);
            return out <= 6500;
        });
    }
    waitForScreen([&] { return screenshot("zoom-out"); }, [&](const QImage &i) {
        out = redPixels(i);
        return out > 2000 && out < 4500;
    });
    EXPECT_TRUE(out > 2000 && out < 4500) << "zooming out left " << out << " red pixels of " << before;
    int in = 0;
    keyToMain("plus");
    waitForScreen([&] { return screenshot("zoom-in"); }, [&](const QImage &i) {
        in = redPixels(i);
        return in > 6000 && in < 8500;
    });
    EXPECT_TRUE(in > 6000 && in < 8500) << "zooming in again shows " << in << " red pixels";
}

// A double click held and dragged upwards zooms in: the block grows to several times its area.
TEST_F(Viewer, DoubleClickDragZooms)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><div style='height:100px'></div>"
                                   "<div style='background:#ff0000;width:120px;height:60px;margin-left:60px'></div>"
                                   "</body></html>");
    start({"page.html"});
    int before = 0;
    ASSERT_FALSE(waitForScreen([&] { return screenshot("zoomdrag-0"); }, [&](const QImage &i) {
                     before = redPixels(i);
                     return before > 6500;
                 }).isNull())
        << "the block does not show";
    // As with the drag, the first pointer events after the window appears may be lost, so the
    // gesture is made again, but only while the block has not changed size at all: a second drag
    // on a page already zooming (its passes at the new scale are only slow to come on a loaded
    // machine) would zoom it four times and carry the block off the screen.
    int after = before;
    for (int attempt = 0; attempt < 6 && after == before; attempt++) {
        QStringList args = {"mousemove", "120", "230", "click", "1", "mousedown", "1"};
        for (int i = 1; i <= 8; i++)
            args << "sleep" << "0.03" << "mousemove" << "120" << QString::number(230 - 10 * i);
        args << "sleep" << "0.3" << "mouseup" << "1";
        xdotool(args);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (after == before && std::chrono::steady_clock::now() < deadline) {
            after = redPixels(screenshot("zoomdrag-in"));
            if (after == before)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    // The block has begun to grow: the drag's final scale comes once the page's passes at it end.
    if (after != before && after < 3 * before)
        waitForScreen([&] { return screenshot("zoomdrag-in"); }, [&](const QImage &i) {
            after = redPixels(i);
            return after >= 3 * before;
        });
    EXPECT_GE(after, 3 * before) << "the zoom drag did not enlarge the page";
}

namespace {
// Pixels of the text a field shows (inside its box, clear of its border); the field draws its
// text in grey.
int fieldInk(const QImage &img, const QRect &field)
{
    const QRect r = field.adjusted(4, 4, -4, -4);
    int n = 0;
    for (int y = r.top(); y <= r.bottom() && y < img.height(); y++)
        for (int x = r.left(); x <= r.right() && x < img.width(); x++)
            n += qGray(img.pixel(x, y)) < 200;
    return n;
}
} // namespace

// Typing into a form: a tap gives the text field the focus, the typed letters show in it, arrow
// keys and Backspace edit it, '+' is a letter there (not the zoom key) and Return submits the form,
// whose GET request opens the action's page with the typed value in its address.
TEST_F(Viewer, TypingIntoATextFieldAndSubmitting)
{
    const QString home = sandbox.root() + "/home";
    QDir().mkpath(home);
    penv.insert("HOLLO_FSROOT", home);
    penv.insert("QARNEL_DATA_PATH", home);
    sandbox.writeFile("home/form.html",
                      "<html><body style='margin:0'><form action='result.html' method='get'>"
                      "<input type='text' name='q' size='20' style='font-size:16px'>"
                      "<input type='submit' value='Go'></form>"
                      "<div style='background:#ff0000;width:200px;height:40px'></div></body></html>");
    sandbox.writeFile("home/result.html", colourPage("#0000ff"));
    start({"home/form.html"});
    // The field is the first thing on the page, the red block below it.
    QImage img = waitForScreen([&] { return screenshot("form-0"); }, [](const QImage &i) { return firstRedRow(i, 40) > 24; });
    ASSERT_FALSE(img.isNull()) << "the form page does not show";
    const int redTop = firstRedRow(img, 40), redBottom = lastRedRow(img, 40);
    const QRect field(0, 24, 150, redTop - 24);
    const int emptyInk = fieldInk(img, field);
    // A tap in the field, then letters typed one by one (a press and release each).
    const QString fy = QString::number(24 + (redTop - 24) / 2);
    auto typed = [&](int more) {
        return waitForScreen([&] { return screenshot("form-typed"); },
                             [&](const QImage &i) { return fieldInk(i, field) > emptyInk + more; });
    };
    QImage shown;
    for (int attempt = 0; attempt < 4 && shown.isNull(); attempt++) {
        // The first pointer events after the window appears may be lost on a loaded machine:
        // the tap and a first letter are repeated until the letter shows.
        xdotool({"mousemove", "40", fy, "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        keyToMain("x");
        shown = typed(20);
        if (!shown.isNull())
            break;
    }
    ASSERT_FALSE(shown.isNull()) << "a tap and a letter show no text in the field";
    // The stray letters of repeated attempts go: Home is no field key, so the cursor walks left
    // with Backspace from the end.
    for (int i = 0; i < 4; i++)
        keyToMain("BackSpace");
    ASSERT_FALSE(waitForScreen([&] { return screenshot("form-cleared"); },
                               [&](const QImage &i) { return fieldInk(i, field) <= emptyInk + 5; })
                     .isNull())
        << "Backspace does not delete the typed letters";
    for (const char *k : {"h", "i", "plus", "Left", "Left", "Left", "BackSpace", "Right", "Right", "2"})
        keyToMain(k);
    // "hi+", the cursor moved to the start, a Backspace that deletes nothing there, two steps
    // right and "2": "hi2+". The page was not zoomed by the '+'.
    img = typed(40);
    ASSERT_FALSE(img.isNull()) << "the typed text does not show";
    saveScreenshot(img, "docviewer-form-typed");
    // The band's lower edge: the focused field's highlight may cover the band's first rows.
    EXPECT_EQ(lastRedRow(img, 40), redBottom) << "a key typed into the field moved or zoomed the page";
    keyToMain("Return");
    EXPECT_FALSE(waitForScreen([&] { return screenshot("form-result"); },
                               [](const QImage &i) { return isBlue(i.pixelColor(40, 60)); })
                     .isNull())
        << "Return in the field does not submit the form";
    // The visit is recorded with the submitted query: the typed value with '+' escaped.
    const QString histPath = penv.value("HOLLO_DIRECTORY") + "/hollo_dir/history/hist-store";
    QString text;
    waitUntil(
        [&] {
            text = historyText(histPath);
            return text.contains("result.html");
        },
        60000, 200);
    EXPECT_TRUE(text.contains("result.html?q=hi2%2B")) << text.toStdString();
}

// Check boxes on a page: a checked box shows its tick where an unchecked one is empty, and a tap
// on each turns it over, drawn at once where it stands.
TEST_F(Viewer, TappedCheckBoxesShowTheirNewState)
{
    // A red band marks the page's top; the boxes stand side by side on the line below it, the
    // first at x 0 and the second at x 40.
    sandbox.writeFile("boxes.html", "<html><body style='margin:0'><div style='background:#ff0000;width:200px;"
                                    "height:20px'></div><form><input type=checkbox name=a "
                                    "style='width:40px;height:40px'><input type=checkbox name=b checked "
                                    "style='width:40px;height:40px'></form></body></html>");
    start({"boxes.html"});
    const QRect first(0, 44, 40, 60), second(40, 44, 40, 60);
    QImage img = waitForScreen([&] { return screenshot("boxes-0"); }, [&](const QImage &i) {
        return isRed(i.pixelColor(40, 30)) && tickPixels(i, second) > 20;
    });
    ASSERT_FALSE(img.isNull()) << "the band and the two boxes do not show";
    const int emptyInk = tickPixels(img, first), tickedInk = tickPixels(img, second);
    EXPECT_GT(tickedInk, emptyInk + 20) << "the checked box looks like the unchecked one";
    // The boxes' rows: where the first one's bevels are drawn (in greys lighter than the tick).
    auto drawn = [&](int y) {
        for (int x = first.left(); x <= first.right(); x++)
            if (qGray(img.pixel(x, y)) < 230)
                return true;
        return false;
    };
    int top = -1, bottom = -1;
    for (int y = first.top(); y <= first.bottom(); y++)
        if (drawn(y)) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    const QString mid = QString::number((top + bottom) / 2);

    // A tap on each box; the first pointer events after the window appears may be lost, so a tap
    // that shows nothing is repeated.
    QImage shown;
    for (int attempt = 0; attempt < 4 && shown.isNull(); attempt++) {
        xdotool({"mousemove", "20", mid, "click", "1"});
        shown = waitForScreen([&] { return screenshot("boxes-first"); },
                              [&](const QImage &i) { return tickPixels(i, first) > emptyInk + 20; });
    }
    ASSERT_FALSE(shown.isNull()) << "a tap does not check the unchecked box";
    EXPECT_EQ(tickPixels(shown, second), tickedInk) << "a tap on one box changed the other";
    xdotool({"mousemove", "60", mid, "click", "1"});
    shown = waitForScreen([&] { return screenshot("boxes-both"); },
                          [&](const QImage &i) { return tickPixels(i, second) < tickedInk - 20; });
    ASSERT_FALSE(shown.isNull()) << "a tap does not clear the checked box";
    saveScreenshot(shown, "docviewer-checkboxes-tapped");
    EXPECT_GT(tickPixels(shown, first), emptyInk + 20) << "the first box lost its tick";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// The view menu's rotate item turns the page: the red band across the top of the portrait page is
// drawn turned a quarter on the display once the page is laid out on the landscape screen (a band
// down one side, the middle of the top no longer red), and the same item turns it back.
TEST_F(Viewer, TheMenuTurnsThePageToLandscapeAndBack)
{
    // A green square at the page's top-left corner: on the turned screen that corner lies next to
    // the soft keys, and must show beside them, not under them.
    sandbox.writeFile("band.html", "<html><body style='margin:0;background:#ffffff'><div style='background:#ff0000;"
                                   "height:60px'><div style='background:#00ff00;width:30px;height:30px'></div>"
                                   "</div></body></html>");
    start({"band.html"});
    auto greenSquare = [](const QImage &i) {
        int n = 0;
        for (int y = 0; y < i.height(); y++)
            for (int x = 0; x < i.width(); x++) {
                const QColor c = i.pixelColor(x, y);
                n += c.green() > 200 && c.red() < 60 && c.blue() < 60;
            }
        return n >= 30 * 30 * 8 / 10;
    };
    auto portrait = [&](const QImage &i) {
        return isRed(i.pixelColor(120, 40)) && isRed(i.pixelColor(220, 40)) && !isRed(i.pixelColor(120, 150)) &&
               greenSquare(i);
    };
    auto sideBandOf = [&](const QImage &i, int x) {
        for (int y : {100, 150, 200})
            if (!isRed(i.pixelColor(x, y)))
                return false;
        return true;
    };
    auto landscape = [&](const QImage &i) {
        return !isRed(i.pixelColor(120, 150)) && (sideBandOf(i, 40) || sideBandOf(i, 200)) &&
               !(sideBandOf(i, 40) && sideBandOf(i, 200)) && greenSquare(i);
    };
    const QImage upright = waitForScreen([&] { return screenshot("rotate-portrait"); }, portrait);
    ASSERT_FALSE(upright.isNull()) << "the band does not show across the top";
    // The soft keys: the window's bottom rows, which the page never covers.
    auto softKeysInPlace = [&](const QImage &i) { return i.copy(0, 300, 240, 20) == upright.copy(0, 300, 240, 20); };
    // Menu: explorer, bookmarks, history, then the view submenu, whose second item turns the screen.
    const QStringList rotate = {"Down", "Down", "Down", "Down", "Right", "Down", "Return"};
    ASSERT_TRUE(menuChooses(rotate)) << "the view menu's rotate item could not be chosen";
    const QImage turned = waitForScreen([&] { return screenshot("rotate-landscape"); }, landscape);
    EXPECT_FALSE(turned.isNull()) << "the page is not shown turned, or its corner is under the soft keys";
    EXPECT_TRUE(turned.isNull() || softKeysInPlace(turned)) << "the soft keys are not in their place";
    ASSERT_TRUE(menuChooses(rotate)) << "the rotate item could not be chosen again";
    EXPECT_FALSE(waitForScreen([&] { return screenshot("rotate-back"); }, portrait).isNull())
        << "the page does not come back upright";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// With the start page set to the explorer, the application shows its own explorer once the shell's
// dialog is closed: the folder's entries in rows (the folder first), a tap on the folder enters
// it, the path bar names it, and a tap on the file there opens it.
TEST_F(Viewer, TheEngineDrawnExplorerEntersAFolderAndOpensAFile)
{
    const QString home = sandbox.root() + "/home";
    QDir().mkpath(home + "/docs");
    penv.insert("HOLLO_FSROOT", home);
    penv.insert("QARNEL_DATA_PATH", home);
    sandbox.writeFile("home/notes.txt", "notes");
    sandbox.writeFile("home/docs/red.html", colourPage("#ff0000"));
    // The settings' start page: none, and the explorer asked for (start-page mode 64).
    const QString settings = QStringLiteral("[default]\nUserFlags=%1\n").arg((0x1d01e52 & ~0x70) | 0x40);
    QByteArray utf16("\xff\xfe", 2);
    for (QChar ch : settings)
        utf16.append(char(ch.unicode() & 0xff)).append(char(ch.unicode() >> 8));
    QFile zqk(penv.value("KELVO_LOCAL_DOWNLOAD_PATH") + "/appwrite/docviewer/zqk");
    QDir().mkpath(QFileInfo(zqk).path());
    ASSERT_TRUE(zqk.open(QIODevice::WriteOnly));
    zqk.write(utf16);
    zqk.close();
    start({});
    ASSERT_TRUE(waitForWindow("Explorer")) << "no explorer dialog at a start without a document";
    for (int waited = 0; waited < 60000 && !xdotool({"search", "--onlyvisible", "--name", "Explorer"}).isEmpty();
         waited += 1000) {
        keyToWindow("Explorer", {"Escape"});
        viewer.waitForFinished(1000);
    }
    // Rows from 64 pixels below the window's top (24): the folder's picture, then the file's.
    auto folderIcon = [](const QColor &c) { return c.red() > 200 && c.green() > 150 && c.blue() < 120; };
    const QImage rows = waitForScreen([&] { return screenshot("own-explorer"); }, [&](const QImage &i) {
        return folderIcon(i.pixelColor(56, 24 + 80 + 8)) && !folderIcon(i.pixelColor(56, 24 + 98 + 8));
    });
    ASSERT_FALSE(rows.isNull()) << "the explorer's rows do not show";
    xdotool({"mousemove", "80", QString::number(24 + 80 + 8), "click", "1"});
    // In docs: the up button at the left of the path bar, one row (the page) and no folder.
    const QImage inDocs = waitForScreen([&] { return screenshot("own-explorer-docs"); }, [&](const QImage &i) {
        return !folderIcon(i.pixelColor(56, 24 + 80 + 8)) && darkPixels(i, QRect(40, 24 + 20, 160, 24)) > 20;
    });
    ASSERT_FALSE(inDocs.isNull()) << "the folder was not entered";
    xdotool({"mousemove", "80", QString::number(24 + 80 + 8), "click", "1"});
    EXPECT_FALSE(waitForScreen([&] { return screenshot("own-explorer-opened"); },
                               [](const QImage &i) { return isRed(i.pixelColor(40, 60)); })
                     .isNull())
        << "the file was not opened";
}
