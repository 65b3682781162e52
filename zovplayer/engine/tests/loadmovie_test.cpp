// Loading movies when the host answers with data: into a level above the root, into a clip (the
// movie shown by a proxy in the clip's place), into level 0 (the whole view replaced), and beside
// a target; the empty sprite each unload leaves; and a level's root named as a target.
#include "testport.h"
#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"
#include "zovscript.h"
#include "zovwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zovw;

namespace {

const uint16_t White = 0xFFFF, Red = 0xF800, Blue = 0x001F;

Bytes square(int id, int px, uint8_t r, uint8_t g, uint8_t b)
{
    Shape sh;
    sh.rectangle(0, 0, px * 20, px * 20, sh.addFill(FillStyle::solid(rgba(r, g, b))));
    return tag(TagDefineShape, sh.body(id, 1));
}

Bytes place(int character, int depth, const std::string &name, int tx = 0, int ty = 0)
{
    Place p;
    p.depth = depth;
    p.character = character;
    p.name = name;
    if (tx || ty) {
        p.hasMatrix = true;
        p.matrix = Matrix::translate(tx, ty);
    }
    return placeObject2(p);
}

// The movie the host hands over: a blue 10 px square at its origin and a named clip inside.
std::string loadedMovie()
{
    Movie m(20, 20, 12 << 8, 5);
    m.add(square(1, 10, 0, 0, 255));
    m.add(defineSprite(2, 1, {showFrame()}));
    m.add(place(1, 1, ""));
    m.add(place(2, 2, "inner"));
    m.frame();
    Bytes img = m.image();
    return std::string(img.begin(), img.end());
}

// A 40 x 40 px root: white, a red 20 px clip "box" at (10, 5) px and a 30 px clip "big" at
// (5, 25) px; its first frame runs the script and stops.
struct Player {
    ZovInstance *inst = nullptr;
    std::vector<uint16_t> px = std::vector<uint16_t>(40 * 40);

