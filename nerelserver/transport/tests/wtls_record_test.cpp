// WTLS records against an independent peer (wtls_peer.py, written from the record and key-schedule
// rules over the 'cryptography' module): records the peer makes are read here, records made here
// are opened by the peer; tampering, replays and malformed datagrams end as the alerts they call for.
#include "peerskip.h"
#include "hexbytes.h"
#include "shellcommand.h"
#include "wtls_record.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {
const uint8_t kMaster[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t kClient[16] = {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kServer[16] = {0x5E, 0x55, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};

std::string raw(const uint8_t *p, size_t n) { return std::string(reinterpret_cast<const char *>(p), n); }

} // namespace

// Runs the peer once over a batch of requests; its answers in order, or none when python3 or its
// module is missing. The key-exchange tests use it too.
std::vector<std::string> wtlsPeer(const std::vector<std::string> &requests)
{
    std::string in;
    for (const std::string &r : requests)
        in += r + "\n";
    char path[] = "/tmp/wtls_peer_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    bool wrote = write(fd, in.data(), in.size()) == (ssize_t)in.size();
    close(fd);
    std::vector<std::string> out;
    if (wrote) {
        const std::string text = shellOutput(std::string("python3 ") + WTLS_PEER_PY + " < " + path + " 2>/dev/null");
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
        }
    }
    unlink(path);
    if (out.size() != requests.size())
        out.clear();
    return out;
}

namespace {
std::vector<std::string> peer(const std::vector<std::string> &requests) { return wtlsPeer(requests); }

std::string keys(int bulk, int mac)
{
    return nerelHex(raw(kMaster, 20)) + " " + nerelHex(raw(kClient, 16)) + " " + nerelHex(raw(kServer, 16)) + " " +
           std::to_string(bulk) + " " + std::to_string(mac);
}

struct Suite {
    int bulk, mac;
} const kSuites[] = {{WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA}, {WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA_80},
                     {WTLS_BULK_DES_CBC, WTLS_MAC_SHA_40}, {WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_MD5},
                     {WTLS_BULK_NULL, WTLS_MAC_SHA},          {WTLS_BULK_RC5_CBC, WTLS_MAC_SHA},
                     {WTLS_BULK_RC5_CBC_40, WTLS_MAC_SHA_80}, {WTLS_BULK_RC5_CBC_56, WTLS_MAC_MD5},
                     {WTLS_BULK_DES_CBC_40, WTLS_MAC_SHA}};
} // namespace

