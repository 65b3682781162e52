// Recording stand-in for the host services the engine calls, for the engine's tests.
#ifndef ZOV_TESTPORT_H
#define ZOV_TESTPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace testport {

struct State {
    bool useFakeClock = true;
    uint32_t nowMs = 12 * 3600 * 1000;   // engine time the clock reports
    int timerPeriod = -1;               // last period started, -1 none
    int timerStarts = 0, timerStops = 0;
    std::vector<int> errors;            // codes reported
    long mallocFailAfter = -1;          // fail every allocation after this many more, -1 never
    bool fillBitmapRefuses = false;     // the host has no picture to give
    int soundVolume = 100;
    // Sound service calls in order ("open 4 loop 1 length 10", "play", "close", ...); the open
    // returns a handle unless refused.
    std::vector<std::string> soundCalls;
    bool soundRefuses = false;
    bool soundHandsOver = false;        // the open marks the record handed over, as the player does
    std::vector<std::string> opened;    // ZovPortOpenUrl: "kind url"
    // Load variables: the URLs asked for (as UTF-8) and the answer given to each.
    std::vector<std::string> loadedUrls;
    int loadAnswer = 0;
    std::string loadData;
    // Host date: year, month 1-12, day of week 1 (Monday) to 7 (Sunday), day, hour, minute, second.
    int date[7] = {2005, 3, 1, 7, 9, 5, 3};
    int fontsMade = 0, fontsFreed = 0;
    int capSms = 0;                     // the host's capability flag for messages
    std::string version;                // its version text, empty for none
    std::vector<uint8_t> savedObject;      // the last saved-object image, as the player kept it
    bool objectSaved = false;
    std::vector<std::string> phoneCalls;   // "dial 123", "sms 1 hi", "vibrate 1000", "info LCD_width"
    std::vector<std::u16string> drawnTexts;   // what ZovPortDrawText drew into images, in order
    struct ScreenText { std::u16string text; uint32_t colour; int x, y; };
    std::vector<ScreenText> screenTexts;      // what it drew straight onto the screen              // the movie sound's level, kept in steps of ten
};

State &state();
void reset();

}  // namespace testport

#endif
