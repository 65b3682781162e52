// The compound-file reader against olefile: make_ole.py writes files (little- and big-endian, a
// DIFAT chain, 4096-byte sectors, streams at the mini stream cutoff, nested storages) and
// olefile's listing of each; the reader must list the same entries with the same bytes, through
// seekable and forward-only streams. Hostile files end in a code, never a hang.
#include "ole_internal.h"

#include "urlstream.h"

#include "office_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string &fixtures() { return OfficeTest_fixtures(OLE_TEST_PYTHON, std::string(OLE_TEST_SCRIPTS) + "/make_ole.py"); }

std::string readFile(const std::string &name) { return OfficeTest_readFile(fixtures() + "/" + name); }

// A memory stream over the bytes; forwardOnly hides its ability to seek from the reader.
struct Source {
    std::string bytes;
    UrlStream *stream = nullptr;
    OleFile *file = nullptr;
    int rc = 0;
    // The stream is opened over this object's own copy of the bytes, which lives as long as the
    // stream does. The open code is kept in rc rather than asserted, so tests can expect a
    // failure.
    Source(const std::string &b, bool forwardOnly) : bytes(b)
    {
        EXPECT_EQ(UrlStream_openMemory(bytes.data(), bytes.size(), 0, URLSTREAM_READ, &stream, nullptr, nullptr), 0);
        // OleMap_create picks its way of reading from this flag, so clearing it sends sector reads
        // through readForward.
        if (forwardOnly)
            stream->flags &= ~(uint32_t)URLSTREAM_RANDOM_ACCESS;
        rc = Ole_open(stream, &file);
    }
    ~Source()
    {
        // The file reads through the stream, so it is closed first.
        Ole_close(&file);
        UrlStream_close(stream);
    }
};

std::string shown(const char16_t *name)
{
    std::string s;
    for (; *name; name++) {
        char buf[8];
        // Control characters are legal in entry names and are written as an escape: a leading 5
        // becomes \x05. Non-ASCII units become '?', which keeps the listing plain ASCII.
        if (*name < 0x20) {
            snprintf(buf, sizeof buf, "\\x%02x", (unsigned)*name);
            s += buf;
        } else if (*name < 0x80) {
            s += (char)*name;
        } else {
            s += '?';
        }
    }
    return s;
}

// Reads a stream in uneven pieces; the code of the last read is returned through rc.
std::string readAll(OleFile *f, uint32_t index, int *rc, uint32_t piece = 777)
{
    // The default piece of 777 bytes divides neither the sector nor the mini sector sizes, so
    // reads start and end inside sectors and cross their borders.
    OleStream *s = nullptr;
    *rc = Ole_openStreamByIndex(f, index, &s);
    std::string out;
    if (*rc)
        return out;
    std::vector<uint8_t> buf(piece);
    for (;;) {
        uint32_t got = 0;
        *rc = OleStream_read(s, piece, &got, buf.data());
        // Appended before the code is looked at, because the last read can deliver bytes together
        // with OLE_ERR_END: 1000 bytes come as 777 and then 223 with that code.
        out.append(reinterpret_cast<char *>(buf.data()), got);
        if (*rc || got == 0)
            break;
    }
    // The end is the normal way out of the loop, so callers see 0 for a complete stream and a code
    // for a damaged one.
    if (*rc == OLE_ERR_END)
        *rc = 0;
    EXPECT_EQ(Ole_closeStream(&s), 0);
    return out;
}

// The reader's listing in make_ole.py's format.
std::string listing(OleFile *f)
{
    std::map<uint32_t, OleEntryInfo> byIndex;
    std::vector<OleEntryInfo> order;
    OleEntryInfo info;
    // Any code ends the walk; the entry index in info, not the loop counter, is what parents refer
    // to.
    for (uint32_t i = 0; Ole_entryAt(f, i, &info) == 0; i++) {
        byIndex[info.index] = info;
        order.push_back(info);
    }
    std::vector<std::string> lines;
    for (const OleEntryInfo &e : order) {
        if (e.index == OLE_ROOT_INDEX)
            continue;
        std::string path = shown(e.name);
        // Climbs to the root to build a path such as ObjectPool/_1234/Contents. A parent that is
        // not in the listing ends the climb.
        for (uint32_t p = e.parent; p != OLE_ROOT_INDEX && byIndex.count(p); p = byIndex[p].parent)
            path = shown(byIndex[p].name) + "/" + path;
        char line[512];
        if (e.type == OLE_TYPE_STREAM) {
            int rc = 0;
            const std::string data = readAll(f, e.index, &rc);
            EXPECT_EQ(rc, 0) << path;
            // Size and checksum stand in for the content, so a single wrong byte changes the line.
            const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(data.data()), (uInt)data.size());
            snprintf(line, sizeof line, "%s\t2\t%zu\t%08lx", path.c_str(), data.size(), (unsigned long)crc);
        } else {
            snprintf(line, sizeof line, "%s\t1\t0\t0", path.c_str());
        }
        lines.push_back(line);
    }
    // Sorted, so the order in which the reader walks the directory does not affect the comparison.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

