// Packages: opening and refusing files, fields, payload changes, saving, the SHA-1 reference and
// the play road's status, with files built in the test.
#include "fixtures.h"
#include "zovpackage.h"
#include "zovport.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using zovw::Bytes;

namespace {

// Builds package files in memory, changes single bytes or header fields, and checks what the
// package calls answer. Files in the tables are opened through an owner that frees the package
// when it leaves scope, even when a loop moves on early; tests that start from an empty package
// free it themselves. Answers follow one scheme: 1 or a size for success, 0 or -1 for a refusal,
// while the reference check has 0 for a match. Pointers handed out by a package are read before it
// is changed again or freed.
struct Pkg {
    explicit Pkg(const QByteArray &file)
        : p(ZovPackageOpen(reinterpret_cast<const uint8_t *>(file.constData()), file.size()))
    {
    }
    ~Pkg() { ZovPackageFree(p); }
    ZovPackage *p;
};

// Writes the low byte first, so 999 (0x3E7) becomes E7 03 00 00. The array is changed in place and
// must already reach at + 4 bytes.
void setLe32(QByteArray &b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Sixteen bytes, which the tests compare as they are, without playing them. FieldsPayloadAndSave
// relies on the count, appending them as 10 and then 6.
const Bytes kPayload = {'Z', 'O', 'V', 5, 40, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

QString field(ZovPackage *p, const char *key)
{
    const ZovWChar *text = nullptr;
    const auto k = w(key);
    return ZovPackageGetString(p, wc(k), &text) == 1 ? qs(text) : QStringLiteral("<none>");
}

TEST(ZovPackage, OpensAndRefusesFiles)
{
    const QByteArray good = packageFile(metadataFor("dance", kPayload), kPayload);
    // The file is a 24-byte header, the metadata and then the payload, so what remains after
    // taking off the header and the 16 payload bytes is the metadata length.
    const int metaLength = good.size() - 24 - int(kPayload.size());
    struct Case {
        const char *name;
        QByteArray file;
        bool opens;
        int payload;   // GetPayload's answer when it opens
    };
    // Each variant begins as a copy of the good file and differs from it in one respect, so a
    // wrong answer points at that respect alone.
    QByteArray lower = good;
    lower[0] = 'z', lower[1] = 'v', lower[2] = 'p';
    QByteArray v2 = good;
    v2[3] = 2;
    QByteArray offsets = good;
    // Bytes 12 and 20 get nonsense, yet the same payload must come back, so its place has to
    // follow from the lengths.
    setLe32(offsets, 12, 999), setLe32(offsets, 20, 7);
    QByteArray disagree = good;  // payload length larger than the total allows
    // The header now claims 26 payload bytes where 16 exist. In the shortened file the header is
    // untouched and only the data ends early, which is why that one opens and this one does not.
    setLe32(disagree, 16, uint32_t(kPayload.size() + 10));
    QByteArray wraps = good;     // lengths whose 32-bit sum wraps to the file size
    // Adding 0x80000000 to both lengths adds 2^32 to their sum, which is 0 in 32 bits. A check
    // done in 32-bit arithmetic would therefore see the right total and accept the file.
    setLe32(wraps, 8, uint32_t(metaLength) + 0x80000000u);
    setLe32(wraps, 16, uint32_t(kPayload.size()) + 0x80000000u);
    QByteArray metaPastEnd = good;
    // The metadata starts after the 24 header bytes, so a length equal to the whole file ends 24
    // bytes past it.
    setLe32(metaPastEnd, 8, uint32_t(good.size()));
    const Case cases[] = {
        {"as written", good, true, 1},
        {"lower-case magic", lower, true, 1},
        {"version 2", v2, false, 0},
        {"offset fields are ignored", offsets, true, 1},
        {"one byte short: a download in progress", good.left(good.size() - 1), true, -1},
        {"one byte long", good + 'x', false, 0},
        {"shorter than the header", good.left(23), false, 0},
        {"metadata cut off", good.left(24 + metaLength - 1), false, 0},
        {"lengths that disagree", disagree, false, 0},
        {"lengths that wrap in 32 bits", wraps, false, 0},
        {"metadata longer than the file", metaPastEnd, false, 0},
    };
    for (const Case &c : cases) {
        Pkg pkg(c.file);
        EXPECT_EQ(pkg.p != nullptr, c.opens) << c.name;
        if (!pkg.p)
            continue;
        const uint8_t *bytes = nullptr;
        int length = 0;
        EXPECT_EQ(ZovPackageGetPayload(pkg.p, &bytes, &length), c.payload) << c.name;
        // The title must be readable even when the payload is refused, because an unfinished
        // download still has all its metadata.
        EXPECT_EQ(field(pkg.p, "title"), "dance") << c.name;
        // The pointer and length are used only after an answer of 1; with -1 there is no payload
        // to compare.
        if (c.payload == 1) {
            EXPECT_EQ(Bytes(bytes, bytes + length), kPayload) << c.name;
        }
    }
}

TEST(ZovPackage, ATruncatedPackageIsReadOnly)
{
    const QByteArray good = packageFile(metadataFor("dance", kPayload), kPayload);
    Pkg pkg(good.left(good.size() - 1));
    ASSERT_TRUE(pkg.p);
    // This is the length the header declares, 16, although only 15 bytes are there.
    EXPECT_EQ(pkg.p->payloadLength, int(kPayload.size()));
    const uint8_t *bytes;
    int size = 0;
    EXPECT_EQ(ZovPackageSave(pkg.p, &bytes, &size), -1);
    EXPECT_EQ(ZovPackageCheckReference(pkg.p), -1);
    // Both ways of changing the payload are refused: appending (last argument 1) and replacing,
    // here with nothing (0).
    EXPECT_EQ(ZovPackageSetPayload(pkg.p, kPayload.data(), 4, 1), -1);
    EXPECT_EQ(ZovPackageSetPayload(pkg.p, nullptr, 0, 0), -1);
    int status = 0;
    EXPECT_EQ(ZovPackageCreatePlayer(pkg.p, nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, int(ZovPackageStatusBad));
}

TEST(ZovPackage, ReferenceCheck)
{
    // Qt's toHex gives lower-case digits, the form the comparison expects; the table derives its
    // altered digests from this one.
    const QString right = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(reinterpret_cast<const char *>(kPayload.data()), int(kPayload.size())),
                                 QCryptographicHash::Sha1)
            .toHex());
    const struct {
        const char *name;
        QString meta;
        Bytes payload;
        // 0 means the digest matches, 1 that it differs, and -1 that there is nothing to compare:
        // no reference in the metadata, or no payload to hash.
        int expected;
    } cases[] = {
        {"matching lower-case digest", metadataFor("a", kPayload), kPayload, 0},
        {"upper-case digest never matches", metadataFor("a", kPayload, right.toUpper()), kPayload, 1},
        {"other payload", metadataFor("a", kPayload), Bytes{1, 2, 3}, 1},
        {"digest one digit short", metadataFor("a", kPayload, right.left(39)), kPayload, 1},
        {"no reference", "<animation><title>a</title></animation>", kPayload, -1},
        {"empty payload", metadataFor("a", kPayload), Bytes{}, -1},
    };
    for (const auto &c : cases) {
        Pkg pkg(packageFile(c.meta, c.payload));
        ASSERT_TRUE(pkg.p) << c.name;
        EXPECT_EQ(ZovPackageCheckReference(pkg.p), c.expected) << c.name;
        // Both 1 and -1 must also keep a player from being made, so a package without a reference
        // is refused just like one with a wrong digest.
        if (c.expected != 0) {
            int status = 0;
            EXPECT_EQ(ZovPackageCreatePlayer(pkg.p, nullptr, 0, &status), nullptr) << c.name;
            EXPECT_EQ(status, int(ZovPackageStatusBad)) << c.name;
        }
    }
}

TEST(ZovPackage, Sha1MatchesPublishedVectorsAndQt)
{
    char *hex = nullptr;
    ASSERT_EQ(ZovSha1Hex(reinterpret_cast<const uint8_t *>("abc"), 3, &hex), 1);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The caller owns the returned text and has to release it before hex is used for the next
    // digest.
    ZovPortFree(hex);
    // SHA-1 pads with one byte and an 8-byte length to blocks of 64. 55 + 1 + 8 = 64 just fits one
    // block, 56 needs a second, and 63 to 65 lie around the block edge itself.
    for (int len : {0, 55, 56, 63, 64, 65, 1000}) {
        QByteArray data(len, 0);
        for (int i = 0; i < len; ++i)
            data[i] = char(i * 7 + 3);
        ASSERT_EQ(ZovSha1Hex(reinterpret_cast<const uint8_t *>(data.constData()), len, &hex), 1);
        EXPECT_EQ(QByteArray(hex), QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()) << len;
        ZovPortFree(hex);
    }
}

TEST(ZovPackage, FieldsPayloadAndSave)
{
    // No bytes at all gives an empty package to fill, not a refusal.
    ZovPackage *pkg = ZovPackageOpen(nullptr, 0);
    ASSERT_TRUE(pkg);
    const QByteArray descriptor =
        "<animation><title>dance</title><zovurl>http://h/x.zov</zovurl><curlen>77</curlen></animation>";
    ASSERT_EQ(ZovPackageSetMetadataText(pkg, reinterpret_cast<const uint8_t *>(descriptor.constData()),
                                        descriptor.size()),
              1);
    // Starts at 99 so that a 0 written by the call can be told from a variable left untouched.
    uint32_t v = 99;
    const auto curlen = w("curlen"), size = w("size"), nope = w("nope");
    EXPECT_EQ(ZovPackageGetInt(pkg, wc(curlen), &v), 1);
    EXPECT_EQ(v, 0u) << "a loaded descriptor starts with nothing held";
    EXPECT_EQ(ZovPackageGetInt(pkg, wc(nope), &v), -1);
    EXPECT_EQ(ZovPackageSetInt(pkg, wc(size), 16), 1);

    EXPECT_EQ(ZovPackageSetPayload(pkg, kPayload.data(), 10, 1), 1);
    EXPECT_EQ(ZovPackageSetPayload(pkg, kPayload.data() + 10, 0, 1), 1) << "appending nothing";
    EXPECT_EQ(ZovPackageSetPayload(pkg, kPayload.data() + 10, 6, 1), 1);
    // A null pointer with a length and an unknown mode are both refused, and neither may disturb
    // what is held: curlen below is still 10 + 0 + 6 = 16.
    EXPECT_EQ(ZovPackageSetPayload(pkg, nullptr, 3, 1), 0);
    EXPECT_EQ(ZovPackageSetPayload(pkg, kPayload.data(), 3, 2), 0);
    EXPECT_EQ(field(pkg, "curlen"), "16");

    const uint8_t *first = nullptr, *second = nullptr;
    int size1 = 0, size2 = 0;
    ASSERT_GT(ZovPackageSave(pkg, &first, &size1), 0);
    ASSERT_EQ(ZovPackageSave(pkg, &second, &size2), size1) << "saving twice gives the same size";
    // Copies the bytes, because the package that handed out the pointer is freed next.
    const QByteArray saved(reinterpret_cast<const char *>(second), size2);
    ZovPackageFree(pkg);

    Pkg back(saved);
    ASSERT_TRUE(back.p);
    EXPECT_EQ(field(back.p, "title"), "dance");
    EXPECT_EQ(field(back.p, "zovurl"), "http://h/x.zov");
    EXPECT_EQ(field(back.p, "size"), "16");
    const uint8_t *bytes;
    int length;
    ASSERT_EQ(ZovPackageGetPayload(back.p, &bytes, &length), 1);
    EXPECT_EQ(Bytes(bytes, bytes + length), kPayload);
    EXPECT_EQ(saved.left(4), QByteArray("ZVP\x01", 4));
}

// A download appends piece by piece into room that grows ahead of the payload: many appends of
// odd sizes hold exactly their bytes in order, and a replacement followed by appends starts over
// from the replacement (the room of the old payload is not reused past the new one's end).
TEST(ZovPackage, ManyAppendsAndAReplacementHoldTheirBytes)
{
    ZovPackage *pkg = ZovPackageOpen(nullptr, 0);
    ASSERT_TRUE(pkg);
    Bytes expected;
    for (int i = 0; i < 300; ++i) {
        // Lengths jump between 1 and 997, for example 1, 38, 75, so pieces end at uneven places in
        // the growing room.
        Bytes piece(size_t(1 + (i * 37) % 997));
        // The first byte of a piece follows its number, so pieces that are swapped, lost or
        // written over change the result.
        for (size_t k = 0; k < piece.size(); ++k)
            piece[k] = uint8_t(i + k);
        ASSERT_EQ(ZovPackageSetPayload(pkg, piece.data(), int(piece.size()), 1), 1);
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    const uint8_t *bytes = nullptr;
    int length = 0;
    ASSERT_EQ(ZovPackageGetPayload(pkg, &bytes, &length), 1);
    EXPECT_EQ(Bytes(bytes, bytes + length), expected);

    const Bytes small = {1, 2, 3}, more = {4, 5};
    ASSERT_EQ(ZovPackageSetPayload(pkg, small.data(), 3, 0), 1);
    ASSERT_EQ(ZovPackageSetPayload(pkg, more.data(), 2, 1), 1);
    // The pointer is fetched again after each change, since growing or replacing the payload may
    // move it.
    ASSERT_EQ(ZovPackageGetPayload(pkg, &bytes, &length), 1);
    EXPECT_EQ(Bytes(bytes, bytes + length), Bytes({1, 2, 3, 4, 5}));
    // Null is accepted here because the length is 0, and it empties the payload; the append that
    // follows must then give 4, 5 alone.
    ASSERT_EQ(ZovPackageSetPayload(pkg, nullptr, 0, 0), 1);
    ASSERT_EQ(ZovPackageSetPayload(pkg, more.data(), 2, 1), 1);
    ASSERT_EQ(ZovPackageGetPayload(pkg, &bytes, &length), 1);
    EXPECT_EQ(Bytes(bytes, bytes + length), more);
    ZovPackageFree(pkg);
}

TEST(ZovPackage, SettingFieldsNeedsAnAnimationElement)
{
    ZovPackage *pkg = ZovPackageOpen(nullptr, 0);
    const QByteArray other = "<other><title>t</title></other>";
    ASSERT_EQ(ZovPackageSetMetadataText(pkg, reinterpret_cast<const uint8_t *>(other.constData()), other.size()), 1);
    const auto curlen = w("curlen"), title = w("title"), fresh = w("x");
    // The field does not exist yet and would have to be added, for which there is no animation
    // element.
    EXPECT_EQ(ZovPackageSetInt(pkg, wc(curlen), 5), 0);
    EXPECT_EQ(ZovPackageSetString(pkg, wc(title), wc(fresh)), 1) << "an existing field is set anywhere";
    EXPECT_EQ(ZovPackageRemoveField(pkg, wc(title)), 1);
    EXPECT_EQ(ZovPackageRemoveField(pkg, wc(title)), 0);
    EXPECT_EQ(ZovPackageSetString(nullptr, wc(title), wc(fresh)), 0);
    ZovPackageFree(pkg);
}

TEST(ZovPackage, Utf8Conversion)
{
    // U+1F600 becomes the two units D83D DE00. Bytes that form no whole sequence become one unit
    // each, so E6 89 at the end gives 00E6 and 0089.
    const struct {
        const char *name;
        QByteArray utf8;
        std::u16string units;
    } cases[] = {
        {"ascii", "ab", u"ab"},
        {"two and three bytes", "\xc3\xa9\xe6\x89\x8b", u"\u00e9\u624b"},
        {"four bytes make a surrogate pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
        {"stray continuation and high bytes pass as they are", "\x80\xff", std::u16string{0x80, 0xff}},
        {"a cut-off sequence stands for its lead byte", "a\xe6\x89", std::u16string{'a', 0xe6, 0x89}},
        {"a cut-off four-byte sequence", "\xf0\x9f", std::u16string{0xf0, 0x9f}},
    };
    for (const auto &c : cases) {
        ZovWChar *units = nullptr;
        int n = 0;
        ASSERT_EQ(ZovUtf8ToUtf16(reinterpret_cast<const uint8_t *>(c.utf8.constData()), c.utf8.size(), &units, &n), 1)
            << c.name;
        // Compares by the returned count and not up to a terminator, so units too many or too few
        // show up.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(units), size_t(n)), c.units) << c.name;
        ZovPortFree(units);
    }
    // Read exactly the given bytes: a buffer whose last byte opens a sequence, with nothing after.
    const std::vector<uint8_t> exact{0xe6};
    ZovPackage *pkg = ZovPackageOpen(nullptr, 0);
    // The answer is 1 although the single byte is no markup; a read past it would leave the
    // vector's memory.
    EXPECT_EQ(ZovPackageSetMetadataText(pkg, exact.data(), 1), 1);
    ZovPackageFree(pkg);
}

} // namespace
