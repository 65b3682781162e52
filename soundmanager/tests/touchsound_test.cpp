// The touch-click process in a child of the test: clicks from its queue reach "/dev/dsp16" at the
// level, switches and blocking it was told, in the order asked.
#include "testfiles.h"
#include "sandbox.h"
#include "sounddev.h"
#include "touchsound.h"
#include "wait.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <cstring>
#include "telephonyscript.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TouchSound : public SandboxedTest {
protected:
    void SetUp() override
    {
        touchSoundStartDelay = 0;
        TelephonyScript::setVoiceRecording(true);   // left running by an earlier daemon
        child = fork();
        if (child == 0)
            touchSoundProcess();
        ASSERT_GT(child, 0);
        ASSERT_TRUE(waitUntil([&] { queue = msgget(touchSoundKey(), 0); return queue >= 0; }));
        dsp = QString::fromStdString(SoundDev_dataPath("/dev/dsp16"));
    }
    void TearDown() override
    {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        msgctl(queue, IPC_RMID, nullptr);
    }
    void send(long type, int value, const QString &path = QString(), int option = 0)
    {
        TouchSoundMessage m;
        std::memset(&m, 0, sizeof m);
        m.type = type;
        m.value = value;
        std::strncpy(m.path, path.toLocal8Bit().constData(), sizeof m.path - 1);
        m.option = option;
        ASSERT_EQ(0, msgsnd(queue, &m, TOUCH_TEXT, 0));
    }
    // A WAV made by sox and the 16-bit samples the device must get from it.
    QString wav(const QString &name, int rate, int channels, int bits, QByteArray *pcm16)
    {
        QString path = sandbox.path("/" + name);
        EXPECT_EQ(0, QProcess::execute("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b",
                                             QString::number(bits), "-e", bits == 8 ? "unsigned" : "signed", path,
                                             "synth", "0.05", "sine", "880"}));
        QByteArray file = readFileBytes(path);
        QByteArray data = file.mid(44);
        if (bits == 8) {
            pcm16->clear();
            for (unsigned char b : data) {
                int16_t s = int16_t((int(b) - 128) * 128);
                pcm16->append(reinterpret_cast<const char *>(&s), 2);
            }
        } else {
            *pcm16 = data;
        }
        return path;
    }
    qint64 size() const { return QFile(dsp).size(); }
    QByteArray lastVolume() const
    {
        QList<QByteArray> lines = readFileBytes(dsp + ".log").split('\n');
        for (int i = lines.size() - 1; i >= 0; --i)
            if (lines[i].startsWith("ioctl"))
                return lines[i].mid(lines[i].lastIndexOf(' ') + 1);
        return QByteArray();
    }
    pid_t child = -1;
    int queue = -1;
    QString dsp;
};

TEST_F(TouchSound, ClicksPlayAtTheLevelAndSwitchesTheyWereGiven)
{
    struct stat st;
    ASSERT_EQ(0, lstat(sandbox.path("/tmp/touch_sound_msg").toLocal8Bit().constData(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    struct msqid_ds q;
    ASSERT_EQ(0, msgctl(queue, IPC_STAT, &q));
    EXPECT_EQ(0600u, q.msg_perm.mode & 0777u);
    EXPECT_TRUE(waitUntil([] { return TelephonyScript::number("VoiceRecording", -1) == 0; }))
        << "the process ends a call recording at start";

    QByteArray mono, stereo8;
    const QString click = wav("click.wav", 8000, 1, 16, &mono);
    const QString wide = wav("wide.wav", 22050, 2, 8, &stereo8);
    send(TOUCH_PLAY, 0, click);
    ASSERT_TRUE(waitUntil([&] { return size() == mono.size(); }));
    EXPECT_EQ(mono, readFileBytes(dsp));
    EXPECT_EQ("7", lastVolume()) << "the level before any is set";
    QByteArray log = readFileBytes(dsp + ".log");
    EXPECT_TRUE(log.contains("SPEED 8000") && log.contains("CHANNELS 1")) << log.constData();

    // Level 9 is 6; a stereo 8-bit file is widened and played with two channels at its rate.
    send(TOUCH_LEVEL, 9);
    send(TOUCH_PLAY, 0, wide);
    ASSERT_TRUE(waitUntil([&] { return size() == mono.size() + stereo8.size(); }));
    EXPECT_EQ(stereo8, readFileBytes(dsp).mid(mono.size()));
    EXPECT_EQ("6", lastVolume());
    log = readFileBytes(dsp + ".log");
    EXPECT_TRUE(log.contains("SPEED 22050") && log.contains("CHANNELS 2"));

    // Silenced by level 0, by the switch, by type 3 and, for ordinary clicks, by blocking: only the
    // requests after each re-enabling reach the device, served in order.
    qint64 before = size();
    send(TOUCH_LEVEL, -3);
    send(TOUCH_PLAY, 0, click);
    send(TOUCH_PLAY_FORCED, 0, click);
    send(TOUCH_LEVEL, 3);
    send(TOUCH_SWITCH, 0, QString(), 0);
    send(TOUCH_PLAY, 0, click);
    send(TOUCH_SWITCH, 0, QString(), 1);
    send(TOUCH_ENABLE, 0, QString(), 1);
    send(TOUCH_PLAY, 0, click);
    send(TOUCH_ENABLE, 0, QString(), 2);
    send(TOUCH_SWITCH, 0, QString(), 17);
    send(TOUCH_PLAY, 0, click);
    send(TOUCH_PLAY_FORCED, 0, wide);
    send(TOUCH_SWITCH, 0, QString(), 16);
    send(TOUCH_PLAY, 0, click);
    ASSERT_TRUE(waitUntil([&] { return size() >= before + stereo8.size() + mono.size(); }));
    ASSERT_TRUE(waitUntil([&] { struct msqid_ds d; return msgctl(queue, IPC_STAT, &d) == 0 && d.msg_qnum == 0; }));
    EXPECT_EQ(stereo8 + mono, readFileBytes(dsp).mid(before)) << "only the forced click while blocked, then the unblocked one";
    EXPECT_EQ("3", lastVolume());
}

TEST_F(TouchSound, FilesWithoutTheirDataAtTheUsualPlaceAreNotPlayed)
{
    QByteArray mono;
    const QString click = wav("click.wav", 8000, 1, 16, &mono);
    QByteArray file = readFileBytes(click);
    // An extra chunk before "data", and a file that is not a WAV at all.
    QByteArray extra = file.left(36) + QByteArray("LIST\x04\0\0\0abcd", 12) + file.mid(36);
    QFile f(sandbox.path("/extra.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(extra);
    f.close();
    QFile g(sandbox.path("/junk.wav"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(10, 'x'));
    g.close();
    send(TOUCH_PLAY, 0, sandbox.path("/extra.wav"));
    send(TOUCH_PLAY, 0, sandbox.path("/junk.wav"));
    send(TOUCH_PLAY, 0, sandbox.path("/missing.wav"));
    send(TOUCH_PLAY, 0, click);
    ASSERT_TRUE(waitUntil([&] { return size() >= mono.size(); }));
    ASSERT_TRUE(waitUntil([&] { struct msqid_ds d; return msgctl(queue, IPC_STAT, &d) == 0 && d.msg_qnum == 0; }));
    EXPECT_EQ(mono, readFileBytes(dsp));
}
