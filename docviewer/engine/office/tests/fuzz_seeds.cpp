// Seeds of the Office fuzz target for the shared replay driver: compound files and metafiles
// from the tests' generators, and the presentations, documents and metafiles LibreOffice made.
#include "fuzzreplay.h"
#include "officeart_fixture.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string slurp(const QString &path) { return readFileBytes(path).toStdString(); }

} // namespace

// Builds the seed list in three steps: the scripts write generated files to a temporary folder,
// each listed file is loaded, and one drawing stream is assembled in memory. On an early return
// failure says why, and the caller gets only the seeds gathered so far.
FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    // One byte, because each seed below starts with a single byte that chooses the reader.
    r.keepPrefix = 1;
    r.mutationsPerSeed = 150;
    // Removed with its contents when this function returns, so seeds must hold file bytes, not
    // paths.
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString();
    for (const char *script : {OFFICE_OLE_SCRIPT, OFFICE_METAFILE_SCRIPT}) {
        const std::string cmd = std::string(OFFICE_TEST_PYTHON) + " " + script + " " + out;
        if (system(cmd.c_str()) != 0) {
            r.failure = "could not run " + std::string(script);
            return r;
        }
    }
    // The selector is what the target takes modulo 5. Reader 3 has no file here; its seed is built
    // below.
    struct Seed {
        char selector;
        QString path;
    } seeds[] = {
        {0, dir.filePath("plain.ole")},
        {0, dir.filePath("bigendian.ole")},
        {0, dir.filePath("difat.ole")},
        {1, QString(OFFICE_PPT_DATA) + "/slides.ppt"},
        {1, QString(OFFICE_PPT_DATA) + "/drawings.ppt"},
        {1, QString(OFFICE_PPT_DATA) + "/rotated.ppt"},
        {4, QString(OFFICE_WORD_DATA) + "/picture.doc"},
        {4, QString(OFFICE_WORD_DATA) + "/object.doc"},
        {2, dir.filePath("placeable.wmf")},
        {2, dir.filePath("clip16.wmf")},
        {2, dir.filePath("picture.emf")},
        {2, dir.filePath("features.wmf")},
        {2, dir.filePath("features.emf")},
        {2, dir.filePath("mapping.emf")},
        {2, dir.filePath("viewport_offset.wmf")},
        {2, QString(OFFICE_METAFILE_DATA) + "/drawn.wmf"},
        {2, QString(OFFICE_METAFILE_DATA) + "/drawn.emf"},
    };
    for (const Seed &s : seeds) {
        const std::string bytes = slurp(s.path);
        // Tested before the selector goes in front, since after that the string could no longer be
        // empty.
        if (bytes.empty()) {
            r.failure = "no seed " + s.path.toStdString();
            return r;
        }
        // The count-and-character constructor keeps a selector of 0 as a real byte.
        r.seeds.push_back(std::string(1, s.selector) + bytes);
    }
    // A drawing group with an embedded PNG picture, then a drawing of nested groups.
    // Copied into place rather than inserted: GCC 12's optimiser warns of bounds in an inlined
    // insert into a vector of known size that it cannot reach.
    static const uint8_t pngHead[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13,
                                      'I', 'H', 'D', 'R', 0, 0, 0, 8, 0, 0, 0, 4};
    Bytes picture(17 + sizeof pngHead, 0xAB);
    memcpy(picture.data() + 17, pngHead, sizeof pngHead);
    Bytes entry(36, 0);
    entry[0] = entry[1] = 6;
    // Picture length plus 8 for its record header: 17 + 24 = 41, so 49 is stored. Only the low
    // byte is written, so a picture over 247 bytes would need the next byte too.
    entry[20] = (uint8_t)(picture.size() + 8);
    const Bytes group = container(0xF000, {rec(0xF006, 0, words({1030, 2, 5, 1, 1, 5})),
                                           rec(0xF001, 1, rec(0xF007, 6, cat({entry, rec(0xF01E, 0x6E0, picture)})), 15)});
    // Five shapes with distinct ids, 1024 to 1028: two in the outer group, two in the group nested
    // inside it, and the last beside the outer group.
    const Bytes drawing = container(0xF002, {
        rec(0xF008, 1, words({5, 1030})),
        container(0xF003, {
            container(0xF004, {rec(0xF009, 0, words({0, 0, 1000, 1000})), shapeRecord(0, 1024, 0x5)}),
            container(0xF004, {shapeRecord(20, 1025, 0xA02), props({{0x0004, 30 << 16}, {0x01D0, 1}, {0x01D1, 2}}),
                               rec(0xF00F, 0, words({0, 0, 500, 500}))}),
            container(0xF003, {
                container(0xF004, {rec(0xF009, 0, words({0, 0, 10, 10})), shapeRecord(0, 1026, 0x243),
                                   props({{0x0004, 45 << 16}}), rec(0xF00F, 0, words({500, 0, 1000, 500}))}),
                container(0xF004, {shapeRecord(1, 1027, 0xA02), props({{0x0180, 7}, {0x018C, 50}, {0x4104, 1}}),
                                   rec(0xF00F, 0, words({0, 0, 10, 10}))}),
            }),
        }),
        container(0xF004, {shapeRecord(1, 1028, 0xC00), props({{0x0181, 0xFF}})}),
    });
    // The group must come first: the target opens the reader on it, then reads drawings from what
    // follows.
    const Bytes drawings = cat({group, drawing});
    r.seeds.push_back(std::string(1, 3) + std::string(drawings.begin(), drawings.end()));
    // The explicit length keeps the zero bytes; without it the string would end at the first one,
    // after 8 bytes.
    r.tokens = std::string("\xFE\xFF\xFF\xFF\xFD\xFF\xFF\xFF\x00\x00\x00\x00", 12);
    return r;
}
