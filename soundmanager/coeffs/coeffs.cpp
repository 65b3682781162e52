#include "coeffs.h"

#include "phonepath.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const int kRates[COEFFS_RATES] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

struct Item {
    uint16_t count = 0;
    uint8_t length = 0;
    std::vector<uint8_t> data;
};

struct PathEntry {
    Item items[4];
    uint16_t first = 0, second = 0;
};

struct PathBlock {
    PathEntry entries[COEFFS_RATES];
    uint16_t u = 0, v = 0, w = 0;
    uint16_t steps[7] = {};
};

struct Coeffs {
    uint8_t tableA[11], tableB[11];
    uint16_t tableW[11] = {};
    uint8_t tableD[COEFFS_RATES][22] = {};
    uint8_t tableE[20][11] = {};
    std::vector<uint8_t> profiles;   // N records of 114 bytes
    int profileCount = 0;
    PathBlock paths[2];
    Item common[COEFFS_RATES][3];
    uint16_t k[4] = {};
    uint16_t commonSteps[8] = {};
    std::vector<uint8_t> filters[18];
    std::vector<uint8_t> presets[2];   // 10 bytes an entry
    uint16_t x = 0, y = 0;
};

std::mutex g_mutex;
Coeffs *g_coeffs = nullptr;
uint8_t g_defaultA = 31, g_defaultB = 8;

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void negate16(uint8_t *p) { put16(p, uint16_t(-int(le16(p)))); }

// Reads the file's bytes in order; every read is checked against the end.
struct Reader {
    const uint8_t *data;
    size_t size, pos;
    bool ok = true;
    bool take(size_t n, const uint8_t **out)
    {
        if (!ok || n > size - pos) {
            ok = false;
            return false;
        }
        *out = data + pos;
        pos += n;
        return true;
    }
    uint16_t word()
    {
        const uint8_t *p;
        return take(2, &p) ? le16(p) : 0;
    }
    bool item(Item &it)
    {
        it.count = word();
        it.length = uint8_t((unsigned(it.count) * 10) % 256);
        const uint8_t *p;
        if (!take(it.length, &p))
            return false;
        it.data.assign(p, p + it.length);
        return true;
    }
};

int parse(const uint8_t *buf, Coeffs &c)
{
    if (le16(buf) != COEFFS_VERSION)
        return COEFFS_BAD_VERSION;
    std::memcpy(c.tableA, buf + 4, 11);
    std::memcpy(c.tableB, buf + 15, 11);
    for (int i = 0; i < 11; ++i)
        c.tableW[i] = le16(buf + 92 + 2 * i);
    std::memcpy(c.tableD, buf + 294, sizeof c.tableD);
    for (auto &rec : c.tableD)
        for (int off : {2, 4, 12, 14})
            negate16(rec + off);
    std::memcpy(c.tableE, buf + 492, sizeof c.tableE);
    Reader r{buf, COEFFS_FILE_SIZE, 712};
    c.profileCount = r.word();
    const uint8_t *p;
    if (!r.take(size_t(c.profileCount) * COEFFS_PROFILE_BYTES, &p))
        return -1;
    c.profiles.assign(p, p + size_t(c.profileCount) * COEFFS_PROFILE_BYTES);
    for (int i = 0; i < c.profileCount; ++i)
        for (int off : {8, 10, 18, 20})
            negate16(&c.profiles[size_t(i) * COEFFS_PROFILE_BYTES + size_t(off)]);
    for (PathBlock &b : c.paths) {
        for (PathEntry &e : b.entries) {
            for (Item &it : e.items)
                r.item(it);
            e.first = r.word();
            e.second = r.word();
        }
        b.u = r.word();
        b.v = r.word();
        b.w = r.word();
        for (uint16_t &s : b.steps)
            s = r.word();
    }
    for (auto &entry : c.common)
        for (Item &it : entry)
            r.item(it);
    for (uint16_t &k : c.k)
        k = r.word();
    for (uint16_t &s : c.commonSteps)
        s = r.word();
    for (std::vector<uint8_t> &f : c.filters) {
        r.word();   // the stored length; the table's own counts size it
        const uint8_t *head;
        if (!r.take(0, &head) || r.size - r.pos < 2)
            return -1;
        const size_t n = head[0];
        size_t sum = 0;
        for (size_t i = 0; i < n; ++i) {
            size_t off = 2 + 12 * i;
            if (off + 2 > r.size - r.pos)
                return -1;
            sum += le16(head + off);
        }
        const size_t length = 2 + 2 * (n + 5 * sum);
        if (!r.take(length, &head))
            return -1;
        f.assign(head, head + length);
    }
    for (std::vector<uint8_t> &list : c.presets) {
        size_t count = r.word();
        if (count && r.take(count * 10, &p))
            list.assign(p, p + count * 10);
    }
    c.x = r.word();
    c.y = r.word();
    return r.ok ? 0 : -1;
}

