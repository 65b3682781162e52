/*
 * Turns one key event into an ordered list of actions and holds no state between calls.
 * Shell_keyActions drops the platform's keys, then platformLayer handles its own keys and hands
 * the rest to baseLayer. Codes are compared in the old 0x1000 form, so Qt 5 codes must go through
 * Shell_legacyKey first. The remaining functions serve the pointer's double-click test.
 */
#include "keymap.h"

namespace {
enum {
    K_TAB = 0x1001, K_BACKTAB = 0x1002, K_BACKSPACE = 0x1003, K_RETURN = 0x1004, K_ENTER = 0x1005,
    K_DELETE = 0x1007, K_HOME = 0x1010, K_END = 0x1011, K_LEFT = 0x1012, K_UP = 0x1013, K_RIGHT = 0x1014,
    K_DOWN = 0x1015, K_PAGEUP = 0x1016, K_PAGEDOWN = 0x1017, K_F3 = 0x1032
};

// The first layer: the portable window.
void baseLayer(int key, bool pressed, bool autoRepeat, unsigned ch, std::vector<ShellKeyAction> &out)
{
    if (autoRepeat)
        return;
    // No return here: a press goes on to add character 9 as well. A first Return press therefore
    // gives save link, flags 0x74 and character 9, and its release gives flags 0x4c alone.
    if (key == K_RETURN || key == K_ENTER)
        out.push_back({KEY_ACT_FLAGS, pressed ? 0x74 : 0x4c, 0});
    // The four arrow codes must stay consecutive, as the direction is the distance from K_LEFT: Up
    // is 0x1013 - 0x1012 = 1.
    if (key >= K_LEFT && key <= K_DOWN) {
        out.push_back({KEY_ACT_DIRECTION, key - K_LEFT, pressed ? 1 : 2});
        return;
    }
    if (!pressed)
        return;
    // -1 means no character; 0 is a value that does get sent.
    int c = -1;
    switch (key) {
    case K_TAB: c = 10; break;
    case K_BACKTAB: c = 11; break;
    case K_BACKSPACE: c = 6; break;
    case K_RETURN:
    case K_ENTER: c = 9; break;
    case K_DELETE: c = 5; break;
    case K_HOME: c = 7; break;
    case K_END: c = 8; break;
    default:
        // The key code only admits the event; the value comes from its text, so key 0x41 with text
        // 0x61 sends 97.
        if (key == 0 || (key >= 0x20 && key <= 0x7e))
            c = (int)(ch & 0xffff);
        break;
    }
    if (c >= 0)
        out.push_back({KEY_ACT_CHAR, c, 0});
}

// The second layer: the platform window.
void platformLayer(int key, bool pressed, bool autoRepeat, unsigned ch, std::vector<ShellKeyAction> &out)
{
    // Repeated releases are dropped but repeated presses go on, so a held page key sends its press
    // flags again each time. Held arrows and characters stop in baseLayer.
    if (autoRepeat && !pressed)
        return;
    if ((key == K_RETURN || key == K_ENTER) && pressed) {
        // A held key repeats its press: only the first one saves the link.
        if (!autoRepeat)
            out.push_back({KEY_ACT_SAVE_LINK, 0, 0});
    }
    if (key == K_PAGEUP) {
        out.push_back({KEY_ACT_FLAGS, pressed ? 0x92 : 0x8a, 0});
        return;
    }
    if (key == K_PAGEDOWN) {
        out.push_back({KEY_ACT_FLAGS, pressed ? 0x212 : 0x20a, 0});
        return;
    }
    baseLayer(key, pressed, autoRepeat, ch, out);
}
} // namespace

bool Shell_isPlatformKey(int k)
{
    return k == 0x1030 || k == 0x1031 || k == 0x1033 || k == 0x1034 || k == 0x1049 || k == 0x104b || k == 0x104c ||
           k == 0x104d;
}

std::vector<ShellKeyAction> Shell_keyActions(int key, bool pressed, bool autoRepeat, unsigned ch, bool documentVisible)
{
    std::vector<ShellKeyAction> out;
    if (Shell_isPlatformKey(key))
        return out;
    if (!autoRepeat && (key == K_UP || key == K_DOWN)) {
        baseLayer(key, pressed, autoRepeat, ch, out);
        return out;
    }
    if (!autoRepeat && pressed && key == K_F3 && documentVisible)
        out.push_back({KEY_ACT_LEAVE_FULL, 0, 0});
    platformLayer(key, pressed, autoRepeat, ch, out);
    return out;
}

bool Shell_isDoubleClick(int lastTime, int lastX, int lastY, int time, int x, int y, int interval, int distance)
{
    int dt = time - lastTime;
    int dx = x - lastX, dy = y - lastY;
    // A negative dt, as when the clock wraps, is no double click. The limits are exclusive: with
    // distance 5, a move of 4 passes and 5 fails.
    return dt >= 0 && dt < interval && -distance < dx && dx < distance && -distance < dy && dy < distance;
}

int Shell_centiseconds(long seconds, long microseconds)
{
    // The modulo keeps the result below 409600, well within an int. 4097 s and 250000 us give 100
    // + 25 = 125.
    return (int)((seconds % 4096) * 100 + microseconds / 10000);
}

int Shell_legacyKey(int qtKey)
{
    // Keeps the low twelve bits: 0x01000012 becomes 0x1012, which is K_LEFT.
    if (qtKey >= 0x01000000 && qtKey <= 0x01000fff)
        return 0x1000 | (qtKey & 0xfff);
    return qtKey;
}
