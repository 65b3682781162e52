#pragma once
// The browser's language string table and where its file lies.
//
// A language file is UTF-8 text, one string a line: the decimal string id, "=", the text. "\n"
// in a text stands for a line break and "\\" for a backslash. Empty lines and lines starting with
// "#" are skipped, as are lines without a valid id; when an id appears twice the last line wins.
// The files are "<TAMSA_DIR>lang/<language code>.lng", one per phone language ("en-us.lng",
// "zh-cn.lng", ...).
#include <QByteArray>
#include <QHash>
#include <QString>

class LightLanguageManager {
public:
    enum { MAX_FILE_BYTES = 1024 * 1024 };

    LightLanguageManager();
    ~LightLanguageManager();
    LightLanguageManager(const LightLanguageManager &) = delete;
    LightLanguageManager &operator=(const LightLanguageManager &) = delete;

    // The manager the launcher made at start-up; null before and after.
    static LightLanguageManager *Instance();

    // Loads the table from the file, replacing what was loaded. False (and an empty table) when
    // the path is empty or the file cannot be read or is larger than MAX_FILE_BYTES.
    bool SetLanguageFile(const QByteArray &path);
    // The string of that id; empty when the table has none.
    QString GetString(int id) const;
    int Count() const { return m_strings.size(); }

private:
    QHash<int, QString> m_strings;
};

// The language file of the phone's language inside the browser's resource folder (TAMSA_DIR);
// the English file when there is none for that language; empty without TAMSA_DIR. A language code
// that is not made of letters, digits, '-' and '_' is taken as English.
QByteArray KelvoDetectTamsaLanguagePath();
