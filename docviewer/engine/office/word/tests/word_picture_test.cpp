// Inline pictures: a paragraph LibreOffice Writer wrote with an 8 by 4 PNG shown 4 by 2 cm between
// two words (make_fixtures.py) holds, between its words, a "picture" group of that size whose
// image is the PNG; damaged picture headers leave the picture out and the text in.
#include "word_fixture.h"

#include "image.h"

#include <QThread>
#include "word_pictures.h"

namespace {

struct Found {
    Edr_Node *picture = nullptr;
    int imageWidth = 0, imageHeight = 0;
    int images = 0;
};

void findImages(Edr_Node *n, Found *f)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_GROUP)
            findImages(c, f);
        if (Edr_Node_getType(c) == EDR_NODE_RESOURCE && c->u.resource.image) {
            f->images++;
            // The picture's own size, as soon as the decoder has read its header.
            Image *image = static_cast<Image *>(c->u.resource.image);
            for (int i = 0; i < 5000 && !f->imageWidth; i++) {
                ImageInfo info = {};
                if (Image_getInfo(image, &info, nullptr, nullptr) == 0 && info.sizeAnnounced) {
                    f->imageWidth = info.width;
                    f->imageHeight = info.height;
                } else {
                    QThread::msleep(1);
                }
            }
        }
    }
}

void findPicture(Edr_Doc *doc, Edr_Node *n, Found *f)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c && !f->picture; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        if (elementOf(doc, c) == WORD_EL_PICTURE) {
            f->picture = c;
            findImages(c, f);
        } else {
            findPicture(doc, c, f);
        }
    }
}

// The length a class's rule gives a property, -1 when it gives none.
int32_t ruleLength(Edr_Doc *doc, Edr_Node *n, int32_t property)
{
    for (int32_t cls : classesOf(doc, n)) {
        Edr_Rule *r = classRule(doc, cls);
        Edr_StyleValue *v = r ? Edr_Rule_findProperty(r, property) : nullptr;
        if (v)
            return (int32_t)Edr_Style_getWord(v);
    }
    return -1;
}

} // namespace

TEST_F(WordTest, InlinePicturesStandBetweenTheirWords)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("picture.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_GE(paras.size(), 1u);
    EXPECT_EQ(toUtf8(paras[0].text).find("Before"), 0u);
    EXPECT_NE(toUtf8(paras[0].text).find("After"), std::string::npos);
    Found f;
    findPicture(doc, Edr_Doc_getRoot(doc), &f);
    ASSERT_NE(f.picture, nullptr);
    // 4 by 2 cm in 16.16 inches, within a twip's rounding.
    EXPECT_NEAR(ruleLength(doc, f.picture, 90), 4 / 2.54 * 65536, 100);
    EXPECT_NEAR(ruleLength(doc, f.picture, 44), 2 / 2.54 * 65536, 100);
    EXPECT_EQ(f.images, 1);
    EXPECT_EQ(f.imageWidth, 8);
    EXPECT_EQ(f.imageHeight, 4);
    // The picture stands between the paragraph's two text groups.
    Edr_Node *para = Edr_Node_getParent(f.picture);
    ASSERT_NE(para, nullptr);
    EXPECT_NE(Edr_Node_getFirstChild(para), f.picture);
    EXPECT_NE(f.picture->next, nullptr);
    // The same picture again in the next paragraph shares the first one's class.
    ASSERT_GE(paras.size(), 2u);
    Found again;
    findPicture(doc, paras[1].node, &again);
    ASSERT_NE(again.picture, nullptr);
    EXPECT_EQ(classesOf(doc, again.picture), classesOf(doc, f.picture));
    EXPECT_EQ(again.images, 1);
}

