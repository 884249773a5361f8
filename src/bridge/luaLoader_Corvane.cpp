/*
 * Finds the source of a Lua module for require, checks it and compiles it. The loader first tries
 * a signed copy in the update directory, then the file the application's resource lookup names; a
 * refused update falls through to that second path within the same call. Signatures cover the
 * bytes as stored, so checking comes before decryption on both paths. When nothing usable is found
 * it returns no values and require moves on to its next searcher, while a compile error is raised
 * and ends the require. The update directory and the list of refused updates are shared by the
 * whole process.
 */
#include "bridge/luaLoader_Corvane.h"

#include <lua.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/platform/FileUtils.h"
#include "framework/AppInformation.h"

namespace scriptloader {

namespace {

// An empty prefix matches nothing, so a directory that isn't set can't claim every path.
bool startsWith(const std::string& s, const std::string& prefix) {
    return !prefix.empty() && s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The closing slash makes prefix tests stop at a folder boundary: "/data/app/" doesn't match
// "/data/application/x.lua". An empty name stays empty, which startsWith then rejects.
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// Needs exactly 64 hex digits in either case. Each pair makes one byte, high digit first: "1f"
// gives 1, then 1 * 16 + 15 = 31.
std::optional<std::array<uint8_t, 32>> parseHex32(const std::string& hex) {
    if (hex.size() != 64) return std::nullopt;
    std::array<uint8_t, 32> out{};
    for (size_t i = 0; i < 32; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[2 * i + k])));
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    return out;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Verifies the detached signature of a downloaded script. Logs why it fails.
bool signatureVerifies(const std::string& path, const std::string& data) {
    AppInformation* info = AppInformation::getInstance();
    // A key value that is absent or not 64 hex digits refuses the script instead of skipping the
    // check.
    auto key = parseHex32(info->getValue(kScriptSignKeyValue));
    if (!key) {
        info->log(AppInformation::PC_LOG_ERROR, "no signing key for downloaded scripts, not loading %s", path.c_str());
        return false;
    }
    bool ok = false;
    std::string sig = engine::FileUtils::getInstance()->getStringFromFile(path + kSignatureSuffix, &ok);
    // Trimming and lower-casing let a signature file end in a newline or use capital digits, as
    // hmacSha256Hex gives lower case.
    sig = trim(sig);
    std::transform(sig.begin(), sig.end(), sig.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string expected = hmacSha256Hex(*key, data);
    // The sizes are compared first because CRYPTO_memcmp reads the full expected length from both
    // buffers. Its running time doesn't depend on where they differ.
    if (!ok || sig.size() != expected.size() || CRYPTO_memcmp(sig.data(), expected.data(), expected.size()) != 0) {
        info->log(AppInformation::PC_LOG_ERROR, "script signature check failed for %s", path.c_str());
        return false;
    }
    return true;
}

std::string& updateDir() {
    static std::string dir;
    return dir;
}

std::vector<std::string>& refused() {
    static std::vector<std::string> names;
    return names;
}

// Keeps each name once, in the order of first refusal, however often the module is asked for
// again.
void noteRefused(const std::string& name) {
    for (const std::string& n : refused())
        if (n == name) return;
    refused().push_back(name);
}

}  // namespace

bool signatureVerifiesForUpdate(const std::string& path, const std::string& data) {
    return signatureVerifies(path, data);
}
void noteRefusedUpdate(const std::string& name) { noteRefused(name); }

void setUpdateDirectory(const std::string& dir) { updateDir() = withSlash(dir); }
const std::string& updateDirectory() { return updateDir(); }

// Swapping empties the shared list, so the next call returns just the names refused since this
// one.
std::vector<std::string> takeRefusedUpdates() {
    std::vector<std::string> out;
    out.swap(refused());
    return out;
}

// Turns "game.ui.Shop" into "game/ui/Shop.lua". The argument must come without its extension,
// since "main.lua" would become "main/lua.lua".
std::string moduleFileName(const std::string& module) {
    std::string name = module;
    std::replace(name.begin(), name.end(), '.', '/');
    return name + ".lua";
}

// Decides whether a file needs a signature; luaLoader_Corvane calls it with the full path it read.
bool isOutsidePackage(const std::string& path) {
    AppInformation* info = AppInformation::getInstance();
    const std::string writable = withSlash(info->writeablePath);
    const std::string external = info->getValue("external_asset_path");
    engine::FileUtils* fu = engine::FileUtils::getInstance();
    // The writable and external folders are tested before the search paths below. A writable
    // folder may itself be a search path, and testing in the other order would count its files as
    // packaged.
    if (startsWith(path, writable) || startsWith(path, withSlash(fu->getWritablePath()))) return true;
    if (!external.empty() && startsWith(path, external)) return true;
    if (!fu->isAbsolutePath(path)) return false;  // found through the package's search paths
    if (startsWith(path, withSlash(fu->getDefaultResourceRootPath()))) return false;
    if (!info->readonlyPath.empty() && startsWith(path, withSlash(info->readonlyPath))) return false;
    for (const std::string& sp : fu->getSearchPaths())
        if (fu->isAbsolutePath(sp) && startsWith(path, withSlash(sp))) return false;
    // An absolute path under none of the known package folders counts as outside.
    return true;
}

std::string hmacSha256Hex(const std::array<uint8_t, 32>& key, const std::string& data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &len))
        return {};
    std::string out;
    // Two hex digits and the terminating zero. The 32 bytes of the digest give 64 characters; a
    // failed HMAC call gives an empty string.
    char buf[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", mac[i]);
        out += buf;
    }
    return out;
}

