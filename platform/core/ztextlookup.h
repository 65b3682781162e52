#pragma once
// The programs fetch their texts as QObject::tr("TXT_RID_...", "English default"). Installed on the
// application, this translator answers such a call with the installed translation of the identifier
// or, when there is none, with the English default, never with the bare identifier.
#include <QHash>
#include <QTranslator>

class QCoreApplication;

class ZTextLookup : public QTranslator {
    Q_OBJECT
public:
    explicit ZTextLookup(QObject *parent = nullptr);

    // Reads translations from a settings file (group "TEXT": identifier = translation).
    bool loadTable(const QString &path);
    void setText(const QString &id, const QString &text) { m_table.insert(id, text); }
    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;

    // The translation file of the phone's language: /usr/language/<PHONE_LANGUAGE or "en-us">.lng.
    static QString defaultTablePath();

    // One per application: creates, loads and installs the look-up unless it is already there.
    static ZTextLookup *install(QCoreApplication *app);

private:
    QHash<QString, QString> m_table;
};

// The same look-up for code that runs without an application object: translation, default or "".
QString Z_text(const char *id, const char *def);
