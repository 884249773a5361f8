// The SQLite binding offered to scripts as `require "lsqlite3"`.
//
// A small module of our own with the part of the usual lsqlite3 interface that our scripts
// use. Module functions: open(path[, flags]), open_memory(), version(), and the result
// codes (OK, ERROR, BUSY, CONSTRAINT, MISUSE, ROW, DONE, ...).
//
// Database (db):    exec(sql[, fn[, udata]]), prepare(sql), nrows/rows/urows(sql[, ...]),
//                   errcode(), errmsg(), error_code(), error_message(), changes(),
//                   total_changes(), last_insert_rowid(), isopen(), close(), close_vm()
// Statement (stmt): bind(n, v), bind_values(...), bind_names(t), bind_parameter_count(),
//                   step(), reset(), finalize(), columns(), get_name(n), get_names(),
//                   get_value(n), get_values(), get_named_values(), get_uvalues(),
//                   nrows(), rows(), urows(), isopen()
//
// Columns of get_value/get_name count from 0; bind positions from 1, as in SQLite.
// Integers come back as Lua numbers (exact up to 2^53). nrows/rows/urows on a database
// accept extra arguments, which are bound to the statement's parameters in order, so a
// query never needs values pasted into its text. Errors from a callback given to exec
// stop the statement and are raised again once SQLite has returned. A closed database
// keeps working for statements still open on it until they are finalized.
#pragma once

struct lua_State;

extern "C" int luaopen_lsqlite3(lua_State* L);
