#pragma once
// SETUP_Utility: the platform's feature switches ("flex bits"), the SIM-changed flag and the
// display's sleep time. Their values are configured in the settings file
// "/usr/setup/setup_utility.cfg" (groups "FlexBits": <id> = 0|1, "Sim": "ImsiChanged" = 0|1,
// "Display": "LcdSleepTime" = seconds), which the configure* functions write, so a test or a run
// script can set them for every process at once.
#include <QString>

typedef int SETUP_FLEX_ID_T;

class SETUP_Utility {
public:
    SETUP_Utility();
    ~SETUP_Utility();

    // True when the switch is known; value is its state (false for an unknown switch).
    static bool getFlexBit(SETUP_FLEX_ID_T id, bool &value);
    // True when the SIM in the phone differs from the one seen before.
    static bool getImsiChangedFlag();
    // True when a sleep time is configured; seconds then holds it and is untouched otherwise.
    static bool getLcdSleepTime(int &seconds);

    // Configuration (tests, run scripts).
    static bool configureFlexBit(SETUP_FLEX_ID_T id, bool value);
    static bool configureImsiChanged(bool changed);
    static bool configureLcdSleepTime(int seconds);
    static QString configPath();
};
