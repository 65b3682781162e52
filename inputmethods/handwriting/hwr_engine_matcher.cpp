/*
 * Runs recognition through a table of function pointers that a library, picked from the plug-in
 * folder, fills in. loadEngine has to succeed first: it fills the table, reads the recogniser's
 * data into memory and starts the worker. Strokes gathered in m_strokes then leave by one of two
 * ways. After a pause they are recognised on the calling thread and answered by matchedCandidates;
 * through addStrokesToList they go to the worker, whose result comes back as an event and leaves
 * as sendCandidates. Either way the list is emptied for the next character. The user's templates
 * lie in a block lent to the library, which is written to disk only on saveHWRTpl.
 */
#include "hwr_engine_matcher.h"

#include "hwrengine.h"
#include "im_hwr_interface.h"
#include "atomicfile.h"
#include "im_resdir.h"
#include "readfully.h"
#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTimerEvent>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HWRLib_EntryTable HWR_ENGINE_Matcher::entryTable;

namespace {
enum { TPL_COMPLETE = 'D', TYPE_CN_SIMPLIFIED = 0x80, TYPE_CN_TRADITIONAL = 0x81, TYPE_NUMBERS = 0x40, MODE_NUMBERS = 0x20,
       FAMILY_FIRST = 0x10, FAMILY_SECOND = 0x20, FAMILY_NUMBERS = 0x40, QT_BACKSPACE = 0x1003 };

// Each code is a single UTF-16 unit and becomes a string of its own. Code 8 is turned into 0x1003;
// others pass unchanged, so 0x4E00 stays 0x4E00.
QStringList charactersOf(const uint16_t *codes, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QString(QChar(codes[i] == 8 ? ushort(QT_BACKSPACE) : codes[i]));
    return l;
}
}  // namespace

HWR_ENGINE_Matcher::HWR_ENGINE_Matcher(QObject *parent, const char *name) : QObject(parent)
{
    if (name)
        setObjectName(QLatin1String(name));
    // The table is static: constructing a second matcher would empty it for the first as well.
    std::memset(&entryTable, 0, sizeof entryTable);
}

// The order matters: the worker and library go first, and only then the data and the template
// block that the library was lent.
HWR_ENGINE_Matcher::~HWR_ENGINE_Matcher()
{
    cancelTimers();
    unloadLibrary();
    unmapData();
    delete[] m_tplBlock;
}

// Gives the recogniser's type word for a language id, such as 0x80 for 20. An id not listed gives
// -1, which setHWRMode takes as a refusal.
int32_t HWR_ENGINE_Matcher::checkLangType(int id)
{
    switch (id) {
    case 0: return 0x80000;
    case 1: return 0x100000;
    case 3: return 0x200000;
    case 4: return 0x400000;
    case 5: return 0x2000000;
    case 7: return 0x1000000;
    case 8: return 0x4000000;
    case 12: return 0x10000000;
    case 14: return 0x800000;
    case 15: return 0x40;
    case 20: return TYPE_CN_SIMPLIFIED;
    case 21: return 0x8000000;
    case 22: return TYPE_CN_TRADITIONAL;
    default: return -1;
    }
}

QString HWR_ENGINE_Matcher::pluginFolder()
{
    return IM_ResDir::getIMPluginDir(IM_ResDir::ReadOnlyData) + QLatin1String("/hwr_plugins");
}

QString HWR_ENGINE_Matcher::libraryPath() const { return m_library ? m_library->fileName() : QString(); }

// The worker is stopped before the library goes, because recognition calls code inside it. The
// table is cleared afterwards, so the null checks elsewhere catch calls through it.
void HWR_ENGINE_Matcher::unloadLibrary()
{
    if (m_worker) {
        m_worker->stopAndWait();
        delete m_worker;
        m_worker = nullptr;
    }
    if (m_library) {
        m_library->unload();
        delete m_library;
        m_library = nullptr;
        std::memset(&entryTable, 0, sizeof entryTable);
    }
}

