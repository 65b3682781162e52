/* The host services the engine calls, answered by the player. */
#include "zovhost.h"

#include "am_launcherinterface.h"
#include "phonepath.h"
#include "zovsound.h"
#include "zovplaymainwidget.h"
#include "zovplaywidget.h"
#include "zmessagebox.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextCodec>
#include <QUuid>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/statfs.h>

namespace {

const char kBrowserUuid[] = "{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}";
// Upper limit for ZovPortFontNew: a request for 24 is drawn at 18.
const int kFontPointMax = 18;

// The cast from void* adjusts nothing, so the user data must have been stored as a ZovHostTarget
// pointer; a pointer to a class with several bases has to be converted to it first.
ZovHostTarget *hostOf(ZovInstance *inst)
{
    return inst ? static_cast<ZovHostTarget *>(ZovGetUserData(inst)) : nullptr;
}

ZovSound *soundOf(ZovInstance *inst)
{
    ZovHostTarget *host = hostOf(inst);
    return host ? host->sound() : nullptr;
}

// Copies the units, so the result may outlive text. The test on units matters: QString takes a
// negative length to mean zero-terminated text and would read on to a terminator that may not be
// there.
QString fromUnits(const uint16_t *text, int units)
{
    return text && units > 0 ? QString(reinterpret_cast<const QChar *>(text), units) : QString();
}

int alignmentFlags(int alignment)
{
    switch (alignment) {
    case 1:
        return Qt::AlignRight | Qt::AlignTop;
    case 2:
        return Qt::AlignHCenter | Qt::AlignTop;
    default:
        return Qt::AlignLeft | Qt::AlignTop;
    }
}

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is
// ignored and the colour is opaque.
QColor colourOf(uint32_t word) { return QColor(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff); }

} // namespace

extern "C" {

/* ---- memory and byte strings ---- */

void *ZovPortMalloc(size_t size) { return malloc(size ? size : 1); }
// Accepts null, which ZovSessionDestroy relies on for fields that were never filled.
void ZovPortFree(void *block) { free(block); }
// The test on n lets callers pass null with a zero length, which memcpy and memset themselves do
// not allow.
void *ZovPortMemCpy(void *dst, const void *src, size_t n) { return n ? memcpy(dst, src, n) : dst; }
void *ZovPortMemZero(void *block, size_t n) { return n ? memset(block, 0, n) : block; }
void *ZovPortMemSet(void *block, int value, size_t n) { return n ? memset(block, value, n) : block; }
char *ZovPortStrCpy(char *dst, const char *src) { return strcpy(dst, src); }
int ZovPortStrCmp(const char *a, const char *b) { return strcmp(a, b); }
// Folds ASCII letters only, whatever the locale, and compares bytes as unsigned. The result is the
// difference at the first mismatch: "Ab" against "aC" gives 98 - 99 = -1. Neither string may be
// null.
int ZovPortStrCaseCmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        int ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca += 32;
        if (cb >= 'A' && cb <= 'Z')
            cb += 32;
        if (ca != cb || !ca)
            return ca - cb;
    }
}
char *ZovPortStrCat(char *dst, const char *src) { return strcat(dst, src); }
char *ZovPortStrChr(const char *s, int c) { return const_cast<char *>(strchr(s, c)); }
char *ZovPortStrStr(const char *s, const char *pattern) { return const_cast<char *>(strstr(s, pattern)); }
// Works in place and returns null for null. Bytes from 0x80 up are left alone, so two-byte GB2312
// characters are not damaged.
char *ZovPortStrLower(char *s)
{
    for (char *p = s; p && *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p + 32);
    return s;
}
int ZovPortStrLen(const char *s) { return (int)strlen(s); }
// Stops at the first character that is not part of the number: "12px" gives 12 and "abc" gives 0.
int ZovPortAtoi(const char *s) { return (int)strtol(s, nullptr, 10); }

/* ---- UTF-16 strings ---- */

