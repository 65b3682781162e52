/*
 * Keeps two tables in memory and carries them to and from their files. freqListUpdate adds a pick
 * to the list of the entry in freqIndex, and updateFreqList counts a syllable in g_freq_list,
 * which stays ordered by use. freqFileAccess and freqFileUpdate read and write the lists, with
 * g_dirty sparing needless writes; loadFreqFile and updateFreqFile do the same for the counts
 * without such a flag. A successful load replaces what is in memory, so unsaved picks must be
 * written first.
 */
#include "pyfreq.h"

#include "atomicfile.h"
#include "im_resdir.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QVector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

PYFreqItem *freqListEntry[IM_PINYIN_COUNT];
PYFreqUse g_freq_list[PYFREQ_USE_COUNT];
int freqIndex = -1;
int freqFirstPos = 0;
int freqLastPos = 0;
int freqUpper = 0;

namespace {
// True while the learned lists hold picks that their file lacks.
bool g_dirty = false;

// The size of an entry's Hanzi range, which bounds the offsets its list may hold.
int rangeSize(int entry)
{
    // Neighbouring entries may share the same first index, so the search runs on to the next
    // larger one: with firsts of 10, 10 and 25, the first entry's range is 15.
    const int first = pinyinTable[entry].first;
    for (int i = entry + 1; i < IM_PINYIN_COUNT; ++i)
        if (pinyinTable[i].first > first)
            return pinyinTable[i].first - first;
    return IM_HANZI_COUNT - first;
}

// Creates the folder when it is missing. An empty result means that failed, and callers test for
// it before touching a file.
QString dataPath(const char *name)
{
    const QString dir = IM_ResDir::getIMPluginDir(IM_ResDir::UserData);
    if (dir.isEmpty())
        return QString();
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
        return QString();
    return dir + QLatin1String(name);
}
}  // namespace

QString PYFreq_learnedPath() { return dataPath("pyfreq.dat"); }
QString PYFreq_usePath() { return dataPath("freq_data.prn"); }
bool PYFreq_dirty() { return g_dirty; }

void PYFreq_forgetAll()
{
    freePYFreqList();
    std::memset(g_freq_list, 0, sizeof g_freq_list);
    g_dirty = false;
    freqIndex = -1;
    freqFirstPos = freqLastPos = freqUpper = 0;
}

// Counts up to the end mark, so every list needs one; a null list counts as 0.
int PYFreq_count(const PYFreqItem *list)
{
    int n = 0;
    if (list)
        while (list[n].offset >= 0)
            ++n;
    return n;
}

int freqFind(const PYFreqItem *list, int offset)
{
    if (!list)
        return -1;
    for (int i = 0; list[i].offset >= 0; ++i)
        if (list[i].offset == offset)
            return i;
    return -1;
}

// Returns the new item's index, or -1 when memory runs out, with the old list intact. It does not
// check whether the offset is already there; freqListUpdate asks freqFind first. The block may
// move, so pointers into the list must not be kept across a call.
int freqInsert(PYFreqItem **list, int offset, int weight)
{
    if (!*list) {
        auto *l = static_cast<PYFreqItem *>(std::calloc(3, sizeof(PYFreqItem)));
        if (!l)
            return -1;
        l[0].weight = uint8_t(weight);
        l[0].offset = int8_t(offset);
        // Two of the three slots are left, this one included. A second insert leaves -1 in the
        // last slot, and a third then grows the block to six slots, with -3 at index 3.
        l[1].offset = -2;
        *list = l;
        return 0;
    }
    PYFreqItem *l = *list;
    const int a = PYFreq_count(l);
    if (l[a].offset < -1) {
        const int8_t room = int8_t(l[a].offset + 1);
        l[a] = PYFreqItem{uint8_t(weight), int8_t(offset), {0, 0}};
        l[a + 1] = PYFreqItem{0, room, {0, 0}};
        return a;
    }
    auto *grown = static_cast<PYFreqItem *>(std::realloc(l, size_t(a + 4) * sizeof(PYFreqItem)));
    if (!grown)
        return -1;
    grown[a] = PYFreqItem{uint8_t(weight), int8_t(offset), {0, 0}};
    grown[a + 1] = PYFreqItem{0, -3, {0, 0}};
    std::memset(grown + a + 2, 0, 2 * sizeof(PYFreqItem));
    *list = grown;
    return a;
}

// Puts the heaviest first. The strict comparison leaves items of equal weight in their old order.
void freqListSort(PYFreqItem *list)
{
    const int n = PYFreq_count(list);
    for (int pass = 0; pass < n; ++pass)
        for (int i = 0; i + 1 < n; ++i)
            if (list[i + 1].weight > list[i].weight)
                std::swap(list[i], list[i + 1]);
}

