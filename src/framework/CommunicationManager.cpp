#include "framework/CommunicationManager.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <random>
#include <system_error>

#include "framework/AppInformation.h"
#include "framework/PCCrypto.h"

namespace norvik {
bool ensureCurlGlobalInit() {
    static const bool ok = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return ok;
}
}  // namespace norvik

// ---------------------------------------------------------------------------------------
// MyThreadClass

MyThreadClass::~MyThreadClass() {
    if (_thread.joinable()) _thread.detach();
}

bool MyThreadClass::StartInternalThread() {
    try {
        _thread = std::thread([this] { InternalThreadEntry(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// CommunicationTask

namespace {

std::atomic<int> g_taskCounter{0};

CURL* handleOf(void* p) { return static_cast<CURL*>(p); }
CURLM* multiOf(void* p) { return static_cast<CURLM*>(p); }

// libcurl's callbacks are C: nothing may unwind through them. A failure inside a task's
// routine stops the transfer (a short count or a non-zero answer) and is recorded.
size_t writeCallback(char* data, size_t size, size_t count, void* user) {
    auto* task = static_cast<CommunicationTask*>(user);
    const size_t length = size * count;
    if (task->isCancelRequested()) return length == 0 ? 1 : 0;
    try {
        return task->write_data(data, length);
    } catch (const std::exception& e) {
        task->noteCallbackFailure(e.what());
    } catch (...) {
        task->noteCallbackFailure("unknown exception");
    }
    return length == 0 ? 1 : 0;
}

size_t headerCallback(char* data, size_t size, size_t count, void* user) {
    auto* task = static_cast<CommunicationTask*>(user);
    const size_t length = size * count;
    if (task->isCancelRequested() || !task->acceptHeaderBytes(length)) return length == 0 ? 1 : 0;
    try {
        task->header_line(data, length);
        return length;
    } catch (const std::exception& e) {
        task->noteCallbackFailure(e.what());
    } catch (...) {
        task->noteCallbackFailure("unknown exception");
    }
    return length == 0 ? 1 : 0;
}

// Called as bytes arrive and about once a second otherwise: the raw (still encoded)
// answer is counted here, and a cancel stops the transfer.
int progressCallback(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* task = static_cast<CommunicationTask*>(user);
    if (task->isCancelRequested()) return 1;
    return task->acceptWireBytes(static_cast<unsigned long long>(downloaded)) ? 0 : 1;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using MimeForm = std::unique_ptr<curl_mime, MimeDeleter>;

void appendHeader(HeaderList& list, const char* line) {
    curl_slist* next = curl_slist_append(list.get(), line);
    if (!next) throw std::bad_alloc();
    list.release();
    list.reset(next);
}

// Only http and https, for the first request and for every redirect: a script address
// (or a redirect chosen by the peer) must never read local files or speak other protocols.
bool restrictProtocols(CURL* curl) {
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85.0: the text form
    return curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
#else
    const long allowed = CURLPROTO_HTTP | CURLPROTO_HTTPS;
    return curl_easy_setopt(curl, CURLOPT_PROTOCOLS, allowed) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, allowed) == CURLE_OK;
#endif
}

// A positive decimal setting, or the fallback.
long long positiveSetting(const AppInformation* info, const char* name, long long fallback) {
    const std::string text = info->getValue(name);
    if (text.empty() || text.size() > 18) return fallback;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
    }
    return value > 0 ? value : fallback;
}

}  // namespace

CommunicationTask::CommunicationTask(const std::string& url) : _id(++g_taskCounter), _url(url) {}

CommunicationTask::~CommunicationTask() {
    if (_curl) curl_easy_cleanup(handleOf(_curl));
}

void CommunicationTask::header_line(const char*, size_t) {}

void CommunicationTask::setErrorText(const char* text) { std::snprintf(_errorText, sizeof _errorText, "%s", text); }

void CommunicationTask::requestCancel() {
    _cancelRequested.store(true);
    std::lock_guard<std::mutex> lock(_multiMutex);
    if (_multi) curl_multi_wakeup(multiOf(_multi));
}

void CommunicationTask::failWith(const char* reason) {
    setStatus(kStatusFailed);
    setErrorText(reason);
    if (_curl) {
        curl_easy_cleanup(handleOf(_curl));
        _curl = nullptr;
    }
}

void CommunicationTask::noteTooLarge() { _tooLarge = true; }

void CommunicationTask::noteCallbackFailure(const char* reason) {
    _callbackFailed = true;
    try {
        _failure = reason;
    } catch (...) {
        _failure.clear();
    }
}

bool CommunicationTask::acceptHeaderBytes(size_t length) {
    // Header lines are bounded by libcurl one by one, but not their number.
    _headerBytes += length;
    if (_headerBytes <= _limits.maxAnswerBytes) return true;
    _tooLarge = true;
    return false;
}

bool CommunicationTask::acceptWireBytes(unsigned long long received) {
    if (received <= _limits.maxAnswerBytes) return true;
    _tooLarge = true;
    return false;
}

bool CommunicationTask::prepare() {
    CURL* curl = curl_easy_init();
    if (!curl) {
        setStatus(1);
        return false;
    }
    _curl = curl;
    if (!restrictProtocols(curl)) {
        // Never run a transfer that could reach other protocols.
        curl_easy_cleanup(curl);
        _curl = nullptr;
        setStatus(1);
        setErrorText("can not restrict the transfer to http and https");
        return false;
    }
    // A time-out of 0 would mean "wait for ever" to libcurl: it means the default here.
    const long total = _timeoutMs > 0 ? static_cast<long>(_timeoutMs) : _limits.defaultTimeoutMs;
    const long connect = _connectTimeoutMs > 0 ? std::min(static_cast<long>(_connectTimeoutMs), total) : total;
    curl_easy_setopt(curl, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total);
    // Workers are not the main thread: libcurl must never use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, _errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, _limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, _limits.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, _limits.maxRedirects);
    // An announced length over the cap is refused before any byte is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_limits.maxAnswerBytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    return true;
}

void CommunicationTask::perform() {
    CURL* easy = handleOf(_curl);
    CURLcode rc = CURLE_OK;
    // The easy handle runs inside a multi handle of its own, so that a cancel can wake
    // the worker's wait at once instead of at the next progress call.
    CURLM* multi = curl_multi_init();
    if (!multi || curl_multi_add_handle(multi, easy) != CURLM_OK) {
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        rc = curl_easy_perform(easy);  // a cancel then stops it at the next progress call
    } else {
        {
            std::lock_guard<std::mutex> lock(_multiMutex);
            _multi = multi;
        }
        int running = 1;
        rc = CURLE_FAILED_INIT;
        while (!_cancelRequested.load()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running == 0) break;
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) rc = msg->data.result;
        {
            std::lock_guard<std::mutex> lock(_multiMutex);
            _multi = nullptr;
        }
        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
    }
    if (_cancelRequested.load()) {
        setStatus(kStatusCancelled);
        setErrorText("cancelled");
    } else if (_tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        // MAXFILESIZE is only ever our cap, so its refusal is the cap too.
        setStatus(kStatusTooLarge);
        char text[96];
        std::snprintf(text, sizeof text, "answer larger than the size cap of %zu bytes", _limits.maxAnswerBytes);
        setErrorText(text);
    } else if (_callbackFailed) {
        setStatus(kStatusFailed);
        setErrorText(_failure.empty() ? "failure while receiving" : _failure.c_str());
    } else {
        setStatus(rc == CURLE_OK ? 0 : 3000 + static_cast<int>(rc));
    }
    // The error buffer must not outlive the handle's use of it.
    curl_easy_cleanup(easy);
    _curl = nullptr;
}

// ---------------------------------------------------------------------------------------
// JsonCommunicationTask

JsonCommunicationTask::JsonCommunicationTask(const std::string& body, const std::string& url)
    : CommunicationTask(url), _body(body) {
    AppInformation* info = AppInformation::getInstance();
    _zipSupport = info->pc_zip_support;
    _encSupport = info->pc_enc_support;
    _epush = info->epush;
    _agent = info->getValue("pc-agent");
    _haveKey = info->copyRequestKey(_key);
    if (_encSupport && _epush) {
        if (!_haveKey) {
            // Never fall back to sending the body in the clear to a peer that expects it
            // encrypted: the task fails with status 1 instead.
            _missingKey = true;
            return;
        }
        norvik::Block16 iv = norvik::md5Digest(body.data(), body.size());
        std::string cipher = norvik::aes256CbcEncrypt(_key, iv, body);
        std::string withIv(reinterpret_cast<const char*>(iv.data()), iv.size());
        _body = norvik::base64EncodeLines(withIv + cipher);
    }
}

void JsonCommunicationTask::begin() {
    if (_missingKey) {
        setStatus(1);
        setErrorText("request key not configured");
        return;
    }
    if (!prepare()) return;
    CURL* curl = handleOf(_curl);
    HeaderList headers;
    if (_zipSupport) {
        appendHeader(headers, "pc-zip-support: 1");
        // An empty value removes the gzip offer made by prepare() (libcurl still decodes
        // an encoded answer, and counts it against the cap as it does).
        appendHeader(headers, "Accept-Encoding: ");
    }
    if (_encSupport) appendHeader(headers, _epush ? "pc-enc-support: 2" : "pc-enc-support: 1");
    if (!_agent.empty()) appendHeader(headers, ("User-Agent: " + _agent).c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, _body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_body.size()));
    perform();
    headers.reset();
    const int status = getStatus();
    if (status == 0)
        decodeResponse();
    else if (status == kStatusTooLarge || status == kStatusCancelled || status == kStatusFailed)
        dropResponse();
}

void JsonCommunicationTask::dropResponse() {
    std::string().swap(_response);
    _received = false;
}

size_t JsonCommunicationTask::write_data(const char* bytes, size_t length) {
    // The body as libcurl hands it over, after its own gzip/deflate decoding: this is
    // where a small compressed answer would otherwise grow without bound.
    const size_t cap = getLimits().maxAnswerBytes;
    if (length > cap - std::min(cap, _response.size())) {
        dropResponse();
        noteTooLarge();
        return 0;
    }
    const size_t needed = _response.size() + length;
    if (needed > _response.capacity()) {
        // Grow geometrically but never past the cap, so the buffer stays within it. The
        // first time, an announced length (within the cap) sizes it for the whole answer.
        size_t want = std::max(needed, _response.capacity() * 2);
        if (_response.empty()) want = std::max(want, _lengthHint);
        _response.reserve(std::min(cap, want));
    }
    _response.append(bytes, length);
    _received = true;
    return length;
}

void JsonCommunicationTask::header_line(const char* line, size_t length) {
    norvik::readAnswerHeaderLine(line, length, _encoding);
    static const char kLength[] = "content-length:";
    const size_t n = sizeof kLength - 1;
    if (length > n) {
        size_t k = 0;
        while (k < n && std::tolower(static_cast<unsigned char>(line[k])) == kLength[k]) ++k;
        if (k == n) {
            // Only a hint for the buffer (never more than the cap); the body decides.
            size_t value = 0;
            for (size_t i = n; i < length; ++i) {
                const char c = line[i];
                if (c == ' ' || c == '\t') continue;
                if (c < '0' || c > '9') break;
                value = std::min(getLimits().maxAnswerBytes, value * 10 + static_cast<size_t>(c - '0'));
            }
            _lengthHint = value;
        }
    }
}

void JsonCommunicationTask::decodeResponse() {
    if (!_encoding.encrypted && _encoding.plainLength == 0) return;
    const size_t limit = std::min(kMaxInflatedLength, getLimits().maxAnswerBytes);
    norvik::AnswerDecode result = norvik::decodeAnswer(_response, _encoding, _haveKey ? &_key : nullptr, limit);
    if (result == norvik::AnswerDecode::TooLarge) {
        dropResponse();
        setStatus(kStatusTooLarge);
        setErrorText("announced answer length larger than the size cap");
        return;
    }
    // An answer that fails to decrypt or inflate is empty; the status stays 0.
    _received = true;
}

const char* JsonCommunicationTask::getResponse() const { return _received ? _response.c_str() : nullptr; }

size_t JsonCommunicationTask::getResponseLength() const { return _received ? _response.size() : 0; }

// ---------------------------------------------------------------------------------------
// FileCommunicationTask

FileCommunicationTask::FileCommunicationTask(const std::string& path, const std::string& url)
    : CommunicationTask(url), _path(path) {
    setWorkerIndex(1);
}

FileCommunicationTask::~FileCommunicationTask() {
    if (_file) std::fclose(_file);
}

void FileCommunicationTask::begin() {
    thread_local std::mt19937 rng{std::random_device{}()};
    const std::string temp = _path + "." + std::to_string(rng() % 1000000000u);
    _file = std::fopen(temp.c_str(), "wb");
    if (!_file) {
        setStatus(1);
        std::printf("ERROR: can not open file for write, [%s]\n", temp.c_str());
        std::fflush(stdout);
        return;
    }
    // Whatever ends this download (a failure, a cap, a cancel, an exception), the
    // temporary file never stays behind unless it was moved into place.
    struct TempGuard {
        FileCommunicationTask* task;
        const std::string& name;
        bool keep = false;
        ~TempGuard() {
            if (task->_file) {
                std::fclose(task->_file);
                task->_file = nullptr;
            }
            if (!keep) std::remove(name.c_str());
        }
    } guard{this, temp};
    _written = 0;
    if (prepare()) {
        // An HTTP error answer is a failed download, not a file to keep.
        curl_easy_setopt(handleOf(_curl), CURLOPT_FAILONERROR, 1L);
        perform();
    }
    bool closed = std::fclose(_file) == 0;
    _file = nullptr;
    // Only a complete download replaces the destination; a failed one must not destroy
    // a good file that is already there.
    if (getStatus() == 0 && closed) {
        if (std::rename(temp.c_str(), _path.c_str()) == 0) {
            guard.keep = true;
        } else {
            setStatus(1);
            setErrorText("can not move the downloaded file into place");
        }
    } else if (getStatus() == 0) {
        setStatus(1);
    }
}

size_t FileCommunicationTask::write_data(const char* bytes, size_t length) {
    if (!_file) return 0;
    // Counted after libcurl's decoding: a compressed answer may not fill the disk either.
    const size_t cap = getLimits().maxAnswerBytes;
    if (length > cap - std::min(cap, _written)) {
        noteTooLarge();
        return 0;
    }
    const size_t n = std::fwrite(bytes, 1, length, _file);
    _written += n;
    return n;
}

// ---------------------------------------------------------------------------------------
// Form tasks

UploadCommunicationTask::UploadCommunicationTask(const std::string& localPath, const std::string& url)
    : CommunicationTask(url), _localPath(localPath) {
    setWorkerIndex(2);
}

void UploadCommunicationTask::begin() {
    // libcurl would send an empty part for a file it cannot read and report success.
    std::FILE* probe = std::fopen(_localPath.c_str(), "rb");
    if (!probe) {
        setStatus(1);
        setErrorText("can not open file for upload");
        return;
    }
    std::fclose(probe);
    if (!prepare()) return;
    CURL* curl = handleOf(_curl);
    MimeForm form(curl_mime_init(curl));
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, "filename");
    curl_mime_filedata(part, _localPath.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    perform();
}

// These tasks keep no answer: any body byte stops the transfer (libcurl's write error).
size_t UploadCommunicationTask::write_data(const char*, size_t) { return 0; }

PostCommunicationTask::PostCommunicationTask(const std::string& url) : CommunicationTask(url) { setWorkerIndex(2); }

void PostCommunicationTask::addField(const std::string& name, const std::string& value) { _fields[name] = value; }

void PostCommunicationTask::begin() {
    if (!prepare()) return;
    CURL* curl = handleOf(_curl);
    MimeForm form(curl_mime_init(curl));
    for (const auto& [name, value] : _fields) {
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    perform();
}

size_t PostCommunicationTask::write_data(const char*, size_t) { return 0; }

// ---------------------------------------------------------------------------------------
// CommunicationWorker

void CommunicationWorker::addTask(CommunicationTask* task) {
    std::lock_guard<std::mutex> lock(_mutex);
    _pending.push_back(task);
}

bool CommunicationWorker::isFree() {
    std::lock_guard<std::mutex> lock(_mutex);
    return !_busy && _pending.empty();
}

void CommunicationWorker::takeFinishedTasks(std::vector<CommunicationTask*>& out) {
    std::lock_guard<std::mutex> lock(_mutex);
    out.insert(out.end(), _finished.begin(), _finished.end());
    _finished.clear();
}

CommunicationWorker::Hold CommunicationWorker::cancel(CommunicationTask* task) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto pending = std::find(_pending.begin(), _pending.end(), task);
    if (pending != _pending.end()) {
        _pending.erase(pending);
        return Hold::Pending;
    }
    if (task == _current) {
        task->requestCancel();
        return Hold::Running;
    }
    if (std::find(_finished.begin(), _finished.end(), task) != _finished.end()) return Hold::Finished;
    return Hold::NotHere;
}

void CommunicationWorker::InternalThreadEntry() {
    try {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            CommunicationTask* task = nullptr;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                if (!_pending.empty()) {
                    task = _pending.front();
                    _pending.pop_front();
                    _current = task;
                    _busy = true;
                } else {
                    _busy = false;
                }
            }
            if (!task) continue;
            // No exception may end the worker (or the game): the task fails, the worker
            // goes on with the next one.
            try {
                task->begin();
            } catch (const std::exception& e) {
                task->failWith(e.what());
            } catch (...) {
                task->failWith("unknown exception");
            }
            std::lock_guard<std::mutex> lock(_mutex);
            _finished.push_back(task);
            _current = nullptr;
        }
    } catch (const std::system_error& e) {
        // Only a failing lock throws here; the worker ends with the system's message.
        std::fprintf(stderr, "CommunicationWorker %d: %s\n", _index, e.what());
    } catch (...) {
        std::fprintf(stderr, "CommunicationWorker %d: stopped by an unexpected failure\n", _index);
    }
}

