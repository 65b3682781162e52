/*
 * Describes media files by opening each one afresh with TagLib and by looking up the type of its
 * file name extension. Constructing an engine installs one shared handler for ID3v1 texts, so the
 * tags that getMetaData reads pass through the encoding detector. Each engine opens its files
 * under its own lock, while the counters and options are atomics that need no lock.
 */
#include "mp_playerengine.h"

#include "am_mimetype.h"
#include "util_encodingdetect.h"

#include <QFileInfo>
#include <QTextCodec>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include <sys/stat.h>

namespace {

QString toQt(const TagLib::String &s) { return QString::fromStdWString(s.toWString()); }

// True only when the bytes hold a non-ASCII character and all of them convert. The GBK bytes D6 D0
// pass; D6 alone is an unfinished pair, leaves remainingChars at 1 and fails. Plain ASCII fails on
// purpose, as it needs no code page.
bool readsAs(const char *codecName, const char *bytes, int n)
{
    bool high = false;
    for (int i = 0; i < n; ++i)
        high = high || (uchar(bytes[i]) & 0x80);
    QTextCodec *codec = QTextCodec::codecForName(codecName);
    if (!high || !codec)
        return false;
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    codec->toUnicode(bytes, n, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// ID3v1 has no encoding field: phones sold in China write it in the local code page.
class ChineseId3v1Handler : public TagLib::ID3v1::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector &data) const override
    {
        // ID3v1 fields have a fixed width and are padded, so the padding is cut before detection
        // and conversion: D6 D0 20 00 shrinks from 4 bytes to 2. A field of padding alone ends at
        // 0 and goes to TagLib's own handler.
        int end = int(data.size());
        while (end > 0 && (data[end - 1] == 0 || data[end - 1] == ' '))
            --end;
        const char *codecName = nullptr;
        if (end > 0) {
            switch (UTIL_EncodingAutoDetectBuff(data.data(), unsigned(end))) {
            case UTIL_ENCODING_GBK: codecName = "GBK"; break;
            case UTIL_ENCODING_BIG5: codecName = "Big5"; break;
            default: break;
            }
        }
        // A few characters are too little for the detector: text that reads cleanly as GBK, the
        // phone's own code page, is taken as GBK.
        if (!codecName && end > 0 && readsAs("GBK", data.data(), end))
            codecName = "GBK";
        if (!codecName)
            return TagLib::ID3v1::StringHandler::parse(data);
        QTextCodec *codec = QTextCodec::codecForName(codecName);
        if (!codec)
            return TagLib::ID3v1::StringHandler::parse(data);
        const QString text = codec->toUnicode(data.data(), end);
        return TagLib::String(text.toStdWString());
    }
};

// TagLib keeps just the pointer, so the handler has static lifetime.
ChineseId3v1Handler g_id3v1Handler;

bool isRegularFile(const char *path)
{
    // stat follows symbolic links, so a link to a file passes; a folder, a device or a null path
    // does not and never reaches TagLib.
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

QString mimeOf(const char *path)
{
    const QString suffix = QFileInfo(QString::fromUtf8(path)).suffix().toLower();
    return suffix.isEmpty() ? QString() : AM_MimeType::instance()->getMimeIdByExt(suffix);
}

} // namespace

MP_PlayerEngine::MP_PlayerEngine()
{
    m_options[0] = 1;
    m_options[1] = 1;
    TagLib::ID3v1::Tag::setStringHandler(&g_id3v1Handler);
}

MP_PlayerEngine::~MP_PlayerEngine() = default;

bool MP_PlayerEngine::getMetaData(const char *path, MP_MetaData &data)
{
    // Counted before the checks, so a failed query counts as well.
    ++m_queries;
    if (!isRegularFile(path))
        return false;
    QMutexLocker lock(&m_lock);
    // Declared after the lock, the file object is destroyed before the lock is released.
    TagLib::FileRef f(path, true, TagLib::AudioProperties::Fast);
    if (f.isNull() || !f.tag())
        return false;
    const TagLib::Tag *t = f.tag();
    // Starts from an empty record so nothing of the caller's old values survives. A failure
    // returns earlier and leaves data untouched.
    data = MP_MetaData();
    data.title = toQt(t->title());
    data.artist = toQt(t->artist());
    data.album = toQt(t->album());
    data.genre = toQt(t->genre());
    data.comment = toQt(t->comment());
    data.year = t->year();
    data.track = t->track();
    if (const TagLib::AudioProperties *p = f.audioProperties())
        data.durationMs = unsigned(p->lengthInMilliseconds());
    return true;
}

bool MP_PlayerEngine::getMediaKind(const char *path, unsigned char kind[2])
{
    ++m_queries;
    // Cleared first, so both flags are zero whenever the answer is false.
    kind[0] = kind[1] = 0;
    if (!isRegularFile(path))
        return false;
    const QString mime = mimeOf(path);
    bool audio = false;
    {
        QMutexLocker lock(&m_lock);
        TagLib::FileRef f(path, true, TagLib::AudioProperties::Fast);
        if (!f.isNull()) {
            const TagLib::AudioProperties *p = f.audioProperties();
            // A file TagLib opens has sound when it reports at least one channel; if it cannot
            // open the file, only an audio/ or video/ type keeps the query alive. An unopenable
            // video/ file therefore gives 0, 1.
            audio = p && p->channels() > 0;
        } else if (!mime.startsWith(QLatin1String("audio/")) && !mime.startsWith(QLatin1String("video/"))) {
            return false;
        }
    }
    // Containers TagLib cannot open (AMR, 3GP) are known by their type alone.
    if (mime.startsWith(QLatin1String("video/")))
        kind[1] = 1;
    if (audio || mime.startsWith(QLatin1String("audio/")))
        kind[0] = 1;
    return true;
}

// The exchange is one atomic step, so the returned value is the one to restore later.
int MP_PlayerEngine::setOption(Option o, int value) { return m_options[o].exchange(value); }

int MP_PlayerEngine::option(Option o) const { return m_options[o].load(); }

void MP_PlayerEngine::endOfBatch() { ++m_batches; }
