// The data path two sounds take: rate conversion checked against sox's resampler, and streams mixed
// period by period into the device file checked against sox's own mix of the same sounds.
#include "device/devicelayer.h"
#include "mixerservice/mixperiod.h"
#include "sandbox.h"
#include "shellcommand.h"
#include "sounddev.h"

#include <QFile>
#include <QProcess>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {
std::vector<int16_t> soxRaw(const QStringList &args)
{
    const QByteArray b = programOutput("sox", args, 60000);
    std::vector<int16_t> out;
    out.resize(size_t(b.size()) / 2);
    std::memcpy(out.data(), b.constData(), out.size() * 2);
    return out;
}

const QStringList kRawOut = {"-t", "raw", "-e", "signed", "-b", "16", "-L"};

// A two-tone WAV made by sox; its samples as sox reads them.
std::vector<int16_t> makeTone(const QString &path, int rate, int channels, double seconds, const char *f1,
                              const char *f2, const char *volume)
{
    QStringList make = {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", path,
                        "synth", QString::number(seconds), "sine", f1, "sine", f2, "vol", volume};
    if (QProcess::execute("sox", make) != 0)
        return {};
    return soxRaw(QStringList{path} + kRawOut + QStringList{"-"});
}

// Signal-to-noise ratio in dB of ours against the reference over the reference's middle, at the
// best lag within a few milliseconds (resamplers may differ by a sample of delay).
double snrDb(const std::vector<int16_t> &ref, const std::vector<int16_t> &ours, int channels, int margin)
{
    double best = -1e9;
    for (int lag = -32; lag <= 32; ++lag) {
        double sig = 0, err = 0;
        for (long i = margin; i + margin < long(ref.size()) / channels; ++i) {
            long j = i + lag;
            if (j < 0 || j >= long(ours.size()) / channels)
                continue;
            for (int c = 0; c < channels; ++c) {
                double r = ref[size_t(i * channels + c)], o = ours[size_t(j * channels + c)];
                sig += r * r;
                err += (r - o) * (r - o);
            }
        }
        if (sig > 0)
            best = std::max(best, 10 * std::log10(sig / std::max(err, 1e-9)));
    }
    return best;
}
} // namespace

class Mix : public SandboxedTest {
protected:
    void TearDown() override { resetDeviceLayer(); }
};

// Streams converted in the period-sized blocks the mixer hands on, with the converter carrying its
// history from block to block, agree with sox converting the whole sound at once to better than
// 40 dB (the two resamplers' filters differ; a dropped or repeated block would fall below 10 dB).
TEST_F(Mix, RateConversionAgreesWithSox)
{
    struct Case { int from, to, channels; } cases[] = {
        {8000, 44100, 1}, {44100, 48000, 2}, {22050, 8000, 1}, {11025, 16000, 2}, {48000, 32000, 2}};
    for (const Case &c : cases) {
        const QString wav = sandbox.path("/src.wav");
        std::vector<int16_t> src = makeTone(wav, c.from, c.channels, 0.5, "440", "1000", "0.4");
        ASSERT_FALSE(src.empty());
        std::vector<int16_t> ref = soxRaw(QStringList{wav} + kRawOut + QStringList{"-r", QString::number(c.to), "-"});
        ASSERT_FALSE(ref.empty());

        std::vector<int16_t> ours;
        const int block = mixPeriodSamples(c.from) * c.channels;
        for (size_t off = 0; off < src.size(); off += size_t(block)) {
            int n = int(std::min(src.size() - off, size_t(block)));
            int16_t *out = nullptr;
            int count = -1;
            ASSERT_EQ(0, convertRate(src.data() + off, n, c.from, c.to, &out, &count, c.channels == 2 ? 2 : 0));
            ASSERT_GE(count, 0);
            ASSERT_EQ(0, count % c.channels);
            ours.insert(ours.end(), out, out + count);
            std::free(out);
        }
        // The converter holds back its filter's look-ahead, so the end may be a little short.
        EXPECT_GT(ours.size(), ref.size() * 9 / 10) << c.from << "->" << c.to;
        EXPECT_GT(snrDb(ref, ours, c.channels, c.to / 20), 40.0) << c.from << "->" << c.to;
    }
}

TEST_F(Mix, RateConversionRefusesBadArgumentsAndCapsItsOutput)
{
    std::vector<int16_t> src(20000, 1000);
    int16_t *out = nullptr;
    int count = 0;
    EXPECT_EQ(-1, convertRate(nullptr, 10, 8000, 16000, &out, &count, 0));
    EXPECT_EQ(-1, convertRate(src.data(), 10, 8000, 16000, nullptr, &count, 0));
    EXPECT_EQ(-2, convertRate(src.data(), 10, 8000, 16000, &out, &count, 1));
    EXPECT_EQ(2, convertRate(src.data(), 10, 8000, 7999, &out, &count, 0)) << "a rate the converter lacks";
    EXPECT_EQ(2, convertRate(src.data(), 10, -44100, 48000, &out, &count, 0));
    // More than fits into one output: the rest of the input is dropped, never written past the end.
    ASSERT_EQ(0, convertRate(src.data(), int(src.size()), 8000, 48000, &out, &count, 0));
    EXPECT_LE(count, int(SM_CONVERT_MAX_SAMPLES));
    EXPECT_GT(count, 4000);
    std::free(out);
    // Equal rates copy, whole pairs only for stereo.
    ASSERT_EQ(0, convertRate(src.data(), 7, 16000, 16000, &out, &count, 2));
    EXPECT_EQ(6, count);
    std::free(out);
}