// ---------------------------------------------------------------------------------------
// CommunicationManager

CommunicationManager* CommunicationManager::instance() {
    static CommunicationManager* manager = [] {
        auto* m = new CommunicationManager();  // process-wide, never destroyed
        m->init();
        return m;
    }();
    return manager;
}

bool CommunicationManager::init() {
    if (_running) return true;
    if (!norvik::ensureCurlGlobalInit()) return false;
    for (int i = 0; i < kWorkerCount; ++i) {
        _workers[i] = new CommunicationWorker(i);
        _workers[i]->StartInternalThread();
    }
    _running = true;
    return true;
}

CommunicationLimits CommunicationManager::currentLimits() const {
    const AppInformation* info = AppInformation::getInstance();
    CommunicationLimits limits;
    limits.maxAnswerBytes = static_cast<size_t>(
        positiveSetting(info, "http_max_answer_bytes", static_cast<long long>(limits.maxAnswerBytes)));
    limits.defaultTimeoutMs = static_cast<long>(
        std::min<long long>(positiveSetting(info, "http_default_timeout_ms", limits.defaultTimeoutMs), LONG_MAX));
    limits.lowSpeedBytesPerSecond = static_cast<long>(
        std::min<long long>(positiveSetting(info, "http_low_speed_bytes", limits.lowSpeedBytesPerSecond), LONG_MAX));
    limits.lowSpeedSeconds = static_cast<long>(
        std::min<long long>(positiveSetting(info, "http_low_speed_seconds", limits.lowSpeedSeconds), LONG_MAX));
    limits.maxRedirects =
        static_cast<long>(std::min<long long>(positiveSetting(info, "http_max_redirects", limits.maxRedirects), 50));
    return limits;
}

