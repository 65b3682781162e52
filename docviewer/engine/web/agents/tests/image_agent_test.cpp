// The image agent: pictures written by ImageMagick open as a grey page holding the picture's node
// at the picture's size; a corrupt picture ends the open with the decoder's error.
#include "agents_fixture.h"

#include <cstdlib>
#include <functional>

#include "atom.h"

namespace {

const int kWidth = 37, kHeight = 23;

class ImageAgentTest : public AgentsTest {
protected:
    // Writes a picture in the format of the file name's extension (or of a "FORMAT:" prefix);
    // returns its bytes.
    std::string picture(const std::string &name, const std::string &source = "")
    {
        size_t colon = name.find(':');
        std::string file = colon == std::string::npos ? name : name.substr(colon + 1);
        std::string format = colon == std::string::npos ? "" : name.substr(0, colon + 1);
        std::string path = sandbox.path(QString::fromStdString(file)).toStdString();
        std::string src = source.empty() ? "-size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                               " gradient:red-blue -fill white -draw 'rectangle 3,3 9,9'"
                                         : source;
        std::string cmd = "convert " + src + " '" + format + path + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return readFileString(path);
    }

    // The resource node of the grey page, after checking the page's shape; null when it differs.
    Edr_Node *imageNode(Edr_Doc *doc)
    {
        Edr_Node *outer = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
        EXPECT_NE(outer, nullptr);
        if (!outer)
            return nullptr;
        EXPECT_EQ(outer->next, nullptr);
        EXPECT_EQ(elementOf(doc, outer), 2);
        EXPECT_EQ(classesOf(doc, outer), std::vector<int32_t>{IMAGE_AGENT_PAGE_CLASS});
        char16_t *name = Edr_Doc_getAtomName(doc, IMAGE_AGENT_PAGE_CLASS);
        EXPECT_EQ(utf8Free(name), "screensize");
        Edr_Node *inner = Edr_Node_getFirstChild(outer);
        EXPECT_NE(inner, nullptr);
        if (!inner)
            return nullptr;
        EXPECT_EQ(elementOf(doc, inner), 2);
        Edr_Node *node = Edr_Node_getFirstChild(inner);
        EXPECT_EQ(Edr_Node_getType(node), EDR_NODE_RESOURCE);
        Edr_Rule *rule = classRule(doc, IMAGE_AGENT_PAGE_CLASS);
        EXPECT_NE(rule, nullptr);
        if (rule) {
            const Edr_StyleValue *bg = Edr_Rule_findProperty(rule, 2);
            EXPECT_NE(bg, nullptr);
            if (bg) {
                EXPECT_EQ((uint32_t)bg->v1, 0xFF808080u) << "grey, opaque";
            }
        }
        return Edr_Node_getType(node) == EDR_NODE_RESOURCE ? node : nullptr;
    }
};

TEST_F(ImageAgentTest, PicturesOpenAsAGreyPageWithTheImage)
{
    struct Case {
        const char *file;
        const char *source; /* ImageMagick input; empty: the gradient */
    } cases[] = {
        {"p.png", ""},
        {"p.jpg", ""},
        {"p.gif", ""},
        // The decoder reads the 12, 40 and 108-byte headers, not ImageMagick's default 124.
        {"BMP3:p.bmp", ""},
        {"p.wbmp", "-size 37x23 pattern:checkerboard -monochrome"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = picture(c.file, c.source);
        ASSERT_FALSE(bytes.empty());
        int confidence = 0, kind = 0;
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, nullptr, &s), 0);
        EXPECT_EQ(ImageAgent_sniff(ctx, nullptr, s, &confidence, &kind), 0);
        Edr_Stream_close(s);
        if (std::string(c.file).find("wbmp") == std::string::npos) {
            EXPECT_EQ(confidence, 100);
        }
        EXPECT_GT(confidence, 0);

        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open((void *)ImageAgent_open, bytes, &doc), 0);
        Edr_Node *node = imageNode(doc);
        ASSERT_NE(node, nullptr);
        Image *image = (Image *)node->u.resource.image;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(node->u.resource.params[3], kWidth);
        EXPECT_EQ(node->u.resource.params[4], kHeight);
        uint32_t status = 0;
        Image_getInfo(image, nullptr, nullptr, &status);
        EXPECT_TRUE(status & IMAGE_STATUS_FINAL);
        EXPECT_EQ(Image_getStatus(image), 0);
    }
}