TEST_F(Mix, PeriodTable)
{
    EXPECT_EQ(8800, mixPeriodBytes(44100, 2));
    EXPECT_EQ(1100, mixPeriodBytes(11025, 1));
    EXPECT_EQ(-1, mixPeriodBytes(44000, 2));
    EXPECT_EQ(MIX_MONO_TO_STEREO, mixConversionCode(false, true));
    EXPECT_EQ(MIX_STEREO_TO_MONO, mixConversionCode(true, false));
    EXPECT_EQ(MIX_SAME, mixConversionCode(true, true));
}

// Two sounds, one mono and one stereo, loud enough that their sum clips, mixed a period at a time on
// the master and written to "/dev/dsp": the device file holds what sox's mix of the two holds.
TEST_F(Mix, TwoStreamsMixedIntoTheDeviceFileAsSoxMixesThem)
{
    struct Case { int rate; int masterChannels; } cases[] = {{44100, 2}, {16000, 1}};
    for (const Case &c : cases) {
        resetDeviceLayer();
        QFile::remove(sandbox.path("/dev/dsp"));
        const QString a = sandbox.path("/a.wav"), b = sandbox.path("/b.wav");
        std::vector<int16_t> sa = makeTone(a, c.rate, 1, 0.3, "440", "550", "0.6");
        std::vector<int16_t> sb = makeTone(b, c.rate, 2, 0.3, "660", "880", "0.6");
        ASSERT_FALSE(sa.empty() || sb.empty());
        const QString ch = QString::number(c.masterChannels);
        const QString a2 = sandbox.path("/a2.wav"), b2 = sandbox.path("/b2.wav");
        ASSERT_EQ(0, QProcess::execute("sox", {"-D", a, "-c", ch, a2}));
        ASSERT_EQ(0, QProcess::execute("sox", {"-D", b, "-c", ch, b2}));
        std::vector<int16_t> ref = soxRaw(QStringList{"-D", "-m", "-v", "1", a2, "-v", "1", b2} + kRawOut +
                                          QStringList{"-c", ch, "-"});
        ASSERT_FALSE(ref.empty());

        ASSERT_EQ(0, setPlaybackChannels(c.masterChannels));
        ASSERT_EQ(0, setPlaybackRate(c.rate));
        ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
        const int period = mixPeriodBytes(c.rate, c.masterChannels);
        std::vector<int16_t> mix(size_t(period) / 2);
        const size_t framesA = sa.size(), framesB = sb.size() / 2;
        const size_t periodFrames = size_t(mixPeriodSamples(c.rate));
        for (size_t f = 0; f < std::max(framesA, framesB); f += periodFrames) {
            std::fill(mix.begin(), mix.end(), 0);
            size_t na = f < framesA ? std::min(periodFrames, framesA - f) : 0;
            size_t nb = f < framesB ? std::min(periodFrames, framesB - f) : 0;
            mixStreamInto(mix.data(), size_t(period), sa.data() + f, na * 2, mixConversionCode(false, c.masterChannels == 2));
            mixStreamInto(mix.data(), size_t(period), sb.data() + 2 * f, nb * 4,
                          mixConversionCode(true, c.masterChannels == 2) | MIX_ADD);
            size_t frames = std::max(na, nb);
            ASSERT_EQ(0, writePcm(mix.data(), frames * 2 * size_t(c.masterChannels)));
        }
        QFile f(sandbox.path("/dev/dsp"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray dev = f.readAll();
        // A mono master still plays through the stereo device: each mixed sample fills a pair.
        const int outChannels = 2;
        ASSERT_EQ(ref.size() * size_t(outChannels / c.masterChannels) * 2, size_t(dev.size())) << c.rate;
        const auto *d = reinterpret_cast<const int16_t *>(dev.constData());
        int worst = 0;
        bool clipped = false;
        for (size_t i = 0; i < ref.size(); ++i) {
            int16_t got = c.masterChannels == 2 ? d[i] : d[2 * i];
            worst = std::max(worst, std::abs(int(got) - int(ref[i])));
            clipped = clipped || ref[i] == 32767 || ref[i] == -32768;
        }
        // sox rounds the stereo-to-mono average where the mixer truncates it: one step apart at most.
        EXPECT_LE(worst, c.masterChannels == 2 ? 0 : 1) << c.rate;
        EXPECT_TRUE(clipped) << "the fixture must reach saturation";
    }
}
