#pragma once
// The browser IPC wire format, in one place.
//
// Transport: a UNIX stream socket. The server never listens at the name it is given: the socket
// lives in a private folder beside it, "<dir>/rondel-<uid>/<name>" (mode 0700, owned by the serving
// user, never a link), and every accepted peer is checked with SO_PEERCRED: only processes of the
// same user are served. Rondel_socketPath() computes that path for both sides.
//
// Framing: every message is one frame
//     u32  length of what follows (type + body), little-endian, 1 .. RONDEL_MAX_FRAME
//     u8   type
//     body fields, packed, little-endian:
//          u8/u16/u32/i32 as named;  str = u32 byte count + bytes (no terminator);  blob = same as str
//
// Browser -> server
//   1  SET_PROXY            str address, u16 port, u8 secondary
//   2  SET_LINK_NAMES       blob names (UTF-8, each 0-terminated, list ended by an empty name), u32 idle seconds
//   3  SET_SESSION_HEADERS  str header text
//   4  SET_INT_PARAM        u32 id, i32 value
//   5  CREATE_REQUEST       u32 tag, str url, u8 method, str headers, str content type, u32 body length
//   6  POST_BODY            u32 tag, blob data
//   7  CANCEL               u32 tag
//   8  SUSPEND              u32 tag
//   9  RESUME               u32 tag
//  10  GET_WTLS_CERTS       (no body)
//  11  SET_PUSH_WHITELIST   u32 type (0 and 2: the address whitelist; 1: no longer supported), str list
//                           (entries separated by single spaces)
//  12  PUSH_APP_REGISTER    u32 app, str application id: the browser's push application number app
//                           (its own, unique among its registered ones) asks for pushes of that id
//  13  PUSH_APP_RELEASE     u32 app
//  14  PUSH_DELIVER         blob pdu, str sender: a WSP Push PDU (transaction id first) that the WAP
//                           stack received from its gateway, sender as "address:port"; no reply
//
// Server -> browser
//  64  CREATE_RESULT        u32 tag, i32 result (0: the request exists; else no request was made)
//  65  RESPONSE             u32 tag, u16 status, str headers, u8 secure
//  66  DATA                 u32 tag, blob bytes
//  67  SENT_NOTIF           u32 tag, u32 bytes taken
//  68  ERROR                u32 tag, u16 code
//  69  COMPLETE             u32 tag
//  70  WTLS_CERTS           i32 result, u32 count, count x (str subject, str issuer, str extra, u32 notBefore,
//                           u32 notAfter)
//  71  REFUSED              u8 reason (RONDEL_REFUSE_*), u8 offending type
//  72  PUSH_APP_STATUS      u32 app, i32 code (0 registered; else refused and the number is free again)
//  73  PUSH_RECEIVED        u32 app, str headers ("Name: value" lines, each ending in LF), blob body,
//                           str service-centre address, str originating address
//
// The tag is the browser's own number for a request, unique among its open requests; a push
// application number is used the same way for its push application.
// A frame of an unknown type, or whose body does not match its type, is answered with REFUSED and
// skipped; the connection goes on. A length of 0 or above RONDEL_MAX_FRAME is answered with REFUSED
// and the connection is closed, since the stream can no longer be framed.
#include <stdint.h>
#include <string>

enum {
    RONDEL_MAX_FRAME = 256 * 1024,

    RONDEL_SET_PROXY = 1,
    RONDEL_SET_LINK_NAMES = 2,
    RONDEL_SET_SESSION_HEADERS = 3,
    RONDEL_SET_INT_PARAM = 4,
    RONDEL_CREATE_REQUEST = 5,
    RONDEL_POST_BODY = 6,
    RONDEL_CANCEL = 7,
    RONDEL_SUSPEND = 8,
    RONDEL_RESUME = 9,
    RONDEL_GET_WTLS_CERTS = 10,
    RONDEL_SET_PUSH_WHITELIST = 11,
    RONDEL_PUSH_APP_REGISTER = 12,
    RONDEL_PUSH_APP_RELEASE = 13,
    RONDEL_PUSH_DELIVER = 14,

    RONDEL_CREATE_RESULT = 64,
    RONDEL_RESPONSE = 65,
    RONDEL_DATA = 66,
    RONDEL_SENT_NOTIF = 67,
    RONDEL_ERROR = 68,
    RONDEL_COMPLETE = 69,
    RONDEL_WTLS_CERTS = 70,
    RONDEL_REFUSED = 71,
    RONDEL_PUSH_APP_STATUS = 72,
    RONDEL_PUSH_RECEIVED = 73,

    RONDEL_REFUSE_UNKNOWN_TYPE = 1,
    RONDEL_REFUSE_MALFORMED = 2,
    RONDEL_REFUSE_OVERSIZED = 3,
    RONDEL_REFUSE_UNKNOWN_TAG = 4,
};

// The codes an ERROR frame carries, as the browser reads them.
enum {
    RONDEL_ERR_LINK = 4,      // the data link or the network failed, or the session was ended
    RONDEL_ERR_GATEWAY = 15,  // the WAP gateway reported an error
    RONDEL_ERR_OTHER = 127,   // any other failure
};

// The meaning of an ERROR frame's code in a few words, for people; never null.
const char *Rondel_errorText(unsigned code);

// "<dir of name>/rondel-<uid>/<base of name>"; the folder is not made here.
std::string Rondel_socketPath(const std::string &name);

// Builds a frame body field by field.
class RondelWriter {
public:
    explicit RondelWriter(uint8_t type) { m_buf.assign(5, '\0'); m_buf[4] = (char)type; }
    RondelWriter &u8(uint8_t v) { m_buf.push_back((char)v); return *this; }
    RondelWriter &u16(uint16_t v) { return raw(&v, 2); }
    RondelWriter &u32(uint32_t v) { return raw(&v, 4); }
    RondelWriter &i32(int32_t v) { return raw(&v, 4); }
    RondelWriter &str(const std::string &s) { u32((uint32_t)s.size()); m_buf += s; return *this; }
    RondelWriter &blob(const void *p, size_t n) { u32((uint32_t)n); return raw(p, n); }
    // The finished frame with its length filled in.
    std::string frame()
    {
        uint32_t len = (uint32_t)(m_buf.size() - 4);
        for (int i = 0; i < 4; ++i)
            m_buf[i] = (char)(len >> (8 * i));
        return m_buf;
    }

private:
    RondelWriter &raw(const void *p, size_t n) { m_buf.append(static_cast<const char *>(p), n); return *this; }
    std::string m_buf;
};

// Reads a frame body; every read fails once the body is short, and stays failed.
class RondelReader {
public:
    RondelReader(const char *p, size_t n) : m_p(p), m_n(n) {}
    bool u8(uint8_t *v) { return raw(v, 1); }
    bool u16(uint16_t *v) { return raw(v, 2); }
    bool u32(uint32_t *v) { return raw(v, 4); }
    bool i32(int32_t *v) { return raw(v, 4); }
    bool str(std::string *s)
    {
        uint32_t n;
        if (!u32(&n) || n > m_n - m_pos) {
            m_ok = false;
            return false;
        }
        s->assign(m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_n; }

private:
    bool raw(void *v, size_t n)
    {
        if (!m_ok || n > m_n - m_pos) {
            m_ok = false;
            return false;
        }
        for (size_t i = 0; i < n; ++i)
            static_cast<char *>(v)[i] = m_p[m_pos + i];
        m_pos += n;
        return true;
    }
    const char *m_p;
    size_t m_n;
    size_t m_pos = 0;
    bool m_ok = true;
};
