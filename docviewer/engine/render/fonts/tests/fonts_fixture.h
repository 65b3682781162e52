#pragma once
// What the font tests share: the fonts and the fontTools oracle made once per run by
// make_test_fonts.py, a light engine context with only the font engine in it, and helpers.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine.h"
#include "font.h"
#include "font_internal.h"
#include "sandbox.h"
#include "url.h"

struct OraclePoint {
    int x, y, on, end;
};

struct Oracle {
    std::map<std::string, std::vector<std::pair<int, int>>> cmap;            /* file -> (code, glyph) */
    std::map<std::string, int> upem;
    std::map<std::string, std::vector<std::tuple<int, int, int>>> hmtx;      /* gid, advance, lsb */
    std::map<std::string, std::vector<std::tuple<int, int, int>>> kern;      /* left, right, value */
    std::map<std::string, std::map<int, std::vector<OraclePoint>>> glyphs;   /* file -> gid -> points */
};

// The generated fonts' folder and the oracle (made on first use).
const std::string &TestFonts_dir();
const Oracle &TestFonts_oracle();
// Where each oracle file lives.
std::string TestFonts_path(const std::string &file);

Url *folderUrl(const std::string &dir);
Url *fileUrl(const std::string &path);

// An engine context holding only a font engine (and a settings store when asked).
class FontEngineTest : public SandboxedTest {
protected:
    Engine_Context *ctx = nullptr;
    Engine_HostOptions options{};
    void SetUp() override;
    void TearDown() override;
    // Creates the engine and starts it on dir; returns FontEngine_init's result. The faces are
    // then read as the first lookup reads them (unless readFaces is false), so the table can be
    // looked at directly.
    int start(const std::string &dir, bool readFaces = true);
    FontEngine *fe() { return FontEngine_of(ctx); }
    // The faces of one file, as the folder scan loads them.
    std::vector<FontFace *> loadFile(const std::string &path, int *rc = nullptr);
    std::vector<FontFace *> loaded;
    std::string folderWith(const std::string &map, const std::vector<std::string> &fonts);
};

double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);