int stepLookup(const uint16_t *steps1to7, int step)
{
    return steps1to7[(step >= 1 && step <= 7 ? step : 7) - 1];
}

bool validRate(int i) { return i >= 0 && i < COEFFS_RATES; }
bool validBlock(int b) { return b == 0 || b == 1; }

uint8_t *writeItem(const Item &it, uint8_t *d)
{
    put16(d, it.count);
    if (it.length)
        std::memcpy(d + 2, it.data.data(), it.length);
    return d + 2 + it.length;
}
} // namespace

int am_coeffs_init(const char *path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_defaultA = 31;
    g_defaultB = 8;
    // A new load starts from nothing: a file that fails leaves no tables from an earlier one.
    delete g_coeffs;
    g_coeffs = nullptr;
    if (!path)
        return -2;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -2;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -3;
    }
    if (st.st_size != COEFFS_FILE_SIZE || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -2;
    }
    std::vector<uint8_t> buf(COEFFS_FILE_SIZE);
    size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != buf.size())
        return -5;
    auto *c = new Coeffs;
    int r = parse(buf.data(), *c);
    if (r != 0) {
        delete c;
        return r;
    }
    g_coeffs = c;
    return 0;
}

int loadCoeffsFile()
{
    if (am_coeffs_init(Plat_fixedPath(std::string("/kelvolocal/apm_flex.cfg")).c_str()) == 0)
        return 0;
    return am_coeffs_init(Plat_fixedPath(std::string("/usr/SYSqtapp/sound/apm_flex.cfg")).c_str());
}

void freeCoeffs()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    delete g_coeffs;
    g_coeffs = nullptr;
}

bool coeffsLoaded() { return g_coeffs != nullptr; }

