#pragma once
// Whatever a test writes into its current folder (the viewer engine's settings store, for one,
// is a file named after the store there) lands in a private folder of the test executable under
// TMPDIR, removed when the executable ends, never in the source or build tree. A test executable
// that a test starts again as a child (a process killed mid-receive, say) makes its folder inside
// its parent's, so a child that is killed leaves nothing behind once the parent ends.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

class TestWorkingFolder {
public:
    // A death test's child is the same executable started again: it stays in its parent's folder,
    // which the parent removes, since a child that dies removes nothing.
    TestWorkingFolder(int argc, char **argv) : m_dir(parentFolder() + QStringLiteral("/suite-cwd-XXXXXX"))
    {
        bool deathTestChild = false;
        for (int i = 1; i < argc; ++i)
            deathTestChild |= std::strstr(argv[i], "internal_run_death_test") != nullptr;
        if (deathTestChild)
            m_dir.remove();
        else if (m_dir.isValid()) {
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QDir::setCurrent(m_dir.path());
            qputenv(kParentVariable, QFile::encodeName(m_dir.path()));
        }
    }
    ~TestWorkingFolder() { QDir::setCurrent(QDir::tempPath()); }

private:
    static constexpr const char *kParentVariable = "SUITE_TEST_WORKING_FOLDER";
    static QString parentFolder()
    {
        const QString parent = qEnvironmentVariable(kParentVariable);
        return !parent.isEmpty() && QDir(parent).exists() ? parent : QDir::tempPath();
    }
    QTemporaryDir m_dir;
};
