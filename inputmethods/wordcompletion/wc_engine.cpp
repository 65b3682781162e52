#include "wc_engine.h"

#include "wc_userdict.h"

#include "atomicfile.h"
#include "readfully.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
enum { CJK_FIRST = 0x4E00, CJK_LAST = 0x9FA5, FLAG_DONE = 'X' };

bool isChinese(uint16_t c) { return c >= CJK_FIRST && c <= CJK_LAST; }
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

WC_ChineseEngine::WC_ChineseEngine(const char *staticName, const char *userName)
    : m_staticName(staticName), m_userName(userName)
{
}

WC_ChineseEngine::~WC_ChineseEngine()
{
    unloadDynamicDict();
    unloadStaticDict();
}

QString WC_ChineseEngine::getInputString() const
{
    return isChinese(m_last) ? QString(QChar(m_last)) : QString();
}

bool WC_ChineseEngine::initializeStaticDict(const QString &dir)
{
    return loadStaticDict(dir + QLatin1String("/data/") + QLatin1String(m_staticName));
}

bool WC_ChineseEngine::loadStaticDict(const QString &path)
{
    unloadStaticDict();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x7fffffff) {
        ::close(fd);
        return false;
    }
    // Read, not mapped: the file may be replaced while the keyboard is up, and a mapping of a file
    // cut short under it would fault.
    auto *p = new uint8_t[size_t(st.st_size)];
    const bool whole = Plat_readFully(fd, p, size_t(st.st_size));
    ::close(fd);
    if (!whole) {
        delete[] p;
        return false;
    }
    m_static = p;
    m_staticSize = uint32_t(st.st_size);
    return true;
}

int WC_ChineseEngine::unloadStaticDict()
{
    delete[] m_static;
    m_static = nullptr;
    m_staticSize = 0;
    return 1;
}

int WC_ChineseEngine::unloadDynamicDict()
{
    delete[] m_user;
    m_user = nullptr;
    m_dirty = false;
    return 1;
}

bool WC_ChineseEngine::FindassociatedWords_static(const QString &key, QString &result)
{
    if (!m_static)
        return false;
    result = QString();
    const uint16_t c = key.isEmpty() ? 0 : key.at(0).unicode();
    if (m_staticSize < 4)
        return false;
    const uint64_t n = get32(m_static);
    if (n > m_staticSize || uint64_t(m_staticSize) < 4 * n + 6)
        return false;
    const uint8_t *keys = m_static + 4;
    const uint8_t *starts = keys + 2 * n;
    const uint8_t *values = starts + 2 * (n + 1);
    const uint64_t valueCount = (m_staticSize - 4 * n - 6) / 2;
    // The last key only closes the start list; it is never looked up.
    for (uint64_t i = 0; i + 1 < n; ++i) {
        if (get16(keys + 2 * i) != c)
            continue;
        const uint16_t start = get16(starts + 2 * i);
        const uint16_t count = uint16_t(get16(starts + 2 * (i + 1)) - start);
        if (count == 0 || uint64_t(start) + count - 1 >= valueCount)
            return false;
        for (uint16_t k = 0; k < count; ++k)
            result.append(QChar(get16(values + 2 * (uint64_t(start) + k))));
        return true;
    }
    return false;
}

bool WC_ChineseEngine::FindassociatedWords_dynamic(const QString &key, QString &result)
{
    if (!m_user)
        return false;
    const uint16_t c = key.isEmpty() ? 0 : key.at(0).unicode();
    if (c == TAKE_BACK) {
        m_last = m_prev;
        m_prev = 0;
        return false;
    }
    // A pair is learned only once the next character arrives, so a take-back in between drops it.
    if (m_prev && m_last) {
        Update_UserDic_ChsDic(m_user, m_last, m_prev);
        m_dirty = true;
    }
    result = QString();
    if (!isChinese(c)) {
        m_prev = m_last = 0;
        return true;
    }
    uint16_t found[WC_FIND_MAX];
    int count = 0;
    FindWordInDic_ChsDic(m_user, c, found, &count);
    for (int i = 0; i < count; ++i)
        result.append(QChar(found[i]));
    m_prev = m_last;
    m_last = c;
    return true;
}

QString WC_ChineseEngine::mergeWords(const QString &fromStatic, const QString &fromUser)
{
    QString merged;
    for (const QString *s : {&fromUser, &fromStatic})
        for (QChar ch : *s)
            if (!merged.contains(ch, Qt::CaseInsensitive))
                merged.append(ch);
    return merged;
}

bool WC_ChineseEngine::FindAssociatedWords(const QString &key, QString &result, DICTLANGTYPE, DictQueryMethod method)
{
    if (method == 0 || method == 8)
        return false;
    result = QString();
    if (!m_static && !m_user)
        return false;
    QString fromStatic, fromUser;
    FindassociatedWords_static(key, fromStatic);
    FindassociatedWords_dynamic(key, fromUser);
    result = mergeWords(fromStatic, fromUser);
    return !result.isEmpty();
}

int WC_ChineseEngine::initializeDynamicDict(const QString &dir)
{
    m_prev = 0;
    delete[] m_user;
    m_user = new uint8_t[MAX_DICTDATA_SIZE];
    WC_UserDict_init(m_user);
    m_dirty = false;
    m_dataLoaded = false;
    if (dir.isNull())
        return INIT_FAILED;
    if (!QDir(dir).exists())
        return QDir().mkpath(dir) ? INIT_EMPTY : INIT_FAILED;
    m_userPath = dir + QLatin1Char('/') + QLatin1String(m_userName);
    Plat_removeLeftAtomicTemps(m_userPath);
    return loadDynamicDict(m_userPath) ? INIT_LOADED : INIT_EMPTY;
}

bool WC_ChineseEngine::loadDynamicDict(const QString &path)
{
    if (!m_user)
        return false;
    if (m_dataLoaded)
        return true;
    QFile f(path);
    if (!f.exists())
        return true;
    uint8_t header[HEADER_SIZE];
    // A file left by a write that never finished ("o"), of another type, short, or holding counts
    // beyond the two areas starts the user over with an empty image.
    const bool ok = f.open(QIODevice::ReadOnly) && f.read(reinterpret_cast<char *>(header), HEADER_SIZE) == HEADER_SIZE
                    && header[0] == FLAG_DONE && get32(header + 4) == uint32_t(DICT_TYPE)
                    && f.read(reinterpret_cast<char *>(m_user), MAX_DICTDATA_SIZE) == MAX_DICTDATA_SIZE
                    && WC_UserDict_countsValid(m_user);
    if (!ok) {
        WC_UserDict_init(m_user);
        return false;
    }
    m_dataLoaded = true;
    return true;
}

bool WC_ChineseEngine::saveDynamicDict()
{
    if (!m_user)
        return false;
    if (!m_dirty)
        return true;
    if (m_userPath.isEmpty())
        return false;
    // Written beside the old file and renamed over it: a writer killed half way leaves the words
    // learned so far whole. The "X" flag stays: files written in place by older versions began
    // with "o" until the write was done.
    const uint8_t header[HEADER_SIZE] = {FLAG_DONE, 0, 0, 0, 0, 0, 0, 0xC0};
    QByteArray image(reinterpret_cast<const char *>(header), HEADER_SIZE);
    image.append(reinterpret_cast<const char *>(m_user), MAX_DICTDATA_SIZE);
    const bool ok = Plat_writeFileAtomically(m_userPath, image);
    if (ok)
        m_dirty = false;
    return ok;
}
