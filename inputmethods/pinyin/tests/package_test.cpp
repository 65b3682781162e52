// The keyboard's screen description on the platform's pipe: the whole-panel package, then one
// item package per text on screen, decoded and checked byte by byte.
#include "im_package.h"
#include "pinyin_fixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// One package as it came off the pipe, header included, so every offset below counts from the
// package's first byte. Numbers are two bytes, high byte first. The uint8_t casts matter where
// char is signed: a byte of 0x80 or more would otherwise turn negative and spoil the sum.
struct Package {
    QByteArray raw;
    int length() const { return (uint8_t(raw[2]) << 8) | uint8_t(raw[3]); }
    QRect rect() const
    {
        auto at = [&](int i) { return (uint8_t(raw[i]) << 8) | uint8_t(raw[i + 1]); };
        // The right and bottom edges on the wire lie one past the last pixel, while QRect built
        // from two points includes both, hence the - 1.
        return QRect(QPoint(at(16), at(18)), QPoint(at(20) - 1, at(22) - 1));
    }
    int flags() const { return uint8_t(raw[26]); }
    QString text() const
    {
        // Bytes 27 and 28 hold the start and end offsets of the text, the end being exclusive. A
        // span of one byte stands for a null text; otherwise each two bytes are one UTF-16 unit,
        // so 29 to 31 is a single character.
        const int from = uint8_t(raw[27]), to = uint8_t(raw[28]);
        if (to - from == 1)
            return QString();
        QString s;
        for (int i = from; i + 1 < to; i += 2)
            s.append(QChar(ushort((uint8_t(raw[i]) << 8) | uint8_t(raw[i + 1]))));
        return s;
    }
};

class PackageTest : public PinyinTest {
protected:
    void SetUp() override
    {
        PinyinTest::SetUp();
        // O_NONBLOCK lets read() stop when the pipe is drained. The write end stays open during
        // the test, so a blocking read would wait there for ever.
        ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        QPTF::setWritePipe(fds[1]);
    }
    void TearDown() override
    {
        // The keyboard lets go of the descriptor before it is closed, since the number could soon
        // belong to another file.
        QPTF::setWritePipe(-1);
        ::close(fds[0]);
        ::close(fds[1]);
        PinyinTest::TearDown();
    }
    std::vector<Package> read()
    {
        QByteArray all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            all.append(buf, int(n));
        std::vector<Package> out;
        while (all.size() >= 4) {
            // The length field leaves out the first four bytes: 33 in the field means a package of
            // 37.
            const int len = ((uint8_t(all[2]) << 8) | uint8_t(all[3])) + 4;
            out.push_back({all.left(len)});
            all.remove(0, len);
        }
        return out;
    }
    int fds[2];
};

TEST_F(PackageTest, IdleKeyboardSendsPanelAndEmptySpelling)
{
    ASSERT_EQ(widget->sendPackage(), 0);
    const std::vector<Package> p = read();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(uint8_t(p[0].raw[0]), 3);
    EXPECT_EQ(uint8_t(p[0].raw[24]), 200);
    EXPECT_EQ(p[0].flags(), IM_PACKAGE_FLAG_PIXMAP);
    EXPECT_EQ(p[0].rect(), widget->QPTF::globalRect());
    // A null text is one zero byte: 37 bytes with the length field 33.
    EXPECT_EQ(p[1].raw.size(), 37);
    EXPECT_EQ(p[1].length(), 33);
    EXPECT_EQ(p[1].flags(), 0);
    EXPECT_EQ(p[1].raw[29], 0);
    EXPECT_EQ(p[1].raw[30], 0);
    EXPECT_EQ(p[1].rect().size(), QSize(83, 19));
}

TEST_F(PackageTest, TypedSpellingSendsFollowKeysSpellingAndCandidates)
{
    IM_type(widget.get(), "zh");
    ASSERT_EQ(widget->sendPackage(), 0);
    const std::vector<Package> p = read();
    const int follow = widget->picker()->followCharCount();
    // One panel package, one per follow letter, one for the spelling and nine candidates; five
    // follow letters would make 16.
    ASSERT_EQ(int(p.size()), 1 + follow + 1 + 9);
    EXPECT_EQ(p[1].text().length(), 1);
    EXPECT_EQ(p[1 + follow].text(), QStringLiteral("zh"));
    const QString page = widget->picker()->getDispString();
    for (int k = 0; k < 9; ++k) {
        const Package &c = p[2 + follow + k];
        EXPECT_EQ(c.text(), QString(page.at(k)));
        EXPECT_EQ(c.raw.size(), 38);
        EXPECT_EQ(uint8_t(c.raw[28]), 31);
        EXPECT_EQ(c.flags(), IM_PACKAGE_FLAG_TEXT);
        // Package rectangles are in screen coordinates, so the panel's origin is taken off first.
        // Candidate 2 then starts at x = 28 + 42 = 70.
        EXPECT_EQ(c.rect().topLeft() - widget->mapToGlobal(QPoint(0, 0)), QPoint(28 + 21 * k, 4));
    }
}

TEST_F(PackageTest, ItemsOutsideThePanelOrWithoutPipeAreRefused)
{
    EXPECT_EQ(widget->sendPackageItem(QStringLiteral("x"), 500, 500, 10, 10), -1);
    EXPECT_TRUE(read().empty());
    // The limit is inclusive: one character above IM_PACKAGE_TEXT_MAX is refused, exactly that
    // many are sent.
    EXPECT_EQ(widget->sendPackageItem(QString(QChar(200)).repeated(IM_PACKAGE_TEXT_MAX + 1), 0, 0, 10, 10), -1);
    EXPECT_EQ(widget->sendPackageItem(QString(QChar(200)).repeated(IM_PACKAGE_TEXT_MAX), 0, 0, 10, 10), 0);
    QPTF::setWritePipe(-1);
    EXPECT_EQ(widget->sendPackage(), -1);
}

}  // namespace
