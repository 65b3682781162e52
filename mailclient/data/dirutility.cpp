/*
 * Finds and makes the folders of the mail store, picks the message folder for a new message, and
 * moves or copies files into place. A move only notes the new file in a shared set;
 * EMAIL_DB_makeDurable later syncs the noted files, then their folders, then the database. The set
 * and the table of folders with room are shared by the whole process, each under its own lock.
 * Most failures are passed on as an errno or recorded with DB_SetLastSystemError before 7 is
 * returned.
 */
#include "dirutility.h"

#include "accountfile.h"
#include "kelvodb.h"
#include "qarn_global.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void EMAIL_UnicodeUtility::toUnicode(unsigned short *dest, unsigned int n, const QString &s)
{
    if (!dest || n == 0)
        return;
    // One place is kept for the closing zero: with n = 33, a text of 40 units is cut to 32 and
    // dest[32] becomes 0.
    unsigned int len = std::min<unsigned int>(s.size(), n - 1);
    for (unsigned int i = 0; i < len; ++i)
        dest[i] = s[i].unicode();
    dest[len] = 0;
}

void EMAIL_UnicodeUtility::toString(QString &out, const unsigned short *src)
{
    out.clear();
    if (!src)
        return;
    // The source has to end in a zero unit, as toUnicode leaves it; nothing else bounds this loop.
    int n = 0;
    while (src[n])
        ++n;
    out = QString(reinterpret_cast<const QChar *>(src), n);
}

QString EMAIL_DirUtility::cardLocation()
{
    // Storage places are numbered from 1. The first one that is not the phone and has a name is
    // taken as the card; an empty result means no card.
    for (int i = 1; i <= QARN_Global::getPartiActNumber(); ++i)
        if (!QARN_Global::isPhone(i) && !QARN_Global::getPartiName(i).isEmpty())
            return QARN_Global::getPartiName(i);
    return QString();
}

QString EMAIL_DirUtility::location(int kind, bool inPhone)
{
    // The root comes from the environment at each call. A closing slash is cut so that the joined
    // paths do not hold two in a row.
    QString root = QString::fromLocal8Bit(std::getenv("KELVO_EXTRA_SYS_DATA_PATH")).trimmed();
    if (root.endsWith('/'))
        root.chop(1);
    switch (kind) {
    case 0:
        return root + "/vpe_email";
    case 1:
        return (inPhone ? root : cardLocation()) + "/vpe_email/data";
    case 2:
        return root + "/vpe_email/tmp";
    default:
        return root;
    }
}

