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
        {"a monochrome bitmap", 68, 99, false},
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
