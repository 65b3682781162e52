#include "zlanguage.h"

#include "phonepath.h"
#include "util_language.h"

namespace {
struct Lang {
    const char *code;
    int id;
};
const Lang kLanguages[] = {
    {"en-us", 0},  {"en-gb", 1},  {"fr-fr", 2},  {"de-de", 3},  {"es-es", 4},  {"it-it", 5},
    {"pt-pt", 6},  {"pt-br", 7},  {"nl-nl", 8},  {"ru-ru", 9},  {"pl-pl", 10}, {"tr-tr", 11},
    {"ar-sa", 12}, {"he-il", 13}, {"ko-kr", 14}, {"th-th", 15}, {"id-id", 16}, {"ms-my", 17},
    {"vi-vn", 18}, {"ja-jp", 19}, {"zh-cn", 20}, {"zh-hk", 21}, {"zh-tw", 22},
};
}  // namespace

QString ZLanguage::getSystemLanguageCode()
{
    const QString code = Plat_env("PHONE_LANGUAGE").trimmed();
    return code.isEmpty() ? QStringLiteral("en-us") : code;
}

ZLanguage::LanguageId ZLanguage::getSystemLanguageId()
{
    return UTIL_Language::getLanguageIdByLanCode(getSystemLanguageCode());
}

ZLanguage::LanguageId UTIL_Language::getLanguageIdByLanCode(const QString &code)
{
    const QString c = code.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    for (const Lang &l : kLanguages)
        if (c == QLatin1String(l.code))
            return l.id;
    return ZLanguage::LANG_ENGLISH;
}

QString UTIL_Language::getLanCodeByLanguageId(ZLanguage::LanguageId id)
{
    for (const Lang &l : kLanguages)
        if (l.id == id)
            return QString::fromLatin1(l.code);
    return QString();
}