// Made with mkdir, parents first; the store's folders are the user's alone.
int EMAIL_DirUtility::findOrCreateDir(const QString &path)
{
    if (QDir(path).exists())
        return 0;
    QByteArray p = QFile::encodeName(path);
    if (p.isEmpty())
        return EINVAL;
    // Each prefix that ends before a slash is made in turn, then the whole path: "/a/b" gives "/a"
    // at i = 2 and "/a/b" at i = 4. Starting at 1 keeps a leading slash from giving an empty
    // prefix.
    for (int i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/')
            continue;
        QByteArray prefix = p.left(i);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return errno ? errno : EIO;
    }
    // mkdir also reports EEXIST for a plain file of that name, so the result has to be checked to
    // be a folder.
    struct stat st;
    if (::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return errno ? errno : ENOTDIR;
    ::chmod(p.constData(), 0700);
    return 0;
}

int EMAIL_DirUtility::deleteDir(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return 0;
    return dir.removeRecursively() ? 0 : (errno ? errno : EIO);
}

int EMAIL_DirUtility::checkPath()
{
    QStringList paths{baseLocation(), dataLocation(true)};
    // The card's tree is made only with a card in place, since its path is built from the card's
    // location.
    if (isCardInserted())
        paths << dataLocation(false);
    paths << baseTmpLocation();
    for (const QString &p : paths) {
        if (findOrCreateDir(p) != 0) {
            DB_SetLastSystemError(errno);
            return 7;
        }
    }
    return 0;
}

int EMAIL_DirUtility::getMsgSaveFolder(unsigned int accountId, QString &out)
{
    EMAIL_AccountInfoFileAccess settings;
    return EMAIL_DB_findMsgSaveFolder(accountId, out, settings.isSaveMailToPhone(accountId));
}

QString EMAIL_DB_accountDir(const QString &id, bool inPhone)
{
    return EMAIL_DirUtility::dataLocation(inPhone) + "/" + id;
}

QString EMAIL_DB_accountDir(unsigned int id, bool inPhone) { return EMAIL_DB_accountDir(QString::number(id), inPhone); }

namespace {
std::mutex g_roomLock;
QHash<QString, int> g_withRoom; // account folder -> the message folder that last had room

// Entries of a folder, counted no further than limit (a full folder needs no exact count).
int countEntries(const QString &path, int limit)
{
    // A folder that cannot be opened counts as full, so the search goes on to the next one.
    DIR *d = ::opendir(QFile::encodeName(path).constData());
    if (!d)
        return limit;
    int n = 0;
    while (n < limit) {
        const dirent *e = ::readdir(d);
        if (!e)
            break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++n;
    }
    ::closedir(d);
    return n;
}
} // namespace

// Messages fill the numbered folders one after the other. The folder that last had room is
// remembered, so a store looks at one folder, not at every full one before it: filling a large
// account stays linear. Folders emptied since are used again once the last one is full.
int EMAIL_DB_findMsgSaveFolder(unsigned int accountId, QString &out, bool inPhone)
{
    const QString accountDir = EMAIL_DB_accountDir(accountId, inPhone);
    std::lock_guard<std::mutex> hold(g_roomLock);
    int first = g_withRoom.value(accountDir, 1);
    // The remembered folder may have been deleted with its account or card since; the search then
    // starts again at 1.
    if (first > 1 && !QDir(accountDir + "/" + QString::number(first)).exists())
        first = 1;
    const int count = EMAIL_DirUtility::MSG_FOLDER_COUNT;
    for (int i = 0; i < count; ++i) {
        // Goes once round all the folders from the remembered one. With first = 3 and 300 folders,
        // i = 0 gives 3, i = 297 gives 300 and i = 298 wraps to 1.
        const int n = (first - 1 + i) % count + 1;
        QString candidate = accountDir + "/" + QString::number(n);
        if (!QDir(candidate).exists()) {
            if (int err = EMAIL_DirUtility::findOrCreateDir(candidate)) {
                DB_SetLastSystemError(err);
                return 7;
            }
        } else if (countEntries(candidate, EMAIL_DirUtility::MSG_FOLDER_ENTRIES) >= EMAIL_DirUtility::MSG_FOLDER_ENTRIES) {
            continue;
        }
        g_withRoom.insert(accountDir, n);
        out = candidate;
        return 0;
    }
    // All 300 folders hold 300 entries or more, which is 90000 entries for the account in this
    // place.
    return 11;
}

namespace {
std::mutex g_unsyncedLock;
QSet<QByteArray> g_unsynced; // files moved into place and not yet synced

void noteUnsynced(const QByteArray &path)
{
    std::lock_guard<std::mutex> hold(g_unsyncedLock);
    g_unsynced.insert(path);
}

int syncPath(const QByteArray &path)
{
    // Opening for reading is enough for fsync and works for folders too, which cannot be opened
    // for writing.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}
} // namespace

int EMAIL_DB_makeDurable()
{
    QSet<QByteArray> files;
    {
        std::lock_guard<std::mutex> hold(g_unsyncedLock);
        // The set is taken over in one step, so the lock is not held during the slow syncs and
        // files moved meanwhile wait for the next call.
        files.swap(g_unsynced);
    }
    QSet<QByteArray> folders;
    int err = 0;
    QSet<QByteArray> failed;
    for (const QByteArray &f : files) {
        const int e = syncPath(f);
        // A file moved on or deleted since (its folder with it, maybe) has nothing left to keep.
        if (e == ENOENT)
            continue;
        if (e) {
            err = err ? err : e;
            failed.insert(f);
            continue;
        }
        const int slash = f.lastIndexOf('/');
        // The folder holds the file's name, so it needs a sync of its own. "/x" belongs to "/" and
        // a bare "x" to the working folder. The set makes many files in one folder cost one folder
        // sync.
        folders.insert(slash > 0 ? f.left(slash) : QByteArray(slash == 0 ? "/" : "."));
    }
    for (const QByteArray &d : folders)
        if (int e = syncPath(d))
            err = err ? err : e;
    // The rows go last, and only when files and folders went well, so that a row is not made
    // durable here ahead of the file it points to.
    if (!err && DB_IsOpen())
        if (int rc = DB_SyncDurable())
            err = rc;
    if (err) {
        std::lock_guard<std::mutex> hold(g_unsyncedLock);
        // When no single file failed, the fault lay with a folder or the database, so all the
        // files are listed again. The set also absorbs a path that was noted anew in the meantime.
        g_unsynced.unite(failed.isEmpty() ? files : failed);
    }
    return err;
}

int EMAIL_DB_moveFile(const QString &source, const QString &destination)
{
    QByteArray src = QFile::encodeName(source);
    QByteArray dst = QFile::encodeName(destination);
    if (::rename(src.constData(), dst.constData()) == 0) {
        ::chmod(dst.constData(), 0600);
        noteUnsynced(dst);
        return 0;
    }
    // Only a move across file systems is worth a copy; other errors go back with the source still
    // in place.
    if (errno != EXDEV)
        return errno;
    // Another file system: copy beside the destination, then rename over it, so the destination
    // is never half written.
    QByteArray tmp = dst + ".part";
    int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    ::unlink(tmp.constData());
    // O_EXCL refuses a name that exists, which is why a part file left by an interrupted copy is
    // unlinked first.
    int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return e;
    }
    char buf[65536];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        // write may take fewer bytes than asked, so the rest of the buffer is offered again until
        // all n are out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
        if (err)
            break;
    }
    ::close(in);
    // The data has to be on disk before the rename, or a power cut could leave the new name on an
    // incomplete file. The source is unlinked only after the rename, so a failure up to there
    // loses nothing.
    if (!err && ::fsync(out) != 0)
        err = errno;
    if (::close(out) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), dst.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        return err;
    }
    ::unlink(src.constData());
    noteUnsynced(dst); // the data is synced; the folder's new name is not yet
    return 0;
}

