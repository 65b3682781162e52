#pragma once
// The phone's system language: its code ("en-us", "zh-cn", ...) from the setting PHONE_LANGUAGE
// (the same one the text look-up reads; "en-us" when unset) and its numeric id.
#include <QString>

class ZLanguage {
public:
    typedef int LanguageId;
    // Ids the programs rely on.
    enum { LANG_ENGLISH = 0, LANG_THAI = 15, LANG_SIMPLIFIED_CHINESE = 20, LANG_HONGKONG_CHINESE = 21,
           LANG_TRADITIONAL_CHINESE = 22 };

    static QString getSystemLanguageCode();
    static LanguageId getSystemLanguageId();
};
