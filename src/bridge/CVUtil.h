// CVUtil: small native helpers offered to the scripts (time zone and server time, the
// guide flag, 16-bit packing, text splitting, query canonicalisation, search paths) and
// the conversions between the reference-counted containers and script values.
//
// Static functions only; main thread. registerLua() installs the global table `CVUtil`
// (and the `CVPlatform` constants) into a script state; see docs/scripts.md.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Value.h"

struct lua_State;

namespace engine {
class Ref;
class RefArray;
}  // namespace engine

// Platform kinds a build can be (getPlatform).
enum CVPlatform {
    kCVPlatformUnknown = 0,
    kCVPlatformIOS = 1,
    kCVPlatformAndroid = 2,
    kCVPlatformWin32 = 3,
    kCVPlatformLinux = 4,
    kCVPlatformMac = 5,
};

class CVUtil {
public:
    // True when `obj` is a script userdata whose metatable is the one registered under
    // `typeName` (luaL_newmetatable).
    static bool checkType(lua_State* L, int idx, const std::string& typeName);

    // Seconds to add to local time to get UTC+8: minutes-west × 60 + 28800.
    static int offsetCurrentZoneToE8();
    // Stores device seconds − server seconds and returns it.
    static long long syncTime(long long serverSeconds);
    // Device seconds − the stored difference: the server's current time.
    static long long getSvrTimeInterval();

    static void setGuideState(bool state);
    static bool getGuideState();
    static int getCVOnlineType() { return 3; }
    static int getPlatform() { return kCVPlatformAndroid; }
    // Sleeps 300 ms, then kills this process.
    static void exitNow();

    // The script state's package.path as first read (cached for the process).
    static std::string getLuaOrigPackagePath(lua_State* L);

    // (high << 16) | low, in 32 bits.
    static int mergeInt32(int high, int low);
    // {value >> 16 (arithmetic), value & 0xFFFF}.
    static std::vector<int> cutInt32(int value);

    // Pieces between occurrences of sep. Empty text gives nothing; text without sep (or
    // an empty sep) gives one piece; empty pieces between separators are kept.
    static std::vector<std::string> split(const std::string& text, const std::string& sep);
    // split() as an array of string objects (autoreleased).
    static engine::RefArray* cutString(const std::string& text, const std::string& sep);

    // Canonical text of an address's query: the parameters after '?' split at '&', sorted
    // by signed byte order (a prefix before the longer text) and joined without separator.
    static std::string sortUrlString(const std::string& address);

    static void insertToSearchPathBegin(const std::string& path);
    static std::vector<std::string> printsearchpaths();

    // Containers → script value: dictionaries and arrays recursively (an array stops at
    // its first empty slot); strings, integers, floats, booleans as themselves; a double
    // as a float; null or any other object as the text "NULL".
    static engine::Value transformCCObjectToLua(engine::Ref* obj);
    // Script value → containers (autoreleased): a map a dictionary, a vector an array,
    // text a string object, a float/double a float object, an integer an integer object,
    // a boolean a boolean object; a null value gives null.
    static engine::Ref* transformLuaToCCObject(const engine::Value& value);
    // Readable text of a container for logs, starting `indent` blanks in; each nesting
    // level indents two blanks more.
    static std::string description(engine::Ref* obj, int indent = 0);

    // Installs `CVUtil`, `CVPlatform` into the state's globals.
    static void registerLua(lua_State* L);

    // Forgets the time difference, the guide flag and the cached package path (tests).
    static void resetForTests();
};
