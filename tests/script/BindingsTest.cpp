// What the scripts see of the native side: module "base", the SDK bridge, the Native
// helpers of our own scripts.
#include "ScriptTestSupport.h"

#include <fstream>
#include <sstream>

#include "engine/core/Event.h"
#include "framework/ProtocolAndroid.h"

using scripttest::ScriptTest;

namespace {

// Runs small Lua snippets through eval() and compares the string they return, then checks the C++
// objects, files or events the snippet should have touched. Calls go both ways: scripts call the
// bindings, and C++ calls back into handlers that scripts registered. Several tests keep results
// in Lua globals such as crash, ticks and reported, which a later eval() in the same test reads,
// so the order of the evals matters. SetUp() registers the bindings on top of the base fixture
// before each test body.
class BindingsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        scriptstartup::registerBindings();
    }
};

TEST_F(BindingsTest, AppInformationFieldsAndValues) {
    AppInformation* info = AppInformation::getInstance();
    // The values are joined without separators: 'qihoo', mode 3, false, then the constants 4, 3
    // and 3 give "qihoo3false433".
    EXPECT_EQ(eval("local ai = AppInformation:getInstance(); return ai.app_channel_name .. ai.mode .. "
                   "tostring(ai.need_decrypt) .. ai.PC_LOG_ERROR .. ai.APP_NETWORK_3G .. ai.APP_RELEASE_MODE"),
              "qihoo3false433");
    // Writes from the script must land in the instance that info points to, which the C++ checks
    // below read directly.
    EXPECT_EQ(eval("local ai = AppInformation:getInstance(); ai.need_decrypt = true; ai.mode = 2; "
                   "ai.app_build_id = 'b7'; return 'ok'"),
              "ok");
    EXPECT_TRUE(info->need_decrypt);
    EXPECT_EQ(info->mode, 2);
    EXPECT_EQ(info->app_build_id, "b7");
    // getValue is called once with a dot and once with a colon, and both forms must work. An
    // absent key gives an empty string, not nil, since joining nil would raise an error: "v" + "|"
    // + "" + "|" is "v||".
    EXPECT_EQ(eval("AppInformation:setValue('k', 'v'); return AppInformation.getValue('k') .. '|' .. "
                   "AppInformation:getValue('absent') .. '|'"),
              "v||");
    // eval() hands back the error text of a failing snippet, so these look for part of the
    // message. Writing an unknown field is an error, while reading one gives nil.
    EXPECT_NE(eval("AppInformation.scriptPath = '/x'").find("read-only"), std::string::npos);
    EXPECT_NE(eval("AppInformation.no_such_field = 1").find("no field"), std::string::npos);
    EXPECT_EQ(eval("return tostring(AppInformation.no_such_field)"), "nil");
    // "0" is the result for success; both levels, sub and dir, must exist afterwards.
    EXPECT_EQ(eval("return tostring(AppInformation:createDirectoryIfNotExits('" + dataDir() + "sub/dir'))"), "0");
    EXPECT_TRUE(std::filesystem::is_directory(dataDir() + "sub/dir"));
}

