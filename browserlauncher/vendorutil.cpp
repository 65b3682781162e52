#include "vendorutil.h"

#include "setup_utility.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

int UTF16toUTF8Converter::Convert(const uint16_t *source, int sourceBytes, char *destination, int room, int *read)
{
    const int units = source && sourceBytes > 0 ? sourceBytes / 2 : 0;
    int i = 0, written = 0;
    if (!destination || room < 0)
        room = 0;
    while (i < units) {
        uint32_t c = source[i];
        int used = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (source[i + 1] - 0xDC00);
            used = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        uint8_t bytes[4];
        int n;
        if (c < 0x80) {
            bytes[0] = uint8_t(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = uint8_t(0xC0 | (c >> 6));
            bytes[1] = uint8_t(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = uint8_t(0xE0 | (c >> 12));
            bytes[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = uint8_t(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = uint8_t(0xF0 | (c >> 18));
            bytes[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = uint8_t(0x80 | (c & 0x3F));
            n = 4;
        }
        if (written + n > room)
            break;
        for (int k = 0; k < n; ++k)
            destination[written++] = char(bytes[k]);
        i += used;
    }
    if (read)
        *read = i * 2;
    return written;
}

bool GetFlexBit(int bit, bool defaultValue)
{
    bool value = defaultValue;
    return SETUP_Utility::getFlexBit(SETUP_FLEX_ID_T(bit), value) ? value : defaultValue;
}

void wakeUpGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread()))
        dispatcher->wakeUp();
}