// Expects a 16-byte IV followed by AES-256-CBC blocks with OpenSSL's default padding, hence at
// least 32 bytes and a multiple of 16. For example, 20 bytes of text are stored as 16 + 32 = 48
// bytes.
std::optional<std::string> decrypt(const std::array<uint8_t, 32>& key, const std::string& data) {
    if (data.size() < 32 || (data.size() - 16) % 16 != 0) return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return std::nullopt;
    const auto* iv = reinterpret_cast<const unsigned char*>(data.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data.data() + 16);
    int inLen = static_cast<int>(data.size() - 16);
    // One block more than the input, the room OpenSSL asks for in a decrypt update.
    std::string out(static_cast<size_t>(inLen) + 16, '\0');
    int n1 = 0, n2 = 0;
    // The update holds back the last block until the final call has checked its padding. In the
    // 48-byte example n1 is 16 and n2 is 4, so the result is cut to 20 bytes.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1, in, inLen) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

}  // namespace scriptloader

namespace {

// Compiles a chunk for module; raises the loader's error on a compile error.
int compileChunk(lua_State* L, const std::string& module, const std::string& path, const std::string& data) {
    // A UTF-8 byte-order mark is not Lua.
    size_t skip = (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) ? 3 : 0;
    // The leading "@" makes Lua treat the rest as a source name, so error messages and tracebacks
    // show the module.
    std::string chunkName = "@" + module;
    if (luaL_loadbuffer(L, data.data() + skip, data.size() - skip, chunkName.c_str()) != 0) {
        // The message is copied before the pop, after which Lua may collect its string.
        std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return luaL_error(L, "error loading module %s from file %s :\n\t%s", module.c_str(), path.c_str(), msg.c_str());
    }
    // The compiled chunk is left on the stack as the one result; require runs it.
    return 1;
}

// A downloaded update of fileName, verified (and decrypted when the deployment encrypts
// its scripts). Nothing when there is no update; a refused one is logged and remembered.
std::optional<std::string> verifiedUpdate(const std::string& fileName, std::string& path) {
    const std::string& dir = scriptloader::updateDirectory();
    // An empty directory means updates are off. Neither case here is noted as a refusal.
    if (dir.empty() || fileName.find("..") != std::string::npos) return std::nullopt;
    path = dir + fileName;
    engine::FileUtils* fu = engine::FileUtils::getInstance();
    if (!fu->isFileExist(path)) return std::nullopt;
    AppInformation* info = AppInformation::getInstance();
    bool ok = false;
    std::string data = fu->getStringFromFile(path, &ok);
    if (!ok || data.empty() || !scriptloader::signatureVerifiesForUpdate(path, data)) {
        info->log(AppInformation::PC_LOG_ERROR, "script update %s refused; the packaged script is used",
                  fileName.c_str());
        scriptloader::noteRefusedUpdate(fileName);
        return std::nullopt;
    }
    std::array<uint8_t, 32> key{};
    const bool haveKey = info->generate_key(key);
    // An update is decrypted if either the flag is set or a key is available, unlike the packaged
    // file, where the flag alone decides. With the flag but no key, plain stays empty and the
    // update is refused.
    if (info->need_decrypt || haveKey) {
        std::optional<std::string> plain;
        if (haveKey) plain = scriptloader::decrypt(key, data);
        if (!plain) {
            info->log(AppInformation::PC_LOG_ERROR, "can not decrypt file data of %s; the packaged script is used",
                      path.c_str());
            scriptloader::noteRefusedUpdate(fileName);
            return std::nullopt;
        }
        data = std::move(*plain);
    }
    info->log(AppInformation::PC_LOG_INFO, "loading script update %s", fileName.c_str());
    return data;
}

}  // namespace

