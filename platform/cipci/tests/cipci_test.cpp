// Channels between a creator and a joiner: bytes, conversion and adding, pause, drain, and the key
// file's safety.
#include "cipci.h"
#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The tests hand the library plain paths such as /tmp/audio_mixer_key but reach the same file on
// disk through sandbox.path, so a direct system call on a key file needs that mapping first.
class Cipci : public SandboxedTest {};

// The steps build on each other: each read or write counts on what the one before left in the
// ring, so a step put in between shifts the numbers after it.
TEST_F(Cipci, RingCarriesBytesWithConversionAndAdding)
{
    key_t key = CIPCI_get_ipckey("/tmp/audio_mixer_key", 48);
    ASSERT_NE(-1, key);
    CIPCI_OpenParams p;
    p.key = key;
    p.size = 64;
    int owner = CIPCI_Open(CIPCI_OPEN_STREAM, &p);
    ASSERT_GT(owner, 0);
    int32_t id = -1;
    ASSERT_EQ(0, CIPCI_GetAttr(owner, CIPCI_ATTR_ID, &id));
    struct shmid_ds ds;
    ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
    EXPECT_EQ(0600u, ds.shm_perm.mode & 0777u);

    int client = CIPCI_Open(CIPCI_OPEN_JOIN, &p);
    ASSERT_GT(client, 0);
    const int16_t mono[4] = {1000, -2000, 32000, -32000};
    EXPECT_EQ(8, CIPCI_Write(client, 1, mono, 8));
    int32_t ready = 0;
    ASSERT_EQ(0, CIPCI_GetAttr(owner, CIPCI_ATTR_READY, &ready));
    EXPECT_EQ(8, ready);
    int16_t out[8] = {0, 0, 0, 0, 0, 0, 1000, 1000};
    ASSERT_EQ(0, CIPCI_SetAttr(owner, CIPCI_ATTR_CONVERT, 1));
    // Counts are in output bytes. The 8 bytes asked for are two stereo pairs, made from the mono
    // samples 1000 and -2000, so 4 bytes leave the ring and 32000 and -32000 stay for the next
    // read.
    EXPECT_EQ(8, CIPCI_Read(owner, 1, out, 8)) << "two mono samples fill two pairs";
    EXPECT_EQ(std::vector<int16_t>({1000, 1000, -2000, -2000}), std::vector<int16_t>(out, out + 4));
    // Bit 0x8000 on top of conversion 1 adds to what the buffer holds, and the sum is clamped:
    // 32000 + 1000 gives 32767 and -32000 - 1000 gives -32768, with no wrap to the other sign.
    ASSERT_EQ(0, CIPCI_SetAttr(owner, CIPCI_ATTR_CONVERT, 0x8001));
    int16_t sum[4] = {1000, 1000, -1000, -1000};
    EXPECT_EQ(8, CIPCI_Read(owner, 1, sum, 16)) << "only what is there";
    EXPECT_EQ(std::vector<int16_t>({32767, 32767, -32768, -32768}), std::vector<int16_t>(sum, sum + 4));
    EXPECT_EQ(-1, CIPCI_SetAttr(owner, CIPCI_ATTR_CONVERT, 3));

    // A full ring takes what fits; a paused channel drops writes and gives nothing.
    std::vector<uint8_t> big(100, 7);
    // The two reads emptied the ring, so its full 64 bytes are free and 64 of the 100 are taken.
    EXPECT_EQ(64, CIPCI_Write(client, 1, big.data(), 100));
    EXPECT_EQ(0, CIPCI_Control(owner, 14, 0));
    // Command 20 answers 1 while bytes wait in the ring; the pause has not thrown away the 64
    // written before it.
    EXPECT_EQ(1, CIPCI_Control(client, 20, 0));
    EXPECT_EQ(0, CIPCI_Read(owner, 1, big.data(), 64));
    EXPECT_EQ(0, CIPCI_Control(owner, 15, 0));
    // Conversion must be off here. Doubling mono would fill 64 bytes from 32 and leave the ring
    // half full, and the drained check below would fail.
    ASSERT_EQ(0, CIPCI_SetAttr(owner, CIPCI_ATTR_CONVERT, 0));
    EXPECT_EQ(64, CIPCI_Read(owner, 1, big.data(), 64));
    EXPECT_EQ(0, CIPCI_Control(client, 20, 0)) << "drained";

    EXPECT_EQ(0, CIPCI_Close(client, 0));
    EXPECT_EQ(0, CIPCI_Close(owner, 1));
    // Without IPC_CREAT, shmget can only find an existing segment, so -1 shows that the key no
    // longer leads to one.
    EXPECT_EQ(-1, shmget(key, 0, 0)) << "the creator's close removes the segment";
    EXPECT_EQ(-1, CIPCI_Close(owner, 1));
}

