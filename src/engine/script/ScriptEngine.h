// The engine's script engine: one LuaJIT state (Lua 5.1 interface) for the whole process.
//
// Owns the state, the module loaders added to `package.loaders`, the script search path,
// and the function references (handler ids) that native code keeps to call back into
// scripts. Every call into Lua runs protected: a script error is caught, logged with a
// traceback and reported as a failure, never thrown and never taking the process down.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

namespace engine {

class Value;

class ScriptEngine {
public:
    // Created on first use. destroyInstance() closes the state (tests use it between cases);
    // the next getInstance() opens a fresh one.
    static ScriptEngine* getInstance();
    static void destroyInstance();
    // True when an engine exists (without creating one).
    static bool hasInstance();

    lua_State* getLuaState() const { return _state; }

    // Log sink for script errors and `print`. Levels: 1 debug, 2 info, 3 warning, 4 error.
    // Defaults to stderr. Kept across destroyInstance().
    using LogFunction = std::function<void(int level, const std::string& text)>;
    static void setLogFunction(LogFunction fn);
    static void log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Inserts a loader into package.loaders right after the preload searcher, so it is
    // asked before the path searchers.
    void addLuaLoader(lua_CFunction loader);
    // Registers a C module for `require name` (package.preload[name]).
    void addPreload(const char* name, lua_CFunction opener);
    // Puts `dir/?.lua;dir/?/init.lua` in front of package.path.
    void addSearchPath(const std::string& dir);
    std::string getPackagePath() const;

    // Runs a chunk of text / a file. Returns 0 on success, 1 on a load or run error (logged).
    int executeString(const std::string& code, const std::string& chunkName = "=string");
    int executeScriptFile(const std::string& path);
    // Text of the last error caught by any execute/call (empty when the last one succeeded).
    const std::string& getLastError() const { return _lastError; }

    // Told about every script error caught in a protected call, after it is logged: the
    // function it happened in ("?" when unknown), its line (0 when unknown) and the
    // message. An error raised while the reporter runs is not reported again. Kept across
    // destroyInstance().
    using ErrorReporter = std::function<void(const std::string& function, int line, const std::string& message)>;
    static void setErrorReporter(ErrorReporter reporter);

    // Function references. reference() takes the function at stack index `idx` and returns
    // a handler id (> 0), or 0 when the value is not a function. release() frees one (0 is
    // ignored). pushHandler() pushes the referenced function (nil when unknown).
    int reference(int idx);
    // The same for a value on the stack of L, which may be a coroutine of this state
    // (bindings called from scripts use their own L).
    int reference(lua_State* L, int idx);
    void release(int handler);
    bool pushHandler(int handler);
    bool hasHandler(int handler) const;

    // Calls the function referenced by `handler` with the `numArgs` values on top of the
    // stack (they are consumed). Up to `numResults` results are handed to `collect` (may be
    // empty), which reads them at stack indices -numResults .. -1. Returns 0 on success,
    // 1 on error (logged, stack restored).
    using ResultCollector = std::function<void(lua_State*, int numResults)>;
    int executeFunctionByHandler(int handler, int numArgs, int numResults = 0, const ResultCollector& collect = {});
    // Same for the function sitting below its `numArgs` arguments.
    int pcall(int numArgs, int numResults, const ResultCollector& collect = {});

    // Values (engine::Value). Nested maps become tables with string keys, vectors become
    // arrays starting at 1. toValue reads a stack slot back: integral numbers become
    // integers, other numbers doubles, tables with only 1..n keys vectors, other tables
    // maps (keys turned to text); functions, userdata and nil read as a null Value.
    void pushValue(const Value& value);
    void pushValues(const std::vector<Value>& values);
    static void pushValue(lua_State* L, const Value& value);
    static Value toValue(lua_State* L, int idx);

private:
    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;
    int runLoaded(int loadStatus, int top);

    lua_State* _state = nullptr;
    std::vector<int> _handlers;  // live references, for hasHandler()
    std::string _lastError;
    bool _reporting = false;
};

}  // namespace engine
