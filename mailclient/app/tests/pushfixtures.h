#pragma once
// Carrier push files for the tests: e-mail notifications made by xml2wbxml (libwbxml2-utils) from
// EMN 1.0 documents written here, setting and removal messages packed from their byte tables,
// each behind the WSP push head.
#include "shellcommand.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

inline QByteArray emnBody(const QString &dir, const QString &mailbox)
{
    const QString xml = dir + "/emn.xml", wbxml = dir + "/emn.wbxml";
    QFile f(xml);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE emn PUBLIC \"-//WAPFORUM//DTD EMN 1.0//EN\" "
            "\"http://www.wapforum.org/DTD/emn.dtd\">\n<emn mailbox=\"" +
            mailbox.toLatin1() + "\" timestamp=\"2026-12-14T14:00:00Z\"/>\n");
    f.close();
    EXPECT_TRUE(programResult("xml2wbxml", {"-v", "1.3", "-n", "-o", wbxml, xml}, 60000).finished);
    QFile out(wbxml);
    EXPECT_TRUE(out.open(QIODevice::ReadOnly)) << "xml2wbxml (libwbxml2-utils) is needed";
    return out.readAll();
}

// The WSP push head: transaction 1, push PDU, headers length, content type, X-Wap-Application-Id 9.
inline QByteArray pdu(const QByteArray &type, const QByteArray &body)
{
    QByteArray b;
    b += char(0x01);
    b += char(0x06);
    b += char(type.size() + 3);
    b += type;
    b += char(0);
    b += char(0xAF);
    b += char(0x89);
    return b + body;
}

inline QByteArray settingBody(const QByteArray &smtpIp, quint16 smtpPort, const QByteArray &inIp, quint16 inPort,
                       const QByteArray &address)
{
    QByteArray b(23, '\0');
    b[2] = 5;
    for (int i = 0; i < 4; ++i) {
        b[11 + i] = smtpIp[i];
        b[17 + i] = inIp[i];
    }
    b[15] = char(smtpPort >> 8);
    b[16] = char(smtpPort);
    b[21] = char(inPort >> 8);
    b[22] = char(inPort);
    return b + address + '\0';
}

inline QByteArray removalBody(const QByteArray &digest, const QByteArray &check, const QByteArray &address, int lengthDelta = 0)
{
    QByteArray b(45, '\0');
    b[2] = 6;
    const quint32 l = quint32(address.size() + 37 + lengthDelta);
    b[5] = char(l >> 24);
    b[6] = char(l >> 16);
    b[7] = char(l >> 8);
    b[8] = char(l);
    for (int i = 0; i < 16; ++i)
        b[9 + i] = digest[i];
    for (int i = 0; i < check.size() && i < 20; ++i)
        b[25 + i] = check[i];
    return b + address + '\0';
}

inline const QByteArray kEmn = "application/vnd.wap.emn+wbxml";
inline const QByteArray kSetting = "application/vnd.qrtn.setting+wbxml";
inline const QByteArray kRemoval = "application/vnd.qrtn.bombing+wbxml";
