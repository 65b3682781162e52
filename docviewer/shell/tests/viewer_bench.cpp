// The viewer's benchmark (built, not run by CTest), in one run:
//  - microseconds per screen flush (5-6-5 to the display's 18-bit bytes, turned a quarter) of a
//    whole 240x320 frame and of a typical dirty box (a 240x40 band), against Qt 5's
//    QImage::convertToFormat followed by transformed (90 degrees);
//  - listing and sorting a generated folder of 5,000 files through the explorer, against `ls -lU`
//    of it (its process start included);
//  - recording one visit into a 100-entry history with thumbnails (the list stored: fsync, then
//    rename), against SQLite in this process recording the same row in one transaction, as
//    lasting (a write-ahead log with synchronous=FULL), both with their stores open.
// Medians of repeated runs; the numbers go to standard output.
#include "bookmarks.h"
#include "explore.h"
#include "screenoutput.h"
#include "bitmap.h"
#include "pal_mem.h"
#include "url.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double medianMicros(int runs, const std::function<void()> &body)
{
    std::vector<double> t;
    for (int i = 0; i < runs; i++) {
        const auto a = Clock::now();
        body();
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Our flush of a box: turned a quarter into display order, then each pixel as three bytes.
void ourFlush(const std::vector<uint16_t> &frame, int w, int h, int bx, int by, int bw, int bh,
              std::vector<uint16_t> &turned, std::vector<uint8_t> &out)
{
    ScreenOutput_rotate(frame.data() + (size_t)by * w + bx, w, bw, bh, 1, turned.data());
    uint8_t *o = out.data();
    for (int i = 0; i < bw * bh; i++, o += 3)
        ScreenOutput_convertPixel(turned[i], o);
    (void)h;
}

int runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(120000);
    return p.exitCode();
}

void flushBench()
{
    const int w = 240, h = 320;
    std::vector<uint16_t> frame((size_t)w * h), turned((size_t)w * h);
    std::vector<uint8_t> out((size_t)w * h * 3);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = (uint16_t)(i * 2654435761u >> 7);
    const QImage image((const uchar *)frame.data(), w, h, w * 2, QImage::Format_RGB16);
    struct Box {
        const char *name;
        int x, y, w, h;
    } boxes[] = {{"full 240x320 frame", 0, 0, 240, 320}, {"dirty box 240x40", 0, 140, 240, 40}};
    for (const Box &b : boxes) {
        const double ours = medianMicros(2001, [&] { ourFlush(frame, w, h, b.x, b.y, b.w, b.h, turned, out); });
        const double qt = medianMicros(2001, [&] {
            QImage r = image.copy(b.x, b.y, b.w, b.h).convertToFormat(QImage::Format_RGB888).transformed(
                QTransform().rotate(90));
            if (r.isNull())
                std::abort();
        });
        printf("flush %-20s ours %8.1f us   Qt convertToFormat+transformed %8.1f us   ratio %.2f\n", b.name, ours,
               qt, ours / qt);
    }
}

void listingBench(const QString &root)
{
    const QString home = root + "/home", folder = home + "/many";
    QDir().mkpath(folder);
    for (int i = 0; i < 5000; i++) {
        QFile f(folder + QString("/file-%1.%2").arg((i * 7919) % 5000, 4, 10, QChar('0')).arg(i % 3 ? "pdf" : "html"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(i % 97, 'x'));
    }
    setenv("HOLLO_FSROOT", home.toLocal8Bit().constData(), 1);
    ExploreRoots *roots = nullptr;
    if (ExploreRoots_create(&roots, u"file://home/many/", 0)) {
        printf("listing: no explore roots\n");
        return;
    }
    int listed = 0;
    const double ours = medianMicros(9, [&] {
        ExploreEntry *e = nullptr;
        int n = 0, isHome = 0;
        ExploreRoots_listFolder(nullptr, roots, &e, &n, &isHome);
        Explore_sortEntries(e, n, 0);
        listed = n;
        App_freeFolderList(&e, &n);
    });
    ExploreRoots_destroy(roots);
    const double ls = medianMicros(9, [&] { runProcess("ls", {"-lU", folder}); });
    printf("listing %d files and sorting by name: ours %8.2f ms   ls -lU %8.2f ms   ratio %.2f\n", listed,
           ours / 1000, ls / 1000, ours / ls);
}

Bitmap *thumbnail(uint32_t seed)
{
    Bitmap *b = nullptr;
    if (Bitmap_create(&b, 32, 32, 2, 0x10000))
        return nullptr;
    for (int i = 0; i < 32 * 32 * 2; i++)
        b->pixels[i] = (uint8_t)(seed + i * 31);
    return b;
}

void historyBench(const QString &root)
{
    setenv("HOLLO_DIRECTORY", root.toLocal8Bit().constData(), 1);
    BookmarkList *list = BookmarkList_create(nullptr, u"hollo_dir/history/hist", 5);
    if (!list) {
        printf("history: no list\n");
        return;
    }
    auto addOne = [&](int i) {
        const std::u16string text = u"http://example.com/page/" + QString::number(i).toStdU16String();
        Url *u = Url_fromString(text.c_str());
        BookmarkEntry *e = nullptr;
        BookmarkList_add(list, &e, u, u"A visited page", thumbnail((uint32_t)i), 0);
        BookmarkEntry_release(e);
        Url_destroy(u);
    };
    for (int i = 0; i < 100; i++)
        addOne(i);
    BookmarkList_store(list);
    int next = 100;
    const double ours = medianMicros(21, [&] {
        addOne(next++);
        BookmarkList_trimToCount(list, 100, 100);
        BookmarkList_store(list);
    });
    BookmarkList_destroy(list);
    // The same row in SQLite, in this process with the database open (as the list is): a 100-row
    // table with 2 KB thumbnails, one insert and one delete in a transaction. Its write-ahead log
    // with synchronous=FULL makes a commit as lasting as the list's (one file synced, then
    // renamed into place), with the fewest syncs SQLite offers for that.
    const QByteArray db = QFile::encodeName(root + "/hist.db");
    sqlite3 *h = nullptr;
    if (sqlite3_open(db.constData(), &h) != SQLITE_OK) {
        printf("history: sqlite cannot open %s\n", db.constData());
        sqlite3_close(h);
        return;
    }
    sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                    "CREATE TABLE h(url TEXT, title TEXT, visited INTEGER, thumb BLOB);", nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; i++)
        sqlite3_exec(h, QString("INSERT INTO h VALUES('http://example.com/page/%1','A visited page',%1,"
                                "randomblob(2048));").arg(i).toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr, *trim = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO h VALUES(?, 'A visited page', ?, randomblob(2048))", -1, &insert, nullptr);
    sqlite3_prepare_v2(h, "DELETE FROM h WHERE rowid=(SELECT min(rowid) FROM h)", -1, &trim, nullptr);
    int row = 100;
    const double sqlite = medianMicros(21, [&] {
        const QByteArray url = "http://example.com/page/" + QByteArray::number(row);
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, url.constData(), url.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, row++);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_step(trim);
        sqlite3_reset(trim);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    });
    sqlite3_finalize(insert);
    sqlite3_finalize(trim);
    sqlite3_close(h);
    printf("recording a visit into a 100-entry history: ours %8.2f ms   SQLite in-process (WAL, synchronous=FULL) "
           "%8.2f ms   ratio %.2f\n",
           ours / 1000, sqlite / 1000, ours / sqlite);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    flushBench();
    listingBench(dir.path());
    historyBench(dir.path());
    return 0;
}
