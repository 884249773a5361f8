// Test fixture: the real plonko-server binary (PLONKO_SERVER_BINARY, a compile definition
// = $<TARGET_FILE:plonko-server>) on a free loopback port, against given Redis endpoints,
// in a fresh temporary directory (its key file, values file, clock file and log). Waits
// for GET /healthz; SIGTERM and wait in the destructor (SIGKILL after 10 s), directory
// removed. A small client over libcurl registers players and signs their calls as the
// game's network backend does (docs/server-api.md).
//
//   plonko::test::ServerProcess server("127.0.0.1:" + std::to_string(redis.port()));
//   plonko::test::ServerClient client(server.url());
//   auto player = client.registerPlayer("device-0000000001");
//   auto answer = client.call(player, "/v1/score", R"({"level":1,"score":10,"score_id":"s-00000001"})");
//   server.setClockOffset(7 * 86400);   // the server's clock a week on
//
// Needs: libcurl, OpenSSL's libcrypto, jsoncpp.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Runs the server as a child process for tests and talks to it over HTTP. ServerProcess writes the
// clock file, spawns the binary, learns its port from the port file and polls until the server
// answers; the destructor ends the child before its directory goes. ServerClient builds signed
// URLs from the credentials that registerPlayer returned and sends them through
// ServerProcess::perform, the one place where a transfer is set up. The two share the clock
// offset: a client given a ServerProcess reads its offset at each signing, so timestamps follow
// setClockOffset.
extern char** environ;

#ifndef PLONKO_SERVER_BINARY
#error "define PLONKO_SERVER_BINARY as the path of plonko-server"
#endif

namespace plonko::test {

// An HTTP error such as 404 is still a finished transfer: status holds 404 and error stays empty.
// With status 0, error holds libcurl's text, and body or headers may hold whatever arrived before
// the failure.
struct HttpResult {
    long status = 0;  // 0: the transfer failed (no answer)
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string error;
};

// Two lower-case digits per byte, high half first: the byte 0xAF gives "af".
inline std::string hexOf(const unsigned char* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The key is used as raw bytes, so a secret made of hex digits is not decoded first. HMAC sets len
// to 32 for SHA-256, which gives 64 hex digits; the buffer has room for the longest digest OpenSSL
// supports.
inline std::string hmacSha256Hex(const std::string& key, const std::string& data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    return hexOf(mac, len);
}

inline std::string randomToken(size_t length) {
    // One generator per thread, seeded on first use, so client threads draw tokens without a lock.
    static thread_local std::mt19937_64 random(std::random_device{}());
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    // 62 is 26 + 26 + 10, the letters and digits without the array's closing zero byte. These
    // characters need no escaping in a URL.
    for (size_t i = 0; i < length; ++i) out += alphabet[random() % 62];
    return out;
}

inline Json::Value parseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // Malformed text gives a null value instead of an exception, so the caller cannot tell it from
    // a body that is literally null.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
    return value;
}

inline std::string compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// libcurl's global set-up is not thread-safe: run it once, before any test thread.
inline const bool kCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;

class ServerProcess {
public:
    struct Options {
        std::string redis;                   // "host:port[,host:port...]"
        std::vector<std::string> extraArgs;  // more plonko-server options
        std::filesystem::path dir;           // empty: a fresh temporary directory (removed at the end)
    };

