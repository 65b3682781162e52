#pragma once
// Helpers shared by the MIME tests.
#include "emailmimemsg.h"

#include <gtest/gtest.h>

#include <QFile>

// A part's body decoded through the file form, the way attachments are saved.
inline QByteArray decodePartThroughFile(const EMAIL_MultiPart &p, const QString &scratch)
{
    QFile out(scratch);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(0, p.getBody(&out));
    out.close();
    out.open(QIODevice::ReadOnly);
    return out.readAll();
}