TEST_F(BindingsTest, FileLoggerWritesLines) {
    std::string path = dataDir() + "script.log";
    EXPECT_EQ(eval("local l = PCFileLogger:new('" + path +
                   "'); l:emit(2, 'hello'); l:emit(4, 'bad'); "
                   "return l:getFileName()"),
              path);
    // A logger of the app information is borrowed: collecting the script's handle leaves it.
    EXPECT_EQ(eval("local l = AppInformation:getFileLogger('scriptside'); l:emit(3, 'warned'); l = nil; "
                   "collectgarbage(); collectgarbage(); "
                   "AppInformation:getFileLogger('scriptside'):emit(3, 'again'); return 'ok'"),
              "ok");
    // The line to find is 'again', written after the collection; 'warned' would be there even if
    // the logger had died with its handle. The logger is still open here, so its lines must reach
    // the disk without a close.
    std::ifstream side(dataDir() + "scriptside.log");
    std::stringstream sideText;
    sideText << side.rdbuf();
    EXPECT_NE(sideText.str().find("][WARNING]again\n"), std::string::npos) << sideText.str();
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    EXPECT_NE(text.find("][INFO]hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find("][ERROR]bad\n"), std::string::npos) << text;
}

TEST_F(BindingsTest, SdkHandlersAreCalledWithTheirData) {
    ASSERT_EQ(
        eval("crash = {}; local sdk = PluginManager:getInstance():loadPlugin(); "
             "sdk:registerScriptHandlers('handleCrash', function(t) crash[#crash + 1] = 'first ' .. t end); "
             "sdk:registerScriptHandlers('handleCrash', function(t) crash[#crash + 1] = 'second ' .. t end); "
             "sdk:registerScriptHandlers('onPay', function(p) crash[#crash + 1] = p.functionName .. p.amount end); "
             "return 'ok'"),
        "ok");
    // The Java entry point is called as a plain C++ function, with no virtual machine involved.
    Java_com_platform_main_sdk_base_InterfaceAndroid_handleCrash("boom");
    engine::ValueMap params;
    // functionName both selects the handler and arrives in its table, so the handler appends
    // "onPay" .. 6.
    params["functionName"] = engine::Value("onPay");
    params["amount"] = engine::Value(6);
    ProtocolAndroid::shareProtocolAndroid()->receiveCallBack(engine::Value(params));
    EXPECT_EQ(eval("return table.concat(crash, ',')"), "second boom,onPay6")
        << "a second registration replaces the first";
    EXPECT_EQ(eval("return tostring(InterfaceProtocol:isLogin())"), "false");
}

TEST_F(BindingsTest, NativeJsonRoundTrip) {
    // The encoder's rules: keys come out sorted; an empty table is an object unless it carries the
    // Native.ARRAY metatable; a table with holes, such as keys 1 and 3, becomes an object with
    // string keys; NaN becomes null; 2^53 is written as a whole number; a table that contains
    // itself must still end in some text. A decoded '[]' has to stay an array when encoded again,
    // and broken input gives nil and an error rather than raising.
    struct Case {
        const char* code;
        const char* json;
    } cases[] = {
        {"return Native.jsonEncode({ b = 1, a = { 1, 2 }, e = setmetatable({}, Native.ARRAY), o = {} })",
         "{\"a\":[1,2],\"b\":1,\"e\":[],\"o\":{}}"},
        {"return Native.jsonEncode({ s = 'q\"\\\\\\n\\1', n = Native.NULL, f = 0.5, big = 2^53 })",
         "{\"big\":9007199254740992,\"f\":0.5,\"n\":null,\"s\":\"q\\\"\\\\\\n\\u0001\"}"},
        {"return Native.jsonEncode({ [1] = 'a', [3] = 'c' })", "{\"1\":\"a\",\"3\":\"c\"}"},
        {"return Native.jsonEncode(0/0)", "null"},
        {"local t = {}; t.t = t; return #Native.jsonEncode(t) > 0 and 'cut' or ''", "cut"},
        {"local v = Native.jsonDecode('{\"a\":[1,{\"b\":null}],\"c\":\"\\\\u4e2d\"}'); "
         "return Native.jsonEncode(v)",
         "{\"a\":[1,{\"b\":null}],\"c\":\"中\"}"},
        {"local v = Native.jsonDecode('[]'); return Native.jsonEncode(v)", "[]"},
        {"local v, err = Native.jsonDecode('{broken'); return tostring(v) .. (err and ' err' or '')", "nil err"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.json) << c.code;
}

TEST_F(BindingsTest, EventsAndFrames) {
    std::vector<std::string> got;
    engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        "EVT_TEST", [&](engine::EventCustom* e) { got.push_back(e->getDataString()); });
    EXPECT_EQ(eval("Native.dispatchEvent('EVT_TEST', '{\"s\":\"OK\"}'); return 'ok'"), "ok");
    // The event is delivered inside dispatchEvent, so it is here as soon as eval() returns, with
    // its JSON text unchanged.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "{\"s\":\"OK\"}");

    // The counter goes up before the error is raised, so the failing second frame is counted too:
    // three iterations give 3.
    ASSERT_EQ(eval("ticks = 0; Native.setFrameHandler(function(dt) ticks = ticks + 1; "
                   "if ticks == 2 then error('one bad frame') end end); return 'ok'"),
              "ok");
    captureLogs();
    for (int i = 0; i < 3; ++i) engine::Director::getInstance()->mainLoopIteration(1.0f / 60.0f);
    EXPECT_EQ(eval("return tostring(ticks)"), "3") << "an error in one frame does not stop the next";
    EXPECT_TRUE(logs.contains("one bad frame"));
    // After the handler is set to nil, one more iteration must leave the count at 3.
    ASSERT_EQ(eval("Native.setFrameHandler(nil); return 'ok'"), "ok");
    engine::Director::getInstance()->mainLoopIteration(1.0f / 60.0f);
    EXPECT_EQ(eval("return tostring(ticks)"), "3");
}

TEST_F(BindingsTest, ScriptErrorsReachTheScriptsOwnHook) {
    AppInformation::getInstance()->catch_lua_error_in_c = false;
    // The hook stores its entry before it fails, so the length of reported tells how often it was
    // entered, even though each entry ends in an error.
    ASSERT_EQ(eval("reported = {}; function PCLogLuaError(f, line, msg) "
                   "  reported[#reported + 1] = f .. '@' .. line .. ':' .. msg; error('the hook fails too') end "
                   "function explode() local t = nil; return t.x end "
                   "LuaBridge:getInstance():registerLuaHandler(function() explode() end) return 'ok'"),
              "ok");
    captureLogs();
    // A handler that raises still gives the native caller a string, not an exception.
    EXPECT_EQ(LuaBridge::getInstance()->callFunc("m", "f"), "empty result");
    EXPECT_EQ(eval("return tostring(#reported)"), "1") << "an error inside the hook is not reported again";
    std::string line = eval("return reported[1]");
    EXPECT_EQ(line.rfind("explode@1:", 0), 0u) << line;
    EXPECT_NE(line.find("attempt to index"), std::string::npos) << line;
}

}  // namespace
