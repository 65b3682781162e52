// The file layer under its private root, the stack log, and the feature switches and files.
#include "stackfeatures.h"
#include "stackfile.h"
#include "stackmsg.h"
#include "zelq.h"

#include "sandbox.h"

#include <QFile>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class StackFiles : public SandboxedTest {
protected:
    void SetUp() override
    {
        unsetenv("BROWSER_FS_ROOT");
        setenv("KELVO_APP_WRITE_PATH", sandbox.path("/app").toUtf8().constData(), 1);
        mkdir(sandbox.path("/app").toUtf8().constData(), 0700);
    }
    void TearDown() override
    {
        device_Log_close();
        unsetenv("WYVO_LOGFILE_ENABLED");
    }
    std::string app(const char *name) { return sandbox.path(QString("/app/") + name).toStdString(); }
};

TEST_F(StackFiles, RootComesFromTheEnvironmentAndDefaultsToAPrivateFolder)
{
    uint16_t fd;
    ASSERT_EQ(1, device_File_open("wtls_file", "wb+", &fd));
    EXPECT_EQ(1, device_File_close(fd));
    struct stat st;
    ASSERT_EQ(0, stat(app("wtls_file").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777); // a new file is private

    unsetenv("KELVO_APP_WRITE_PATH");
    std::string root = device_File_root();
    EXPECT_NE("/tmp", root);
    ASSERT_EQ(0, stat(root.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(0u, root.find(sandbox.root().toStdString()));
}

TEST_F(StackFiles, OpenModesAndLimits)
{
    uint16_t fd = 0;
    struct {
        const char *mode;
        int want;
    } modes[] = {{"r", 0}, {"w", 0}, {"rb", 0 /* missing */}, {"wb", 1}, {"ab", 1}, {"rb+", 1}, {"ab+", 1}};
    for (const auto &m : modes) {
        EXPECT_EQ(m.want, device_File_open("modes.bin", m.mode, &fd)) << m.mode;
        if (m.want)
            device_File_close(fd);
        else
            EXPECT_EQ(DEVICE_FD_NONE, fd);
        if (std::string(m.mode) == "rb")
            unlink(app("modes.bin").c_str());
    }
    EXPECT_EQ(0, device_File_open(std::string(500, 'x').c_str(), "wb", &fd));

    ASSERT_EQ(1, device_File_open("data.bin", "wb+", &fd));
    size_t items = 0;
    EXPECT_EQ(1, device_File_write("abcdefgh", 2, 4, fd, &items));
    EXPECT_EQ(4u, items);
    EXPECT_EQ(0, device_File_seek(fd, 0, 3));
    EXPECT_EQ(1, device_File_seek(fd, 1, 0));
    char buf[16] = {0};
    EXPECT_EQ(1, device_File_read(buf, 3, 4, fd, &items));
    EXPECT_EQ(2u, items); // 7 bytes left: two whole items of 3
    long size = 0;
    EXPECT_EQ(1, device_File_size(fd, &size));
    EXPECT_EQ(8, size);
    EXPECT_EQ(0, device_File_write(nullptr, 1, 1, fd, &items));
    device_File_close(fd);

    EXPECT_EQ(1, device_File_exist("data.bin"));
    EXPECT_EQ(0, device_File_exist("absent.bin"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(app("absent.bin"))));
}

TEST_F(StackFiles, LinksPlantedInTheRootAreNotFollowed)
{
    std::string target = sandbox.path("/victim").toStdString();
    ASSERT_EQ(0, symlink(target.c_str(), app("wtls_file").c_str()));
    uint16_t fd;
    EXPECT_EQ(0, device_File_open("wtls_file", "wb", &fd));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

TEST_F(StackFiles, LogFormatsLikePrintfAndStaysPrivate)
{
    setenv("WYVO_LOGFILE_ENABLED", "1", 1);
    ASSERT_EQ(0, device_Log_open());
    device_Log_message(0, "hex %x then %s and %d\n", 255u, "text", 0);
    device_Log_message(0, "%s|\n", std::string(300, 'q').c_str());
    device_Log_flush();
    QFile f(QString::fromStdString(device_Log_path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray all = f.readAll();
    EXPECT_TRUE(all.contains("hex ff then text and 0\n")); // %x never shifts the arguments
    EXPECT_TRUE(all.contains(QByteArray(300, 'q') + "|\n"));
    struct stat st;
    ASSERT_EQ(0, stat(device_Log_path().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(StackFiles, LogDisabledWritesNowhere)
{
    unlink(device_Log_path().c_str());
    setenv("WYVO_LOGFILE_ENABLED", "2", 1); // only 1 is on
    ASSERT_EQ(0, device_Log_open());
    device_Log_message(0, "silent\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(device_Log_path())));
}

TEST(StackLogRedaction, CredentialsNeverReachTheLog)
{
    std::string h = "Accept: */*\nAuthorization: Basic dXNlcjpwdw==\nCookie: sid=1\r\nset-cookie: a=b\nX: y";
    std::string r = device_Log_redactHeaders(h);
    EXPECT_EQ(std::string::npos, r.find("dXNlcjpwdw"));
    EXPECT_EQ(std::string::npos, r.find("sid=1"));
    EXPECT_EQ(std::string::npos, r.find("a=b"));
    EXPECT_NE(std::string::npos, r.find("Accept: */*"));
    EXPECT_NE(std::string::npos, r.find("X: y"));
    EXPECT_EQ("http://<redacted>@host/p?q=a@b", device_Log_redactUrl("http://user:pw@host/p?q=a@b"));
    EXPECT_EQ("http://host/a@b", device_Log_redactUrl("http://host/a@b"));
}

class Features : public SandboxedTest {
protected:
    void SetUp() override
    {
        setenv("BROWSER_FS_ROOT", sandbox.root().toUtf8().constData(), 1);
        device_Set_FlexNumber(0);
    }
    void TearDown() override { unsetenv("BROWSER_FS_ROOT"); }
};

TEST_F(Features, FlexWordSwitches)
{
    int (*sw[])(void) = {device_Feature_SAR, device_Feature_UAProf, device_Feature_EncodingVersion,
                         device_Feature_ConfirmedPush, device_Feature_WtpOptionTPI, device_if_overwrite_session};
    for (auto f : sw)
        EXPECT_EQ(0, f());
    device_Set_FlexNumber(FLEX_SERVER_WORD);
    int want[] = {1, 0, 1, 1, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want[i], sw[i]()) << "switch " << i;
    EXPECT_EQ(1, device_Feature_WTLS());
    EXPECT_EQ(0, device_Feature_TryOnlyIP1());
    uint16_t len = 9;
    device_ExtraHeaderLength(&len);
    EXPECT_EQ(0, len);
}

TEST_F(Features, FeatureFiles)
{
    EXPECT_EQ(0, device_Get_FeatureAvailable(0)); // no file
    uint32_t v = 0;
    EXPECT_EQ(3, device_Get_FeatureValue(96, &v));
    sandbox.writeFile("dl_db_feature_ava.txt",
                      "# DL_DB_FEATURE_ID_GPRS_APN_AVAILABLE in a comment\n7\n"
                      "DL_DB_FEATURE_ID_GPRS_APN_AVAILABLE\n# between\n1\n");
    EXPECT_EQ(1, device_Get_FeatureAvailable(0));
    EXPECT_EQ(0, device_Get_FeatureAvailable(5)); // not in the name table
    sandbox.writeFile("dl_db_feature_value.txt", "x DL_DB_FEATURE_ID_MMS_SIZE_LIMIT y\n1\n300000\n");
    EXPECT_EQ(1, device_Get_FeatureValue(96, &v));
    EXPECT_EQ(0, device_Get_MmsSizeLimit(&v)); // state 1: not valid although a value is there
    sandbox.writeFile("dl_db_feature_value.txt", "DL_DB_FEATURE_ID_MMS_SIZE_LIMIT\n0\n300000\n");
    v = 0;
    EXPECT_EQ(1, device_Get_MmsSizeLimit(&v));
    EXPECT_EQ(300000u, v);

    char *url = nullptr;
    EXPECT_EQ(0, device_Get_UAProfUrl(&url));
    sandbox.writeFile("uaprof_url.txt", "http://uaprof.example/phone.xml");
    ASSERT_EQ(1, device_Get_UAProfUrl(&url));
    EXPECT_STREQ("http://uaprof.example/phone.xml", url);
    device_Mem_free(url);
}

TEST_F(Features, PostedFlexNumberTravelsAsAMessage)
{
    ASSERT_EQ(1, wap_create_port("device_queue", "device_port"));
    EXPECT_EQ(1, device_Post_FlexNumber(61));
    uint32_t id;
    void *msg;
    ASSERT_EQ(1, wap_recv_message("device_port", &id, &msg, 0));
    EXPECT_EQ((uint32_t)ADAPT_ENABLE_IAACCESS_FEATURE, id);
    EXPECT_EQ(61u, *static_cast<uint32_t *>(msg));
    wap_free_message(msg);
    wap_delete_port("device_queue", "device_port");
}
} // namespace
