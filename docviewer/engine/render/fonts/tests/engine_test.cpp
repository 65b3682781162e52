// The font map, the folder scan with its tags and fallbacks, face matching and the engine's start
// through the core's module slots.
#include "config.h"
#include "pal_mem.h"
#include "urlservices.h"
#include "urlstream.h"
#include "fonts_fixture.h"

#include <map>
#include <mutex>

namespace {

// The font files the libraries open (by file name), and an open that is to answer "asked to
// stop" (47) as a cancelled thread's would.
std::mutex openedLock;
std::map<std::string, int> opened;
// Names the one file whose next open answers 47. Like opened, it is read and written under
// openedLock. The wrapper empties it once it has fired, so one setting stops one open and the next
// open of that file goes through.
std::string stopAt;

// Returns a copy made under the lock, so a test can compare it or walk it while another open
// changes the original.
std::map<std::string, int> fontFilesOpened()
{
    std::lock_guard<std::mutex> hold(openedLock);
    return opened;
}

} // namespace

// Url_openStream's C++ name; the linker sends every call from the libraries here.
extern "C" int __real__Z14Url_openStreamP3UrliPP9UrlStreamPjP14Engine_Context(Url *url, int mode, UrlStream **out,
                                                                             uint32_t *flags, Engine_Context *ctx);
// The linker's wrap option sends calls of the mangled symbol to the __wrap_ name and resolves the
// __real_ name to the library's own function. The mangled name spells out the parameter types, so
// if the signature of Url_openStream changes, both names here have to change with it.
extern "C" int __wrap__Z14Url_openStreamP3UrliPP9UrlStreamPjP14Engine_Context(Url *url, int mode, UrlStream **out,
                                                                             uint32_t *flags, Engine_Context *ctx)
{
    // A null URL gives an empty name, which fails the suffix test below, and the call goes on to
    // the real open.
    char *text = url ? Url_toAscii(url, URL_ALL) : nullptr;
    std::string name = text ? text : "";
    Pal_Mem_free(text);
    // For a text without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    name = name.substr(name.rfind('/') + 1);
    // The comparison is exact: UPPER.TTF and the .ttc collections are neither counted nor stopped.
    // The length test comes first because size() - 4 would wrap for a shorter name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttf") == 0) {
        std::lock_guard<std::mutex> hold(openedLock);
        opened[name]++;
        if (name == stopAt) {
            // Cleared before returning, so a repeated lookup can open the same file.
            stopAt.clear();
            *out = nullptr;
            return 47;
        }
    }
    return __real__Z14Url_openStreamP3UrliPP9UrlStreamPjP14Engine_Context(url, mode, out, flags, ctx);
}

