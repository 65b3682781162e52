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

// The browser's 240x320 screenshot of the page (scroll bars hidden), the page and the picture
// written into the sandbox under that name; a null image when the browser made none.
inline QImage chromiumScreenshot(TestSandbox &box, const std::string &browser, const std::string &page,
                                 const QString &name)
{
    const QString file = box.writeFile(name + ".html", QByteArray::fromStdString(page));
    QProcess p;
    p.start(QString::fromStdString(browser),
            QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                        "--user-data-dir=" + box.path("profile"), "--window-size=240,320",
                        "--screenshot=" + box.path(name + ".png"), "file://" + file});
    if (!p.waitForFinished(180000))
        return QImage();
    QImage shot(box.path(name + ".png"));
    return shot.isNull() ? shot : shot.convertToFormat(QImage::Format_RGB32);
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