int ZovPortWStrLen(const uint16_t *s)
{
    // Counts 16-bit units, not characters, so a surrogate pair counts as 2; null counts as 0.
    int n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

int ZovPortWStrCmp(const uint16_t *a, const uint16_t *b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

// Returns the difference of the folded units, not just -1 or 1 as ZovPortWStrCmp does, so callers
// should test the sign only.
int ZovPortWStrCaseCmp(const uint16_t *a, const uint16_t *b)
{
    for (;; ++a, ++b) {
        int ca = *a, cb = *b;
        if (ca >= 65 && ca <= 90)
            ca += 32;
        if (cb >= 65 && cb <= 90)
            cb += 32;
        if (ca != cb)
            return ca - cb;
        if (!ca)
            return 0;
    }
}

// Unlike strchr, a search for zero gives null and not the position of the terminator.
uint16_t *ZovPortWStrChr(const uint16_t *s, uint16_t unit)
{
    if (!s || !unit)
        return nullptr;
    for (; *s; ++s)
        if (*s == unit)
            return const_cast<uint16_t *>(s);
    return nullptr;
}

// Cut text gets no terminator: 5 units with limit 3 copy 3 units and nothing more. With limit 5
// the terminator is copied too, 6 units in all, so dst needs room for limit + 1. A negative limit
// copies nothing.
uint16_t *ZovPortWStrCopyN(uint16_t *dst, const uint16_t *src, int limit)
{
    if (!dst || !src)
        return nullptr;
    const int len = ZovPortWStrLen(src);
    if (limit < len)
        memcpy(dst, src, (size_t)(limit > 0 ? limit : 0) * 2);
    else
        memcpy(dst, src, (size_t)(len + 1) * 2);
    return dst;
}

/* ---- text codecs ---- */

int ZovPortGbToUnicode(const uint8_t *gb, int byteCount, uint16_t *out, int *unitCount)
{
    QTextCodec *codec = QTextCodec::codecForName("gb2312");
    if (!codec || !out)
        return 0;
    const QString text = codec->toUnicode(reinterpret_cast<const char *>(gb), gb && byteCount > 0 ? byteCount : 0);
    // GB2312 never yields more units than bytes; the caller sized the buffer on that promise.
    const int n = qMin(text.size(), qMax(byteCount, 0));
    memcpy(out, text.utf16(), (size_t)n * 2);
    // The terminator comes on top of the text, so out must hold byteCount + 1 units.
    out[n] = 0;
    if (unitCount)
        *unitCount = n;
    return n;
}

// Writes one byte for each unit and no terminator, unlike ZovPortUnicodeToGb;
// ZovPortUnicodeToLatin1Alloc adds its own. The count is cleared first, so a refused call leaves 0
// there.
int ZovPortUnicodeToLatin1(const uint16_t *text, int unitCount, uint8_t *out, int *byteCount)
{
    if (byteCount)
        *byteCount = 0;
    if (!text || unitCount <= 0 || !out)
        return 0;
    const QByteArray latin1 = fromUnits(text, unitCount).toLatin1();
    memcpy(out, latin1.constData(), (size_t)unitCount);
    if (byteCount)
        *byteCount = unitCount;
    return unitCount;
}

int ZovPortUnicodeToGb(const uint16_t *text, int unitCount, uint8_t *out, int *byteCount)
{
    if (byteCount)
        *byteCount = 0;
    QTextCodec *codec = QTextCodec::codecForName("gb2312");
    if (!text || unitCount <= 0 || !out || !codec)
        return 0;
    const QByteArray gb = codec->fromUnicode(fromUnits(text, unitCount));
    // Each unit is at most two bytes in GB2312; the caller's buffer holds that many.
    const int n = qMin(gb.size(), unitCount * 2);
    memcpy(out, gb.constData(), (size_t)n);
    // One byte beyond the text: 3 units may need 6 bytes and this zero, so out must hold unitCount
    // * 2 + 1.
    out[n] = 0;
    if (byteCount)
        *byteCount = n;
    return n;
}

// On success the caller owns the block and frees it with ZovPortFree; on failure *out is null,
// provided out itself is not. Empty text converts to 0 bytes and so counts as a failure.
int ZovPortUnicodeToLatin1Alloc(const uint16_t *text, char **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!text)
        return -1;
    const int units = ZovPortWStrLen(text);
    char *block = (char *)ZovPortMalloc((size_t)units * 2 + 1);
    if (!block)
        return -1;
    int count = 0;
    if (ZovPortUnicodeToLatin1(text, units, (uint8_t *)block, &count) <= 0) {
        ZovPortFree(block);
        return -1;
    }
    block[count] = 0;
    *out = block;
    return 0;
}

// Allocates one unit for each input byte and one for the terminator: 4 bytes of text get 10 bytes,
// enough even when each byte is a character. As in the Latin-1 version, empty text returns -1 with
// *out null.
int ZovPortGbToUnicodeAlloc(const char *gb, uint16_t **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!gb)
        return -1;
    const size_t len = strlen(gb);
    uint16_t *block = (uint16_t *)ZovPortMalloc(len * 2 + 2);
    if (!block)
        return -1;
    memset(block, 0, len * 2 + 2);
    int units = 0;
    if (ZovPortGbToUnicode((const uint8_t *)gb, (int)len, block, &units) <= 0) {
        ZovPortFree(block);
        return -1;
    }
    *out = block;
    return 0;
}

