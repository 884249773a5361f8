// App information: start-up over a packaged resource library, run modes, the resource
// lookup, the setting database, the value table, signatures and the file loggers.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <regex>

#include "TestSupport.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/Application.h"
#include "framework/AppInformation.h"
#include "framework/PCLogger.h"

using namespace fwtest;

namespace {

// Relative path of the library, the same below the package root and below the writable data
// directory.
const char* const kReslib = "release/118/9258ztmhkynjyjxfonquxq";

// A failed ASSERT returns from this helper only; the calling function carries on with the failure
// recorded. err stays null on success, hence the check before it is printed.
void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// A packaged resource library with table version_423.
void writePackagedReslib(const fs::path& file) {
    // SQLite creates a missing database file but not the directories above it.
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE version_423 (type TEXT, filename TEXT, url TEXT, isload INTEGER)");
    // The rows cover isload 0 to 3, a name with a quote (doubled, as SQL writes it), one script
    // and one config entry, and an entry whose url is empty.
    exec(db,
         "INSERT INTO version_423 VALUES "
         "('asset', 'ui/bg.png', 'a1/bg.png', 2),"
         "('asset', 'ui/ext.png', 'x9/ext.png', 3),"
         "('asset', 'ui/dl.png', 'd4/dl.png', 1),"
         "('asset', 'ui/zero.png', 'z0/zero.png', 0),"
         "('asset', 'it''s.png', 'q/quote.png', 2),"
         "('script', 'main', 's/main.luac', 2),"
         "('config', 'game.Static', 's/static.luac', 1),"
         "('asset', 'ui/nourl.png', '', 2)");
    sqlite3_close(db);
}

// Captures message boxes shown through the host.
struct MessageBoxes {
    std::vector<std::pair<std::string, std::string>> shown;  // (message, title)
    // The handler keeps a pointer to this object, so the object has to outlive the calls that may
    // show a box. Create it before the step whose boxes are to be counted.
    MessageBoxes() {
        engine::HostCalls::getInstance()->registerHandler(
            AppInformation::kMessageBoxClass, AppInformation::kMessageBoxMethod, AppInformation::kMessageBoxSignature,
            [this](const engine::HostArgs& args) {
                // at and get both throw when an argument is missing or is not a string, so a
                // changed call shape does not pass unnoticed.
                shown.emplace_back(std::get<std::string>(args.at(0)), std::get<std::string>(args.at(1)));
                return engine::HostValue{};
            });
    }
};

class AppInformationTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        info = AppInformation::getInstance();
        // The read-only root has to be set before updatePaths is called. The library is then
        // written below that same root, so that init finds it as part of the package.
        info->readonlyPath = (dir / "pkg").string();
        info->updatePaths();
        writePackagedReslib(dir / "pkg" / kReslib);
    }
    // Points to the shared singleton; the fixture does not own it.
    AppInformation* info = nullptr;
};

}  // namespace

// No writable copy and no stored settings exist yet, so both first-run flags are set and the
// library is copied from pkg to data. Mode 3 is kept because the library is there, and the version
// comes out as 423.
TEST_F(AppInformationTest, FreshInstallCopiesLibraryAndStartsInReleaseMode) {
    ASSERT_EQ(info->init(3), 0);
    EXPECT_TRUE(info->is_first_run_after_install);
    EXPECT_TRUE(info->is_first_run_after_upgrade);
    EXPECT_TRUE(fs::exists(dir / "data" / kReslib));
    EXPECT_EQ(info->mode, 3);
    EXPECT_EQ(info->currentVersion, "423");
    EXPECT_TRUE(info->need_decrypt);
    EXPECT_TRUE(info->search_file_from_reslib);
    EXPECT_TRUE(info->enable_custom_lua_loader);
    EXPECT_FALSE(info->enable_lua_error_alert);
    EXPECT_EQ(info->getAppSetting("BundleVersion"), "423");
    EXPECT_EQ(info->getAppSetting("version"), "423");
    EXPECT_EQ(info->getAppSetting("apk_extracted"), "0");
    // A packaged file gives a relative path: "release/" in front of the url column.
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), "release/a1/bg.png");
}

