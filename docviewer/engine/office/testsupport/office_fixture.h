#pragma once
// What the Office readers' tests share: a folder of fixtures that a generator script writes once
// per run (removed with the process), and reading one of its files whole.
#include "shellcommand.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// LibreOffice converts the files (full paths, all in one run so that a test program starts it
// once) to the format ("doc", "emf", "png", ...) into folder, with a profile of its own under
// folder; false when it did not end cleanly. The caller has checked that soffice is installed.
inline bool OfficeTest_libreOfficeConvert(const std::string &folder, const std::string &format,
                                          const std::vector<std::string> &files)
{
    QStringList args{"-env:UserInstallation=file://" + QString::fromStdString(folder) + "/lo-profile", "--headless",
                     "--convert-to", QString::fromStdString(format), "--outdir", QString::fromStdString(folder)};
    for (const std::string &f : files)
        args << QString::fromStdString(f);
    const ProgramAnswer a = programResult("soffice", args, 240000);
    EXPECT_EQ(a.status, 0) << "soffice --convert-to " << format << ": " << a.err.toStdString();
    for (const std::string &f : files) {
        const std::string base = f.substr(f.rfind('/') + 1), stem = base.substr(0, base.rfind('.'));
        const std::string out = folder + "/" + stem + "." + format.substr(0, format.find(':'));
        if (!std::ifstream(out).good()) {
            ADD_FAILURE() << "LibreOffice wrote no " << out;
            return false;
        }
    }
    return a.status == 0;
}