/* ---- clock ---- */

uint32_t ZovPortPackTime(int hours, int minutes, int seconds, int milliseconds)
{
    // Milliseconds take bits 0 to 9, seconds 10 to 15, minutes 16 to 21 and hours the bits from 22
    // up. 1:02:03.004 gives 4194304 + 131072 + 3072 + 4 = 4328452. Within a day the values rise
    // with time, but subtracting two does not give milliseconds. Arguments must be in their clock
    // ranges, or they spill into the next field.
    return (uint32_t)milliseconds | (uint32_t)seconds << 10 | (uint32_t)minutes << 16 | (uint32_t)hours << 22;
}

uint32_t ZovPortGetPackedTime(void)
{
    // One reading serves all four fields, so they cannot straddle a change of second or hour.
    const QTime t = QTime::currentTime();
    return ZovPortPackTime(t.hour(), t.minute(), t.second(), t.msec());
}

void ZovPortGetDateTime(ZovDateRecord *date)
{
    if (!date)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    date->year = now.date().year();
    date->month = now.date().month();
    // Qt counts from 1 for Monday to 7 for Sunday.
    date->dayOfWeek = now.date().dayOfWeek();
    date->day = now.date().day();
    date->hour = now.time().hour();
    date->minute = now.time().minute();
    date->second = now.time().second();
}

/* ---- frame timer ---- */

void ZovPortStartTimer(ZovInstance *inst, int periodMs)
{
    if (ZovHostTarget *host = hostOf(inst))
        host->startPaintTimer(periodMs);
}

void ZovPortStopTimer(ZovInstance *inst)
{
    if (ZovHostTarget *host = hostOf(inst))
        host->stopPaintTimer();
}

/* ---- fonts and text ---- */

void *ZovPortFontNew(int pointSize)
{
    // The caller owns the font through the void pointer and must release it with ZovPortFontFree,
    // which knows the real type.
    auto *font = new QFont(QStringLiteral("SSong"));
    // The engine asks for the size in the screen's pixels (its field height through the field's
    // matrix), and the phone's screen draws a point as one pixel; a desktop's 96 dots an inch
    // would draw the same point size a third larger than the file's field.
    font->setPixelSize(qBound(1, pointSize, kFontPointMax));
    font->setWeight(QFont::Normal);
    font->setItalic(false);
    return font;
}

int ZovPortFontHeight(void *font) { return font ? QFontMetrics(*static_cast<QFont *>(font)).height() : 0; }

int ZovPortTextWidth(void *font, const uint16_t *text, int unitCount)
{
    if (!font)
        return 0;
    return QFontMetrics(*static_cast<QFont *>(font)).horizontalAdvance(fromUnits(text, unitCount));
}

void ZovPortFontFree(void *font) { delete static_cast<QFont *>(font); }