TEST_F(WordTest, DamagedPictureHeadersLeaveThePictureOut)
{
    const std::string file = wordFixture("picture.doc");
    // The picture header's length word, found by its value right after a total length.
    struct Case {
        const char *what;
        uint16_t headerLength;
        int16_t mode;
        bool picture;
    } cases[] = {
        {"as written", 68, -1, true},
        {"a Word 6 header length", 58, -1, false},
        {"a linked picture", 68, 98, false},
    };
    size_t at = std::string::npos;
    for (size_t i = 4; i + 8 < file.size(); i++)
        if ((uint8_t)file[i] == 68 && file[i + 1] == 0 && (uint8_t)file[i + 2] == 100 && file[i + 3] == 0) {
            at = i;
            break;
        }
    ASSERT_NE(at, std::string::npos) << "the picture header of an OfficeArt shape";
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = file;
        bytes[at] = (char)c.headerLength;
        if (c.mode >= 0)
            bytes[at + 2] = (char)c.mode;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0);
        std::vector<WordPara> paras = paragraphs(doc);
        ASSERT_GE(paras.size(), 1u);
        // The first paragraph's picture is the one damaged.
        Found f;
        findPicture(doc, paras[0].node, &f);
        EXPECT_EQ(f.picture != nullptr, c.picture);
        EXPECT_NE(toUtf8(paras[0].text).find("After"), std::string::npos);
    }
}

// A monochrome bitmap (mode 99): x extent by y extent bits after the header become a picture of
// that many pixels; extents the data cannot hold leave the picture out and the text in.
TEST_F(WordTest, MonochromeBitmapsBecomePicturesOfTheirExtents)
{
    const std::string file = wordFixture("picture.doc");
    size_t at = std::string::npos;
    for (size_t i = 4; i + 8 < file.size(); i++)
        if ((uint8_t)file[i] == 68 && file[i + 1] == 0 && (uint8_t)file[i + 2] == 100 && file[i + 3] == 0) {
            at = i;
            break;
        }
    ASSERT_NE(at, std::string::npos);
    const uint32_t total = (uint8_t)file[at - 4] | (uint8_t)file[at - 3] << 8 | (uint8_t)file[at - 2] << 16 | (uint32_t)(uint8_t)file[at - 1] << 24;
    ASSERT_GT(total, 68u + 16u);
    struct Case {
        const char *what;
        int16_t x, y;
        bool picture;
    } cases[] = {
        {"16 by 8", 16, 8, true},
        {"3 by 5, rows across bytes", 3, 5, true},
        {"more bits than the data", 32000, 32000, false},
        {"no width", 0, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = file;
        bytes[at + 2] = 99;
        bytes[at + 3] = 0;
        bytes[at + 4] = (char)(c.x & 0xFF);
        bytes[at + 5] = (char)(c.x >> 8);
        bytes[at + 6] = (char)(c.y & 0xFF);
        bytes[at + 7] = (char)(c.y >> 8);
        // Bits: every other one white.
        for (size_t i = 0; i < 16; i++)
            bytes[at - 4 + 68 + i] = (char)0xAA;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0);
        std::vector<WordPara> paras = paragraphs(doc);
        ASSERT_GE(paras.size(), 1u);
        Found f;
        findPicture(doc, paras[0].node, &f);
        EXPECT_EQ(f.picture != nullptr, c.picture);
        if (c.picture) {
            EXPECT_EQ(f.images, 1);
            EXPECT_EQ(f.imageWidth, c.x);
            EXPECT_EQ(f.imageHeight, c.y);
        }
        EXPECT_NE(toUtf8(paras[0].text).find("After"), std::string::npos);
    }
}

