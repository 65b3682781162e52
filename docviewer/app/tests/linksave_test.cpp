// Saving a link's target: the names a page may suggest, the new file that never replaces another,
// the question before anything is written, and the cleanup of a failed copy.
#include "linksave.h"

#include "pal_mem.h"
#include "sandbox.h"
#include "url.h"
#include "ustring.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace {
std::string take(char *p)
{
    std::string s = p ? p : "<null>";
    Pal_Mem_free(p);
    return s;
}

struct Asked {
    int answer = 1;
    int calls = 0;
    uint64_t size = 0;
    std::u16string name, source;
};

int ask(void *arg, const char16_t *name, uint64_t size, const char16_t *source)
{
    Asked *a = (Asked *)arg;
    a->calls++;
    a->size = size;
    a->name = name ? name : u"";
    a->source = source ? source : u"";
    return a->answer;
}

class LinkSave : public SandboxedTest {
protected:
    void SetUp() override
    {
        folder = sandbox.root() + "/home";
        QDir().mkpath(folder);
    }
    // Saves the file at rel (below the sandbox) and returns the result code.
    int save(const QString &rel, Asked &a, std::string *saved = nullptr)
    {
        const QString text = "file://root" + sandbox.root() + "/" + rel;
        Url *u = Url_fromString(reinterpret_cast<const char16_t *>(text.utf16()));
        char *path = nullptr;
        int rc = LinkSave_run(nullptr, u, folder.toLocal8Bit().constData(), ask, &a, &path);
        if (saved)
            *saved = path ? QFileInfo(path).fileName().toStdString() : "";
        Pal_Mem_free(path);
        Url_destroy(u);
        return rc;
    }
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QString folder;
};
} // namespace

TEST(LinkSaveNames, SuggestedNamesTable)
{
    const std::string longName = std::string(300, 'n');
    std::u16string longWide(longName.begin(), longName.end());
    longWide += u".pdf";
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"report.pdf", "report.pdf"},
        {u"na%20me.txt", "na me.txt"},
        {u"..%2Fx", "download"},
        {u"%2Fetc%2Fpasswd", "download"},
        {u"a%5Cb", "download"},
        {u"..", "download"},
        {u".", "download"},
        {u".profile", "download"},
        {u"a%00b", "download"},
        {u"a%0Ab", "download"},
        {u"", "download"},
        {longWide, std::string(LINKSAVE_NAME_MAX - 4, 'n') + ".pdf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(LinkSave_safeName(c.in.c_str())), c.out) << std::string(c.in.begin(), c.in.end()).substr(0, 20);
    for (const char *own : {"choices.txt", "ZQK", "bm-store", "hist-temp", "thresholds.txt"})
        EXPECT_TRUE(LinkSave_isReserved(own)) << own;
    EXPECT_FALSE(LinkSave_isReserved("notes.txt"));
}

TEST_F(LinkSave, SavedUnderAFreeNameAfterTheQuestion)
{
    QByteArray body(5000, 'x');
    body[4999] = 'y';
    sandbox.writeFile("src/page.html", body);
    sandbox.writeFile("src/choices.txt", "[default]\nbookmark=/x\n");
    sandbox.writeFile("home/page.html", "mine");
    Asked a;
    std::string saved;
    ASSERT_EQ(save("src/page.html", a, &saved), 0);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.size, 5000u);
    EXPECT_EQ(a.name, u"page.html");
    EXPECT_NE(a.source.find(u"src/page.html"), std::u16string::npos);
    // The file already there stays as it was; the save takes the next free name.
    EXPECT_EQ(saved, "page-1.html");
    QFile mine(folder + "/page.html"), copy(folder + "/page-1.html");
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("mine"));
    EXPECT_EQ(copy.readAll(), body);
    // A name of the program's own files is never written, even where none exists yet.
    ASSERT_EQ(save("src/choices.txt", a, &saved), 0);
    EXPECT_EQ(saved, "choices-1.txt");
    EXPECT_FALSE(QFile::exists(folder + "/choices.txt"));
}

TEST_F(LinkSave, DecliningOrAFailedSourceWritesNothing)
{
    sandbox.writeFile("src/a.txt", "text");
    Asked no;
    no.answer = 0;
    EXPECT_EQ(save("src/a.txt", no), LINKSAVE_ERR_DECLINED);
    EXPECT_EQ(no.calls, 1);
    EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
    Asked yes;
    EXPECT_NE(save("src/missing.txt", yes), 0);
    EXPECT_EQ(yes.calls, 0);
    EXPECT_TRUE(files().isEmpty());
    // A folder cannot be read as a file: the copy fails and leaves nothing.
    QDir().mkpath(sandbox.root() + "/src/dir.txt");
    EXPECT_NE(save("src/dir.txt", yes), 0);
    EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
}