// Mode 2 draws straight onto the host's frame picture at the box's place and returns unitCount;
// mode 1 renders the text alone into pixels and returns 1. The box holds left, top, right and
// bottom: {10, 20, 110, 40} is 100 wide and 20 high. A result of 0 means that no text was drawn,
// but mode 2 also gives 0 for a unitCount of 0.
int ZovPortDrawText(ZovInstance *inst, void *font, const int box[4], const uint16_t *text, int unitCount,
                    uint32_t colour, int alignment, void *pixels, int, int mode)
{
    if (!box)
        return 0;
    const int width = box[2] - box[0], height = box[3] - box[1];
    const QString s = fromUnits(text, unitCount);
    if (mode == 2) {
        ZovHostTarget *host = hostOf(inst);
        QImage *surface = host ? host->frameSurface() : nullptr;
        if (!surface || surface->isNull())
            return 0;
        QPainter p;
        if (!p.begin(surface))
            return 0;
        p.setPen(colourOf(colour));
        if (font)
            p.setFont(*static_cast<QFont *>(font));
        p.drawText(QRect(box[0], box[1], width, height), alignmentFlags(alignment), s);
        p.end();
        return unitCount;
    }
    if (mode == 1) {
        if (width < 1 || height < 1 || !pixels)
            return 0;
        QImage image(width, height, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; zero makes the background fully transparent, so
        // only the text carries alpha.
        image.fill(0);
        QPainter p;
        if (!p.begin(&image))
            return 0;
        p.setPen(colourOf(colour));
        if (font)
            p.setFont(*static_cast<QFont *>(font));
        p.drawText(QRect(0, 0, width, height), alignmentFlags(alignment), s);
        p.end();
        auto *out = static_cast<uint32_t *>(pixels);
        // Rows are packed with no gap, so pixels must hold width * height 32-bit words. Their old
        // contents are replaced, background included.
        for (int y = 0; y < height; ++y)
            memcpy(out + (size_t)y * width, image.constScanLine(y), (size_t)width * 4);
        return 1;
    }
    return 0;
}

/* ---- sound ---- */

void *ZovPortSoundOpen(ZovInstance *inst, ZovSoundRecord *sound, uint32_t runFlags)
{
    ZovSound *out = soundOf(inst);
    if (!out || !sound)
        return nullptr;
    if (out->ZovSoundOpen(sound, runFlags) != 0) {
        sound->handedOver = 1;
        return nullptr;
    }
    // The handle is the host's own ZovSound, not a new object. The calls below cast it back, so it
    // must not be used after the host's sound is gone.
    return out;
}

int ZovPortSoundPlay(ZovInstance *, void *handle)
{
    // ZovSoundPlay answers 0 for success, while the engine gets 1.
    return handle && static_cast<ZovSound *>(handle)->ZovSoundPlay(false) == 0 ? 1 : 0;
}

int ZovPortSoundReplay(ZovInstance *, void *handle)
{
    if (handle)
        static_cast<ZovSound *>(handle)->ZovSoundReplay();
    return 1;
}

int ZovPortSoundPause(ZovInstance *, void *handle)
{
    if (handle)
        static_cast<ZovSound *>(handle)->ZovSoundPause();
    return 1;
}

int ZovPortSoundResume(ZovInstance *, void *handle)
{
    if (handle)
        static_cast<ZovSound *>(handle)->resume();
    return 1;
}

int ZovPortSoundClose(ZovInstance *, void *handle)
{
    if (handle)
        static_cast<ZovSound *>(handle)->ZovSoundClose(true);
    return 1;
}

int ZovPortSoundGetVolume(ZovInstance *, void *handle)
{
    return handle ? static_cast<ZovSound *>(handle)->level() * 10 : 0;
}

int ZovPortSoundSetVolume(ZovInstance *, void *handle, int volume)
{
    if (!handle)
        return 0;
    // Volumes run to 100 and levels in tens, so the last digit is lost: 75 becomes level 7.
    // ZovPortSoundGetVolume multiplies by 10 again.
    static_cast<ZovSound *>(handle)->ZovSoundSetLevel(volume <= 100 ? volume / 10 : volume);
    return 1;
}

/* ---- errors, other applications, bitmaps ---- */

int ZovPortReportError(void *, int, int) { return 1; }

void ZovPortOpenUrl(int kind, const char *url)
{
    if (kind != 1 || !url)
        return;
    // A script may name any page: the user is asked first, after the engine's run is over, with
    // the animation paused meanwhile. One question at a time; requests made while it is open
    // are dropped.
    static bool asking = false;
    if (asking)
        return;
    // Set before the timer is queued, so a second request in the same engine run is dropped as
    // well.
    asking = true;
    // The question is shown after this call has returned, when url may no longer be valid, so the
    // lambda holds its own copy.
    const QString page = QString::fromLatin1(url);
    QTimer::singleShot(0, qApp, [page] {
        ZovPlayMainWidget *main = ZovPlayMainWidget::existingInstance();
        ZovPlayWidget *play = main ? main->playWidget() : nullptr;
        // Only a playing animation is paused here, and only that one is resumed after.
        ZovInstance *inst = play && play->state() == ZovPlayWidget::Playing ? play->instance() : nullptr;
        if (inst)
            ZovPause(inst);
        const QString text = QApplication::translate("ZovPlayWidget", "Open this page in the browser?") +
                             QStringLiteral("\n") + page;
        const int choice = ZMessageBox::information(main, QPixmap(), text,
                                                    QApplication::translate("ZovPlayWidget", "Yes"),
                                                    QApplication::translate("ZovPlayWidget", "No"), QString(), 1);
        if (choice == 0) {
            QFile::remove(Plat_fixedPath("/tmp/.javacheckupdate.dat"));
            AM_LauncherInterface::autoOpenWithAnotherApp(QUuid(QString::fromLatin1(kBrowserUuid)), page, true);
        }
        // The instance may have gone while the box was open.
        ZovPlayWidget *still = main ? main->playWidget() : nullptr;
        // inst may point to a destroyed instance by now, so it is only compared with the current
        // one and used when they match.
        if (inst && still && still->instance() == inst)
            ZovResume(inst);
        asking = false;
    });
}

// Fills the first row with the 32-bit value 255, then copies that row to the others. rowBytes may
// exceed width * 4, and the padding is then left untouched; a smaller value would make the copied
// rows overlap. An empty size counts as done.
int ZovPortFillBitmap(void *pixels, int width, int height, int rowBytes)
{
    if (!pixels)
        return 0;
    if (width <= 0 || height <= 0)
        return 1;
    auto *base = static_cast<uint8_t *>(pixels);
    auto *first = reinterpret_cast<uint32_t *>(base);
    for (int x = 0; x < width; ++x)
        first[x] = 255;
    for (int y = 1; y < height; ++y)
        memcpy(base + (size_t)y * rowBytes, base, (size_t)width * 4);
    return 1;
}

/* ---- phone services: fixed answers ---- */

void ZovPortDial(const uint16_t *) {}
void ZovPortSendSms(const uint16_t *, const uint16_t *) {}
int ZovPortVibrate(int) { return 1; }
int ZovPortStopVibrate(void) { return 0; }
int ZovPortGetDeviceInfo(void *) { return 1; }
void ZovPortGetCapabilities(void *) {}
int ZovPortQuit(void) { return 1; }
int ZovPortSetSoftKeys(const uint16_t *, const uint16_t *) { return 0; }
int ZovPortSetFullScreen(int) { return 0; }
void ZovPortRotate(void) {}
int ZovPortSetDefaultInCall(int) { return -1; }
int ZovPortLoadUrlData(const uint16_t *, uint8_t **, int *) { return 0; }
void ZovPortSaveObject(const uint8_t *, int) {}
// ZovPortSaveObject keeps no data, so the answer here is null with length 0.
uint8_t *ZovPortLoadObject(int *length)
{
    if (length)
        *length = 0;
    return nullptr;
}

} // extern "C"
