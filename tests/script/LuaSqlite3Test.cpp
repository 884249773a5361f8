// The lsqlite3 module, exercised from scripts the way our logic modules use it.
#include "ScriptTestSupport.h"

#include "engine/script/LuaSqlite3.h"

using scripttest::ScriptTest;

namespace {

class LuaSqlite3Test : public ScriptTest {
protected:
    // The base SetUp comes first because the module is added to the running script engine. sqlite3
    // and db are Lua globals on purpose: each eval is a chunk of its own, and locals would be gone
    // by the next one. The expected "0" is SQLite's OK code as text.
    void SetUp() override {
        ScriptTest::SetUp();
        engine::ScriptEngine::getInstance()->addPreload("lsqlite3", luaopen_lsqlite3);
        ASSERT_EQ(eval("sqlite3 = require 'lsqlite3'; db = sqlite3.open_memory(); "
                       "return tostring(db:exec('CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)'))"),
                  "0");
    }
};

// Two ways of counting meet here: parameters in bind and the values in row start at 1, while
// get_name counts columns from 0, so get_name(1) is the second column, score.
TEST_F(LuaSqlite3Test, PreparedStatementsBindAndReadBack) {
    // reset has to come before the second pair of binds, since SQLite refuses to bind to a
    // statement that has been stepped and not reset. The second name holds a quote and a DROP
    // TABLE; as a bound value it stays plain text, and the table is still there to be read. Both
    // scores, 1.5 and 7, pass the filter score > 1.
    EXPECT_EQ(eval(R"lua(
        local st = db:prepare('INSERT INTO t (name, score) VALUES (?, ?)')
        assert(st:bind_values('ann', 1.5) == sqlite3.OK)
        assert(st:step() == sqlite3.DONE)
        st:reset()
        assert(st:bind(1, "o'brien; DROP TABLE t; --") == sqlite3.OK)
        assert(st:bind(2, 7) == sqlite3.OK)
        assert(st:step() == sqlite3.DONE)
        assert(st:finalize() == sqlite3.OK)
        assert(db:last_insert_rowid() == 2)
        local out = {}
        for row in db:nrows('SELECT id, name, score FROM t WHERE score > ? ORDER BY id', 1) do
            out[#out + 1] = row.id .. '=' .. row.name .. '@' .. row.score
        end
        return table.concat(out, ',')
    )lua"),
              "1=ann@1.5,2=o'brien; DROP TABLE t; --@7");
    // rows and urows over a statement the caller keeps: reset at the end, reusable.
    EXPECT_EQ(eval(R"lua(
        local st = db:prepare('SELECT name, score FROM t ORDER BY id')
        local a = {}
        for name, score in st:urows() do a[#a + 1] = name .. ':' .. score end
        for row in st:rows() do a[#a + 1] = row[1] end
        assert(st:columns() == 2 and st:get_name(1) == 'score')
        st:finalize()
        return table.concat(a, ',')
    )lua"),
              "ann:1.5,o'brien; DROP TABLE t; --:7,ann,o'brien; DROP TABLE t; --");
}

TEST_F(LuaSqlite3Test, NullsNamedBindsAndColumnAccess) {
    // A parameter that was never bound counts as NULL in SQLite, and NULL reaches Lua as nil. The
    // score is wrapped in tostring each time because table.concat raises an error on nil. The row
    // is read in four ways, as a list, by name, as separate values and by column number from 0,
    // and all must agree.
    EXPECT_EQ(eval(R"lua(
        local st = db:prepare('INSERT INTO t (name, score) VALUES (:name, :score)')
        assert(st:bind_names({ name = 'bo' }) == sqlite3.OK)   -- score left NULL
        assert(st:step() == sqlite3.DONE)
        st:finalize()
        local q = db:prepare('SELECT name, score FROM t')
        assert(q:step() == sqlite3.ROW)
        local v = q:get_values()
        local named = q:get_named_values()
        local n, s = q:get_uvalues()
        local res = table.concat({ v[1], tostring(v[2]), named.name, tostring(named.score), n, tostring(s),
                                   tostring(q:get_value(0)) }, '|')
        assert(q:step() == sqlite3.DONE)
        q:finalize()
        return res
    )lua"),
              "bo|nil|bo|nil|bo|nil|bo");
}

TEST_F(LuaSqlite3Test, ErrorsAreCodesAndMessages) {
    // Two kinds of failure are told apart. What SQLite itself reports comes back as a code: the
    // bad SQL gives nil, code and message, and the second 'a' breaks the primary key, so step
    // returns CONSTRAINT. A wrong number of values is a mistake of the caller and raises a script
    // error, hence the pcall: one value for two parameters, then two values for one.
    EXPECT_EQ(eval(R"lua(
        local st, code, msg = db:prepare('SELEC nonsense')
        assert(st == nil and code == sqlite3.ERROR and msg:find('syntax'))
        assert(db:errcode() == sqlite3.ERROR and db:errmsg():find('syntax'))
        db:exec('CREATE TABLE u (k TEXT PRIMARY KEY)')
        local ins = db:prepare('INSERT INTO u (k) VALUES (?)')
        ins:bind_values('a'); assert(ins:step() == sqlite3.DONE); ins:reset()
        ins:bind_values('a'); local rc = ins:step()
        ins:finalize()
        local ok, err = pcall(function() db:prepare('SELECT ?, ?'):bind_values(1) end)
        assert(not ok and err:find('incorrect number of parameters'))
        local ok2, err2 = pcall(function() for _ in db:nrows('SELECT ?', 1, 2) do end end)
        assert(not ok2 and err2:find('incorrect number'))
        return tostring(rc == sqlite3.CONSTRAINT)
    )lua"),
              "true");
}

TEST_F(LuaSqlite3Test, ExecCallbackRowsAbortAndErrors) {
    // The callback gets the user data, the column count, the values and the column names, so the
    // first row gives '>' .. 'a' .. 'name'. Any result other than 0 stops the query: returning 1
    // on the first of three rows leaves count at 1 and makes exec return ABORT.
    EXPECT_EQ(eval(R"lua(
        db:exec("INSERT INTO t (name) VALUES ('a'); INSERT INTO t (name) VALUES ('b'); INSERT INTO t (name) VALUES ('c')")
        local seen = {}
        local rc = db:exec('SELECT name FROM t ORDER BY id', function(ud, n, values, names)
            seen[#seen + 1] = ud .. values[1] .. names[1]
            return 0
        end, '>')
        assert(rc == sqlite3.OK, rc)
        local count = 0
        rc = db:exec('SELECT name FROM t', function() count = count + 1; return 1 end)
        assert(rc == sqlite3.ABORT and count == 1)
        -- an error inside the callback comes back as a script error once SQLite returned
        local ok, err = pcall(db.exec, db, 'SELECT name FROM t', function() error('inside callback') end)
        assert(not ok and tostring(err):find('inside callback'))
        -- and the connection still works afterwards
        assert(db:exec('SELECT 1') == sqlite3.OK)
        return table.concat(seen, ',')
    )lua"),
              ">aname,>bname,>cname");
}

TEST_F(LuaSqlite3Test, ClosedHandlesRefuseAndFilesPersist) {
    // The path is pasted into Lua source between single quotes, so it must hold no quote or
    // backslash.
    std::string path = dir() + "p.db";
    EXPECT_EQ(eval("local d = sqlite3.open('" + path +
                   "'); d:exec('CREATE TABLE k (v INTEGER)'); "
                   "local st = d:prepare('INSERT INTO k VALUES (?)'); st:bind_values(9007199254740991); st:step(); "
                   "d:close(); "  // the statement still open keeps the connection alive until finalized
                   "assert(st:isopen()); st:finalize(); assert(not d:isopen()); "
                   "local ok, err = pcall(d.exec, d, 'SELECT 1'); assert(not ok and err:find('closed')); "
                   "local ok2 = pcall(st.step, st); assert(not ok2); return 'done'"),
              "done");
    // 9007199254740991 is 2^53 - 1, which a double still holds exactly. The format '%.0f' prints
    // all its digits, where tostring could round or switch to an exponent.
    EXPECT_EQ(eval("local d = sqlite3.open('" + path +
                   "'); local v; for x in d:urows('SELECT v FROM k') do v = x end; "
                   "d:close(); return string.format('%.0f', v)"),
              "9007199254740991");
    // 14 is SQLite's CANTOPEN. A failed open returns nil and the code instead of raising an error.
    EXPECT_EQ(
        eval("local d, code = sqlite3.open('/nonexistent-dir/x.db'); return tostring(d) .. ' ' .. tostring(code)"),
        "nil 14");
}

}  // namespace
