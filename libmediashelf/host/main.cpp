// mediashelf-host: a small host of the media library (the media player itself is outside the suite).
// With no arguments it shows the library on the 240x320 screen: the media found on the phone and
// the cards, and a search line that narrows them as the user types. The command-line actions scan,
// list, search and move playlists in and out as .m3u files.
#include "mp_mylibrary.h"
#include "mp_playerengine.h"
#include "usage.h"
#include "zapplication.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

// Runs one library action per call, or shows the library in a window when no action is given. main
// checks the action's name and its number of arguments first, then builds the engine and the
// library and enters the matching branch. Playlist changes follow one pattern: load the whole
// list, change it in memory and save it whole under its name. Results go to standard output and
// messages to standard error, with exit code 1 when an action fails.
const char kUsage[] =
    "usage: mediashelf-host [ACTION]\n"
    "  (nothing)              show the library and search it on the screen\n"
    "  scan                   scan the phone and the memory cards, then list the media found\n"
    "  list                   list the media of the last scan\n"
    "  search TEXT            list the media whose names (or their Pinyin spelling) start with TEXT\n"
    "  import FILE.m3u NAME   store the playlist FILE under NAME (streams and media on the phone's\n"
    "                         storages; other entries are left out)\n"
    "  export NAME FILE.m3u   write the stored playlist NAME to FILE\n"
    "  playlists              list the stored playlists\n"
    "  add NAME FILE          add a medium to the end of the stored playlist NAME\n"
    "  remove NAME N          remove the Nth item (from 1) of the stored playlist NAME\n"
    "  -h, --help             show this text\n";

void printLines(const QStringList &lines)
{
    // The stream buffers its text and passes the rest on to stdout when it is destroyed at the end
    // of the function.
    QTextStream out(stdout);
    for (const QString &l : lines)
        out << l << '\n';
}

// What a scan could not record: the library's info file has a fixed size, and a file that does
// not fit in it is left out of the library. Empty when nothing was.
QString leftOutNote(const MP_MyLibrary &lib)
{
    // Callers test the note for emptiness to decide whether to show it. With 12 of 900 files left
    // out it begins "12 of 900 media files".
    if (lib.lastScanLeftOut() == 0)
        return QString();
    return QStringLiteral("%1 of %2 media files were left out: the library is full")
        .arg(lib.lastScanLeftOut())
        .arg(lib.lastScanFound());
}

// Runs a scan to its end on the event loop (its progress arrives on this thread); says on standard
// error how many files did not fit.
bool scan(QApplication &app, MP_MyLibrary &lib)
{
    bool done = false;
    QObject::connect(&lib, &MP_MyLibrary::refreshContinue, &app, [&](UINT8 percent) {
        if (percent >= 100)
            done = true;
    });
    lib.refreshMyLibrary();
    // Both conditions have to clear: progress must have reached 100 and the library must no longer
    // report a refresh. Either one alone could end the wait too early.
    while (!done || lib.isMyLibraryRefreshing())
        app.processEvents(QEventLoop::WaitForMoreEvents, 100);
    const QString note = leftOutNote(lib);
    if (!note.isEmpty())
        std::fprintf(stderr, "mediashelf-host: %s\n", qPrintable(note));
    return true;
}

