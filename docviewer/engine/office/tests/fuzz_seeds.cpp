// Seeds of the Office fuzz target for the shared replay driver: compound files and metafiles
// from the tests' generators, and the PowerPoint presentation Impress made.
#include "fuzzreplay.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

std::string slurp(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

} // namespace

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    r.keepPrefix = 1;
    r.mutationsPerSeed = 150;
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString();
    for (const char *script : {OFFICE_OLE_SCRIPT, OFFICE_METAFILE_SCRIPT}) {
        const std::string cmd = std::string(OFFICE_TEST_PYTHON) + " " + script + " " + out;
        if (system(cmd.c_str()) != 0) {
            r.failure = "could not run " + std::string(script);
            return r;
        }
    }
    struct Seed {
        char selector;
        QString path;
    } seeds[] = {
        {0, dir.filePath("plain.ole")},
        {0, dir.filePath("bigendian.ole")},
        {0, dir.filePath("difat.ole")},
        {1, QString(OFFICE_PPT_DATA) + "/slides.ppt"},
        {2, dir.filePath("placeable.wmf")},
        {2, dir.filePath("clip16.wmf")},
        {2, dir.filePath("picture.emf")},
    };
    for (const Seed &s : seeds) {
        const std::string bytes = slurp(s.path);
        if (bytes.empty()) {
            r.failure = "no seed " + s.path.toStdString();
            return r;
        }
        r.seeds.push_back(std::string(1, s.selector) + bytes);
    }
    r.tokens = std::string("\xFE\xFF\xFF\xFF\xFD\xFF\xFF\xFF\x00\x00\x00\x00", 12);
    return r;
}
