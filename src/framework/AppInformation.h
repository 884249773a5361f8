// AppInformation: the service framework's process-wide settings singleton.
//
// It holds the build identity and run mode, the framework's paths, the persistent
// setting database (SQLite table `app_setting`), the resource library (a database that
// maps logical file names to the real files to open), a string-to-string value table,
// the file loggers, and the keys that requests and scripts use.
//
// The public fields are read and changed by the scripts (module "base"), so they stay
// plain members with the names the scripts use. Everything runs on the engine's main
// thread; the one exception is `copyRequestKey`, which the HTTP workers call (it only
// reads an immutable copy made when the key is set).
//
// Created on the first getInstance(), never destroyed.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
class PCFileLogger;

class AppInformation {
public:
    // Log levels of the framework's loggers (the scripts see them as PC_LOG_*).
    enum { PC_LOG_DEBUG = 1, PC_LOG_INFO = 2, PC_LOG_WARNING = 3, PC_LOG_ERROR = 4 };
    // Run modes.
    enum { APP_DEV_MODE = 1, APP_TEST_MODE = 2, APP_RELEASE_MODE = 3 };
    // Network kinds, set by the host.
    enum { APP_NETWORK_NO = 1, APP_NETWORK_WIFI = 2, APP_NETWORK_3G = 3 };

    // Text answered by getAppSetting for a setting that cannot be read.
    static const char* const setting_not_exists;

    // Host call used for the framework's message boxes: (message, title), no answer.
    // The desktop host shows a dialog; the headless host logs it. With no handler the
    // text goes to standard error.
    static constexpr const char* kMessageBoxClass = "com/norvik/framework/AppInformation";
    static constexpr const char* kMessageBoxMethod = "showMessageBox";
    static constexpr const char* kMessageBoxSignature = "(Ljava/lang/String;Ljava/lang/String;)V";

    // Value-table keys of the 32-byte keys (64 hexadecimal digits each). The host fills
    // them at start-up from its configuration (see docs/framework.md); nothing in the
    // code holds their values.
    static constexpr const char* kRequestKeyValue = "pc_request_key";
    static constexpr const char* kScriptKeyValue = "pc_script_key";

    static AppInformation* getInstance();

    // ---- script-visible fields, in declaration order ----
    int mode = APP_RELEASE_MODE;
    std::string app_platform = "pubtest";
    std::string app_channel_id = "1";
    std::string app_channel_name = "qihoo";
    std::string app_build_id;
    std::string app_game_id;
    std::string os_platform = "android";
    std::string scriptPath;     // read-only root + "script/"
    std::string readonlyPath;   // empty: the package itself (names stay relative to the asset tree)
    std::string writeablePath;  // always ends in '/'
    std::string currentVersion;
    std::string reslibFilename;   // writable root + "release/118/9258ztmhkynjyjxfonquxq"
    std::string settingFilename;  // writable root + "setting"
    std::string error_submit_url = "/plonko/lua_error_tracker.php";
    std::string android_dev_res_path_prefix;
    bool use_hd_resource = false;
    bool need_decrypt = false;
    bool is_win32 = false;
    bool enable_task_queue_clean = true;
    bool enable_gc = true;
    bool enable_custom_lua_loader = false;
    int networkType = APP_NETWORK_WIFI;
    bool enable_lua_error_alert = true;
    bool enable_log_fast_flush = true;
    bool is_distribution = true;
    bool pc_zip_support = true;
    bool pc_enc_support = true;
    bool epush = false;
    bool catch_lua_error_in_c = true;
    bool disable_rate = true;
    bool texture_step_reload = true;
    bool is_first_run_after_install = false;
    bool is_first_run_after_upgrade = false;
    bool search_file_from_reslib = false;
    bool isFlushMPWhenExit = true;
    bool isFlushFlurryWhenExit = true;
    bool isUseSysWaiting = true;
    std::string strGL_VENDOR;
    std::string strGL_RENDERER;
    std::string strGL_VERSION;
    std::string strGL_EXTENSIONS;

    // ---- start-up ----
    // Opens the setting database and the resource library (copying the packaged library on
    // a first run or an upgrade) and picks the run mode. 0, or -1 when a database cannot
    // be opened.
    int init(int mode);
    void setCurrentMode(int mode, const std::string& version);
    int init_platform() { return 0; }

