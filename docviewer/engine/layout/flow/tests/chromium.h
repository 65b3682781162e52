#pragma once
// Headless Chromium as the reference browser: its path, and the DOM it leaves after a page's
// load scripts ran (the tests' scripts write what they measured into attributes).
#include <QFile>
#include <QProcess>
#include <QString>

#include <string>

#include "sandbox.h"

inline std::string chromiumPath()
{
    for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (QFile::exists(p))
            return p;
    return "";
}

// The page written into the sandbox and dumped; empty when the browser did not finish.
inline QString chromiumDom(TestSandbox &box, const std::string &browser, const char *name, const std::string &html)
{
    QString file = box.writeFile(name, QByteArray::fromStdString(html));
    QProcess p;
    p.start(QString::fromStdString(browser),
            {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + box.path("profile"),
             "--virtual-time-budget=2000", "--dump-dom", "file://" + file});
    if (!p.waitForFinished(180000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
