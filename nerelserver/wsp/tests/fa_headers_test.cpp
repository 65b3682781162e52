// The fetch agent's request headers: the classes of header names, the text blocks a request's
// header text is split into, the header list it becomes (long values cut at their commas), the
// merge with the session's headers, and what wapFA_get_URL refuses and what it posts.
#include "fa_headers.h"
#include "fa_upload.h"
#include "fetchagent.h"

#include "stackmsg.h"
#include "zelq.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace {
// The text is taken by offset and length, so NUL octets inside a block are kept. A descriptor
// without a buffer reads as an empty text, so a group that got no line can be compared with ""
// like any other.
std::string blockText(const dbuff &d)
{
    return d.buff_start ? std::string(reinterpret_cast<const char *>(d.buff_start + d.data_offset), d.data_length)
                        : std::string();
}

// The five groups of a request as form_IAheader fills them, freed with the object.
struct Groups {
    dbuff g, r, s, e, x;
    Groups()
    {
        // All five are initialised before use because the destructor releases all five, also when
        // split() was not called or found no text.
        for (dbuff *d : {&g, &r, &s, &e, &x})
            dbuff_init(d);
    }
    ~Groups()
    {
        // lend() may have marked the buffers as the caller's. The mark is taken off first, so that
        // the release treats them as this object's own. Blocks not lent go through the same two
        // steps unchanged.
        for (dbuff *d : {&g, &r, &s, &e, &x}) {
            d->flags &= (uint8_t)~DBUFF_CALLER_OWNED;
            dbuff_release(d);
        }
    }
    // Passes on the result of form_IAheader: 1 for a text, even one without a usable line, and 0
    // for a null text.
    int split(const char *text) { return form_IAheader(text, &g, &r, &s, &e, &x); }
    // Kept by the test while a posted request carries copies of them, as the server keeps its own.
    void lend()
    {
        // Call it after split() and before the request is posted. The request's descriptors point
        // at the same memory as these, and takeAll() releases them, so the mark has to be there
        // already when they are copied. Without it both sides would release the same buffers.
        for (dbuff *d : {&g, &r, &s, &e, &x})
            d->flags |= DBUFF_CALLER_OWNED;
    }
};

// Entries as "name=value" texts, for comparing with a table row.
std::vector<std::string> entries(const fa_HeaderList &l)
{
    // The order of the list is kept, so comparing two of these vectors checks the order and number
    // of the entries as well as their texts.
    std::vector<std::string> out;
    for (const fa_HttpHeader &h : l.entries)
        out.push_back(std::string(h.name) + "=" + h.value);
    return out;
}
} // namespace

TEST(FaHeaders, NamesFallIntoTheirClassWithTheirMaskBit)
{
    // A mask bit has a meaning only together with its class: Cache-Control and Accept share
    // 0x80000000, and encoding-version and Set-Cookie share bit 22. A name of the extension class
    // has no bit, so its mask is 0.
    const struct {
        const char *name;
        int cls;
        uint32_t mask;
    } cases[] = {
        {"Cache-Control", FA_HDR_GENERAL, 0x80000000u},
        {"encoding-version", FA_HDR_GENERAL, 1u << 22},
        {"Accept", FA_HDR_REQUEST, 0x80000000u},
        {"Accept-Language", FA_HDR_REQUEST, 0x10000000u},
        {"RANGE", FA_HDR_REQUEST, FA_HDR_MASK_RANGE},
        {"cookie2", FA_HDR_REQUEST, 1u << 11},
        {"Set-Cookie", FA_HDR_RESPONSE, 1u << 22},
        {"Set-Cookie2", FA_HDR_RESPONSE, 1u << 20}, // the two rows out of order
        {"X-Wap-Security", FA_HDR_RESPONSE, 1u << 21},
        {"ETag", FA_HDR_RESPONSE, 1u << 29},
        {"content-type", FA_HDR_ENTITY, FA_HDR_MASK_CONTENT_TYPE},
        {"Content-MD5", FA_HDR_ENTITY, 1u << 26},
        {"Extension-Header", FA_HDR_ENTITY, 1u << 21},
        {"X-Foo", FA_HDR_EXTENSION, 0},
        {"Content-Base", FA_HDR_EXTENSION, 0},
        {"", FA_HDR_EXTENSION, 0},
        {"Accept-Languages", FA_HDR_EXTENSION, 0}, // no prefix match
    };
    for (const auto &c : cases) {
        // A start value that no row expects. The rows expecting 0 thereby show that the lookup
        // writes the mask for unknown names too, instead of leaving it alone.
        uint32_t mask = 0xDEAD;
        EXPECT_EQ(c.cls, fa_header_lookup(c.name, &mask)) << c.name;
        EXPECT_EQ(c.mask, mask) << c.name;
    }
    // A null name counts as an unknown one, and the mask pointer may be null when only the class
    // is wanted.
    EXPECT_EQ(FA_HDR_EXTENSION, fa_header_lookup(nullptr, nullptr));
}

