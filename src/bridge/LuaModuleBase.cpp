/*
 * Publishes native services to scripts as global tables: the call bridge, application settings,
 * transfer tasks, picture information and file loggers. Functions of these tables are closures
 * that carry their own table, so firstArg() can accept both Class:fn(x) and Class.fn(x).
 * AppInformation also has a metatable that maps plain field access to members of the native
 * singleton through kFields. Loggers are the exception in form: each is a userdata with a
 * metatable and methods of its own. registerBase() builds all of this for one state.
 */
#include "bridge/LuaModuleBase.h"

#include <lua.hpp>

#include <functional>
#include <string>

#include "bridge/LuaBridge.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"
#include "framework/CommunicationManager.h"
#include "framework/PCFileUtils.h"
#include "framework/PCLogger.h"
#include "framework/PCMovieClipFactory.h"
#include "framework/PCTextureInfoLib.h"

namespace luabase {

namespace {

// Index of the first real argument: skips the class table when called with ':'.
int firstArg(lua_State* L) { return lua_rawequal(L, 1, lua_upvalueindex(1)) ? 2 : 1; }

// Required text argument. Numbers are converted; a missing value or another type raises a script
// error, so the native call that needed the text is not made.
std::string str(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, idx, &len);
    return std::string(s, len);
}

// Pushes by length, so text with zero bytes is not cut short.
void pushStr(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

// Registers fn in the table at the top with the table itself as upvalue 1.
void method(lua_State* L, const char* name, lua_CFunction fn) {
    // The copy becomes the closure's upvalue and the original stays on top for the next call.
    // firstArg() compares argument 1 with this upvalue: for T:fn("k") it finds the table and
    // starts at 2, for T.fn("k") it starts at 1.
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
}

void constant(lua_State* L, const char* name, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

// ------------------------------------------------------------------ LuaBridge

int lb_getInstance(lua_State* L) {
    // In LuaBridge:getInstance():registerLuaHandler(fn) the same table is therefore argument 1 of
    // the second call, where firstArg() skips it.
    lua_pushvalue(L, lua_upvalueindex(1));  // the class table stands for the singleton
    return 1;
}

int lb_register(lua_State* L) {
    int a = firstArg(L);
    // Checked before anything is stored, so a wrong argument leaves the current handler in place.
    luaL_checktype(L, a, LUA_TFUNCTION);
    // The engine turns the function into an integer id. registerLuaHandler() keeps that id and
    // releases the previous one.
    int handler = engine::ScriptEngine::getInstance()->reference(L, a);
    LuaBridge::getInstance()->registerLuaHandler(handler);
    return 0;
}

int lb_unregister(lua_State*) {
    LuaBridge::getInstance()->unregisterLuaHandler();
    return 0;
}

// ------------------------------------------------------------------ AppInformation

struct Field {
    // Describes one member of AppInformation that scripts may use by name. kind tells which of the
    // three member pointers is set; the other two are null and must not be used.
    const char* name;
    enum { Int, Bool, Text } kind;
    int AppInformation::*i;
    bool AppInformation::*b;
    std::string AppInformation::*s;
    bool readOnly;
};

// The member's own name becomes the script's name for it, so renaming a member also changes what
// scripts must write.
#define F_INT(n) \
    { #n, Field::Int, &AppInformation::n, nullptr, nullptr, false }
#define F_BOOL(n) \
    { #n, Field::Bool, nullptr, &AppInformation::n, nullptr, false }
#define F_TEXT(n) \
    { #n, Field::Text, nullptr, nullptr, &AppInformation::n, false }
#define F_TEXT_RO(n) \
    { #n, Field::Text, nullptr, nullptr, &AppInformation::n, true }

// Only members listed here are reachable as plain fields. Reading another name gives nil, and
// assigning to one raises an error unless the class table already holds that key.
const Field kFields[] = {
    F_INT(mode),
    F_TEXT(app_platform),
    F_TEXT(app_channel_id),
    F_TEXT(app_channel_name),
    F_TEXT(app_build_id),
    F_TEXT(app_game_id),
    F_TEXT(os_platform),
    F_TEXT_RO(scriptPath),
    F_TEXT(readonlyPath),
    F_TEXT(writeablePath),
    F_TEXT(currentVersion),
    F_TEXT(reslibFilename),
    F_TEXT(settingFilename),
    F_TEXT(error_submit_url),
    F_TEXT(android_dev_res_path_prefix),
    F_BOOL(use_hd_resource),
    F_BOOL(need_decrypt),
    F_BOOL(is_win32),
    F_BOOL(enable_task_queue_clean),
    F_BOOL(enable_gc),
    F_BOOL(enable_custom_lua_loader),
    F_INT(networkType),
    F_BOOL(enable_lua_error_alert),
    F_BOOL(enable_log_fast_flush),
    F_BOOL(is_distribution),
    F_BOOL(pc_zip_support),
    F_BOOL(pc_enc_support),
    F_BOOL(epush),
    F_BOOL(catch_lua_error_in_c),
    F_BOOL(disable_rate),
    F_BOOL(texture_step_reload),
    F_BOOL(is_first_run_after_install),
    F_BOOL(is_first_run_after_upgrade),
    F_BOOL(search_file_from_reslib),
    F_BOOL(isFlushMPWhenExit),
    F_BOOL(isFlushFlurryWhenExit),
    F_BOOL(isUseSysWaiting),
    F_TEXT(strGL_VENDOR),
    F_TEXT(strGL_RENDERER),
    F_TEXT(strGL_VERSION),
    F_TEXT(strGL_EXTENSIONS),
};

// Exact, case-sensitive search from the start of the list. The result points into the static table
// and needs no freeing.
const Field* findField(const std::string& name) {
    for (const Field& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Lua calls this only for keys absent from the class table, so functions and constants are found
// first. Values are read from the singleton at each access, so native changes show at once.
int ai_index(lua_State* L) {  // (table, key)
    // Returning no values makes the expression nil. The type is tested first so that a numeric key
    // is not converted to text and looked up.
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    const Field* f = findField(lua_tostring(L, 2));
    if (!f) return 0;
    AppInformation* ai = AppInformation::getInstance();
    switch (f->kind) {
        case Field::Int: lua_pushinteger(L, ai->*(f->i)); break;
        case Field::Bool: lua_pushboolean(L, ai->*(f->b)); break;
        case Field::Text: pushStr(L, ai->*(f->s)); break;
    }
    return 1;
}

// Turns AppInformation.mode = 2 into a write to the native member. An unknown name raises an
// error, so a misspelt field does not quietly become a new table entry. Keys already in the table,
// such as the constants, are assigned there without coming here.
int ai_newindex(lua_State* L) {  // (table, key, value)
    const Field* f = lua_type(L, 2) == LUA_TSTRING ? findField(lua_tostring(L, 2)) : nullptr;
    // A key that has no text form, such as a boolean, is shown as "?".
    if (!f) return luaL_error(L, "AppInformation has no field '%s'", lua_tostring(L, 2) ? lua_tostring(L, 2) : "?");
    if (f->readOnly) return luaL_error(L, "AppInformation.%s is read-only", f->name);
    AppInformation* ai = AppInformation::getInstance();
    switch (f->kind) {
        case Field::Int: ai->*(f->i) = static_cast<int>(luaL_checkinteger(L, 3)); break;
        // Lua truth applies: assigning 0 sets the flag to true, and only false or nil clears it.
        case Field::Bool: ai->*(f->b) = lua_toboolean(L, 3) != 0; break;
        case Field::Text: {
            std::string v = str(L, 3);
            // The two paths need more than a store. The writable one goes through its setter; the
            // read-only one is stored first, so that updatePaths() runs with the new value in
            // place.
            if (f->s == &AppInformation::writeablePath)
                ai->setWriteablePath(v);
            else {
                ai->*(f->s) = v;
                if (f->s == &AppInformation::readonlyPath) ai->updatePaths();
            }
            break;
        }
    }
    return 0;
}

int ai_getInstance(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}
int ai_getRealFileName(lua_State* L) {
    int a = firstArg(L);
    pushStr(L, AppInformation::getInstance()->getRealFileName(str(L, a), str(L, a + 1)));
    return 1;
}
int ai_getAppSetting(lua_State* L) {
    pushStr(L, AppInformation::getInstance()->getAppSetting(str(L, firstArg(L))));
    return 1;
}
int ai_setAppSetting(lua_State* L) {
    int a = firstArg(L);
    lua_pushboolean(L, AppInformation::getInstance()->setAppSetting(str(L, a), str(L, a + 1)));
    return 1;
}
int ai_getValue(lua_State* L) {
    pushStr(L, AppInformation::getInstance()->getValue(str(L, firstArg(L))));
    return 1;
}
int ai_setValue(lua_State* L) {
    int a = firstArg(L);
    AppInformation::getInstance()->setValue(str(L, a), str(L, a + 1));
    return 0;
}
int ai_log(lua_State* L) {
    int a = firstArg(L);
    int level = static_cast<int>(luaL_checkinteger(L, a));
    // The message is passed as data for a fixed "%s", so percent signs in script text are not
    // taken as format codes. A missing message is logged as empty text.
    AppInformation::getInstance()->log(level, "%s", luaL_optstring(L, a + 1, ""));
    return 0;
}
int ai_fileDebugLog(lua_State* L) {
    AppInformation::getInstance()->fileDebugLog(str(L, firstArg(L)));
    return 0;
}
int ai_setNetworkType(lua_State* L) {
    // Calls the setter, whereas assigning AppInformation.networkType writes the member directly.
    AppInformation::getInstance()->setNetworkType(static_cast<int>(luaL_checkinteger(L, firstArg(L))));
    return 0;
}
int ai_getSignature(lua_State* L) {
    int a = firstArg(L);
    pushStr(L, AppInformation::getInstance()->getSignature(str(L, a), str(L, a + 1)));
    return 1;
}
int ai_setCurrentMode(lua_State* L) {
    int a = firstArg(L);
    AppInformation::getInstance()->setCurrentMode(static_cast<int>(luaL_checkinteger(L, a)), str(L, a + 1));
    return 0;
}
int ai_setEnableLogFastFlush(lua_State* L) {
    AppInformation::getInstance()->setEnableLogFastFlush(lua_toboolean(L, firstArg(L)) != 0);
    return 0;
}
int ai_fileExists(lua_State* L) {
    int a = firstArg(L);
    double size = luaL_optnumber(L, a + 1, -1);
    // Script numbers are doubles, and casting one outside the range of long long is undefined. NaN
    // (the only value unequal to itself), numbers below -1 and very large ones become -1, the same
    // as leaving the size out: 1e30 gives -1, 2048 stays 2048.
    if (!(size == size) || size < -1 || size > 9.0e18) size = -1;
    lua_pushinteger(
        L, norvik::PCFileUtils::fileExists(str(L, a), static_cast<long long>(size), luaL_optstring(L, a + 2, "")));
    return 1;
}
int ai_copyFile(lua_State* L) {
    int a = firstArg(L);
    // The optional third argument is passed as 0 when left out.
    lua_pushinteger(
        L, norvik::PCFileUtils::copyFile(str(L, a), str(L, a + 1), static_cast<int>(luaL_optinteger(L, a + 2, 0))));
    return 1;
}
int ai_createDirectoryIfNotExits(lua_State* L) {
    lua_pushinteger(L, norvik::PCFileUtils::createDirectoryIfNotExits(str(L, firstArg(L))));
    return 1;
}
int ai_removeDirectory(lua_State* L) {
    lua_pushinteger(L, norvik::PCFileUtils::removeDirectory(str(L, firstArg(L))));
    return 1;
}
int ai_getActualFullPathFromRelativePath(lua_State* L) {
    pushStr(L, norvik::PCFileUtils::getActualFullPathFromRelativePath(str(L, firstArg(L))));
    return 1;
}

// ------------------------------------------------------------------ CommunicationManager

CommunicationManager* cm() { return CommunicationManager::instance(); }

int cm_instance(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}
int cm_addJsonTask(lua_State* L) {
    int a = firstArg(L);
    // The optional last argument is passed as -1 when left out; the other task functions that take
    // it do the same.
    lua_pushinteger(L, cm()->addJsonTask(str(L, a), str(L, a + 1), static_cast<int>(luaL_optinteger(L, a + 2, -1))));
    return 1;
}
int cm_addJsonTaskWithTimeout(lua_State* L) {
    int a = firstArg(L);
    // The third argument is required here, and the optional one moves to fourth place.
    lua_pushinteger(
        L, cm()->addJsonTaskWithTimeout(str(L, a), str(L, a + 1), static_cast<int>(luaL_checkinteger(L, a + 2)),
                                        static_cast<int>(luaL_optinteger(L, a + 3, -1))));
    return 1;
}
int cm_addFileTask(lua_State* L) {
    int a = firstArg(L);
    lua_pushinteger(L, cm()->addFileTask(str(L, a), str(L, a + 1), static_cast<int>(luaL_optinteger(L, a + 2, -1))));
    return 1;
}
int cm_uploadFile(lua_State* L) {
    int a = firstArg(L);
    lua_pushinteger(L, cm()->uploadFile(str(L, a), str(L, a + 1)));
    return 1;
}
int cm_getFreeWorkerID(lua_State* L) {
    lua_pushinteger(L, cm()->getFreeWorkerID());
    return 1;
}
int cm_getFinishedTaskID(lua_State* L) {
    lua_pushinteger(L, cm()->getFinishedTaskID());
    return 1;
}
int cm_getFinishedTaskStatus(lua_State* L) {
    lua_pushinteger(L, cm()->getFinishedTaskStatus(static_cast<int>(luaL_checkinteger(L, firstArg(L)))));
    return 1;
}
int cm_getJsonTaskResponse(lua_State* L) {
    int id = static_cast<int>(luaL_checkinteger(L, firstArg(L)));
    const char* r = cm()->getJsonTaskResponse(id);
    // Nil means there is no response text for this id, which differs from an empty response.
    if (!r) {
        lua_pushnil(L);
        return 1;
    }
    // Pushed with its own length, so zero bytes in the body survive. Lua makes its own copy, so
    // the script's string stays valid after the task is removed.
    lua_pushlstring(L, r, cm()->getJsonTaskResponseLength(id));
    return 1;
}
int cm_getTaskCURLErrorMessage(lua_State* L) {
    // This text is pushed up to its terminating zero; null becomes nil.
    const char* r = cm()->getTaskCURLErrorMessage(static_cast<int>(luaL_checkinteger(L, firstArg(L))));
    if (r)
        lua_pushstring(L, r);
    else
        lua_pushnil(L);
    return 1;
}
int cm_removeFinishedTask(lua_State* L) {
    cm()->removeFinishedTask(static_cast<int>(luaL_checkinteger(L, firstArg(L))));
    return 0;
}
// cancelTask(id): true when the task was known; its answer is then never delivered.
int cm_cancelTask(lua_State* L) {
    lua_pushboolean(L, cm()->cancelTask(static_cast<int>(luaL_checkinteger(L, firstArg(L)))));
    return 1;
}

// ------------------------------------------------------------------ PCFileLogger

constexpr const char* kLoggerMeta = "PCFileLogger";

// A logger seen by a script: one it made (owned, deleted by the collector) or one of the
// app information's (borrowed; those live for the process).
struct LoggerBox {
    // Null after fl_gc has run, which is why the methods test it before use.
    PCFileLogger* logger;
    bool owned;
};

// Argument 1 must be a logger userdata, so these methods are called with ':'. Any other value
// raises an error; the pointer returned can still be null.
PCFileLogger* checkLogger(lua_State* L) { return static_cast<LoggerBox*>(luaL_checkudata(L, 1, kLoggerMeta))->logger; }

// owned decides who deletes the logger: pass true only for an object made for this script, since
// fl_gc deletes it with the box.
void pushLogger(lua_State* L, PCFileLogger* logger, bool owned) {
    auto* box = static_cast<LoggerBox*>(lua_newuserdata(L, sizeof(LoggerBox)));
    box->logger = logger;
    box->owned = owned;
    luaL_getmetatable(L, kLoggerMeta);
    lua_setmetatable(L, -2);
}

int fl_new(lua_State* L) {
    int a = firstArg(L);
    // lua_isstring also accepts numbers, so new(5) opens a logger named "5". Without text the
    // logger starts with no name given, and setFileName() can supply one later.
    if (lua_isstring(L, a))
        pushLogger(L, new PCFileLogger(str(L, a), AppInformation::getInstance()->enable_log_fast_flush), true);
    else
        pushLogger(L, new PCFileLogger(), true);
    return 1;
}
int fl_gc(lua_State* L) {
    auto* box = static_cast<LoggerBox*>(luaL_checkudata(L, 1, kLoggerMeta));
    // Borrowed loggers are left alone here; deleting one would leave the application with a
    // dangling pointer.
    if (box->owned) delete box->logger;
    box->logger = nullptr;
    return 0;
}
int fl_emit(lua_State* L) {
    // These methods are registered without an upvalue, so firstArg() does not apply: the logger is
    // always argument 1, the level 2 and the text 3.
    if (PCFileLogger* p = checkLogger(L)) p->emit(static_cast<int>(luaL_checkinteger(L, 2)), str(L, 3));
    return 0;
}
int fl_setFastFlush(lua_State* L) {
    if (PCFileLogger* p = checkLogger(L)) p->setFastFlush(lua_toboolean(L, 2) != 0);
    return 0;
}
int fl_setFileName(lua_State* L) {
    PCFileLogger* p = checkLogger(L);
    // False both when the logger is gone and when setFileName() itself reports false.
    lua_pushboolean(L, p && p->setFileName(str(L, 2)));
    return 1;
}
int fl_getFileName(lua_State* L) {
    PCFileLogger* p = checkLogger(L);
    pushStr(L, p ? p->getFileName() : std::string());
    return 1;
}

// AppInformation functions that hand out loggers or touch start-up state.
int ai_getFileLogger(lua_State* L) {
    PCFileLogger* logger = AppInformation::getInstance()->getFileLogger(str(L, firstArg(L)));
    if (!logger) {
        lua_pushnil(L);
        return 1;
    }
    // Each call makes a new userdata around the same borrowed logger; collecting one has no effect
    // on the logger.
    pushLogger(L, logger, false);
    return 1;
}
int ai_init(lua_State* L) {
    lua_pushinteger(L, AppInformation::getInstance()->init(static_cast<int>(luaL_optinteger(L, firstArg(L), 3))));
    return 1;
}
int ai_setOriginScreenWidthAndHeight(lua_State* L) {
    int a = firstArg(L);
    // The first two numbers are required; the last two are passed as 1 when left out.
    AppInformation::getInstance()->setOriginScreenWidthAndHeight(
        static_cast<float>(luaL_checknumber(L, a)), static_cast<float>(luaL_checknumber(L, a + 1)),
        static_cast<float>(luaL_optnumber(L, a + 2, 1)), static_cast<float>(luaL_optnumber(L, a + 3, 1)));
    return 0;
}
int ai_openURL(lua_State* L) {
    AppInformation::getInstance()->openURL(str(L, firstArg(L)));
    return 0;
}
int ai_getPersistentSetting(lua_State* L) {
    pushStr(L, AppInformation::getInstance()->getPersistentSetting(str(L, firstArg(L))));
    return 1;
}
int ai_setPersistentSetting(lua_State* L) {
    int a = firstArg(L);
    AppInformation::getInstance()->setPersistentSetting(str(L, a), str(L, a + 1));
    return 0;
}
int ai_init_platform(lua_State* L) {
    lua_pushinteger(L, AppInformation::getInstance()->init_platform());
    return 1;
}

// ------------------------------------------------------------------ LoadInfoLib, PCMovieClipFactory

int li_loadInfoLib(lua_State* L) {
    int a = firstArg(L);
    // Only the second text is required. To leave the first out a script passes nil in its place,
    // as in loadInfoLib(nil, name), and it arrives as empty text.
    lua_pushboolean(L, norvik::LoadInfoLib::loadInfoLib(luaL_optstring(L, a, ""), str(L, a + 1)));
    return 1;
}
int li_clearInfoLib(lua_State*) {
    norvik::LoadInfoLib::clearInfoLib();
    return 0;
}
int mc_init(lua_State*) {
    norvik::PCMovieClipFactory::init();
    return 0;
}
int mc_checkExistByName(lua_State* L) {
    lua_pushboolean(L, norvik::PCMovieClipFactory::checkExistByName(str(L, firstArg(L))));
    return 1;
}

}  // namespace

// Each block builds a table on top of the stack and ends by storing it as a global, so the stack
// height is unchanged afterwards. The logger metatable must exist before a script creates or
// fetches a logger, since pushLogger() looks it up by name.
void registerBase(lua_State* L) {
    // LuaBridge
    lua_newtable(L);
    method(L, "getInstance", lb_getInstance);
    // LuaBridge:new() creates nothing; it returns the class table, as getInstance() does.
    method(L, "new", lb_getInstance);
    method(L, "registerLuaHandler", lb_register);
    method(L, "unregisterLuaHandler", lb_unregister);
    lua_setglobal(L, "LuaBridge");

    // AppInformation
    lua_newtable(L);
    method(L, "getInstance", ai_getInstance);
    method(L, "getRealFileName", ai_getRealFileName);
    // Both names run the same function, so scripts get the same answer from either.
    method(L, "getRealFileNameInDevMode", ai_getRealFileName);
    method(L, "getAppSetting", ai_getAppSetting);
    method(L, "setAppSetting", ai_setAppSetting);
    method(L, "getValue", ai_getValue);
    method(L, "setValue", ai_setValue);
    method(L, "log", ai_log);
    method(L, "fileDebugLog", ai_fileDebugLog);
    method(L, "setNetworkType", ai_setNetworkType);
    method(L, "getSignature", ai_getSignature);
    method(L, "setCurrentMode", ai_setCurrentMode);
    method(L, "setEnableLogFastFlush", ai_setEnableLogFastFlush);
    method(L, "getFileLogger", ai_getFileLogger);
    method(L, "init", ai_init);
    method(L, "setOriginScreenWidthAndHeight", ai_setOriginScreenWidthAndHeight);
    method(L, "openURL", ai_openURL);
    method(L, "getPersistentSetting", ai_getPersistentSetting);
    method(L, "setPersistentSetting", ai_setPersistentSetting);
    method(L, "init_platform", ai_init_platform);
    method(L, "fileExists", ai_fileExists);
    method(L, "copyFile", ai_copyFile);
    method(L, "createDirectoryIfNotExits", ai_createDirectoryIfNotExits);
    method(L, "removeDirectory", ai_removeDirectory);
    method(L, "getActualFullPathFromRelativePath", ai_getActualFullPathFromRelativePath);
    // Constants are plain table entries, so reading them does not pass through ai_index.
    constant(L, "PC_LOG_DEBUG", 1);
    constant(L, "PC_LOG_INFO", 2);
    constant(L, "PC_LOG_WARNING", 3);
    constant(L, "PC_LOG_ERROR", 4);
    constant(L, "APP_DEV_MODE", 1);
    constant(L, "APP_TEST_MODE", 2);
    constant(L, "APP_RELEASE_MODE", 3);
    constant(L, "APP_NETWORK_NO", 1);
    constant(L, "APP_NETWORK_WIFI", 2);
    constant(L, "APP_NETWORK_3G", 3);
    pushStr(L, AppInformation::setting_not_exists);
    lua_setfield(L, -2, "setting_not_exists");
    // Attached last on purpose: lua_setfield obeys __newindex, so with the metatable already in
    // place, adding a function or constant would reach ai_newindex and raise an error.
    lua_newtable(L);  // metatable: the fields
    // The two metamethods get table and key at fixed positions from Lua, so they need no upvalue.
    lua_pushcfunction(L, ai_index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ai_newindex);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "AppInformation");

    // CommunicationManager
    lua_newtable(L);
    method(L, "instance", cm_instance);
    // A second name for addJsonTask, with the same arguments and result.
    method(L, "addTask", cm_addJsonTask);
    method(L, "addJsonTask", cm_addJsonTask);
    method(L, "addJsonTaskWithTimeout", cm_addJsonTaskWithTimeout);
    method(L, "addFileTask", cm_addFileTask);
    method(L, "uploadFile", cm_uploadFile);
    method(L, "getFreeWorkerID", cm_getFreeWorkerID);
    method(L, "getFinishedTaskID", cm_getFinishedTaskID);
    method(L, "getFinishedTaskStatus", cm_getFinishedTaskStatus);
    method(L, "getJsonTaskResponse", cm_getJsonTaskResponse);
    method(L, "getTaskCURLErrorMessage", cm_getTaskCURLErrorMessage);
    method(L, "removeFinishedTask", cm_removeFinishedTask);
    method(L, "cancelTask", cm_cancelTask);
    lua_setglobal(L, "CommunicationManager");

    lua_newtable(L);
    method(L, "loadInfoLib", li_loadInfoLib);
    method(L, "clearInfoLib", li_clearInfoLib);
    lua_setglobal(L, "LoadInfoLib");

    // Pictures come to scripts only as names here: the scripts have no node bindings.
    lua_newtable(L);
    method(L, "init", mc_init);
    method(L, "checkExistByName", mc_checkExistByName);
    lua_setglobal(L, "PCMovieClipFactory");

    // PCFileLogger
    luaL_newmetatable(L, kLoggerMeta);
    lua_pushcfunction(L, fl_gc);
    lua_setfield(L, -2, "__gc");
    // The methods sit in a table of their own behind __index, so a script finds emit on a logger
    // but cannot reach __gc that way.
    lua_newtable(L);
    lua_pushcfunction(L, fl_emit);
    lua_setfield(L, -2, "emit");
    lua_pushcfunction(L, fl_setFastFlush);
    lua_setfield(L, -2, "setFastFlush");
    lua_pushcfunction(L, fl_setFileName);
    lua_setfield(L, -2, "setFileName");
    lua_pushcfunction(L, fl_getFileName);
    lua_setfield(L, -2, "getFileName");
    // Takes the method table off the stack and leaves the metatable, which the next line pops;
    // Lua's registry keeps it under kLoggerMeta.
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    // The global is a separate table from the metatable of the same name and offers only the
    // constructor.
    lua_newtable(L);
    method(L, "new", fl_new);
    lua_setglobal(L, "PCFileLogger");
}

}  // namespace luabase
