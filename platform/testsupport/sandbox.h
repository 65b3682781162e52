#pragma once
// A fresh folder per test standing in for the phone's file system: PHONE_ROOT and the phone's
// environment variables point into it while the sandbox lives, and are restored afterwards.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

class TestSandbox {
public:
    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox &) = delete;
    TestSandbox &operator=(const TestSandbox &) = delete;

    QString root() const { return m_dir.path(); }
    // root + the phone's absolute path (or a path relative to the root).
    QString path(const QString &phonePath) const;
    // Writes a file below the root, making its folders; returns its full path.
    QString writeFile(const QString &phonePath, const QByteArray &data) const;

private:
    QTemporaryDir m_dir;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A test fixture with a sandbox of its own.
class SandboxedTest : public ::testing::Test {
protected:
    TestSandbox sandbox;
};