TEST(WtlsRecords, PeerRecordsAreReadAndOursAreOpenedByThePeer)
{
    const std::string content = "GET /index.wml, a page of application data that spans several blocks";
    const int seqs[] = {0, 1, 7};
    // Ours first, so that the peer opens them in the same run as it makes its own.
    std::vector<std::string> requests, ours;
    for (const Suite &s : kSuites) {
        wtls_conn_state st;
        wtls_init_state(&st, (uint8_t)s.bulk, (uint8_t)s.mac, kMaster, kClient, kServer);
        for (int seq : seqs)
            requests.push_back("15 make " + keys(s.bulk, s.mac) + " " + std::to_string(seq) + " 4 " + nerelHex(content));
        for (int i = 0; i < 3; ++i) {
            std::string out;
            ASSERT_EQ(WTLS_OK, wtls_frame_record(&st, WTLS_APPLICATION_DATA, content + std::to_string(i), true, true, &out));
            requests.push_back("15 open " + keys(s.bulk, s.mac) + " " + nerelHex(out));
        }
    }
    std::vector<std::string> answers = peer(requests);
    if (answers.empty())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    size_t k = 0;
    for (const Suite &s : kSuites) {
        SCOPED_TRACE(std::to_string(s.bulk) + "/" + std::to_string(s.mac));
        wtls_conn_state st;
        wtls_init_state(&st, (uint8_t)s.bulk, (uint8_t)s.mac, kMaster, kClient, kServer);
        for (size_t i = 0; i < 3; ++i) {
            std::string rec = nerelUnhex(answers[k++]);
            std::vector<wtls_Record> recs;
            int alert = -1;
            ASSERT_EQ(WTLS_OK, wtls_split_records(reinterpret_cast<const uint8_t *>(rec.data()), rec.size(), &recs, &alert));
            ASSERT_EQ(1u, recs.size());
            std::string got;
            EXPECT_EQ(WTLS_OK, wtls_receive_record(&st, recs[0], &got, &alert));
            EXPECT_EQ(content, got);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(nerelHex(content + std::to_string(i)), answers[k++]);
    }
}

TEST(WtlsRecords, KeysAreRefreshedAtEachRange)
{
    const int seqs[] = {0, 1, 4, 3};
    std::vector<std::string> requests;
    for (int seq : seqs)
        requests.push_back("2 make " + keys(6, 3) + " " + std::to_string(seq) + " 4 6869");
    std::vector<std::string> answers = peer(requests);
    if (answers.empty())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    wtls_conn_state st;
    wtls_init_state(&st, WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA, kMaster, kClient, kServer);
    st.refresh_exp = 2; // a new key block every 4 records
    for (size_t i = 0; i < answers.size(); ++i) {
        std::string rec = nerelUnhex(answers[i]);
        std::vector<wtls_Record> recs;
        int alert = -1;
        ASSERT_EQ(WTLS_OK, wtls_split_records(reinterpret_cast<const uint8_t *>(rec.data()), rec.size(), &recs, &alert));
        std::string got;
        EXPECT_EQ(WTLS_OK, wtls_receive_record(&st, recs[0], &got, &alert)) << seqs[i];
        EXPECT_EQ("hi", got);
    }
}

// Any change to a protected record, whether it breaks the padding or the MAC, is one failure: the
// same alert, bad_record_mac, so a peer cannot tell the two apart.
TEST(WtlsRecords, TamperedRecordsAllGiveBadRecordMac)
{
    std::vector<std::string> answers = peer({"15 make " + keys(6, 3) + " 3 4 " + nerelHex(std::string(29, 'x'))});
    if (answers.empty())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    const std::string rec = nerelUnhex(answers[0]);
    // Every octet of the protected fragment flipped in turn (the last block holds the padding),
    // and the record as made, which must pass.
    for (size_t at = 5; at <= rec.size(); ++at) {
        wtls_conn_state rx;
        wtls_init_state(&rx, WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA, kMaster, kClient, kServer);
        std::string bad = rec;
        if (at < rec.size())
            bad[at] ^= 0x01;
        std::vector<wtls_Record> recs;
        int alert = -1;
        ASSERT_EQ(WTLS_OK, wtls_split_records(reinterpret_cast<const uint8_t *>(bad.data()), bad.size(), &recs, &alert));
        std::string got;
        int r = wtls_receive_record(&rx, recs[0], &got, &alert);
        if (at == rec.size()) {
            EXPECT_EQ(WTLS_OK, r);
        } else {
            EXPECT_EQ(WTLS_EBADMAC, r) << at;
            EXPECT_EQ(20, alert) << at;
        }
    }
}

TEST(WtlsRecords, ReplayWindow)
{
    wtls_conn_state st;
    wtls_init_state(&st, 0, 0, kMaster, kClient, kServer);
    struct {
        uint16_t seq;
        int result;
    } steps[] = {{5, WTLS_OK}, {5, WTLS_EREPEATED}};
    for (const auto &s : steps) {
        EXPECT_EQ(s.result, wtls_check_replay(s.seq, &st)) << s.seq;
        if (s.result == WTLS_OK)
            wtls_update_replayWindow(s.seq, &st);
    }
    wtls_init_state(&st, 0, 0, kMaster, kClient, kServer);
    for (uint16_t n = 0; n <= 40; ++n)
        wtls_update_replayWindow(n, &st);
    EXPECT_EQ(WTLS_EOLD, wtls_check_replay(8, &st));
    st.window_base = 10;
    st.window = 0;
    EXPECT_EQ(WTLS_OK, wtls_check_replay(100, &st));
    wtls_update_replayWindow(100, &st);
    EXPECT_EQ(WTLS_EREPEATED, wtls_check_replay(100, &st));
    EXPECT_EQ(WTLS_EOLD, wtls_check_replay(68, &st)); // the window moved so that 100 is its top
}

TEST(WtlsRecords, DatagramsSplitIntoRecordsOrAnAlert)
{
    struct {
        std::string dgram;
        int result, alert;
        size_t records;
    } cases[] = {
        {std::string("\xC4\x00\x01\x00\x02hi\x44\x00\x02tail", 13), WTLS_OK, -1, 2},
        {std::string("\x44\x00\x01hi\xC4\x00\x02\x00\x02hi", 12), WTLS_OK, -1, 1}, // no length: runs to the end
        {std::string("\x04\x00\x01hi", 5), WTLS_EINTERNAL, 10, 0},                  // no sequence number
        {std::string("\x44\xFF\xFFhi", 5), WTLS_EINTERNAL, 0, 0},                   // 65535 closes
        {std::string("\xC4\x00\x01\x00\x09hi", 7), WTLS_EINTERNAL, 50, 0},          // length beyond the datagram
        {std::string("\xC4\x00", 2), WTLS_EINTERNAL, 50, 0},
    };
    for (const auto &c : cases) {
        std::vector<wtls_Record> recs;
        int alert = -1;
        EXPECT_EQ(c.result, wtls_split_records(reinterpret_cast<const uint8_t *>(c.dgram.data()), c.dgram.size(),
                                               &recs, &alert));
        EXPECT_EQ(c.alert, alert);
        if (c.result == WTLS_OK) {
            EXPECT_EQ(c.records, recs.size());
        }
    }
}

TEST(WtlsRecords, XorMacAndIvMixing)
{
    uint8_t mac[5];
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7};
    wtls_xor_mac(mac, data, sizeof data);
    EXPECT_EQ(nerelHex(std::string("\x07\x05\x03\x04\x05", 5)), nerelHex(raw(mac, 5)));
    uint8_t iv[8] = {0};
    wtls_mix_iv(iv, 8, 0x1234);
    EXPECT_EQ("1234123412341234", nerelHex(raw(iv, 8)));
}