int luaLoader_Corvane(lua_State* L) {
    AppInformation* info = AppInformation::getInstance();
    // With the custom loader off, an update directory alone still keeps this loader at work, for
    // updates only.
    if (!info->enable_custom_lua_loader && scriptloader::updateDirectory().empty()) return 0;
    std::string module = luaL_checkstring(L, 1);
    std::string fileName = scriptloader::moduleFileName(module);
    {
        std::string updatePath;
        if (std::optional<std::string> update = verifiedUpdate(fileName, updatePath))
            return compileChunk(L, module, updatePath, *update);
    }
    if (!info->enable_custom_lua_loader) return 0;
    // A script the resource library does not list is not a lost asset: the path searchers
    // after this loader still look in the package. So no "missing resource" alert here.
    const std::string alert = info->getValue("disable_asset_alert");
    info->setValue("disable_asset_alert", "true");
    std::string path = info->getRealFileName(fileName, "script_config");
    info->setValue("disable_asset_alert", alert);
    info->log(AppInformation::PC_LOG_DEBUG, "lua real file name: %s", path.c_str());

    // The file actually opened: a relative name goes through the search paths, which may
    // put a downloaded copy (writable directory) in front of the packaged one.
    std::string fullPath = path.empty() ? std::string() : engine::FileUtils::getInstance()->fullPathForFilename(path);
    std::string data;
    if (!fullPath.empty()) {
        bool ok = false;
        data = engine::FileUtils::getInstance()->getStringFromFile(fullPath, &ok);
        // A failed read is treated like an empty file, so partial data is never compiled.
        if (!ok) data.clear();
    }
    if (data.empty()) {
        info->log(AppInformation::PC_LOG_WARNING, "can not get file data of %s", path.c_str());
        return 0;
    }
    // The test uses the resolved full path, because a relative one would count as packaged
    // wherever the search paths led.
    if (scriptloader::isOutsidePackage(fullPath) && !scriptloader::signatureVerifies(fullPath, data)) return 0;
    if (info->need_decrypt) {
        std::array<uint8_t, 32> key{};
        std::optional<std::string> plain;
        if (info->generate_key(key)) plain = scriptloader::decrypt(key, data);
        if (!plain) {
            info->log(AppInformation::PC_LOG_ERROR, "can not decrypt file data of %s", path.c_str());
            return 0;
        }
        data = std::move(*plain);
    }
    return compileChunk(L, module, path, data);
}
