/*
 * Makes the generated test fonts once per process by running a Python script, and reads the
 * expected values that the script leaves beside them. The functions that give out the folder, a
 * generated font's path or those values all go through this step, so the first one called does the
 * work. For a test, SetUp makes a context, folderWith fills a sandbox folder, and start creates
 * the engine on it. loadFile needs no folder: it loads one file's faces directly and keeps them
 * for TearDown to destroy.
 */
#include "fonts_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QFile>

#include "pal_mem.h"
#include "shellcommand.h"

namespace {

// Also serves as the mark that the fonts have been made.
QTemporaryDir *g_dir = nullptr;
Oracle *g_oracle = nullptr;

// Each line of oracle.txt is a kind, a file and then numbers whose layout depends on the kind. It
// returns nothing because ASSERT_EQ can be used only in a void function.
void makeFonts()
{
    if (g_dir)
        return;
    g_dir = new QTemporaryDir();
    // Error output is joined to normal output, so a failing script's message appears in the
    // assertion.
    const std::string cmd = std::string(FONTS_TEST_PYTHON) + " " + FONTS_TEST_SCRIPTS + "/make_test_fonts.py " +
                            g_dir->path().toStdString() + " 2>&1";
    int status = 0;
    const std::string out = shellOutput(cmd, &status);
    ASSERT_EQ(status, 0) << out;
    g_oracle = new Oracle();
    std::ifstream in(g_dir->path().toStdString() + "/oracle.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind, file;
        ls >> kind >> file;
        // The entries are kept by bare file name, which is how the tests ask for them.
        const size_t slash = file.rfind('/');
        if (slash != std::string::npos)
            file = file.substr(slash + 1);
        if (kind == "cmap") {
            int c, g;
            ls >> c >> g;
            g_oracle->cmap[file].push_back({c, g});
        } else if (kind == "upem") {
            ls >> g_oracle->upem[file];
        } else if (kind == "hmtx") {
            int g, a, l;
            ls >> g >> a >> l;
            g_oracle->hmtx[file].push_back({g, a, l});
        } else if (kind == "kern") {
            int l, r, v;
            ls >> l >> r >> v;
            g_oracle->kern[file].push_back({l, r, v});
        } else if (kind == "glyph") {
            int gid, n;
            ls >> gid >> n;
            // A glyph number and a point count n are followed by n groups of x, y, on and end, so
            // 4 points take 16 numbers. The clear lets a repeated line for a glyph replace the
            // earlier one.
            auto &pts = g_oracle->glyphs[file][gid];
            pts.clear();
            for (int i = 0; i < n; i++) {
                OraclePoint pt{};
                ls >> pt.x >> pt.y >> pt.on >> pt.end;
                pts.push_back(pt);
            }
        }
    }
}

} // namespace

const std::string &TestFonts_dir()
{
    // Static, so the reference returned stays valid after the call.
    static std::string dir;
    makeFonts();
    dir = g_dir->path().toStdString();
    return dir;
}

const Oracle &TestFonts_oracle()
{
    makeFonts();
    return *g_oracle;
}

// Two names stand for fonts installed on the system; any other name is looked for among the
// generated ones, and asking for it makes them if need be.
std::string TestFonts_path(const std::string &file)
{
    if (file == "DejaVuSans.ttf")
        return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (file == "LiberationSerif-Regular.ttf")
        return "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
    return TestFonts_dir() + "/" + file;
}

// The closing slash marks the URL as a folder. The caller has to destroy the result.
Url *folderUrl(const std::string &dir) { return Url_fromAscii(("file://root" + dir + "/").c_str()); }
Url *fileUrl(const std::string &path) { return Url_fromAscii(("file://root" + path).c_str()); }

void FontEngineTest::SetUp()
{
    ctx = Engine_newContext();
    ASSERT_NE(ctx, nullptr);
    ctx->hostOptions = &options;
}

void FontEngineTest::TearDown()
{
    // Faces loaded directly are destroyed while the engine and context they were made with still
    // exist.
    for (FontFace *f : loaded)
        FontFace_destroy(f);
    FontEngine_destroy(ctx);
    Engine_freeContext(ctx);
}

// Returns the code from creating or initialising the engine. A failure to load the faces is
// reported as a test failure and does not change that code.
int FontEngineTest::start(const std::string &dir, bool readFaces)
{
    int rc = FontEngine_create(ctx);
    if (rc)
        return rc;
    Url *u = folderUrl(dir);
    rc = FontEngine_init(ctx, u);
    Url_destroy(u);
    if (!rc && readFaces) {
        // The faces are loaded with the engine's lock held.
        FontEngine_lock(fe());
        EXPECT_EQ(FontEngine_loadFaces(fe()), 0) << "the faces of " << dir;
        FontEngine_unlock(fe());
    }
    return rc;
}

std::vector<FontFace *> FontEngineTest::loadFile(const std::string &path, int *rcOut)
{
    // Loading a single file needs an engine but no font folder, so it is created and not
    // initialised.
    if (!fe())
        FontEngine_create(ctx);
    Url *u = fileUrl(path);
    FontFace *faces[FONT_COLLECTION_MAX];
    // Starts at 0, so a load that fails before setting it gives an empty list.
    int32_t n = 0;
    int rc = FontFile_load(fe(), u, faces, &n);
    Url_destroy(u);
    if (rcOut)
        *rcOut = rc;
    std::vector<FontFace *> out(faces, faces + n);
    loaded.insert(loaded.end(), out.begin(), out.end());
    return out;
}

std::string FontEngineTest::folderWith(const std::string &map, const std::vector<std::string> &fonts)
{
    const std::string dir = sandbox.path("/fonts").toStdString();
    // Writing a file makes sure that the folder exists before QFile::copy, which creates none.
    sandbox.writeFile("/fonts/.keep", "");
    if (!map.empty())
        sandbox.writeFile("/fonts/map", QByteArray::fromStdString(map));
    for (const std::string &f : fonts) {
        // A name that starts with a slash is copied from that path; any other goes through
        // TestFonts_path. Both land in the folder under their bare file name.
        const size_t slash = f.rfind('/');
        const std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
        QFile::copy(QString::fromStdString(f.find('/') == 0 ? f : TestFonts_path(f)),
                    QString::fromStdString(dir + "/" + name));
    }
    return dir;
}

// b has to be at least as long as a. Images that differ by 1 in every byte give about 48.1.
double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    // Equal images would divide by zero, so they get 99; two empty ones do too.
    if (se == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}
