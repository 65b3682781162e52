/*
 * Reads an INI-style file into an ordered list of groups and lines, answers look-ups from that
 * copy and writes it back as a whole. Each line keeps its original text until its entry changes;
 * serialise then builds the line anew from key and value. Edits only touch memory and set m_dirty,
 * so a caller must call flush to save them, as the destructor does not.
 */
#include "zconfig.h"

#include "atomicfile.h"
#include "phonepath.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Values are one line on disk: backslash, newline and carriage return are escaped.
QString escapeValue(const QString &v)
{
    QString out;
    out.reserve(v.size());
    for (QChar c : v) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// Undoes escapeValue from left to right, taking the character after a backslash together with it.
// Thus two backslashes and an n give one backslash and an n, not a line break.
QString unescapeValue(const QString &v)
{
    QString out;
    out.reserve(v.size());
    for (int i = 0; i < v.size(); ++i) {
        QChar c = v[i];
        if (c == QLatin1Char('\\') && i + 1 < v.size()) {
            QChar n = v[++i];
            if (n == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (n == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (n == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            else {
                // An unknown escape keeps its backslash, so a hand-written C:\data reads as it
                // stands.
                out += c;
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool isComment(const QString &t)
{
    return t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';'));
}

} // namespace

ZConfig::ZConfig(const QString &path, bool create) : m_path(path)
{
    load();
    if (create && !QFileInfo::exists(m_path)) {
        m_dirty = true;
        // A failed write leaves m_dirty set, so a later flush tries again.
        flush();
    }
}

ZConfig::~ZConfig() = default;

QString ZConfig::getSettingDirectory()
{
    QString base = Plat_env("KELVO_APP_WRITE_PATH");
    if (base.isEmpty())
        return Plat_fixedPath("/kelvo/appwrite/setup/");
    return base + QLatin1String("/setup/");
}

void ZConfig::load()
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(f.readAll());
    Group *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines[i];
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        if (i == lines.size() - 1 && raw.isEmpty())
            break; // the newline that ends the last line
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            QString name = t.mid(1, t.size() - 2).trimmed();
            if (Group *g = findGroup(name)) {
                current = g; // a repeated group continues the first one
            } else {
                // push_back may move the groups in memory, so current is taken afresh from the
                // list after it.
                m_groups.push_back(Group{name, raw, {}});
                current = &m_groups.back();
            }
            continue;
        }
        Line line;
        line.raw = raw;
        int eq = t.indexOf(QLatin1Char('='));
        // Comments, lines before the first group and lines with nothing before the "=" keep an
        // empty key, which marks them as text to preserve. Only the first "=" splits, so "a = b =
        // c" gives key a and value "b = c".
        if (!isComment(t) && eq > 0 && current) {
            line.key = t.left(eq).trimmed();
            line.value = unescapeValue(t.mid(eq + 1).trimmed());
        }
        (current ? current->lines : m_preamble).push_back(line);
    }
}

ZConfig::Group *ZConfig::findGroup(const QString &group)
{
    for (auto &g : m_groups)
        if (g.name == group)
            return &g;
    return nullptr;
}

const ZConfig::Group *ZConfig::findGroup(const QString &group) const
{
    return const_cast<ZConfig *>(this)->findGroup(group);
}

const ZConfig::Line *ZConfig::findLine(const QString &group, const QString &key) const
{
    const Group *g = findGroup(group);
    if (!g)
        return nullptr;
    // The last of repeated keys wins, as it would for a reader going top to bottom.
    for (auto it = g->lines.rbegin(); it != g->lines.rend(); ++it)
        if (!it->key.isEmpty() && it->key == key)
            return &*it;
    return nullptr;
}

void ZConfig::getGroupsKeyList(QStringList &groups) const
{
    groups.clear();
    for (const auto &g : m_groups)
        groups << g.name;
}

QMap<QString, QString> ZConfig::getGroupEntriesKeyList(const QString &group) const
{
    // insert replaces an earlier value, so a repeated key ends with its last one, as in findLine.
    // The map holds the keys sorted, not in file order.
    QMap<QString, QString> out;
    if (const Group *g = findGroup(group))
        for (const auto &l : g->lines)
            if (!l.key.isEmpty())
                out.insert(l.key, l.value);
    return out;
}

bool ZConfig::groupExists(const QString &group) const { return findGroup(group) != nullptr; }

bool ZConfig::hasEntry(const QString &group, const QString &key) const
{
    return findLine(group, key) != nullptr;
}

QString ZConfig::readEntry(const QString &group, const QString &key, const QString &def) const
{
    const Line *l = findLine(group, key);
    return l ? l->value : def;
}

int ZConfig::readNumEntry(const QString &group, const QString &key, int def, bool *ok) const
{
    // toInt fails on an empty, non-numeric or overflowing value, and def is returned then as for a
    // missing key; ok tells a stored number from the default.
    const Line *l = findLine(group, key);
    bool good = false;
    int v = l ? l->value.trimmed().toInt(&good, 10) : 0;
    if (ok)
        *ok = good;
    return good ? v : def;
}

bool ZConfig::readBoolEntry(const QString &group, const QString &key, bool def) const
{
    const Line *l = findLine(group, key);
    if (!l)
        return def;
    const QString v = l->value.trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no"))
        return false;
    return def;
}

QStringList ZConfig::readListEntry(const QString &group, const QString &key, const QChar &sep) const
{
    const Line *l = findLine(group, key);
    // Splitting an empty text would give a list with one empty string, so it is caught first.
    if (!l || l->value.isEmpty())
        return QStringList();
    return l->value.split(sep);
}

bool ZConfig::writeEntry(const QString &group, const QString &key, const QString &value)
{
    const QString k = key.trimmed();
    // Refuses names that would not load back as the same entry: key "a=b" with value c would be
    // read as key a with value "b = c". The test comes before the group is created, so a refused
    // call leaves nothing behind.
    if (group.contains(QLatin1Char(']')) || group.contains(QLatin1Char('\n')) || k.isEmpty() ||
        k.contains(QLatin1Char('=')) || k.contains(QLatin1Char('\n')) || isComment(k) ||
        k.startsWith(QLatin1Char('[')))
        return false;
    Group *g = findGroup(group);
    if (!g) {
        m_groups.push_back(Group{group, QString(), {}});
        g = &m_groups.back();
    }
    Line *found = nullptr;
    // Searches backwards like findLine, so that a repeated key is changed where readers look.
    for (auto it = g->lines.rbegin(); it != g->lines.rend(); ++it)
        if (it->key == k) {
            found = &*it;
            break;
        }
    if (found) {
        // An entry still as read keeps its spacing, and does not make the file dirty, when the
        // same value is written.
        if (found->value == value && !found->raw.isEmpty())
            return true;
        found->value = value;
        found->raw.clear();
    } else {
        // New entries go after the group's last entry, ahead of trailing blank lines and comments.
        auto pos = g->lines.end();
        // With lines a, blank, #c, a new b lands right after a. A group without entries takes it
        // as its first line.
        while (pos != g->lines.begin() && (pos - 1)->key.isEmpty())
            --pos;
        g->lines.insert(pos, Line{k, value, QString()});
    }
    m_dirty = true;
    return true;
}

// Without this overload a string literal would convert to bool, a built-in conversion that C++
// ranks ahead of the one to QString, and be stored as "1".
bool ZConfig::writeEntry(const QString &group, const QString &key, const char *value)
{
    return writeEntry(group, key, QString::fromUtf8(value));
}

bool ZConfig::writeEntry(const QString &group, const QString &key, int value)
{
    return writeEntry(group, key, QString::number(value));
}

bool ZConfig::writeEntry(const QString &group, const QString &key, bool value)
{
    return writeEntry(group, key, QString(value ? QLatin1String("1") : QLatin1String("0")));
}

bool ZConfig::writeEntry(const QString &group, const QString &key, const QStringList &value, const QChar &sep)
{
    return writeEntry(group, key, value.join(sep));
}

bool ZConfig::removeEntry(const QString &group, const QString &key)
{
    Group *g = findGroup(group);
    if (!g)
        return false;
    bool removed = false;
    // Removes every line with the key: with only the last gone, findLine would turn up an earlier
    // value.
    for (auto it = g->lines.begin(); it != g->lines.end();) {
        if (!it->key.isEmpty() && it->key == key) {
            it = g->lines.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    m_dirty = m_dirty || removed;
    return removed;
}

bool ZConfig::clearGroup(const QString &group)
{
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        if (it->name == group) {
            // Names are unique in m_groups, as load merges repeated groups and writeEntry adds
            // only missing ones, so one erase is enough.
            m_groups.erase(it);
            m_dirty = true;
            return true;
        }
    return false;
}

QByteArray ZConfig::serialise() const
{
    QString out;
    auto put = [&out](const Line &l) {
        // A blank line has both fields empty and must come out blank, hence the test of key as
        // well as raw.
        out += l.raw.isEmpty() && !l.key.isEmpty() ? l.key + QLatin1String(" = ") + escapeValue(l.value) : l.raw;
        out += QLatin1Char('\n');
    };
    for (const auto &l : m_preamble)
        put(l);
    for (const auto &g : m_groups) {
        out += g.rawHeader.isEmpty() ? QLatin1Char('[') + g.name + QLatin1Char(']') : g.rawHeader;
        out += QLatin1Char('\n');
        for (const auto &l : g.lines)
            put(l);
    }
    return out.toUtf8();
}

bool ZConfig::flush()
{
    // A missing file is written even without changes, since true promises that it is on disk.
    if (!m_dirty && QFileInfo::exists(m_path))
        return true;
    if (!Plat_writeFileAtomically(m_path, serialise()))
        return false;
    m_dirty = false;
    return true;
}