TEST_F(AppInformationTest, SecondRunKeepsTheCopyAndUpgradeReplacesIt) {
    ASSERT_EQ(info->init(3), 0);
    // A downloaded update changes the writable library; a plain restart must keep it.
    {
        // Edits the writable copy only, so the two libraries now differ and the url tells which
        // one a lookup read. The connection is closed before init runs again.
        sqlite3* db = nullptr;
        sqlite3_open((dir / "data" / kReslib).c_str(), &db);
        exec(db, "UPDATE version_423 SET url = 'updated/bg.png' WHERE filename = 'ui/bg.png'");
        sqlite3_close(db);
    }
    ASSERT_EQ(info->init(3), 0);
    // The flags describe the latest init, not the life of the process: the same object had both
    // set a moment ago.
    EXPECT_FALSE(info->is_first_run_after_install);
    EXPECT_FALSE(info->is_first_run_after_upgrade);
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), "release/updated/bg.png");

    // A new package version copies the packaged library again.
    info->setValue("packaged_bundle_version", "424");
    // The package says 424 while the stored BundleVersion is still 423, and that difference makes
    // init copy again.
    ASSERT_EQ(info->init(3), 0);
    EXPECT_TRUE(info->is_first_run_after_upgrade);
    EXPECT_EQ(info->getAppSetting("BundleVersion"), "424");
    // The edited url is gone, so the copy was really replaced. The packaged library still has only
    // the version_423 table, and the lookup must go on finding its rows there although
    // BundleVersion now reads 424.
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), "release/a1/bg.png");
}

TEST_F(AppInformationTest, PackageWithoutResourceLibraryRunsFromItsFiles) {
    // Takes away the library SetUp wrote, before the first init sees it.
    fs::remove(dir / "pkg" / kReslib);
    MessageBoxes boxes;
    ASSERT_EQ(info->init(3), 0);
    EXPECT_TRUE(info->is_first_run_after_install);
    EXPECT_EQ(info->getAppSetting("version"), "dev");
    // The argument 3 is a request, not the result: with no library, init settles on version "dev"
    // and mode 1.
    EXPECT_EQ(info->mode, 1);
    EXPECT_FALSE(info->search_file_from_reslib);
    EXPECT_FALSE(info->need_decrypt);
    // No such file was created, so in this mode the name is only joined to the read-only root,
    // with no check that the file exists.
    EXPECT_EQ(info->getRealFileName("main", "script_config"), (dir / "pkg" / "main").string());
    // The next start keeps to it.
    ASSERT_EQ(info->init(3), 0);
    EXPECT_FALSE(info->is_first_run_after_install);
    EXPECT_EQ(info->mode, 1);
    // A package without a library is a valid setup, so neither start may show an error box.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AppInformationTest, DevVersionResolvesUnderReadOnlyRoot) {
    ASSERT_EQ(info->init(3), 0);
    // The stored version outweighs the argument of the next init: it is called with 3 again and
    // still ends in mode 1, even though the library is present.
    ASSERT_TRUE(info->setAppSetting("version", "dev"));
    ASSERT_EQ(info->init(3), 0);
    EXPECT_EQ(info->mode, 1);
    EXPECT_EQ(info->currentVersion, "dev");
    EXPECT_FALSE(info->need_decrypt);
    EXPECT_FALSE(info->search_file_from_reslib);
    EXPECT_FALSE(info->enable_custom_lua_loader);
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), (dir / "pkg" / "ui/bg.png").string());
    // An empty read-only root leaves names to the engine's search paths.
    info->readonlyPath.clear();
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), "ui/bg.png");
}

