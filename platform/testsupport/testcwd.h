#pragma once
// Whatever a test writes into its current folder (the viewer engine's settings store, for one,
// is a file named after the store there) lands in a private folder of the test executable under
// TMPDIR, removed when the executable ends, never in the source or build tree.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

class TestWorkingFolder {
public:
    // A death test's child is the same executable started again: it stays in its parent's folder,
    // which the parent removes, since a child that dies removes nothing.
    TestWorkingFolder(int argc, char **argv) : m_dir(QDir::tempPath() + QStringLiteral("/suite-cwd-XXXXXX"))
    {
        bool deathTestChild = false;
        for (int i = 1; i < argc; ++i)
            deathTestChild |= std::strstr(argv[i], "internal_run_death_test") != nullptr;
        if (deathTestChild)
            m_dir.remove();
        else if (m_dir.isValid()) {
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QDir::setCurrent(m_dir.path());
        }
    }
    ~TestWorkingFolder() { QDir::setCurrent(QDir::tempPath()); }

private:
    QTemporaryDir m_dir;
};
