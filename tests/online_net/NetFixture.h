// The end-to-end set-up of the network backend's tests: a real redis-server (the service
// engineers' fixture), the real plonko-server binary on a free loopback port, a small
// HTTP client for the test's own checks and seeding (signed player calls included), and
// the game itself launched in-process on the headless host with --server and --values.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <lua.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GameWorld.h"
#include "HeardEvents.h"
#include "bridge/LuaBridge.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/Event.h"
#include "engine/core/EventDispatcher.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"
#include "hosts/headless/HeadlessHost.h"
#include "hosts/headless/HostOptions.h"
#include "server_support/RedisProcess.h"

extern char** environ;

namespace netfixture {

inline Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errs)) return Json::Value();
    return v;
}

inline std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

inline std::string hmacHex(const std::string& key, const std::string& data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    std::string out;
    char buf[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", mac[i]);
        out += buf;
    }
    return out;
}

inline std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- plain HTTP/1.1 for the test's own calls (one connection per call) ----

struct HttpAnswer {
    int status = 0;  // 0: no answer
    std::string body;
};

inline HttpAnswer http(int port, const std::string& method, const std::string& target, const std::string& body = {}) {
    HttpAnswer out;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return out;
    }
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (method == "POST")
        req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) in.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t end = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return out;
    out.status = std::atoi(in.c_str() + 9);
    out.body = in.substr(end + 4);
    return out;
}

// ---- plonko-server ----

class ServerRun {
public:
    ServerRun(int redisPort, const std::filesystem::path& dir) : _redisPort(redisPort), _dir(dir) {}
    ~ServerRun() { stop(SIGTERM); }