TEST_F(AppInformationTest, ModesSetTheirFlags) {
    struct Case {
        int mode;
        bool decrypt, reslib, loader, alert;
    };
    for (const Case& c :
         {Case{1, false, false, false, true}, Case{2, true, true, true, true}, Case{3, true, true, true, false}}) {
        // Turned off before each case, so the check at the end of the loop proves that
        // setCurrentMode turned it on and not that it was on already.
        info->setEnableLogFastFlush(false);
        info->setCurrentMode(c.mode, "423");
        EXPECT_EQ(info->need_decrypt, c.decrypt) << c.mode;
        EXPECT_EQ(info->search_file_from_reslib, c.reslib) << c.mode;
        EXPECT_EQ(info->enable_custom_lua_loader, c.loader) << c.mode;
        EXPECT_EQ(info->enable_lua_error_alert, c.alert) << c.mode;
        EXPECT_TRUE(info->enable_log_fast_flush) << c.mode;
    }
    // Another mode stores mode and version and changes nothing else.
    info->setEnableLogFastFlush(false);
    info->setCurrentMode(9, "x");
    EXPECT_EQ(info->mode, 9);
    EXPECT_EQ(info->currentVersion, "x");
    // Mode 3 was the last case of the loop and left this flag false; mode 9 does not touch it.
    EXPECT_FALSE(info->enable_lua_error_alert);
    EXPECT_FALSE(info->enable_log_fast_flush);
}

TEST_F(AppInformationTest, ResourceLookupCases) {
    // Lookups through the library need init first: it copies the library and sets the mode and
    // version they depend on.
    ASSERT_EQ(info->init(3), 0);
    // Prefix for isload 3. For ui/ext.png it gives "/mnt/ext/" + "release/" + "x9/ext.png".
    info->setValue("external_asset_path", "/mnt/ext/");
    MessageBoxes boxes;
    const std::string writable = info->writeablePath;
    struct Case {
        const char* name;
        const char* type;
        std::string expected;
    };
    const Case cases[] = {
        {"ui/bg.png", "asset", "release/a1/bg.png"},                           // isload 2: inside the package
        {"ui/ext.png", "asset", "/mnt/ext/release/x9/ext.png"},                // isload 3: external storage
        {"ui/dl.png", "asset", writable + "release/d4/dl.png"},                // isload 1: downloaded
        {"ui/zero.png", "asset", writable + "release/z0/zero.png"},            // any other isload
        {"it's.png", "asset", "release/q/quote.png"},                          // a quote is data, not SQL
        {"main", "script_config", "release/s/main.luac"},                      // script_config: script ...
        {"game.Static", "script_config", writable + "release/s/static.luac"},  // ... or config
        {"main", "asset", ""},                                                 // type must match
        {"/abs/file.png", "asset", "/abs/file.png"},                           // absolute names unchanged
        {"\\win\\file.png", "asset", "\\win\\file.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(info->getRealFileName(c.name, c.type), c.expected) << c.name;
    // Only the one miss above showed a box.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, "错误");
    EXPECT_EQ(boxes.shown[0].first, "资源丢失，请尝试清除游戏缓存或者重装游戏。[main]");
}

// The alert speaks the game's language once the game has chosen English.
TEST_F(AppInformationTest, MissingResourceAlertInEnglish) {
    ASSERT_EQ(info->init(3), 0);
    // The subclass supplies the one override it needs to be created. It is never handed to info,
    // so the alert has to find the chosen language through the application object that exists at
    // the time.
    struct EnglishApp : engine::Application {
        bool applicationDidFinishLaunching() override { return true; }
    } app;
    app.setCurrentLanguageCode("en");
    MessageBoxes boxes;
    // The row exists but its url is empty, which counts as missing just as an absent row does.
    EXPECT_EQ(info->getRealFileName("ui/nourl.png", "asset"), "");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, "Error");
    EXPECT_EQ(boxes.shown[0].first,
              "A game file is missing. Please clear the game's cache or install the game again. [ui/nourl.png]");
}

TEST_F(AppInformationTest, MissingResourceAlertCanBeSuppressed) {
    ASSERT_EQ(info->init(3), 0);
    MessageBoxes boxes;
    EXPECT_EQ(info->getRealFileName("ui/nourl.png", "asset"), "");  // a row with no url
    EXPECT_EQ(info->getRealFileName("x' OR '1'='1", "asset"), "");  // injection attempt finds nothing
    EXPECT_EQ(boxes.shown.size(), 2u);
    // The value table holds text, so the switch is the string "true". It silences the box only:
    // the lookup below still returns an empty name, and the count stays at 2.
    info->setValue("disable_asset_alert", "true");
    EXPECT_EQ(info->getRealFileName("nothing.png", "asset"), "");
    EXPECT_EQ(boxes.shown.size(), 2u);
}

// The version is part of a table name, and SQL cannot bind a table name as a parameter the way it
// binds the file name. The whole text therefore has to be treated as one quoted name, which simply
// matches no table.
TEST_F(AppInformationTest, HostileVersionCannotChangeTheQuery) {
    ASSERT_EQ(info->init(3), 0);
    info->setValue("disable_asset_alert", "true");
    // A version text that would close the table name and add SQL if pasted in.
    info->setCurrentMode(3, "423 WHERE 1; DROP TABLE version_423; --");
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), "");
    // A double quote is the character that ends a quoted SQL name, so it has to be escaped inside
    // the version as well.
    info->setCurrentMode(3, "423\" --");
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), "");
    info->setCurrentMode(3, "423");
    // Finding the row again shows that the table is still there and that the failed lookups left
    // nothing behind that blocks later ones.
    EXPECT_EQ(info->getRealFileName("ui/bg.png", "asset"), "release/a1/bg.png");
}

