// Timing runs of the media library for run_bench.py (built, not run by the test suite):
//   mediashelf_bench scan      scans the storages the environment names (QARNEL_DATA_PATH, ...)
//                              and prints "ms <elapsed> records <n> maxrss_kb <peak> left_out <k>"
//                              (k: files found that the full info file could not take)
//   mediashelf_bench search N  types the first letters of N generated names into the item view's
//                              search and prints "keystrokes <k> us_per_keystroke <mean>"
#include "mp_mylibrary.h"
#include "mp_playerengine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {
long maxRssKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

int scan(QCoreApplication &app)
{
    MP_PlayerEngine engine;
    MP_MyLibrary lib(&engine);
    QElapsedTimer t;
    QObject::connect(&lib, &MP_MyLibrary::refreshContinue, [&](UINT8 p) {
        if (p == 100 && !lib.isMyLibraryRefreshing())
            app.quit();
    });
    QTimer::singleShot(0, [&] {
        t.start();
        lib.refreshMyLibrary();
    });
    app.exec();
    const qint64 ms = t.elapsed();
    printf("ms %lld records %d maxrss_kb %ld left_out %u\n", (long long)ms, int(lib.getAllMedia().size()), maxRssKb(),
           unsigned(lib.lastScanLeftOut()));
    return 0;
}

int search(int n)
{
    MP_PlayerEngine engine;
    MP_MyLibrary lib(&engine);
    const QString han = QString::fromUtf8("中国人民大学北京上海广州深圳月亮代表我的心周杰伦邓丽君绿岛小夜曲");
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << QStringLiteral("/phone/Music/%1%2 track %3.mp3")
                     .arg(i % 2 ? QStringLiteral("Song") : QString())
                     .arg(han.mid((i * 7) % (han.size() - 4), 4))
                     .arg(i);
    lib.setPossibleItemList(items);
    QString type = QStringLiteral("media");
    const char *words[] = {"zhongguo", "yueliang", "song", "beijing", "xiaoyequ"};
    int keys = 0;
    QElapsedTimer t;
    t.start();
    for (const char *w : words)
        for (size_t k = 1; k <= strlen(w); ++k, ++keys) {
            lib.searchBy(QString::fromLatin1(w, int(k)), type);
            lib.getSearchResultByRange(0, 10, type);
        }
    printf("keystrokes %d us_per_keystroke %lld\n", keys, (long long)(t.nsecsElapsed() / 1000 / keys));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "scan"))
        return scan(app);
    if (argc >= 3 && !strcmp(argv[1], "search"))
        return search(atoi(argv[2]));
    fprintf(stderr, "usage: mediashelf_bench scan | search N\n");
    return 2;
}
