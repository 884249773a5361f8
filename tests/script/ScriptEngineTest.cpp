/*
 * Checks the traffic between C++ and Lua: running code, holding Lua functions as integer handlers,
 * converting values both ways and finding modules. The engine is a singleton, which the fixture
 * shuts down before and after each test. Arguments and results travel over the Lua stack, so the
 * error and handler tests compare lua_gettop to catch leftovers.
 */
#include "ScriptTestSupport.h"

#include "engine/base/Value.h"

using engine::ScriptEngine;
using engine::Value;
using scripttest::ScriptTest;

namespace {

class ScriptEngineTest : public ScriptTest {};

TEST_F(ScriptEngineTest, ErrorsAreCaughtAndTheStateStaysUsable) {
    ScriptEngine* se = ScriptEngine::getInstance();
    captureLogs();
    int top = lua_gettop(L());
    // The doubled = fails at compile time, the nil index below only when run; both must give 1 and
    // fill the last error.
    EXPECT_EQ(se->executeString("local x = = 1"), 1);
    EXPECT_NE(se->getLastError().find("unexpected symbol"), std::string::npos) << se->getLastError();
    EXPECT_EQ(se->executeString("local t = nil; return t.field", "=boom"), 1);
    EXPECT_NE(se->getLastError().find("attempt to index"), std::string::npos);
    EXPECT_NE(se->getLastError().find("stack traceback"), std::string::npos);
    EXPECT_EQ(lua_gettop(L()), top);
    EXPECT_TRUE(logs.contains("attempt to index"));
    EXPECT_EQ(se->executeString("answer = 42"), 0);
    EXPECT_TRUE(se->getLastError().empty());
    EXPECT_EQ(eval("return tostring(answer)"), "42");
    EXPECT_EQ(se->executeScriptFile(dir() + "missing.lua"), 1);
}

TEST_F(ScriptEngineTest, HandlersCallAndRelease) {
    ScriptEngine* se = ScriptEngine::getInstance();
    lua_State* s = L();
    lua_pushinteger(s, 5);
    // 0 stands for failure, so a real handler is checked to be above 0 further down. Popping the
    // value is left to the caller of reference.
    EXPECT_EQ(se->reference(-1), 0) << "only functions can be referenced";
    lua_pop(s, 1);

    ASSERT_EQ(se->executeString("function twice(x) return x * 2, 'extra' end"), 0);
    lua_getglobal(s, "twice");
    int h = se->reference(-1);
    lua_pop(s, 1);
    ASSERT_GT(h, 0);

    lua_pushnumber(s, 21);
    double got = 0;
    // The pushed 21 is the one argument, and one result is asked for. twice returns 42 and
    // 'extra', of which only the first is kept, so -1 is 42. With both kept, -1 would be 'extra'
    // and lua_tonumber would give 0.
    EXPECT_EQ(se->executeFunctionByHandler(h, 1, 1,
                                           [&](lua_State* S, int n) {
                                               EXPECT_EQ(n, 1);
                                               got = lua_tonumber(S, -1);
                                           }),
              0);
    EXPECT_EQ(got, 42);

    // A raising handler is reported, not thrown, and leaves the stack as it was.
    ASSERT_EQ(se->executeString("function bad() error('nope') end"), 0);
    lua_getglobal(s, "bad");
    int hb = se->reference(-1);
    lua_pop(s, 1);
    int top = lua_gettop(s);
    captureLogs();
    EXPECT_EQ(se->executeFunctionByHandler(hb, 0), 1);
    EXPECT_EQ(lua_gettop(s), top);

    se->release(h);
    EXPECT_FALSE(se->hasHandler(h));
    // The argument is pushed although the call must fail: it has to be removed even then, or the
    // stack would end one above top.
    lua_pushnumber(s, 1);
    EXPECT_EQ(se->executeFunctionByHandler(h, 1), 1) << "a released handler cannot be called";
    EXPECT_EQ(lua_gettop(s), top);
    se->release(h);  // twice: ignored
}

// Each snippet's single result is compared as JSON text. 2^40 goes past 32 bits and must still
// print as a whole number. Lua walks table keys in no fixed order, so an exact match needs output
// with a steady key order, here a sorted one.
TEST_F(ScriptEngineTest, ValuesReadFromScripts) {
    struct Case {
        const char* code;
        const char* json;
    } cases[] = {
        {"return 7", "7"},
        {"return 1.5", "1.5"},
        {"return 2^40", "1099511627776"},
        {"return 'a\"b'", "\"a\\\"b\""},
        {"return true", "true"},
        {"return nil", "null"},
        {"return {3, 'x', false}", "[3,\"x\",false]"},
        {"return {a = 1, b = {c = {1, 2}}}", "{\"a\":1,\"b\":{\"c\":[1,2]}}"},
        // holes and mixed keys are not arrays: keys become text
        {"return {[1] = 'one', [3] = 'three'}", "{\"1\":\"one\",\"3\":\"three\"}"},
        {"return {1, 2, x = 3}", "{\"1\":1,\"2\":2,\"x\":3}"},
        {"return {f = print, n = 1}", "{\"f\":null,\"n\":1}"},
    };
    lua_State* s = L();
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_loadstring(s, c.code), 0);
        ASSERT_EQ(lua_pcall(s, 0, 1, 0), 0);
        EXPECT_EQ(ScriptEngine::toValue(s, -1).toJson(), c.json) << c.code;
        lua_pop(s, 1);
    }
    // A table holding itself is cut at the depth limit instead of recursing for ever.
    ASSERT_EQ(luaL_loadstring(s, "local t = {}; t.self = t; return t"), 0);
    ASSERT_EQ(lua_pcall(s, 0, 1, 0), 0);
    Value v = ScriptEngine::toValue(s, -1);
    lua_pop(s, 1);
    EXPECT_EQ(v.getType(), Value::Type::MAP);
}

