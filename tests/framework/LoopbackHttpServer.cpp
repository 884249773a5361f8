/*
 * A small HTTP/1.1 server on the loopback address that gives tests scripted answers and remembers
 * what was asked. One thread accepts connections and starts a further thread for each; that thread
 * reads a single request, records it, asks the handler for a Response, sends it and closes. The
 * list of requests and the list of threads are shared under one mutex, while an atomic flag tells
 * all threads to finish. stop() must run to its end before the object goes away, which the
 * destructor sees to. A separate parser splits recorded multipart bodies into their parts.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace testhttp {

namespace {

constexpr int kIoTimeoutMs = 5000;  // longest wait for a peer's bytes

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char holds
    // for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    // A blank string gives npos here and so an empty result. The carriage return is stripped at
    // the end only.
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Reads more bytes into buf; false on close, error or timeout.
bool readMore(int fd, std::string& buf) {
    pollfd p{fd, POLLIN, 0};
    // The time limit applies to each call, so a peer that keeps sending a little can take longer
    // than 5 s in total.
    if (poll(&p, 1, kIoTimeoutMs) <= 0) return false;
    char chunk[16384];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
}

void sendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        // send() may take only a part, hence the loop. MSG_NOSIGNAL turns a connection closed by
        // the client into an error return; otherwise SIGPIPE would end the whole test process.
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : _handler(std::move(handler)) {
    _listenFd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;  // the system picks a free port
    bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(_listenFd, 128);
    socklen_t len = sizeof addr;
    // After binding to port 0 only the system knows the number, so it is read back. The thread
    // starts last because it uses the listening socket, and url() needs the port as soon as the
    // constructor returns.
    getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    _acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::stop() {
    // exchange() lets just the first call through, so an explicit stop() followed by the
    // destructor does the work once.
    if (_stopping.exchange(true)) return;
    // The accept thread is joined first: after that no connection thread can be added, and the
    // listening socket can be closed without being in use.
    if (_acceptThread.joinable()) _acceptThread.join();
    close(_listenFd);
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The threads are moved out under the lock but joined without it. serve() takes the same
        // mutex to record its request, so joining while holding it could deadlock.
        connections.swap(_connections);
    }
    for (auto& t : connections) t.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<Request> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests.size();
}

// Binds to a port chosen by the system and releases it again without listening, so a connection to
// it is normally refused.
int LoopbackHttpServer::unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

void LoopbackHttpServer::acceptLoop() {
    while (!_stopping) {
        pollfd p{_listenFd, POLLIN, 0};
        // The short wait lets the loop look at the stop flag about every 50 ms, even when no
        // client comes.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(_listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(_mutex);
        _connections.emplace_back([this, fd] {
            serve(fd);
            close(fd);
        });
    }
}

void LoopbackHttpServer::serve(int fd) {
    std::string buf;
    size_t headerEnd;
    while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        // A header block above 1 MiB, or one that stops arriving, ends the connection without an
        // answer and without a record.
        if (buf.size() > (1u << 20) || !readMore(fd, buf)) return;
    }
    Request req;
    {
        std::string head = buf.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        size_t s1 = first.find(' '), s2 = first.rfind(' ');
        req.method = first.substr(0, s1);
        // For "POST /x HTTP/1.1" the spaces are at 4 and 7, so the target is the 2 characters from
        // position 5.
        req.target = first.substr(s1 + 1, s2 - s1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            size_t colon = line.find(':');
            // Names are stored in lower case so that lookups need not care about spelling. If a
            // header is repeated, the last value stays.
            if (colon != std::string::npos) req.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
            pos = e + 2;
        }
    }
    buf.erase(0, headerEnd + 4);
    // A client that sent this header holds its body back for the interim answer; without it the
    // client would wait in vain for a while.
    if (lower(req.header("expect")) == "100-continue") sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    // Without a Content-Length the body counts as empty; chunked bodies are not decoded.
    size_t length = req.hasHeader("content-length") ? std::stoul(req.header("content-length")) : 0;
    while (buf.size() < length) {
        if (!readMore(fd, buf)) return;
    }
    req.body = buf.substr(0, length);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Recorded before the handler runs, so requestCount() may include a request whose answer
        // is still on its way.
        _requests.push_back(req);
    }
    // Called without the lock and possibly from several connection threads at once, so a handler
    // has to guard any state it changes.
    Response res = _handler(req);
    // A slow answer waits in small steps so that stop() is never held up for long.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(res.delayMs);
    while (!_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
    // A declared length of 0 or more replaces the true one, so a test can promise 100 bytes and
    // send 5.
    long long declared = res.declaredLength >= 0 ? res.declaredLength : static_cast<long long>(res.body.size());
    out += "Content-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n\r\n";
    sendAll(fd, out);
    sendAll(fd, res.body);
    shutdown(fd, SHUT_WR);
}

std::vector<FormPart> parseMultipart(const Request& request) {
    std::vector<FormPart> parts;
    std::string type = request.header("content-type");
    size_t b = type.find("boundary=");
    if (b == std::string::npos) return parts;
    // 9 is the length of "boundary=". The rest of the header value is taken as the boundary, so it
    // has to be the last parameter and unquoted.
    std::string boundary = "--" + type.substr(b + 9);
    const std::string& body = request.body;
    size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        pos += boundary.size();
        if (body.compare(pos, 2, "--") == 0) break;  // closing delimiter
        pos += 2;                                    // CRLF after the delimiter
        size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) break;
        std::string head = body.substr(pos, headEnd - pos);
        // The CRLF before a delimiter belongs to the delimiter, so it is searched for together
        // with it and stays out of the content. A part with empty content is found directly at
        // headEnd + 4.
        size_t next = body.find("\r\n" + boundary, headEnd + 4);
        if (next == std::string::npos) break;
        FormPart part;
        part.content = body.substr(headEnd + 4, next - headEnd - 4);
        auto attr = [&head](const std::string& key) {
            size_t k = head.find(key + "=\"");
            if (k == std::string::npos) return std::string();
            size_t start = k + key.size() + 2;
            return head.substr(start, head.find('"', start) - start);
        };
        // The leading space keeps this from matching the end of "filename=".
        part.name = attr(" name");
        part.filename = attr("filename");
        parts.push_back(part);
        // Skips the CRLF so that `pos` is on the next delimiter, where the loop expects it.
        pos = next + 2;
    }
    return parts;
}

}  // namespace testhttp
