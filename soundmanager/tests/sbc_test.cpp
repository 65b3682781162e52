// SBC encoding for the Bluetooth headset: frame lengths, staging of partial frames, and frames that
// the reference decoder (sbcdec) turns back into the source PCM within an SNR bound.
#include "bluetooth/sbcencoder.h"
#include "sandbox.h"
#include "sbcpeer.h"

#include <QFile>
#include <QProcess>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {
struct Encoder {
    SbcEncoderState s;
    explicit Encoder(int bitpool)
    {
        EXPECT_EQ(0, sbcEncoderOpen(&s, bitpool));
        s.frequencyBit = 0x10;
    }
    ~Encoder() { sbcEncoderClose(&s); }
};

} // namespace

class Sbc : public SandboxedTest {};

TEST_F(Sbc, FrameLengthsFollowTheChannelModeAndBitpool)
{
    struct Case { int mode, bitpool, bytes; } cases[] = {{3, 32, 77}, {0, 32, 72}, {2, 53, 118}, {1, 20, 92}, {3, 53, 119}};
    for (const Case &c : cases)
        EXPECT_EQ(c.bytes, sbcFrameLength(c.mode, c.bitpool)) << c.mode << " " << c.bitpool;
    // The encoder's own frames have the length it announces.
    Encoder e(32);
    EXPECT_EQ(77, e.s.frameLength);
    EXPECT_EQ(256, e.s.samplesPerFrame);
    std::vector<int16_t> pcm(256, 1000);
    ASSERT_EQ(0, sbcEncodePcm(&e.s, pcm.data(), 512));
    EXPECT_EQ(77, e.s.encodedCount);
    EXPECT_EQ(0x9c, e.s.encoded[0]) << "an SBC sync word";
    SbcEncoderState big;
    EXPECT_EQ(-1, sbcEncoderOpen(&big, 250)) << "a frame above 256 bytes";
}

TEST_F(Sbc, PartialFramesAreStagedUntilOneIsWhole)
{
    Encoder e(32);
    std::vector<char> pcm(40000, 3);
    ASSERT_EQ(0, sbcEncodePcm(&e.s, pcm.data(), 400));
    EXPECT_EQ(400, e.s.staged);
    ASSERT_EQ(0, sbcEncodePcm(&e.s, pcm.data(), 100));
    EXPECT_EQ(500, e.s.staged);
    EXPECT_EQ(0, e.s.encodedCount);
    ASSERT_EQ(0, sbcEncodePcm(&e.s, pcm.data(), 12));
    EXPECT_EQ(0, e.s.staged);
    EXPECT_EQ(77, e.s.encodedCount);
    ASSERT_EQ(0, sbcEncodePcm(&e.s, pcm.data(), 512 * 3 + 7));
    EXPECT_EQ(3 * 77, e.s.encodedCount);
    EXPECT_EQ(6, e.s.staged) << "cut down to whole samples";
    // An output larger than one call may give is refused before anything is taken.
    EXPECT_EQ(-1, sbcEncodePcm(&e.s, pcm.data(), 512 * 426));
    EXPECT_EQ(6, e.s.staged);
    e.s.frequencyBit = 0;
    EXPECT_EQ(-1, sbcEncodePcm(&e.s, pcm.data(), 512)) << "no frequency negotiated";
}

// A sox-made stereo signal, fed in pieces that split frames, decoded by sbcdec: after the codec's
// delay the decoded PCM matches the source within 20 dB SNR.
TEST_F(Sbc, FramesDecodeBackToTheSourceBySbcdec)
{
    const QString wav = sandbox.path("/src.wav");
    ASSERT_EQ(0, QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "0.5", "sine", "440",
                                          "sine", "1250", "vol", "0.5"}));
    QByteArray source = programOutput("sox", {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"}, 60000);
    ASSERT_GT(source.size(), 48000);
    Encoder e(53);
    QByteArray frames;
    const int pieces[] = {1002, 300, 4096, 514, 2};
    int at = 0;
    for (int i = 0; at < source.size(); ++i) {
        int n = std::min(pieces[i % 5], source.size() - at);
        ASSERT_EQ(0, sbcEncodePcm(&e.s, source.constData() + at, size_t(n)));
        frames.append(reinterpret_cast<const char *>(e.s.encoded), e.s.encodedCount);
        at += n;
    }
    ASSERT_EQ(0, frames.size() % e.s.frameLength);
    QByteArray decoded = decodeSbc(frames, sandbox.path(""), 48000);
    ASSERT_GT(decoded.size(), source.size() / 2);
    EXPECT_GT(bestSnr(source, decoded), 20.0);
}
