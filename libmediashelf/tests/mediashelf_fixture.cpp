#include "mediashelf_fixture.h"

#include "phonepath.h"
#include "shellcommand.h"

#include "wait.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QApplication>

QByteArray runProgram(const QString &program, const QStringList &args, int *status, const QByteArray &input)
{
    const ProgramAnswer a = programResult(program, args, 120000, input);
    if (status)
        *status = a.finished && !a.crashed ? a.status : -1;
    else if (a.finished && (a.crashed || a.status != 0))
        ADD_FAILURE() << program.toStdString() << " failed: " << a.err.toStdString();
    return a.out;
}

QByteArray runPython(const QString &script, const QStringList &args, int *status)
{
    // The system's interpreter carries the Debian modules (mutagen) the helpers use.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
    return runProgram(python,
                      QStringList() << (QString::fromUtf8(MEDIASHELF_TOOLS) + QStringLiteral("/")) + script << args, status);
}

bool haveProgram(const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

void MediaShelfTest::SetUp()
{
    QDir().mkpath(phone());
    QDir().mkpath(card());
    QDir().mkpath(appWrite(QStringLiteral("setup")));
}

void MediaShelfTest::TearDown() { lib.reset(); }

MP_MyLibrary *MediaShelfTest::makeLibrary()
{
    lib.reset();
    lib = std::make_unique<MP_MyLibrary>(&engine);
    return lib.get();
}

QString MediaShelfTest::phone(const QString &rel) const
{
    return Plat_env("QARNEL_DATA_PATH") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
}

QString MediaShelfTest::card(const QString &rel) const
{
    return Plat_env("CARD1_MOUNT_PATH") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
}

QString MediaShelfTest::appWrite(const QString &rel) const
{
    return Plat_env("KELVO_APP_WRITE_PATH") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
}

QString MediaShelfTest::writeText(const QString &fullPath, const QByteArray &data) const
{
    QDir().mkpath(QFileInfo(fullPath).absolutePath());
    QFile f(fullPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << fullPath.toStdString();
    return fullPath;
}

void makeMedia(const QList<MediaSpec> &files)
{
    QJsonArray spec;
    for (const MediaSpec &m : files) {
        QJsonObject o;
        o["path"] = m.path;
        o["format"] = m.format;
        const QPair<const char *, QString> tags[] = {
            {"title", m.title}, {"artist", m.artist}, {"album", m.album}, {"genre", m.genre}, {"id3", m.id3}};
        for (const auto &t : tags)
            if (!t.second.isNull())
                o[t.first] = t.second;
        spec.append(o);
    }
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    f.write(QJsonDocument(spec).toJson());
    f.flush();
    runPython(QStringLiteral("make_media.py"), QStringList() << "make" << f.fileName());
}

QMap<QString, QJsonObject> mutagenTags(const QStringList &paths)
{
    QMap<QString, QJsonObject> out;
    const QByteArray text = runPython(QStringLiteral("make_media.py"), QStringList() << "tags" << paths);
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            out.insert(o["path"].toString(), o);
        }
    return out;
}

QList<QJsonArray> infoRecords(const QString &infoFile)
{
    QList<QJsonArray> out;
    const QByteArray text = runPython(QStringLiteral("make_media.py"), QStringList() << "info" << infoFile);
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).array();
    return out;
}

QList<int> MediaShelfTest::scanAndWait()
{
    QList<int> got;
    bool offThread = false;
    QMetaObject::Connection c = QObject::connect(lib.get(), &MP_MyLibrary::refreshContinue, [&](UINT8 p) {
        got << p;
        offThread = offThread || QThread::currentThread() != qApp->thread();
    });
    lib->refreshMyLibrary();
    EXPECT_TRUE(waitUntil([&] { return !got.isEmpty() && got.last() == 100 && !lib->isMyLibraryRefreshing(); }));
    QObject::disconnect(c);
    EXPECT_FALSE(offThread) << "progress reached a receiver on the scan thread";
    return got;
}
