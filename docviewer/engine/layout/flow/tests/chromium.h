#pragma once
// Headless Chromium as the reference browser: its path, and the DOM it leaves after a page's
// load scripts ran (the tests' scripts write what they measured into attributes).
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sandbox.h"

inline std::string chromiumPath()
{
    for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (QFile::exists(p))
            return p;
    return "";
}

// The page written into the sandbox and dumped; empty when the browser did not finish.
// extra: further switches (a window size, say).
inline QString chromiumDom(TestSandbox &box, const std::string &browser, const char *name, const std::string &html,
                           const QStringList &extra = QStringList())
{
    QString file = box.writeFile(name, QByteArray::fromStdString(html));
    QProcess p;
    p.start(QString::fromStdString(browser),
            QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + box.path("profile"),
                        "--virtual-time-budget=2000"} + extra + QStringList{"--dump-dom", "file://" + file});
    if (!p.waitForFinished(180000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The browser's 240x320 screenshots (scroll bars hidden) of several pages (html, name) at once,
// each browser with a profile of its own, the pages and pictures written into the sandbox under
// their names: the screenshots in the pages' order, null images where the browser made none.
inline std::vector<QImage> chromiumScreenshots(TestSandbox &box, const std::string &browser,
                                               const std::vector<std::pair<std::string, QString>> &pages)
{
    std::vector<std::unique_ptr<QProcess>> running;
    for (const auto &[page, name] : pages) {
        const QString file = box.writeFile(name + ".html", QByteArray::fromStdString(page));
        running.push_back(std::make_unique<QProcess>());
        // Only the browser being waited for has its pipes read: the others must not stall on them.
        running.back()->setStandardOutputFile(QProcess::nullDevice());
        running.back()->setStandardErrorFile(QProcess::nullDevice());
        running.back()->start(QString::fromStdString(browser),
                              QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                          "--user-data-dir=" + box.path("profile-" + name), "--window-size=240,320",
                                          "--screenshot=" + box.path(name + ".png"), "file://" + file});
    }
    std::vector<QImage> shots;
    for (size_t k = 0; k < pages.size(); k++) {
        QImage shot;
        if (running[k]->waitForFinished(180000))
            shot = QImage(box.path(pages[k].second + ".png"));
        shots.push_back(shot.isNull() ? shot : shot.convertToFormat(QImage::Format_RGB32));
    }
    return shots;
}

// One page's screenshot, as above.
inline QImage chromiumScreenshot(TestSandbox &box, const std::string &browser, const std::string &page,
                                 const QString &name)
{
    return chromiumScreenshots(box, browser, {{page, name}}).front();
}

// Every element with an id gets its box (left, top, right, bottom) written into data-r.
static const char kIdBoxScript[] =
    "<script>window.addEventListener('load', function () {"
    " document.querySelectorAll('[id]').forEach(function (el) {"
    "  var r = el.getBoundingClientRect();"
    "  el.setAttribute('data-r', [r.left, r.top, r.right, r.bottom].join(','));"
    " });});</script>";

// The boxes kIdBoxScript wrote, by id.
inline std::map<std::string, std::vector<double>> boxesById(const QString &dom)
{
    std::map<std::string, std::vector<double>> rect;
    QRegularExpression re("id=\"?(\\w+)\"?[^>]*data-r=\"([^\"]*)\"");
    for (auto it = re.globalMatch(dom); it.hasNext();) {
        auto match = it.next();
        for (const QString &f : match.captured(2).split(','))
            rect[match.captured(1).toStdString()].push_back(f.toDouble());
    }
    return rect;
}
