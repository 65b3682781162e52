#include "lightlanguage.h"

#include "zlanguage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {
LightLanguageManager *s_manager = nullptr;

QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
        } else {
            out += c;
        }
    }
    return out;
}

bool plainCode(const QString &code)
{
    if (code.isEmpty())
        return false;
    for (QChar c : code)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    return true;
}
}  // namespace

LightLanguageManager::LightLanguageManager()
{
    if (!s_manager)
        s_manager = this;
}

LightLanguageManager::~LightLanguageManager()
{
    if (s_manager == this)
        s_manager = nullptr;
}

LightLanguageManager *LightLanguageManager::Instance()
{
    return s_manager;
}

bool LightLanguageManager::SetLanguageFile(const QByteArray &path)
{
    m_strings.clear();
    if (path.isEmpty())
        return false;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_BYTES)
        return false;
    const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES)
        return false;
    for (const QString &raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        QString line = raw;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        bool ok = false;
        const int id = line.left(eq).trimmed().toInt(&ok);
        if (!ok)
            continue;
        m_strings.insert(id, unescape(line.mid(eq + 1)));
    }
    return true;
}

QString LightLanguageManager::GetString(int id) const
{
    return m_strings.value(id);
}

QByteArray KelvoDetectTamsaLanguagePath()
{
    const QByteArray dir = qgetenv("TAMSA_DIR");
    if (dir.isEmpty())
        return QByteArray();
    const QByteArray folder = dir + (dir.endsWith('/') ? "lang/" : "/lang/");
    QString code = ZLanguage::getSystemLanguageCode().toLower();
    if (!plainCode(code))
        code = QStringLiteral("en-us");
    const QByteArray own = folder + QFile::encodeName(code) + ".lng";
    if (QFileInfo(QFile::decodeName(own)).isFile())
        return own;
    return folder + "en-us.lng";
}
