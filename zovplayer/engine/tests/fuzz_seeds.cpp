// Seeds of the image fuzz target, made by the writer, for the shared replay driver.
#include "fuzzreplay.h"
#include "zovwriter.h"
#include "zovedittext.h"

using namespace zovw;

// Builds small movies with the writer, each aimed at other parts of loading and playing, and
// returns their finished bytes, which FuzzReplay_config hands to the replay driver. Within a
// movie, tags are added in stream order: characters first, then the records that place them, then
// the frame that shows them. The shape s and the placement p of the first movie are used again by
// later ones, so a change to either alters several seeds. Ids and depths are per movie and may
// repeat between them.
static std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    Movie m(40, 30);
    m.add(setBackground(10, 20, 30));
    Shape s;
    int f = s.addFill(FillStyle::solid(rgba(255, 0, 0)));
    int g = s.addFill(FillStyle::radial(Matrix::scale(0x2000, 0x2000, 200, 200), {{0, rgba(0, 0, 255)}, {255, rgba(0, 255, 0, 128)}}));
    int l = s.addLine({40, rgba(0, 0, 0)});
    s.rectangle(20, 20, 400, 300, f, l);
    s.select(0, g, 0);
    s.moveTo(100, 100);
    s.curveTo(300, 0, 500, 200);
    s.lineTo(100, 100);
    // The second argument of body follows the tag: 3 here, 2 for DefineShape2 and 1 for
    // DefineShape. The half-transparent gradient stop needs DefineShape3, since the older tags
    // hold no alpha.
    m.add(tag(TagDefineShape3, s.body(1, 3)));
    std::vector<uint32_t> px(4 * 4, rgba(0, 128, 255, 200));
    m.add(defineBitsLossless(2, 4, 4, px, 2));
    Shape bs;
    // A bitmap fill maps one pixel to one twip, so the 16.16 scale of 20 makes each pixel 20
    // twips; the 4 x 4 bitmap then covers the 80 x 80 rectangle exactly.
    int bf = bs.addFill(FillStyle::bitmap(2, Matrix::scale(20 << 16, 20 << 16)));
    bs.rectangle(0, 0, 80, 80, bf);
    m.add(tag(TagDefineShape2, bs.body(3, 2)));
    Place p; p.depth = 1; p.character = 1; p.hasMatrix = true;
    m.add(placeObject2(p));
    Place q; q.depth = 2; q.character = 3;
    m.add(placeObject2(q));
    // A sprite has its own depth list, so its depth 1 does not collide with the root's: p is shown
    // in the first frame and removed in the second.
    m.add(defineSprite(4, 2, {placeObject2(p), showFrame(), removeObject2(1), showFrame()}));
    Place r; r.depth = 3; r.character = 4;
    m.add(placeObject2(r));
    m.frame();
    m.add(infoStrings({u"Title", u"Company", u"Author", u"Extra"}));
    m.add(removeObject2(1));
    m.frame();
    out.push_back(m.image());
    // The same movie again in compressed form, so that unpacking is reached as well.
    out.push_back(m.compressed());

    // Masks and a morph shape at two ratios.
    Movie k(40, 30);
    // Start and end must have matching edges, here one curve and one line each, because they are
    // blended pair by pair. Styles are selected in the start shape only.
    MorphShape ms;
    int mf = ms.addFill(rgba(255, 0, 0), rgba(0, 0, 255, 100));
    int ml = ms.addLine({20, 80, rgba(0, 0, 0), rgba(0, 255, 0)});
    ms.start.select(0, mf, ml);
    ms.start.moveTo(20, 20);
    ms.start.curveTo(200, -100, 400, 20);
    ms.start.lineTo(20, 20);
    ms.end.moveTo(40, 40);
    ms.end.curveTo(300, 300, 600, 40);
    ms.end.lineTo(40, 40);
    k.add(tag(TagDefineMorphShape, ms.body(1)));
    k.add(tag(TagDefineShape, s.body(2, 1)));
    // The mask covers depths 2 to 3, so the morph placed at depth 2 is clipped by it.
    Place mask; mask.depth = 1; mask.character = 2; mask.clipDepth = 3;
    k.add(placeObject2(mask));
    Place morph; morph.depth = 2; morph.character = 1; morph.ratio = 0;
    k.add(placeObject2(morph));
    k.frame();
    // A move without a character changes the object already at depth 2. Ratio 40000 of 65535 is
    // about 61% of the way, which takes the line width from 20 to about 57 twips.
    Place again; again.depth = 2; again.move = true; again.ratio = 40000;
    k.add(placeObject2(again));
    k.frame();
    out.push_back(k.image());

    // Fonts and static text, one text used as a mask.
    Movie t(40, 30);
    Shape glyph;
    // Glyph shapes have no style list of their own; fill 1 just marks the inside. Negative y lies
    // above the baseline.
    glyph.select(1, 0, 0);
    glyph.moveTo(0, -1024);
    glyph.curveTo(1024, -1024, 1024, 0);
    glyph.lineTo(0, 0);
    glyph.lineTo(0, -1024);
    t.add(defineFont(1, {glyph, glyph}));
    t.add(defineFont2Wide(2, "F", {glyph}));
    TextRun run;
    run.font = 1; run.height = 300; run.hasColour = true; run.colour = rgba(0, 0, 255, 90);
    run.hasX = true; run.x = 40; run.hasY = true; run.y = 300;
    run.glyphs = {{0, 300}, {1, 300}};
    TextRun run2;
    // This run sets no position or colour, so it carries on from the first: x is 40 + 300 + 300 =
    // 640, y stays 300. Its font has a single glyph, so 0 is the one valid index.
    run2.font = 2; run2.height = 500; run2.glyphs = {{0, 100}};
    t.add(defineText(3, 2, 0, 800, 0, 600, Matrix::translate(20, 20), {run, run2}));
    t.add(defineText(4, 1, 0, 800, 0, 600, Matrix(), {run}));
    Place tm; tm.depth = 1; tm.character = 4; tm.clipDepth = 2;
    t.add(placeObject2(tm));
    Place tp; tp.depth = 2; tp.character = 3;
    t.add(placeObject2(tp));
    t.frame();
    out.push_back(t.image());

    // Scripts: every push type, a loop, a function, With, tellTarget, a sprite and buttons
    // with condition actions and a key condition.
    Movie sc(40, 30);
    sc.add(setBackground(255, 255, 255));
    sc.add(tag(TagDefineShape, s.body(1, 1)));
    sc.add(defineSprite(2, 2, {placeObject2(p), showFrame(), doAction(Actions().op(ActStop)), showFrame()}));
    Place named; named.depth = 1; named.character = 2; named.name = "clip";
    sc.add(placeObject2(named));
    Actions a;
    a.constantPool({"v", "clip", "f"}).pushConst(0).pushInt(0).op(ActSetVariable);
    // Counts v from 0 and leaves with 5 after five passes; Not turns "v < 5" into the exit
    // condition.
    a.label("top").pushConst(0).op(ActGetVariable).pushInt(5).op(ActLess2).op(ActNot).ifTrue("out");
    a.pushConst(0).pushConst(0).op(ActGetVariable).op(ActIncrement).op(ActSetVariable).jump("top").label("out");
    // Seven values go on the stack and storeRegister leaves them there. The five operators below
    // each turn two into one, and Pop drops the result, so 1.5 remains underneath.
    a.pushFloat(1.5f).pushDouble(-2.25).pushBool(true).pushNull().pushUndef().pushReg(1).pushStr("t").storeRegister(0);
    a.op(ActAdd2).op(ActMultiply).op(ActDivide).op(ActModulo).op(ActStringAdd).op(ActPop);
    a.defineFunction("f", {"x"}, Actions().pushStr("x").op(ActGetVariable).op(ActReturn));
    // Arguments go first, then their count, then the name, which is pool entry 2: this calls f(3).
    a.pushInt(3).pushInt(1).pushConst(2).op(ActCallFunction).op(ActPop);
    a.pushStr("clip").with(Actions().op(ActPlay));
    // The empty target ends the redirection; without it the following actions would still address
    // the clip.
    a.setTarget("clip").op(ActNextFrame).setTarget("");
    a.pushStr("/clip").pushInt(0).pushInt(7).op(ActSetProperty);
    a.getUrl("http://example/", "_level1").pushStr("u").pushStr("_blank").getUrl2(0);
    sc.add(doAction(a));
    // Each record holds state bits, character and depth: up and hit area at depth 1, over and down
    // at depth 2, shifted by 20 twips.
    std::vector<ButtonRecord> recs = {{1 | 8, 1, 1, Matrix()}, {2 | 4, 1, 2, Matrix::translate(20, 20)}};
    sc.add(defineButton(3, recs, Actions().op(ActStop)));
    // The key code sits above bit 8 of the condition. Key 53 is the one the fuzz target sends in
    // its first round.
    sc.add(defineButton2(4, true, recs, {{1 << 3, Actions().pushInt(2).gotoFrame2(true)},
                                         {53 << 9, Actions().op(ActPlay)}}));
    Place b1; b1.depth = 2; b1.character = 3;
    Place b2; b2.depth = 3; b2.character = 4; b2.hasMatrix = true; b2.matrix = Matrix::translate(200, 0);
    sc.add(placeObject2(b1));
    sc.add(placeObject2(b2));
    sc.frame();
    sc.add(doAction(Actions().pushInt(1).gotoFrame2(false)));
    sc.frame();
    out.push_back(sc.image());

    // Edit-text fields: device text bound to a variable a script counts, and a field drawn
    // with the glyphs of a DefineFont2 code table and of a DefineFont with DefineFontInfo.
    Movie ed(40, 30);
    Shape sq;
    sq.rectangle(0, -1024, 1024, 0, 1);
    // Glyphs, codes and advances are parallel lists: 'b' is glyph 1 and advances 600.
    ed.add(defineFont2(1, "F", {sq, sq}, {'A', 'b'}, 900, 124, {1024, 600}));
    ed.add(defineFont(2, {sq}));
    ed.add(defineFontInfo(2, "G", {'x'}, false));
    EditText dev;
    dev.id = 3; dev.xmax = 800; dev.ymax = 300;
    dev.flags = ZovEditMultiline | ZovEditWordWrap | ZovEditBorder;
    dev.variable = "n"; dev.hasText = true; dev.text = "ab cd\ref";
    dev.hasLayout = true; dev.indent = 40; dev.align = 2;
    ed.add(defineEditText(dev));
    EditText outl = dev;
    // The copy keeps the text of dev, whose 8 characters exceed the maxLength of 6 set here.
    outl.id = 4; outl.flags = ZovEditOutlines | ZovEditPassword; outl.font = 1; outl.height = 200;
    outl.maxLength = 6; outl.variable = "_root.m";
    ed.add(defineEditText(outl));
    EditText info = outl;
    // Font 2 knows only 'x', so no character of the inherited text has a glyph.
    info.id = 5; info.font = 2; info.flags = ZovEditOutlines; info.variable = "";
    ed.add(defineEditText(info));
    for (int id = 3; id <= 5; ++id) {
        Place p; p.depth = id; p.character = id; p.hasMatrix = true; p.matrix = Matrix::translate(0, (id - 3) * 200);
        ed.add(placeObject2(p));
    }
    ed.add(doAction(Actions().pushStr("n").pushStr("n").op(ActGetVariable).pushInt(1).op(ActAdd2).op(ActSetVariable)));
    // Lyrics of two entries and a sound in the engine's own DefineSound form.
    BitWriter ly;
    ly.u16(2);
    ly.u16(0); ly.u16(20); ly.u32(0xFF); for (char16_t c : std::u16string(u"a~b")) ly.u16(c); ly.u16(0);
    ly.u16(20); ly.u16(40); ly.u32(0xFF00); ly.u16('c'); ly.u16(0);
    ed.add(lyrics(ly.take()));
    BitWriter ds;
    // The sound data stops after the MIDI header's length field: the six bytes it announces do not
    // follow.
    ds.u16(9); ds.u8(0xF0); ds.u32(4); ds.raw({'M', 'T', 'h', 'd', 0, 0, 0, 6});
    ed.add(tag(14, ds.take(), true));
    // A sprite exported, attached and copied by scripts.
    ed.add(defineSprite(10, 1, {showFrame()}));
    BitWriter ex;
    ex.u16(1); ex.u16(10); ex.str("S");
    ed.add(tag(56, ex.take()));
    // Arguments are pushed last to first, giving _root.attachMovie("S", "s", 1). The copy of "s"
    // is then named "t", at depth 16390, which is 16384 + 6.
    ed.add(doAction(Actions().pushInt(1).pushStr("s").pushStr("S").pushInt(3).pushStr("_root").op(ActGetVariable)
                        .pushStr("attachMovie").op(ActCallMethod).op(ActPop)
                        .pushStr("s").pushStr("t").pushInt(16390).op(0x24)));
    ed.frame();
    ed.frame();
    out.push_back(ed.image());

    // Objects that place each other: a sprite inside itself, a ring of three, a button showing a
    // sprite that places the button, and a chain past the nesting limit.
    auto nested = [](const std::vector<Bytes> &defs) {
        Movie n(40, 30);
        Shape sq;
        sq.rectangle(0, 0, 200, 200, sq.addFill(FillStyle::solid(rgba(255, 0, 0, 128))));
        n.add(tag(TagDefineShape3, sq.body(1, 3)));
        for (const Bytes &d : defs) n.add(d);
        Place root; root.depth = 1; root.character = 2;
        n.add(placeObject2(root));
        n.frame();
        return n.image();
    };
    auto placing = [](int depth, int character) {
        Place p; p.depth = depth; p.character = character; p.hasMatrix = true;
        p.matrix = Matrix::translate(40, 0);
        return placeObject2(p);
    };
    Place shape; shape.depth = 1; shape.character = 1;
    out.push_back(nested({defineSprite(2, 1, {placeObject2(shape), placing(2, 2), showFrame()})}));
    out.push_back(nested({defineSprite(2, 1, {placeObject2(shape), placing(2, 3), showFrame()}),
                          defineSprite(3, 1, {placeObject2(shape), placing(2, 4), showFrame()}),
                          defineSprite(4, 1, {placeObject2(shape), placing(2, 2), showFrame()})}));
    out.push_back(nested({defineButton(2, {{1 | 2 | 4 | 8, 3, 1, Matrix()}}, Actions()),
                          defineSprite(3, 1, {placeObject2(shape), placing(2, 2), showFrame()})}));
    std::vector<Bytes> chain;
    // Sprites 2 to 71 each place the next id. The last one names 72, which is not defined, so the
    // chain ends in a missing character.
    for (int k = 0; k < 70; ++k)
        chain.push_back(defineSprite(k + 2, 1, {placeObject2(shape), placing(2, k + 3), showFrame()}));
    out.push_back(nested(chain));
    return out;
}

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    for (const Bytes &seed : seeds())
        r.seeds.emplace_back(seed.begin(), seed.end());
    // A constant, so the driver starts from the same number on each run.
    r.rngSeed = 20240601;
    return r;
}