int CommunicationManager::addTask(CommunicationTask* task) {
    if (!task) return -1;
    const int id = task->getId();
    if (!_running) {
        delete task;  // no worker will ever run it
        return id;
    }
    task->setLimits(currentLimits());
    int index = task->getWorkerIndex();
    if (index < 0) index = 0;
    if (index > kWorkerCount - 1) index = kWorkerCount - 1;
    task->setWorkerIndex(index);
    // Enter it in the map before the worker can finish it, so collection always finds it.
    _tasks[id] = task;
    _workers[index]->addTask(task);
    return id;
}

int CommunicationManager::addJsonTaskWithTimeout(const std::string& url, const std::string& body, int timeout,
                                                 int worker) {
    auto* task = new JsonCommunicationTask(body, url);
    task->setWorkerIndex(worker);
    if (timeout >= 0) {
        task->setTimeout(timeout);
        task->setConnectTimeout(timeout);
    }
    return addTask(task);
}

int CommunicationManager::addJsonTask(const std::string& url, const std::string& body, int worker) {
    return addJsonTaskWithTimeout(url, body, -1, worker);
}

int CommunicationManager::addFileTask(const std::string& url, const std::string& path, int worker) {
    auto* task = new FileCommunicationTask(path, url);
    task->setWorkerIndex(worker);
    return addTask(task);
}

