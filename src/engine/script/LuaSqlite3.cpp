/*
 * Lets Lua scripts use SQLite: a module table opens databases, and databases and statements are
 * userdata whose methods call the SQLite C API. A database opens through openWith, which may first
 * have a damaged player file rebuilt and then counts the open file by path. Statements come from
 * prepare or from the database's row loops, and each holds a registry reference to its database,
 * so the collector cannot take the database first. Closing or finalizing nulls the pointer inside
 * the userdata; later calls then raise a Lua error or report the closed state. Most SQLite
 * failures come back as result codes, while wrong arguments and failures in row loops are raised.
 */
#include "engine/script/LuaSqlite3.h"

#include <lua.hpp>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "engine/platform/FileUtils.h"
#include "engine/platform/SqliteSalvage.h"

namespace {

// These names key the metatables in the Lua registry. luaL_checkudata compares a userdata's
// metatable with the one stored under the name, so a statement passed where a database is expected
// raises an error instead of being cast.
constexpr const char* kDbMeta = "plonko.sqlite3.db";
constexpr const char* kStmtMeta = "plonko.sqlite3.stmt";

// The userdata outlives the connection: db turns null on close and the block stays until Lua
// collects it, which is how a second close or the collector knows there is nothing left to do.
struct Db {
    sqlite3* db;
};

struct Stmt {
    sqlite3_stmt* stmt;
    sqlite3* db;  // for error texts; valid while the statement is (close_v2 keeps it)
    int dbRef;    // registry reference that keeps the database userdata alive
};

// Accepts a closed database too, as close, isopen, __gc and __tostring have to work on one.
// Methods that hand the connection to SQLite go through checkOpenDb.
Db* checkDb(lua_State* L, int idx) { return static_cast<Db*>(luaL_checkudata(L, idx, kDbMeta)); }

Db* checkOpenDb(lua_State* L, int idx) {
    Db* d = checkDb(L, idx);
    if (!d->db) luaL_argerror(L, idx, "attempt to use closed sqlite database");
    return d;
}

Stmt* checkStmt(lua_State* L, int idx) { return static_cast<Stmt*>(luaL_checkudata(L, idx, kStmtMeta)); }

// luaL_argerror jumps out and does not return, so callers can use s->stmt without a null test.
Stmt* checkOpenStmt(lua_State* L, int idx) {
    Stmt* s = checkStmt(L, idx);
    if (!s->stmt) luaL_argerror(L, idx, "attempt to use closed sqlite statement");
    return s;
}

// Pushes exactly one value, nil for NULL, so callers can store or return it without checking.
// Integers go through lua_Number because lua_Integer may be only 32 bits wide; a double holds them
// exactly up to 2^53.
void pushColumn(lua_State* L, sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(stmt, col))); break;
        case SQLITE_FLOAT: lua_pushnumber(L, sqlite3_column_double(stmt, col)); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // Text is read as bytes too, so zero bytes inside it survive. The pointer is fetched
            // before the length, the order SQLite asks for, and a zero-length blob gives a null
            // pointer with n = 0.
            const void* p = sqlite3_column_blob(stmt, col);
            int n = sqlite3_column_bytes(stmt, col);
            lua_pushlstring(L, p ? static_cast<const char*>(p) : "", static_cast<size_t>(n));
            break;
        }
        default: lua_pushnil(L);
    }
}

// Binds the Lua value at `idx` to parameter `n`. Returns the SQLite result code.
int bindValue(lua_State* L, sqlite3_stmt* stmt, int n, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL: return sqlite3_bind_null(stmt, n);
        case LUA_TBOOLEAN: return sqlite3_bind_int(stmt, n, lua_toboolean(L, idx) ? 1 : 0);
        case LUA_TNUMBER: {
            // For example 3.0 is bound as the integer 3 and 2.5 as a double. 1e19 is integral but
            // out of range, so it stays a double, as does NaN, which is not equal to its own
            // floor. The upper bound is exclusive because 2^63 itself does not fit in an int64 and
            // the cast would be undefined.
            lua_Number v = lua_tonumber(L, idx);
            // Integral values within int64 range are stored as integers (as SQLite would
            // store the literal); everything else as a double.
            if (std::floor(v) == v && v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)
                return sqlite3_bind_int64(stmt, n, static_cast<sqlite3_int64>(v));
            return sqlite3_bind_double(stmt, n, v);
        }
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            // SQLITE_TRANSIENT makes SQLite take its own copy. The Lua string may be collected as
            // soon as it leaves the stack, which in stmtBindNames is right after this call, long
            // before the statement is stepped.
            return sqlite3_bind_text(stmt, n, s, static_cast<int>(len), SQLITE_TRANSIENT);
        }
        default: return luaL_argerror(L, idx, "cannot bind a value of this type");
    }
}

