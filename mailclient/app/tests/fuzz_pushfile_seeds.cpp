// Seeds: a notification made by xml2wbxml, a setting and a removal message, each as a whole file
// behind the push head and as a bare body.
#include "fuzzreplay.h"
#include "pushfixtures.h"

#include <QTemporaryDir>

FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    QTemporaryDir dir;
    const QByteArray emn = emnBody(dir.path(), QStringLiteral("mailat:alice@example.org"));
    if (emn.isEmpty()) {
        config.failure = "xml2wbxml (libwbxml2-utils) made no notification";
        return config;
    }
    const QByteArray setting = settingBody(QByteArray("\x0a\x00\x00\x01", 4), 25, QByteArray("\x0a\x00\x00\x02", 4), 110, "bob@example.net");
    const QByteArray removal = removalBody(QByteArray(16, '\x5a'), "check", "eve@example.com");
    const auto seed = [](char which, const QByteArray &b) { return std::string(1, which) + b.toStdString(); };
    config.seeds = {
        seed(0, pdu(kEmn, emn)),
        seed(0, pdu("application/vnd.qrtn.setting+wbxml", setting)),
        seed(0, pdu("application/vnd.qrtn.bombing+wbxml", removal)),
        seed(1, emn),
        seed(2, setting),
        seed(3, removal),
    };
    config.keepPrefix = 1;
    return config;
}
