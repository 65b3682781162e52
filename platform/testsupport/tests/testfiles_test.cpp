// The file readers: every byte of a file, and a file that cannot be opened read as empty or as the
// stand-in its caller gave.
#include "sandbox.h"
#include "testfiles.h"

#include <gtest/gtest.h>

TEST(ReadFile, GivesEveryByteOrTheStandIn)
{
    TestSandbox sandbox;
    const QByteArray bytes = QByteArray("a\0b\n", 4) + QByteArray(70000, 'x');
    const QString path = sandbox.writeFile("/file", bytes);
    const QString empty = sandbox.writeFile("/empty", QByteArray());
    const QString missing = sandbox.path("/missing");
    EXPECT_EQ(bytes, readFileBytes(path));
    EXPECT_EQ(bytes, readFileBytes(path, "(unreadable)"));
    EXPECT_EQ(bytes.toStdString(), readFileString(path.toStdString()));
    EXPECT_EQ(QByteArray(), readFileBytes(empty, "(unreadable)")) << "an empty file is not a missing one";
    EXPECT_EQ(QByteArray(), readFileBytes(missing));
    EXPECT_EQ(QByteArray("(unreadable)"), readFileBytes(missing, "(unreadable)"));
    EXPECT_EQ(std::string(), readFileString(missing.toStdString()));
}