int CommunicationManager::uploadFile(const std::string& path, const std::string& url) {
    return addTask(new UploadCommunicationTask(path, url));
}

int CommunicationManager::getFreeWorkerID() {
    if (!_running) return -1;
    for (int i = 0; i < kWorkerCount; ++i)
        if (_workers[i]->isFree()) return i;
    return -1;
}

int CommunicationManager::getFinishedTaskID() {
    if (_running) {
        std::vector<CommunicationTask*> done;
        for (int i = 0; i < kWorkerCount; ++i) {
            done.clear();
            _workers[i]->takeFinishedTasks(done);
            for (CommunicationTask* task : done) {
                if (task->getDiscardWhenFinished()) {
                    // A cancelled task has already left the map.
                    auto it = _tasks.find(task->getId());
                    if (it != _tasks.end() && it->second == task) _tasks.erase(it);
                    delete task;
                } else {
                    _finishedIds.push_back(task->getId());
                }
            }
        }
    }
    if (_finishedIds.empty()) return -1;
    int id = _finishedIds.front();
    _finishedIds.pop_front();
    return id;
}

int CommunicationManager::getFinishedTaskStatus(int id) const {
    auto it = _tasks.find(id);
    return it == _tasks.end() ? -1 : it->second->getStatus();
}

const char* CommunicationManager::getTaskCURLErrorMessage(int id) const {
    auto it = _tasks.find(id);
    return it == _tasks.end() ? nullptr : it->second->getErrorText();
}

