// The animation player: plays ".zov" packages, and takes download descriptors from other
// programs on the command line or over the QCop channel "ZovPlayer".
#include "am_launcherinterface.h"
#include "phonepath.h"
#include "qcopchannel.h"
#include "zapplication.h"
#include "zovmainwidget.h"
#include "setup_api.h"
#include "usage.h"
#include "zovtempfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTranslator>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kChannel[] = "ZovPlayer";
const char kUsage[] =
    "usage: zovplayer [-d FILE | -w FILE | DESCRIPTOR]\n"
    "  (nothing)    show the list of saved animations\n"
    "  -d FILE      play the animation package FILE\n"
    "  -w FILE      start the download that the descriptor FILE names\n"
    "  DESCRIPTOR   hand a download descriptor to the running player (or start one for it)\n"
    "  -h, --help   show this text\n";
const char kPlayerUuid[] = "{1c280c0d-bbb4-4947-b1c9-afe6c6a62139}";

// Returns null when the language has no translation file here or the file does not load; the texts
// then stay as written in the source. Otherwise the caller owns the translator and must delete it.
QTranslator *installTranslation(QApplication &app)
{
    QString language;
    SETUP_API::getLanguage(language);
    QString file;
    if (language == QLatin1String("zh-cn") || language == QLatin1String("auto-lang"))
        file = QStringLiteral("ZovPlayer_cn.qm");
    else if (language == QLatin1String("zh-hk"))
        file = QStringLiteral("ZovPlayer_hk.qm");
    if (file.isEmpty())
        return nullptr;
    auto *translator = new QTranslator;
    if (!translator->load(file, Plat_fixedPath("/usr/data_resource/preloadapps/qtapps/zovplayer/"))) {
        delete translator;
        return nullptr;
    }
    app.installTranslator(translator);
    return translator;
}

} // namespace

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    // The checks below have to come after this line, since they count the player's own arguments:
    // "zovplayer -d a.zov -style fusion" starts with argc 5 and goes on with 3.
    ZApplication app(argc, argv);  // takes Qt's own options out of argv

    if (argc > 3)
        return Plat_usageError("zovplayer", "too many arguments", kUsage);
    // Tested before the general dash check, which would otherwise report a lone "-d" or "-w" as an
    // unknown option.
    if (argc == 2 && (std::strcmp(argv[1], "-d") == 0 || std::strcmp(argv[1], "-w") == 0))
        return Plat_usageError("zovplayer", std::string("option ") + argv[1] + " needs a FILE", kUsage);
    if (argc == 2 && argv[1][0] == '-')
        return Plat_usageError("zovplayer", std::string("unknown option ") + argv[1], kUsage);
    if (argc == 3 && std::strcmp(argv[1], "-d") != 0 && std::strcmp(argv[1], "-w") != 0)
        return Plat_usageError("zovplayer", std::string("unknown option ") + argv[1], kUsage);

    // Options have been turned away above, so a single argument can only be a descriptor path.
    if (argc == 2) {
        if (!QFileInfo(QFile::decodeName(argv[1])).isFile()) {
            std::fprintf(stderr, "zovplayer: %s: no such file\n", argv[1]);
            return 1;
        }
        // A descriptor handed over by another program: a running player takes it, otherwise
        // the launcher starts one for it.
        if (QCopChannel::isRegistered(QCString(kChannel))) {
            // The terminating zero travels as part of the message: "a.dsc" is sent as 6 bytes.
            QByteArray data(argv[1]);
            data.append('\0');
            QCopChannel::send(QCString(kChannel), QCString("down"), data);
            return 0;
        }
        // The started player gets the "-w" form, which names the download directly instead of
        // asking for another hand-over.
        const QString args = QStringLiteral("-w ") + QFile::decodeName(argv[1]);
        AM_LauncherInterface::launchApp(QUuid(QString::fromLatin1(kPlayerUuid)), args, true);
        return 0;
    }

    // Both stay empty when the player is started without arguments.
    QString mode, path;
    if (argc == 3) {
        mode = QString::fromLocal8Bit(argv[1]);
        path = QFile::decodeName(argv[2]);
    }
    // Installed before the main widget is built, so that texts translated during its construction
    // already find the translator.
    QTranslator *translator = installTranslation(app);

    auto *mainWidget = new ZovMainWidget(nullptr, nullptr, mode, path);
    // Connected before the event loop starts, so a descriptor that arrives once it runs reaches
    // the widget's slot.
    auto *channel = new QCopChannel(QCString(kChannel));
    QObject::connect(channel, &QCopChannel::received, mainWidget, &ZovMainWidget::slotChannel);
    mainWidget->show();
    const int result = app.exec();

    // These objects have no parent and are deleted by hand while app still exists, as Qt requires
    // for widgets. The channel goes before the widget it delivers to, and the temporary folder
    // last.
    delete translator;
    delete channel;
    delete mainWidget;
    ZovRemovePrivateTempDir();
    return result;
}