void HWR_ENGINE_Matcher::unmapData()
{
    // The buffer was allocated as an array of uint8_t in initHWRData and must be freed as that
    // type. Nulling the pointer lets this be called again without harm.
    delete[] static_cast<const uint8_t *>(m_data);
    m_data = nullptr;
    m_dataLength = 0;
}

// Picks a library, and swaps it in only once it has loaded and has its entry point; until then a
// failure leaves the present one working. If the new library then fails to start, none is left
// loaded.
bool HWR_ENGINE_Matcher::loadEngine()
{
    const QString folder = pluginFolder();
    const QStringList entries = QDir(folder).entryList(QStringList() << QStringLiteral("libhwr*.so"), QDir::Files,
                                                       QDir::Name | QDir::IgnoreCase);
    if (entries.isEmpty()) {
        std::fprintf(stderr, "handwriting: no recogniser (libhwr*.so) in %s\n", QFile::encodeName(folder).constData());
        return false;
    }
    const int32_t first = checkLangType(IM_HWR_Interface::_firstLangId), second = checkLangType(IM_HWR_Interface::_secondLangId);
    const bool chinese = first == TYPE_CN_SIMPLIFIED || first == TYPE_CN_TRADITIONAL || second == TYPE_CN_SIMPLIFIED
                         || second == TYPE_CN_TRADITIONAL;
    const QString preferred = QLatin1String(chinese ? "libhwr_cn.so" : "libhwr_emea.so");
    // The first entry by name is the fallback. With Chinese as either language, libhwr_cn.so
    // replaces it if present, otherwise libhwr_emea.so does.
    QString path = folder + QLatin1Char('/') + entries.first();
    for (const QString &e : entries)
        if (e.contains(preferred))
            path = folder + QLatin1Char('/') + preferred;
    // The choice has not changed, so the running library, its worker and its templates are kept.
    if (m_library && path.contains(QFileInfo(m_library->fileName()).fileName()))
        return true;
    auto *lib = new QLibrary(path);
    auto create = lib->load() ? reinterpret_cast<HWRLib_createInstance_FN>(lib->resolve("HWRLib_createInstance")) : nullptr;
    if (!create) {
        std::fprintf(stderr, "handwriting: cannot load the recogniser %s: %s\n", QFile::encodeName(path).constData(),
                     qPrintable(lib->errorString()));
        delete lib;
        return false;
    }
    if (m_library) {
        // Must run before the unloading, as it calls the old library through the table. It also
        // deletes the saved template file, so changing the recogniser drops what the user taught
        // it.
        resetUserAdapt();
        unloadLibrary();
        unmapData();
    }
    m_library = lib;
    std::memset(&entryTable, 0, sizeof entryTable);
    if (create(&entryTable) == -1 || !initHWRData()) {
        std::memset(&entryTable, 0, sizeof entryTable);
        m_library->unload();
        delete m_library;
        m_library = nullptr;
        return false;
    }
    // Started last, when the table and the data are ready for it.
    m_worker = new HWREngine(this);
    m_worker->start();
    // The matcher filters its own events to catch the worker's results. Qt keeps one entry for a
    // filter installed twice, so loading again does not deliver a result twice.
    installEventFilter(this);
    return true;
}

