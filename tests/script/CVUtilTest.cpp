/*
 * Exercises the CVUtil helpers from C++ and then, in the last test, through the Lua bindings that
 * registerBindings() installs. The C++ tests cover packing two halves into one int, sorting a
 * query, splitting text, and turning Ref containers into script values and back. Converted trees
 * are mostly compared as JSON or log text, so one string checks nesting, types and order together.
 * CVUtil holds state between calls, which the fixture clears after each test. Tests that build
 * containers empty the autorelease pool as their last step.
 */
#include "ScriptTestSupport.h"

#include <climits>

#include "bridge/CVUtil.h"
#include "bridge/LuaContainers.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/script/RefContainers.h"

using engine::Value;
using scripttest::ScriptTest;

namespace {

class CVUtilTest : public ScriptTest {
protected:
    // CVUtil is reset before the base fixture is taken down; otherwise a value set in one test,
    // such as the guide state or the synced time, could reach the next.
    void TearDown() override {
        CVUtil::resetForTests();
        ScriptTest::TearDown();
    }
};

// The upper half is signed and the lower half unsigned, hence the different ranges. A low value
// with its top bit set, such as 0x8000, must neither come back negative nor change the upper half.
TEST_F(CVUtilTest, MergeAndCutInt32RoundTrip) {
    const int highs[] = {0, 1, -1, 255, 32767, -32768, -12345};
    const int lows[] = {0, 1, 255, 0x8000, 65535};
    for (int a : highs)
        for (int b : lows) {
            std::vector<int> parts = CVUtil::cutInt32(CVUtil::mergeInt32(a, b));
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(parts[0], a) << a << "," << b;
            EXPECT_EQ(parts[1], b) << a << "," << b;
        }
    // 1 * 65536 + 2 = 65538, so the first argument takes the upper 16 bits.
    EXPECT_EQ(CVUtil::mergeInt32(1, 2), 65538);
    EXPECT_EQ(CVUtil::mergeInt32(-1, 0), static_cast<int>(0xFFFF0000u));
}

// The text after '?' is cut at '&', the pieces are sorted, and they are joined with nothing
// between: b=2 and a=1 give a=1b=2.
TEST_F(CVUtilTest, SortUrlString) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h/p?b=2&a=1", "a=1b=2"},
        {"/api?z=1&a=9&m=5", "a=9m=5z=1"},
        {"x?ab=1&a=2", "a=2ab=1"},              // a prefix sorts before the longer text
        {"x?\xC3\xA9=1&z=1", "\xC3\xA9=1z=1"},  // signed bytes: 0xC3 < 'z'
        {"x?only=1", "only=1"},
        {"no-query", "no-query"},  // fewer than two parts: the input back
        {"?a=1&b=2", "?a=1&b=2"},  // empty part before '?'
        {"path?", "path?"},        // empty query
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CVUtil::sortUrlString(c.in), c.out) << c.in;
}

// The separator counts as one whole string. Empty pieces are kept at the front, in the middle and
// at the end, but an empty text gives no piece at all.
TEST_F(CVUtilTest, Split) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* sep;
        V out;
    } cases[] = {
        {"a,b,c", ",", V{"a", "b", "c"}},
        {"a::b::", "::", V{"a", "b", ""}},
        {",a", ",", V{"", "a"}},
        {"a,,b", ",", V{"a", "", "b"}},
        {"abc", ",", V{"abc"}},
        {"abc", "", V{"abc"}},
        {"", ",", V{}},
    };
    for (const Case& c : cases) EXPECT_EQ(CVUtil::split(c.text, c.sep), c.out) << c.text << " / " << c.sep;

    engine::RefArray* arr = CVUtil::cutString("x|y", "|");
    ASSERT_EQ(arr->count(), 2);
    EXPECT_EQ(static_cast<engine::RefString*>(arr->objectAtIndex(1))->getString(), "y");
}