    explicit Player(const Actions &script, const Bytes &extra = Bytes())
    {
        Movie m(40, 40, 12 << 8, 5);
        m.add(setBackground(255, 255, 255));
        m.add(square(1, 20, 255, 0, 0));
        m.add(defineSprite(2, 1, {place(1, 1, ""), showFrame()}));
        m.add(square(3, 30, 255, 0, 0));
        m.add(defineSprite(4, 1, {place(3, 1, ""), showFrame()}));
        if (!extra.empty()) m.add(extra);
        m.add(place(2, 1, "box", 200, 100));
        m.add(place(4, 2, "big", 100, 500));
        Actions a = script;
        a.op(ActStop);
        m.add(doAction(a));
        m.frame();
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
        if (!inst) return;
        ZovSetFrameBuffer(inst, 40, 40, 80, 16, px.data());
        ZovStart(inst);
        steps(3);
    }
    ~Player() { ZovDestroy(inst); }
    void steps(int n)
    {
        static int now = 1000;
        for (int i = 0; i < n; ++i) ZovHandleEvent(inst, ZovEventTick, 0, now += 1000);
    }
    uint16_t at(int x, int y) const { return px[size_t(y * 40 + x)]; }
    ZovObject *child(ZovObject *parent, int depth) const
    {
        for (ZovObject *o = parent->firstChild; o; o = o->next)
            if (o->depth == depth) return o;
        return nullptr;
    }
    ZovObject *root() const { return &ZovInstanceDisplay(inst)->root; }
};

Actions loadInto(const std::string &url, const std::string &target)
{
    Actions a;
    a.pushStr(url).pushStr(target).getUrl2(0x40);
    return a;
}

TEST(LoadMovie, IntoALevelAboveTheRoot)
{
    testport::reset();
    testport::state().loadAnswer = 1;
    testport::state().loadData = loadedMovie();
    Player p(loadInto("lvl.swf", "_level2"));
    ASSERT_NE(nullptr, p.inst);
    EXPECT_EQ(std::vector<std::string>{"file://lvl.swf"}, testport::state().loadedUrls);

    ZovObject *levelRoot = p.child(p.root(), ZovLevelDepthBase + 2);
    ASSERT_NE(nullptr, levelRoot);
    EXPECT_EQ(ZovCharLevelRootId, levelRoot->character->id);
    EXPECT_EQ(ZovCharLevelRoot, levelRoot->character->type);
    ZovTimeline *level = levelRoot->timeline;
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(level, level->owner) << "a level reads its own movie";
    EXPECT_EQ(2, level->level);
    EXPECT_STREQ("file://lvl.swf", level->movieAddress);
    EXPECT_EQ(level, ZovTimelineFindLevel(ZovInstanceDisplay(p.inst), ZovInstanceRoot(p.inst), 2));
    EXPECT_STREQ("file://", ZovInstanceRoot(p.inst)->movieAddress) << "the root's own address stays";

    // The level draws over the root movie, which stays.
    EXPECT_EQ(Blue, p.at(5, 5));
    EXPECT_EQ(Red, p.at(25, 20));
    ASSERT_NE(nullptr, p.child(p.root(), 1));
    EXPECT_EQ(2, p.child(p.root(), 1)->character->id);

    // A clip inside the level is named from the level.
    ZovObject *inner = p.child(levelRoot, 2);
    ASSERT_NE(nullptr, inner);
    ASSERT_NE(nullptr, inner->timeline);
    ASContext *ctx = ZovInstanceScript(p.inst);
    char *dots = ASTargetPath(ctx, inner->timeline, 0), *slashes = ASTargetPath(ctx, inner->timeline, 1);
    EXPECT_STREQ("_level2.inner", dots);
    EXPECT_STREQ("_level2/inner", slashes);
    ZovPortFree(dots);
    ZovPortFree(slashes);

    // A level is a clip for scripts from the moment it is made, before anything asks for it.
    ZovTimeline *fresh = ZovTimelineLevel(ZovInstanceDisplay(p.inst), ZovInstanceRoot(p.inst), 7, 0);
    ASSERT_NE(nullptr, fresh);
    ASSERT_NE(nullptr, fresh->scriptObject);
    EXPECT_EQ(fresh, ASClipTimeline(fresh->scriptObject));
    ZovInstanceRemoveLevel(p.inst, 7);

    // Removing the level takes its picture away; the root is untouched.
    ZovInstanceRemoveLevel(p.inst, 2);
    p.steps(1);
    EXPECT_EQ(nullptr, p.child(p.root(), ZovLevelDepthBase + 2));
    EXPECT_EQ(White, p.at(5, 5));
    EXPECT_EQ(Red, p.at(25, 20));
}

TEST(LoadMovie, IntoAClipThroughAProxyThenUnloadedAgain)
{
    testport::reset();
    testport::state().loadAnswer = 1;
    testport::state().loadData = loadedMovie();
    Player p(loadInto("clip.swf", "box"));
    ASSERT_NE(nullptr, p.inst);
    ZovObject *o = p.child(p.root(), 1);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(ZovCharMovieProxyId, o->character->id);
    EXPECT_EQ(ZovCharMovieProxy, o->character->type);
    ASSERT_NE(nullptr, o->name);
    EXPECT_STREQ("box", o->name);
    EXPECT_EQ(200, o->matrix.tx) << "the clip's place is kept";
    EXPECT_EQ(100, o->matrix.ty);
    ASSERT_NE(nullptr, o->timeline);
    EXPECT_EQ(o->timeline, o->timeline->owner);
    EXPECT_EQ(-1, o->timeline->level);
    EXPECT_STREQ("file://clip.swf", o->timeline->movieAddress);
    // The loaded square stands where the clip stood; the clip's own red is gone.
    EXPECT_EQ(Blue, p.at(15, 10));
    EXPECT_EQ(White, p.at(25, 20));
    EXPECT_EQ(Red, p.at(10, 30)) << "the other clip stays";

    // A second load into the same name with no data: the loaded movie goes, an empty clip stays.
    testport::state().loadAnswer = 0;
    ZovInstanceLoadMovie(p.inst, "none.swf", -1, nullptr, o->timeline, 0);
    p.steps(1);
    o = p.child(p.root(), 1);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(ZovCharEmptySpriteId, o->character->id);
    EXPECT_STREQ("box", o->name);
    EXPECT_EQ(White, p.at(15, 10));
}

TEST(LoadMovie, IntoLevelZeroReplacesTheWholeView)
{
    // With data: the new movie is the root, started at once.
    testport::reset();
    testport::state().loadAnswer = 1;
    testport::state().loadData = loadedMovie();
    {
        Player p(loadInto("new.swf", "_level0"));
        ASSERT_NE(nullptr, p.inst);
        EXPECT_STREQ("file://new.swf", ZovInstanceRoot(p.inst)->movieAddress);
        ZovObject *o = p.child(p.root(), 1);
        ASSERT_NE(nullptr, o);
        EXPECT_EQ(1, o->character->id);
        ZovObject *inner = p.child(p.root(), 2);
        ASSERT_NE(nullptr, inner);
        EXPECT_STREQ("inner", inner->name);
        EXPECT_EQ(Blue, p.at(3, 3));
        EXPECT_EQ(White, p.at(25, 20)) << "the old movie's clips are gone";
        EXPECT_EQ(White, p.at(10, 30));
    }
    // Without: the view is reset and nothing is shown.
    testport::reset();
    Player p(loadInto("../b.swf", "_LEVEL0"));
    ASSERT_NE(nullptr, p.inst);
    EXPECT_EQ(nullptr, p.root()->firstChild);
    EXPECT_EQ(White, p.at(25, 20));
    EXPECT_STREQ("file://b.swf", ZovInstanceRoot(p.inst)->movieAddress);
}

TEST(LoadMovie, BesideTheTargetLeavesItAlone)
{
    testport::reset();
    testport::state().loadAnswer = 1;
    testport::state().loadData = loadedMovie();
    Player p{Actions()};
    ASSERT_NE(nullptr, p.inst);
    ZovObject *box = p.child(p.root(), 1);
    ASSERT_NE(nullptr, box);
    // Beside a clip: the clip stays as it was and nothing new is shown.
    ZovInstanceLoadMovie(p.inst, "beside.swf", -1, nullptr, box->timeline, 0x80);
    // Beside a level that does not exist yet: the level gets its root, and shows nothing.
    ZovInstanceLoadMovie(p.inst, "level.swf", 4, nullptr, nullptr, 0x80);
    p.steps(1);
    EXPECT_EQ((std::vector<std::string>{"file://beside.swf", "file://level.swf"}), testport::state().loadedUrls);
    EXPECT_EQ(box, p.child(p.root(), 1));
    EXPECT_EQ(2, box->character->id);
    EXPECT_EQ(Red, p.at(25, 20));
    ZovObject *level = p.child(p.root(), ZovLevelDepthBase + 4);
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(nullptr, level->firstChild);
    EXPECT_EQ(White, p.at(5, 5)) << "the loaded bytes are not shown";
}

// Every unload leaves an empty sprite of its own with the unloaded clip's bounds, never a
// character the movie defined under the same id; a copy of one gets its own too.
TEST(LoadMovie, EachUnloadLeavesItsOwnEmptySprite)
{
    testport::reset();
    Actions a = loadInto("a.swf", "box");
    a.pushStr("b.swf").pushStr("big").getUrl2(0x40);
    Player p(a, square(0xFFFC, 5, 0, 255, 0));
    ASSERT_NE(nullptr, p.inst);
    ZovObject *box = p.child(p.root(), 1), *big = p.child(p.root(), 2);
    ASSERT_NE(nullptr, box);
    ASSERT_NE(nullptr, big);
    ZovTimeline *root = ZovInstanceRoot(p.inst);
    const ZovCharacter *own = ZovCharFind(root, 0xFFFC);
    ASSERT_NE(nullptr, own);
    for (ZovObject *o : {box, big}) {
        EXPECT_EQ(ZovCharEmptySpriteId, o->character->id);
        EXPECT_EQ(ZovCharSprite, o->character->type);
        EXPECT_NE(own, o->character) << "the movie's own character is not the empty sprite";
        EXPECT_EQ(nullptr, o->firstChild);
    }
    EXPECT_NE(box->character, big->character);
    const ZovCharacter *boxSprite = ZovCharFind(root, 2), *bigSprite = ZovCharFind(root, 4);
    EXPECT_EQ(0, memcmp(&boxSprite->bounds, &box->character->bounds, sizeof(ZovRect)));
    EXPECT_EQ(0, memcmp(&bigSprite->bounds, &big->character->bounds, sizeof(ZovRect)));
    EXPECT_EQ(White, p.at(25, 20));
    EXPECT_EQ(White, p.at(10, 30));

    // A copy of an empty clip has a character of its own (each goes with its object).
    ZovObject *copy = ZovTimelineDuplicate(box, "copy", 0x4001);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(ZovCharEmptySpriteId, copy->character->id);
    EXPECT_NE(box->character, copy->character);
}

}  // namespace