namespace {

class FontMap : public FontEngineTest {
protected:
    // Gives -1 when there is no engine, so a test that expects an empty table does not pass after
    // a failed start.
    int32_t faceCount() { return fe() ? fe()->table.faces.count : -1; }
    FontFace *face(int i) { return static_cast<FontFace *>(fe()->table.faces.items[i].second); }
    // No range check: i has to be below faceCount(), and the engine has to exist.
    FontFace *faceNamed(const char *n)
    {
        // FontName_matches answers 0 for a match, as strcmp does. A face's name string can hold
        // several names and tags, so one face may be found under more than one of them, and the
        // first match in table order wins.
        for (int i = 0; i < faceCount(); i++)
            if (!FontName_matches(face(i)->name, n, strlen(n)))
                return face(i);
        return nullptr;
    }
};

TEST_F(FontMap, MapLinesAndSections)
{
    const std::string dejavu = TestFonts_path("DejaVuSans.ttf");
    // Six commas part a library line into seven fields, with the names first and the URL last. The
    // row "a,b,c,d,e,f" has five commas and is refused.
    const std::string lib = "[Library]\nMy Family:myfam , Italic, x , Bold,,, file://root" + dejavu + "\n";
    struct Case {
        const char *what;
        std::string map;
        int rc;
        int faces;        /* -1: not checked */
        int defaults;
    } cases[] = {
        {"no map", "", 0, 0, 0},
        {"comments only", "# one\n\n#two\n", 0, 0, 0},
        {"last line without a line feed", "[Defaults]\nserif: A, B\nsans:C", 0, 0, 2},
        {"carriage returns", "[Defaults]\r\nserif: A\r\n", 0, 0, 1},
        {"unknown section skips its lines", "[Nothing]\nLibrary junk\n[defaults]\nx:y\n", 0, 0, 1},
        {"defaults line without colon", "[Defaults]\nserif A\n", FONT_ERR_MAP_LINE, -1, 0},
        {"library line with five commas", "[Library]\na,b,c,d,e,f\n", FONT_ERR_MAP_LINE, -1, 0},
        {"library line", lib, 0, 1, 0},
        {"library file missing", "[Library]\nX,,,,,,file://root/nonexistent/x.ttf\n", 0, 0, 0},
        {"library file not a font", "[Library]\nX,,,,,,file://root/etc/hostname.ttf\n", 0, 0, 0},
        {"over-long line", "[Defaults]\n" + std::string(300, 'x') + ":y\n", FONT_ERR_MAP_LINE, -1, 0},
        {"over-long last line", "[Defaults]\n" + std::string(300, 'x'), FONT_ERR_MAP_LINE, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new context. TearDown destroys the faces in loaded and the context,
        // clear() drops the pointers it has just freed, and SetUp starts again. Without the clear,
        // the next TearDown would destroy the same faces twice. The last row's context is left to
        // the framework's own TearDown.
        TearDown();
        loaded.clear();
        SetUp();
        // folderWith writes no map for an empty string, so a map left from before would still be
        // read. Writing the file first means that there is one to remove.
        sandbox.writeFile("/fonts/map", "");
        QFile::remove(sandbox.path("/fonts/map"));
        const std::string dir = folderWith(c.map, {});
        EXPECT_EQ(start(dir), c.rc);
        if (c.rc) {
            EXPECT_EQ(fe(), nullptr) << "a failed start destroys the engine";
            // fe() is null after a failed start, and the table checks below would follow that
            // null.
            continue;
        }
        if (c.faces >= 0) {
            EXPECT_EQ(faceCount(), c.faces);
        }
        EXPECT_EQ(fe()->table.defaults.count, c.defaults);
    }
}

// One face answers to the name given in the map and to the name in its font file, since both are
// found in the same name string.
TEST_F(FontMap, LibraryLineNamesAndStylesTheFace)
{
    const std::string dir = folderWith("[Library]\nMy Family:myfam , Italic, x , Bold,,, file://root" +
                                           TestFonts_path("DejaVuSans.ttf") + "\n[Defaults]\nhelvetica : My Family\n",
                                       {});
    ASSERT_EQ(start(dir), 0);
    ASSERT_EQ(faceCount(), 1);
    EXPECT_EQ(FontName_matches(face(0)->name, "myfam", 5), 0) << face(0)->name;
    EXPECT_EQ(FontName_matches(face(0)->name, "DejaVu Sans", 11), 0);
    // The blanks around Italic and Bold do not matter, and the unknown word x adds no style bit.
    EXPECT_EQ(face(0)->style, uint32_t(FONT_WEIGHT_BOLD | FONT_SLANT_ITALIC));
    // The blank before the colon stays in the key, while the one after it is dropped from the
    // value: "helvetica : My Family" is stored as "helvetica " and "My Family".
    EXPECT_STREQ(static_cast<char *>(fe()->table.defaults.items[0].first), "helvetica ");
    EXPECT_STREQ(static_cast<char *>(fe()->table.defaults.items[0].second), "My Family");
}

TEST_F(FontMap, ScanSkipsBadFilesAndLoadsTheRest)
{
    // A truncated font, a collection of seven and a text file: each is reported and passed over.
    sandbox.writeFile("/fonts/aaa-broken.ttf", QByteArray("\0\1\0\0\0\5", 6));
    sandbox.writeFile("/fonts/notes.txt", "not a font");
    sandbox.writeFile("/fonts/upper.TTF.ttf2", "x");
    // The supplement line adds a name to a font that the scan finds by itself, so cmap4.ttf can be
    // looked up as extra-name below.
    const std::string dir = folderWith("[Supplements]\ncmap4.ttf: extra-name\n",
                                       {"seven.ttc", "cmap4.ttf", "pair.ttc", "composite.ttf"});
    // Copied by hand because folderWith keeps the source's name. The capital suffix has to be
    // taken as a font too.
    QFile::copy(QString::fromStdString(TestFonts_path("cmap6.ttf")), QString::fromStdString(dir + "/UPPER.TTF"));
    ASSERT_EQ(start(dir), 0);
    // One face from cmap4, two from the pair, one from composite and one from UPPER.TTF make five.
    // The broken font, the collection of seven, the text file and the .ttf2 file add none.
    EXPECT_EQ(faceCount(), 5) << "cmap4, the pair, composite and UPPER";
    ASSERT_NE(faceNamed("extra-name"), nullptr);
    EXPECT_EQ(faceNamed("extra-name")->glyphCount, 11);
    EXPECT_NE(faceNamed("CollA"), nullptr);
    EXPECT_NE(faceNamed("CollB"), nullptr);
    // The largest glyph count is tagged "unicode", and the fallbacks end with the spaces face.
    FontFace *uni = faceNamed("unicode");
    ASSERT_NE(uni, nullptr);
    EXPECT_EQ(uni->glyphCount, 17);
    // With two or more fallbacks, the first and the last are different slots, so the two checks
    // below cannot both be looking at one entry.
    ASSERT_GE(fe()->fallbackCount, 2);
    EXPECT_EQ(fe()->fallback[0], uni);
    EXPECT_EQ(fe()->fallback[fe()->fallbackCount - 1], fe()->spaces);
}

// The start opens no font file: the first lookup reads the map's files and the folder's, each
// file once; a lookup stopped part way leaves no half table for the next one.
TEST_F(FontMap, FontFilesAreReadOnceByTheFirstLookupNotByTheStart)
{
    // The map's font lies outside the scanned folder, so the three files come by two routes: one
    // from the library line and two from the scan.
    const std::string dir = folderWith("[Library]\nfam,,,,,,file://root" + TestFonts_path("cmap0.ttf") + "\n",
                                       {"cmap4.ttf", "cmap6.ttf"});
    {
        // The counts are shared by the whole process, and earlier tests have opened fonts, so they
        // are emptied before this start.
        std::lock_guard<std::mutex> hold(openedLock);
        opened.clear();
        stopAt = "cmap6.ttf";
    }
    // With false, the fixture does not load the faces itself. Otherwise the files would already be
    // read before the first lookup.
    ASSERT_EQ(start(dir, false), 0);
    // The message is built only when the check fails, and then the map has an entry for begin() to
    // point at.
    EXPECT_TRUE(fontFilesOpened().empty()) << "the start opened " << fontFilesOpened().begin()->first;
    EXPECT_EQ(faceCount(), 0);
    const char *name = "fam";
    Font *f = nullptr;
    // The 47 from the wrapped open comes back through Font_open unchanged, rather than being
    // passed over like a bad font file. This also uses up stopAt, so the next lookup can finish.
    EXPECT_EQ(Font_open(ctx, &name, 1, 3, nullptr, &f), 47) << "the stopped lookup says so";
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(faceCount(), 0) << "the stopped lookup's faces are gone";
    {
        std::lock_guard<std::mutex> hold(openedLock);
        // Drops the opens of the stopped lookup. The counts below then belong to the second lookup
        // alone.
        opened.clear();
    }
    ASSERT_EQ(Font_open(ctx, &name, 1, 3, nullptr, &f), 0);
    EXPECT_EQ(FontName_matches(f->inst[0]->face->name, "fam", 3), 0) << f->inst[0]->face->name;
    Font_close(f);
    EXPECT_EQ(faceCount(), 3);
    EXPECT_NE(faceNamed("unicode"), nullptr) << "the folder's faces are tagged";
    // The whole maps are compared, so a second open of one file fails the test, and so does an
    // open of any other .ttf file.
    const std::map<std::string, int> once = {{"cmap0.ttf", 1}, {"cmap4.ttf", 1}, {"cmap6.ttf", 1}};
    EXPECT_EQ(fontFilesOpened(), once);
    // Later lookups find the table read.
    ASSERT_EQ(Font_open(ctx, &name, 1, 6, nullptr, &f), 0);
    Font_close(f);
    EXPECT_EQ(fontFilesOpened(), once);
}

TEST_F(FontMap, AddedFolderMovesTheUnicodeTag)
{
    const std::string dir = folderWith("", {"cmap4.ttf"});
    ASSERT_EQ(start(dir), 0);
    ASSERT_NE(faceNamed("unicode"), nullptr);
    EXPECT_EQ(faceNamed("unicode")->glyphCount, 11);
    // QFile::copy makes no directories, so a file is written into the new folder first.
    sandbox.writeFile("/more/.keep", "");
    QFile::copy(QString::fromStdString(TestFonts_path("DejaVuSans.ttf")), sandbox.path("/more/DejaVuSans.ttf"));
    Url *more = folderUrl(sandbox.path("/more").toStdString());
    EXPECT_EQ(FontEngine_addFolder(ctx, more), 0);
    // The URL still belongs to the caller after the folder has been added.
    Url_destroy(more);
    EXPECT_EQ(faceCount(), 2);
    FontFace *uni = faceNamed("unicode");
    ASSERT_NE(uni, nullptr);
    EXPECT_EQ(FontName_matches(uni->name, "DejaVu Sans", 11), 0);
    // faceNamed("Test") finds the face from cmap4.ttf, which held the tag until the larger font
    // came. A result other than 0 means that its name string no longer holds it.
    EXPECT_NE(FontName_matches(faceNamed("Test")->name, "unicode", 7), 0) << "the old tag is gone";
}

// Starts the engine on one family with two faces. The second library line gives its face both
// names, so "fam" can mean either face, depending on the style, while "fam-bold" fits one. The
// helvetica line puts an unknown name first, to show that substitutes are tried in turn.
class Matching : public FontMap {
protected:
    void SetUp() override
    {
        // The base SetUp makes the context that start() needs, so it has to come first.
        FontMap::SetUp();
        const std::string dir =
            folderWith("[Library]\nfam,,,,,,file://root" + TestFonts_path("cmap0.ttf") + "\nfam:fam-bold,,,Bold,,,file://root" +
                           TestFonts_path("cmap6.ttf") + "\n[Defaults]\nhelvetica: nothing, fam\n*: fam\n",
                       {});
        ASSERT_EQ(start(dir), 0);
    }
    // Opens a font and returns the face of its first instance. m is read and written: it goes into
    // the lookup and comes back as the handle's matrix. With keep, the caller gets the handle and
    // has to close it; without, it is closed here.
    FontFace *first(const std::vector<const char *> &names, uint32_t style, Matrix *m = nullptr, Font **keep = nullptr)
    {
        Font *f = nullptr;
        EXPECT_EQ(Font_open(ctx, names.data(), int32_t(names.size()), style, m, &f), 0);
        if (!f)
            return nullptr;
        // The face and the matrix are read before the close, because the handle may be gone after
        // it.
        FontFace *face = f->inst[0]->face;
        if (m)
            *m = f->matrix;
        if (keep)
            *keep = f;
        else
            Font_close(f);
        return face;
    }
};

TEST_F(Matching, PassesStylesAndShear)
{
    FontFace *regular = faceNamed("fam"), *bold = faceNamed("fam-bold");
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    struct Case {
        std::vector<const char *> names;
        uint32_t style;
        FontFace *want;
    } cases[] = {
        {{"fam"}, 3, regular},
        {{"fam"}, 6, bold},          /* the bold face scores 0 */
        {{"FAM-BOLD"}, 3, bold},     /* case does not matter */
        {{"fa"}, 3, regular},        /* a prefix is no name: pass 3 */
        {{"helvetica"}, 6, bold},    /* pass 2: the first substitute that matches */
        {{"nothing", "fam-bold"}, 3, bold},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names[0]);
        EXPECT_EQ(first(c.names, c.style), c.want);
    }
    Matrix m;
    // The c term of an identity matrix is 0, so the value checked below was put there by the
    // lookup.
    Matrix_setIdentity(&m);
    first({"fam"}, 3 | FONT_SLANT_ITALIC, &m);
    EXPECT_EQ(m.c, 0x366A) << "italic from an upright face is sheared";
    // No matrix is passed this time: the italic request picks the same upright face either way.
    EXPECT_EQ(first({"fam"}, 3 | FONT_SLANT_ITALIC), regular);
}

TEST_F(Matching, HandlesShareInstancesAndEndWithFallbacks)
{
    Font *a = nullptr, *b = nullptr;
    // Both handles stay open together, so the count of references on the shared instance can be
    // seen going from 2 to 1.
    first({"fam"}, 3, nullptr, &a);
    first({"fam"}, 3, nullptr, &b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->inst[0], b->inst[0]);
    EXPECT_EQ(a->inst[0]->refs, 2);
    EXPECT_EQ(a->inst[a->count - 1]->face, fe()->spaces);
    Font_close(a);
    EXPECT_EQ(b->inst[0]->refs, 1);
    Font_close(b);
    // The fallback instances have to be released as well for this to reach 0.
    EXPECT_EQ(fe()->instanceCount, 0);
}

TEST_F(FontMap, EmptyTableFailsPlainFamilies)
{
    const std::string dir = folderWith("", {});
    ASSERT_EQ(start(dir), 0);
    const char *names[] = {"serif"};
    Font *f = nullptr;
    EXPECT_EQ(Font_open(ctx, names, 1, 3, nullptr, &f), FONT_ERR_NO_FACES);
    EXPECT_EQ(f, nullptr);
}

// The engine core starts the font engine through its slots on the generated font folder.
void startThroughCore(bool webUrls)
{
    // A local sandbox gives each of the two runs its own font and data folders.
    TestSandbox sandbox;
    // The web URL services go in before the context is made and come out after it is freed, so
    // they are in place for as long as the engine holds a URL.
    if (webUrls)
        Web_installUrlServices();
    const std::string dir = sandbox.path("/share/fonts").toStdString();
    // The script fills the folder that the engine is then started on. Any exit status other than 0
    // ends the test here.
    const std::string cmd = std::string(FONTS_TEST_PYTHON) + " " + FONTS_FOLDER_SCRIPT + " " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
    Engine_HostOptions options{};
    Engine_Context *ctx = Engine_newContext();
    // The module has to be in its slots before Engine_init, which makes the font engine's base
    // state through them.
    ASSERT_EQ(Font_installEngineModule(ctx), 0);
    ASSERT_EQ(Engine_init(ctx, &options), 0);
    ASSERT_NE(ctx->fontEngine, nullptr) << "the base state comes with Engine_init";
    // The settings come after the start, which would otherwise read its choices from the data
    // folder. The core's URL record here is the platform layer's stand-in: the font engine takes
    // the folder's text from it.
    const QString url = "file://root" + QString::fromStdString(dir) + "/";
    // url and data are named variables because utf16() points into the string, which has to live
    // until Engine_start returns.
    const QString data = sandbox.path("/data");
    ASSERT_EQ(Engine_start(ctx, nullptr, reinterpret_cast<const char16_t *>(url.utf16()),
                           reinterpret_cast<const char16_t *>(data.utf16()), [](Engine_Context *) { return 0; }),
              0);
    FontEngine *fe = FontEngine_of(ctx);
    ASSERT_NE(fe, nullptr);
    ctx->pal.config = Config_create(ctx, u"ZQKFONTS");
    EXPECT_EQ(fe->table.faces.count, 0) << "the start leaves the font files to the first lookup";
    // Helvetica-Bold is asked for in style 3 and still has to give the bold face, so the weight
    // comes from the name. The last row shows which face an unknown family ends on.
    struct Case {
        const char *family;
        uint32_t style;
        const char *faceName;
    } cases[] = {{"Times-Roman", 3, "Liberation Serif"}, {"Helvetica-Bold", 3, "Liberation Sans Bold"},
                 {"Courier", 3, "Liberation Mono"},      {"tahoma", 3, "DejaVu Sans"},
                 {"monospace", 6, "DejaVu Sans Mono Bold"}, {"no such family", 3, "DejaVu Sans"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        Font *f = nullptr;
        ASSERT_EQ(Font_open(ctx, &c.family, 1, c.style, nullptr, &f), 0);
        EXPECT_EQ(FontName_matches(f->inst[0]->face->name, c.faceName, strlen(c.faceName)), 0) << f->inst[0]->face->name;
        Rect box;
        EXPECT_EQ(Font_measureText(f, 12 << 16, 0, nullptr, FONT_NO_WIDTH_LIMIT, u"Hello", 5, 0, 0, nullptr, &box), 0);
        // A right edge above 0 shows that the glyphs were found and have widths.
        EXPECT_GT(box.x1, 0);
        Font_close(f);
    }
    EXPECT_GE(fe->table.faces.count, 6);
    Engine_destroy(ctx);
    // Checked between the two calls because Engine_destroy leaves the context readable and
    // Engine_freeContext does not.
    EXPECT_EQ(ctx->fontEngine, nullptr);
    Engine_freeContext(ctx);
    if (webUrls)
        Web_removeUrlServices();
}

// The engine core starts the font engine through its slots, with the platform layer's URL
// stand-in and with the web layer's URLs.
TEST(FontModule, EngineStartsOnTheGeneratedFolder)
{
    startThroughCore(false);
}

TEST(FontModule, EngineStartsOnTheGeneratedFolderWithWebUrls)
{
    startThroughCore(true);
}

} // namespace

namespace {

TEST_F(FontMap, OverrideFaceGoesInFrontOfItsFamily)
{
    const std::string dir = folderWith("[Library]\nfam,,,,,,file://root" + TestFonts_path("cmap0.ttf") +
                                           "\nfam:override,,,,,,file://root" + TestFonts_path("cmap6.ttf") + "\n",
                                       {});
    ASSERT_EQ(start(dir), 0);
    // The faces stand in the table in the order of the library lines, so index 0 is the plain face
    // and index 1 the override.
    FontFace *plain = face(0), *over = face(1);
    ASSERT_EQ(FontName_matches(over->name, "override", 8), 0);
    // A made-up ascent, set before the lookup, so that finding it in the plain face afterwards
    // proves the copy.
    over->ascent = 12345;
    const char *name = "fam";
    Font *f = nullptr;
    ASSERT_EQ(Font_open(ctx, &name, 1, 3, nullptr, &f), 0);
    EXPECT_EQ(f->inst[0]->face, over);
    // The displaced face stays in the handle, directly behind the override.
    EXPECT_EQ(f->inst[1]->face, plain);
    EXPECT_EQ(plain->ascent, 12345) << "the face it displaced takes its vertical metrics";
    Font_close(f);
}

} // namespace
