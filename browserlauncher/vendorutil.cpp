#include "vendorutil.h"

#include "setup_utility.h"
#include "utf16.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

int UTF16toUTF8Converter::Convert(const uint16_t *source, int sourceBytes, char *destination, int room, int *read)
{
    const int units = source && sourceBytes > 0 ? sourceBytes / 2 : 0;
    int i = 0, written = 0;
    if (!destination || room < 0)
        room = 0;
    while (i < units) {
        uint32_t c;
        const int used = Plat_utf16Read(source[i], i + 1 < units ? int32_t(source[i + 1]) : -1,
                                        PLAT_SURROGATE_REPLACE, &c);
        uint8_t bytes[4];
        const int n = Plat_utf8Write(c, bytes);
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
