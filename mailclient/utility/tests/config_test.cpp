/*
 * Checks how EMAIL_Config reads, changes and saves a grouped key=value file, comparing the exact
 * text on disk. The tests write a small file, load it with setName, change entries and save
 * through write, flush or the destructor. Inner scopes matter here: a config still alive may hold
 * changes that have not reached the file.
 */
#include "emailconfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class ConfigTest : public ::testing::Test {
protected:
    // Returning destroys the QFile, which flushes and closes it before the config opens the path.
    QString file(const QByteArray &text)
    {
        QString p = dir.filePath("c.cfg");
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        return p;
    }
    QByteArray contents()
    {
        QFile f(dir.filePath("c.cfg"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QTemporaryDir dir;
};

TEST_F(ConfigTest, ParsesAndWritesSorted)
{
    {
        EMAIL_Config c;
        // Blanks around "=" belong to key and value, and the first "=" separates them. The header
        // "[C] " ends in a blank, not a bracket, so its name is all that follows the opening one.
        c.setName(file("[B]\ny=2\n[A]\nx=1\nk=a=b\ne=\nkey = v\n[C] \nz=9"), false);
        EXPECT_EQ("a=b", c.readEntry("A", "k", "d"));
        EXPECT_EQ("", c.readEntry("A", "e", "d"));
        EXPECT_EQ(" v", c.readEntry("A", "key ", "d"));
        EXPECT_EQ("9", c.readEntry("C] ", "z", "d"));
        EXPECT_EQ("d", c.readEntry("Missing", "x", "d"));
        int n = 0;
        EXPECT_EQ(0, c.getGroupCount(n));
        EXPECT_EQ(3, n);
        // Storing the value already held succeeds without marking the config changed.
        EXPECT_TRUE(c.writeEntry("A", "x", QString("1")));
        EXPECT_FALSE(c.isChanged());
        EXPECT_TRUE(c.write());
    }
    EXPECT_EQ("[A]\ne=\nk=a=b\nkey = v\nx=1\n[B]\ny=2\n[C] ]\nz=9\n", contents());
    struct stat st;
    ASSERT_EQ(0, stat(QFile::encodeName(dir.filePath("c.cfg")).constData(), &st));
    // The saved file must be readable and writable by its owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(ConfigTest, BadLineStopsReading)
{
    EMAIL_Config c;
    c.setName(file("[A]\nx=1\nnoequals\ny=2\n"), false);
    EXPECT_EQ("1", c.readEntry("A", "x"));
    EXPECT_EQ("d", c.readEntry("A", "y", "d"));
    EMAIL_Config d;
    // A repeated group replaces the earlier one, so x is gone.
    d.setName(file("[A]\nx=1\n[A]\ny=2"), false);
    EXPECT_EQ("d", d.readEntry("A", "x", "d"));
    EXPECT_EQ("2", d.readEntry("A", "y", "d"));
}

TEST_F(ConfigTest, MultiLineValueReadsBackExactly)
{
    QString p = file("");
    for (const char *value : {"a\nb", "line1\r\nline2\r\n", "x\n\ny"}) {
        {
            EMAIL_Config c;
            c.setName(p, false);
            c.writeEntry("G", "Signature", QString(value));
        }   // written by the destructor
        // Repeated loading and saving shows a value that gains or loses a character each time.
        // Other gets a new number in each round, so there is a change to save.
        for (int save = 0; save < 3; ++save) {
            EMAIL_Config c;
            c.setName(p, false);
            EXPECT_EQ(QString(value), c.readEntry("G", "Signature")) << value;
            c.writeEntry("G", "Other", QString::number(save));
        }
    }
}

TEST_F(ConfigTest, RemoveAndClear)
{
    EMAIL_Config c;
    c.setName(file("[A]\nx=1\n"), false);
    // Removing a missing key succeeds and still marks the config changed.
    EXPECT_TRUE(c.removeEntry("A", "missing"));
    EXPECT_TRUE(c.isChanged());
    EXPECT_TRUE(c.clearGroup("New"));
    EXPECT_TRUE(c.clearGroup("A"));
    EXPECT_TRUE(c.flush());
    EXPECT_EQ("[New]\n", contents());
    EXPECT_EQ(5u, c.readUIntEntry("New", "n", 5));
    c.writeEntry("New", "n", QString("abc"));
    // The default serves for a missing entry; text that is no number reads as 0.
    EXPECT_EQ(0u, c.readUIntEntry("New", "n", 5));
}

TEST_F(ConfigTest, FailedWriteKeepsOldFile)
{
    QString p = file("[A]\nx=1\n");
    EMAIL_Config c;
    c.setName(p, false);
    c.writeEntry("A", "x", QString("2"));
    // A directory where the file should go makes the rename fail.
    QDir().mkpath(dir.filePath("blocked"));
    EXPECT_FALSE(c.write(dir.filePath("blocked")));
    // The temporary file beside the target must not be left behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("blocked.new")));
    EXPECT_EQ("[A]\nx=1\n", contents());
}

} // namespace
