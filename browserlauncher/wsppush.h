#pragma once
// WSP push messages (the connectionless Push PDU: TID, type 6, HeadersLen, content type, headers,
// body), their headers decoded into text lines, and the push handler that picks the push
// application for a message by content type and application id.
#include "pushbytes.h"

#include <list>

// What every kind of push message shares: its bytes, where the body starts, whether the last parse
// found it well formed, and how it is named as a push-box file.
class PushMessage {
public:
    virtual ~PushMessage() = default;
    bool IsValid() const { return m_valid; }
    const ByteBuffer &Data() const { return m_data; }
    int DataLength() const { return m_data.Length(); }
    int BodyLength() const { return m_data.Length() - m_headerLength; }
    virtual int Size() const { return DataLength(); }
    virtual int BodySize() const { return BodyLength(); }
    ByteBuffer Body() const { return m_data.Mid(m_headerLength, m_data.Length()); }
    // CRC-32 (0x04C11DB7, most significant bit first) over the bytes and then the length's higher
    // octets; the complement in lower-case hexadecimal. "_invalid" for a message that is not valid.
    ByteString ChecksumName() const;
    virtual ByteString Extension() const { return ByteString(".dat"); }
    virtual ByteString BaseName() const = 0;
    // dir, a '/' unless dir is empty or ends in one, the base name ("invalid" when not valid) and
    // the extension.
    ByteString FileName(const ByteString &dir) const;
    // Writes the data to path and, when there is meta, the meta to path + ".meta" (0600, made
    // afresh, no links followed); false for a message that is not valid or a failed write.
    bool Save(const ByteString &path) const;
    // Reads the message from path (a regular file of this user) and its meta from path + ".meta"
    // when there is one, then parses it: false, and nothing changed, when the file cannot be
    // read; otherwise whether the message is valid.
    bool Load(const ByteString &path);

    // The bytes kept beside the message in the push box (the SMS's sender and service centre).
    ByteBuffer meta;

protected:
    // Checks the data: sets the header length and the kind's positions; true when well formed.
    virtual bool Parse() = 0;

    PushMessage() = default;
    PushMessage(const PushMessage &) = default;
    PushMessage &operator=(const PushMessage &) = default;

    ByteBuffer m_data;
    int m_headerLength = 0;
    bool m_valid = false;
};

class WspPushMessage : public PushMessage {
public:
    WspPushMessage() = default;
    explicit WspPushMessage(const ByteBuffer &pdu) { SetData(pdu); }
    // A PDU built from text headers ("Name: value" lines, "Content-Type" among them) and a body.
    WspPushMessage(const ByteString &headers, const ByteBuffer &body);

    // Takes the PDU and decodes it; IsValid tells whether it was a well-formed push.
    void SetData(const ByteBuffer &pdu);
    // The WSP PDU type at byte 1, 255 when it is none.
    int PduType() const;
    int TransactionId() const { return m_data.Length() > 0 ? m_data.At(0) : 0; }
    const ByteStringList &HeaderLines() const { return m_lines; }
    // The trimmed value of the first line that begins with name (any case); with stripParameters
    // cut at its first ';'. "" when none.
    ByteString HeaderValue(const ByteString &name, bool stripParameters) const;
    ByteString Extension() const override { return ByteString(".wsp"); }
    // The transaction id, "_" and the checksum.
    ByteString BaseName() const override;
    // Where the message came from, as "KEY=value" lines (ORIGADDR=, ...).
    void SetMeta(const ByteString &meta) { m_meta = meta; }
    const ByteString &Meta() const { return m_meta; }
    // The value of one "KEY=" line of the meta text; "" when absent.
    ByteString MetaValue(const char *key) const;

private:
    bool Parse() override;

    ByteStringList m_lines;
    ByteString m_meta;
    int m_contentTypePos = 0;
    int m_headersPos = 0;
};

class PushApp {
public:
    virtual ~PushApp() = default;
    // True when the application took the message.
    virtual bool HandlePush(WspPushMessage &message) = 0;
};

struct PushAppElm {
    ByteString contentType;  // exact, "type/*" or "*"
    ByteString appId;        // exact, "prefix:*" or "*"
    PushApp *app = nullptr;  // not owned
    ByteString starter;
    bool HandlePush(WspPushMessage &message);
};

class PushHandler {
public:
    // holdMessages: every push is kept in memory and counts as taken until HoldPushMessages(false).
    explicit PushHandler(bool holdMessages = false);
    ~PushHandler();
    static PushHandler *Current();

    bool RegisterPushApp(ByteString contentType, ByteString appId, PushApp *app);
    bool RegisterPushAppStarter(ByteString contentType, ByteString appId, const ByteString &starter);
    void UnregisterPushApp(PushApp *app);
    void UnregisterPushAppStarter(ByteString contentType, ByteString appId);
    void HoldPushMessages(bool hold);
    bool IsHolding() const { return m_hold; }
    bool HandlePush(WspPushMessage &message);
    PushAppElm *FindPushAppElm(const ByteString &contentType, const ByteString &appId);
    PushAppElm *FindPushAppElm(PushApp *app);

private:
    std::list<PushAppElm> m_elements;
    bool m_hold;
    std::list<WspPushMessage> m_held;
};

// The name tables of the decoder, exposed for tests.
const char *Wsp_headerName(unsigned code);
const char *Wsp_contentTypeName(unsigned code);