// ---------------------------------------------------------------------------- statement

int pushNewStmt(lua_State* L, int dbIdx, sqlite3_stmt* stmt) {
    // Wraps a prepared statement and leaves the userdata on top of the stack. dbIdx must be an
    // absolute index: the new userdata is pushed before lua_pushvalue reads it, which would shift
    // a negative one.
    Db* d = checkDb(L, dbIdx);
    Stmt* s = static_cast<Stmt*>(lua_newuserdata(L, sizeof(Stmt)));
    s->stmt = stmt;
    s->db = d->db;
    lua_pushvalue(L, dbIdx);
    s->dbRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // The metatable goes on last, once every field is set, so __gc cannot run on a half-filled
    // Stmt.
    luaL_getmetatable(L, kStmtMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// Shared by finalize, the collector and the row loops, and harmless to repeat: the second call
// finds stmt null and dbRef at LUA_NOREF and returns SQLITE_OK. The database reference is dropped
// only after the statement is gone. The code returned is that of the statement's last failed step,
// if any, so it does not mean that finalizing itself failed.
int finalizeStmt(lua_State* L, Stmt* s) {
    int rc = SQLITE_OK;
    if (s->stmt) {
        rc = sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    }
    if (s->dbRef != LUA_NOREF) {
        luaL_unref(L, LUA_REGISTRYINDEX, s->dbRef);
        s->dbRef = LUA_NOREF;
    }
    return rc;
}

int stmtFinalize(lua_State* L) {
    Stmt* s = checkStmt(L, 1);
    lua_pushinteger(L, finalizeStmt(L, s));
    return 1;
}

int stmtGc(lua_State* L) {
    finalizeStmt(L, checkStmt(L, 1));
    return 0;
}

int stmtIsOpen(lua_State* L) {
    lua_pushboolean(L, checkStmt(L, 1)->stmt != nullptr);
    return 1;
}

// Returns the raw code for the script to compare with the module's ROW and DONE. An error is
// returned the same way, not raised, unlike in the row iterators.
int stmtStep(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    lua_pushinteger(L, sqlite3_step(s->stmt));
    return 1;
}

// Rewinds the statement but keeps its bound values. If the last step failed, SQLite gives that
// error code again here.
int stmtReset(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    lua_pushinteger(L, sqlite3_reset(s->stmt));
    return 1;
}

// Parameters count from 1. With the value left out, as in stmt:bind(1), index 3 is LUA_TNONE and
// NULL is bound. A statement that has been stepped must be reset first, or SQLite answers MISUSE.
int stmtBind(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    int n = static_cast<int>(luaL_checkinteger(L, 2));
    lua_pushinteger(L, bindValue(L, s->stmt, n, 3));
    return 1;
}

// Argument 1 is the statement, so argument i goes to parameter i - 1: with two parameters,
// stmt:bind_values(7, "x") has top = 3, and 7 goes to parameter 1. A wrong count is raised before
// anything is bound, whereas a failed bind returns its code and leaves the earlier values bound.
int stmtBindValues(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    int top = lua_gettop(L);
    int count = sqlite3_bind_parameter_count(s->stmt);
    if (top - 1 != count)
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", top - 1, count);
    for (int i = 2; i <= top; ++i) {
        int rc = bindValue(L, s->stmt, i - 1, i);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// A named parameter is looked up without its prefix character, any other by its position among all
// parameters, not among the nameless ones. For "VALUES(:id, ?)" the table is {id = 7, [2] = "x"}:
// the question mark is parameter 2. An entry absent from the table reads as nil and binds NULL.
int stmtBindNames(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    int count = sqlite3_bind_parameter_count(s->stmt);
    for (int n = 1; n <= count; ++n) {
        const char* name = sqlite3_bind_parameter_name(s->stmt, n);
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@'))
            lua_getfield(L, 2, name + 1);
        else
            lua_rawgeti(L, 2, n);
        int rc = bindValue(L, s->stmt, n, -1);
        // The value is popped before the result is tested, so the stack stays level through the
        // loop and on the early return.
        lua_pop(L, 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int stmtBindParameterCount(lua_State* L) {
    lua_pushinteger(L, sqlite3_bind_parameter_count(checkOpenStmt(L, 1)->stmt));
    return 1;
}

int stmtColumns(lua_State* L) {
    lua_pushinteger(L, sqlite3_column_count(checkOpenStmt(L, 1)->stmt));
    return 1;
}

// Column indexes from scripts start at 0, as in SQLite, while the tables built by get_names and
// get_values start at 1. The first column is get_value(0) but get_values()[1].
int checkColumn(lua_State* L, Stmt* s, int argIdx) {
    int col = static_cast<int>(luaL_checkinteger(L, argIdx));
    if (col < 0 || col >= sqlite3_column_count(s->stmt)) luaL_argerror(L, argIdx, "column index out of range");
    return col;
}

int stmtGetName(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    lua_pushstring(L, sqlite3_column_name(s->stmt, checkColumn(L, s, 2)));
    return 1;
}

int stmtGetValue(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    pushColumn(L, s->stmt, checkColumn(L, s, 2));
    return 1;
}

int stmtGetNames(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    int n = sqlite3_column_count(s->stmt);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(s->stmt, i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// A NULL column leaves a hole at its index, so the table's length operator is not a dependable
// column count; columns() is.
void pushRowArray(lua_State* L, sqlite3_stmt* stmt) {
    int n = sqlite3_column_count(stmt);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        pushColumn(L, stmt, i);
        lua_rawseti(L, -2, i + 1);
    }
}

// Column names are the keys, so when two columns share a name the later one wins: "SELECT 1 AS a,
// 2 AS a" gives {a = 2}. A NULL column leaves its key absent.
void pushRowNamed(lua_State* L, sqlite3_stmt* stmt) {
    int n = sqlite3_column_count(stmt);
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(stmt, i));
        pushColumn(L, stmt, i);
        lua_rawset(L, -3);
    }
}

int stmtGetValues(lua_State* L) {
    pushRowArray(L, checkOpenStmt(L, 1)->stmt);
    return 1;
}

int stmtGetNamedValues(lua_State* L) {
    pushRowNamed(L, checkOpenStmt(L, 1)->stmt);
    return 1;
}

int stmtGetUValues(lua_State* L) {
    Stmt* s = checkOpenStmt(L, 1);
    int n = sqlite3_column_count(s->stmt);
    // Lua guarantees a C function only 20 free stack slots, and a row can have more columns than
    // that.
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i) pushColumn(L, s->stmt, i);
    return n;
}

// Row iterators. Upvalue 1: the statement userdata; upvalue 2: the kind (0 array,
// 1 named, 2 unpacked); upvalue 3: true when the iterator owns the statement and
// finalizes it at the end. A statement the caller owns is reset at the end instead.
int rowIterator(lua_State* L) {
    // Upvalue 1 needs no type check: pushIterator is the only place that makes this closure, and
    // its callers pass a checked or newly made statement.
    Stmt* s = static_cast<Stmt*>(lua_touserdata(L, lua_upvalueindex(1)));
    int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    bool owns = lua_toboolean(L, lua_upvalueindex(3));
    // An owned statement is finalized after its last row, so calling the iterator again ends here
    // with no values, which a for loop takes as the end.
    if (!s || !s->stmt) return 0;
    int rc = sqlite3_step(s->stmt);
    if (rc == SQLITE_ROW) {
        if (kind == 0) {
            pushRowArray(L, s->stmt);
            return 1;
        }
        if (kind == 1) {
            pushRowNamed(L, s->stmt);
            return 1;
        }
        int n = sqlite3_column_count(s->stmt);
        luaL_checkstack(L, n, "too many columns");
        for (int i = 0; i < n; ++i) pushColumn(L, s->stmt, i);
        return n;
    }
    // The message is copied before the statement is finalized or reset, since either call may
    // change the connection's error state.
    std::string err;
    if (rc != SQLITE_DONE) err = sqlite3_errmsg(s->db);
    if (owns)
        finalizeStmt(L, s);
    else
        sqlite3_reset(s->stmt);
    if (!err.empty()) return luaL_error(L, "%s", err.c_str());
    return 0;
}

// The closure keeps the statement alive through its upvalue, and the statement keeps the database
// alive through dbRef, so a loop works even if the script holds neither. stmtIdx is read before
// anything else is pushed.
int pushIterator(lua_State* L, int stmtIdx, int kind, bool owns) {
    lua_pushvalue(L, stmtIdx);
    lua_pushinteger(L, kind);
    lua_pushboolean(L, owns);
    lua_pushcclosure(L, rowIterator, 3);
    return 1;
}

// These three loops continue from wherever the statement stands, with the values already bound to
// it. The open check here raises at the call, whereas the iterator itself would just end quietly
// on a closed statement.
int stmtNRows(lua_State* L) {
    checkOpenStmt(L, 1);
    return pushIterator(L, 1, 1, false);
}
int stmtRows(lua_State* L) {
    checkOpenStmt(L, 1);
    return pushIterator(L, 1, 0, false);
}
int stmtURows(lua_State* L) {
    checkOpenStmt(L, 1);
    return pushIterator(L, 1, 2, false);
}

int stmtToString(lua_State* L) {
    Stmt* s = checkStmt(L, 1);
    lua_pushfstring(L, "sqlite statement (%s)", s->stmt ? "open" : "closed");
    return 1;
}

// ---------------------------------------------------------------------------- database

int pushDb(lua_State* L, sqlite3* db) {
    Db* d = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    d->db = db;
    luaL_getmetatable(L, kDbMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// Database files the scripts have open, by path, and the path of each connection.
std::map<std::string, int> g_openFiles;
// forget is given only the handle, so it finds here which path's count to lower. Connections
// without a file key are in neither map.
std::map<sqlite3*, std::string> g_pathOf;

// Makes one spelling per file, so "saves/../a.db" and "a.db" count as the same key. In-memory
// databases and "file:" URIs give an empty key, which keeps them out of both the repair and the
// counting. If the absolute path cannot be worked out, the path is used as given.
std::string fileKey(const char* path) {
    if (!path || !*path || std::strcmp(path, ":memory:") == 0 || std::strncmp(path, "file:", 5) == 0) return {};
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : abs.lexically_normal().string();
}

// The player's databases in the writable directory are checked before a script opens them:
// a damaged one is rebuilt from every row that can still be read, the damaged files are kept
// beside it, and the player is told (engine/platform/SqliteSalvage.h). The scripts then open
// a sound file instead of failing every statement. Not while another connection of ours has
// the file open: its files must not move under it.
void repairBeforeOpen(const std::string& key, int flags) {
    if (key.empty() || !(flags & SQLITE_OPEN_READWRITE) || g_openFiles.count(key)) return;
    std::string writable = fileKey(engine::FileUtils::getInstance()->getWritablePath().c_str());
    if (writable.empty()) return;
    // The closing slash makes the prefix test stop at a directory boundary: without it,
    // "/data/save" would also match "/data/save2/a.db".
    if (writable.back() != '/') writable += '/';
    if (key.rfind(writable, 0) != 0) return;
    engine::sqlitesalvage::repairIfDamaged(key, "player database", false, true);
}

// The count is per path because several connections may share a file: with two open, the first
// close leaves 1 and the file still counts as open. The entry is erased at zero because
// repairBeforeOpen tests for its presence, not its value.
void forget(sqlite3* db) {
    auto it = g_pathOf.find(db);
    if (it == g_pathOf.end()) return;
    if (--g_openFiles[it->second] <= 0) g_openFiles.erase(it->second);
    g_pathOf.erase(it);
}

// Returns the database, or nil, code and message. The repair has to come before sqlite3_open_v2,
// while this call has no handle on the file yet.
int openWith(lua_State* L, const char* path, int flags) {
    sqlite3* db = nullptr;
    const std::string key = fileKey(path);
    repairBeforeOpen(key, flags);
    int rc = sqlite3_open_v2(path, &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        // SQLite usually hands back a connection even when opening fails, and the message lives in
        // it. lua_pushstring copies the text before the close below, which does nothing for a null
        // handle.
        lua_pushstring(L, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return 3;
    }
    // A statement that meets another connection's lock is retried for up to 2000 milliseconds
    // before it returns BUSY.
    sqlite3_busy_timeout(db, 2000);
    if (!key.empty()) {
        ++g_openFiles[key];
        g_pathOf[db] = key;
    }
    return pushDb(L, db);
}

int lOpen(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    int flags = static_cast<int>(luaL_optinteger(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    return openWith(L, path, flags);
}

int lOpenMemory(lua_State* L) { return openWith(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

int lVersion(lua_State* L) {
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

// A second close returns OK without touching SQLite. The path is forgotten while the handle is
// still valid, because the pointer is the map key and a later connection may get the same address.
// sqlite3_close_v2 succeeds with statements still open and frees the connection once the last of
// them is finalized.
int dbClose(lua_State* L) {
    Db* d = checkDb(L, 1);
    int rc = SQLITE_OK;
    if (d->db) {
        forget(d->db);
        rc = sqlite3_close_v2(d->db);
        d->db = nullptr;
    }
    lua_pushinteger(L, rc);
    return 1;
}

int dbGc(lua_State* L) {
    Db* d = checkDb(L, 1);
    if (d->db) {
        forget(d->db);
        sqlite3_close_v2(d->db);
        d->db = nullptr;
    }
    return 0;
}

int dbIsOpen(lua_State* L) {
    lua_pushboolean(L, checkDb(L, 1)->db != nullptr);
    return 1;
}

int dbErrCode(lua_State* L) {
    lua_pushinteger(L, sqlite3_errcode(checkOpenDb(L, 1)->db));
    return 1;
}

int dbErrMsg(lua_State* L) {
    lua_pushstring(L, sqlite3_errmsg(checkOpenDb(L, 1)->db));
    return 1;
}

int dbChanges(lua_State* L) {
    lua_pushinteger(L, sqlite3_changes(checkOpenDb(L, 1)->db));
    return 1;
}

int dbTotalChanges(lua_State* L) {
    lua_pushinteger(L, sqlite3_total_changes(checkOpenDb(L, 1)->db));
    return 1;
}

// Pushed as a number for the same reason as integer columns: a rowid has 64 bits and lua_Integer
// may have fewer.
int dbLastInsertRowid(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(checkOpenDb(L, 1)->db)));
    return 1;
}

// Compiles only the first statement of the text. "SELECT 1; SELECT 2" returns the statement and "
// SELECT 2", which a script can pass to prepare again. Failures return nil, code and message.
int dbPrepare(lua_State* L) {
    Db* d = checkOpenDb(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(d->db, sql, static_cast<int>(len), &stmt, &tail);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        lua_pushstring(L, sqlite3_errmsg(d->db));
        return 3;
    }
    // SQLite reports OK with a null statement for such text. Wrapping it would give the script a
    // userdata that already looks closed, so it is returned as a failure.
    if (!stmt) {  // only blanks or comments
        lua_pushnil(L);
        lua_pushinteger(L, SQLITE_MISUSE);
        lua_pushliteral(L, "no statement in the text");
        return 3;
    }
    pushNewStmt(L, 1, stmt);
    // The rest of the text, as lsqlite3 does; scripts may ignore it.
    if (tail && *tail)
        lua_pushstring(L, tail);
    else
        lua_pushnil(L);
    return 2;
}

// db:exec(sql[, fn[, udata]]): fn(udata, ncols, values, names) per row; a non-zero
// number returned by fn aborts (SQLITE_ABORT). A Lua error inside fn stops SQLite first
// and is raised afterwards, so no longjmp ever crosses SQLite's own frames.
struct ExecCtx {
    lua_State* L;
    int fnIdx;
    int udIdx;
    bool failed;
};

// Runs once per row and leaves the stack as it found it unless fn fails. Values arrive as text
// whatever the column type, so a number reaches fn as a string, and NULL arrives as nil.
int execCallback(void* p, int ncols, char** values, char** names) {
    ExecCtx* ctx = static_cast<ExecCtx*>(p);
    lua_State* L = ctx->L;
    lua_pushvalue(L, ctx->fnIdx);
    lua_pushvalue(L, ctx->udIdx);
    lua_pushinteger(L, ncols);
    lua_createtable(L, ncols, 0);
    for (int i = 0; i < ncols; ++i) {
        if (values[i])
            lua_pushstring(L, values[i]);
        else
            lua_pushnil(L);
        lua_rawseti(L, -2, i + 1);
    }
    lua_createtable(L, ncols, 0);
    for (int i = 0; i < ncols; ++i) {
        lua_pushstring(L, names[i]);
        lua_rawseti(L, -2, i + 1);
    }
    if (lua_pcall(L, 4, 1, 0) != 0) {
        ctx->failed = true;  // error object stays on the stack
        return 1;
    }
    // lua_isnumber also accepts a numeric string, so returning "1" aborts as well; nil, true or
    // other text lets the query go on.
    int abort = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return abort;
}

int dbExec(lua_State* L) {
    Db* d = checkOpenDb(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    if (lua_isnoneornil(L, 3)) {
        lua_pushinteger(L, sqlite3_exec(d->db, sql, nullptr, nullptr, nullptr));
        return 1;
    }
    luaL_checktype(L, 3, LUA_TFUNCTION);
    // Pads the stack to four slots when no udata was given, so that index 4 holds nil and fn gets
    // nil as its first argument. It also drops surplus arguments.
    lua_settop(L, 4);
    ExecCtx ctx{L, 3, 4, false};
    int rc = sqlite3_exec(d->db, sql, execCallback, &ctx, nullptr);
    // Returning 1 from the callback stops further rows, so the error object it left is still on
    // top, where lua_error takes it.
    if (ctx.failed) return lua_error(L);
    lua_pushinteger(L, rc);
    return 1;
}

// db:nrows(sql, ...) and friends: prepare, bind the extra arguments, iterate; the
// statement is finalized when the loop ends (or by the collector if it is left early).
int dbIterate(lua_State* L, int kind) {
    Db* d = checkOpenDb(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    int top = lua_gettop(L);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(d->db, sql, static_cast<int>(len), &stmt, nullptr);
    // There is nothing to finalize on this path, because SQLite leaves stmt null when preparing
    // fails.
    if (rc != SQLITE_OK || !stmt)
        return luaL_error(L, "%s", rc != SQLITE_OK ? sqlite3_errmsg(d->db) : "no statement in the text");
    // The statement becomes a userdata before any binding, so if bindValue raises on a value it
    // cannot bind, the collector still finalizes it. top was taken earlier and therefore counts
    // only the script's arguments.
    pushNewStmt(L, 1, stmt);
    int stmtIdx = lua_gettop(L);
    int count = sqlite3_bind_parameter_count(stmt);
    if (top - 2 != count) {
        finalizeStmt(L, checkStmt(L, stmtIdx));
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", top - 2, count);
    }
    // Arguments 1 and 2 are the database and the SQL, so argument 3 is parameter 1. In
    // db:nrows(sql, 7, "x"), top is 4 and two parameters are expected.
    for (int i = 3; i <= top; ++i) {
        rc = bindValue(L, stmt, i - 2, i);
        if (rc != SQLITE_OK) {
            finalizeStmt(L, checkStmt(L, stmtIdx));
            return luaL_error(L, "bind failed: %s", sqlite3_errstr(rc));
        }
    }
    return pushIterator(L, stmtIdx, kind, true);
}

int dbNRows(lua_State* L) { return dbIterate(L, 1); }
int dbRows(lua_State* L) { return dbIterate(L, 0); }
int dbURows(lua_State* L) { return dbIterate(L, 2); }

int dbToString(lua_State* L) {
    Db* d = checkDb(L, 1);
    lua_pushfstring(L, "sqlite database (%s)", d->db ? "open" : "closed");
    return 1;
}

// Methods and metamethods share one list because makeMeta uses the metatable as its own __index.
// Several functions are listed under two names, and both names behave alike.
const luaL_Reg kDbMethods[] = {
    {"exec", dbExec},
    {"execute", dbExec},
    {"prepare", dbPrepare},
    {"nrows", dbNRows},
    {"rows", dbRows},
    {"urows", dbURows},
    {"errcode", dbErrCode},
    {"error_code", dbErrCode},
    {"errmsg", dbErrMsg},
    {"error_message", dbErrMsg},
    {"changes", dbChanges},
    {"total_changes", dbTotalChanges},
    {"last_insert_rowid", dbLastInsertRowid},
    {"isopen", dbIsOpen},
    {"close", dbClose},
    {"__gc", dbGc},
    {"__tostring", dbToString},
    {nullptr, nullptr},
};

const luaL_Reg kStmtMethods[] = {
    {"bind", stmtBind},
    {"bind_values", stmtBindValues},
    {"bind_names", stmtBindNames},
    {"bind_parameter_count", stmtBindParameterCount},
    {"step", stmtStep},
    {"reset", stmtReset},
    {"finalize", stmtFinalize},
    {"columns", stmtColumns},
    {"get_name", stmtGetName},
    {"get_names", stmtGetNames},
    {"get_value", stmtGetValue},
    {"get_values", stmtGetValues},
    {"get_named_values", stmtGetNamedValues},
    {"get_uvalues", stmtGetUValues},
    {"nrows", stmtNRows},
    {"rows", stmtRows},
    {"urows", stmtURows},
    {"isopen", stmtIsOpen},
    {"__gc", stmtGc},
    {"__tostring", stmtToString},
    {nullptr, nullptr},
};

// luaL_register with a null name fills the table on top of the stack and creates no global. The
// metatable stays reachable from the registry under its name, so it can be popped here.
void makeMeta(lua_State* L, const char* name, const luaL_Reg* methods) {
    luaL_newmetatable(L, name);
    luaL_register(L, nullptr, methods);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

struct Constant {
    const char* name;
    int value;
};

// Scripts compare the codes returned by step, exec and bind with these, and combine the OPEN_
// values for the second argument of open.
const Constant kConstants[] = {
    {"OK", SQLITE_OK},
    {"ERROR", SQLITE_ERROR},
    {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT},
    {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED},
    {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT},
    {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND},
    {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL},
    {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG},
    {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH},
    {"MISUSE", SQLITE_MISUSE},
    {"NOLFS", SQLITE_NOLFS},
    {"FORMAT", SQLITE_FORMAT},
    {"RANGE", SQLITE_RANGE},
    {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW},
    {"DONE", SQLITE_DONE},
    {"OPEN_READONLY", SQLITE_OPEN_READONLY},
    {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE},
};

const luaL_Reg kModule[] = {
    {"open", lOpen},
    {"open_memory", lOpenMemory},
    {"version", lVersion},
    {nullptr, nullptr},
};

}  // namespace

// The name and C linkage are what Lua's require looks for when it loads "lsqlite3". The metatables
// must exist before any database is opened, since pushDb looks its metatable up by name. Only the
// module table is returned, and no global is set.
extern "C" int luaopen_lsqlite3(lua_State* L) {
    makeMeta(L, kDbMeta, kDbMethods);
    makeMeta(L, kStmtMeta, kStmtMethods);
    lua_newtable(L);
    luaL_register(L, nullptr, kModule);
    for (const Constant& c : kConstants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    return 1;
}
