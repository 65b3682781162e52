/*
 * Drives the stream layer end to end: URL text is parsed, resolved to a path or a loader, opened
 * as a stream, then read, written, seeked and queried. The file tests run in a sandbox whose
 * folders reach the resolver through environment variables, set before each test and restored
 * after it. Buffers are borrowed: a read lends a pointer until UrlStream_consume, and a write
 * buffer is lent until UrlStream_commitWrite, so the order of these calls matters throughout.
 * Later tests cover memory streams, parts served from a container, and the MIME lookup tables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "localfile.h"
#include "mime.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "urlstream.h"
#include "web_peer.h"
#include "ustring.h"

namespace {

// Local file URLs resolve into folders of the sandbox.
class LocalFiles : public SandboxedTest {
protected:
    // The data and home paths are real host paths, as setenv, stat and fopen need them, while
    // put() takes names relative to the sandbox's data folder.
    std::string data, ro, home;
    // The variables are saved before they are changed, or TearDown would restore the test's own
    // values. Clearing the last two gives a known start: resource then falls back to the data
    // folder and home to the file system root.
    void SetUp() override
    {
        data = sandbox.path("/data").toStdString();
        home = sandbox.path("/home").toStdString();
        mkdir(data.c_str(), 0755);
        mkdir(home.c_str(), 0755);
        saved("HOLLO_DIRECTORY");
        saved("HOLLO_DIRECTORY_RO");
        saved("HOLLO_FSROOT");
        setenv("HOLLO_DIRECTORY", data.c_str(), 1);
        unsetenv("HOLLO_DIRECTORY_RO");
        unsetenv("HOLLO_FSROOT");
    }
    // A variable that was absent is unset again rather than set to an empty string, because getenv
    // tells those two states apart.
    void TearDown() override
    {
        for (auto &kv : env)
            if (kv.second.first)
                setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
            else
                unsetenv(kv.first.c_str());
    }
    // Keeps presence apart from the value, so a variable that was set but empty comes back as
    // empty. The text is copied at once because a later setenv may invalidate the pointer from
    // getenv.
    void saved(const char *name)
    {
        const char *v = getenv(name);
        env[name] = {v != nullptr, v ? v : ""};
    }
    // Passing the size explicitly keeps zero bytes inside the content.
    void put(const std::string &rel, const std::string &bytes)
    {
        sandbox.writeFile(QString::fromStdString("/data/" + rel), QByteArray(bytes.data(), (int)bytes.size()));
    }
    // A file that cannot be opened gives an empty string, the same as an empty file, so only a
    // non-empty expectation proves that the file exists.
    std::string slurp(const std::string &path)
    {
        FILE *f = fopen(path.c_str(), "rb");
        std::string s;
        char buf[4096];
        size_t n;
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        if (f)
            fclose(f);
        return s;
    }
    // The URL is destroyed before the stream is handed back, so every test using this helper also
    // relies on the stream working without the caller's Url. The returned flags are dropped.
    int open(const char16_t *url, int mode, UrlStream **s)
    {
        Url *u = Url_fromString(url);
        uint32_t flags = 0;
        int rc = Url_openStream(u, mode, s, &flags, nullptr);
        Url_destroy(u);
        return rc;
    }
    // Reads until a read lends zero bytes. A read may lend more than was asked for, since
    // leftovers in the buffer come back whole, so at most one block is consumed per turn and the
    // rest is lent again next time.
    std::string readAll(UrlStream *s, size_t block = 4096)
    {
        std::string out;
        for (;;) {
            const uint8_t *d;
            size_t n;
            EXPECT_EQ(UrlStream_read(s, block, &d, &n), 0);
            if (!n)
                break;
            size_t take = n < block ? n : block;
            out.append((const char *)d, take);
            EXPECT_EQ(UrlStream_consume(s, take), 0);
        }
        // The final empty read is given back too, so that the caller can go on to seek, read or
        // close.
        UrlStream_consume(s, 0);
        return out;
    }
    // Maps each variable name to whether it was set and what it held.
    std::map<std::string, std::pair<bool, std::string>> env;
};

// A refused URL leaves p null and gives an empty string, with the reason in rc. The path is
// converted after the URL is destroyed, so it must not point into the URL.
std::string localPath(const char16_t *url, int *rc)
{
    Url *u = Url_fromString(url);
    char16_t *p = nullptr;
    *rc = Url_toLocalPath(u, &p, nullptr);
    Url_destroy(u);
    return p ? utf8Free(p) : "";
}

} // namespace

TEST_F(LocalFiles, HostsMapOntoTheirFolders)
{
    struct Case {
        const char16_t *url;
        int rc;
        std::string path;
    } cases[] = {
        {u"file://localhost/a/b.txt", 0, data + "/a/b.txt"},
        {u"file:///a%20b.txt", 0, data + "/a b.txt"},
        {u"file://resource/r.css", 0, data + "/r.css"},
        {u"file://home/x", 0, "/x"},
        {u"file://root/etc/hosts", 0, "/etc/hosts"},
        {u"file://Home/x", LOCALFILE_ERR_BAD_HOST, ""},
        {u"file://elsewhere/x", LOCALFILE_ERR_BAD_HOST, ""},
        {u"file:/x", LOCALFILE_ERR_INCOMPLETE, ""},
        {u"file://localhost/a/./b//c", 0, data + "/a/b/c"},
    };
    for (const Case &c : cases) {
        int rc;
        std::string p = localPath(c.url, &rc);
        EXPECT_EQ(rc, c.rc) << utf8(c.url);
        EXPECT_EQ(p, c.path) << utf8(c.url);
    }
    // The overrides take effect on the next lookup: resource moves from data to data/ro, and home
    // from the root to the home folder. The ro folder is never created, as only the path is
    // computed.
    setenv("HOLLO_DIRECTORY_RO", (data + "/ro").c_str(), 1);
    setenv("HOLLO_FSROOT", home.c_str(), 1);
    int rc;
    EXPECT_EQ(localPath(u"file://resource/r.css", &rc), data + "/ro/r.css");
    EXPECT_EQ(localPath(u"file://home/x", &rc), home + "/x");
}

// A file URL may not climb out of the folder its host names, however the climb is written.
TEST_F(LocalFiles, EscapesAreRefused)
{
    // The secret lies one level above the data folder, so a climb that worked would find a real
    // file. The inside file does the same for the %00 case, where a path cut at the zero byte
    // would open it.
    put("inside.txt", "in");
    sandbox.writeFile("/secret.txt", "top secret");
    // The last attempt would stay below the root even after the climb, yet it is refused as well:
    // the parent step itself is rejected, not just the place it leads to.
    const char16_t *attempts[] = {
        u"file://localhost/../secret.txt",
        u"file://localhost/a/../../secret.txt",
        u"file://localhost/%2e%2e/secret.txt",
        u"file://localhost/%2E%2E%2Fsecret.txt",
        u"file://localhost/..\\secret.txt",
        u"file://localhost/inside.txt%00.html",
        u"file://home/../etc/passwd",
        u"file://root/tmp/../etc/passwd",
    };
    for (const char16_t *a : attempts) {
        UrlStream *s = nullptr;
        EXPECT_EQ(open(a, URLSTREAM_READ, &s), URLSTREAM_ERR_OPEN) << utf8(a);
        EXPECT_EQ(s, nullptr);
    }
    // An ordinary open in the same folder must work, which shows that the refusals above are not
    // caused by a broken setup.
    UrlStream *s = nullptr;
    ASSERT_EQ(open(u"file://localhost/inside.txt", URLSTREAM_READ, &s), 0);
    EXPECT_EQ(readAll(s), "in");
    UrlStream_close(s);
}

TEST_F(LocalFiles, OpenModesAndErrors)
{
    put("f.txt", "0123456789");
    mkdir((data + "/dir").c_str(), 0755);
    // Mode 8 wants a directory and fails on a regular file, while mode 1 wants a file and fails on
    // a directory. The about:Blank row fails because of its capital letter; about:blank opens in a
    // later test.
    struct Case {
        const char16_t *url;
        int mode, rc;
    } cases[] = {
        {u"file://localhost/f.txt", 0, URLSTREAM_ERR_UNSUPPORTED},
        {u"file://localhost/f.txt", 6, URLSTREAM_ERR_UNSUPPORTED},
        {u"file://localhost/f.txt", 7, URLSTREAM_ERR_UNSUPPORTED},
        {u"file://localhost/f.txt", 9, URLSTREAM_ERR_UNSUPPORTED},
        {u"file://localhost/f.txt", 0x101, URLSTREAM_ERR_UNSUPPORTED},
        {u"file://localhost/f.txt", 8, LOCALFILE_ERR_NOT_DIR},
        {u"file://localhost/dir", 1, LOCALFILE_ERR_IS_DIR},
        {u"file://localhost/missing", 1, URLSTREAM_ERR_OPEN},
        {u"http://example.com/", 1, URLSTREAM_ERR_NO_LOADER},
        {u"file:x", 1, URLSTREAM_ERR_INCOMPLETE},
        {u"about:Blank", 1, URLSTREAM_ERR_OPEN},
        {u"ftp://h/x", 1, URLSTREAM_ERR_NO_LOADER},
        {u"relative/x", 1, URLSTREAM_ERR_INCOMPLETE},
    };
    for (const Case &c : cases) {
        // Starts as a non-null dummy, so the check below proves that a failed open itself writes
        // null. The dummy must never be dereferenced.
        UrlStream *s = reinterpret_cast<UrlStream *>(1);
        EXPECT_EQ(open(c.url, c.mode, &s), c.rc) << utf8(c.url) << " mode " << c.mode;
        EXPECT_EQ(s, nullptr);
    }
}

TEST_F(LocalFiles, ReadingHandsOutBufferedBytes)
{
    // At 10000 bytes the file is larger than the 4096 a single read may request, so reading it
    // whole needs several refills. The changing letters expose most wrong offsets.
    std::string content;
    for (int i = 0; i < 10000; i++)
        content += (char)('a' + i % 26);
    put("big.txt", content);
    UrlStream *s = nullptr;
    ASSERT_EQ(open(u"file://localhost/big.txt", URLSTREAM_READ, &s), 0);
    const uint8_t *d;
    size_t n;
    // One byte over the 4096 limit. The refused read lends nothing, so the next one may follow
    // without a consume.
    EXPECT_EQ(UrlStream_read(s, 4097, &d, &n), URLSTREAM_ERR_TOO_BIG);
    ASSERT_EQ(UrlStream_read(s, 100, &d, &n), 0);
    EXPECT_EQ(n, 100u);
    // While the 100 bytes are on loan, both another read and tell are refused. Consuming only 10
    // still ends the whole loan, which is why the second consume fails.
    EXPECT_EQ(UrlStream_read(s, 100, &d, &n), URLSTREAM_ERR_OUTSTANDING);
    EXPECT_EQ(UrlStream_tell(s, nullptr), URLSTREAM_ERR_OUTSTANDING);
    EXPECT_EQ(UrlStream_consume(s, 10), 0);
    EXPECT_EQ(UrlStream_consume(s, 10), URLSTREAM_ERR_NOT_OUTSTANDING);
    // The 90 unread bytes stay buffered and come back even when less is asked for.
    ASSERT_EQ(UrlStream_read(s, 5, &d, &n), 0);
    EXPECT_EQ(n, 90u);
    EXPECT_EQ(std::string((const char *)d, 3), content.substr(10, 3));
    EXPECT_EQ(UrlStream_consume(s, 90), 0);
    uint64_t pos = 0;
    // The position is the sum of what was consumed, 10 + 90.
    EXPECT_EQ(UrlStream_tell(s, &pos), 0);
    EXPECT_EQ(pos, 100u);
    // Seeking back inside the buffer, then far ahead.
    EXPECT_EQ(UrlStream_seek(s, 50), 0);
    ASSERT_EQ(UrlStream_read(s, 10, &d, &n), 0);
    EXPECT_EQ(std::string((const char *)d, 10), content.substr(50, 10));
    UrlStream_consume(s, 10);
    // Only ten bytes lie beyond 9990, so this also checks a short final read.
    EXPECT_EQ(UrlStream_seek(s, 9990), 0);
    EXPECT_EQ(readAll(s), content.substr(9990));
    // 0x80000000 is 2^31, one more than a signed 32-bit offset can hold. The refused seek leaves
    // the stream usable.
    EXPECT_EQ(UrlStream_seek(s, 0x80000000ull), URLSTREAM_ERR_SEEK);
    EXPECT_EQ(UrlStream_seek(s, 0), 0);
    EXPECT_EQ(readAll(s, 1000), content);

    // The type of the output depends on the query code: size and MIME type come back as pointers,
    // while the kind is written straight into the integer.
    const uint64_t *size = nullptr;
    ASSERT_EQ(UrlStream_query(s, URLSTREAM_QUERY_SIZE_ALT, &size), 0);
    EXPECT_EQ(*size, 10000u);
    const char16_t *type = nullptr;
    ASSERT_EQ(UrlStream_query(s, URLSTREAM_QUERY_MIME, &type), 0);
    EXPECT_EQ(utf8(type), "text/plain");
    int32_t kind = 0;
    ASSERT_EQ(UrlStream_query(s, URLSTREAM_QUERY_KIND, &kind), 0);
    EXPECT_EQ(kind, 25);
    EXPECT_EQ(UrlStream_query(s, 99, &kind), URLSTREAM_ERR_QUERY);
    EXPECT_EQ(UrlStream_control(s, 1, 0), URLSTREAM_ERR_CONTROL);
    uint8_t *w;
    EXPECT_EQ(UrlStream_getWriteBuffer(s, 10, &w, &n), URLSTREAM_ERR_WRONG_MODE);
    // This read is left on loan on purpose so that close has something to report. The stream is
    // gone afterwards despite the error code, so s must not be used again.
    ASSERT_EQ(UrlStream_read(s, 10, &d, &n), 0);
    EXPECT_EQ(UrlStream_close(s), URLSTREAM_ERR_OUTSTANDING); // still freed
}

TEST_F(LocalFiles, ReadAheadAndMapping)
{
    // The odd byte lies well past the first 4096, so finding it through the map shows that the map
    // starts at the beginning of the file and not at the read position.
    std::string content(20000, 'x');
    content[12345] = 'y';
    put("ra.bin", content);
    UrlStream *s = nullptr;
    ASSERT_EQ(open(u"file://localhost/ra.bin", URLSTREAM_READ | URLSTREAM_READ_AHEAD, &s), 0);
    const uint8_t *d;
    size_t n;
    ASSERT_EQ(UrlStream_read(s, 16, &d, &n), 0);
    EXPECT_EQ(n, 4096u) << "nothing was buffered, so 4096 bytes more than that";
    EXPECT_EQ((uintptr_t)d % 4, 0u);
    UrlStream_consume(s, 3);
    // Three of the 4096 buffered bytes are consumed, leaving 4093, so this request cannot be met
    // without a refill.
    ASSERT_EQ(UrlStream_read(s, 4096, &d, &n), 0);
    EXPECT_EQ((uintptr_t)d % 4, 3u); // the read position keeps its place in the word
    UrlStream_consume(s, n);
    const void *map;
    uint64_t size;
    ASSERT_EQ(UrlStream_mapWhole(s, &map, &size), 0);
    EXPECT_EQ(size, content.size());
    // The map is examined before the stream is closed.
    EXPECT_EQ(((const char *)map)[12345], 'y');
    UrlStream_close(s);
    // The blank page has no file behind it, so mapping is refused, yet it reads as an empty HTML
    // document.
    Url *u = Url_fromString(u"about:blank");
    uint32_t flags;
    ASSERT_EQ(Url_openStream(u, URLSTREAM_READ, &s, &flags, nullptr), 0);
    EXPECT_EQ(UrlStream_mapWhole(s, &map, &size), URLSTREAM_ERR_UNSUPPORTED);
    const char16_t *type = nullptr;
    UrlStream_query(s, URLSTREAM_QUERY_MIME, &type);
    EXPECT_EQ(utf8(type), "text/html");
    EXPECT_EQ(readAll(s), "");
    UrlStream_close(s);
    Url_destroy(u);
}

TEST_F(LocalFiles, WritingAppendingAndPermissions)
{
    UrlStream *s = nullptr;
    ASSERT_EQ(open(u"file://localhost/new.txt", URLSTREAM_CREATE, &s), 0);
    uint8_t *w;
    size_t room;
    // The 10 is a minimum: room may be larger, and commitWrite later tells how many bytes were
    // really used.
    ASSERT_EQ(UrlStream_getWriteBuffer(s, 10, &w, &room), 0);
    EXPECT_EQ((uintptr_t)w % 4, 0u);
    EXPECT_GE(room, 10u);
    uint8_t *again;
    size_t againRoom;
    EXPECT_EQ(UrlStream_getWriteBuffer(s, 10, &again, &againRoom), URLSTREAM_ERR_OUTSTANDING);
    memcpy(w, "0123456789", 10);
    ASSERT_EQ(UrlStream_commitWrite(s, 10), 0);
    EXPECT_EQ(UrlStream_commitWrite(s, 1), URLSTREAM_ERR_NOT_OUTSTANDING);
    // Asking for a full buffer writes the pending bytes out first.
    ASSERT_EQ(UrlStream_getWriteBuffer(s, 4096, &w, &room), 0);
    // The stream is still open here, so these ten bytes can only be on disk because the request
    // for a full buffer wrote them out.
    EXPECT_EQ(slurp(data + "/new.txt"), "0123456789");
    memcpy(w, "abc", 3);
    UrlStream_commitWrite(s, 3);
    // The pointer must be aligned to four although 13 bytes have been committed by now, and 13 is
    // not a multiple of four.
    ASSERT_EQ(UrlStream_getWriteBuffer(s, 2, &w, &room), 0);
    EXPECT_EQ((uintptr_t)w % 4, 0u);
    memcpy(w, "de", 2);
    UrlStream_commitWrite(s, 2);
    uint64_t pos;
    // 10 + 3 + 2 committed bytes give 15, counted before close has run.
    ASSERT_EQ(UrlStream_tell(s, &pos), 0);
    EXPECT_EQ(pos, 15u);
    const uint8_t *d;
    size_t n;
    EXPECT_EQ(UrlStream_read(s, 1, &d, &n), URLSTREAM_ERR_WRONG_MODE);
    // Close may still have bytes to write, so its result is checked before the file is compared.
    ASSERT_EQ(UrlStream_close(s), 0);
    EXPECT_EQ(slurp(data + "/new.txt"), "0123456789abcde");
    struct stat st;
    ASSERT_EQ(stat((data + "/new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "new files never get execute bits";
    // Group and others get no write permission.
    EXPECT_EQ(st.st_mode & 0022, 0u);

    // Appending starts at the end of the existing 15 bytes, so the new byte lands after them.
    ASSERT_EQ(open(u"file://localhost/new.txt", URLSTREAM_APPEND, &s), 0);
    ASSERT_EQ(UrlStream_tell(s, &pos), 0);
    EXPECT_EQ(pos, 15u);
    UrlStream_getWriteBuffer(s, 1, &w, &room);
    *w = '!';
    UrlStream_commitWrite(s, 1);
    UrlStream_close(s);
    EXPECT_EQ(slurp(data + "/new.txt"), "0123456789abcde!");

    // Append mode creates a missing file and starts at 0.
    ASSERT_EQ(open(u"file://localhost/fresh.txt", URLSTREAM_APPEND, &s), 0);
    ASSERT_EQ(UrlStream_tell(s, &pos), 0);
    EXPECT_EQ(pos, 0u);
    UrlStream_close(s);

    // Goes one layer down, where a native path is taken instead of a URL. The private flag must
    // give exactly 0600, whereas the ordinary file above only had certain bits ruled out.
    LocalFile *f = nullptr;
    std::u16string priv = widen(data + "/cookies.dat");
    ASSERT_EQ(LocalFile_open(nullptr, &f, priv.c_str(), LOCALFILE_CREATE | LOCALFILE_PRIVATE), 0);
    LocalFile_close(f);
    ASSERT_EQ(stat((data + "/cookies.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LocalFiles, DirectoriesAndResourceOperations)
{
    put("d/one.txt", "1");
    put("d/two.txt", "22");
    UrlStream *s = nullptr;
    ASSERT_EQ(open(u"file://localhost/d", URLSTREAM_DIRECTORY, &s), 0);
    std::set<std::string> names;
    const char16_t *name;
    // The end is a successful call with a null name. An error stops the loop too, and the
    // comparison then catches the incomplete list. A set is used because directory order is not
    // fixed, and the exact match shows that the dot entries are left out.
    while (UrlStream_readDirEntry(s, &name) == 0 && name)
        names.insert(utf8(name));
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.txt"}));
    const int64_t *mtime = nullptr;
    ASSERT_EQ(UrlStream_query(s, URLSTREAM_QUERY_MTIME, &mtime), 0);
    EXPECT_GT(*mtime, 0);
    const uint8_t *d;
    size_t n;
    EXPECT_EQ(UrlStream_read(s, 1, &d, &n), URLSTREAM_ERR_WRONG_MODE);
    UrlStream_close(s);

    Url *one = Url_fromString(u"file://localhost/d/one.txt");
    Url *copy = Url_fromString(u"file://localhost/d/copy.txt");
    Url *moved = Url_fromString(u"file://localhost/d/moved.txt");
    Url *deep = Url_fromString(u"file://localhost/x/y/z/file.txt");
    Url *blocked = Url_fromString(u"file://localhost/d/one.txt/sub/file");
    // These steps build on each other: copy is made, renamed to moved, then deleted. Each repeated
    // or later operation finds its source gone and must report its own error code for rename,
    // remove or copy.
    EXPECT_EQ(Url_copyResource(nullptr, one, copy), 0);
    EXPECT_EQ(slurp(data + "/d/copy.txt"), "1");
    EXPECT_EQ(Url_rename(nullptr, copy, moved), 0);
    EXPECT_EQ(slurp(data + "/d/moved.txt"), "1");
    EXPECT_EQ(Url_rename(nullptr, copy, moved), LOCALFILE_ERR_RENAME);
    EXPECT_EQ(Url_delete(nullptr, moved), 0);
    EXPECT_EQ(Url_delete(nullptr, moved), LOCALFILE_ERR_REMOVE);
    EXPECT_EQ(Url_copyResource(nullptr, moved, copy), LOCALFILE_ERR_COPY);
    // The last segment counts as a file name, so x, y and z are created but file.txt is not.
    EXPECT_EQ(Url_makeDirectory(deep, nullptr), 0);
    struct stat st;
    EXPECT_EQ(stat((data + "/x/y/z").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((data + "/x/y/z/file.txt").c_str(), &st), 0);
    // Here one.txt is a regular file, so no folder can be made below it.
    EXPECT_EQ(Url_makeDirectory(blocked, nullptr), LOCALFILE_ERR_NOT_DIR);
    // Folder names are written in the same encoding as file names, so the file opens afterwards.
    Url *accented = Url_fromString(u"file://localhost/caf\u00e9/\u4e2d/f.txt");
    ASSERT_EQ(Url_makeDirectory(accented, nullptr), 0);
    // U+00E9 becomes the bytes c3 a9 and U+4E2D becomes e4 b8 ad, so looking up the raw UTF-8 name
    // shows how the folders were written.
    EXPECT_EQ(stat((data + "/caf\xc3\xa9/\xe4\xb8\xad").c_str(), &st), 0);
    UrlStream *w = nullptr;
    uint32_t wflags;
    ASSERT_EQ(Url_openStream(accented, URLSTREAM_CREATE, &w, &wflags, nullptr), 0);
    UrlStream_close(w);
    Url_destroy(accented);
    int answer = 0;
    EXPECT_EQ(Url_queryLoader(nullptr, one, 3, &answer), URLSTREAM_ERR_QUERY);
    // Operations on resources look for a loader just as opening does, and http has none here.
    Url *web = Url_fromString(u"http://h/x");
    EXPECT_EQ(Url_delete(nullptr, web), URLSTREAM_ERR_NO_LOADER);
    for (Url *u : {one, copy, moved, deep, blocked, web})
        Url_destroy(u);
}

// Temporary files are made exclusively, private to their owner, under names nobody can guess.
TEST_F(LocalFiles, TemporaryFilesAreExclusiveAndPrivate)
{
    std::set<std::string> names;
    for (int i = 0; i < 20; i++) {
        Url *u = nullptr;
        ASSERT_EQ(UrlLayer_createTempFile(nullptr, u"tmp", u"dl", &u), LOCALFILE_ERR_OPEN)
            << "a missing folder is an error";
        (void)u;
        break;
    }
    // The target folder has to exist first, since creating a temporary file does not create it.
    mkdir((data + "/tmp").c_str(), 0700);
    for (int i = 0; i < 20; i++) {
        Url *u = nullptr;
        ASSERT_EQ(UrlLayer_createTempFile(nullptr, u"tmp", u"dl", &u), 0);
        int rc;
        char16_t *p = nullptr;
        ASSERT_EQ(rc = Url_toLocalPath(u, &p, nullptr), 0);
        std::string path = utf8Free(p);
        // Every file shares the prefix dl, and a set drops duplicates, so 20 entries at the end
        // mean that no name was handed out twice.
        names.insert(path);
        struct stat st;
        // The file already exists and is empty when the call returns; it does not merely reserve a
        // name.
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_NE(path.find("/tmp/dl"), std::string::npos);
        Url_destroy(u);
    }
    EXPECT_EQ(names.size(), 20u);
}

TEST_F(LocalFiles, LocalFileLayer)
{
    put("l.txt", "hello");
    std::u16string p = widen(data + "/l.txt");
    LocalFile *f = nullptr;
    ASSERT_EQ(LocalFile_open(nullptr, &f, p.c_str(), LOCALFILE_READ), 0);
    char buf[16];
    // The count works both ways: it holds the room on entry and the bytes read on return, so it
    // must be set again before each read.
    size_t n = sizeof buf;
    ASSERT_EQ(LocalFile_read(f, buf, &n), 0);
    EXPECT_EQ(std::string(buf, n), "hello");
    n = 4;
    // Reading at the end of the file succeeds with a count of zero and is not an error.
    ASSERT_EQ(LocalFile_read(f, buf, &n), 0);
    EXPECT_EQ(n, 0u);
    // Offsets from 2^31 upwards and negative ones are refused, and the handle stays usable for the
    // seek that follows.
    EXPECT_EQ(LocalFile_seek(f, (int64_t)1 << 31), LOCALFILE_ERR_SEEK);
    EXPECT_EQ(LocalFile_seek(f, -1), LOCALFILE_ERR_SEEK);
    ASSERT_EQ(LocalFile_seek(f, 1), 0);
    // Two bytes from offset 1 of hello are "el".
    n = 2;
    LocalFile_read(f, buf, &n);
    EXPECT_EQ(std::string(buf, n), "el");
    uint64_t size = 0, freeBytes = 0;
    EXPECT_EQ(LocalFile_size(f, &size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(LocalFile_freeSpace(f, &freeBytes), 0);
    EXPECT_GT(freeBytes, 0u);
    LocalFile_close(f);
    LocalFile_close(nullptr);
    // Case is folded before comparing: the first two letters match, and with the third included c
    // sorts before d, giving a negative result.
    EXPECT_EQ(Pal_strnicmpLower("ABC", "abd", 2), 0);
    EXPECT_LT(Pal_strnicmpLower("ABC", "abd", 3), 0);
}

// ---- Memory streams and the Mime loader ----

TEST(MemStreams, ReadConsumeSeekAndClone)
{
    const size_t len = 10000;
    uint8_t *buf = (uint8_t *)Pal_Mem_malloc(len);
    for (size_t i = 0; i < len; i++)
        buf[i] = (uint8_t)i;
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    // The third argument hands over ownership: 1 for this heap buffer, which the test never frees
    // itself, and 0 for the string literals further down, which must not be freed.
    ASSERT_EQ(UrlStream_openMemory(buf, len, 1, URLSTREAM_READ, &s, &flags, nullptr), 0);
    EXPECT_EQ(flags & (URLSTREAM_MEMORY | URLSTREAM_RANDOM_ACCESS), (uint32_t)(URLSTREAM_MEMORY | URLSTREAM_RANDOM_ACCESS));
    const uint8_t *d;
    size_t n;
    ASSERT_EQ(UrlStream_read(s, 16, &d, &n), 0);
    EXPECT_EQ(n, len) << "a memory stream hands out everything left";
    // Consuming more than the 10000 bytes lent is accepted, and the next read then finds nothing
    // left.
    EXPECT_EQ(UrlStream_consume(s, 20000), 0);
    ASSERT_EQ(UrlStream_read(s, 16, &d, &n), 0);
    EXPECT_EQ(n, 0u);
    UrlStream_consume(s, 0);
    ASSERT_EQ(UrlStream_seek(s, 9990), 0);
    UrlStream *c = nullptr;
    // Cloned while the original stands at 9990, so that the later read from the clone can show
    // that the position is not copied.
    ASSERT_EQ(UrlStream_clone(s, &c), 0);
    ASSERT_EQ(UrlStream_read(s, 16, &d, &n), 0);
    EXPECT_EQ(n, 10u);
    // Each byte holds its index modulo 256, so offset 9990 holds 9990 - 39 * 256 = 6.
    EXPECT_EQ(d[0], (uint8_t)9990);
    UrlStream_consume(s, n);
    // Seeking past the end is allowed; reads there find nothing.
    ASSERT_EQ(UrlStream_seek(s, len + 500), 0);
    ASSERT_EQ(UrlStream_read(s, 16, &d, &n), 0);
    EXPECT_EQ(n, 0u);
    UrlStream_consume(s, 5);
    // An offset of 2^32 is refused, although going merely past the end of the buffer was accepted
    // above.
    EXPECT_EQ(UrlStream_seek(s, 1ull << 32), URLSTREAM_ERR_SEEK);
    EXPECT_EQ(UrlStream_close(s), 0);
    // The clone starts at the beginning and keeps the shared buffer alive.
    ASSERT_EQ(UrlStream_read(c, 16, &d, &n), 0);
    EXPECT_EQ(n, len);
    EXPECT_EQ(d[1], 1);
    // Five letters and the terminator at two bytes each make 12. The string is allocated on the
    // heap and not freed here, because the stream takes it over.
    char16_t *cs = (char16_t *)Pal_Mem_malloc(12);
    memcpy(cs, u"UTF-8", 12);
    EXPECT_EQ(UrlStream_control(c, URLSTREAM_CONTROL_CHARSET, (intptr_t)cs), 0);
    const char16_t *got = nullptr;
    UrlStream_query(c, URLSTREAM_QUERY_CHARSET, &got);
    EXPECT_EQ(utf8(got), "UTF-8");
    EXPECT_EQ(UrlStream_control(c, 9, 0), URLSTREAM_ERR_CONTROL);
    // The read made on the clone was never consumed, so close reports it.
    EXPECT_EQ(UrlStream_close(c), URLSTREAM_ERR_OUTSTANDING);
    EXPECT_EQ(UrlStream_close(nullptr), 0);

    ASSERT_EQ(UrlStream_openMemory("x", 1, 0, URLSTREAM_CREATE, &s, &flags, nullptr), URLSTREAM_ERR_UNSUPPORTED);
    ASSERT_EQ(UrlStream_openMemory("x", 1, 0, URLSTREAM_READ | URLSTREAM_RANDOM_ACCESS, &s, &flags, nullptr), 0);
    UrlStream_close(s);
}

namespace {

// A container holding one part, as the multipart agent builds them.
struct TestContainer {
    // Must stay the first member, because the callbacks receive a pointer to it and cast that back
    // to TestContainer.
    UrlPartContainer pc;
    // Starts at 1 for the test's own hold, so a count of 1 at the end means every attached URL has
    // let go. Release only counts and deletes nothing, as the container lives on the stack.
    int refs = 1;
    std::string body = "<p>part</p>";
    static void addRef(UrlContainer *c) { ((TestContainer *)c)->refs++; }
    static void release(UrlContainer *c) { ((TestContainer *)c)->refs--; }
    static int openPart(UrlPartContainer *c, const Url *url, UrlPartData *out, Engine_Context *)
    {
        TestContainer *t = (TestContainer *)c;
        // The comparison gives zero on a match, so the part is refused only when the path differs
        // from both names.
        if (Ustring_strcmpAscii(url->path, "part1") && Ustring_strcmpAscii(url->path, "/doc.mht"))
            return URLSTREAM_ERR_NO_PART;
        out->data = (const uint8_t *)t->body.data();
        out->length = t->body.size();
        // The bytes stay with the container, so body must outlive any stream reading them.
        out->owned = 0;
        out->mimeType = Ustring_fromAscii("text/html");
        out->charset = Ustring_fromAscii("UTF-8");
        return 0;
    }
    // No sourceUrl callback is given here; the archive test fills it in.
    TestContainer() : pc{{addRef, release, 3}, openPart, nullptr, nullptr} {}
};

} // namespace

TEST(MimeLoader, ServesContainerPartsAndFallsBack)
{
    TestContainer tc;
    Url *u = Url_fromString(u"cid:part1");
    Url_attachContainer(u, &tc.pc.base);
    UrlStream *s = nullptr;
    uint32_t flags;
    ASSERT_EQ(Url_openStream(u, URLSTREAM_READ, &s, &flags, nullptr), 0);
    // The kind proves that the container part was served, not some other loader.
    EXPECT_EQ(s->kind, URLLOADER_MIME);
    const uint8_t *d;
    size_t n;
    ASSERT_EQ(UrlStream_read(s, 100, &d, &n), 0);
    EXPECT_EQ(std::string((const char *)d, n), tc.body);
    UrlStream_consume(s, n);
    const char16_t *type = nullptr;
    UrlStream_query(s, URLSTREAM_QUERY_MIME, &type);
    EXPECT_EQ(utf8(type), "text/html");
    EXPECT_EQ(UrlStream_seek(s, 3), 0);
    UrlStream_close(s);
    Url_destroy(u);

    // A part the container does not hold: the stream layer retries without the container.
    Url *missing = Url_fromString(u"cid:nothing");
    Url_attachContainer(missing, &tc.pc.base);
    EXPECT_EQ(Url_openStream(missing, URLSTREAM_READ, &s, &flags, nullptr), URLSTREAM_ERR_OPEN);
    EXPECT_EQ(Url_hasContainerPart(missing, nullptr), 0);
    // The failed lookup has detached the container from the URL, so the retry could not reach it
    // again.
    EXPECT_EQ(missing->container, nullptr);
    Url_destroy(missing);
    EXPECT_EQ(tc.refs, 1);
}

// An archive part cannot reach a local file of another kind beside the archive; a page cannot
// open local files that are not pages.
TEST_F(LocalFiles, ArchivesAndPagesStayWithTheirOwnKind)
{
    put("secret.txt", "secret");
    put("other.mht", "archive");
    TestContainer tc;
    // Places the archive at doc.mht, the URL whose kind decides which neighbouring files its parts
    // may reach.
    tc.pc.sourceUrl = [](UrlPartContainer *, Url **out) {
        *out = Url_fromString(u"file://localhost/doc.mht");
        return *out ? 0 : 1;
    };
    // The first two files exist on disk, so only their kind decides the result: a text file is
    // refused and another archive is allowed. No doc.mht is ever written, so that row can only
    // succeed through the container.
    struct Case {
        const char16_t *url;
        int rc;
    } cases[] = {
        {u"file://localhost/secret.txt", URLSTREAM_ERR_OPEN},
        {u"file://localhost/other.mht", 0},
        {u"file://localhost/doc.mht", 0}, // the part the container holds
    };
    for (const Case &c : cases) {
        Url *u = Url_fromString(c.url);
        Url_attachContainer(u, &tc.pc.base);
        UrlStream *s = nullptr;
        uint32_t flags;
        EXPECT_EQ(Url_openStream(u, URLSTREAM_READ, &s, &flags, nullptr), c.rc) << utf8(c.url);
        // After a refused open s is null, which close accepts.
        UrlStream_close(s);
        Url_destroy(u);
    }
    EXPECT_EQ(tc.refs, 1);
    // The decision rests on the URLs alone, as the two page files are never created. A target that
    // is not a local file is allowed, and .htm counts as the same kind as .html.
    struct Pair {
        const char16_t *page, *target;
        int allowed;
    } pairs[] = {
        {u"http://example.com/", u"file://localhost/secret.txt", 0},
        {u"http://example.com/", u"http://example.com/x.png", 1},
        {u"file://localhost/index.html", u"file://localhost/other.htm", 1},
        {u"file://localhost/index.html", u"file://localhost/secret.txt", 0},
        {u"file://localhost/index.html", u"file://root/etc/passwd", 0},
    };
    for (const Pair &p : pairs) {
        Url *a = Url_fromString(p.page), *b = Url_fromString(p.target);
        EXPECT_EQ(Url_mayOpenLocal(a, b), p.allowed) << utf8(p.page) << " -> " << utf8(p.target);
        Url_destroy(a);
        Url_destroy(b);
    }
}

TEST(MimeTable, Lookups)
{
    // Kind 36 is the fallback for names without a known extension. Only the text after the last
    // dot counts, so a.tar.gz is looked up as gz, and letter case is ignored.
    struct Case {
        const char16_t *name;
        int kind;
        const char *type;
    } cases[] = {
        {u"REPORT.PDF", 22, "application/pdf"}, {u"a.tar.gz", 36, "application/octet-stream"},
        {u"noext", 36, "application/octet-stream"}, {u"dot.", 36, "application/octet-stream"},
        {u"x.htm", 11, "text/html"}, {u"song.mp3", 19, "audio/mpeg"}, {u"p.JPEG", 16, "image/jpeg"},
    };
    for (const Case &c : cases) {
        const char16_t *type = nullptr;
        EXPECT_EQ(Mime_fromFileName(c.name, &type), c.kind) << utf8(c.name);
        EXPECT_EQ(utf8(type), c.type);
    }
    const char16_t *withCharset = u"text/html; charset=utf-8";
    // The length limits the comparison: the first 9 characters are exactly text/html, while the
    // full string includes the charset parameter and falls back to 36.
    EXPECT_EQ(Mime_kindOfType(withCharset, 9), 11);
    EXPECT_EQ(Mime_kindOfType(withCharset, Ustring_strlen(withCharset)), 36);
    EXPECT_EQ(Mime_kindOfType(u"IMAGE/PNG", 9), 23);
    const char16_t *t = nullptr;
    EXPECT_EQ(Mime_typeOfKind(11, &t), 11);
    EXPECT_EQ(utf8(t), "text/html");
    Mime_typeOfKind(12, &t);
    EXPECT_EQ(utf8(t), "text/javascript");
    // Cleared first because an unknown kind is returned unchanged and leaves the output untouched,
    // which the null check then proves.
    t = nullptr;
    EXPECT_EQ(Mime_typeOfKind(99, &t), 99);
    EXPECT_EQ(t, nullptr);
    EXPECT_STREQ(Mime_extensionOfKind(4), "bmp");
    // The fallback kind has no extension of its own.
    EXPECT_EQ(Mime_extensionOfKind(36), nullptr);
    EXPECT_EQ(Mime_classOfFileName(u"a.mp3"), 1024);
    EXPECT_EQ(Mime_classOfFileName(u"a.htm"), 2048);
    // A name without an extension lands in the same class as a web page.
    EXPECT_EQ(Mime_classOfFileName(u"none"), 2048);
}
