// The metadata document: the lenient parser on the cases that decide how real descriptors read,
// the fixed written layout, and the number routines.
#include "fixtures.h"
#include "zovport.h"
#include "zovxml.h"

#include <QStringList>

#include <functional>
#include <pthread.h>

#include <gtest/gtest.h>

namespace {

// A compact picture of a tree: name[attr=value,...](children) and "text" for text nodes.
QString dump(ZovXmlNode *n)
{
    // The kind is asked of the node itself before any cast. The casts from a node to its text or
    // element structure work only while the shared head is the first member of both.
    if (n->kind(n) == ZovXmlKindText)
        return QStringLiteral("\"%1\"").arg(qs(reinterpret_cast<ZovXmlText *>(n)->text));
    auto *e = reinterpret_cast<ZovXmlElement *>(n);
    QString out = qs(e->name(e));
    if (e->attributes) {
        QStringList attrs;
        for (ZovXmlAttr *a = e->attributes; a; a = a->next)
            attrs << qs(a->name) + "=" + qs(a->value);
        out += "[" + attrs.join(",") + "]";
    }
    if (e->firstChild) {
        QStringList kids;
        // This recurses once per level of nesting, so it suits only shallow trees. The depth test
        // calls it only after the deep branch has been removed.
        for (ZovXmlNode *c = e->firstChild; c; c = c->next)
            kids << dump(c);
        out += "(" + kids.join(" ") + ")";
    }
    return out;
}

// Owns one parsed tree for the length of a test. A copy would free the same tree a second time, so
// each input gets its own Doc.
struct Doc {
    explicit Doc(const QString &text)
    {
        const QByteArray b = utf16le(text);
        // The length is in bytes, two for each UTF-16 unit. The byte array dies when the
        // constructor returns, so the tree may keep no pointers into the input.
        doc = ZovXmlParse(reinterpret_cast<const uint8_t *>(b.constData()), b.size());
    }
    ~Doc() { ZovXmlFree(doc ? &doc->head : nullptr); }
    // Reads through doc without a check, so a test whose parse may fail asserts doc first.
    QString tree() const { return dump(&doc->head); }
    QString written() const
    {
        int len = 0;
        uint8_t *out = ZovXmlWrite(doc, &len);
        QString s;
        // Units are stored low byte first: FF FE gives 0xFEFF, the byte-order mark. The bound i +
        // 1 keeps an odd length from being read past its end.
        for (int i = 0; i + 1 < len; i += 2)
            s.append(QChar(ushort(out[i] | out[i + 1] << 8)));
        ZovPortFree(out);
        return s;
    }
    ZovXmlElement *doc;
};

struct ParseCase {
    const char *name;
    QString input;
    QString tree;
};

TEST(ZovXml, ParsesAsTheLenientGrammarSays)
{
    // Both strings are longer than the limits they test: 70 units against 63 for a name, 200
    // against 127 for a value.
    const QString seventy(70, QChar('n'));
    const QString value200(200, QChar('v'));
    // The document is itself an element with an empty name, so its children appear in bare outer
    // parentheses: <a/> reads as (a), and two top-level elements share one pair.
    const ParseCase cases[] = {
        {"attributes quoted and not, self-closing", "<a x='1' y=2/>", "(a[x=1,y=2])"},
        {"end tags match without case, names keep theirs", "<A><b>t</B></a>", "(A(b(\"t\")))"},
        {"an outer end tag closes inner elements", "<a><b>t</a><c/>", "(a(b(\"t\")) c)"},
        {"an unmatched end tag changes nothing", "<a></zz><b/></a>", "(a(b))"},
        {"text keeps spaces, loses CR TAB LF at the ends", "<a>\r\n  hello \t\r\n</a>", "(a(\"  hello \"))"},
        {"character and named references", "<a>&#x41;&#66;&lt;</a>", "(a(\"AB<\"))"},
        {"entity names are case sensitive and unknown ones stay as written", "<a>&LT;</a>", "(a(\"&LT;\"))"},
        {"a reference to LF alone leaves no text", "<a>&#10;</a>", "(a)"},
        {"names are cut at 63 units", "<" + seventy + "/>", "(" + seventy.left(63) + ")"},
        {"quoted values are cut at 127 units", "<a v=\"" + value200 + "\"/>", "(a[v=" + value200.left(127) + "])"},
        {"a document without tags is one text node", "just words", "(\"just words\")"},
        {"unquoted values may hold spaces", "<e a=b c>", "(e[a=b c])"},
        {"declarations, comments and instructions are skipped", "<?xml version='1.0'?><!-- note --><a/>",
         "(a)"},
        {"quoted > inside a comment does not end it", "<!-- '>' --><a/>", "(a)"},
        {"a byte-order mark after a tag is skipped", QString("<a>") + QChar(0xFEFF) + "<b/></a>", "(a(b))"},
        {"input ending inside a tag keeps what was built", "<a><b x='1", "(a(b[x=1]))"},
        {"an attribute without a value is dropped", "<a x y='2'/>", "(a[y=2])"},
        {"quoted values turn CR TAB LF into spaces and decode references", "<a v='1\t2&amp;3'/>",
         "(a[v=1 2&3])"},
    };
    for (const ParseCase &c : cases) {
        Doc d(c.input);
        // A failed assertion leaves the whole test, so the cases after it do not run; a wrong tree
        // below is reported and the loop goes on.
        ASSERT_TRUE(d.doc) << c.name;
        EXPECT_EQ(d.tree(), c.tree) << c.name;
    }
}

TEST(ZovXml, LoneLastByteAndOddInputAreHarmless)
{
    // Seven bytes make three whole units, <a>, and half of a fourth. The half unit is dropped, so
    // the element stays open at the end of input and holds no text.
    const uint8_t odd[] = {'<', 0, 'a', 0, '>', 0, 'x'};
    ZovXmlElement *doc = ZovXmlParse(odd, sizeof odd);
    ASSERT_TRUE(doc);
    EXPECT_EQ(dump(&doc->head), "(a)");
    ZovXmlFree(&doc->head);
    // Empty input gives a document without children, not null, and it still has to be freed.
    ZovXmlElement *empty = ZovXmlParse(nullptr, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->firstChild, nullptr);
    ZovXmlFree(&empty->head);
}

TEST(ZovXml, WritesTheFixedLayout)
{
    Doc d("<animation><title>A&amp;B</title><size>12</size></animation>");
    // An element holding only text stays on one line, while one holding elements puts its start
    // tag, each child and its end tag on lines of their own. CR LF ends every line, the last
    // included.
    EXPECT_EQ(d.written(), QString(QChar(0xFEFF)) +
                               "<animation>\r\n<title>A&amp;B</title>\r\n<size>12</size>\r\n</animation>\r\n");
    Doc attrs("<a x='1' y=2/>");
    // Values always come out in double quotes, even when read without any, and an element without
    // children is written as self-closing.
    EXPECT_EQ(attrs.written(), QString(QChar(0xFEFF)) + "<a x=\"1\" y=\"2\"/>\r\n");
    Doc escaped("<a v='&quot;&apos;'>&#160;</a>");
    EXPECT_EQ(escaped.written(), QString(QChar(0xFEFF)) + "<a v=\"&quot;&apos;\">&nbsp;</a>\r\n");
}

TEST(ZovXml, WrittenDocumentsReadBackTheSame)
{
    Doc d("<animation><title>x &lt; y</title><zovurl>http://h/p?a=1&amp;b=2</zovurl><e k='v'/></animation>");
    const QByteArray again = utf16le(d.written());
    ZovXmlElement *doc = ZovXmlParse(reinterpret_cast<const uint8_t *>(again.constData()), again.size());
    // The line breaks the writer put between elements must not come back as text nodes. They
    // vanish because CR and LF are stripped from the ends of text, and text left empty makes no
    // node.
    EXPECT_EQ(dump(&doc->head), d.tree());
    ZovXmlFree(&doc->head);
}

TEST(ZovXml, FindSetAndRemove)
{
    Doc d("<animation><Title>old</Title><inner><size>3</size></inner></animation>");
    const auto title = w("title"), size = w("SIZE"), fresh = w("fresh"), val = w("new");
    ZovXmlElement *t = ZovXmlFind(d.doc, wc(title));
    ASSERT_TRUE(t);
    uint32_t n = 0;
    // The search ignores case and goes below the direct children: SIZE finds the size element
    // inside inner.
    EXPECT_EQ(ZovXmlGetInt(d.doc, ZovXmlFind(d.doc, wc(size)), &n), 1);
    EXPECT_EQ(n, 3u);

    // An existing element keeps its own spelling: Title gets the new text but is not renamed to
    // title.
    EXPECT_EQ(ZovXmlSetText(d.doc, d.doc, wc(title), wc(val)), 1);
    EXPECT_EQ(ZovXmlSetInt(d.doc, d.doc, wc(size), 0), 1);
    ZovXmlElement *animation = ZovXmlFind(d.doc, wc(w("animation")));
    EXPECT_EQ(ZovXmlSetText(d.doc, animation, wc(fresh), nullptr), 0) << "a missing element needs a text";
    // With a text given, the missing element is created as the last child of the given parent.
    EXPECT_EQ(ZovXmlSetText(d.doc, animation, wc(fresh), wc(val)), 1);
    EXPECT_EQ(d.tree(), "(animation(Title(\"new\") inner(size(\"0\")) fresh(\"new\")))");

    EXPECT_EQ(ZovXmlRemove(d.doc, &ZovXmlFind(d.doc, wc(w("inner")))->head), 1);
    EXPECT_EQ(d.tree(), "(animation(Title(\"new\") fresh(\"new\")))");
    // The child list stays linked both ways after removing from the middle and the end.
    EXPECT_EQ(ZovXmlRemove(d.doc, &ZovXmlFind(d.doc, wc(fresh))->head), 1);
    // The last child has just been removed, so this append works only if the removal moved the
    // parent's end of list back to Title.
    EXPECT_EQ(ZovXmlAddElement(animation, wc(w("z")), wc(val)), 1);
    EXPECT_EQ(d.tree(), "(animation(Title(\"new\") z(\"new\")))");
}

// Runs work on a thread with a stack of 512 KiB: the document routines must not need stack in
// proportion to a document's depth.
void onSmallStack(const std::function<void()> &work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 524,288 bytes over 130,000 levels is about 4 bytes a level, less than any call frame, so a
    // walk that recurses per level cannot pass.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    auto body = [](void *arg) -> void * {
        (*static_cast<const std::function<void()> *>(arg))();
        return nullptr;
    };
    // The thread gets only the address of work, which stays valid because the join comes before
    // this function returns. If the thread cannot be created, the assertion leaves this helper
    // only, and the caller's check of doc then fails.
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&work)));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Descriptors and package metadata nest as deep as their sender likes: parsing, finding, writing
// and freeing a tree of 130,000 levels must not run out of stack (each walk used to recurse per
// level, which overflowed the player's stack at every start with such a package in its folder).
TEST(ZovXml, ArbitraryDepthIsFoundWrittenAndFreed)
{
    const int depth = 130000;
    QString text = "<animation><title>deep</title>";
    // Each level adds 3 units for its start tag and 4 for its end tag; the other tags and texts
    // take 56 units, within the 64 set aside.
    text.reserve(depth * 7 + 64);
    for (int i = 0; i < depth; ++i)
        text += "<d>";
    text += "<size>7</size>";
    for (int i = 0; i < depth; ++i)
        text += "</d>";
    text += "</animation>";
    const QByteArray bytes = utf16le(text);
    const auto size = w("size"), absent = w("absent"), d = w("d");

    // The results live outside the thread and start as failures, so an early return in the work
    // shows up in the checks after the join.
    ZovXmlElement *doc = nullptr;
    uint8_t *out = nullptr;
    int outLength = 0;
    uint32_t found = 0, reread = 0;
    ZovXmlElement *absentFound = nullptr;
    int setInt = 0;
    onSmallStack([&] {
        doc = ZovXmlParse(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
        if (!doc)
            return;
        ZovXmlGetInt(doc, ZovXmlFind(doc, wc(size)), &found);
        // A name that does not occur makes the search visit the whole tree and climb back from the
        // deepest level before it answers null.
        absentFound = ZovXmlFind(doc, wc(absent));
        // Changing 7 to 9 proves that the later reading comes from the written copy of the changed
        // tree.
        setInt = ZovXmlSetInt(doc, doc, wc(size), 9);
        out = ZovXmlWrite(doc, &outLength);
        // What was written reads back into the same tree, which is then freed.
        ZovXmlElement *copy = ZovXmlParse(out, outLength);
        if (copy)
            ZovXmlGetInt(copy, ZovXmlFind(copy, wc(size)), &reread);
        ZovXmlFree(copy ? &copy->head : nullptr);
        // A deep branch removed from the middle of the tree is freed whole.
        ZovXmlRemove(doc, &ZovXmlFind(doc, wc(d))->head);
    });
    ASSERT_TRUE(doc);
    EXPECT_EQ(found, 7u) << "the deepest element is found";
    EXPECT_EQ(absentFound, nullptr);
    EXPECT_EQ(setInt, 1);
    EXPECT_EQ(reread, 9u);
    ASSERT_TRUE(out);
    QString written;
    for (int i = 0; i + 1 < outLength; i += 2)
        written.append(QChar(ushort(out[i] | out[i + 1] << 8)));
    ZovPortFree(out);
    const QString opening = QString(QChar(0xFEFF)) + "<animation>\r\n<title>deep</title>\r\n<d>\r\n<d>\r\n";
    EXPECT_TRUE(written.startsWith(opening)) << written.left(80).toStdString();
    EXPECT_TRUE(written.contains("<d>\r\n<size>9</size>\r\n</d>\r\n</d>\r\n"));
    EXPECT_TRUE(written.endsWith("</d>\r\n</animation>\r\n"));
    // One end tag for each level shows that none was lost or closed early.
    EXPECT_EQ(written.count("</d>"), depth);
    // The search had returned the outermost d, so removing it took every level and the size
    // element along.
    EXPECT_EQ(dump(&doc->head), "(animation(title(\"deep\")))");
    ZovXmlFree(&doc->head);
}

TEST(ZovXml, Numbers)
{
    // Reading stops at the first character that is no digit of the base, and no sign is accepted.
    // Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1, while the same digits read as
    // hex keep the low eight, 94967297.
    const struct {
        const char *text;
        uint32_t dec, hex;
    } cases[] = {{"12ab", 12, 0x12ab}, {"-5", 0, 0}, {"", 0, 0}, {"4294967297", 1, 0x94967297}, {"Ff", 0, 0xff}};
    for (const auto &c : cases) {
        const auto s = w(c.text);
        EXPECT_EQ(ZovXmlParseUInt(wc(s)), c.dec) << c.text;
        EXPECT_EQ(ZovXmlParseHex(wc(s)), c.hex) << c.text;
    }
    // Ten digits for the largest 32-bit value, 4294967295, and the terminating zero.
    ZovWChar out[11];
    ZovXmlFormatUInt(out, 0);
    EXPECT_EQ(qs(out), "0");
    ZovXmlFormatUInt(out, 4294967295u);
    EXPECT_EQ(qs(out), "4294967295");
    char bytes[11];
    ZovXmlFormatUInt8(bytes, 1024);
    EXPECT_STREQ(bytes, "1024");
}

} // namespace
