// Engine asserts: checks of the engine's own invariants, for the faults that would
// otherwise corrupt state quietly (a list changed while it is walked, an index out of range).
//
//   ENGINE_ASSERT(cond, "what broke");
//
// A failed check writes "file:line: assertion failed: cond (what broke)" through the engine
// log, even when a test has silenced the log, and aborts. Under NDEBUG (the plain game
// build) the check is compiled out and `cond` is not evaluated, so it must have no effect
// the program relies on. The test build runs without NDEBUG.
#pragma once

namespace engine {

[[noreturn]] void assertFailed(const char* file, int line, const char* condition, const char* message);

}  // namespace engine

#ifdef NDEBUG
#define ENGINE_ASSERT(cond, message) static_cast<void>(0)
#else
#define ENGINE_ASSERT(cond, message) \
    ((cond) ? static_cast<void>(0) : ::engine::assertFailed(__FILE__, __LINE__, #cond, message))
#endif