TEST(OleFile, ListsAndReadsLikeOlefile)
{
    struct Case {
        const char *file;
        const char *expected; /* olefile's listing of this file or of its little-endian twin */
    } cases[] = {
        {"plain.ole", "plain.ole.txt"},     {"bigendian.ole", "plain.ole.txt"},
        {"difat.ole", "difat.ole.txt"},     {"many.ole", "many.ole.txt"},
    };
    for (const Case &c : cases) {
        // The same listing is expected both ways, which checks that sectors kept by the
        // forward-only map equal those read by seeking.
        for (bool forwardOnly : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (forwardOnly ? " forward-only" : " seekable"));
            Source src(readFile(c.file), forwardOnly);
            ASSERT_EQ(src.rc, 0);
            EXPECT_EQ(listing(src.file), readFile(c.expected));
        }
    }
}

TEST(OleFile, StreamsAtTheCutoffAndTheRootLiveInBigSectors)
{
    Source src(readFile("plain.ole"), false);
    ASSERT_EQ(src.rc, 0);
    struct Case {
        const char16_t *name;
        // Data is exactly 4096 bytes long, as the seek test shows, and belongs in big sectors: a
        // stream at the cutoff is no longer a mini stream.
        int big;
    } cases[] = {{u"Data", 1}, {u"1Table", 0}, {u"WordDocument", 1}, {u"Empty", 0}};
    for (const Case &c : cases) {
        OleStream *s = nullptr;
        ASSERT_EQ(Ole_openStream(src.file, &s, 0, c.name), 0);
        EXPECT_EQ(s->entry->inBigSectors, c.big) << shown(c.name);
        Ole_closeStream(&s);
    }
    EXPECT_EQ(src.file->entries->index, 0u);
    // The root's own stream holds the mini sectors, so it has to be in big sectors whatever its
    // size.
    EXPECT_EQ(src.file->entries->inBigSectors, 1);
}

TEST(OleFile, FindsByParentAndExactName)
{
    Source src(readFile("plain.ole"), false);
    ASSERT_EQ(src.rc, 0);
    uint32_t pool = 0, inner = 0, index = 0;
    ASSERT_EQ(Ole_findEntry(src.file, 0, &pool, u"ObjectPool"), 0);
    EXPECT_EQ(Ole_findEntry(src.file, 0, &index, u"small"), OLE_ERR_NO_STREAM); // not at the top
    EXPECT_EQ(Ole_findEntry(src.file, pool, &index, u"small"), 0);
    ASSERT_EQ(Ole_findEntry(src.file, pool, &inner, u"_1234"), 0);
    EXPECT_EQ(Ole_findEntry(src.file, inner, &index, u"Contents"), 0);
    uint32_t upper = 0, lower = 0, size = 0;
    // The fixture has two entries that differ only in case. Each spelling must find its own entry,
    // and a third spelling must find none.
    ASSERT_EQ(Ole_findEntry(src.file, 0, &upper, u"WordDocument"), 0);
    ASSERT_EQ(Ole_findEntry(src.file, 0, &lower, u"worddocument"), 0);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(Ole_getStreamSize(src.file, lower, &size), 0);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(Ole_findEntry(src.file, 0, &index, u"WORDDOCUMENT"), OLE_ERR_NO_STREAM);
    OleStream *s = nullptr;
    EXPECT_EQ(Ole_openStream(src.file, &s, 0, u"Missing"), OLE_ERR_NO_STREAM);
    // A failed open leaves the handle null, so the caller has nothing to close.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Ole_openStreamByIndex(src.file, 9999, &s), OLE_ERR_NO_INDEX);
    uint8_t id[16];
    EXPECT_EQ(Ole_getClassId(src.file, 9999, id), OLE_ERR_NO_INDEX);
}

