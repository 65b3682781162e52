// What a libFuzzer build of a fuzz target adds around it (tools/fuzz.sh): the phone's folders in a
// sandbox of their own, a QApplication on the offscreen platform for targets that draw or read
// settings through Qt, and the replay's seeds written out as the fuzzer's first corpus.
#include "fuzzreplay.h"
#include "sandbox.h"
#include "ztextlookup.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives as long as the process: every input runs inside the same phone folders.
    static TestSandbox *sandbox = new TestSandbox;
    (void)sandbox;
    static QApplication *app = new QApplication(*argc, *argv);
    ZTextLookup::install(app);
    const QByteArray seedDir = qgetenv("FUZZ_WRITE_SEEDS");
    if (!seedDir.isEmpty()) {
        const FuzzReplay config = FuzzReplay_config();
        if (!config.failure.empty()) {
            std::fprintf(stderr, "fuzz: the seeds could not be made: %s\n", config.failure.c_str());
            std::exit(1);
        }
        QDir().mkpath(QString::fromLocal8Bit(seedDir));
        for (size_t i = 0; i < config.seeds.size(); ++i) {
            QFile f(QString::fromLocal8Bit(seedDir) + QStringLiteral("/seed-%1").arg(i, 4, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly)
                || f.write(config.seeds[i].data(), qint64(config.seeds[i].size())) != qint64(config.seeds[i].size())) {
                std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(f.fileName()));
                std::exit(1);
            }
        }
        std::printf("fuzz: %zu seeds written to %s\n", config.seeds.size(), seedDir.constData());
        std::exit(0);
    }
    return 0;
}