    // Starts on `port` (0: any free one). False when it did not come up.
    bool start(int port = 0) {
        std::filesystem::remove(_dir / "port");
        std::vector<std::string> args = {PLONKO_SERVER_BIN,
                                         "--listen",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--redis",
                                         "127.0.0.1:" + std::to_string(_redisPort),
                                         "--keys",
                                         (_dir / "server.keys").string(),
                                         "--values",
                                         (_dir / "values.conf").string(),
                                         "--port-file",
                                         (_dir / "port").string(),
                                         "--game-data",
                                         std::string(PLONKO_SOURCE_DIR) + "/assets",
                                         "--threads",
                                         "2"};
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (_dir / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (_dir / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int rc = posix_spawn(&_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            _pid = -1;
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            std::string p = readText(_dir / "port");
            if (!p.empty() && p.back() == '\n')
                _port = std::atoi(p.c_str());
            else if (!p.empty())
                _port = std::atoi(p.c_str());
            if (_port > 0 && http(_port, "GET", "/healthz").status == 200) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // Stops the server with sig, and with SIGKILL when it is still there after a second
    // (the tests do not wait for its graceful shutdown).
    void stop(int sig) {
        if (_pid <= 0) return;
        ::kill(_pid, sig);
        for (int i = 0; i < 50; ++i) {
            int status = 0;
            if (::waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
    int port() const { return _port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::filesystem::path valuesFile() const { return _dir / "values.conf"; }
    std::string value(const std::string& key) const {
        std::ifstream in(valuesFile());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        return {};
    }
    std::string log() const { return readText(_dir / "server.log"); }

private:
    int _redisPort;
    std::filesystem::path _dir;
    pid_t _pid = -1;
    int _port = 0;
};

// A player of the test's own, speaking the API directly (to seed boards).
struct ApiPlayer {
    int port = 0;
    long long id = 0;
    std::string secret;

    bool registerDevice(const std::string& device) {
        HttpAnswer a = http(port, "POST", "/v1/register", "{\"device\":\"" + device + "\",\"utc_offset\":0}");
        Json::Value v = parse(a.body);
        if (v["s"].asString() != "OK") return false;
        id = v["d"]["player_id"].asInt64();
        secret = v["d"]["secret"].asString();
        return true;
    }
    Json::Value call(const std::string& path, const Json::Value& body) {
        static int counter = 0;
        std::string text = compact(body);
        std::string t = std::to_string(std::time(nullptr));
        std::string n = "testnonce" + std::to_string(id) + "x" + std::to_string(++counter) + "abcdefgh";
        std::string sig =
            hmacHex(secret, "POST\n" + path + "\n" + std::to_string(id) + "\n" + t + "\n" + n + "\n" + text);
        return parse(
            http(port, "POST", path + "?p=" + std::to_string(id) + "&t=" + t + "&n=" + n + "&sig=" + sig, text).body);
    }
};

// ---- the game, in-process on the headless host ----

inline const char* kEvents[] = {
    "EVT_GET_ALL_RANK_DATA_OK",   "EVT_RECORD_SCORE_OK",      "EVT_GET_RANK_REWARD_OK",
    "EVT_PLAYER_SIGNIN_OK",       "EVT_RECEIVECDKEY_GIFT_OK", "EVT_PLAYER_SET_NAME_OK",
    "EVT_PLAYER_SET_NAME_FAILED", "EVT_SHARE_WX_OK",          "EVT_RESPONSE_ST_NOT_OK",
};

class Game {
public:
    // dataDir ends in '/'. extra: the game's launch options (scene, autoplay, ...).
    Game(const std::string& dataDir, const std::string& serverUrl, const std::string& valuesFile,
         std::map<std::string, std::string> extra = {})
        : _game(freshOptions(dataDir, serverUrl, valuesFile, std::move(extra))) {}
    bool launch() {
        if (!_game.launch()) return false;
        auto* d = engine::Director::getInstance()->getEventDispatcher();
        for (const char* name : kEvents) {
            d->addCustomEventListener(
                name, [this](engine::EventCustom* e) { _events.emplace_back(e->getEventName(), e->getDataString()); });
        }
        return true;
    }
    plonko::HeadlessHost& host() { return _game.host(); }
    // One frame; now and then a short sleep, so waiting for an answer does not run
    // the game's simulated clock far ahead of the wall clock.
    void step() {
        _game->step();
        if (++_frames % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Json::Value call(const std::string& module, const std::string& func, const std::vector<engine::Value>& args = {}) {
        return parse(LuaBridge::getInstance()->callFunc(module, func, args));
    }
    // The next event of that name within `seconds` of wall time (frames run meanwhile).
    Json::Value await(const std::string& name, double seconds = 8.0) {
        if (auto text = scripttest::awaitEvent(_events, name, seconds, [this] { step(); })) return parse(*text);
        ADD_FAILURE() << "no " << name << " within " << seconds << " s";
        return Json::Value();
    }
    // Frames until pred() holds (wall-clock bound).
    template <class Pred>
    bool until(Pred pred, double seconds = 8.0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            step();
        }
        return pred();
    }
    // Runs frames until no request of the scripts waits for its answer.
    bool settle(double seconds = 8.0) {
        return until([] { return netPending() == 0; }, seconds);
    }
    // Requests of the scripts still waiting for their answer (-1: the scripts do not run).
    static int netPending() {
        lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
        if (!L) return -1;
        const char* code = "return require('game.Net').pending()";
        int top = lua_gettop(L);
        int n = -1;
        if (luaL_loadstring(L, code) == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_isnumber(L, -1))
            n = static_cast<int>(lua_tointeger(L, -1));
        lua_settop(L, top);
        return n;
    }
    Json::Value figures() { return call("logic.Online", "getFigures")["d"]; }
    scripttest::HeardEvents& events() { return _events; }

private:
    // The framework's settings start afresh for every game, before its host is made.
    static plonko::HostOptions freshOptions(const std::string& dataDir, const std::string& serverUrl,
                                            const std::string& valuesFile, std::map<std::string, std::string> extra) {
        AppInformation::getInstance()->resetForTests();
        plonko::HostOptions o = testsupport::launchOptions(7, std::move(extra));
        o.dataDir = dataDir;
        o.headless = true;
        o.serverUrl = serverUrl;
        o.valuesFile = valuesFile;
        return o;
    }

    // The events first: the game's listeners write into them until the game has closed.
    scripttest::HeardEvents _events;
    long _frames = 0;
    testsupport::LaunchedGame _game;
};

}  // namespace netfixture