    // Re-derives scriptPath, reslibFilename and settingFilename from readonlyPath and
    // writeablePath (called by the constructor; call again after changing either).
    void updatePaths();
    // Sets writeablePath (a '/' is appended when missing) and updates the derived paths.
    void setWriteablePath(const std::string& path);

    // ---- files ----
    std::string getRealFileName(const std::string& name, const std::string& type);
    std::string getRealFileNameInDevMode(const std::string& name, const std::string& type);
    // The read-only root joined with a relative name: "name" alone when readonlyPath is
    // empty (the engine's search paths find it inside the package).
    std::string readonlyFile(const std::string& relative) const;

    // ---- setting database ----
    std::string getAppSetting(const std::string& name);
    bool setAppSetting(const std::string& name, const std::string& value);

    // ---- value table ----
    std::string getValue(const std::string& key) const;  // "" when absent
    void setValue(const std::string& key, const std::string& value);
    // Reads "key=value" lines (blank lines and lines starting with '#' skipped) into the
    // value table; blanks around the key and the value are dropped. A line that is not
    // key=value is skipped (its number goes to `skippedLines` when given). False when the
    // file cannot be read. Hosts use it for deployment settings such as the keys above.
    bool loadValuesFromFile(const std::string& path, std::vector<int>* skippedLines = nullptr);

    // ---- keys ----
    // The 32-byte request key (HTTP bodies and answers), built from the value
    // kRequestKeyValue. False when it is missing or malformed. Safe from any thread.
    bool copyRequestKey(std::array<uint8_t, 32>& out) const;
    // The 32-byte script key for the script loader, built from kScriptKeyValue.
    bool generate_key(std::array<uint8_t, 32>& out) const;

    // ---- logging ----
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vlog(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
    void fileDebugLog(const std::string& text);
    void fileDebugLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    PCFileLogger* getFileLogger(const std::string& name);
    void setEnableLogFastFlush(bool enable);

    // ---- host-set state ----
    void setNetworkType(int type) { networkType = type; }
    void setOriginScreenWidthAndHeight(float width, float height, float scaleX, float scaleY);
    float getOriginScreenWidth() const { return _originWidth; }
    float getOriginScreenHeight() const { return _originHeight; }
    float getOriginScaleX() const { return _originScaleX; }
    float getOriginScaleY() const { return _originScaleY; }

    // ---- request signature ----
    // Method "1": lower-case hex MD5 of params + key (a non-empty value "s_k_" replaces
    // the key). Any other method stores params as value "s_p_" and asks the script
    // routine named by value "_render_script" (through the hook below; "" without one).
    std::string getSignature(const std::string& params, const std::string& key);
    using ScriptRoutine = std::function<std::string(const std::string& routineName)>;
    void setScriptSignatureRoutine(ScriptRoutine routine) { _signatureRoutine = std::move(routine); }

    // ---- platform no-ops ----
    void openURL(const std::string&) {}
    std::string getPersistentSetting(const std::string&) { return {}; }
    void setPersistentSetting(const std::string&, const std::string&) {}

    // Shows a message box through the host (see kMessageBox*).
    void showMessageBox(const std::string& message, const std::string& title);

    bool isSettingDatabaseOpen() const { return _settingDb != nullptr; }
    bool isResourceLibraryOpen() const { return _reslibDb != nullptr; }

    // Closes both databases, drops the loggers and the value table and restores every
    // field to its default. Tests use it between cases; the game never calls it.
    void resetForTests();

private:
    AppInformation();
    ~AppInformation() = delete;
    AppInformation(const AppInformation&) = delete;
    AppInformation& operator=(const AppInformation&) = delete;

    void restoreDefaults();
    void closeDatabases();
    bool ensureSettingTable();
    void refreshKeys();

    float _originWidth = 0, _originHeight = 0, _originScaleX = 1, _originScaleY = 1;
    std::map<std::string, std::string> _values;
    std::map<std::string, std::unique_ptr<PCFileLogger>> _loggers;
    sqlite3* _settingDb = nullptr;
    sqlite3* _reslibDb = nullptr;
    ScriptRoutine _signatureRoutine;

    // Keys parsed from the value table; guarded because HTTP workers read the request key.
    mutable std::mutex _keyMutex;
    std::optional<std::array<uint8_t, 32>> _requestKey;
    std::optional<std::array<uint8_t, 32>> _scriptKey;
};
