/*
 * Fills a hash from the TEXT group of a settings file and answers Qt's translation calls from it
 * for identifiers that start with TXT_. Z_text asks the same installed object directly, and falls
 * back to the default text itself when none is installed.
 */
#include "ztextlookup.h"

#include "phonepath.h"
#include "zconfig.h"

#include <QCoreApplication>
#include <QPointer>
#include <cstring>

static QPointer<ZTextLookup> g_installed;

ZTextLookup::ZTextLookup(QObject *parent) : QTranslator(parent) {}

bool ZTextLookup::loadTable(const QString &path)
{
    ZConfig cfg(path);
    if (!cfg.groupExists(QStringLiteral("TEXT")))
        return false;
    const auto entries = cfg.getGroupEntriesKeyList(QStringLiteral("TEXT"));
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_table.insert(it.key(), it.value());
    return true;
}

static bool isResourceId(const char *s)
{
    return s && std::strncmp(s, "TXT_", 4) == 0;
}

QString ZTextLookup::translate(const char *, const char *sourceText, const char *disambiguation, int) const
{
    // A null string tells Qt that this translator has no answer, so ordinary source texts pass
    // through.
    if (!isResourceId(sourceText))
        return QString();
    auto it = m_table.constFind(QString::fromLatin1(sourceText));
    if (it != m_table.constEnd())
        return it.value();
    if (disambiguation)
        return QString::fromUtf8(disambiguation);
    return QString();
}

QString ZTextLookup::defaultTablePath()
{
    QString lang = Plat_env("PHONE_LANGUAGE", QStringLiteral("en-us"));
    // The language becomes part of a path, so a value with a slash or ".." gives way to the
    // default.
    if (lang.contains(QLatin1Char('/')) || lang.contains(QLatin1String("..")))
        lang = QStringLiteral("en-us");
    return Plat_fixedPath(QStringLiteral("/usr/language/") + lang + QStringLiteral(".lng"));
}

ZTextLookup *ZTextLookup::install(QCoreApplication *app)
{
    if (g_installed)
        return g_installed;
    auto *t = new ZTextLookup(app);
    // The result is not needed: with an empty table, translate still returns the English default.
    t->loadTable(defaultTablePath());
    app->installTranslator(t);
    g_installed = t;
    return t;
}

QString Z_text(const char *id, const char *def)
{
    if (g_installed) {
        QString s = g_installed->translate(nullptr, id, def);
        if (!s.isNull())
            return s;
    }
    return def ? QString::fromUtf8(def) : QString();
}
