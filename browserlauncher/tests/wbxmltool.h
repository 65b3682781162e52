#pragma once
// libwbxml's converters run on a document in the test's sandbox folder.
#include "programrun.h"
#include "sandbox.h"
#include "testfiles.h"

#include <QFile>

#include <gtest/gtest.h>

inline QByteArray Wbxml_convert(TestSandbox &sandbox, const char *tool, const QByteArray &input, const char *inName,
                                const char *outName)
{
    const QString in = sandbox.path(inName), out = sandbox.path(outName);
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(input);
    f.close();
    QFile::remove(out);
    ProgramAnswer a = runProgram(tool, {"-o", out, in}, QByteArray());
    EXPECT_EQ(a.status, 0) << tool << a.err.toStdString();
    return readFileBytes(out);
}
