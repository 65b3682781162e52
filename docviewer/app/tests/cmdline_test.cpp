// The document named on the command line: a "#" in it names a place in the file before it when no
// file has the whole name; a file that has it, or a name whose part before the "#" is no file
// either, keeps the "#" as part of the file's name (escaped, as every address made from a path).
#include "app.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "pal_mem.h"

namespace {

std::u16string take(char16_t *s)
{
    std::u16string r = s ? std::u16string(s) : std::u16string(u"(none)");
    Pal_Mem_free(s);
    return r;
}

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

} // namespace

TEST(CommandLine, AHashNamesAPlaceOnlyWhenNoFileHasTheWholeName)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string dir = tmp.path().toStdString();
    for (const char *name : {"page.html", "odd#name.html", "both.html", "both.html#x"})
        std::ofstream(dir + "/" + name) << "<p>x</p>";
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/d#x").c_str(), 0700), 0);
    std::ofstream(dir + "/d#x/in.html") << "<p>x</p>";
    unsetenv("HOLLO_FSROOT");
    const std::u16string base = u"file://root" + wide(dir);
    struct Case {
        const char *arg;
        std::u16string url;
    } cases[] = {
        {"page.html#x", base + u"/page.html#x"},
        {"page.html#", base + u"/page.html#"},
        {"page.html#top#more", base + u"/page.html%23top%23more"}, /* the place follows the last "#" */
        {"odd#name.html", base + u"/odd%23name.html"},
        {"both.html#x", base + u"/both.html%23x"},               /* the file of that name wins */
        {"missing.html#x", base + u"/missing.html%23x"},         /* neither: reported as named */
        {"folder#x", base + u"/folder%23x"},                     /* a folder has no places */
        {"d#x/in.html", base + u"/d%23x/in.html"},               /* a "#" in a folder's name */
        {"page.html", base + u"/page.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(take(App_urlFromCommandLine(c.arg, dir.c_str())), c.url);
        // The same, given as an absolute path.
        EXPECT_EQ(take(App_urlFromCommandLine((dir + "/" + c.arg).c_str(), "/")), c.url);
    }
    // Below the phone's document root the page is a "file://home/" address, its place kept.
    setenv("HOLLO_FSROOT", dir.c_str(), 1);
    EXPECT_EQ(take(App_urlFromCommandLine("page.html#x", dir.c_str())), u"file://home/page.html#x");
    EXPECT_EQ(take(App_urlFromCommandLine("odd#name.html", dir.c_str())), u"file://home/odd%23name.html");
    unsetenv("HOLLO_FSROOT");
}