TEST_F(Cipci, OpensRefuseBadSizesAndForeignKeyFiles)
{
    CIPCI_OpenParams p;
    p.key = CIPCI_get_ipckey("/tmp/audio_mixer_key", 49);
    for (int size : {0, -1, CIPCI_MAX_SIZE + 1}) {
        p.size = size;
        EXPECT_EQ(-1, CIPCI_Open(CIPCI_OPEN_STREAM, &p)) << size;
    }
    p.size = 100;
    EXPECT_EQ(-1, CIPCI_Open(CIPCI_OPEN_MASTER, &p)) << "too small for the control records";
    // The opens of this key above were refused, so this also shows that a refused open leaves no
    // segment behind.
    EXPECT_EQ(-1, CIPCI_Open(CIPCI_OPEN_JOIN, &p)) << "nothing to join";
    EXPECT_EQ(-1, CIPCI_Open(0x1234, &p));
    // -1 is also what CIPCI_get_ipckey answers on failure, so a caller that passes a failed key on
    // gets a refusal.
    p.key = -1;
    EXPECT_EQ(-1, CIPCI_Open(CIPCI_OPEN_STREAM, &p));

    // The key file is never reached through a link.
    const std::string target = sandbox.path("/elsewhere").toStdString();
    // If open fails, close gets -1 and fails too, so one assertion covers both. The target is this
    // user's own 0600 file, which leaves the link as the reason for the refusal.
    ASSERT_EQ(0, close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)));
    ASSERT_EQ(0, symlink(target.c_str(), sandbox.path("/tmp/link_key").toStdString().c_str()));
    EXPECT_EQ(-1, CIPCI_get_ipckey("/tmp/link_key", 60));
    EXPECT_EQ(-1, CIPCI_get_ipckey("/tmp/audio_mixer_key", 0));
    EXPECT_EQ(-1, CIPCI_get_ipckey(nullptr, 60));
    struct stat st;
    ASSERT_EQ(0, stat(sandbox.path("/tmp/audio_mixer_key").toStdString().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST_F(Cipci, MasterHoldsControlRecordsAndPacesThreads)
{
    CIPCI_OpenParams p;
    p.key = CIPCI_get_ipckey("/tmp/audio_mixer_key", 57);
    p.size = CIPCI_MASTER_SIZE;
    int m = CIPCI_Open(CIPCI_OPEN_MASTER, &p);
    ASSERT_GT(m, 0);
    int joined = CIPCI_Open(CIPCI_OPEN_JOIN, &p);
    ASSERT_GT(joined, 0);
    // The value goes in through the creator's handle and comes out through the joiner's, which
    // shows that both see the same record.
    CIPCI_put32(get_control_buffer_ptr(m, 3), 20, 19200);
    EXPECT_EQ(19200, CIPCI_get32(get_control_buffer_ptr(joined, 3), 20));
    // Record 0 lies right after record 9, so a record's place cannot be worked out as index times
    // record size.
    EXPECT_EQ(get_control_buffer_ptr(m, 9) + CIPCI_MASTER_RECORD, get_control_buffer_ptr(m, 0));
    EXPECT_EQ(nullptr, get_control_buffer_ptr(m, 10));
    EXPECT_EQ(0, CIPCI_Control(m, 4, 0));
    EXPECT_EQ(0, CIPCI_Control(m, 5, 0));
    EXPECT_EQ(0, CIPCI_Control(m, 14, 0));
    EXPECT_EQ(1, CIPCI_Control(m, 4, 0)) << "a stop request ends the period wait";
    EXPECT_EQ(0, CIPCI_Control(m, 15, 0));
    // The drain query that works on a stream channel is refused on a master.
    EXPECT_EQ(-1, CIPCI_Control(m, 20, 0));
    EXPECT_EQ(0, CIPCI_Close(joined, 0));
    EXPECT_EQ(0, CIPCI_Close(m, 3));
}

// A key file of another user counts only when its owner shares it with the one key group and with
// no one else, and this user is in that group: a file shared with any other group of this user's is
// refused, or anyone sharing that group could plant it first. Making such files needs root.
TEST_F(Cipci, KeyFileOfAnotherUserCountsOnlyWhenSharedWithTheKeyGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const gid_t clients = 4242, otherOfOurs = 4243, notOurs = 4244;
    std::vector<gid_t> saved(size_t(getgroups(0, nullptr)));
    ASSERT_EQ(int(saved.size()), getgroups(int(saved.size()), saved.data()));
    // A failed ASSERT returns from the test at once, so the cleanup sits in a destructor. The
    // groups and the key group belong to the whole process and would otherwise carry over into
    // later tests. saved is declared first and so outlives this object.
    struct Restore {
        std::vector<gid_t> &groups;
        ~Restore() { CIPCI_setKeyGroup(-1); setgroups(groups.size(), groups.data()); }
    } restore{saved};
    const gid_t ours[] = {clients, otherOfOurs};
    // setgroups replaces the supplementary list but not the primary group, which is why the
    // primary group has a case of its own below.
    ASSERT_EQ(0, setgroups(2, ours));
    const std::string file = sandbox.writeFile("/tmp/shared_key", QByteArray()).toStdString();
    struct Case { long keyGroup; gid_t group; mode_t mode; bool taken; const char *what; };
    // The first case is the one that is taken; the others each break a condition of it.
    const Case cases[] = {
        {clients, clients, 0660, true, "shared with the key group"},
        {-1, clients, 0660, false, "no key group: only our own files"},
        {clients, otherOfOurs, 0660, false, "shared with another group of ours"},
        {clients, getegid(), 0660, false, "shared with our primary group"},
        {clients, clients, 0664, false, "readable by everyone"},
        {clients, clients, 0662, false, "writable by everyone"},
        {notOurs, notOurs, 0660, false, "the key group is not one of ours"},
    };
    for (const Case &c : cases) {
        CIPCI_setKeyGroup(c.keyGroup);
        ASSERT_EQ(0, chown(file.c_str(), 65534, c.group));
        ASSERT_EQ(0, chmod(file.c_str(), c.mode));
        EXPECT_EQ(c.taken, CIPCI_get_ipckey("/tmp/shared_key", 61) != -1) << c.what;
    }
    // Our own file counts whatever the key group.
    ASSERT_EQ(0, chown(file.c_str(), geteuid(), otherOfOurs));
    // The last case left the key group at notOurs, and a file of another user with this same group
    // was refused above, so ownership alone decides here.
    EXPECT_NE(-1, CIPCI_get_ipckey("/tmp/shared_key", 61));
}