TEST_F(ImageAgentTest, ACorruptPictureEndsTheOpenWithTheDecodersError)
{
    std::string png = picture("c.png");
    ASSERT_GT(png.size(), 60u);
    // The header and size stay; the compressed rows are overwritten.
    std::string corrupt = png;
    for (size_t i = 41; i < corrupt.size() - 12; i++)
        corrupt[i] = (char)(i * 7);

    // The decoder's own answer on the same bytes, through the image library directly.
    Edr_Doc *doc = nullptr;
    int rc = open((void *)ImageAgent_open, corrupt, &doc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, 47);
    Edr_Node *node = imageNode(doc);
    ASSERT_NE(node, nullptr) << "the page stays in the document";
    Image *image = (Image *)node->u.resource.image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Image_getStatus(image), rc);

    struct Bad {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"header only", png.substr(0, 16)},
        {"not a picture", std::string(5000, 'x')},
    };
    for (const Bad &b : bad) {
        rc = open((void *)ImageAgent_open, b.bytes, &doc);
        EXPECT_NE(rc, 0) << b.what;
        EXPECT_NE(imageNode(doc), nullptr) << b.what;
    }
}

TEST_F(ImageAgentTest, TypesAndSettings)
{
    struct Mime {
        const char16_t *type;
        int confidence;
    } mimes[] = {{u"image/png", 100},          {u"IMAGE/PNG", 100},      {u"image/jpeg", 100},
                 {u"image/pjpeg", 100},        {u"image/gif", 100},      {u"image/bmp", 100},
                 {u"image/x-ms-bmp", 100},     {u"image/vnd.wap.wbmp", 100}, {u"video/x-msvideo", 100},
                 {u"image/svg+xml", 0},        {u"text/plain", 0},       {u"image/png2", 0}};
    int confidence = -1;
    for (const Mime &m : mimes) {
        EXPECT_EQ(ImageAgent_mimeConfidence(ctx, nullptr, m.type, &confidence), 0);
        EXPECT_EQ(confidence, m.confidence) << utf8(m.type);
    }

    // With images off the page and its node are still made, without the picture's data.
    Config_setIntA(ctx, ctx->pal.config, u"Core", "EnableImages", 0, 0);
    Edr_Doc *doc = nullptr;
    int rc = open((void *)ImageAgent_open, picture("off.png"), &doc);
    Edr_Node *node = imageNode(doc);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->u.resource.params[3], 0) << "no size without data (open gave " << rc << ")";

    // The margins of the document options go to the page's rule; the width is one unit.
    Config_setIntA(ctx, ctx->pal.config, u"Core", "EnableImages", 1, 0);
    HtmlOpenOptions o{{0, 0}, 700, -1, 0, 0};
    ASSERT_EQ(open((void *)ImageAgent_open, picture("m.gif"), &doc, &o), 0);
    Edr_Rule *rule = classRule(doc, IMAGE_AGENT_PAGE_CLASS);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(Edr_Rule_findProperty(rule, 90)->v1, 1);
    EXPECT_EQ(Edr_Rule_findProperty(rule, 54)->v1, 700);
    EXPECT_EQ(Edr_Rule_findProperty(rule, 52)->v1, 700);
    EXPECT_EQ(Edr_Rule_findProperty(rule, 51), nullptr);
}

} // namespace