int showLibrary(QApplication &app, MP_MyLibrary &lib)
{
    // A scan runs only when the stored library is empty. Otherwise the files left out are counted
    // separately, so that leftOutNote has figures to report on either path.
    if (lib.getAllMedia().isEmpty())
        scan(app, lib);
    else
        lib.countLeftOutOfStoredLibrary();
    // Said for a library stored full by an earlier run as much as for one this run has scanned.
    const QString note = leftOutNote(lib);
    // The item view the search narrows: every medium of the library.
    lib.setPossibleItemList(lib.getAllMedia());
    // The window has no parent, so it is deleted by hand after the event loop ends. The widgets
    // created with it as their parent go with it.
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Media library"));
    window->resize(240, 320);
    auto *layout = new QVBoxLayout(window);
    auto *search = new QLineEdit(window);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("Search"));
    auto *count = new QLabel(window);
    auto *list = new QListWidget(window);
    layout->addWidget(search);
    layout->addWidget(count);
    if (!note.isEmpty()) {
        auto *full = new QLabel(note + QLatin1Char('.'), window);
        full->setObjectName(QStringLiteral("leftOut"));
        full->setWordWrap(true);
        layout->addWidget(full);
    }
    layout->addWidget(list);
    // Each change of the text searches the whole item view again and rebuilds the list, so
    // deleting a letter brings entries back. The label shows the number of matches.
    auto refill = [&lib, list, count](const QString &text) {
        QString kind = QStringLiteral("media");
        lib.searchBy(text, kind);
        const QStringList found = lib.getSearchResult(kind);
        list->clear();
        // Only the part after the last slash is shown: /phone/Music/a.mp3 becomes a.mp3. Files of
        // the same name in different folders look alike here.
        for (const QString &path : found)
            list->addItem(path.section(QLatin1Char('/'), -1));
        count->setText(QStringLiteral("%1 media").arg(found.size()));
    };
    QObject::connect(search, &QLineEdit::textChanged, window, refill);
    // textChanged is not emitted for the empty text the field starts with, so the first filling is
    // done by hand.
    refill(QString());
    window->show();
    const int rc = app.exec();
    delete window;
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    // Help is answered before the application object exists, so it does not need a screen.
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    ZApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value(0) gives an empty string when there are no arguments, where args[0] would read past
    // the end. The empty action stands for showing the window.
    const QString action = args.value(0);
    const QStringList known = {"scan", "list", "search", "import", "export", "playlists", "add", "remove"};
    if (!action.isEmpty() && !known.contains(action))
        return Plat_usageError("mediashelf-host", std::string(action.startsWith('-') ? "unknown option " : "unknown action ") +
                                                  action.toStdString(), kUsage);
    // The count includes the action itself: "search TEXT" is 2, "remove NAME N" is 3 and "list" is
    // 1. The branches below index args[1] and args[2] without a test of their own because of this
    // check.
    const int needed = action == "search" ? 2 : QStringList{"import", "export", "add", "remove"}.contains(action) ? 3 : 1;
    if (!action.isEmpty() && args.size() != needed)
        return Plat_usageError("mediashelf-host", "wrong number of arguments for " + action.toStdString(), kUsage);

    // The library is given a pointer to the engine. Locals are destroyed in reverse order, so
    // declaring the engine first keeps it alive for as long as the library.
    MP_PlayerEngine engine;
    MP_MyLibrary lib(&engine);
    if (action.isEmpty())
        return showLibrary(app, lib);
    if (action == "scan") {
        scan(app, lib);
        printLines(lib.getAllMedia());
    } else if (action == "list") {
        printLines(lib.getAllMedia());
    } else if (action == "search") {
        // The search looks through the item view's list, so that list has to be set before
        // searchBy is called.
        lib.setPossibleItemList(lib.getAllMedia());
        QString kind = QStringLiteral("media");
        lib.searchBy(args[1], kind);
        printLines(lib.getSearchResult(kind));
    } else if (action == "playlists") {
        printLines(lib.getAllPlayLists());
    } else if (action == "import") {
        // Opening FILE once up front turns an unreadable file into an error, before anything is
        // stored under NAME.
        QFile probe(args[1]);
        if (!probe.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "mediashelf-host: cannot read %s\n", qPrintable(args[1]));
            return 1;
        }
        probe.close();
        // Entries outside the storages are reported but do not stop the import; the rest is still
        // stored, and the count printed at the end is that of the items kept.
        QStringList items = lib.loadPlayListWithoutInterfere(args[1]);
        if (lib.lastEntriesOutsideStorages() > 0)
            std::fprintf(stderr, "mediashelf-host: %d entries of %s name files outside the phone's storages and were left out\n",
                         lib.lastEntriesOutsideStorages(), qPrintable(args[1]));
        // For import the playlist's name is the second argument, args[2]. For add, remove and
        // export it is args[1].
        const int rc = lib.savePlayList(items, args[2]);
        if (rc != MP_MyLibrary::MP_SAVED) {
            std::fprintf(stderr, "mediashelf-host: the playlist %s was not stored (%d)\n", qPrintable(args[2]), rc);
            return 1;
        }
        std::printf("%d items\n", int(items.size()));
    } else if (action == "add" || action == "remove") {
        // The list has to exist already, so a mistyped name gives an error and does not create a
        // new playlist.
        if (!lib.hasPlayList(args[1])) {
            std::fprintf(stderr, "mediashelf-host: no playlist named %s\n", qPrintable(args[1]));
            return 1;
        }
        QStringList items = lib.loadPlayList(args[1]);
        if (lib.lastPlayListUnreadable()) {
            // Saving what was read (nothing) would replace the user's list.
            std::fprintf(stderr, "mediashelf-host: the playlist %s cannot be read; it was left as it is\n",
                         qPrintable(args[1]));
            return 1;
        }
        if (action == "add") {
            items << args[2];
        } else {
            bool ok = false;
            const int n = args[2].toInt(&ok);
            // N counts from 1 and must lie within the list, so an empty list has no valid N. Text
            // that is not a number is caught by ok. For the items a, b, c and N = 2, removeAt(1)
            // leaves a, c.
            if (!ok || n < 1 || n > items.size()) {
                std::fprintf(stderr, "mediashelf-host: %s has no item %s\n", qPrintable(args[1]), qPrintable(args[2]));
                return 1;
            }
            items.removeAt(n - 1);
        }
        const int rc = lib.savePlayList(items, args[1]);
        if (rc != MP_MyLibrary::MP_SAVED) {
            std::fprintf(stderr, "mediashelf-host: the playlist %s was not stored (%d)\n", qPrintable(args[1]), rc);
            return 1;
        }
        std::printf("%d items\n", int(items.size()));
    } else if (action == "export") {
        // The name and the stored list are both checked before FILE is opened, because opening it
        // with Truncate empties a file that is already there.
        if (!lib.hasPlayList(args[1])) {
            std::fprintf(stderr, "mediashelf-host: no playlist named %s\n", qPrintable(args[1]));
            return 1;
        }
        const QStringList items = lib.loadPlayList(args[1]);
        if (lib.lastPlayListUnreadable()) {
            std::fprintf(stderr, "mediashelf-host: the playlist %s cannot be read\n", qPrintable(args[1]));
            return 1;
        }
        QFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "mediashelf-host: cannot write %s\n", qPrintable(args[2]));
            return 1;
        }
        out.write("#EXTM3U\n");
        for (const QString &item : items)
            out.write(item.toUtf8() + '\n');
        // QFile buffers what is written, so a full disk may only show up at the flush. The item
        // count is printed after that has succeeded.
        if (!out.flush()) {
            std::fprintf(stderr, "mediashelf-host: cannot write %s\n", qPrintable(args[2]));
            return 1;
        }
        std::printf("%d items\n", int(items.size()));
    }
    return 0;
}
