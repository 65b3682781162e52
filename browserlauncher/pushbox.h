#pragma once
// The push box: a private folder (0700) where every push that came by SMS is kept as a file until
// an application took it. An SMS-DELIVER TPDU (".sms") becomes a WDP datagram (".wdp"; parts of a
// concatenated one wait until all are present), then a WSP push PDU (".wsp"); ".meta" files carry
// the sender's addresses. Files are 0600 and made without following links; a file that is not a
// regular file of this user, or too large for a push, is refused when read.
#include "pushbytes.h"
#include "wsppush.h"

#include <functional>

enum {
    PUSHBOX_MAX_FILE = 64 * 1024,          // far above any push; a larger file is forged
    PUSHBOX_DEFAULT_AGE = 7776000          // 90 days
};

// Writes the file afresh (0600, O_EXCL, no links followed); a stale regular file of ours is
// replaced, anything else refused.
bool PushBox_writeFile(const QByteArray &path, const QByteArray &bytes);
// Reads a regular file of ours of at most PUSHBOX_MAX_FILE bytes.
bool PushBox_readFile(const QByteArray &path, QByteArray &bytes);

class SmsPushMessage : public PushMessage {
public:
    explicit SmsPushMessage(const ByteBuffer &tpdu) { SetData(tpdu); }
    bool SetData(const ByteBuffer &tpdu);
    int MessageType() const { return m_data.Length() ? m_data.At(0) & 3 : 3; }
    int Alphabet() const;
    bool HasUserDataHeader() const { return m_data.Length() && (m_data.At(0) & 0x40); }
    // The originator's type-of-address octet as two hexadecimal digits, and its semi-octets low
    // nibble first (a filler reads 'f'); "unknown" when the message is not valid.
    ByteString OriginatorType() const;
    ByteString OriginatorDigits() const;
    ByteString Extension() const override { return ByteString(".sms"); }
    ByteString BaseName() const override;

private:
    bool Parse() override;
};

class WdpPushMessage : public PushMessage {
public:
    WdpPushMessage() = default;
    explicit WdpPushMessage(const ByteBuffer &datagram) { SetData(datagram); }
    // The parts (in sequence order) joined into one datagram that says part 1 of 1.
    static WdpPushMessage Reassemble(const QList<WdpPushMessage> &parts);
    bool SetData(const ByteBuffer &datagram);
    int ConcatReference() const;
    int ConcatTotal() const;
    int ConcatSequence() const;
    int DestinationPort() const;
    int SourcePort() const;
    void SetConcatPosition(int total, int sequence);
    ByteString Extension() const override { return ByteString(".wdp"); }
    ByteString BaseName() const override;
    // The file pattern of every part of this datagram, in dir.
    ByteString PartsPattern(const ByteString &dir) const;

private:
    bool Parse() override;

    int m_concat = 0, m_ports = 0;
};

class PushBox {
public:
    explicit PushBox(const ByteString &directory);
    const ByteString &Directory() const { return m_dir; }
    ByteString Path(const ByteString &fileName) const;
    // The message's Save to its file name in the box.
    bool Store(const PushMessage &message);
    bool Remove(const ByteString &fileName);
    // A path outside the box is taken as a name inside it; the file alone goes.
    bool RemoveFile(const ByteString &path);
    // Regular files of this user whose names match the pattern, in directory order.
    ByteStringList List(const char *pattern) const;
    ByteStringList ListAll() const;
    // Every part of the datagram's concatenation present in the box.
    ByteStringList ListParts(const WdpPushMessage &wdp) const;
    void Expire(int maxAge);

private:
    ByteString m_dir;
};

// SMS to WDP to WSP through the push box. onStored answers the telephony layer; deliver gets each
// complete push with its data file name and tells whether an application took it, in which case
// the files go.
class SmsPushProcessor {
public:
    explicit SmsPushProcessor(const ByteString &directory) : m_dir(directory) {}
    virtual ~SmsPushProcessor() = default;
    bool HandleSms(const ByteBuffer &tpdu, const ByteBuffer &meta);

protected:
    virtual void OnSmsStored(bool) {}
    // True when the message was taken; its files are then removed.
    virtual bool Deliver(WspPushMessage &, const ByteBuffer &) { return false; }
    bool Process(SmsPushMessage &sms, PushBox &box);

    ByteString m_dir;
};