// Script functions that outlive the movie or the clip they were defined in: their code and
// constant pool stay while they can be called, and one whose clip has gone gives undefined.
namespace {

const char CalledUrl[] = "http://called.example/";

// A function "f" whose body opens CalledUrl, stored as _level0's "g".
Actions definesCalledFunction()
{
    Actions body;
    body.getUrl(CalledUrl, "");
    Actions a;
    a.defineFunction("f", {}, body);
    a.pushStr("_level0:g").pushStr("f").op(ActGetVariable).op(ActSetVariable);
    return a;
}

Actions callsG()
{
    Actions call;
    call.pushInt(0).pushStr("g").op(ActCallFunction).op(ActPop).op(ActStop);
    return call;
}

bool wasCalled()
{
    for (const std::string &s : testport::state().opened)
        if (s.find(CalledUrl) != std::string::npos) return true;
    return false;
}

// Runs the movie for `before` ticks, then `between`, then `after` ticks.
void run(const Bytes &img, int before, void (*between)(ZovInstance *), int after)
{
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    ASSERT_NE(nullptr, inst);
    std::vector<uint16_t> px(40 * 40);
    ZovSetFrameBuffer(inst, 40, 40, 80, 16, px.data());
    ZovStart(inst);
    int now = 1000;
    for (int i = 0; i < before; ++i) ZovHandleEvent(inst, ZovEventTick, 0, now += 1000);
    if (between) between(inst);
    for (int i = 0; i < after; ++i) ZovHandleEvent(inst, ZovEventTick, 0, now += 1000);
    ZovDestroy(inst);
}

// A movie whose clip "inner" has an unload handler that counts into the root's "gone" and writes
// its own name into "who"; with again set, the handler also asks for a movie into that target.
std::string movieWithUnloadHandler(const char *again = nullptr)
{
    Movie m(20, 20, 12 << 8, 5);
    m.add(square(1, 10, 0, 0, 255));
    m.add(defineSprite(2, 1, {showFrame()}));
    m.add(place(1, 1, ""));
    Actions a;
    a.pushStr("_level0:gone").pushStr("_level0:gone").op(ActGetVariable).op(ActIncrement).op(ActSetVariable);
    a.pushStr("_level0:who").pushStr("_name").op(ActGetVariable).op(ActSetVariable);
    if (again) a.pushStr("again.swf").pushStr(again).getUrl2(0x40);
    Place inner;
    inner.depth = 2;
    inner.character = 2;
    inner.name = "inner";
    inner.clipActions = {{4, a.bytes()}};
    m.add(placeObject2(inner));
    m.frame();
    Bytes img = m.image();
    return std::string(img.begin(), img.end());
}

std::string rootVar(ZovInstance *inst, const char *name)
{
    ASContext *ctx = ZovInstanceScript(inst);
    ZovPropNode *n = ASTreeFind(ZovInstanceRoot(inst)->scriptObject->vars, name);
    if (!n) return "<missing>";
    char *t = ASToString(ctx, n->value.payload, n->value.tag);
    std::string r = t ? t : "";
    ZovPortFree(t);
    return r;
}

// A level that goes, removed or replaced, runs the unload handlers of its clips at once, each
// with its own clip, exactly once; a movie loaded into a clip does the same when it is replaced.
// Loads the handlers ask for while their movie goes are refused.
TEST(LoadMovie, UnloadHandlersOfAMovieThatGoesRunAtOnce)
{
    struct Case {
        const char *what, *into, *again;
        int replace;   // 0: remove the level, 1: load another movie into the same target
    } cases[] = {
        {"level removed", "_level2", nullptr, 0},
        {"level replaced", "_level2", nullptr, 1},
        {"level removed, handler loads again", "_level2", "_level2", 0},
        {"movie in a clip replaced", "box", nullptr, 1},
        {"movie in a clip replaced, handler loads again", "box", "_level0.box", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testport::reset();
        testport::state().loadAnswer = 1;
        testport::state().loadData = movieWithUnloadHandler(c.again);
        Player p(loadInto("first.swf", c.into));
        ASSERT_NE(nullptr, p.inst);
        const bool level = c.into[0] == '_';
        ZovObject *holder = level ? p.child(p.root(), ZovLevelDepthBase + 2) : p.child(p.root(), 1);
        ASSERT_NE(nullptr, holder);
        ASSERT_NE(nullptr, p.child(holder, 2)) << "the clip with the handler is there";
        EXPECT_EQ("<missing>", rootVar(p.inst, "gone"));
        testport::state().loadData = loadedMovie();
        if (!c.replace) ZovInstanceRemoveLevel(p.inst, 2);
        else if (level) ZovInstanceLoadMovie(p.inst, "second.swf", 2, nullptr, nullptr, 0);
        else ZovInstanceLoadMovie(p.inst, "second.swf", -1, nullptr, holder->timeline, 0);
        EXPECT_EQ("1", rootVar(p.inst, "gone"));
        EXPECT_EQ("inner", rootVar(p.inst, "who")) << "run with its own clip";
        p.steps(3);
        EXPECT_EQ("1", rootVar(p.inst, "gone")) << "once";
        std::vector<std::string> urls{"file://first.swf"};
        if (c.replace) urls.push_back("file://second.swf");
        EXPECT_EQ(urls, testport::state().loadedUrls) << "the handler's own load is refused";
        holder = level ? p.child(p.root(), ZovLevelDepthBase + 2) : p.child(p.root(), 1);
        if (!c.replace) {
            EXPECT_EQ(nullptr, holder) << "the level is gone";
            EXPECT_EQ(White, p.at(5, 5));
        } else {
            ASSERT_NE(nullptr, holder);
            ASSERT_NE(nullptr, holder->timeline);
            EXPECT_STREQ("file://second.swf", holder->timeline->movieAddress);
            EXPECT_EQ(Blue, level ? p.at(5, 5) : p.at(15, 10)) << "the new movie shows";
        }
    }
}

// A script's load is carried out after its run, among the run's other requests; the unload
// handlers it sets off run then, and their own requests must neither take the place of those
// still waiting nor be freed twice.
TEST(LoadMovie, UnloadHandlersSetOffByAScriptLeaveItsOtherRequestsAlone)
{
    testport::reset();
    testport::state().loadAnswer = 1;
    testport::state().loadData = movieWithUnloadHandler("_level2");
    Player p(loadInto("first.swf", "_level2"));
    ASSERT_NE(nullptr, p.inst);
    ASSERT_NE(nullptr, p.child(p.root(), ZovLevelDepthBase + 2));
    testport::state().loadData = loadedMovie();
    Actions a = loadInto("second.swf", "_level2");
    a.pushStr("third.swf").pushStr("_level3").getUrl2(0x40);
    const Bytes code = a.bytes();
    ASQueueBlock(ZovInstanceScript(p.inst), code.data(), ZovInstanceRoot(p.inst), int(code.size()));
    ASDoAction(ZovInstanceScript(p.inst));
    EXPECT_EQ("1", rootVar(p.inst, "gone"));
    const std::vector<std::string> urls{"file://first.swf", "file://second.swf", "file://third.swf"};
    EXPECT_EQ(urls, testport::state().loadedUrls) << "the handler's load is refused, the script's both done";
    ZovObject *second = p.child(p.root(), ZovLevelDepthBase + 2);
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("file://second.swf", second->timeline->movieAddress);
    EXPECT_NE(nullptr, p.child(p.root(), ZovLevelDepthBase + 3));
}

TEST(ScriptFunctionLifetime, RootFunctionStillRunsAfterALoadIntoLevelZero)
{
    // The root keeps its variables across the load; the old movie's image must stay for g.
    testport::reset();
    testport::state().loadAnswer = 1;
    {
        Movie next(20, 20, 12 << 8, 5);
        next.add(doAction(callsG()));
        next.frame();
        Bytes img = next.image();
        testport::state().loadData = std::string(img.begin(), img.end());
    }
    Actions body;
    body.getUrl(CalledUrl, "");
    Actions a;
    a.defineFunction("g", {}, body);
    a.pushStr("new.swf").pushStr("_level0").getUrl2(0x40);
    a.op(ActStop);
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(doAction(a));
    m.frame();
    run(m.image(), 6, nullptr, 0);
    EXPECT_TRUE(wasCalled());
}

// The root holds g, so the call below is really made.
void rootHasG(ZovInstance *inst)
{
    ASSERT_NE(nullptr, ASFindProperty(ZovInstanceScript(inst), ZovInstanceRoot(inst)->scriptObject, "g"));
}

TEST(ScriptFunctionLifetime, FunctionDefinedByAnOldFunctionKeepsTheOldImage)
{
    // g, from the old root, defines h after the load: h's code lies in the old image even though
    // the root now shows the new movie, and must stay once g is deleted.
    testport::reset();
    testport::state().loadAnswer = 1;
    {
        Actions a;
        a.pushInt(0).pushStr("g").op(ActCallFunction).op(ActPop);
        a.pushStr("g").op(0x3B);   // Delete2
        a.pushInt(0).pushStr("h2").op(ActCallFunction).op(ActPop).op(ActStop);
        Movie next(20, 20, 12 << 8, 5);
        next.add(doAction(a));
        next.frame();
        Bytes img = next.image();
        testport::state().loadData = std::string(img.begin(), img.end());
    }
    Actions h;
    h.getUrl(CalledUrl, "");
    Actions g;
    g.defineFunction("h", {}, h);
    g.pushStr("_level0:h2").pushStr("h").op(ActGetVariable).op(ActSetVariable);
    Actions a;
    a.defineFunction("g", {}, g);
    a.pushStr("new.swf").pushStr("_level0").getUrl2(0x40);
    a.op(ActStop);
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(doAction(a));
    m.frame();
    run(m.image(), 6, nullptr, 0);
    EXPECT_TRUE(wasCalled());
}

void removeLevelOne(ZovInstance *inst)
{
    rootHasG(inst);
    ASSERT_NE(nullptr, ZovTimelineFindLevel(ZovInstanceDisplay(inst), ZovInstanceRoot(inst), 1));
    ZovInstanceRemoveLevel(inst, 1);
    ASSERT_EQ(nullptr, ZovTimelineFindLevel(ZovInstanceDisplay(inst), ZovInstanceRoot(inst), 1));
}

TEST(ScriptFunctionLifetime, FunctionOfARemovedLevelGivesUndefined)
{
    testport::reset();
    testport::state().loadAnswer = 1;
    {
        Movie lv(20, 20, 12 << 8, 5);
        lv.add(doAction(definesCalledFunction().op(ActStop)));
        lv.frame();
        Bytes img = lv.image();
        testport::state().loadData = std::string(img.begin(), img.end());
    }
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(doAction(loadInto("lvl.swf", "_level1")));
    m.frame();
    for (int i = 0; i < 4; ++i) m.frame();
    m.add(doAction(callsG()));
    m.frame();
    run(m.image(), 2, removeLevelOne, 8);
    EXPECT_FALSE(wasCalled());
}

TEST(ScriptFunctionLifetime, FunctionOfASpriteRemovedByRemoveObject2GivesUndefined)
{
    testport::reset();
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(defineSprite(2, 1, {doAction(definesCalledFunction().op(ActStop)), showFrame()}));
    m.add(place(2, 1, "s"));
    m.frame();
    m.frame();
    m.add(removeObject2(1));
    m.frame();
    for (int i = 0; i < 3; ++i) m.frame();
    m.add(doAction(callsG()));
    m.frame();
    run(m.image(), 4, rootHasG, 6);
    EXPECT_FALSE(wasCalled());
}

TEST(ScriptFunctionLifetime, FunctionKeepsThePoolItWasDefinedUnder)
{
    // A later ConstantPool replaces the block queue's pool; g still reads its own.
    testport::reset();
    Actions body;
    body.pushConst(0).pushStr("").getUrl2(0);
    Actions first;
    first.constantPool({CalledUrl});
    first.defineFunction("g", {}, body);
    Actions second;
    second.constantPool({"http://other.example/"});
    second.pushInt(0).pushStr("g").op(ActCallFunction).op(ActPop).op(ActStop);
    Movie m(40, 40, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(doAction(first));
    m.frame();
    m.add(doAction(second));
    m.frame();
    run(m.image(), 4, nullptr, 0);
    EXPECT_TRUE(wasCalled());
}

}  // namespace