int rateIndex(int rate)
{
    for (int i = 0; i < COEFFS_RATES; ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}

int rateForIndex(int index) { return validRate(index) ? kRates[index] : -1; }

// The accessors read a loaded table; without one (or with a bad index) they answer -1.
#define COEFFS_OR(fail) \
    if (!g_coeffs)      \
        return fail;    \
    const Coeffs &c = *g_coeffs

int filterTableLength(int set, int i)
{
    COEFFS_OR(-1);
    return validBlock(set) && validRate(i) ? int(c.filters[set * 9 + i].size()) : -1;
}

int copyFilterTable(int set, int i, uint8_t *d)
{
    COEFFS_OR(-1);
    if (!d || !validBlock(set) || !validRate(i))
        return -1;
    const std::vector<uint8_t> &f = c.filters[set * 9 + i];
    std::memcpy(d, f.data(), f.size());
    return 0;
}

int commonWord(int k)
{
    COEFFS_OR(-1);
    return k >= 1 && k <= 4 ? c.k[k - 1] : -1;
}

int commonStepValue(int step)
{
    COEFFS_OR(-1);
    return stepLookup(c.commonSteps + 1, step);
}

int commonEntrySize(int i)
{
    COEFFS_OR(-1);
    if (!validRate(i))
        return -1;
    return c.common[i][0].length + c.common[i][1].length + c.common[i][2].length + 6;
}

int writeCommonEntry(int i, uint8_t *d)
{
    COEFFS_OR(-1);
    if (!d || !validRate(i))
        return -1;
    for (const Item &it : c.common[i])
        d = writeItem(it, d);
    return 0;
}

int pathWordU(int b) { COEFFS_OR(-1); return validBlock(b) ? c.paths[b].u : -1; }
int pathWordV(int b) { COEFFS_OR(-1); return validBlock(b) ? c.paths[b].v : -1; }
int pathWordW(int b) { COEFFS_OR(-1); return validBlock(b) ? c.paths[b].w : -1; }

int pathStepValue(int b, int step)
{
    COEFFS_OR(-1);
    return validBlock(b) ? stepLookup(c.paths[b].steps, step) : -1;
}

int pathPairFirst(int b, int i) { COEFFS_OR(-1); return validBlock(b) && validRate(i) ? c.paths[b].entries[i].first : -1; }
int pathPairSecond(int b, int i) { COEFFS_OR(-1); return validBlock(b) && validRate(i) ? c.paths[b].entries[i].second : -1; }

int pathEntrySize(int b, int i)
{
    COEFFS_OR(-1);
    if (!validBlock(b) || !validRate(i))
        return -1;
    const Item *it = c.paths[b].entries[i].items;
    return 12 + 2 * it[0].length + 2 * it[1].length + it[2].length + it[3].length;
}

int writePathEntry(int b, int i, uint8_t *d)
{
    COEFFS_OR(-1);
    if (!d || !validBlock(b) || !validRate(i))
        return -1;
    const Item *it = c.paths[b].entries[i].items;
    for (int k : {0, 1, 2, 3, 0, 1})
        d = writeItem(it[k], d);
    return 0;
}

int tableERow0(int column)
{
    COEFFS_OR(-1);
    return column >= 0 && column < 11 ? c.tableE[0][column] : -1;
}

int tableERow(int row, int column)
{
    COEFFS_OR(-1);
    return row >= 0 && row < 19 && column >= 0 && column < 11 ? c.tableE[row + 1][column] : -1;
}

int profileFlags(int p)
{
    COEFFS_OR(-1);
    return p >= 0 && p < c.profileCount ? le16(&c.profiles[size_t(p) * COEFFS_PROFILE_BYTES]) : -1;
}

int copyProfileHead(int p, uint8_t *d)
{
    COEFFS_OR(-1);
    if (!d || p < 0 || p >= c.profileCount)
        return -1;
    std::memcpy(d, &c.profiles[size_t(p) * COEFFS_PROFILE_BYTES + 4], 24);
    return 0;
}

int copyProfileBody(int rate, int p, uint8_t *d)
{
    COEFFS_OR(-1);
    if (!d || p < 0 || p >= c.profileCount || rate <= 0)
        return -1;
    const uint8_t *rec = &c.profiles[size_t(p) * COEFFS_PROFILE_BYTES];
    std::memcpy(d, rec + 28, 86);
    const float x = float(unsigned(le16(rec + 2))) / float(unsigned(rate));
    const float a = float(std::pow(le16(rec + 28) / 32768.0, double(x)));
    const float b = float(std::pow(2.0 * le16(rec + 30) / 32768.0, double(x)));
    const float cc = float(std::pow(le16(rec + 112) / 32768.0, double(x)));
    if (!(a >= 0) || !(b >= 0) || !(cc >= 0))
        return -1;
    auto q = [](double v) {
        uint16_t r = v >= 65535.0 ? 0xffff : uint16_t(v);
        return (r & 0x8000) ? uint16_t(0x7fff) : r;
    };
    uint16_t q0 = q(double(a) * 32768), q1 = q(double(b) * 32768 * 0.5), q2 = q(double(cc) * 32768);
    if (q1 < 0x4001)
        q1 = 0x4001;
    put16(d, q0);
    put16(d + 2, q1);
    put16(d + 84, q2);
    return 0;
}

int tableDFlags(int i)
{
    COEFFS_OR(-1);
    return validRate(i) ? le16(c.tableD[i]) : -1;
}

int copyTableDBody(int i, uint8_t *d)
{
    COEFFS_OR(-1);
    if (!d || !validRate(i))
        return -1;
    std::memcpy(d, c.tableD[i] + 2, 20);
    return 0;
}

int trailingWordX() { COEFFS_OR(-1); return c.x; }
int trailingWordY() { COEFFS_OR(-1); return c.y; }
int tableAValue(int i) { if (i < 0 || i >= 11) return -1; return g_coeffs ? g_coeffs->tableA[i] : g_defaultA; }
int tableBValue(int i) { if (i < 0 || i >= 11) return -1; return g_coeffs ? g_coeffs->tableB[i] : g_defaultB; }

int buildBlockD(uint32_t first, int mode, int set, int presetNumber, int rateIdx, uint8_t *block)
{
    if (!block)
        return -1;
    COEFFS_OR(-1);
    if (set != 0 && set != 1)
        return -4;
    const std::vector<uint8_t> &list = c.presets[set];
    if (presetNumber < 0 || size_t(presetNumber) > list.size() / 10)
        return set == 0 ? -2 : -3;
    if (!validRate(rateIdx))
        return -1;
    put16(block, uint16_t(first));
    put16(block + 2, uint16_t(first >> 16));
    block[4] = uint8_t((block[4] & ~0x0d) | 0x1 | ((mode & 3) << 2));
    put16(block + 8, c.x);
    put16(block + 10, c.y);
    if (presetNumber == 0)
        std::memset(block + 12, 0, 5);
    else
        std::memcpy(block + 12, &list[size_t(presetNumber - 1) * 10], 10);
    const std::vector<uint8_t> &f = c.filters[set * 9 + rateIdx];
    std::memcpy(block + 22, f.data(), f.size());
    return 0;
}

namespace {
void putFirst(uint8_t *block, uint32_t first)
{
    put16(block, uint16_t(first));
    put16(block + 2, uint16_t(first >> 16));
}
} // namespace

int buildBlockA(uint32_t first, int mode, int flag, int fill, int step, int rateIdx, uint8_t *block)
{
    if (!block)
        return -1;
    if (!coeffsLoaded())
        return -1;
    if (!validRate(rateIdx))
        return -1;
    putFirst(block, first);
    const int rateBits = rateIdx >= 8 ? 8 : rateIdx;
    block[4] = uint8_t(0x1 | ((mode & 3) << 1) | ((flag & 1) << 3) | (rateBits << 4));
    block[5] = uint8_t((block[5] & ~0x1) | (fill & 1));
    put16(block + 8, uint16_t(commonStepValue(step)));
    for (int k = 1; k <= 4; ++k)
        put16(block + 8 + 2 * k, uint16_t(commonWord(k)));
    return writeCommonEntry(rateIdx, block + 18) < 0 ? -1 : 0;
}

int buildBlockB(uint32_t first, int mode, int selector, int step, int rateIdx, uint8_t *block)
{
    if (!block)
        return -1;
    if (!coeffsLoaded())
        return -1;
    if (!validRate(rateIdx))
        return -1;
    const int b = selector >= 2 ? 0 : 1;
    putFirst(block, first);
    const int rateBits = rateIdx >= 8 ? 0x100 : rateIdx << 5;
    put16(block + 4, uint16_t(0x1 | (mode << 1) | (selector << 3) | rateBits));
    put16(block + 6, uint16_t(pathStepValue(b, step)));
    put16(block + 8, uint16_t(pathWordU(b)));
    put16(block + 10, uint16_t(pathWordV(b)));
    put16(block + 12, uint16_t(pathWordW(b)));
    put16(block + 14, uint16_t(pathPairFirst(b, rateIdx)));
    put16(block + 16, uint16_t(pathPairSecond(b, rateIdx)));
    return writePathEntry(b, rateIdx, block + 18) < 0 ? -1 : 0;
}

int buildBlockP(uint32_t first, int column, int routeCode, int mode, int flag, int fill, int rateIdx, uint8_t *block)
{
    if (!block)
        return -1;
    if (!coeffsLoaded())
        return -1;
    int profile = 255;
    if (column <= 10) {
        profile = tableERow0(column);
    } else {
        int e;
        switch (mode) {
        case 0: e = flag == 1 ? -1 : 7; break;
        case 1: e = 1; break;
        case 2: e = flag == 1 ? 14 : 2; break;
        default: e = flag == 1 ? 13 : 0; break;
        }
        if (e >= 0)
            profile = tableERow(e, routeCode);
    }
    putFirst(block, first);
    uint16_t flags = 0;
    if (profile >= 0 && profile != 255) {
        const int pf = profileFlags(profile);
        if (pf < 0 || copyProfileHead(profile, block + 8) < 0)
            return -1;
        flags = uint16_t(flags | pf);
        const int rate = validRate(rateIdx) ? rateForIndex(rateIdx) : 48000;
        if (copyProfileBody(rate, profile, block + 32) < 0)
            return -2;
    }
    if (fill) {
        const int df = tableDFlags(rateIdx);
        if (df < 0 || copyTableDBody(rateIdx, block + 12) < 0)
            return -3;
        flags = uint16_t(flags | df);
    }
    put16(block + 4, flags);
    return 0;
}