const char* CommunicationManager::getJsonTaskResponse(int id) const {
    auto it = _tasks.find(id);
    if (it == _tasks.end()) return nullptr;
    auto* json = dynamic_cast<JsonCommunicationTask*>(it->second);
    return json ? json->getResponse() : nullptr;
}

size_t CommunicationManager::getJsonTaskResponseLength(int id) const {
    auto it = _tasks.find(id);
    if (it == _tasks.end()) return 0;
    auto* json = dynamic_cast<JsonCommunicationTask*>(it->second);
    return json ? json->getResponseLength() : 0;
}

void CommunicationManager::removeFinishedTask(int id) {
    auto it = _tasks.find(id);
    if (it == _tasks.end()) return;
    CommunicationTask* task = it->second;
    _tasks.erase(it);
    delete task;
}

bool CommunicationManager::cancelTask(int id) {
    auto it = _tasks.find(id);
    if (it == _tasks.end()) return false;
    CommunicationTask* task = it->second;
    _tasks.erase(it);
    auto queued = std::find(_finishedIds.begin(), _finishedIds.end(), id);
    if (queued != _finishedIds.end()) {
        // Finished and collected, not yet reported: it never will be.
        _finishedIds.erase(queued);
        delete task;
        return true;
    }
    switch (_workers[task->getWorkerIndex()]->cancel(task)) {
        case CommunicationWorker::Hold::Pending:  // never started
        case CommunicationWorker::Hold::NotHere:  // already reported
            delete task;
            break;
        case CommunicationWorker::Hold::Running:
        case CommunicationWorker::Hold::Finished:
            // Its worker still holds it (or just gave it back): collection deletes it.
            task->setDiscardWhenFinished(true);
            break;
    }
    return true;
}

void CommunicationManager::reportScriptError(const std::string& functionName, int line, const std::string& message) {
    AppInformation* info = AppInformation::getInstance();
    if (!info->catch_lua_error_in_c) {
        if (_errorForwarder) _errorForwarder(functionName, line, message);
        return;
    }
    // error_submit_url is a path on the log host unless it is already a full address.
    std::string url = info->error_submit_url;
    if (!url.empty() && url[0] == '/') {
        const std::string host = info->getValue("log_host");
        if (host.empty()) {
            info->log(AppInformation::PC_LOG_WARNING, "script error not reported: no log host configured");
            return;
        }
        url = host + url;
    }
    auto* task = new PostCommunicationTask(url);
    task->addField("function_name", functionName);
    task->addField("error_message", message);
    task->addField("app_platform", info->app_platform);
    task->addField("version", info->currentVersion);
    task->addField("pid", info->getValue("pid"));
    task->addField("uid", info->getValue("uid"));
    task->addField("section_id", info->getValue("section_id"));
    task->setDiscardWhenFinished(true);
    addTask(task);
}