    explicit ServerProcess(const std::string& redis) : ServerProcess(Options{redis, {}, {}}) {}
    explicit ServerProcess(Options options) : options_(std::move(options)) {
        // mkdtemp replaces the XXXXXX in place, hence the writable, zero-terminated copy of the
        // pattern. Only a directory made here is marked as owned; one passed in stays after the
        // destructor, so a later instance can be started on the same files.
        if (options_.dir.empty()) {
            std::string pattern = std::filesystem::temp_directory_path().string() + "/plonko-server-XXXXXX";
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
            dir_ = buffer.data();
            ownsDir_ = true;
        } else {
            dir_ = options_.dir;
            std::filesystem::create_directories(dir_);
        }
        // Before start(), so that the clock file named on the command line already exists when the
        // server comes up.
        setClockOffset(0);
        start();
    }
    ~ServerProcess() {
        // The process must be gone before its directory is removed, or it could still be writing
        // there. After an earlier explicit stop() this call does nothing.
        stop();
        if (ownsDir_) {
            // The error_code overload reports failure without throwing, which a destructor must
            // not do.
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    // A copy would signal the same process and remove the same directory a second time.
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the binary (again) and waits until /healthz answers 200. Throws when it does not.
    void start() {
        // A port file left by an earlier run would send the health check to the old port. Before a
        // restart call stop() first, because pid_ is overwritten here and a child still running
        // would no longer be tracked.
        std::filesystem::remove(dir_ / "port");
        // Port 0 lets the system choose a free port, so parallel tests do not collide; the server
        // reports its choice through the port file. A restart may therefore change url().
        std::vector<std::string> argv = {PLONKO_SERVER_BINARY,
                                         "--listen",
                                         "127.0.0.1:0",
                                         "--port-file",
                                         (dir_ / "port").string(),
                                         "--redis",
                                         options_.redis,
                                         "--keys",
                                         (dir_ / "server.keys").string(),
                                         "--values",
                                         (dir_ / "values.conf").string(),
                                         "--clock-file",
                                         (dir_ / "clock").string(),
                                         "--threads",
                                         "4"};
        argv.insert(argv.end(), options_.extraArgs.begin(), options_.extraArgs.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_APPEND keeps the output of earlier runs in the same directory, so log() returns the
        // text of every start there. Standard output is discarded.
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        // The pointers refer into the strings of argv, so argv must not change between here and
        // posix_spawn. The list ends with a null pointer, as exec requires.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
        // The deadline is checked between attempts; a health request that hangs can add its own
        // timeout of up to 10 s.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended.
            // An early exit is thus reported at once, with the log, and not after the full wait.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is reaped and its pid may be reused, so stop() must not signal it.
                pid_ = -1;
                throw std::runtime_error("plonko-server exited at start: " + log());
            }
            std::ifstream portFile(dir_ / "port");
            int port = 0;
            // A missing or still empty file makes the read fail and the loop try again. port_ is
            // set before the request because url() is built from it.
            if (portFile >> port && port > 0) {
                port_ = port;
                HttpResult health = httpGet(url() + "/healthz");
                if (health.status == 200) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Ended before log() is read, so the message includes what the server wrote while shutting
        // down.
        stop();
        throw std::runtime_error("plonko-server did not become healthy: " + log());
    }

    // SIGTERM and wait; returns the exit status (-1 when killed or not running).
    int stop(int waitSeconds = 10) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        // Polls every 10 ms, so that a child ignoring SIGTERM can be killed at the deadline. The
        // blocking waitpid after SIGKILL reaps it and leaves no zombie.
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        // A child ended by a signal has no exit status and gives -1, so a result of 0 means the
        // server handled SIGTERM and exited cleanly.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The server's clock = system clock + seconds.
    void setClockOffset(long long seconds) {
        // Written beside the target and then renamed: on POSIX the rename is atomic, so the server
        // reads either the old offset or the new one, not a half-written file. The inner block
        // closes the stream, and so flushes it, before the rename.
        std::filesystem::path tmp = dir_ / "clock.tmp";
        {
            std::ofstream out(tmp);
            out << seconds << "\n";
        }
        std::filesystem::rename(tmp, dir_ / "clock");
        clockOffset_ = seconds;
    }
    long long clockOffset() const { return clockOffset_; }
    // The server's notion of now (system clock + offset).
    long long now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               clockOffset_;
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path keyFile() const { return dir_ / "server.keys"; }
    std::filesystem::path valuesFile() const { return dir_ / "values.conf"; }
    // A value of the values file written by the server (pc_request_key, pc_script_sign_key, ...).
    std::string value(const std::string& name) const {
        std::ifstream in(valuesFile());
        std::string line;
        while (std::getline(in, line)) {
            // The "=" is part of the prefix, so asking for "key" does not match "key2=x". The
            // first matching line wins and everything after its first "=" is returned: "key=a=b"
            // gives "a=b". An absent name gives an empty string.
            if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
        }
        return {};
    }
    std::string log() const {
        std::ifstream in(dir_ / "server.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static HttpResult httpGet(const std::string& url) {
        CURL* curl = curl_easy_init();
        HttpResult r = perform(curl, "GET", url, {}, {});
        curl_easy_cleanup(curl);
        return r;
    }

    // One transfer on a (reused) easy handle: keep-alive across calls on the same handle.
    static HttpResult perform(CURL* curl, const std::string& method, const std::string& url, const std::string& body,
                              const std::vector<std::string>& headers) {
        HttpResult r;
        // Clears the options of the previous call, such as POST and its body pointer, but keeps
        // open connections for reuse.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals for timeouts, which is needed when several threads run
        // transfers.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
        if (method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // libcurl keeps this pointer and does not copy the body, so body must live until the
            // transfer ends. The explicit size lets a body contain zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else if (method != "GET") {
            // Changes just the method word of the request; the body argument is not sent for these
            // methods.
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        curl_slist* list = nullptr;
        // An empty "Expect:" removes the header libcurl may add to larger POST bodies, which would
        // make it wait for a 100 Continue answer before sending.
        list = curl_slist_append(list, "Expect:");
        for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ServerProcess::onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ServerProcess::onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
        CURLcode code = curl_easy_perform(curl);
        // The list is used during the transfer, so it can be freed only after curl_easy_perform.
        curl_slist_free_all(list);
        if (code != CURLE_OK) {
            r.error = curl_easy_strerror(code);
            return r;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        return r;
    }

private:
    static size_t onBody(char* data, size_t size, size_t n, void* user) {
        static_cast<std::string*>(user)->append(data, size * n);
        // Any other count would make libcurl abort the transfer.
        return size * n;
    }
    static size_t onHeader(char* data, size_t size, size_t n, void* user) {
        std::string line(data, size * n);
        size_t colon = line.find(':');
        // libcurl passes one header line per call. The status line and the closing blank line have
        // no colon and are skipped; a repeated header keeps its last value.
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon), value = line.substr(colon + 1);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Trims the blanks and the line end: " text/plain\r\n" gives a = 1 and b = 10, so ten
            // characters from index 1. A value of blanks alone has no first character and becomes
            // empty.
            size_t a = value.find_first_not_of(" \t"), b = value.find_last_not_of(" \t\r\n");
            (*static_cast<std::map<std::string, std::string>*>(user))[name] =
                a == std::string::npos ? std::string{} : value.substr(a, b - a + 1);
        }
        return size * n;
    }

    Options options_;
    std::filesystem::path dir_;
    bool ownsDir_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    long long clockOffset_ = 0;
};

// A registered player as the client keeps it.
struct PlayerCredentials {
    long long id = 0;
    std::string secret;
    std::string name;
};

// Signed calls as the network backend makes them. One per thread (one curl handle, kept alive).
class ServerClient {
public:
    struct CallOptions {
        long long timeOffset = 0;   // added to t (stale timestamps)
        std::string nonce;          // empty: a fresh one
        bool badSignature = false;  // sign with a wrong secret
        std::vector<std::string> headers;
        std::string wireBody;  // non-empty: sent instead of the body (the signature still covers `body`)

        // shifted(-3600) signs a call as if made an hour ago; the signature itself is correct for
        // that time.
        static CallOptions shifted(long long seconds) {
            CallOptions o;
            o.timeOffset = seconds;
            return o;
        }
        // Using the same nonce in two calls lets a test replay one.
        static CallOptions withNonce(std::string n, bool bad = false) {
            CallOptions o;
            o.nonce = std::move(n);
            o.badSignature = bad;
            return o;
        }
        static CallOptions badlySigned() {
            CallOptions o;
            o.badSignature = true;
            return o;
        }
    };

    // clockOf is not owned and must outlive the client; null means the plain system clock. The
    // base URL is stored as text, so after a server restart on another port a new client is
    // needed.
    explicit ServerClient(std::string baseUrl, const ServerProcess* clockOf = nullptr)
        : base_(std::move(baseUrl)), clockOf_(clockOf), curl_(curl_easy_init()) {}
    ~ServerClient() { curl_easy_cleanup(curl_); }
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    HttpResult post(const std::string& pathAndQuery, const std::string& body,
                    const std::vector<std::string>& headers = {}) {
        return ServerProcess::perform(curl_, "POST", base_ + pathAndQuery, body, headers);
    }
    HttpResult get(const std::string& pathAndQuery) {
        return ServerProcess::perform(curl_, "GET", base_ + pathAndQuery, {}, {});
    }

    // Registers a device; throws when the server does not answer OK.
    PlayerCredentials registerPlayer(const std::string& device, int utcOffset = 0) {
        // This request is unsigned, as there is no secret yet. The device name is pasted into the
        // JSON without escaping, so it must hold no quotes or backslashes.
        HttpResult r =
            post("/v1/register", "{\"device\":\"" + device + "\",\"utc_offset\":" + std::to_string(utcOffset) + "}");
        Json::Value v = parseJson(r.body);
        // An unparsable answer is a null value, whose "s" reads as an empty string, so it lands
        // here too. r.error explains a status of 0.
        if (r.status != 200 || v["s"].asString() != "OK")
            throw std::runtime_error("register failed: " + std::to_string(r.status) + " " + r.body + r.error);
        return {v["d"]["player_id"].asInt64(), v["d"]["secret"].asString(), v["d"]["name"].asString()};
    }

    // The signed URL of a call (query p, t, n, sig over METHOD\nPATH\np\nt\nn\nBODY).
    std::string signedPath(const PlayerCredentials& player, const std::string& path, const std::string& body) {
        return signedPath(player, path, body, CallOptions());
    }
    std::string signedPath(const PlayerCredentials& player, const std::string& path, const std::string& body,
                           const CallOptions& options) {
        // With the system clock at 1000, a server offset of 86400 and a timeOffset of -600, t is
        // 86800.
        long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() +
            (clockOf_ ? clockOf_->clockOffset() : 0) + options.timeOffset;
        // A given nonce goes into the URL unescaped, so it must consist of URL-safe characters.
        std::string nonce = options.nonce.empty() ? randomToken(24) : options.nonce;
        std::string p = std::to_string(player.id), t = std::to_string(now);
        // The wrong key keeps the length of the right one: "abc" becomes "bc0". The secret must
        // not be empty, since substr(1) would throw.
        std::string key = options.badSignature ? player.secret.substr(1) + "0" : player.secret;
        // The method is fixed as POST, so the URL suits post() and not get(). The path must come
        // without a query, because "?p=" is appended to it. For player 7 the signed text begins
        // "POST\n/v1/score\n7\n".
        std::string sig = hmacSha256Hex(key, "POST\n" + path + "\n" + p + "\n" + t + "\n" + nonce + "\n" + body);
        return path + "?p=" + p + "&t=" + t + "&n=" + nonce + "&sig=" + sig;
    }

    HttpResult call(const PlayerCredentials& player, const std::string& path, const std::string& body = "{}") {
        return call(player, path, body, CallOptions());
    }
    HttpResult call(const PlayerCredentials& player, const std::string& path, const std::string& body,
                    const CallOptions& options) {
        // The signature covers body even when wireBody is sent in its place, which is how a test
        // imitates a body altered on the way.
        return post(signedPath(player, path, body, options), options.wireBody.empty() ? body : options.wireBody,
                    options.headers);
    }
    // call() and the answer's JSON (null when it does not parse).
    Json::Value callJson(const PlayerCredentials& player, const std::string& path, const std::string& body = "{}") {
        // The HTTP status and transfer error are dropped here; use call() when a test needs them.
        return parseJson(call(player, path, body).body);
    }

private:
    std::string base_;
    const ServerProcess* clockOf_;
    // Owned, and reused by each request of this client. An easy handle must not be used by two
    // threads at once.
    CURL* curl_;
};

}  // namespace plonko::test
