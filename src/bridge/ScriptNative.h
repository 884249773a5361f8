// The native helpers our own scripts use, installed as the global table `Native`:
//
//   Native.dispatchEvent(name, text)  named custom event with a JSON text payload on the
//                                     Director's event dispatcher (panels listen by name)
//   Native.now()                      the engine clock, seconds since 1970 (fractions)
//   Native.setFrameHandler(fn)        fn(dt) runs once per frame from the Director's
//                                     scheduler (nil stops it); errors are logged
//   Native.jsonEncode(v)              JSON text of a Lua value (tables with the metatable
//                                     Native.ARRAY, or with keys 1..n, become arrays; NaN
//                                     and infinities become null; cycles are cut as null)
//   Native.jsonDecode(text)           Lua value of a JSON text, or nil, message; JSON null
//                                     becomes Native.NULL
//   Native.readFile(name)             whole file through the engine's search paths, or nil
//   Native.writablePath()             the engine's writable directory (ends in '/')
//   Native.getValue(key)              the app information's value table ("" when absent)
//   Native.log(level, text)           the framework log (1 debug .. 4 error)
#pragma once

struct lua_State;

namespace scriptnative {

void registerNative(lua_State* L);
// Stops the frame handler (before the script state goes away).
void shutdown();

}  // namespace scriptnative
