// luaLoader_Corvane: plain and encrypted package scripts, broken files, compile errors,
// and the signature rule for scripts that come from outside the package.
#include "ScriptTestSupport.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <sstream>

#include "bridge/luaLoader_Corvane.h"
#include "engine/host/HostCalls.h"

using scripttest::ScriptTest;
using scripttest::writeFile;

namespace {

// Each is 64 hex digits, the 32 bytes key() reads. The loader is set up with kKeyHex; kOtherKeyHex
// makes a file it can't open, and kSignHex is used for signatures only.
const char* kKeyHex = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";
const char* kOtherKeyHex = "ffeeddccbbaa99887766554433221100fedcba98765432100123456789abcdef";
const char* kSignHex = "4c6f63616c207369676e696e67206b657920666f722074657374732e2e2e2121";

// Takes two digits per byte: a text starting "001122" gives 0x00, 0x11, 0x22. The text must hold
// at least 64 digits, as its length is not checked.
std::array<uint8_t, 32> key(const char* hex) {
    std::array<uint8_t, 32> k{};
    for (size_t i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return k;
}

// IV followed by AES-256-CBC ciphertext with PKCS#7 padding: the packaged script format.
std::string encrypt(const char* hexKey, const std::string& plain) {
    std::array<uint8_t, 32> k = key(hexKey);
    unsigned char iv[16];
    // A fixed pattern (3, 10, 17 up to 108) makes the same file bytes in every run, so the case
    // with the wrong key can't pass on one run and fail on another.
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(i * 7 + 3);
    std::string out(reinterpret_cast<char*>(iv), 16);
    // Padding adds between 1 and 16 bytes, so 32 spare bytes are enough for what the two calls
    // below write.
    std::string buf(plain.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k.data(), iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(buf.data()), &n1,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    // The last block goes right behind the n1 bytes already written. A 20-byte script gives 16
    // bytes from the update and 16 from here, and the resize then cuts the 52-byte buffer to 32.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(buf.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    buf.resize(static_cast<size_t>(n1 + n2));
    return out + buf;
}

// Binary mode keeps the bytes as stored. A file that can't be opened reads as an empty string, so
// a check for a log line then fails in the ordinary way.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LoaderTest : public ScriptTest {
protected:
    // The base fixture goes first, since dir() and eval() are used right after it. need_decrypt is
    // left to the tests that depend on it.
    void SetUp() override {
        ScriptTest::SetUp();
        AppInformation* info = AppInformation::getInstance();
        info->enable_custom_lua_loader = true;
        info->search_file_from_reslib = false;
        info->readonlyPath = dir() + "pkg";
        info->setValue(AppInformation::kScriptKeyValue, kKeyHex);
        engine::ScriptEngine::getInstance()->addLuaLoader(luaLoader_Corvane);
        // Nothing on the ordinary path, so only the loader can find a module.
        ASSERT_EQ(eval("package.path = ''; package.cpath = ''; return 'ok'"), "ok");
    }
    std::string log() { return readAll(dataDir() + "debug.log"); }
    // pcall turns a failed load into text starting with "FAIL", so eval itself still succeeds. Lua
    // remembers loaded modules, so each case in one test needs a module name of its own. The name
    // is pasted between single quotes and must not contain one.
    std::string require(const std::string& module) {
        return eval("local ok, v = pcall(require, '" + module +
                    "'); return ok and tostring(v) or ('FAIL ' .. tostring(v))");
    }
};

// Each case writes its file under pkg, sets the decrypt flag and requires the module. The damaged
// files fail on length: "return 'x'" encrypts to 16 bytes of IV and 16 of ciphertext, so cutting
// at 31 leaves an incomplete block and cutting at 16 leaves none. The unencrypted text is 33
// bytes, 17 after the IV, which is no whole number of blocks either.
TEST_F(LoaderTest, PackageScriptsPlainAndEncrypted) {
    struct Case {
        const char* module;
        bool decrypt;
        std::string bytes;
        const char* expect;   // result of require, or the start of the failure
        const char* logText;  // expected in the log ("" for none)
    } cases[] = {
        {"plain.one", false, "return 'plain'", "plain", "lua real file name: "},
        {"plain.bom", false, "\xEF\xBB\xBFreturn 'bom'", "bom", ""},
        {"enc.good", true, encrypt(kKeyHex, "return 'secret'"), "secret", ""},
        {"enc.exact", true, encrypt(kKeyHex, "return '0123456789'"), "0123456789", ""},  // 16 bytes: a full pad block
        {"enc.wrongkey", true, encrypt(kOtherKeyHex, "return 'x'"), "FAIL", "can not decrypt file data of"},
        {"enc.short", true, encrypt(kKeyHex, "return 'x'").substr(0, 31), "FAIL", "can not decrypt file data of"},
        {"enc.ivonly", true, encrypt(kKeyHex, "return 'x'").substr(0, 16), "FAIL", "can not decrypt file data of"},
        {"enc.plaintext", true, "return 'not encrypted at all....'", "FAIL", "can not decrypt file data of"},
    };
    AppInformation* info = AppInformation::getInstance();
    for (const Case& c : cases) {
        writeFile(dir() + "pkg/" + scriptloader::moduleFileName(c.module), c.bytes);
        // Must be set before the require. With the flag on, a plain script is refused and not run
        // as it stands.
        info->need_decrypt = c.decrypt;
        std::string got = require(c.module);
        // rfind with position 0 looks only at the front, so this means "starts with". A failure
        // carries Lua's message behind the prefix, which is why the whole text isn't compared.
        EXPECT_EQ(got.rfind(c.expect, 0), 0u) << c.module << ": " << got;
        if (std::string(c.expect) == "FAIL") {
            EXPECT_NE(got.find("not found"), std::string::npos) << "refused files are left to the other loaders";
        }
        if (*c.logText) {
            EXPECT_NE(log().find(std::string(c.logText)), std::string::npos) << c.module;
        }
    }
}

// The two failures end differently. A missing file lets require go on to its other searchers and
// finish with the usual "not found"; a file that is found but doesn't compile stops the search
// with an error.
TEST_F(LoaderTest, MissingFileAndCompileError) {
    std::string got = require("no.such");
    EXPECT_NE(got.find("module 'no.such' not found"), std::string::npos) << got;
    EXPECT_NE(log().find("can not get file data of " + dir() + "pkg/no/such.lua"), std::string::npos) << log();

    writeFile(dir() + "pkg/broken.lua", "local x = \nreturn (");
    got = require("broken");
    EXPECT_NE(got.find("error loading module broken from file " + dir() + "pkg/broken.lua :\n\t"), std::string::npos)
        << got;
    EXPECT_NE(got.find("broken:2:"), std::string::npos) << "the compiler's message names the chunk and line: " << got;
}

TEST_F(LoaderTest, ScriptsMissingFromTheResourceLibraryFallBackQuietly) {
    // Release mode without a listing for the scripts: the loader finds nothing and the
    // package path takes over, without a "missing resource" box for every module.
    AppInformation* info = AppInformation::getInstance();
    info->search_file_from_reslib = true;
    info->currentVersion = "423";
    // Starts as "false" so that a box would be allowed if the loader did not hold it back, and so
    // that the last check has a value to compare with.
    info->setValue("disable_asset_alert", "false");
    std::vector<std::string> boxes;
    // Collects the texts of the boxes the host would be asked to show. The handler refers to the
    // local vector, so clear() has to remove it before the test returns.
    engine::HostCalls::getInstance()->registerHandler(
        AppInformation::kMessageBoxClass, AppInformation::kMessageBoxMethod, AppInformation::kMessageBoxSignature,
        [&](const engine::HostArgs& args) {
            boxes.push_back(std::get<std::string>(args[0]));
            return engine::HostValue();
        });
    writeFile(dir() + "path/fallback.lua", "return 'from the package path'");
    ASSERT_EQ(eval("package.path = '" + dir() + "path/?.lua'; return 'ok'"), "ok");
    EXPECT_EQ(require("fallback"), "from the package path");
    // front() is evaluated only when the check fails, and then the list has an element.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(info->getValue("disable_asset_alert"), "false") << "the setting is put back";
    engine::HostCalls::getInstance()->clear();
}

// The same module lies in both folders with different results, so the answer tells which file was
// read. The switch goes off after SetUp has added the loader, which shows that it is looked at
// when a module is searched for.
TEST_F(LoaderTest, StepsAsideWhenSwitchedOff) {
    writeFile(dir() + "pkg/off.lua", "return 'loader'");
    writeFile(dir() + "path/off.lua", "return 'path'");
    AppInformation::getInstance()->enable_custom_lua_loader = false;
    ASSERT_EQ(eval("package.path = '" + dir() + "path/?.lua'; return 'ok'"), "ok");
    EXPECT_EQ(require("off"), "path");
}

TEST_F(LoaderTest, DownloadedScriptsNeedAValidSignature) {
    // A downloaded update: the writable directory is searched before the package.
    AppInformation* info = AppInformation::getInstance();
    // Without a read-only root the pkg folder plays no part, and the modules are found through the
    // search path added next.
    info->readonlyPath.clear();
    engine::FileUtils::getInstance()->addSearchPath(dataDir(), true);
    auto k = key(kSignHex);
    const std::string body = "return 'downloaded'";

    struct Case {
        const char* module;
        const char* signature;  // nullptr: no .sig file
        bool keyConfigured;
        bool encrypted;
        bool loads;
    } cases[] = {
        {"dl.unsigned", nullptr, true, false, false},
        {"dl.signed", "GOOD", true, false, true},
        {"dl.upper", "GOOD_UPPER", true, false, true},
        {"dl.wrong", "0000000000000000000000000000000000000000000000000000000000000000", true, false, false},
        {"dl.tampered", "TAMPERED", true, false, false},
        {"dl.nokey", "GOOD", false, false, false},
        // encrypted downloads are signed over the bytes as stored (the ciphertext)
        {"dl.encrypted", "GOOD", true, true, true},
        {"dl.plainsig", "PLAIN", true, true, false},
    };
    for (const Case& c : cases) {
        std::string path = dataDir() + scriptloader::moduleFileName(c.module);
        std::string bytes = c.encrypted ? encrypt(kKeyHex, body) : body;
        info->need_decrypt = c.encrypted;
        writeFile(path, bytes);
        // Taken over the bytes as first written, before a case may change the file. For an
        // encrypted script that covers IV and ciphertext; "PLAIN" signs the readable text instead
        // and is refused.
        std::string good = scriptloader::hmacSha256Hex(k, bytes);
        if (c.signature) {
            std::string sig = c.signature;
            // A line end after the digits has to be accepted, and the next branch shows the same
            // for capital letters.
            if (sig == "GOOD")
                sig = good + "\n";
            else if (sig == "GOOD_UPPER") {
                sig = good;
                for (char& ch : sig) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            } else if (sig == "PLAIN") {
                sig = scriptloader::hmacSha256Hex(k, body);
            } else if (sig == "TAMPERED") {
                sig = good;
                // The added text is a Lua comment, so the changed script would still compile and
                // return "downloaded". Only the signature can stop it.
                writeFile(path, bytes + " -- changed after signing");
            }
            writeFile(path + ".sig", sig);
        }
        // Set anew for each case because the setting outlasts a pass of the loop. Without a key,
        // even a correct signature does not let the script load.
        info->setValue(scriptloader::kScriptSignKeyValue, c.keyConfigured ? kSignHex : "");
        std::string got = require(c.module);
        if (c.loads)
            EXPECT_EQ(got, "downloaded") << c.module;
        else
            EXPECT_EQ(got.rfind("FAIL", 0), 0u) << c.module << ": " << got;
    }
    // The refusals are logged apart: an absent .sig file counts as a failed check and names the
    // script, while a missing key has its own line.
    EXPECT_NE(log().find("script signature check failed for " + dataDir() + "dl/unsigned.lua"), std::string::npos);
    EXPECT_NE(log().find("no signing key for downloaded scripts"), std::string::npos);
}

// The answer decides which scripts need a signature. An absolute path under no known folder counts
// as outside, as /tmp/elsewhere shows, while a relative path counts as part of the package.
TEST_F(LoaderTest, WhereAFileComesFrom) {
    engine::FileUtils* fu = engine::FileUtils::getInstance();
    AppInformation* info = AppInformation::getInstance();
    info->setValue("external_asset_path", "/mnt/external/");
    struct Case {
        std::string path;
        bool outside;
    } cases[] = {
        {fu->getDefaultResourceRootPath() + "src/main.lua", false},
        {dir() + "pkg/a.lua", false},  // the read-only root
        {dataDir() + "release/a.lua", true},
        {"/mnt/external/release/a.lua", true},
        {"/tmp/elsewhere/a.lua", true},
        {"relative/a.lua", false},
    };
    for (const Case& c : cases) EXPECT_EQ(scriptloader::isOutsidePackage(c.path), c.outside) << c.path;
}

}  // namespace
