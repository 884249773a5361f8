// The game's script-file loader, installed in package.loaders at start-up.
//
// require "a.b" asks it for the file "a/b.lua". When the framework's custom loader flag
// (AppInformation::enable_custom_lua_loader) is off it steps aside and the path searchers
// look in package.path. Otherwise:
//
//  1. the file name is resolved through the resource library
//     (AppInformation::getRealFileName(name, "script_config"));
//  2. the whole file is read; no data → logged, not loaded;
//  3. a file from outside the package (the writable directory, the external asset
//     location, or any other absolute path outside the package roots) is downloaded code
//     and is loaded only when the detached signature "<file>.sig" beside it verifies: 64
//     hexadecimal digits of HMAC-SHA256 over the file's bytes as stored, keyed with the
//     value kScriptSignKeyValue of the app information. Files inside the package are
//     trusted. A missing or wrong signature, or no key, is logged and not loaded;
//  4. with AppInformation::need_decrypt the bytes are AES-256-CBC: 16 bytes of IV, then
//     ciphertext (a multiple of 16) with PKCS#7 padding, keyed with the script key
//     (AppInformation::generate_key). A file that fails to decrypt is logged, not loaded;
//  5. the text is compiled as a chunk named after the module; a compile error is raised
//     as "error loading module %s from file %s :\n\t%s".
//
// Everything it refuses leaves the module to the loaders after it.
//
// Script updates: with an update folder set (setUpdateDirectory; the real start-up sets
// <writable>/scripts/), "<folder>/a/b.lua" is tried first, also while the custom loader
// flag is off (development builds load the package through package.path). An update is
// outside the package, so it loads only when its signature verifies; it is decrypted when
// the run decrypts scripts (need_decrypt) or when a script key (pc_script_key) is
// configured, since a deployment with a key encrypts what it publishes. A refused update is
// logged, remembered (refusedUpdates) and the packaged file loads instead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct lua_State;

int luaLoader_Corvane(lua_State* L);

namespace scriptloader {

// Value-table key of the signing key for downloaded scripts (64 hex digits).
constexpr const char* kScriptSignKeyValue = "pc_script_sign_key";
// Suffix of the detached signature file.
constexpr const char* kSignatureSuffix = ".sig";

// "a.b" → "a/b.lua".
std::string moduleFileName(const std::string& module);
// True when a resolved path lies outside the package (and so needs a signature).
bool isOutsidePackage(const std::string& path);
// Lower-case hex HMAC-SHA256 of data.
std::string hmacSha256Hex(const std::array<uint8_t, 32>& key, const std::string& data);
// Decrypts IV + ciphertext; nothing on a wrong length or padding.
std::optional<std::string> decrypt(const std::array<uint8_t, 32>& key, const std::string& data);

// The folder of downloaded script updates ("" = none, the default). A '/' is appended.
void setUpdateDirectory(const std::string& dir);
const std::string& updateDirectory();
// File names ("logic/Rank.lua") of the updates refused since the last takeRefusedUpdates,
// each once, in the order they were refused.
std::vector<std::string> takeRefusedUpdates();
// Loader internals shared with the update path.
bool signatureVerifiesForUpdate(const std::string& path, const std::string& data);
void noteRefusedUpdate(const std::string& name);

}  // namespace scriptloader
