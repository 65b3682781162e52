// The animation player: plays ".zov" packages, and takes download descriptors from other
// programs on the command line or over the QCop channel "ZovPlayer".
#include "am_launcherinterface.h"
#include "phonepath.h"
#include "qcopchannel.h"
#include "zapplication.h"
#include "zovmainwidget.h"
#include "zovsetupapi.h"
#include "zovtempfile.h"

#include <QFile>
#include <QTranslator>
#include <QUuid>

namespace {

const char kChannel[] = "ZovPlayer";
const char kPlayerUuid[] = "{1c280c0d-bbb4-4947-b1c9-afe6c6a62139}";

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
    ZApplication app(argc, argv);

    if (argc == 2) {
        // A descriptor handed over by another program: a running player takes it, otherwise
        // the launcher starts one for it.
        if (QCopChannel::isRegistered(QCString(kChannel))) {
            QByteArray data(argv[1]);
            data.append('\0');
            QCopChannel::send(QCString(kChannel), QCString("down"), data);
            return 0;
        }
        const QString args = QStringLiteral("-w ") + QFile::decodeName(argv[1]);
        AM_LauncherInterface::launchApp(QUuid(QString::fromLatin1(kPlayerUuid)), args, true);
        return 0;
    }

    QString mode, path;
    if (argc == 3) {
        mode = QString::fromLocal8Bit(argv[1]);
        path = QFile::decodeName(argv[2]);
    }
    QTranslator *translator = installTranslation(app);

    auto *mainWidget = new ZovMainWidget(nullptr, nullptr, mode, path);
    auto *channel = new QCopChannel(QCString(kChannel));
    QObject::connect(channel, &QCopChannel::received, mainWidget, &ZovMainWidget::slotChannel);
    mainWidget->show();
    const int result = app.exec();

    delete translator;
    delete channel;
    delete mainWidget;
    ZovRemovePrivateTempDir();
    return result;
}
