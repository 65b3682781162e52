#pragma once
// What the media library's tests share: a sandboxed phone with its storage roots, a library
// object over a real player engine, and the Python helpers that make media files and read them
// back.
#include "mp_mylibrary.h"
#include "mp_playerengine.h"
#include "sandbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Runs tests/<script> with python3 and the arguments; the standard output, or a test failure.
QByteArray runPython(const QString &script, const QStringList &args, int *status = nullptr);
// Runs a program; its standard output. status gets the exit code (-1 when it could not start).
QByteArray runProgram(const QString &program, const QStringList &args, int *status = nullptr,
                      const QByteArray &input = QByteArray());
bool haveProgram(const QString &program);

class MediaShelfTest : public SandboxedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh library object (the previous one is destroyed first).
    MP_MyLibrary *makeLibrary();
    QString phone(const QString &rel = QString()) const;   // under QARNEL_DATA_PATH
    QString card(const QString &rel = QString()) const;    // under CARD1_MOUNT_PATH
    QString appWrite(const QString &rel = QString()) const; // under KELVO_APP_WRITE_PATH
    QString writeText(const QString &fullPath, const QByteArray &data) const;

    MP_PlayerEngine engine;
    std::unique_ptr<MP_MyLibrary> lib;
};
