// libhwr_cn.so: the Chinese recogniser, over zinnia with a model in its folder
// ("handwriting-zh_CN.model", e.g. tegaki's simplified Chinese model). Its data file "hwr_cn.dat"
// names the language types it serves.
#include "hwrdata.h"

#include <zinnia.h>

#include <QByteArray>
#include <QString>
#include <cstring>

namespace {
// The side of the square the character is described in; addStroke scales ink to it.
enum { WRITING_AREA = 1000 };

// These globals hold one character at a time: init comes first, then one addStroke per stroke,
// then recognize, which empties the character for the next one.
zinnia_recognizer_t *g_recognizer = nullptr;
zinnia_character_t *g_character = nullptr;
int g_strokes = 0;
HWR_RECT g_box{0, 0, 240, 114};

// The recogniser goes with the library when it is unloaded.
struct Release {
    ~Release()
    {
        if (g_character)
            zinnia_character_destroy(g_character);
        if (g_recognizer)
            zinnia_recognizer_destroy(g_recognizer);
        g_character = nullptr;
        g_recognizer = nullptr;
    }
} g_release;

// Every mode is accepted, since one model serves them all.
int32_t setMode(int32_t) { return 1; }
void setFirstBox(HWR_RECT box) { g_box = box; }
// The punctuation area: this recogniser reads every stroke as writing.
void setSecondBox(HWR_RECT) {}

// Returns 1 once the model is open, 0 otherwise. A repeated call reuses both handles and opens the
// model again.
int16_t init(const char *folder)
{
    if (!folder)
        return 0;
    if (!g_recognizer)
        g_recognizer = zinnia_recognizer_new();
    if (!g_character)
        g_character = zinnia_character_new();
    const QByteArray model = QByteArray(folder) + "/handwriting-zh_CN.model";
    if (!zinnia_recognizer_open(g_recognizer, model.constData()))
        return 0;
    zinnia_character_clear(g_character);
    zinnia_character_set_width(g_character, WRITING_AREA);
    zinnia_character_set_height(g_character, WRITING_AREA);
    g_strokes = 0;
    return 1;
}

void addStroke(int16_t count, const HWR_POINT *points, int32_t)
{
    if (!g_character || !points)
        return;
    // The ink is scaled from the writing box to the model's square.
    const int w = qMax(1, g_box.right - g_box.left), h = qMax(1, g_box.bottom - g_box.top);
    // One scale for both axes keeps the character's proportions. In the default box of 240 by 114
    // the side is 240, so the point (120, 57) becomes (500, 237).
    const int side = qMax(w, h);
    // The last counted item is left out as the end mark: a count of 3 adds points 0 and 1. A
    // negative x stops the loop earlier.
    for (int i = 0; i + 1 < count && points[i].x >= 0; ++i)
        zinnia_character_add(g_character, size_t(g_strokes), (points[i].x - g_box.left) * WRITING_AREA / side,
                             (points[i].y - g_box.top) * WRITING_AREA / side);
    ++g_strokes;
}

// The count works both ways: it brings in the room in codes and takes back the number written.
int16_t recognize(int16_t *count, uint16_t *codes)
{
    const int room = count ? *count : 0;
    if (count)
        *count = 0;
    if (!g_recognizer || !g_character || g_strokes == 0 || !codes)
        return HWR_KIND_NONE;
    zinnia_result_t *r = zinnia_recognizer_classify(g_recognizer, g_character, size_t(qMin(room, 10)));
    // The character is emptied before the result is checked, so a failed classification leaves no
    // strokes behind for the next one.
    zinnia_character_clear(g_character);
    zinnia_character_set_width(g_character, WRITING_AREA);
    zinnia_character_set_height(g_character, WRITING_AREA);
    g_strokes = 0;
    if (!r)
        return HWR_KIND_NONE;
    int n = 0;
    for (size_t i = 0; i < zinnia_result_size(r) && n < room; ++i) {
        const QString v = QString::fromUtf8(zinnia_result_value(r, i));
        // A code has 16 bits, so a candidate that needs more than one UTF-16 unit is skipped and
        // the count can be lower than zinnia's.
        if (v.length() == 1)
            codes[n++] = v.at(0).unicode();
    }
    zinnia_result_destroy(r);
    *count = int16_t(n);
    return n ? HWR_KIND_CHARACTERS : HWR_KIND_NONE;
}

int16_t readLanguages(const void *data, uint32_t length, int32_t *types, int32_t max)
{
    return HWRData_readLanguages(data, length, types, max);
}
}  // namespace

// Returns 0 on success. The learn and attachTemplates entries are left untouched here, so the
// caller has to clear the table first to see that they are absent.
extern "C" Q_DECL_EXPORT int16_t HWRLib_createInstance(HWRLib_EntryTable *t)
{
    if (!t)
        return -1;
    t->setMode = setMode;
    t->setFirstBox = setFirstBox;
    t->setSecondBox = setSecondBox;
    t->init = init;
    t->addStroke = addStroke;
    t->recognize = recognize;
    t->readLanguages = readLanguages;
    t->dataSize = HWRDATA_SIZE;
    std::strncpy(t->dataName, "hwr_cn.dat", sizeof t->dataName - 1);
    return 0;
}