TEST(FaHeaders, HeaderTextIsSplitIntoTheGroupsOfItsNames)
{
    // The blocks keep the spelling of the names, but every line ends in a single LF, whether it
    // came with LF or CR LF. The result tells only whether there was a text: "\n\r\n" fills no
    // block and still gives 1.
    const struct {
        const char *what;
        const char *text;
        int result;
        const char *general, *request, *response, *entity, *extension;
    } cases[] = {
        {"a request header and an unknown one", "Accept-Language: en\nX-Foo: 1\n", 1, "", "Accept-Language: en\n", "",
         "", "X-Foo: 1\n"},
        {"every class, CR LF lines", "Pragma: no-cache\r\nHost: a\r\nETag: \"x\"\r\nContent-Type: text/plain\r\n", 1,
         "Pragma: no-cache\n", "Host: a\n", "ETag: \"x\"\n", "Content-Type: text/plain\n", ""},
        {"lines naming no header are skipped", "garbage\n: no name\nHost: a\n\n", 1, "", "Host: a\n", "", "", ""},
        {"two of a name stay in order", "Accept: a/b\naccept: c/d\n", 1, "", "Accept: a/b\naccept: c/d\n", "", "",
         ""},
        {"no line at all", "\n\r\n", 1, "", "", "", "", ""},
        {"no text", nullptr, 0, "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // New groups for each row, so that no block holds lines of the row before.
        Groups gr;
        EXPECT_EQ(c.result, gr.split(c.text));
        EXPECT_EQ(c.general, blockText(gr.g));
        EXPECT_EQ(c.request, blockText(gr.r));
        EXPECT_EQ(c.response, blockText(gr.s));
        EXPECT_EQ(c.entity, blockText(gr.e));
        EXPECT_EQ(c.extension, blockText(gr.x));
    }
}

TEST(FaHeaders, AHeaderIsFoundAndRemovedInTheBlockOfItsClass)
{
    Groups gr;
    // The first value has two blanks before it and one after it. The lookup below expects
    // "text/plain", so fa_header_get has to trim both ends.
    ASSERT_EQ(1, gr.split("Content-Type:  text/plain \nContent-Length: 5\nX-A: 1\nX-A: 2\n"));
    const struct {
        const char *name;
        int found;
        const char *value;
    } gets[] = {
        {"content-type", 1, "text/plain"}, {"CONTENT-LENGTH", 1, "5"}, {"x-a", 1, "1"},
        {"Accept", 0, ""},                 {"X-B", 0, ""},
    };
    for (const auto &c : gets) {
        // Made anew for each row: for a name that is not there the string has to be still empty
        // after the call.
        std::string v;
        EXPECT_EQ(c.found, fa_header_get(c.name, &gr.g, &gr.r, &gr.s, &gr.e, &gr.x, &v)) << c.name;
        EXPECT_EQ(c.value, v) << c.name;
    }
    // The first of two lines goes; the block keeps the other.
    EXPECT_EQ(1, fa_header_remove("X-A", &gr.g, &gr.r, &gr.s, &gr.e, &gr.x));
    // Read through offset and length, so this holds whether the removal moves the remaining text
    // or only the start of the data.
    EXPECT_EQ("X-A: 2\n", blockText(gr.x));
    EXPECT_EQ(1, fa_header_remove("x-a", &gr.g, &gr.r, &gr.s, &gr.e, &gr.x));
    EXPECT_EQ(nullptr, gr.x.buff_start); // nothing left: the buffer is given back
    EXPECT_EQ(0, gr.x.data_length);
    EXPECT_EQ(0, fa_header_remove("x-a", &gr.g, &gr.r, &gr.s, &gr.e, &gr.x));
    // Content-Type and Content-Length share the entity block, so taking out the first line must
    // leave its neighbour whole.
    EXPECT_EQ(1, fa_header_remove("Content-Type", &gr.g, &gr.r, &gr.s, &gr.e, &gr.x));
    EXPECT_EQ("Content-Length: 5\n", blockText(gr.e));
    std::string v;
    EXPECT_EQ(0, fa_header_get("content-type", &gr.g, &gr.r, &gr.s, &gr.e, &gr.x, &v));
}

TEST(FaHeaders, TextBecomesEntriesWithinTheirLimits)
{
    // Pieces of 1000 characters are chosen against the limit of 1023 for a value: one fits, but
    // two with their comma make 2001 and do not. Each piece of the long lists below therefore has
    // to become an entry of its own, and the number of pieces is the number of entries.
    const std::string a1000(1000, 'a'), b1000(1000, 'b');
    std::string thirteen, twelve;
    for (int i = 0; i < 13; ++i)
        thirteen += (i ? "," : "") + std::string(1000, (char)('a' + i));
    for (int i = 0; i < 12; ++i)
        twelve += (i ? "," : "") + std::string(1000, (char)('a' + i));
    std::vector<std::string> twelveEntries;
    for (int i = 0; i < 12; ++i)
        twelveEntries.push_back("X-L=" + std::string(1000, (char)('a' + i)));
    const struct {
        const char *what;
        std::string text;
        int result;
        std::vector<std::string> entries;
    } cases[] = {
        {"two lines, trimmed", " Accept-Language :  en \r\nX-Foo:1\n", 1, {"Accept-Language=en", "X-Foo=1"}},
        {"a name of 30 characters is skipped", std::string(30, 'n') + ": v\nX: 1\n", 1, {"X=1"}},
        {"a name of 29 characters is kept", std::string(29, 'n') + ": v\n", 1, {std::string(29, 'n') + "=v"}},
        {"a value of 1023 characters is kept", "X: " + std::string(1023, 'v'), 1, {"X=" + std::string(1023, 'v')}},
        {"2000 characters without a comma give nothing", "X: " + std::string(2000, 'v'), 1, {}},
        {"a long value is cut at its commas", "X: " + a1000 + "," + b1000 + ",ccc", 1,
         {"X=" + a1000, "X=" + b1000 + ",ccc"}},
        {"leading pieces too long are skipped", "X: " + std::string(1100, 'x') + ",yyyyy", 1, {"X=yyyyy"}},
        {"a later piece too long ends the value", "X: " + std::string(600, 'a') + "," + std::string(1100, 'b') + ",c",
         1, {"X=" + std::string(600, 'a')}},
        {"twelve entries are the most", "X-L: " + twelve, 1, twelveEntries},
        {"a thirteenth fails the conversion", "X-L: " + thirteen, 0, {}},
        {"a line without a colon fails", "Accept: */*\nbroken\n", 0, {}},
        {"a line without a value fails", "Accept: */*\nX-Empty:  \n", 0, {}},
        {"empty lines are no entries", "\n\r\n  \nX: 1\n", 1, {"X=1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fa_HeaderList list;
        EXPECT_EQ(c.result, FormHttpHeader(&list, c.text.c_str()));
        EXPECT_EQ(c.entries, entries(list));
    }
    fa_HeaderList list;
    // A null text is a success without entries, and a null list is accepted as well. Neither is
    // reported as a failure.
    EXPECT_EQ(1, FormHttpHeader(&list, nullptr));
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(1, FormHttpHeader(nullptr, "X: 1"));
}

TEST(FaHeaders, RequestHeadersTheSessionCarriesAreLeftOut)
{
    const struct {
        const char *what;
        const char *request, *session;
        int stackType;
        const char *after;
    } cases[] = {
        {"a duplicate goes, case ignored", "User-Agent: Phone/1\nX-A: 1\n", "user-agent: PHONE/1\n", 2, "X-A: 1\r\n"},
        {"another value stays", "User-Agent: Phone/2\n", "User-Agent: Phone/1\n", 2, "User-Agent: Phone/2\r\n"},
        {"accepts all carried go together", "Accept: */*\nAccept: text/x\nX: 1\n", "Accept: text/x\nAccept: */*\n", 1,
         "X: 1\r\n"},
        {"one accept not carried keeps them all", "Accept: */*\nAccept: text/x\n", "Accept: */*\n", 2,
         "Accept: */*\r\nAccept: text/x\r\n"},
        {"connectionless, every header carried: none left", "Accept: */*\nX: 1\n", "X: 1\nAccept: */*\n", 4, ""},
        {"connectionless without headers takes the session's", "", "X: 1\nY: 2\n", 3, "X: 1\r\nY: 2\r\n"},
        {"connection-oriented without headers stays without", "", "X: 1\n", 2, ""},
        {"no session headers: nothing changes", "X: 1\n", "", 2, "X: 1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fa_HeaderList user, session;
        ASSERT_EQ(1, FormHttpHeader(&user, c.request));
        ASSERT_EQ(1, FormHttpHeader(&session, c.session));
        EXPECT_EQ(1, FormMethodHeader(&user, &session, c.stackType));
        // The text is built anew from the entries, so each line ends in CR LF although the input
        // had LF alone.
        EXPECT_EQ(c.after, fa_header_text(&user));
    }
    EXPECT_EQ(0, FormMethodHeader(nullptr, nullptr, 2));
}

TEST(FaHeaders, TheContentTypeIsTakenOutOfTheList)
{
    fa_HeaderList list;
    ASSERT_EQ(1, FormHttpHeader(&list, "Accept: */*\ncontent-type: text/plain; charset=utf-8\nX: 1\n"));
    std::string type;
    // The value comes with its parameters, here the charset. The entry leaves the list with it,
    // which is why the same call at the end finds nothing and returns 0.
    EXPECT_EQ(1, fa_getContentType(&type, &list));
    EXPECT_EQ("text/plain; charset=utf-8", type);
    EXPECT_EQ("Accept: */*\r\nX: 1\r\n", fa_header_text(&list));
    EXPECT_EQ(0, fa_getContentType(&type, &list));
}

TEST(FaHeaders, TheContentLengthIsReadAsADecimalNumber)
{
    // 99999999999 does not fit in 32 bits. Cut to them it would read as 1215752191, so the largest
    // value is expected instead. An entry without digits counts as found with length 0, which is
    // different from no entry at all.
    const struct {
        const char *text;
        int found;
        uint32_t length;
    } rows[] = {
        {"Accept: */*\nContent-Length: 1200\n", 1, 1200},
        {"content-length: 12abc\ncontent-length: 5\n", 1, 12}, // the first entry, up to its digits
        {"content-length: 99999999999\n", 1, 0xFFFFFFFFu},      // no wrap to a small length
        {"content-length: none\n", 1, 0},
        {"Accept: */*\n", 0, 7},
    };
    for (const auto &row : rows) {
        fa_HeaderList list;
        ASSERT_EQ(1, FormHttpHeader(&list, row.text)) << row.text;
        // The 7 tells the two apart: it must survive when there is no entry, and must be
        // overwritten with 0 for "none".
        uint32_t length = 7;
        EXPECT_EQ(row.found, fa_getContenLength(&length, &list)) << row.text;
        EXPECT_EQ(row.length, length) << row.text;
    }
    uint32_t length = 0;
    EXPECT_EQ(0, fa_getContenLength(&length, nullptr));
}

TEST(FaHeaders, ARequestsHeaderGroupsAreJoinedInTheirOrder)
{
    FA_UrlReq req;
    // Zeroed descriptors have no buffer and no length, and the request further down, left like
    // this, shows that they are valid input.
    memset(&req, 0, sizeof req);
    std::string texts[FA_URL_BUF_COUNT];
    texts[FA_URL_BUF_URL] = "http://example.com/";
    texts[FA_URL_BUF_GENERAL] = "cache-control:no-cache\r\n";
    texts[FA_URL_BUF_REQUEST] = "accept:*/*\r\n";
    texts[FA_URL_BUF_RESPONSE] = "set-cookie:a=1\r\n"; // the gateway's group: not a request header
    // The length is given because the text holds a NUL, at which the constructor would otherwise
    // stop: 25 octets of header line, the NUL and "junk" make 30. The joined text must end this
    // group at the NUL, although its data length covers all 30.
    texts[FA_URL_BUF_ENTITY] = std::string("content-type:text/plain\r\n\0junk", 30);
    texts[FA_URL_BUF_EXTENSION] = "x-foo:1\r\n";
    for (int i = 0; i < FA_URL_BUF_COUNT; ++i) {
        dbuff_init(&req.bufs[i]);
        // The descriptors borrow the memory of the strings, which must neither be resized nor go
        // away while the request is used. Nothing here releases them. Groups without a text get a
        // valid pointer with length 0.
        req.bufs[i].buff_start = reinterpret_cast<uint8_t *>(&texts[i][0]);
        req.bufs[i].buff_length = req.bufs[i].data_length = (uint16_t)texts[i].size();
    }
    // Old contents, to show that the joined text replaces what the string held and is not added to
    // it.
    std::string joined = "left over";
    ASSERT_EQ(1, fa_concat_reqHeaders(&req, &joined));
    EXPECT_EQ("cache-control:no-cache\r\naccept:*/*\r\ncontent-type:text/plain\r\nx-foo:1\r\n", joined);

    FA_UrlReq empty;
    memset(&empty, 0, sizeof empty);
    ASSERT_EQ(1, fa_concat_reqHeaders(&empty, &joined));
    EXPECT_EQ("", joined);
    EXPECT_EQ(0, fa_concat_reqHeaders(nullptr, &joined));
}

TEST(FaHeaders, TwoTextsAreJoinedTheSecondFirst)
{
    // CR LF stands only between the two texts, not after the last. With both null the call returns
    // 0 and leaves the output as it was.
    const struct {
        const char *a, *b;
        int rc;
        const char *out;
    } rows[] = {
        {"a: 1", nullptr, 1, "a: 1"},
        {nullptr, "b: 2", 1, "b: 2"},
        {"a: 1", "b: 2", 1, "b: 2\r\na: 1"},
        {nullptr, nullptr, 0, "unchanged"},
    };
    for (const auto &row : rows) {
        std::string out = "unchanged";
        EXPECT_EQ(row.rc, fa_join_text(row.a, row.b, &out));
        EXPECT_EQ(row.out, out);
    }
}

namespace {
// wapFA_get_URL posts to the dispatcher's port, which the test reads itself (no stack runs).
class IssueChecks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, wap_create_port("device_queue", "device_port")); }
    void TearDown() override
    {
        // The queue is emptied while the port still exists, so that requests a failed test left
        // behind are released with their buffers. The user limit outlives the fixture and is put
        // back for the tests that follow.
        takeAll();
        fa_setUserLimit(FA_UPLOAD_USERS);
        wap_delete_port("device_queue", "device_port");
    }
    // The requests posted since the last call, their buffers copied out and freed.
    struct Posted {
        int16_t user;
        uint8_t method;
        // The descriptor as it arrived. Its buffer may already be released when takeAll() returns,
        // so its address can be compared but its octets must be read from bodyData.
        dbuff body;
        std::string bodyData;
    };
    // Pass the start of a body that the test itself owns and it is left alone; all other buffers
    // of the request are released. With the default null, the comparison skips just the
    // descriptors that have no buffer.
    std::vector<Posted> takeAll(const uint8_t *callerBody = nullptr)
    {
        std::vector<Posted> out;
        uint32_t id = 0;
        void *msg = nullptr;
        while (wap_recv_message("device_port", &id, &msg, 0) == 1) {
            // Only this message is read as an FA_UrlReq. Others are freed unread.
            if (id == FA_GET_URL) {
                auto *req = static_cast<FA_UrlReq *>(msg);
                dbuff &b = req->bufs[FA_URL_BUF_BODY];
                // The octets are copied before the loop below releases the buffer, and the message
                // goes last, since the descriptors lie inside it.
                out.push_back({req->user_id, req->method, b, blockText(b)});
                for (dbuff &d : req->bufs)
                    if (d.buff_start != callerBody)
                        dbuff_release(&d);
            }
            wap_free_message(msg);
        }
        return out;
    }
};

// Describes the string's own memory without copying it, so the string must outlive the descriptor
// and keep its size. The offset must not exceed the size, and the size must fit in 16 bits.
dbuff callerBody(std::string &data, uint16_t offset = 0)
{
    dbuff d;
    dbuff_init(&d);
    d.buff_start = reinterpret_cast<uint8_t *>(&data[0]);
    d.buff_length = (uint16_t)data.size();
    d.data_offset = offset;
    d.data_length = (uint16_t)(data.size() - offset);
    d.flags = DBUFF_CALLER_OWNED;
    return d;
}

// A body in a buffer of the stack's own allocator (the agent may take it over).
dbuff stackBody(size_t length, uint16_t offset, char fill)
{
    dbuff d;
    dbuff_init(&d);
    int err = 0;
    // The room in front is part of the allocation and is filled too: 5000 octets at offset 2048
    // take a buffer of 7048.
    d.buff_start = static_cast<uint8_t *>(device_Mem_alloc(offset + length, &err));
    memset(d.buff_start, fill, offset + length);
    d.buff_length = (uint16_t)(offset + length);
    d.data_offset = offset;
    d.data_length = (uint16_t)length;
    return d;
}
} // namespace

TEST_F(IssueChecks, RefusalsComeInTheirOrderAndTheRestIsPosted)
{
    std::string urlText = "http://origin.example/";
    dbuff url = callerBody(urlText);
    Groups typed, untyped;
    ASSERT_EQ(1, typed.split("Content-Type: text/plain\n"));
    // X-Type lands in the extension block, which leaves the entity block with Content-Length
    // alone. That gives a row with entity headers but no content type, as distinct from a row
    // without entity headers.
    ASSERT_EQ(1, untyped.split("X-Type: text/plain\nContent-Length: 3\n"));
    typed.lend();
    untyped.lend();
    std::string small = "abc";
    dbuff none;
    dbuff_init(&none);
    // 0x40 to 0x44 go without a body; 0x60 and 0x61 need a body with a buffer and an entity block
    // naming a content type. 0x3F, 0x45 and 0x62 lie just outside these ranges. The 0x62 row has a
    // body and a type, so only its method can be the reason for the refusal.
    const struct {
        const char *what;
        int16_t user;
        uint8_t method;
        bool withUrl;
        dbuff *entity;
        bool withBody;
        bool emptyBody;
        int result;
    } cases[] = {
        {"no URL", 0, 0x40, false, nullptr, false, false, 0},
        {"a negative user", -1, 0x40, true, nullptr, false, false, 0},
        {"a user beyond the table", FA_UPLOAD_USERS, 0x40, true, nullptr, false, false, 0},
        {"method 0x45", 0, 0x45, true, nullptr, false, false, 0},
        {"method 0x62", 0, 0x62, true, &typed.e, true, false, 0},
        {"method 0x3F", 0, 0x3F, true, nullptr, false, false, 0},
        {"GET with a body", 0, 0x40, true, &typed.e, true, false, 0},
        {"TRACE with a body", 0, 0x44, true, &typed.e, true, false, 0},
        {"GET with an empty descriptor", 0, 0x40, true, nullptr, false, true, 1},
        {"POST without a body", 0, 0x60, true, &typed.e, false, false, 0},
        {"POST without a body buffer", 0, 0x60, true, &typed.e, false, true, 0},
        {"POST whose entity names no type", 0, 0x60, true, &untyped.e, true, false, 0},
        {"POST without entity headers", 0, 0x60, true, nullptr, true, false, 0},
        {"GET", 3, 0x40, true, nullptr, false, false, 1},
        {"DELETE", 9, 0x43, true, nullptr, false, false, 1},
        {"POST", 0, 0x60, true, &typed.e, true, false, 1},
        {"PUT", 0, 0x61, true, &typed.e, true, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dbuff body = callerBody(small);
        // An empty descriptor is not the same as a null pointer, yet it counts as no body: GET
        // accepts it and POST refuses it.
        dbuff *b = c.withBody ? &body : c.emptyBody ? &none : nullptr;
        EXPECT_EQ(c.result, wapFA_get_URL(c.user, 7, c.method, c.withUrl ? &url : nullptr, nullptr, nullptr, c.entity,
                                          nullptr, nullptr, b, 0, 0));
        // The queue is emptied after each row, so a request posted in spite of a refusal shows up
        // in the count for that very row.
        std::vector<Posted> posted = takeAll(body.buff_start);
        ASSERT_EQ(c.result ? 1u : 0u, posted.size());
        if (c.result) {
            EXPECT_EQ(c.user, posted[0].user);
            EXPECT_EQ(c.method, posted[0].method);
            EXPECT_EQ(c.withBody ? "abc" : "", posted[0].bodyData);
        }
    }
    // Users beyond the agent's own limit are refused as well.
    fa_setUserLimit(3);
    EXPECT_EQ(0, wapFA_get_URL(3, 8, 0x40, &url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(1, wapFA_get_URL(2, 8, 0x40, &url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(1u, takeAll().size());
}

TEST_F(IssueChecks, BodiesAreCarriedOrCopiedBehindRoomForTheLayersBelow)
{
    std::string urlText = "http://origin.example/form";
    dbuff url = callerBody(urlText);
    Groups typed;
    ASSERT_EQ(1, typed.split("Content-Type: application/octet-stream\n"));
    typed.lend();
    enum { Caller, Stack };
    // A body of the stack goes on as it is with 2048 octets of room in front, or with up to 1400
    // octets when no more data is announced. The caller's memory is copied at any length. The
    // largest body fills the copy's buffer exactly: 2048 + 8192 = 10240.
    const struct {
        const char *what;
        int owner;
        size_t length;
        uint16_t offset;
        uint16_t flags;
        int result;
        bool asItIs; // the same buffer goes on, else a copy at offset 2048 of a 10240-octet buffer
    } cases[] = {
        {"8193 octets are too many", Caller, 8193, 0, 0, 0, false},
        {"the caller's 8192 octets are copied", Caller, 8192, 0, 0, 1, false},
        {"the caller's short body is copied too", Caller, 10, 0, 0, 1, false},
        {"the stack's 1400 octets go as they are", Stack, 1400, 0, 0, 1, true},
        {"the stack's 1401 octets are copied", Stack, 1401, 0, 0, 1, false},
        {"the stack's 1400 octets with more to come are copied", Stack, 1400, 0, FA_MORE_DATA, 1, false},
        {"the stack's body with room in front goes as it is", Stack, 5000, 2048, FA_MORE_DATA, 1, true},
        {"the stack's 8193 octets are too many", Stack, 8193, 2048, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string data(c.length, 'p');
        dbuff body = c.owner == Caller ? callerBody(data) : stackBody(c.length, c.offset, 'p');
        // Kept apart because the agent clears the descriptor when it copies a body of the stack
        // and lets the original go.
        uint8_t *given = body.buff_start;
        EXPECT_EQ(c.result, wapFA_get_URL(1, 9, 0x60, &url, nullptr, nullptr, &typed.e, nullptr, nullptr, &body,
                                          c.flags, 0));
        if (c.flags & FA_MORE_DATA) {
            // The count is read and set back under one hold of the upload lock, which ends with
            // this block. No agent runs here to take the request up, so the test subtracts it
            // itself; otherwise the next row with FA_MORE_DATA would start from 1.
            std::lock_guard<std::mutex> hold(fa_uploadLock());
            EXPECT_EQ(c.result, fa_postPending(1)); // only a request posted waits to be taken up
            fa_addPostPending(1, -c.result);
        }
        // The caller's octets belong to the string and are left out of the release. For a body of
        // the stack every buffer is released, including the given one when it was passed on.
        std::vector<Posted> posted = takeAll(c.owner == Caller ? given : nullptr);
        ASSERT_EQ(c.result ? 1u : 0u, posted.size());
        if (!c.result) {
            if (c.owner == Stack) {
                EXPECT_EQ(given, body.buff_start); // a refused body stays the caller's
                dbuff_release(&body);
            }
            continue;
        }
        const dbuff &got = posted[0].body;
        EXPECT_EQ(std::string(c.length, 'p'), posted[0].bodyData);
        if (c.asItIs) {
            EXPECT_EQ(given, got.buff_start);
            EXPECT_EQ(c.offset, got.data_offset);
        } else {
            EXPECT_NE(given, got.buff_start);
            EXPECT_EQ(2048, got.data_offset);
            EXPECT_EQ(10240, got.buff_length);
            // The copy must not inherit the mark of the caller's body, since whoever receives the
            // request has to release it.
            EXPECT_EQ(0, got.flags & DBUFF_CALLER_OWNED);
            if (c.owner == Stack) {
                EXPECT_EQ(nullptr, body.buff_start); // the agent has let the stack's buffer go
            }
        }
    }
}