TEST(OleStream, SeekReadAndEndBehaveAsHandlesShould)
{
    Source src(readFile("plain.ole"), false);
    ASSERT_EQ(src.rc, 0);
    // Two handles on one stream share the entry and its chain but each has its own position.
    OleStream *a = nullptr, *b = nullptr;
    ASSERT_EQ(Ole_openStream(src.file, &a, 0, u"Data"), 0);
    ASSERT_EQ(Ole_openStream(src.file, &b, 0, u"Data"), 0);
    // Data is 4096 bytes long: its end is a valid position, one byte further is refused, and the
    // refusal leaves the handle where it was.
    EXPECT_EQ(OleStream_seek(a, 4096, OLE_SEEK_SET), 0);
    EXPECT_EQ(OleStream_atEnd(a), OLE_ERR_END);
    EXPECT_EQ(OleStream_seek(a, 4097, OLE_SEEK_SET), OLE_ERR_SEEK);
    EXPECT_EQ(OleStream_tell(a), 4096u);
    EXPECT_EQ(OleStream_seek(a, 0, OLE_SEEK_SET), 0);
    // From 0 a step of -4 wraps to 0xFFFFFFFC, far past the size. From 4093 the same step wraps
    // round to 4089 and is accepted.
    EXPECT_EQ(OleStream_seek(a, -4, OLE_SEEK_CUR), OLE_ERR_SEEK);
    EXPECT_EQ(OleStream_seek(a, 4093, OLE_SEEK_SET), 0);
    EXPECT_EQ(OleStream_seek(a, -4, OLE_SEEK_CUR), 0);
    EXPECT_EQ(OleStream_tell(a), 4089u);
    EXPECT_EQ(OleStream_seek(a, 4093, OLE_SEEK_SET), 0);
    uint8_t four[4] = {0, 0, 0, 0};
    // Three bytes are left for a read of four, so the handle moves to the end although the code is
    // OLE_ERR_END.
    EXPECT_EQ(OleStream_readExact(a, four, 4), OLE_ERR_END);
    EXPECT_EQ(OleStream_tell(a), 4096u);
    // Starts at a wrong value to show that a read at the end sets it to 0.
    uint32_t got = 9;
    EXPECT_EQ(OleStream_read(a, 4, &got, four), OLE_ERR_END);
    EXPECT_EQ(got, 0u);
    // The other handle still stands at 0, and both see the same bytes.
    uint8_t x[8], y[8];
    EXPECT_EQ(OleStream_tell(b), 0u);
    // The same eight bytes are read in two ways, by readAt on one handle and by seek and read on
    // the other, after the first has been to the end.
    EXPECT_EQ(OleStream_readAt(a, 1000, 8, &got, x), 0);
    EXPECT_EQ(OleStream_seek(b, 1000, OLE_SEEK_SET), 0);
    EXPECT_EQ(OleStream_readExact(b, y, 8), 0);
    EXPECT_EQ(memcmp(x, y, 8), 0);
    EXPECT_EQ(OleStream_seek(b, 0, OLE_SEEK_END), 0);
    EXPECT_EQ(OleStream_tell(b), 4096u);
    EXPECT_EQ(Ole_closeStream(&a), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Ole_closeStream(&a), 0); // null is accepted
    // b stays open: the file's close frees it.
}

TEST(OleStream, ReadStringStopsAtTheZeroUnit)
{
    // "ObjectPool/small" holds generated bytes; a string read finds the first zero unit or
    // reports that none came within the limit.
    Source src(readFile("plain.ole"), false);
    ASSERT_EQ(src.rc, 0);
    uint32_t pool = 0, small = 0;
    ASSERT_EQ(Ole_findEntry(src.file, 0, &pool, u"ObjectPool"), 0);
    ASSERT_EQ(Ole_findEntry(src.file, pool, &small, u"small"), 0);
    int rc = 0;
    const std::string bytes = readAll(src.file, small, &rc);
    ASSERT_EQ(rc, 0);
    OleStream *s = nullptr;
    ASSERT_EQ(Ole_openStreamByIndex(src.file, small, &s), 0);
    uint8_t buf[70];
    uint32_t units = 0;
    // The expected result is worked out from the bytes themselves, so the test holds whether or
    // not the generated data contains a zero.
    const size_t zero = bytes.find('\0');
    rc = OleStream_readString(s, buf, 1, 70, &units);
    if (zero == std::string::npos) {
        // This branch counts on the stream being shorter than 70 bytes; with 70 or more the limit
        // would come first and give OLE_ERR_STRING_LONG.
        EXPECT_EQ(rc, OLE_ERR_STRING_UNIT); // the stream ends first
    } else {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(units, zero);
    }
    OleStream_rewind(s);
    // With a limit of 0 the loop does not run, so the result does not depend on the data.
    EXPECT_EQ(OleStream_readString(s, buf, 1, 0, &units), OLE_ERR_STRING_LONG);
}