// An embedded object (object.doc, make_fixtures.py: a drawing object LibreOffice Writer writes as
// an EMBED field whose result is the object's picture): the picture stands between the words and
// its rule carries the field data, the object's storage (the ObjectPool entry "_2147483647") as
// 152, the field's instruction, type (58, EMBED) and depth, and where the picture is stored; a
// plain picture's rule carries none of them.
TEST_F(WordTest, EmbeddedObjectsPicturesCarryTheirFieldData)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("object.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_GE(paras.size(), 1u);
    const std::string text = toUtf8(paras[0].text);
    EXPECT_EQ(text.find("Before"), 0u) << text;
    EXPECT_NE(text.find("After"), std::string::npos) << text;
    EXPECT_EQ(text.find("EMBED"), std::string::npos) << "the instruction is not text";
    Found f;
    findPicture(doc, paras[0].node, &f);
    ASSERT_NE(f.picture, nullptr);
    EXPECT_NEAR(ruleLength(doc, f.picture, 90), 2 / 2.54 * 65536, 200);
    EXPECT_NEAR(ruleLength(doc, f.picture, 44), 1 / 2.54 * 65536, 200);
    EXPECT_EQ(ruleLength(doc, f.picture, 152), 2147483647);
    EXPECT_EQ(ruleLength(doc, f.picture, 148), 58);
    EXPECT_EQ(ruleLength(doc, f.picture, 149), 1);
    EXPECT_GE(ruleLength(doc, f.picture, 145), 0) << "where the picture is stored";
    std::string instruction;
    for (int32_t cls : classesOf(doc, f.picture)) {
        Edr_Rule *r = classRule(doc, cls);
        Edr_StyleValue *v = r ? Edr_Rule_findProperty(r, 147) : nullptr;
        if (v)
            instruction = toUtf8(std::u16string((const char16_t *)v->v1, (size_t)v->v2));
    }
    EXPECT_NE(instruction.find("EMBED"), std::string::npos) << instruction;
    // Only the object's picture: the object's own mark shows nothing.
    int pictures = 0;
    for (Edr_Node *c = Edr_Node_getFirstChild(paras[0].node); c; c = c->next)
        pictures += Edr_Node_getType(c) == EDR_NODE_GROUP && elementOf(doc, c) == WORD_EL_PICTURE;
    EXPECT_EQ(pictures, 1);

    Edr_Doc *plain = nullptr;
    ASSERT_EQ(open(wordFixture("picture.doc"), &plain), 0);
    Found p;
    findPicture(plain, Edr_Doc_getRoot(plain), &p);
    ASSERT_NE(p.picture, nullptr);
    for (int32_t property : {145, 147, 148, 149, 152})
        EXPECT_EQ(ruleLength(plain, p.picture, property), -1) << property;
}

// The mark of an embedded object names the object's storage, not a picture: a run marked as an
// embedded object shows nothing, even where its field's result shows. object.doc patched: the
// picture run in the EMBED field's result (the character properties special, picture location 0)
// gains the embedded-object flag through a copy of its properties written into the free part of
// its formatted disk page. The words around it stay.
TEST_F(WordTest, AnEmbeddedObjectsOwnMarkShowsNothing)
{
    std::string b = wordFixture("object.doc");
    const std::string props("\x09\x55\x08\x01\x03\x6a\x00\x00\x00\x00", 10);
    const size_t at = b.find(props);
    ASSERT_NE(at, std::string::npos) << "the picture run's properties";
    ASSERT_EQ(b.find(props, at + 1), std::string::npos);
    // The page holding them: its run count in its last byte, and a run whose entry points at them.
    size_t page = std::string::npos, entry = 0;
    for (size_t off = 2; off < 512 && off <= at && page == std::string::npos; off += 2) {
        const size_t p = at - off;
        if (p + 512 > b.size())
            continue;
        const unsigned runs = (uint8_t)b[p + 511];
        if (runs == 0 || runs > 101)
            continue;
        for (unsigned k = 0; k < runs; k++)
            if ((uint8_t)b[p + 4 * (runs + 1) + k] * 2u == off) {
                page = p;
                entry = p + 4 * (runs + 1) + k;
            }
    }
    ASSERT_NE(page, std::string::npos) << "the formatted disk page";
    const std::string embedded = std::string("\x0C\x55\x08\x01\x03\x6a\x00\x00\x00\x00", 10) + "\x0A\x08\x01";
    const size_t copy = (at - page - embedded.size() - 1) & ~(size_t)1;
    ASSERT_GT(copy, entry - page);
    ASSERT_EQ(b.compare(page + copy, embedded.size(), std::string(embedded.size(), '\0')), 0) << "free space";
    b.replace(page + copy, embedded.size(), embedded);
    b[entry] = (char)(copy / 2);

    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(b, &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_GE(paras.size(), 1u);
    const std::string text = toUtf8(paras[0].text);
    EXPECT_EQ(text.find("Before"), 0u) << text;
    EXPECT_NE(text.find("After"), std::string::npos) << text;
    Found f;
    findPicture(doc, Edr_Doc_getRoot(doc), &f);
    EXPECT_EQ(f.picture, nullptr) << "the embedded object's mark drew a picture";
}
