/*
 * Holds the application's process-wide configuration and resolves logical resource names to file
 * paths. Roots, flags and named values start from built-in defaults, and hosts may override them
 * before init(). init() opens the setting database, installs the packaged resource library when
 * the install or bundle is new, selects the run mode and opens the library. getRealFileName() then
 * depends on that mode, the current version and the open library. Messages from these steps go to
 * named log files under the writable root.
 */
#include "framework/AppInformation.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "engine/base/StringFormat.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/SqliteSalvage.h"
#include "engine/platform/StoreNotice.h"
#include "framework/PCCrypto.h"
#include "framework/PCFileUtils.h"
#include "framework/PCLogger.h"

// getAppSetting() returns this text when it has no row to read, so callers must compare against it
// and not test for an empty string.
const char* const AppInformation::setting_not_exists = "setting_not_exists";

namespace {

// The resource library shipped inside the package, relative to the read-only root.
const char* const kPackagedReslib = "release/118/9258ztmhkynjyjxfonquxq";

// True for a directory as well as a file; a path that stat cannot reach counts as absent.
bool fileExistsOnDisk(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        // With a null database nothing is prepared and ok() stays false. The destructor still
        // works, since finalizing a null statement does nothing.
        if (db) _rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return _stmt != nullptr && _rc == SQLITE_OK; }
    sqlite3_stmt* get() const { return _stmt; }
    void bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be passed.
        // Indexes start at 1.
        sqlite3_bind_text(_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* _stmt = nullptr;
    int _rc = SQLITE_ERROR;
};

// A table name cannot be a bound parameter; quote it as an identifier instead so that
// no version text can change the query.
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A NULL column gives an empty string. The text is fetched before the byte count so that the count
// refers to that same UTF-8 form.
std::string columnText(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// "a/b/c" gives "a/b"; a path without a slash gives an empty string.
std::string parentDirectory(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

AppInformation* AppInformation::getInstance() {
    static AppInformation* instance = new AppInformation();  // process-wide, never destroyed
    return instance;
}

AppInformation::AppInformation() { restoreDefaults(); }

// Resets fields and values but leaves open databases, loggers and the signature routine alone;
// resetForTests() handles those.
void AppInformation::restoreDefaults() {
    // The mode alone does not switch on decryption or library lookup. Those flags stay false below
    // until setCurrentMode() sets them.
    mode = APP_RELEASE_MODE;
    app_platform = "pubtest";
    app_channel_id = "1";
    app_channel_name = "qihoo";
    app_build_id.clear();
    app_game_id.clear();
    os_platform = "android";
    readonlyPath.clear();
    // The game writes only to the engine's writable directory (the desktop's data
    // directory, or --data-dir), so the framework's root follows it.
    writeablePath = engine::FileUtils::getInstance()->getWritablePath();
    if (!writeablePath.empty() && writeablePath.back() != '/') writeablePath += '/';
    currentVersion.clear();
    error_submit_url = "/plonko/lua_error_tracker.php";
    android_dev_res_path_prefix.clear();
    use_hd_resource = false;
    need_decrypt = false;
    is_win32 = false;
    enable_task_queue_clean = true;
    enable_gc = true;
    enable_custom_lua_loader = false;
    networkType = APP_NETWORK_WIFI;
    enable_lua_error_alert = true;
    enable_log_fast_flush = true;
    is_distribution = true;
    pc_zip_support = true;
    pc_enc_support = true;
    epush = false;
    catch_lua_error_in_c = true;
    disable_rate = true;
    texture_step_reload = true;
    is_first_run_after_install = false;
    is_first_run_after_upgrade = false;
    search_file_from_reslib = false;
    isFlushMPWhenExit = true;
    isFlushFlurryWhenExit = true;
    isUseSysWaiting = true;
    strGL_VENDOR.clear();
    strGL_RENDERER.clear();
    strGL_VERSION.clear();
    strGL_EXTENSIONS.clear();
    _originWidth = _originHeight = 0;
    _originScaleX = _originScaleY = 1;

    // Values added by a host are dropped here too, so they must be loaded again after a reset.
    _values.clear();
    _values["APP_VERSION_CODE"] = "1";
    _values["APP_VERSION_TEXT"] = "1";
    _values["APP_BUILD_NUM"] = "423";
    _values["LUA_INTERFACE_VERSION"] = "1.0.1";
    _values["packaged_bundle_version"] = "423";
    _values["packaged_app_version"] = "423";
    // Service endpoints are deployment settings: hosts fill them (loadValuesFromFile).
    _values["api_url"] = "";
    _values["vms_url"] = "";
    _values["resource_url_root"] = "";
    _values["nocdn_resource_url_root"] = "";
    // The map was filled directly and not through setValue(), so the parsed keys must be
    // recomputed here.
    refreshKeys();
    updatePaths();
}

// Clearing the loggers destroys them, so pointers obtained from getFileLogger() must not be used
// afterwards.
void AppInformation::resetForTests() {
    closeDatabases();
    _loggers.clear();
    _signatureRoutine = nullptr;
    restoreDefaults();
}

// Can be called repeatedly, because closing clears both handles. Every Statement must be gone
// first: sqlite3_close refuses to close a connection with unfinalized statements.
void AppInformation::closeDatabases() {
    if (_settingDb) sqlite3_close(_settingDb);
    if (_reslibDb) sqlite3_close(_reslibDb);
    _settingDb = _reslibDb = nullptr;
}

// Trailing slashes are trimmed before joining, so "/data/app//" and "script" give
// "/data/app/script". With no root set, the relative path is returned unchanged.
std::string AppInformation::readonlyFile(const std::string& relative) const {
    if (readonlyPath.empty()) return relative;
    std::string root = readonlyPath;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + "/" + relative;
}

// These paths are stored copies, so this must run again after either root changes. readonlyFile()
// itself reads the root afresh at each call.
void AppInformation::updatePaths() {
    scriptPath = readonlyFile("script") + "/";
    reslibFilename = writeablePath + kPackagedReslib;
    settingFilename = writeablePath + "setting";
}

// Databases and log files already open stay at their old location, so the path belongs before
// init().
void AppInformation::setWriteablePath(const std::string& path) {
    writeablePath = path;
    if (!writeablePath.empty() && writeablePath.back() != '/') writeablePath += '/';
    updatePaths();
}

void AppInformation::showMessageBox(const std::string& message, const std::string& title) {
    auto result = engine::HostCalls::getInstance()->call(kMessageBoxClass, kMessageBoxMethod, kMessageBoxSignature,
                                                         {engine::HostValue(message), engine::HostValue(title)});
    // When the host offers no such call, the message still reaches stderr.
    if (!result.found) std::fprintf(stderr, "[%s] %s\n", title.c_str(), message.c_str());
}

bool AppInformation::ensureSettingTable() {
    if (!_settingDb) return false;
    return sqlite3_exec(_settingDb,
                        "CREATE TABLE IF NOT EXISTS app_setting (name VARCHAR(64) PRIMARY KEY, value VARCHAR(128))",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Returns 0 on success and -1 when either database cannot be opened. A repeated call starts by
// closing the handles of the previous one.
int AppInformation::init(int runMode) {
    closeDatabases();

    // Checked before anything below can create the file; after the copy or the open the answer
    // would no longer mean a first run.
    is_first_run_after_install = !fileExistsOnDisk(reslibFilename);
    log(PC_LOG_DEBUG, "first run after install %d", is_first_run_after_install ? 1 : 0);

    // What the stores repair in this run goes to the debug log too. A damaged setting
    // database is rebuilt from the settings it still holds; the damaged file is kept.
    engine::setStoreLogSink([this](const std::string& line) { log(PC_LOG_WARNING, "%s", line.c_str()); });
    engine::sqlitesalvage::repairIfDamaged(settingFilename, "settings", false, false);
    if (sqlite3_open(settingFilename.c_str(), &_settingDb) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(_settingDb);
        _settingDb = nullptr;
        showMessageBox("Can't open setting database!", "ERROR");
        return -1;
    }
    // A setting database without its table would read every setting as missing, so the
    // table is made whenever it is absent, not only on a first run.
    ensureSettingTable();
    log(PC_LOG_DEBUG, "app_platform: %s", app_platform.c_str());
    log(PC_LOG_DEBUG, "setting database: %s", settingFilename.c_str());

    // Must be read before the install step overwrites it.
    const std::string settingBundle = getAppSetting("BundleVersion");
    const std::string packagedBundle = getValue("packaged_bundle_version");
    const std::string packagedApp = getValue("packaged_app_version");
    log(PC_LOG_DEBUG, "BUNDLE_VERSION: %s", packagedBundle.c_str());
    log(PC_LOG_DEBUG, "BUNDLE_VERSION in setting db: %s", settingBundle.c_str());

    // A fresh setting database returns setting_not_exists, which differs from a bundle such as
    // "423", so a new install normally sets both first-run flags.
    is_first_run_after_upgrade = settingBundle != packagedBundle;

    if (is_first_run_after_install || is_first_run_after_upgrade) {
        const std::string src = readonlyFile(kPackagedReslib);
        // The target directory has to exist before the copy can create the file in it.
        norvik::PCFileUtils::createDirectoryIfNotExits(parentDirectory(reslibFilename));
        const bool copied = norvik::PCFileUtils::copyFile(src, reslibFilename, 0) == 0;
        log(PC_LOG_DEBUG, "copy reslib\nsrc: %s\ndest: %s", src.c_str(), reslibFilename.c_str());
        setAppSetting("BundleVersion", packagedBundle);
        // A package without a resource library (a development tree, the desktop build)
        // cannot resolve names through one: it runs from its files as they are.
        if (!copied) log(PC_LOG_WARNING, "no packaged resource library: running from the package's files");
        // This value later selects the library table: "423" leads to version_423, while "dev"
        // makes the check below choose development mode.
        setAppSetting("version", copied ? packagedApp : "dev");
        setAppSetting("apk_extracted", "0");
    }

    std::string version = getAppSetting("version");
    if (version == setting_not_exists) version.clear();
    // The caller's runMode is used only with a real version. A missing, empty or "dev" version
    // forces development mode whatever was asked for.
    if (!version.empty() && version != "dev")
        setCurrentMode(runMode, version);
    else
        setCurrentMode(APP_DEV_MODE, "dev");

    // Opening creates an empty database when the file is absent, so success does not prove that a
    // library was installed. On failure the mode is already set and the setting database remains
    // open.
    if (sqlite3_open(reslibFilename.c_str(), &_reslibDb) != SQLITE_OK) {
        log(PC_LOG_ERROR, "failed to open db %s", reslibFilename.c_str());
        sqlite3_close(_reslibDb);
        _reslibDb = nullptr;
        return -1;
    }
    return 0;
}

// Development mode reads plain files straight from the package; test and release modes decrypt and
// look names up in the library. An unknown mode is still stored with its version, but the flags
// keep their previous values.
void AppInformation::setCurrentMode(int runMode, const std::string& version) {
    mode = runMode;
    currentVersion = version;
    log(PC_LOG_DEBUG, "mode[%d] version[%s]", runMode, version.c_str());
    switch (runMode) {
        case APP_DEV_MODE:
            need_decrypt = false;
            search_file_from_reslib = false;
            enable_custom_lua_loader = false;
            enable_gc = true;
            enable_lua_error_alert = true;
            break;
        case APP_TEST_MODE:
        case APP_RELEASE_MODE:
            need_decrypt = true;
            search_file_from_reslib = true;
            enable_custom_lua_loader = true;
            enable_gc = true;
            // The one difference between the two modes here: script errors raise an alert in test
            // mode and not in release.
            enable_lua_error_alert = runMode == APP_TEST_MODE;
            break;
        default: return;
    }
    setEnableLogFastFlush(true);
}

// Returns an empty string when the name cannot be resolved, after logging it and possibly showing
// a message box. Without library lookup the name is simply placed under the read-only root.
std::string AppInformation::getRealFileName(const std::string& name, const std::string& type) {
    if (!search_file_from_reslib) return readonlyFile(name);
    // Absolute names bypass the library. This test comes after the mode check, so in development
    // mode they are still joined to the root.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return name;

    // The table depends on the current version: "423" reads from "version_423". The type
    // "script_config" is not looked up itself but accepts a row of type "script" or "config".
    std::string sql = "SELECT url, isload FROM " + quoteIdentifier("version_" + currentVersion) +
                      (type == "script_config" ? " WHERE filename = ?1 AND (type = ?2 OR type = ?3)"
                                               : " WHERE filename = ?1 AND type = ?2");
    std::string url;
    int isload = 0;
    Statement stmt(_reslibDb, sql);
    if (!stmt.ok()) {
        log(PC_LOG_ERROR, "2ERROR in getRealFileName: %s", _reslibDb ? sqlite3_errmsg(_reslibDb) : "no database");
    } else {
        stmt.bind(1, name);
        if (type == "script_config") {
            stmt.bind(2, "script");
            stmt.bind(3, "config");
        } else {
            stmt.bind(2, type);
        }
        // One step is enough, since just the first matching row is used.
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW) {
            url = columnText(stmt.get(), 0);
            isload = sqlite3_column_int(stmt.get(), 1);
        } else if (rc == SQLITE_DONE) {
            log(PC_LOG_ERROR, "1ERROR in getRealFileName: %s", sqlite3_errmsg(_reslibDb));
        } else {
            log(PC_LOG_ERROR, "2ERROR in getRealFileName: %s", sqlite3_errmsg(_reslibDb));
        }
    }

    // A missing row, an empty or NULL url and a failed query all end here.
    if (url.empty()) {
        log(PC_LOG_ERROR, "failed to get real filename [%s]", name.c_str());
        // Only the exact text "true" suppresses the box; the log line above is written regardless.
        if (getValue("disable_asset_alert") != "true") {
            // In the game's language (the application's language code; Chinese without one).
            const engine::Application* app = engine::Application::getInstance();
            if (app && app->getCurrentLanguageCode() == "en")
                showMessageBox(
                    "A game file is missing. Please clear the game's cache or install the game again. [" + name + "]",
                    "Error");
            else
                showMessageBox("资源丢失，请尝试清除游戏缓存或者重装游戏。[" + name + "]", "错误");
        }
        return {};
    }
    // isload chooses the root. For url "ab/cd", 2 gives the relative "release/ab/cd", and other
    // values except 3 give the writable root plus "release/ab/cd". For 3 no slash is inserted, so
    // external_asset_path must end with one.
    switch (isload) {
        case 2: return "release/" + url;
        case 3: return getValue("external_asset_path") + "release" + "/" + url;
        default: return writeablePath + "release" + "/" + url;
    }
}

std::string AppInformation::getRealFileNameInDevMode(const std::string& name, const std::string&) {
    // The prefix is joined as it stands, so it must bring its own trailing slash.
    if (!android_dev_res_path_prefix.empty()) return android_dev_res_path_prefix + name;
    return readonlyFile(name);
}

// An unopened database, a failed query and an absent row all return setting_not_exists, whereas a
// stored NULL comes back as an empty string.
std::string AppInformation::getAppSetting(const std::string& name) {
    Statement stmt(_settingDb, "SELECT value FROM app_setting WHERE name = ?1");
    if (!stmt.ok()) return setting_not_exists;
    stmt.bind(1, name);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return setting_not_exists;
    return columnText(stmt.get(), 0);
}

bool AppInformation::setAppSetting(const std::string& name, const std::string& value) {
    // The name is the primary key, so REPLACE overwrites an existing setting instead of adding a
    // second row.
    Statement stmt(_settingDb, "REPLACE INTO app_setting (name, value) VALUES (?1, ?2)");
    if (!stmt.ok()) return false;
    stmt.bind(1, name);
    stmt.bind(2, value);
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// An absent key and a key with empty text look the same to the caller.
std::string AppInformation::getValue(const std::string& key) const {
    auto it = _values.find(key);
    return it == _values.end() ? std::string() : it->second;
}

void AppInformation::setValue(const std::string& key, const std::string& value) {
    _values[key] = value;
    // The keys are cached in parsed form, so changing either source text must refresh them.
    if (key == kRequestKeyValue || key == kScriptKeyValue) refreshKeys();
}

// Reads "name = value" lines, applying each one as it is read. Returns false only when the file
// cannot be opened, in which case no value changes; malformed lines are skipped and do not make it
// fail.
bool AppInformation::loadValuesFromFile(const std::string& path, std::vector<int>* skippedLines) {
    std::ifstream in(path);
    if (!in) return false;
    auto trim = [](const std::string& s) {
        size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
        return s.substr(b, e - b);
    };
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so reported numbers match the file's lines, starting
        // at 1.
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The split is at the first '=', so "name = a=b" stores "a=b" under "name". "name ="
        // stores empty text, replacing any default.
        size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
        if (key.empty()) {
            if (skippedLines) skippedLines->push_back(number);
            continue;
        }
        setValue(key, trim(line.substr(eq + 1)));
    }
    return true;
}

void AppInformation::refreshKeys() {
    // Both keys are replaced under one lock, so a reader on another thread cannot see a
    // half-written key. getValue() must not take this mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(_keyMutex);
    _requestKey = norvik::parseHexKey(getValue(kRequestKeyValue));
    _scriptKey = norvik::parseHexKey(getValue(kScriptKeyValue));
}

// Hands out a copy, which stays valid after a later refresh. Without a key it returns false and
// leaves out untouched.
bool AppInformation::copyRequestKey(std::array<uint8_t, 32>& out) const {
    std::lock_guard<std::mutex> lock(_keyMutex);
    if (!_requestKey) return false;
    out = *_requestKey;
    return true;
}

// Nothing is generated: this copies the key already parsed from the kScriptKeyValue entry, with
// the same rules as copyRequestKey().
bool AppInformation::generate_key(std::array<uint8_t, 32>& out) const {
    std::lock_guard<std::mutex> lock(_keyMutex);
    if (!_scriptKey) return false;
    out = *_scriptKey;
    return true;
}

// Uses up args; the calling function keeps the duty of va_start and va_end.
void AppInformation::vlog(int level, const char* format, va_list args) {
    constexpr size_t kMaxMessage = 16383;  // a debug line is cut at this many characters
    std::string text = engine::vformatString(format, args);
    if (text.size() > kMaxMessage) text.resize(kMaxMessage);
    getFileLogger("debug")->emit(level, text);
}

void AppInformation::log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(level, format, args);
    va_end(args);
}

// The text is written as given, so '%' has no special meaning and the length limit of vlog() does
// not apply. A plain string literal selects the format overload below instead.
void AppInformation::fileDebugLog(const std::string& text) { getFileLogger("debug")->emit(PC_LOG_DEBUG, text); }

void AppInformation::fileDebugLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(PC_LOG_DEBUG, format, args);
    va_end(args);
}

// Creates the logger on first use and returns the same one for that name afterwards. The map owns
// it, so callers must not delete the pointer.
PCFileLogger* AppInformation::getFileLogger(const std::string& name) {
    auto it = _loggers.find(name);
    if (it != _loggers.end()) {
        // A logger asked for before the writable directory existed could not open its
        // file; try again rather than dropping every later line.
        PCFileLogger* existing = it->second.get();
        if (!existing->isOpen()) existing->setFileName(writeablePath + name + ".log");
        return existing;
    }
    auto logger = std::make_unique<PCFileLogger>(writeablePath + name + ".log", enable_log_fast_flush);
    PCFileLogger* raw = logger.get();
    _loggers.emplace(name, std::move(logger));
    return raw;
}

void AppInformation::setEnableLogFastFlush(bool enable) {
    enable_log_fast_flush = enable;
    // Existing loggers took the flag when they were created, so each has to be told; later ones
    // pick up the stored value.
    for (auto& entry : _loggers) entry.second->setFastFlush(enable);
}

void AppInformation::setOriginScreenWidthAndHeight(float width, float height, float scaleX, float scaleY) {
    _originWidth = width;
    _originHeight = height;
    _originScaleX = scaleX;
    _originScaleY = scaleY;
}

// Values can override both the key and the method: a non-empty "s_k_" replaces the key argument,
// and "s_m_" supplies the initial method.
std::string AppInformation::getSignature(const std::string& params, const std::string& key) {
    std::string useKey = getValue("s_k_");
    if (useKey.empty()) useKey = key;
    std::string method = getValue("s_m_");
    // "_render_type" and "_render_method" may name value keys whose content overrides
    // the method.
    for (const char* redirect : {"_render_type", "_render_method"}) {
        // This is a two-step lookup: if "_render_type" holds "x" and the value "x" holds "1", the
        // method becomes "1". "_render_method" is checked second, so it wins when both lead to a
        // value.
        std::string target = getValue(redirect);
        if (target.empty()) continue;
        std::string overridden = getValue(target);
        if (!overridden.empty()) method = overridden;
    }
    if (method == "1") return norvik::md5Hex(params + useKey);
    // The routine's only argument is the "_render_script" value, so the parameters are left for it
    // under "s_p_". The key chosen above is not passed on. Without a routine the result is empty,
    // though "s_p_" has still been set.
    setValue("s_p_", params);
    if (!_signatureRoutine) return {};
    return _signatureRoutine(getValue("_render_script"));
}