// Cuts the list at k, dropping that item and all behind it. With 10 items and k at 9, slotCount is
// 12 and the new end mark holds 9 - 12 = -3, which freqInsert later reads as room for more.
void freqDel(PYFreqItem **list, int k)
{
    const int n = PYFreq_count(*list);
    int slotCount = ((n + 3) / 3) * 3;
    if (slotCount < k + 1)
        slotCount = k + 1;
    auto *l = static_cast<PYFreqItem *>(std::realloc(*list, size_t(slotCount) * sizeof(PYFreqItem)));
    if (!l)
        l = *list;  // shrinking in place keeps the old block
    l[k] = PYFreqItem{0, int8_t(k - slotCount), {0, 0}};
    *list = l;
}

void freePYFreqList()
{
    for (PYFreqItem *&l : freqListEntry) {
        std::free(l);
        // Null lets the next freqInsert start a new list.
        l = nullptr;
    }
}

bool freqListUpdate(QChar c)
{
    if (freqIndex < 0 || freqIndex >= IM_PINYIN_COUNT)
        return false;
    int d = 0;
    while (d < freqUpper && freqFirstPos + d < IM_HANZI_COUNT && hanziTable[freqFirstPos + d] != c.unicode())
        ++d;
    PYFreqItem *&list = freqListEntry[freqIndex];
    const int k = freqFind(list, d);
    if (k < 0) {
        if (freqInsert(&list, d, PYFREQ_NEW_WEIGHT) < 0)
            return false;
    } else {
        // A weight of 190 goes to 200 and is kept. One of 200 would reach 210, so the list is aged
        // and this pick adds no weight of its own.
        const int w = (list[k].weight + PYFREQ_STEP) % 256;
        if (w <= PYFREQ_AGE_AT) {
            list[k].weight = uint8_t(w);
            freqListSort(list);
        } else {
            // Aging: the whole list is halved instead, and a long tail of rare picks is dropped.
            const int n = PYFreq_count(list);
            const int head = n > PYFREQ_KEEP_FIRST ? PYFREQ_KEEP_FIRST : n;
            for (int i = 0; i < head; ++i)
                list[i].weight = uint8_t(qMax(int(PYFREQ_NEW_WEIGHT), list[i].weight / 2));
            // Counts on the list being sorted: the first item to fall below 10 ends it. A weight
            // of 20 halves to 10 and stays; 18 halves to 9 and is cut along with everything after
            // it.
            for (int i = head; i < n; ++i) {
                const int h = list[i].weight / 2;
                if (h < PYFREQ_NEW_WEIGHT) {
                    freqDel(&list, i);
                    break;
                }
                list[i].weight = uint8_t(h);
            }
        }
    }
    g_dirty = true;
    return true;
}

int freqFileUpdate()
{
    // Having nothing to save counts as success.
    if (!g_dirty)
        return 1;
    QByteArray body;
    {
        QDataStream s(&body, QIODevice::WriteOnly);
        int16_t lists = 0;
        // Counted beforehand because the number of lists stands ahead of them in the file.
        for (const PYFreqItem *l : freqListEntry)
            if (l)
                ++lists;
        s << lists;
        for (int e = 0; e < IM_PINYIN_COUNT; ++e) {
            const PYFreqItem *l = freqListEntry[e];
            if (!l)
                continue;
            const int n = PYFreq_count(l);
            s << int16_t(e) << int16_t(n);
            // Weights above 127 go out as negative bytes, 200 as -56; the reader's cast to uint8_t
            // restores them.
            for (int i = 0; i < n; ++i)
                s << int8_t(l[i].offset) << int8_t(l[i].weight);
        }
        s << int16_t(PYFREQ_END);
    }
    const QString path = PYFreq_learnedPath();
    if (path.isEmpty())
        return 0;
    // Written beside the old file and renamed over it, so a writer killed half way leaves what was
    // learned before whole.
    const unsigned char good[2] = {PYFREQ_MAGIC & 0xFF, PYFREQ_MAGIC >> 8};
    if (!Plat_writeFileAtomically(path, QByteArray(reinterpret_cast<const char *>(good), 2) + body))
        return 0;
    g_dirty = false;
    return 1;
}