// Needs the table already filled, since the data file's name and size come from it. On failure no
// data is held and the language count is zero.
bool HWR_ENGINE_Matcher::initHWRData()
{
    if (!m_library)
        return false;
    unmapData();
    m_languageCount = 0;
    // The extra byte ends the name even if the library filled the whole field without a
    // terminator.
    char name[HWR_DATA_NAME_MAX + 1] = {0};
    std::memcpy(name, entryTable.dataName, HWR_DATA_NAME_MAX);
    if (!name[0] || std::strchr(name, '/'))
        return false;  // a data file only ever lies in the recogniser folder
    const QByteArray path = QFile::encodeName(pluginFolder() + QLatin1Char('/') + QString::fromLatin1(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "handwriting: cannot open the recogniser data %s: %s\n", path.constData(), std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        std::fprintf(stderr, "handwriting: cannot read the recogniser data %s: %s\n", path.constData(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    // The size must match the table exactly; zero is refused on its own, so a table that states 0
    // cannot accept an empty file.
    if (st.st_size <= 0 || uint64_t(st.st_size) != uint64_t(entryTable.dataSize)) {
        std::fprintf(stderr, "handwriting: the recogniser data %s is damaged (%lld bytes, %llu expected)\n",
                     path.constData(), static_cast<long long>(st.st_size),
                     static_cast<unsigned long long>(entryTable.dataSize));
        ::close(fd);
        return false;
    }
    // Read, not mapped: the data file may be replaced while the keyboard is up, and a mapping of
    // a file cut short under the recogniser would fault.
    auto *p = new uint8_t[size_t(st.st_size)];
    const bool whole = Plat_readFully(fd, p, size_t(st.st_size));
    ::close(fd);
    if (!whole) {
        std::fprintf(stderr, "handwriting: cannot read the recogniser data %s\n", path.constData());
        delete[] p;
        return false;
    }
    m_data = p;
    m_dataLength = size_t(st.st_size);
    if (entryTable.readLanguages)
        m_languageCount = entryTable.readLanguages(m_data, uint32_t(m_dataLength), m_languages, HWR_MAX_LANGUAGES);
    // The count comes from the library and later bounds the loop over m_languages, so one beyond
    // the array is refused.
    if (m_languageCount < 1 || m_languageCount > HWR_MAX_LANGUAGES || !entryTable.init) {
        std::fprintf(stderr, "handwriting: the recogniser data %s is damaged (no language it knows)\n", path.constData());
        m_languageCount = 0;
        unmapData();
        return false;
    }
    // Here a result other than 0 means success; attachTemplates and learn are read the same way.
    if (entryTable.init(QFile::encodeName(pluginFolder()).constData()) != 0)
        return true;
    std::fprintf(stderr, "handwriting: the recogniser would not start on %s\n", path.constData());
    unmapData();
    m_languageCount = 0;
    return false;
}

bool HWR_ENGINE_Matcher::checkLangIdSupport(int languageId) const
{
    if (!m_library)
        return false;
    const int32_t t = checkLangType(languageId);
    for (int i = 0; i < m_languageCount; ++i)
        if (m_languages[i] == t)
            return true;
    return false;
}

// The bits above the low four choose the family, and the low two ask for the variant with bit 0
// set. With first language id 0, mode 0x12 gives 0x80000 and then 0x80001; mode 0x40 gives 0x20
// whatever the languages. Strokes under way are dropped even if the mode is then refused.
bool HWR_ENGINE_Matcher::setHWRMode(int mode)
{
    if (!entryTable.setMode)
        return false;
    cancelTimers();
    endMulti();
    const int family = mode & ~0xF;
    int32_t word = -1;
    if (family == FAMILY_NUMBERS)
        word = MODE_NUMBERS;
    else if (family == FAMILY_FIRST || family == FAMILY_SECOND) {
        word = checkLangType(family == FAMILY_FIRST ? IM_HWR_Interface::_firstLangId : IM_HWR_Interface::_secondLangId);
        // The numbers type keeps its word unchanged, and -1 is left alone so that the refusal
        // below still sees it.
        if ((mode & 3) && word != TYPE_NUMBERS && word != -1)
            word |= 1;
    }
    if (word == -1)
        return false;
    return entryTable.setMode(word) != 0;
}

bool HWR_ENGINE_Matcher::setActiveRect(HWR_RECT first, HWR_RECT second)
{
    if (!m_library)
        return false;
    if (entryTable.setFirstBox)
        entryTable.setFirstBox(first);
    if (entryTable.setSecondBox)
        entryTable.setSecondBox(second);
    return true;
}

void HWR_ENGINE_Matcher::cancelTimers()
{
    for (int id : m_timers)
        killTimer(id);
    m_timers.clear();
}

void HWR_ENGINE_Matcher::beginStroke() { cancelTimers(); }

// Each finished stroke starts the pause, and beginStroke cancels it, so recognition waits until no
// new stroke has begun for m_pauseMs.
void HWR_ENGINE_Matcher::strokeEntered(WRITEPAD_PENPOS) { m_timers.insert(startTimer(m_pauseMs)); }

void HWR_ENGINE_Matcher::timerEvent(QTimerEvent *e)
{
    // Qt timers repeat until killed; this makes the pause fire once.
    killTimer(e->timerId());
    m_timers.remove(e->timerId());
    emit fastWriting(false);
    MCRCRecognize();
}

// Call with m_recognition held, as recognise does. The points are passed as they lie in the list,
// so QStrokeItem and HWR_POINT must keep the same layout.
void HWR_ENGINE_Matcher::feedStrokes(const QStrokeList &strokes)
{
    if (!entryTable.addStroke)
        return;
    for (int i = 0; i < strokes.strokeCount(); ++i) {
        const int n = strokes.strokeLength(i);
        const QStrokeItem *s = strokes.getStroke(i);
        if (s && n > 0)
            entryTable.addStroke(int16_t(n + 1), reinterpret_cast<const HWR_POINT *>(s), 1);
    }
}

QStringList HWR_ENGINE_Matcher::fetchCandidates(int *kind)
{
    *kind = HWR_KIND_NONE;
    if (!m_library || !entryTable.recognize)
        return QStringList();
    // Goes in as the room in codes and comes back as the number found. It is clamped before use,
    // so a bad count cannot lead past the array.
    int16_t count = HWR_MAX_CANDIDATES;
    uint16_t codes[HWR_MAX_CANDIDATES] = {0};
    *kind = entryTable.recognize(&count, codes);
    const int n = qBound(0, int(count), int(HWR_MAX_CANDIDATES));
    if (*kind == HWR_KIND_NONE)
        return QStringList();
    if (*kind == HWR_KIND_WORDS) {
        QStringList l;
        for (int i = 0; i < n; ++i) {
            // For words the codes are no characters but keys to ask the text by. The zeroed buffer
            // yields an empty string if there is no wordText.
            char text[HWR_WORD_TEXT_MAX + 1] = {0};
            if (entryTable.wordText)
                entryTable.wordText(codes[i], text);
            l << QString::fromLatin1(text);
        }
        return l;
    }
    return charactersOf(codes, n);
}

QStringList HWR_ENGINE_Matcher::recognise(const QStrokeList &strokes, int *kind)
{
    // Not recursive: a caller already holding m_recognition would wait for ever.
    QMutexLocker l(&m_recognition);
    feedStrokes(strokes);
    return fetchCandidates(kind);
}

// Recognises at once on the calling thread, which is blocked meanwhile. With no strokes it emits
// nothing; with strokes and a library matchedCandidates is emitted even if the list is empty.
void HWR_ENGINE_Matcher::MCRCRecognize()
{
    cancelTimers();
    if (m_strokes.strokeCount() == 0)
        return;
    if (!m_library) {
        endMulti();
        return;
    }
    // Copied because endMulti clears the list; clearing first also lets the pad wipe its ink
    // before the recognition runs.
    const QStrokeList copy(m_strokes);
    endMulti();
    int kind = 0;
    const QStringList list = recognise(copy, &kind);
    if (!list.isEmpty() && !list.first().isEmpty())
        logRecognitionSample(copy, list.first().at(0).unicode());
    emit matchedCandidates(list, kind);
}

void HWR_ENGINE_Matcher::logRecognitionSample(const QStrokeList &strokes, uint16_t code)
{
    // The user data folder is read at each use; without one the names are the phone's root's.
    const QByteArray env = qgetenv("QARNEL_DATA_PATH");
    const QString dir = env.isEmpty() ? Plat_fixedPath("/") : QString::fromLocal8Bit(env);
    if (!QFileInfo::exists(dir + QLatin1String("/hwr_test.txt")))
        return;
    QByteArray rec;
    // Writes the low byte first whatever the machine's order: 0x4E00 in two bytes is 00 4E. A
    // record has 14 bytes of header, 3 for each stroke and 6 for each point, so one stroke of two
    // points takes 29.
    auto put = [&rec](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            rec.append(char((v >> (8 * i)) & 0xFF));
    };
    put(code, 2);
    put(0, 4);
    put(0, 4);
    put(uint32_t(strokes.strokeCount()), 4);
    for (int i = 0; i < strokes.strokeCount(); ++i) {
        const QStrokeItem *p = strokes.getStroke(i);
        const int n = p ? strokes.strokeLength(i) : 0;
        put(uint32_t(n), 2);
        put(0, 1);
        for (int k = 0; k < n; ++k) {
            put(uint16_t(p[k].x), 2);
            put(uint16_t(p[k].y), 2);
            put(0, 2);
        }
    }
    // Appended whole in one write; a link planted at the log's name is not followed.
    const QByteArray path = QFile::encodeName(dir + QLatin1String("/hwr_testresult.hpc"));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t done = ::write(fd, rec.constData(), size_t(rec.size()));
    (void)done;
    ::close(fd);
}

void HWR_ENGINE_Matcher::addStrokesToList(WRITEPAD_PENPOS)
{
    cancelTimers();
    if (!m_worker) {
        endMulti();
        return;
    }
    if (m_strokes.strokeCount() == 0)
        return;
    // Must come before endMulti, which empties the list.
    m_worker->handOver(m_strokes);
    endMulti();
}

void HWR_ENGINE_Matcher::endMulti()
{
    if (m_strokes.strokeCount() > 0)
        emit removeStrokes();
    m_strokes.clear();
}

// Takes the lock that recognise uses, so the library is not asked for characters in the middle of
// a recognition. The loaded flag tells an empty answer from a missing library.
QStringList HWR_ENGINE_Matcher::lookupPinyinCandidates(const QString &syllable, char tone, bool *loaded)
{
    *loaded = m_library != nullptr;
    if (!m_library || !entryTable.pinyinCharacters)
        return QStringList();
    int16_t count = HWR_MAX_CANDIDATES;
    uint16_t codes[HWR_MAX_CANDIDATES] = {0};
    QMutexLocker l(&m_recognition);
    if (entryTable.pinyinCharacters(&count, codes, syllable.toLatin1().constData(), tone) == 0)
        return QStringList();
    return charactersOf(codes, qBound(0, int(count), int(HWR_MAX_CANDIDATES)));
}

void HWR_ENGINE_Matcher::pinyinClicked(const QString &syllable)
{
    // Kept for filterCandidateByTone, which looks the same syllable up again with a tone.
    m_lastSyllable = syllable;
    bool loaded = false;
    emit sendCandidates(lookupPinyinCandidates(syllable, '0', &loaded), KIND_PINYIN);
}

void HWR_ENGINE_Matcher::filterCandidateByTone(char tone)
{
    bool loaded = false;
    QStringList l = lookupPinyinCandidates(m_lastSyllable, tone, &loaded);
    // Without a library the receiver gets one empty string instead of an empty list, which keeps
    // the two cases apart.
    if (!loaded)
        l = QStringList(QString());
    emit matchedCandidates(l, KIND_TONE);
}

QString HWR_ENGINE_Matcher::templatePath()
{
    const QString dir = IM_ResDir::getIMPluginDir(IM_ResDir::UserData);
    return dir.isEmpty() ? QString() : dir + QLatin1String("/udict.tpl");
}

// Lends the library a fresh block, filled from the saved file if that is whole: 20037 bytes, the
// commit byte and 20036 of templates. The file is optional, and without it the block starts
// zeroed.
bool HWR_ENGINE_Matcher::delayInitData()
{
    if (!entryTable.attachTemplates)
        return false;
    delete[] m_tplBlock;
    m_tplBlock = new uint8_t[TEMPLATE_SIZE]();
    m_tplChanged = false;
    Plat_removeLeftAtomicTemps(templatePath());
    QFile f(templatePath());
    // Only a complete file of exactly the commit byte and the block is read; anything else (a
    // torn write, another size) leaves the recogniser without templates.
    if (f.exists() && f.size() == TEMPLATE_SIZE + 1 && f.open(QIODevice::ReadOnly)) {
        char commit = 0;
        // A short read may have filled part of the block, so it is zeroed again and no half set is
        // lent.
        if (f.getChar(&commit) && commit == TPL_COMPLETE
            && f.read(reinterpret_cast<char *>(m_tplBlock), TEMPLATE_SIZE) != TEMPLATE_SIZE)
            std::memset(m_tplBlock, 0, TEMPLATE_SIZE);
        else if (commit != TPL_COMPLETE)
            std::memset(m_tplBlock, 0, TEMPLATE_SIZE);
    }
    if (entryTable.attachTemplates(m_tplBlock, TEMPLATE_SIZE) != 0) {
        m_userAdapt = true;
        return true;
    }
    // The library refused the block, so it is freed, and saveHWRTpl then finds nothing to write.
    delete[] m_tplBlock;
    m_tplBlock = nullptr;
    return false;
}

void HWR_ENGINE_Matcher::updateUserTpl(uint16_t code)
{
    if (m_userAdapt && entryTable.learn)
        m_tplChanged = entryTable.learn(code) != 0;
}

void HWR_ENGINE_Matcher::saveHWRTpl()
{
    const QString dir = IM_ResDir::getIMPluginDir(IM_ResDir::UserData);
    if (dir.isEmpty() || (!QDir(dir).exists() && !QDir().mkpath(dir)))
        return;
    // Nothing new was learned or no block is held, so the file on disk stays as it is.
    if (!m_tplChanged || !m_tplBlock)
        return;
    // Written beside the old file and renamed over it: a writer killed half way leaves the
    // templates learned before whole. The commit byte stays for files of older versions.
    QByteArray image(1, char(TPL_COMPLETE));
    image.append(reinterpret_cast<const char *>(m_tplBlock), TEMPLATE_SIZE);
    // The flag is cleared only after a successful write; a failed one leaves it set.
    if (Plat_writeFileAtomically(templatePath(), image))
        m_tplChanged = false;
}

// Forgets the learned templates in memory and on disk. The block is zeroed in place and attached
// again; without attachTemplates the saved file is left alone.
bool HWR_ENGINE_Matcher::resetUserAdapt()
{
    if (m_tplBlock) {
        m_tplChanged = false;
        std::memset(m_tplBlock, 0, TEMPLATE_SIZE);
    }
    if (!entryTable.attachTemplates)
        return false;
    if (m_tplBlock && entryTable.attachTemplates(m_tplBlock, TEMPLATE_SIZE) == 0) {
        delete[] m_tplBlock;
        m_tplBlock = nullptr;
    }
    m_userAdapt = true;
    // Otherwise the next delayInitData would bring the old templates back.
    QFile::remove(templatePath());
    return true;
}

// Turns a worker's result into signals in the matcher's own thread, as event filters run where the
// event is delivered. Returning true ends the event here; others go on to QObject.
bool HWR_ENGINE_Matcher::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Type(QHWREvent::TYPE)) {
        auto *h = static_cast<QHWREvent *>(e);
        emit fastWriting(true);
        emit sendCandidates(h->candidates, h->kind);
        return true;
    }
    return QObject::eventFilter(o, e);
}
