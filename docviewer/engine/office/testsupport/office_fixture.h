#pragma once
// What the Office readers' tests share: a folder of fixtures that a generator script writes once
// per run (removed with the process), and reading one of its files whole.
#include "testfiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The folder the script (run by python with the folder as its argument) filled; made on first use.
inline const std::string &OfficeTest_fixtures(const char *python, const std::string &script)
{
    static QTemporaryDir *dir = nullptr;
    static std::string path;
    if (!dir) {
        dir = new QTemporaryDir();
        path = dir->path().toStdString();
        const std::string cmd = std::string(python) + " " + script + " " + path;
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        static struct Cleanup {
            ~Cleanup() { delete dir; }
        } cleanup;
    }
    return path;
}

inline std::string OfficeTest_readFile(const std::string &path)
{
    EXPECT_TRUE(std::ifstream(path).good()) << path;
    return readFileString(path);
}