TEST_F(ScriptEngineTest, ValuesPushedToScripts) {
    engine::ValueMap inner;
    inner["list"] = Value(engine::ValueVector{Value(1), Value("two"), Value(3.25)});
    inner["flag"] = Value(true);
    engine::ValueMap outer;
    outer["inner"] = Value(inner);
    outer["none"] = Value();
    ScriptEngine* se = ScriptEngine::getInstance();
    se->pushValue(Value(outer));
    lua_setglobal(L(), "pushed");
    EXPECT_EQ(eval("return string.format('%s|%s|%s|%s|%s', pushed.inner.list[1], pushed.inner.list[2], "
                   "pushed.inner.list[3], tostring(pushed.inner.flag), tostring(pushed.none))"),
              "1|two|3.25|true|nil");
    EXPECT_EQ(eval("return tostring(#pushed.inner.list)"), "3");
}

// Follows the searcher contract of require: a returned function means the module is found, and
// require calls it to get the table; returning nothing sends require on to the next searcher. The
// chunk is compiled here but not run.
int virtualLoader(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    if (name != "virtual.mod") return 0;
    luaL_loadstring(L, "return { from = 'loader' }");
    return 1;
}

TEST_F(ScriptEngineTest, AddedLoaderIsAskedBeforeThePath) {
    ScriptEngine* se = ScriptEngine::getInstance();
    // require turns the dot into a directory separator, so this file would also satisfy
    // 'virtual.mod'; getting 'loader' proves the order. 'other' is declined by the loader and
    // falls through to the path.
    scripttest::writeFile(dir() + "virtual/mod.lua", "return { from = 'path' }");
    scripttest::writeFile(dir() + "other.lua", "return { from = 'path' }");
    se->addSearchPath(dir());
    se->addLuaLoader(virtualLoader);
    EXPECT_EQ(eval("return require('virtual.mod').from"), "loader");
    EXPECT_EQ(eval("return require('other').from"), "path");
    // Searching backwards from position 0 can match only at the beginning, so this demands that
    // the added directory comes first.
    EXPECT_EQ(se->getPackagePath().rfind(dir() + "?.lua;", 0), 0u);
}

}  // namespace