// Returns 1 when the lists were loaded. With 0 the lists in memory stay as they were, whether the
// file was absent or damaged.
int freqFileAccess()
{
    const QString path = PYFreq_learnedPath();
    if (path.isEmpty())
        return 0;
    Plat_removeLeftAtomicTemps(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray all = f.readAll();
    f.close();
    if (all.size() < 2)
        return 0;
    // 1545 is 0x0609, stored low byte first, so the file begins with the bytes 9 and 6.
    if (uint8_t(all[0]) != (PYFREQ_MAGIC & 0xFF) || uint8_t(all[1]) != (PYFREQ_MAGIC >> 8)) {
        QFile::remove(path);
        return 0;
    }
    // Read into fresh lists first: a stream that ends before its counts, or that names entries or
    // offsets outside the tables, is damaged; it is deleted and what was learned stays.
    QDataStream s(all.mid(2));
    int16_t lists = 0;
    s >> lists;
    QVector<std::pair<int, QVector<std::pair<int, int>>>> read;
    bool damaged = s.status() != QDataStream::Ok || lists < 0;
    for (int i = 0; !damaged && i < lists; ++i) {
        int16_t entry = 0, n = 0;
        s >> entry >> n;
        if (s.status() != QDataStream::Ok || entry < 0 || entry >= IM_PINYIN_COUNT || n < 0 || n > 127) {
            damaged = true;
            break;
        }
        const int range = rangeSize(entry);
        QVector<std::pair<int, int>> items;
        for (int k = 0; k < n; ++k) {
            int8_t offset = 0, weight = 0;
            s >> offset >> weight;
            if (s.status() != QDataStream::Ok || offset < 0 || offset >= range) {
                damaged = true;
                break;
            }
            items.append({offset, uint8_t(weight)});
        }
        read.append({entry, items});
    }
    if (damaged) {
        QFile::remove(path);
        return 0;
    }
    // Reached only once all the lists have been read and checked, so a damaged file cannot leave
    // half of them replaced.
    freePYFreqList();
    for (const auto &l : read)
        for (const auto &item : l.second)
            freqInsert(&freqListEntry[l.first], item.first, item.second);
    g_dirty = false;
    return 1;
}

int findInList(uint16_t syllable)
{
    for (int i = 0; i < PYFREQ_USE_COUNT; ++i)
        if (g_freq_list[i].syllable == syllable)
            return i;
    return -1;
}

// Moves a known syllable ahead of those with the same or a lower count, so the latest pick wins a
// tie: with counts 5, 3, 3 and 2, picking the last makes it 3 and puts it second.
void updateFreqList(uint16_t syllable)
{
    const int k = findInList(syllable);
    if (k >= 0) {
        PYFreqUse r = g_freq_list[k];
        r.count += 1;
        int to = k;
        while (to > 0 && g_freq_list[to - 1].count <= r.count)
            --to;
        std::memmove(&g_freq_list[to + 1], &g_freq_list[to], size_t(k - to) * sizeof(PYFreqUse));
        g_freq_list[to] = r;
        return;
    }
    // A new syllable goes behind those picked more than once and ahead of the other single picks,
    // and the last record drops out. When all 50 have more than one pick, it takes the last place.
    int to = 0;
    while (to < PYFREQ_USE_COUNT && g_freq_list[to].count > 1)
        ++to;
    if (to >= PYFREQ_USE_COUNT)
        to = PYFREQ_USE_COUNT - 1;
    std::memmove(&g_freq_list[to + 1], &g_freq_list[to], size_t(PYFREQ_USE_COUNT - 1 - to) * sizeof(PYFreqUse));
    g_freq_list[to] = PYFreqUse{syllable, 0, 1};
}

int loadFreqFile()
{
    const QString path = PYFreq_usePath();
    if (!path.isEmpty())
        Plat_removeLeftAtomicTemps(path);
    // The mode "r+" does not create the file, so a first run ends here with -1.
    FILE *f = path.isEmpty() ? nullptr : std::fopen(QFile::encodeName(path).constData(), "r+");
    if (!f)
        return -1;
    for (int i = 0; i < PYFREQ_USE_COUNT; ++i) {
        unsigned char b[8];
        // A short file ends the loading; the records after that point keep what they held.
        if (std::fread(b, 1, 8, f) != 8)
            break;
        PYFreqUse r;
        r.syllable = uint16_t(b[0] | (b[1] << 8));
        r.padding = uint16_t(b[2] | (b[3] << 8));
        r.count = int32_t(uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24));
        // A syllable outside the table is never used: the record reads as unused.
        if (r.syllable >= IM_PINYIN_COUNT || r.count < 0)
            r = PYFreqUse{0, 0, 0};
        g_freq_list[i] = r;
    }
    std::fclose(f);
    return 1;
}

void updateFreqFile()
{
    const QString path = PYFreq_usePath();
    if (path.isEmpty())
        return;
    QByteArray image;
    // Each record is put together byte by byte, low byte first, as loadFreqFile takes it apart, so
    // the file does not depend on the machine's byte order. The 50 records make 400 bytes.
    for (const PYFreqUse &r : g_freq_list) {
        const char b[8] = {char(uint8_t(r.syllable)), char(uint8_t(r.syllable >> 8)), char(uint8_t(r.padding)),
                           char(uint8_t(r.padding >> 8)), char(uint8_t(r.count)), char(uint8_t(r.count >> 8)),
                           char(uint8_t(r.count >> 16)), char(uint8_t(r.count >> 24))};
        image.append(b, 8);
    }
    Plat_writeFileAtomically(path, image);
}