TEST_F(CVUtilTest, ContainersToScriptValues) {
    auto* inner = engine::RefArray::create();
    inner->addObject(engine::RefInteger::create(3));
    inner->addObject(engine::RefString::create("s"));
    inner->addObject(nullptr);  // the walk stops here
    // Placed behind the null as proof: 99 must be missing from "list" in the JSON below.
    inner->addObject(engine::RefInteger::create(99));
    auto* dict = engine::RefDictionary::create();
    dict->setObject(inner, "list");
    dict->setObject(engine::RefBool::create(true), "flag");
    // 1.5 and 2.25 are exact in binary, so a pass through float leaves their digits unchanged.
    dict->setObject(engine::RefFloat::create(1.5f), "f");
    dict->setObject(engine::RefDouble::create(2.25), "d");
    dict->setObject(engine::RefPoint::create(engine::Vec2(1, 2)), "p");
    // Keys come out in sorted order, not in the order they were set. A point has no script form
    // here and gives the same "NULL" text as a null object.
    EXPECT_EQ(CVUtil::transformCCObjectToLua(dict).toJson(),
              "{\"d\":2.25,\"f\":1.5,\"flag\":true,\"list\":[3,\"s\"],\"p\":\"NULL\"}");
    EXPECT_EQ(CVUtil::transformCCObjectToLua(nullptr).toJson(), "\"NULL\"");
    Value dbl = CVUtil::transformCCObjectToLua(engine::RefDouble::create(0.5));
    EXPECT_EQ(dbl.getType(), Value::Type::FLOAT) << "a double becomes a float";
    // The test holds raw pointers and retains none of them, so the pool is emptied only after
    // their last use.
    engine::AutoreleasePool::getInstance()->clear();
}

TEST_F(CVUtilTest, ScriptValuesToContainers) {
    engine::ValueMap m;
    m["n"] = Value(4);
    m["x"] = Value(0.25);
    m["t"] = Value("txt");
    m["b"] = Value(false);
    m["v"] = Value(engine::ValueVector{Value(1), Value(engine::ValueMap{{"k", Value("deep")}})});
    // Six keys go in and five come out, because this one is left out of the dictionary.
    m["none"] = Value();
    engine::Ref* obj = CVUtil::transformLuaToCCObject(Value(m));
    auto* d = dynamic_cast<engine::RefDictionary*>(obj);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->count(), 5) << "a null value gives no object";
    EXPECT_EQ(dynamic_cast<engine::RefInteger*>(d->objectForKey("n"))->getValue(), 4);
    EXPECT_FLOAT_EQ(dynamic_cast<engine::RefFloat*>(d->objectForKey("x"))->getValue(), 0.25f);
    EXPECT_EQ(dynamic_cast<engine::RefString*>(d->objectForKey("t"))->getString(), "txt");
    EXPECT_FALSE(dynamic_cast<engine::RefBool*>(d->objectForKey("b"))->getValue());
    auto* v = dynamic_cast<engine::RefArray*>(d->objectForKey("v"));
    ASSERT_NE(v, nullptr);
    auto* deep = dynamic_cast<engine::RefDictionary*>(v->objectAtIndex(1));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(dynamic_cast<engine::RefString*>(deep->objectForKey("k"))->getString(), "deep");
    EXPECT_EQ(CVUtil::transformLuaToCCObject(Value()), nullptr);
    // And back again gives the same value.
    engine::ValueMap expected = m;
    // The null entry was lost on the way in, so it leaves the expectation too. 0.25 survives the
    // float step exactly, which lets the two texts match.
    expected.erase("none");
    EXPECT_EQ(CVUtil::transformCCObjectToLua(obj).toJson(), Value(expected).toJson());
    engine::AutoreleasePool::getInstance()->clear();
}

