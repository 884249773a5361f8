// The online side of the game's start: the deployment values and the --values / --server
// options, the report's online figures, a crash note left by a real fatal signal and handed
// to the scripts on the next start, and script updates from the data directory (a signed
// one loads, a tampered one is refused and reported, the packaged script runs instead).
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/GameApplication.h"
#include "app/OnlineStartup.h"
#include "bridge/LuaBridge.h"
#include "bridge/luaLoader_Corvane.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Report.h"
#include "engine/base/Value.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"
#include "framework/ProtocolAndroid.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/GamePanels.h"

namespace fs = std::filesystem;

namespace {

// A made-up signing key for the tests' updates (64 hex digits).
const std::string kSignKeyHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Each byte is read from two hex digits: for i = 1 the digits at 2 and 3 are "11", which gives 17.
std::array<uint8_t, 32> signKey() {
    std::array<uint8_t, 32> k{};
    for (size_t i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(std::stoi(kSignKeyHex.substr(2 * i, 2), nullptr, 16));
    return k;
}

// The deployment's script key of the encrypted case (64 hex digits, made up).
const std::string kScriptKeyHex = "f0e1d2c3b4a5968778695a4b3c2d1e0f0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// 16 bytes of IV, then AES-256-CBC with PKCS#7 padding: the form of encrypted scripts.
std::string encryptScript(const std::string& plain) {
    unsigned char key[32], iv[16];
    for (size_t i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(std::stoi(kScriptKeyHex.substr(2 * i, 2), nullptr, 16));
    // The bytes run 3, 10, 17 and so on up to 108. A fixed sequence makes the encrypted file the
    // same in each run.
    for (size_t i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(i * 7 + 3);
    std::string out(reinterpret_cast<const char*>(iv), 16);
    // Padding adds between 1 and 16 bytes, so 32 spare bytes are enough. A script of 16 bytes
    // grows to 32, for example, and the text is cut to the real length afterwards.
    std::string cipher(plain.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n1,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    // The last call writes the padded final block, so it has to start right behind the n1 bytes
    // already written.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(static_cast<size_t>(n1 + n2));
    return out + cipher;
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be read by the next one.
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as an empty text, so callers that need the content compare it with
// something.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The parser's verdict is not passed on. Callers find bad input through the value itself, by
// checking that it is an object or by looking at its members.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errs);
    return v;
}

// One recorded script call with its arguments turned into text, so the checks can compare plain
// strings.
struct Call {
    std::string module, function;
    std::vector<std::string> args;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into this buffer, so it has to be a writable array. Each
        // test gets a directory of its own, which keeps values, notes and logs from reaching the
        // next test.
        char tmpl[] = "/tmp/plonko-startup-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = fs::path(tmpl);
        AppInformation::getInstance()->resetForTests();
        AppInformation::getInstance()->setWriteablePath(dir.string());
        engine::Report::getInstance()->clear();
        // Taking the list empties it, so refusals noted by an earlier test are not reported in
        // this one.
        scriptloader::takeRefusedUpdates();
        // Each call is recorded and gets the same answer, whatever its name. The lambda refers to
        // this fixture, so tear-down has to unset it before the fixture goes.
        onlinestartup::setScriptCaller(
            [this](const std::string& m, const std::string& f, const std::vector<engine::Value>& args) {
                Call c{m, f, {}};
                for (const engine::Value& a : args) c.args.push_back(a.asString());
                calls.push_back(c);
                return answer;
            });
    }
    void TearDown() override {
        onlinestartup::setScriptCaller(nullptr);
        scriptloader::setUpdateDirectory("");
        AppInformation::getInstance()->resetForTests();
        engine::Report::getInstance()->clear();
        // The error code form does not throw, so a directory that cannot be removed does not end
        // the test run.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The run starts directly in level 1 with a fixed seed and without the tutorial, and its data
    // directory is the temporary one, where the tests put their values, notes and scripts.
    plonko::HostOptions options() const {
        plonko::HostOptions o;
        o.dataDir = dir.string();
        o.assetsDir = PLONKO_BINARY_DIR "/assets";
        o.seed = 5;
        o.extra = {{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}};
        return o;
    }

    // Launches the game, runs `seconds`, then `check` while it is still up; false when the
    // launch failed.
    template <class Check>
    bool launch(const plonko::HostOptions& o, float seconds, Check check) {
        // The game belongs to this call and ends when it returns, so whatever needs the running
        // game has to be looked at inside check. An assertion that fails there leaves only the
        // check, and the result is still true.
        testsupport::LaunchedGame game(o);
        if (!game.launch()) return false;
        game->stepSeconds(seconds);
        check(game.host());
        return true;
    }

    // The kind is the first argument of a report. The test for empty arguments comes before it is
    // read.
    int reportsOf(const std::string& kind) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.module == "logic.Online" && c.function == "report" && !c.args.empty() && c.args[0] == kind;
        return n;
    }

    fs::path dir;
    std::vector<Call> calls;
    std::string answer = R"({"s":"ok"})";
};

// ---------------------------------------------------------------- values and options

TEST_F(StartupTest, ValuesFileAndServerOption) {
    AppInformation* info = AppInformation::getInstance();
    // Sixty-four times "a" is a well-formed hexadecimal key, and it is easy to search for in the
    // log.
    const std::string key(64, 'a');
    struct Case {
        const char* name;
        std::string defaultFile;  // <data dir>/values.conf ("" = none)
        std::string givenFile;    // --values file's text ("" = option not given)
        bool givenMissing;        // --values names a file that is not there
        std::string server;       // --server
        bool ok;
        std::string serverUrl, backend, requestKey;
    };
    const Case cases[] = {
        {"no values at all", "", "", false, "", true, "", "", ""},
        {"default file", "# deployment\nserver_url=http://127.0.0.1:8421\npc_request_key=" + key + "\n", "", false, "",
         true, "http://127.0.0.1:8421", "", key},
        {"given file wins over the default one", "server_url=http://default\n",
         "  server_url = http://127.0.0.1:9000 \r\nlog_host=http://127.0.0.1:9000\n", false, "", true,
         "http://127.0.0.1:9000", "", ""},
        {"malformed lines are skipped, the rest loads", "",
         "just words\n=no key\nserver_url=http://127.0.0.1:1\npc_request_key=nothex\n", false, "", true,
         "http://127.0.0.1:1", "", "nothex"},
        {"missing --values file is an error", "", "", true, "", false, "", "", ""},
        {"--server sets the address and the network backend, after the file",
         "server_url=http://old\nscript_backend=local\n", "", false, "http://127.0.0.1:8421/", true,
         "http://127.0.0.1:8421", "network", ""},
        {"--server must be http(s)", "", "", false, "file:///etc/passwd", false, "", "", ""},
        {"--server without a host", "", "", false, "https://", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The values live in a singleton, so without the reset a case would see those of the one
        // before. The path is set again after the reset, because the default file is looked for in
        // it.
        info->resetForTests();
        info->setWriteablePath(dir.string());
        // A default file written by an earlier case would otherwise be loaded in the cases that
        // expect none.
        fs::remove(dir / "values.conf");
        if (!c.defaultFile.empty()) writeFile(dir / "values.conf", c.defaultFile);
        std::string given;
        if (!c.givenFile.empty()) {
            given = (dir / "given.conf").string();
            writeFile(given, c.givenFile);
        } else if (c.givenMissing) {
            given = (dir / "absent.conf").string();
        }
        std::string error;
        EXPECT_EQ(onlinestartup::loadDeploymentValues(given, c.server, &error), c.ok) << error;
        // The error text and the result must agree: a message exactly when loading fails.
        EXPECT_EQ(error.empty(), c.ok) << error;
        // After a failure the values are left unchecked; the result and the message are what
        // count.
        if (!c.ok) continue;
        EXPECT_EQ(info->getValue("server_url"), c.serverUrl);
        EXPECT_EQ(info->getValue("script_backend"), c.backend);
        EXPECT_EQ(info->getValue("pc_request_key"), c.requestKey);
        // Malformed lines and a bad key are named in the log; a key itself never is.
        const std::string log = readFile(dir / "debug.log");
        EXPECT_EQ(log.find(key), std::string::npos) << "keys stay out of the log";
        // In this case the given file's first line has no equals sign and its second has no key,
        // so both are named by their number. The bad key is still stored, as the check above
        // shows, but the log gives only the name of the value and not its text.
        if (c.requestKey == "nothex") {
            EXPECT_NE(log.find("given.conf:1: not a key=value line"), std::string::npos) << log;
            EXPECT_NE(log.find("given.conf:2: not a key=value line"), std::string::npos);
            EXPECT_NE(log.find("pc_request_key is not 64 hexadecimal digits"), std::string::npos);
            EXPECT_EQ(log.find("nothex"), std::string::npos);
        }
    }
}

TEST_F(StartupTest, TheLaunchTakesTheOptionsAndFailsOnAMissingValuesFile) {
    plonko::HostOptions o = options();
    // The file sets a server address and a signing key. The option below replaces the address,
    // while the key must still come through from the file.
    writeFile(dir / "run.conf", "pc_script_sign_key=" + kSignKeyHex + "\nserver_url=http://127.0.0.1:9\n");
    o.valuesFile = (dir / "run.conf").string();
    o.serverUrl = "http://127.0.0.1:1";
    EXPECT_TRUE(launch(o, 0.2f, [](plonko::HeadlessHost&) {
        AppInformation* info = AppInformation::getInstance();
        EXPECT_EQ(info->getValue("server_url"), "http://127.0.0.1:1") << "--server wins over the file";
        EXPECT_EQ(info->getValue("script_backend"), "network");
        EXPECT_EQ(info->getValue("pc_script_sign_key"), kSignKeyHex);
        EXPECT_EQ(scriptloader::updateDirectory(), AppInformation::getInstance()->writeablePath + "scripts/");
    }));
    // Values of the first launch would otherwise still be set when the second one starts.
    AppInformation::getInstance()->resetForTests();
    o.valuesFile = (dir / "nowhere.conf").string();
    o.serverUrl.clear();
    // The check does nothing, since a launch that fails never gets as far as calling it.
    EXPECT_FALSE(launch(o, 0.0f, [](plonko::HeadlessHost&) {}));
}

// ---------------------------------------------------------------- report

TEST_F(StartupTest, ReportCarriesTheScriptsOnlineFigures) {
    // The answers come in two kinds: figures that must be copied as they are, and failures. A
    // failure still gives a complete object, with the local backend, zeros and -1 for the week,
    // plus an "error" member that is absent otherwise.
    struct Case {
        const char* answer;
        const char* backend;
        long long playerId, sent, acked, queued, lastRankWeek;
        bool error;
    };
    const Case cases[] = {
        {R"({"s":"ok","d":{"backend":"network","player_id":10000042,"scores_sent":3,"scores_acked":2,)"
         R"("scores_queued":1,"last_rank_week":7}})",
         "network", 10000042, 3, 2, 1, 7, false},
        {R"({"s":"ok","d":{"backend":"local","player_id":0,"scores_sent":0,"scores_acked":0,"scores_queued":0,)"
         R"("last_rank_week":-1}})",
         "local", 0, 0, 0, 0, -1, false},
        // No figures (scripts not running, an old script): defaults, and the reason.
        {"error: script handler not set", "local", 0, 0, 0, 0, -1, true},
        {R"({"s":"error","msg":"unknown module"})", "local", 0, 0, 0, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        answer = c.answer;
        // Figures of the case before would remain in the report if a failing answer did not
        // overwrite them.
        engine::Report::getInstance()->clear();
        onlinestartup::publishOnlineReport();
        const Json::Value online = parse(engine::Report::getInstance()->toJson())["online"];
        ASSERT_TRUE(online.isObject());
        EXPECT_EQ(online["backend"].asString(), c.backend);
        EXPECT_EQ(online["player_id"].asInt64(), c.playerId);
        EXPECT_EQ(online["scores_sent"].asInt64(), c.sent);
        EXPECT_EQ(online["scores_acked"].asInt64(), c.acked);
        EXPECT_EQ(online["scores_queued"].asInt64(), c.queued);
        EXPECT_EQ(online["last_rank_week"].asInt64(), c.lastRankWeek);
        EXPECT_EQ(online.isMember("error"), c.error);
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().module, "logic.Online");
    EXPECT_EQ(calls.back().function, "getFigures");
}

TEST_F(StartupTest, HeadlessRunReportHasTheOnlineObject) {
    onlinestartup::setScriptCaller(nullptr);  // the real scripts answer
    plonko::HostOptions o = options();
    o.frames = 30;
    o.reportPath = (dir / "report.json").string();
    int code = 0;
    {
        // The application lives in this inner block so that it is gone before the script engine is
        // destroyed below. The bridge gives up its handler first, while the engine still exists.
        GameApplication app;
        engine::SimpleAudioEngine::getInstance()->useNullBackend();
        plonko::installGamePanels();
        code = plonko::runHeadless(o);
    }
    LuaBridge::getInstance()->resetHandler();
    engine::ScriptEngine::destroyInstance();
    ASSERT_EQ(code, 0);
    const Json::Value online = parse(readFile(o.reportPath))["online"];
    ASSERT_TRUE(online.isObject()) << readFile(o.reportPath);
    EXPECT_EQ(online["backend"].asString(), "local");
    // The real scripts choose these figures, so the test asks only that they are whole numbers and
    // not what they are.
    for (const char* k : {"player_id", "scores_sent", "scores_acked", "scores_queued", "last_rank_week"})
        EXPECT_TRUE(online[k].isIntegral()) << k;
}

// ---------------------------------------------------------------- crash note

TEST_F(StartupTest, CrashNoteOfARealSignalGoesToTheScriptsOnTheNextStart) {
    const fs::path note = dir / "crash.txt";
    // The crash happens in a child process, so the test run survives it and can read the note left
    // in the shared directory.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child inherits the signal handling of the test program. Resetting it first means
        // that only the handler installed on the next line acts on the abort.
        signal(SIGABRT, SIG_DFL);
        installCrashHandler(note.c_str(), "423");
        abort();
        _exit(3);
    }
    int status = 0;
    // waitpid returns 0 while the child still runs, so the loop asks up to 500 times at 10 ms
    // intervals, about 5 s in all.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFSIGNALED(status) && !WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the crashing child hung";
    }
    // Writing the note must not swallow the signal: the parent has to see a process ended by
    // SIGABRT and not an ordinary exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "the signal still ends the process";
    const std::string written = readFile(note);
    // Searching backwards from position 0 finds only a match at the very start, so this tests the
    // beginning of the note. The time after it differs from run to run and is left open.
    ASSERT_EQ(written.rfind("signal 6\nbuild 423\ntime ", 0), 0u) << written;

    EXPECT_TRUE(launch(options(), 0.5f, [&](plonko::HeadlessHost&) {
        ASSERT_EQ(reportsOf("crash"), 1);
        for (const Call& c : calls)
            if (c.function == "report" && c.args[0] == "crash") {
                EXPECT_EQ(c.args.size(), 2u);
                EXPECT_EQ(c.args[1], written);
            }
        EXPECT_FALSE(fs::exists(note)) << "the note goes once handed over";
        EXPECT_FALSE(fs::exists(note.string() + kPendingSuffix));
    }));
    // The next start has nothing to tell.
    calls.clear();
    EXPECT_TRUE(launch(options(), 0.2f, [&](plonko::HeadlessHost&) { EXPECT_EQ(reportsOf("crash"), 0); }));
}

// Installing the crash reporting moves a note it finds to the pending file, which frees the name
// for the next crash. A second note is added behind the first, so no crash is lost when several
// starts end before the scripts run.
TEST_F(StartupTest, ACrashNoteWaitsUntilTheScriptsTakeIt) {
    const fs::path note = dir / "crash.txt";
    writeFile(note, "signal 11\nbuild 423\ntime 1767225600\n");
    onlinestartup::installCrashReporting();  // a start whose scripts never run
    EXPECT_FALSE(fs::exists(note));
    writeFile(note, "signal 6\nbuild 423\ntime 1767225700\n");  // and that run crashed too
    onlinestartup::installCrashReporting();
    EXPECT_EQ(onlinestartup::pendingCrashNote(),
              "signal 11\nbuild 423\ntime 1767225600\nsignal 6\nbuild 423\ntime 1767225700\n")
        << "both notes, the older first";
    // Two crashes go out together as one report, so both the result and the count are 1. The
    // pending file is removed once that report has been taken.
    EXPECT_EQ(onlinestartup::sendStartupReports(), 1);
    ASSERT_EQ(reportsOf("crash"), 1);
    EXPECT_FALSE(fs::exists(note.string() + kPendingSuffix));
    onlinestartup::installCrashReporting();
    EXPECT_EQ(onlinestartup::sendStartupReports(), 0) << "sent once";
}

// ---------------------------------------------------------------- script updates

TEST_F(StartupTest, SignedUpdateLoadsATamperedOneIsRefusedReportedAndThePackagedScriptRuns) {
    // The first flag tells whether the stored bytes are the signed ones, the second whether a
    // signature file exists at all. The tampered case has a signature that no longer fits, the
    // unsigned one has none.
    struct Case {
        const char* name;
        bool signedRight;
        bool withSignature;
        bool encrypted;      // the file holds IV + AES-256-CBC of the script
        bool deploymentKey;  // the values give a script key (pc_script_key)
        bool loads;
    };
    // The update answers with a text where the packaged script answers with a boolean. The type of
    // "d" therefore tells which of the two ran.
    const std::string update =
        "local Static = {}\n"
        "function Static.showCdkey() return { s = \"ok\", d = \"from the update\" } end\n"
        "return Static\n";
    const Case cases[] = {
        {"signed", true, true, false, false, true},
        {"tampered after signing", false, true, false, false, false},
        {"unsigned", false, false, false, false, false},
        {"signed and encrypted with the deployment's script key", true, true, true, true, true},
        {"plain while the deployment encrypts its scripts", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        AppInformation::getInstance()->resetForTests();
        // The values are written to the default file in the data directory, where the launch picks
        // them up without an option.
        writeFile(dir / "values.conf", "pc_script_sign_key=" + kSignKeyHex + "\n" +
                                           (c.deploymentKey ? "pc_script_key=" + kScriptKeyHex + "\n" : ""));
        const fs::path file = dir / "scripts" / "game" / "Static.lua";
        const std::string stored = c.encrypted ? encryptScript(update) : update;
        // The added line is a Lua comment, so the changed script would still run and give the same
        // answer. Only the signature can tell it from the signed one.
        const std::string body = c.signedRight ? stored : stored + "-- and one line more\n";
        writeFile(file, body);
        // The directory is shared by the cases, and the unsigned one would otherwise find the
        // signature of the case before it.
        fs::remove(fs::path(file.string() + ".sig"));
        // The signature covers the bytes as they lie in the file, so for an encrypted script it is
        // taken over the IV and cipher text, not over the Lua source.
        if (c.withSignature) writeFile(file.string() + ".sig", scriptloader::hmacSha256Hex(signKey(), stored) + "\n");

        EXPECT_TRUE(launch(options(), 1.5f, [&](plonko::HeadlessHost& host) {
            // The call goes through the bridge to the running scripts, not to the recording
            // caller, so the answer comes from whichever script was loaded.
            const Json::Value a = parse(LuaBridge::getInstance()->callFunc("game.Static", "showCdkey"));
            ASSERT_EQ(a["s"].asString(), "ok");
            if (c.loads) {
                EXPECT_EQ(a["d"].asString(), "from the update");
            } else {
                EXPECT_TRUE(a["d"].isBool()) << "the packaged script answers";
            }
            host.stepSeconds(1.5f);  // a refusal found after start-up is reported within a second
            // A refused update is reported once, although the script is asked for while the game
            // runs on. A script that is signed but plain counts as refused too when the values
            // give a script key.
            EXPECT_EQ(reportsOf("script_refused"), c.loads ? 0 : 1);
            for (const Call& call : calls)
                if (call.function == "report" && call.args[0] == "script_refused") {
                    EXPECT_EQ(call.args.at(1), "game/Static.lua");
                }
        }));
        const std::string log = readFile(dir / "debug.log");
        // The wording is checked only for the cases without a script key, which are turned down
        // over their signature.
        if (!c.loads && !c.deploymentKey) {
            EXPECT_NE(log.find("script update game/Static.lua refused"), std::string::npos);
        }
        // The script key must not appear in the log in any of the cases, whether the update was
        // loaded or refused.
        EXPECT_EQ(log.find(kScriptKeyHex), std::string::npos);
    }
}

}  // namespace