TEST_F(AppInformationTest, SettingsRoundTripWithQuotes) {
    ASSERT_EQ(info->init(3), 0);
    // An unset name gives this marker and not an empty text, so a caller can tell the two apart.
    EXPECT_EQ(info->getAppSetting("never set"), AppInformation::setting_not_exists);
    ASSERT_TRUE(info->setAppSetting("it's", "O'Brien \"quoted\"; DROP TABLE app_setting;"));
    EXPECT_EQ(info->getAppSetting("it's"), "O'Brien \"quoted\"; DROP TABLE app_setting;");
    // Setting a name a second time replaces its value; there is one value per name.
    ASSERT_TRUE(info->setAppSetting("it's", "replaced"));
    EXPECT_EQ(info->getAppSetting("it's"), "replaced");
    // A setting written by init is still readable, so the SQL inside the value above was stored as
    // text and not run.
    EXPECT_EQ(info->getAppSetting("version"), "423");
}

TEST_F(AppInformationTest, UnopenableSettingDatabaseFailsInit) {
    MessageBoxes boxes;
    // The setting database's path is a directory: it cannot be opened as a database.
    fs::create_directories(info->settingFilename);
    EXPECT_EQ(info->init(3), -1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], std::make_pair(std::string("Can't open setting database!"), std::string("ERROR")));
    // After the failed init the settings stay callable without a database: reads give the marker
    // and writes return false.
    EXPECT_EQ(info->getAppSetting("version"), AppInformation::setting_not_exists);
    EXPECT_FALSE(info->setAppSetting("a", "b"));
}

TEST_F(AppInformationTest, ValueTableDefaultsAndFiles) {
    // Built-in defaults are there without init and without a loaded file.
    EXPECT_EQ(info->getValue("packaged_bundle_version"), "423");
    EXPECT_EQ(info->getValue("LUA_INTERFACE_VERSION"), "1.0.1");
    EXPECT_EQ(info->getValue("absent"), "");
    // One line of each kind: a comment, a blank line, a pair with a second "=" and a Windows line
    // end, a line with no "=", and one with an empty name.
    writeFile(dir / "framework.conf", "# deployment\n\napi_url=http://api.example/x?a=b\r\nbroken line\n=novalue\n");
    ASSERT_TRUE(info->loadValuesFromFile((dir / "framework.conf").string()));
    // The line is split at the first "=", so the later one stays in the value, and the carriage
    // return is dropped.
    EXPECT_EQ(info->getValue("api_url"), "http://api.example/x?a=b");
    // A line without "=" is skipped, and loading still counts as a success.
    EXPECT_EQ(info->getValue("broken line"), "");
    EXPECT_FALSE(info->loadValuesFromFile((dir / "absent.conf").string()));
}

