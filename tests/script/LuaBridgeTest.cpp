/*
 * Checks the way from C++ through LuaBridge into a script function and back as text. A script
 * hands over one function with registerLuaHandler; callFunc then passes it the module name, the
 * function name and the arguments, and the tests compare the string that returns. The bindings
 * have to be registered before a script can reach the bridge, and a handler has to be set before
 * callFunc gives anything but its fixed error text. Registering again replaces the handler.
 */
#include "ScriptTestSupport.h"

#include "engine/base/Value.h"

using engine::Value;
using scripttest::ScriptTest;

namespace {

class LuaBridgeTest : public ScriptTest {};

TEST_F(LuaBridgeTest, CallFuncBeforeAndAfterRegistration) {
    LuaBridge* bridge = LuaBridge::getInstance();
    EXPECT_EQ(bridge->callFunc("logic.Player", "getName"), "error: script handler not set");
    // The bindings only let scripts see the bridge; they set no handler, so the next call gets the
    // same error text.
    scriptstartup::registerBindings();
    EXPECT_EQ(bridge->callFunc("logic.Player", "getName", {Value("x")}), "error: script handler not set");

    // The handler echoes its input, so one string shows both names, the argument count and each
    // conversion. Some function names select another kind of result instead.
    ASSERT_EQ(eval("LuaBridge:getInstance():registerLuaHandler(function(m, f, ...) "
                   "  local args = { ... } "
                   "  if f == 'nothing' then return nil end "
                   "  if f == 'table' then return {} end "
                   "  if f == 'fail' then error('handler failed') end "
                   "  if f == 'number' then return 12.5 end "
                   "  local parts = { m, f, select('#', ...) } "
                   "  for _, a in ipairs(args) do parts[#parts + 1] = type(a) == 'table' and ('{' .. (a.k or '') .. "
                   "'}') or tostring(a) end "
                   "  return table.concat(parts, '|') "
                   "end) return 'ok'"),
              "ok");
    EXPECT_EQ(bridge->callFunc("logic.Level", "recordNewScore", {Value("level2"), Value(1200)}),
              "logic.Level|recordNewScore|2|level2|1200");
    EXPECT_EQ(bridge->callFunc("m", "f"), "m|f|0");
    EXPECT_EQ(bridge->callFunc("m", "f", {Value(engine::ValueMap{{"k", Value("v")}}), Value(true), Value(0.5)}),
              "m|f|3|{v}|true|0.5");
    EXPECT_EQ(bridge->callFunc("m", "number"), "12.5");
    EXPECT_EQ(bridge->callFunc("m", "nothing"), "empty result");
    EXPECT_EQ(bridge->callFunc("m", "table"), "empty result");
    captureLogs();
    // Equal stack tops before and after show that a failing handler leaves nothing on the Lua
    // stack.
    int top = lua_gettop(L());
    EXPECT_EQ(bridge->callFunc("m", "fail"), "empty result");
    EXPECT_EQ(lua_gettop(L()), top);
    EXPECT_TRUE(logs.contains("handler failed"));
}

TEST_F(LuaBridgeTest, HandlerRegisteredFromACoroutine) {
    scriptstartup::registerBindings();
    // The coroutine has its own Lua stack with three locals on it, so the binding must take the
    // function from the calling thread, not from the main one.
    ASSERT_EQ(eval("local co = coroutine.create(function() "
                   "  local pad1, pad2, pad3 = 1, 2, 3 "
                   "  LuaBridge:getInstance():registerLuaHandler(function(m, f) return 'co:' .. f end) "
                   "  coroutine.yield() end) "
                   "coroutine.resume(co) return 'ok'"),
              "ok");
    EXPECT_EQ(LuaBridge::getInstance()->callFunc("m", "fn"), "co:fn");
}

TEST_F(LuaBridgeTest, RegisteringAgainReleasesTheOldHandler) {
    scriptstartup::registerBindings();
    LuaBridge* bridge = LuaBridge::getInstance();
    ASSERT_EQ(eval("LuaBridge:getInstance():registerLuaHandler(function() return 'first' end) return 'ok'"), "ok");
    // Read before the second registration, because getLuaHandler gives the current id afterwards.
    int first = bridge->getLuaHandler();
    EXPECT_EQ(bridge->callFunc("a", "b"), "first");
    ASSERT_EQ(eval("LuaBridge.getInstance():registerLuaHandler(function() return 'second' end) return 'ok'"), "ok");
    EXPECT_EQ(bridge->callFunc("a", "b"), "second");
    EXPECT_FALSE(engine::ScriptEngine::getInstance()->hasHandler(first));
    ASSERT_EQ(eval("LuaBridge:getInstance():unregisterLuaHandler() return 'ok'"), "ok");
    EXPECT_EQ(bridge->getLuaHandler(), 0);
    EXPECT_EQ(bridge->callFunc("a", "b"), "error: script handler not set");
}

}  // namespace