int EMAIL_DB_copyToTempFile(const QString &source, QString &out)
{
    QFile src(source);
    if (!src.exists()) {
        DB_SetLastSystemError(ENOENT);
        return 7;
    }
    qint64 size = src.size();
    if (!src.open(QIODevice::ReadOnly)) {
        DB_SetLastSystemError(errno ? errno : EIO);
        return 7;
    }
    // Auto-delete is off by default, so after a good copy the file outlives this object and
    // belongs to the caller, who gets its path in out.
    EMAIL_TempFile tmp;
    if (!tmp.create()) {
        DB_SetLastSystemError(tmp.getStatus());
        return 7;
    }
    QFile *dst = tmp.open();
    if (!dst) {
        DB_SetLastSystemError(tmp.getStatus());
        tmp.setAutoDelete(true);
        return 7;
    }
    QByteArray buf;
    for (qint64 copied = 0; copied < size;) {
        buf = src.read(65536);
        // An empty read before size bytes are copied means the source shrank or failed; the
        // partial copy is then deleted with tmp. An empty source skips the loop and gives an empty
        // file.
        if (buf.isEmpty() || dst->write(buf) != buf.size()) {
            tmp.setAutoDelete(true);
            DB_SetLastSystemError(errno ? errno : EIO);
            return 7;
        }
        copied += buf.size();
    }
    out = tmp.getName();
    if (tmp.close() != 0) {
        DB_SetLastSystemError(errno ? errno : EIO);
        return 7;
    }
    return 0;
}

EMAIL_TempFile::~EMAIL_TempFile()
{
    close();
    if (autoDelete)
        remove();
}

// mkstemp in the temporary folder itself, so the working folder of the process never changes.
bool EMAIL_TempFile::create()
{
    QByteArray templ = QFile::encodeName(EMAIL_DirUtility::baseTmpLocation() + "/XXXXXX");
    // mkstemp writes the chosen name into templ and creates the file at once, so the name is taken
    // even though the descriptor is closed here and open() opens it again by name.
    int fd = ::mkstemp(templ.data());
    if (fd < 0) {
        status = errno;
        name.clear();
        return false;
    }
    ::close(fd);
    name = QFile::decodeName(templ.mid(templ.lastIndexOf('/') + 1));
    return true;
}

QString EMAIL_TempFile::getName() const { return EMAIL_DirUtility::baseTmpLocation() + "/" + name; }

QFile *EMAIL_TempFile::open()
{
    // Repeated calls give the same QFile. It stays owned by this object, so callers must not
    // delete it or use it after close().
    if (file)
        return file;
    file = new QFile(getName());
    if (!file->open(QIODevice::ReadWrite)) {
        status = errno ? errno : EIO;
        delete file;
        file = nullptr;
    }
    return file;
}

int EMAIL_TempFile::close()
{
    if (!file)
        return 0;
    file->close();
    // Buffered data is written out by the close, so a write error may show only now and has to be
    // read before the object is deleted.
    bool bad = file->error() != QFileDevice::NoError;
    delete file;
    file = nullptr;
    return bad ? -1 : 0;
}

void EMAIL_TempFile::remove()
{
    if (name.isEmpty())
        return;
    QFile::remove(getName());
    // With the name cleared, a second call, such as the one from the destructor, does nothing.
    name.clear();
}
