#pragma once
// SMS-DELIVER messages (3GPP TS 23.040) as a service centre sends them to the phone, with the port
// and concatenation headers of WAP push, and SI documents as WSP push PDUs.
#include "wbxmltool.h"

#include <QByteArray>
#include <QList>

#include <stdint.h>

// An address field: type-of-address octet and swapped semi-octet digits, 0xF filling an odd one.
inline QByteArray semiOctets(const QByteArray &digits)
{
    QByteArray out;
    for (int i = 0; i < digits.size(); i += 2) {
        const int lo = digits[i] - '0';
        const int hi = i + 1 < digits.size() ? digits[i + 1] - '0' : 0xF;
        out += char(lo | hi << 4);
    }
    return out;
}

struct SmsDeliver {
    QByteArray smsc = "+491710760000";  // empty: no service-centre part
    QByteArray originator = "+4915112345";
    uint8_t originatorType = 0;         // 0: from the leading '+'
    int claimedDigits = -1;             // -1: the real count
    uint16_t destPort = 2948, srcPort = 9200;
    int concatRef = -1, concatTotal = 0, concatSeq = 0;
    QByteArray rawHeader;               // when set: the user data header as a gateway sent it, its length octet first
    QByteArray userData = QByteArray("\x01\x06\x01\xAE", 4);

    // The SMS as the telephony layer hands it over, and the length of its service-centre part.
    QByteArray bytes(int &scPart) const
    {
        QByteArray sc;
        if (!smsc.isEmpty()) {
            const bool intl = smsc.startsWith('+');
            QByteArray addr = char(intl ? 0x91 : 0x81) + semiOctets(intl ? smsc.mid(1) : smsc);
            sc = char(addr.size()) + addr;
        }
        scPart = sc.size();
        const bool intl = originator.startsWith('+');
        const QByteArray digits = intl ? originator.mid(1) : originator;
        QByteArray tpdu;
        tpdu += char(0x40 | 0x04);  // SMS-DELIVER, user data header present, no more messages
        tpdu += char(claimedDigits >= 0 ? claimedDigits : digits.size());
        tpdu += char(originatorType ? originatorType : (intl ? 0x91 : 0x81));
        tpdu += semiOctets(digits);
        tpdu += char(0x00);                      // protocol identifier
        tpdu += char(0x04);                      // 8-bit data
        tpdu += QByteArray("\x62\x10\x31\x21\x43\x05\x80", 7);  // time stamp
        QByteArray udh;
        udh += QByteArray("\x05\x04", 2);
        udh += char(destPort >> 8) + QByteArray(1, char(destPort & 0xFF)) + char(srcPort >> 8) +
               QByteArray(1, char(srcPort & 0xFF));
        if (concatRef >= 0)
            udh += QByteArray("\x00\x03", 2) + char(concatRef) + char(concatTotal) + char(concatSeq);
        const QByteArray ud = (rawHeader.isEmpty() ? char(udh.size()) + udh : rawHeader) + userData;
        tpdu += char(ud.size());
        tpdu += ud;
        return sc + tpdu;
    }
};

// A datagram cut into SMS of at most `size` user-data bytes each, joined again by the reference.
inline QList<SmsDeliver> smsParts(const QByteArray &pdu, int size, int reference)
{
    QList<SmsDeliver> parts;
    const int total = (pdu.size() + size - 1) / size;
    for (int i = 0; i < total; ++i) {
        SmsDeliver sms;
        if (total > 1) {
            sms.concatRef = reference;
            sms.concatTotal = total;
            sms.concatSeq = i + 1;
        }
        sms.userData = pdu.mid(i * size, size);
        parts.append(sms);
    }
    return parts;
}

// A push SI document as WSP push PDU: content type application/vnd.wap.sic, application id
// x-wap-application:wml.ua.
inline QByteArray siPdu(TestSandbox &sandbox, const QByteArray &href)
{
    const QByteArray wbxml = Wbxml_convert(
        sandbox, "xml2wbxml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" "
        "\"http://www.wapforum.org/DTD/si.dtd\">\n<si><indication href=\"" + href + "\" si-id=\"n1\">News</indication></si>",
        "/si.xml", "/si.wbxml");
    return QByteArray("\x00\x06\x03\xAE\xAF\x82", 6) + wbxml;
}

// A Cache Operation document invalidating uri, tokenised by xml2wbxml.
inline QByteArray coDocument(TestSandbox &sandbox, const QByteArray &uri)
{
    return Wbxml_convert(sandbox, "xml2wbxml",
                         "<?xml version=\"1.0\"?>\n<!DOCTYPE co PUBLIC \"-//WAPFORUM//DTD CO 1.0//EN\" "
                         "\"http://www.wapforum.org/DTD/co_1.0.dtd\">\n<co><invalidate-object uri=\"" + uri + "\"/></co>",
                         "/co.xml", "/co.wbxml");
}
