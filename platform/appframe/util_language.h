#pragma once
// UTIL_Language: language codes and their numeric ids.
#include "zlanguage.h"

#include <QString>

class UTIL_Language {
public:
    // The id of a language code (case ignored, "_" taken as "-"); 0 (English) for an unknown code.
    static ZLanguage::LanguageId getLanguageIdByLanCode(const QString &code);
    // The code of an id; the null string for an unknown id.
    static QString getLanCodeByLanguageId(ZLanguage::LanguageId id);
};
