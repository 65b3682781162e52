#pragma once
// Headless Chromium as the reference browser: its path, and the DOM it leaves after a page's
// load scripts ran (the tests' scripts write what they measured into attributes).
#include <QFile>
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