TEST_F(AppInformationTest, KeysComeFromValues) {
    std::array<uint8_t, 32> key{};
    EXPECT_FALSE(info->copyRequestKey(key));
    info->setValue(AppInformation::kRequestKeyValue, kTestKeyHex);
    ASSERT_TRUE(info->copyRequestKey(key));
    // The test key spells the bytes 0 to 31 in order, so each byte can be checked against its
    // index; swapped or shifted digits would show.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(key[i], i);
    // Three ways to be invalid: too short, the right length with letters that are not hex digits,
    // and 66 digits where 64 are needed. A key that is too long is refused, not cut.
    for (const char* bad : {"00", "zz0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f00"}) {
        info->setValue(AppInformation::kRequestKeyValue, bad);
        EXPECT_FALSE(info->copyRequestKey(key)) << bad;
    }
    // The script key is read from a value of its own, so the request key values set above do not
    // supply it.
    EXPECT_FALSE(info->generate_key(key));
    // 64 digits make 32 bytes, each 0xff here; upper-case hex is accepted.
    info->setValue(AppInformation::kScriptKeyValue, std::string(64, 'F'));
    ASSERT_TRUE(info->generate_key(key));
    EXPECT_EQ(key[31], 0xff);
}

TEST_F(AppInformationTest, SignatureMethods) {
    // md5("a=1b=2secret")
    info->setValue("s_m_", "1");
    EXPECT_EQ(info->getSignature("a=1b=2", "secret"), "d3b9418f8860dcf6b8175ef691883c24");
    info->setValue("s_k_", "other");
    // Once s_k_ is set it replaces the key argument, so two different arguments give the same
    // signature. The next check shows that this signature is not the one "secret" gave before.
    EXPECT_EQ(info->getSignature("a=1b=2", "secret"), info->getSignature("a=1b=2", "other"));
    EXPECT_NE(info->getSignature("a=1b=2", "secret"), "d3b9418f8860dcf6b8175ef691883c24");

    // A redirect names the value that decides the method.
    std::string routine;
    // The routine receives only its own name. The text to sign is placed in the value s_p_ before
    // the call, and the routine's result becomes the signature.
    info->setScriptSignatureRoutine([&](const std::string& name) {
        routine = name;
        return "from-script:" + AppInformation::getInstance()->getValue("s_p_");
    });
    // _render_script names the routine, and _render_method names the value that holds the method
    // number. That value is "2" here, so the routine runs although s_m_ still says "1".
    info->setValue("_render_script", "signRequest");
    info->setValue("_render_method", "sig_method");
    info->setValue("sig_method", "2");
    EXPECT_EQ(info->getSignature("p=1", "k"), "from-script:p=1");
    EXPECT_EQ(routine, "signRequest");
    info->setValue("sig_method", "1");
    // Back to method 1 through the same redirect: an MD5 digest is 32 hex digits, while the
    // routine's answer would have another length.
    EXPECT_EQ(info->getSignature("p=1", "k").size(), 32u);
}

// ---- loggers ----