namespace {

// Files opened the way the load job opens them: the registry's choice picks the agent, which
// then reads the file's own stream (at most a block at a time) to the end.
TEST_F(ImageAgentTest, FilesOpenThroughTheAgentChoice)
{
    picture("choice.png");
    // Longer than a few blocks, with a three-byte character across the first boundary.
    std::string text = "\xC3\xA9" + std::string(4093, 'z') + "\xE4\xB8\xAD http://x.example/\n";
    for (int i = 0; i < 400; i++)
        text += "line " + std::to_string(i) + " https://host.example/" + std::to_string(i) + "\n";
    std::string notes = sandbox.writeFile("notes.txt", QByteArray(text.data(), (int)text.size())).toStdString();
    struct Case {
        std::string path;
        void *open;
    } cases[] = {
        {sandbox.path("choice.png").toStdString(), (void *)ImageAgent_open},
        {notes, (void *)TextAgent_open},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::u16string name = widen("file://root" + c.path);
        Url *url = Edr_Url_fromString(name.c_str());
        ASSERT_NE(url, nullptr);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_open(ctx, url, 1, &s), 0);
        Edr_Url_destroy(url);
        char16_t *mime = nullptr;
        const Edr_AgentOps *chosen = nullptr;
        EXPECT_EQ(Edr_chooseAgent(ctx, s, &mime, &chosen), 0);
        Pal_Mem_free(mime);
        ASSERT_EQ(chosen ? (void *)chosen->open : nullptr, c.open);
        Edr_Doc *doc = newDoc();
        ASSERT_EQ(chosen->open(ctx, chosen, nullptr, s, doc, Edr_Doc_getRoot(doc)), 0);
        if (c.open == (void *)ImageAgent_open) {
            Edr_Node *node = imageNode(doc);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->u.resource.params[3], kWidth);
            continue;
        }
        // The same bytes from memory give the same text.
        Edr_Doc *fromMemory = nullptr;
        ASSERT_EQ(open((void *)TextAgent_open, text, &fromMemory), 0);
        auto allText = [](Edr_Doc *d) {
            std::u16string all;
            std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
                if (Edr_Node_getType(n) == EDR_NODE_TEXT)
                    all.append(n->u.text.chars, n->u.text.chars + n->u.text.count);
                for (Edr_Node *k = Edr_Node_getFirstChild(n); k; k = k->next)
                    walk(k);
            };
            walk(Edr_Doc_getRoot(d));
            return all;
        };
        std::u16string fromFile = allText(doc);
        EXPECT_EQ(fromFile.size(), text.size() - 3);
        EXPECT_EQ(utf8(fromFile), utf8(allText(fromMemory)));
    }
}

} // namespace

namespace {

// An animation: the open returns once the first frame can be shown, or, with the setting to wait
// for animations on, once the decoder has gone through the frames.
TEST_F(ImageAgentTest, AnimationsOpenWithOrWithoutWaitingForTheirFrames)
{
    std::string gif = picture("anim.gif", "-delay 2 -size 20x10 xc:red xc:green xc:blue -loop 0");
    ASSERT_FALSE(gif.empty());
    for (int wait : {0, 1}) {
        SCOPED_TRACE(wait);
        Config_setIntA(ctx, ctx->pal.config, nullptr, "ImageDA_WaitAnim", wait, 0);
        Edr_AgentOps ops{};
        ASSERT_EQ(ImageAgent_register(ctx, &ops), 0);
        Edr_Doc *doc = newDoc();
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(gif.data(), gif.size(), nullptr, nullptr, &s), 0);
        EXPECT_EQ(ops.open(ctx, &ops, nullptr, s, doc, Edr_Doc_getRoot(doc)), 0);
        ops.finalise(ctx, &ops);
        Edr_Node *node = imageNode(doc);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->u.resource.params[3], 20);
        EXPECT_EQ(node->u.resource.params[4], 10);
    }
}

} // namespace