// Here a null element does not end the walk: it prints its own line and the next element follows.
// A RefBool has no log text and prints as an unknown type.
TEST_F(CVUtilTest, DescriptionForLogs) {
    auto* arr = engine::RefArray::create();
    arr->addObject(engine::RefInteger::create(7));
    arr->addObject(nullptr);
    arr->addObject(engine::RefBool::create(true));
    auto* dict = engine::RefDictionary::create();
    dict->setObject(arr, "a");
    dict->setObject(engine::RefString::create("hi"), "s");
    EXPECT_EQ(CVUtil::description(dict, 0),
              "dictionary{\n"
              "  \"a\" : array[ \n"
              "    7\n"
              "     get obj error\n"
              "    unKnow type\n"
              "  ]\n"
              "  \"s\" : \"hi\"\n"
              "}");
    auto* pts = engine::RefPointArray::create();
    pts->addControlPoint(engine::Vec2(1, 2.5f));
    EXPECT_EQ(CVUtil::description(pts, 0), "point array[ \n  (1, 2.5)\n]");
    engine::AutoreleasePool::getInstance()->clear();
}

TEST_F(CVUtilTest, ScriptSideBindings) {
    scriptstartup::registerBindings();
    EXPECT_EQ(eval("local t = CVUtil.cutInt32(CVUtil.mergeInt32(-3, 40000)); return t[1] .. ',' .. t[2]"), "-3,40000");
    // The low 32 bits of 2^40 are all zero, so only the 1 remains after merging. The result for
    // 1e300 is not compared; that call only has to return without an error.
    EXPECT_EQ(
        eval("local t = CVUtil.cutInt32(0/0); local u = CVUtil.cutInt32(1e300); return t[1] .. ',' .. t[2] .. ' ' .. "
             "tostring(CVUtil.mergeInt32(2^40, 1))"),
        "0,0 1")
        << "numbers past 32 bits keep their low bits; NaN reads as 0";
    EXPECT_EQ(eval("return table.concat(CVUtil.split('a;b;;c', ';'), '|')"), "a|b||c");
    EXPECT_EQ(eval("return CVUtil.sortUrlString('u?b=2&a=1')"), "a=1b=2");
    EXPECT_EQ(eval("return tostring(CVUtil.getPlatform() == CVPlatform.kCVPlatformAndroid)"), "true");
    EXPECT_EQ(eval("return tostring(CVUtil.getCVOnlineType())"), "3");
    EXPECT_EQ(eval("CVUtil.setGuideState(true); return tostring(CVUtil.getGuideState())"), "true");
    // The time passed in is 100 seconds behind the local clock, and syncTime answers local minus
    // given, so 100. getSvrTimeInterval then answers a time, not a difference; one second is
    // allowed for a clock tick between the calls.
    EXPECT_EQ(eval("local d = CVUtil.syncTime(os.time() - 100); return tostring(d == 100 and "
                   "math.abs(CVUtil.getSvrTimeInterval() - (os.time() - 100)) <= 1)"),
              "true");
    // Lua table → containers → Lua table, and the usertype check.
    EXPECT_EQ(eval("local o = CVUtil.transformLuaToCCObject({ a = { 1, 2 }, b = 'x' }); "
                   "local back = CVUtil.transformCCObjectToLua(o); "
                   "return tostring(CVUtil.checkType(o, 'RefDictionary')) .. tostring(CVUtil.checkType(o, 'RefArray')) "
                   ".. back.a[2] .. back.b .. o:count() .. o:objectForKey('b'):getCString()"),
              "truefalse2x2x");
    // objectAtIndex counts from 0 in Lua as well, while the tables from split and cutInt32 count
    // from 1. Index 2 is therefore the third piece.
    EXPECT_EQ(eval("local a = CVUtil.cutString('p-q-r', '-'); return a:count() .. a:objectAtIndex(2):getCString()"),
              "3r");
    EXPECT_EQ(eval("return CVUtil.description(CVUtil.transformLuaToCCObject({ 5 }))"), "array[ \n  5\n]");
    // Lua's nil comes back as the text "NULL" and not as nil, so a script has to compare with that
    // text.
    EXPECT_EQ(eval("return tostring(CVUtil.transformCCObjectToLua(nil))"), "NULL");
    EXPECT_EQ(eval("return SDKUtil.md5sum('abc')"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(eval("return CVUtil.getLuaOrigPackagePath() == package.path and 'same' or 'changed'"), "changed")
        << "the original path is read before the scripts' folder is added";
}

}  // namespace