TEST_F(AppInformationTest, FileLoggerLineFormatAndLevels) {
    // One logger exists for each name, so asking again gives the same object. Two objects for one
    // name would each open and truncate the same file.
    PCFileLogger* logger = info->getFileLogger("game");
    ASSERT_EQ(logger, info->getFileLogger("game"));
    EXPECT_EQ(logger->getFileName(), info->writeablePath + "game.log");
    // The level is an inclusive lower limit: with 2 set, level 1 is dropped and level 2 is
    // written.
    logger->setLevel(2);
    logger->emit(1, "dropped below the level");
    logger->emit(2, "info line");
    logger->emit(3, "warning line");
    logger->emit(4, "error line");
    logger->emit(7, "odd level");
    const std::string text = readFile(info->writeablePath + "game.log");  // flushed at once
    // Group 1 is the time, 2 the level name and 3 the message. The time changes from run to run,
    // so it is checked for its shape only.
    std::regex line(R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\]\[([A-Z]+)\](.*))");
    std::vector<std::pair<std::string, std::string>> got;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        got.emplace_back(m[2], m[3]);
    }
    // Four lines from five calls. Level 7 has no name of its own and is written as ERROR.
    std::vector<std::pair<std::string, std::string>> want = {
        {"INFO", "info line"}, {"WARNING", "warning line"}, {"ERROR", "error line"}, {"ERROR", "odd level"}};
    EXPECT_EQ(got, want);
}

TEST_F(AppInformationTest, LogGoesToDebugFileCutAtLimit) {
    info->log(AppInformation::PC_LOG_INFO, "value %d of %s", 7, "x");
    // 20000 characters go in and 16383 are kept. The checks below look for a run of exactly that
    // length before the line end, and for no run of 16384.
    info->log(AppInformation::PC_LOG_DEBUG, "%s", std::string(20000, 'L').c_str());
    // This overload takes finished text, so its percent sign must come through unread; as a format
    // string, "% t" would ask for an argument that was not passed.
    info->fileDebugLog(std::string("plain % text"));
    const std::string text = readFile(info->writeablePath + "debug.log");
    EXPECT_NE(text.find("][INFO]value 7 of x\n"), std::string::npos);
    EXPECT_NE(text.find("][DEBUG]" + std::string(16383, 'L') + "\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(16384, 'L')), std::string::npos);
    EXPECT_NE(text.find("][DEBUG]plain % text\n"), std::string::npos);
}

TEST_F(AppInformationTest, LoggerFileIsTruncatedAndUnopenableDropsSilently) {
    writeFile(dir / "old.log", "stale content\n");
    {
        // The scope destroys the logger before the file is read, so the text is on disk whatever
        // its flush setting is.
        PCFileLogger logger((dir / "old.log").string());
        logger.emit(1, "new");
    }
    EXPECT_EQ(readFile(dir / "old.log").find("stale"), std::string::npos);
    PCFileLogger nowhere((dir / "no" / "such" / "dir.log").string());
    EXPECT_FALSE(nowhere.isOpen());
    nowhere.emit(4, "dropped");  // must not crash
    // The logger does not create missing directories; it stays closed and drops what it is given.
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(AppInformationTest, FastFlushSettingReachesEveryLogger) {
    PCFileLogger* a = info->getFileLogger("a");
    PCFileLogger* b = info->getFileLogger("b");
    info->setEnableLogFastFlush(false);
    EXPECT_FALSE(a->getFastFlush());
    EXPECT_FALSE(b->getFastFlush());
    // This logger is made after the change, so the setting has to be remembered for new loggers as
    // well as passed to those that exist.
    EXPECT_FALSE(info->getFileLogger("c")->getFastFlush());  // new loggers take the setting
    info->setEnableLogFastFlush(true);
    EXPECT_TRUE(a->getFastFlush());
}

TEST_F(AppInformationTest, LoggerAskedForBeforeTheDirectoryExistsStartsWritingOnceItDoes) {
    info->setWriteablePath((dir / "later").string());
    // This call asks for the debug logger while its file cannot be opened. The failure must not
    // stick to the logger: the later call has to try the open again.
    info->log(AppInformation::PC_LOG_INFO, "lost: no directory yet");
    fs::create_directories(dir / "later");
    info->log(AppInformation::PC_LOG_INFO, "kept");
    const std::string text = readFile(dir / "later" / "debug.log");
    EXPECT_NE(text.find("][INFO]kept\n"), std::string::npos);
}