TEST(OleFile, HostileFilesEndInACode)
{
    // A nonzero code means the damage shows while opening. The files with 0 open normally, since
    // their damage lies in streams that are not read until asked for; the next test reads them.
    struct Case {
        const char *file;
        int openCode;    /* what opening gives */
    } cases[] = {
        {"loop_dir.ole", OLE_ERR_BAD_SECTOR},       {"huge_fat_count.ole", OLE_ERR_BAD_SECTOR},
        {"far_fat.ole", OLE_ERR_BAD_SECTOR},        {"long_name.ole", OLE_ERR_NAME_LENGTH},
        {"bad_child.ole", OLE_ERR_DIRECTORY_INDEX}, {"sector64k.ole", OLE_ERR_SECTOR_SHIFT},
        {"header_only.ole", OLE_ERR_SHORT_HEADER},  {"loop_stream.ole", 0},
        {"huge_stream.ole", 0},                     {"cut.ole", 0},
    };
    for (const Case &c : cases) {
        for (bool forwardOnly : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (forwardOnly ? " forward-only" : " seekable"));
            Source src(readFile(c.file), forwardOnly);
            EXPECT_EQ(src.rc, c.openCode);
            // A failed open must leave no file behind, and a successful one must give one.
            EXPECT_EQ(src.file == nullptr, c.openCode != 0);
        }
    }
}

TEST(OleFile, LoopingAndOversizedStreamsStopWithinTheFile)
{
    // A stream that claims nearly 4 GB over a looping chain reads no more than the file holds.
    for (const char *name : {"loop_stream.ole", "huge_stream.ole", "cut.ole"}) {
        for (bool forwardOnly : {false, true}) {
            SCOPED_TRACE(std::string(name) + (forwardOnly ? " forward-only" : " seekable"));
            Source src(readFile(name), forwardOnly);
            ASSERT_EQ(src.rc, 0);
            // At least one stream per file must fail, otherwise the file would no longer exercise
            // the limits.
            int failures = 0;
            OleEntryInfo info;
            for (uint32_t i = 0; Ole_entryAt(src.file, i, &info) == 0; i++) {
                if (info.type != OLE_TYPE_STREAM)
                    continue;
                int rc = 0;
                const std::string data = readAll(src.file, info.index, &rc, 4000);
                // A looping chain is cut off once it has as many links as the file can hold
                // sectors, so the claimed size does not decide how much is read.
                EXPECT_LE(data.size(), src.bytes.size());
                if (rc) {
                    failures++;
                    // Several codes are accepted because the same damage surfaces at different
                    // points; OLE_ERR_BACKWARDS, for one, comes from forward-only reading.
                    EXPECT_TRUE(rc == OLE_ERR_BAD_SECTOR || rc == OLE_ERR_CHAIN_SHORT || rc == OLE_ERR_TRUNCATED ||
                                rc == OLE_ERR_UNDESCRIBED || rc == OLE_ERR_BACKWARDS)
                        << rc;
                }
            }
            EXPECT_GT(failures, 0);
        }
    }
}

TEST(OleFile, FlippedBytesNeverCrashOrHang)
{
    const std::string plain = readFile("plain.ole");
    // The deadline is looked at between rounds and ends the loop early without failing, so a slow
    // machine runs fewer rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // A fixed seed gives the same flips on every run, so a failing round can be repeated.
    uint32_t x = 12345;
    for (int round = 0; round < 300 && std::chrono::steady_clock::now() < deadline; round++) {
        std::string b = plain;
        for (int k = 0; k < 4; k++) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator needs.
            x = x * 1103515245 + 12345;
            // Mostly the header, the FAT and the directory, where numbers steer the reader.
            const size_t at = (x >> 8) % (round % 2 ? 2048 : b.size());
            // The value comes from the top eight bits and the place from those above the lowest
            // eight, as the low bits of such a generator repeat after short periods. Odd rounds
            // stay within the first 2048 bytes; even rounds use the whole file.
            b[at] = (char)(x >> 24);
        }
        // Every third round is forward-only. Together with the odd and even rounds, six rounds
        // cover both ways of reading with both ranges of flips.
        Source src(b, round % 3 == 0);
        // Refusing the damaged file is a good result; only files that still open are read further.
        if (src.rc)
            continue;
        OleEntryInfo info;
        for (uint32_t i = 0; Ole_entryAt(src.file, i, &info) == 0; i++) {
            int rc = 0;
            if (info.type == OLE_TYPE_STREAM) {
                // The read code is not checked, since flipped bytes may or may not break a stream.
                // What must hold is that no more comes back than the entry claims.
                EXPECT_LE(readAll(src.file, info.index, &rc, 4096).size(), (size_t)info.size);
            }
        }
    }
}

} // namespace
