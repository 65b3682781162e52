#pragma once
// Small services the browser's own libraries give the launcher: the UTF-16 to UTF-8 converter and
// the platform's feature switches.
#include <stdint.h>

class UTF16toUTF8Converter {
public:
    // Converts UTF-16 text (native byte order, sourceBytes bytes; an odd last byte is not read) to
    // UTF-8 in destination, writing at most room bytes and never a character in part. A surrogate
    // without its partner becomes U+FFFD. read (when not null) gets the source bytes used. Returns
    // the bytes written; the caller puts a NUL after them.
    static int Convert(const uint16_t *source, int sourceBytes, char *destination, int room, int *read);
};

// The platform's feature switch: its value, or defaultValue when the switch is not set.
bool GetFlexBit(int bit, bool defaultValue);

// Wakes the GUI thread's event loop so that what was just posted to it is handled without waiting
// for the next event, as the old toolkit's call of this name did; nothing without an application object.
void wakeUpGuiThread();
