#include "framework/CommunicationManager.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

size_t writeCallback(char* data, size_t size, size_t count, void* user) {
    return static_cast<CommunicationTask*>(user)->write_data(data, size * count);
}

size_t headerCallback(char* data, size_t size, size_t count, void* user) {
    static_cast<CommunicationTask*>(user)->header_line(data, size * count);
    return size * count;
}

// Case-insensitive search of a header name inside one header line.
const char* findInLine(const char* line, size_t length, const char* needle) {
    const size_t n = std::strlen(needle);
    for (size_t i = 0; i + n <= length; ++i) {
        size_t k = 0;
        while (k < n && std::tolower(static_cast<unsigned char>(line[i + k])) == needle[k]) ++k;
        if (k == n) return line + i + n;
    }
    return nullptr;
}

// The decimal number after "name:" and one blank; 0 when there is none.
unsigned long long numberAfter(const char* start, const char* end) {
    if (start < end && *start == ' ') ++start;
    unsigned long long value = 0;
    bool any = false;
    while (start < end && *start >= '0' && *start <= '9') {
        unsigned digit = static_cast<unsigned>(*start - '0');
        if (value > (~0ull - digit) / 10) return ~0ull;  // saturate: far above any bound
        value = value * 10 + digit;
        any = true;
        ++start;
    }
    return any ? value : 0;
}

}  // namespace

CommunicationTask::CommunicationTask(const std::string& url) : _id(++g_taskCounter), _url(url) {}

CommunicationTask::~CommunicationTask() {
    if (_curl) curl_easy_cleanup(handleOf(_curl));
}

void CommunicationTask::header_line(const char*, size_t) {}

void CommunicationTask::setErrorText(const char* text) {
    std::snprintf(_errorText, sizeof _errorText, "%s", text);
}

bool CommunicationTask::prepare() {
    CURL* curl = curl_easy_init();
    if (!curl) {
        setStatus(1);
        return false;
    }
    _curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(_timeoutMs));
    // Workers are not the main thread: libcurl must never use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, _errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    return true;
}

void CommunicationTask::perform() {
    CURLcode rc = curl_easy_perform(handleOf(_curl));
    setStatus(rc == CURLE_OK ? 0 : 3000 + static_cast<int>(rc));
    // The error buffer must not outlive the handle's use of it.
    curl_easy_cleanup(handleOf(_curl));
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
    curl_slist* headers = nullptr;
    if (_zipSupport) {
        headers = curl_slist_append(headers, "pc-zip-support: 1");
        // An empty value removes the gzip offer made by prepare().
        headers = curl_slist_append(headers, "Accept-Encoding: ");
    }
    if (_encSupport) headers = curl_slist_append(headers, _epush ? "pc-enc-support: 2" : "pc-enc-support: 1");
    if (!_agent.empty()) headers = curl_slist_append(headers, ("User-Agent: " + _agent).c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, _body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_body.size()));
    perform();
    curl_slist_free_all(headers);
    if (getStatus() == 0) decodeResponse();
}

size_t JsonCommunicationTask::write_data(const char* bytes, size_t length) {
    if (!_response.empty()) _response.pop_back();  // the terminating zero
    _response.insert(_response.end(), bytes, bytes + length);
    _response.push_back('\0');
    return length;
}

void JsonCommunicationTask::header_line(const char* line, size_t length) {
    const char* end = line + length;
    if (const char* p = findInLine(line, length, "pc-response-length:")) {
        unsigned long long n = numberAfter(p, end);
        _expectedLength = n > static_cast<unsigned long long>(SIZE_MAX) ? SIZE_MAX : static_cast<size_t>(n);
    }
    if (const char* p = findInLine(line, length, "pc-response-enc:")) _responseEncrypted = numberAfter(p, end) != 0;
}

void JsonCommunicationTask::decodeResponse() {
    if (!_responseEncrypted && _expectedLength == 0) return;
    std::string data = _response.empty() ? std::string() : std::string(_response.data(), _response.size() - 1);
    bool failed = false;
    if (_responseEncrypted) {
        std::optional<std::string> plain;
        if (_haveKey) plain = norvik::aes256CbcDecryptWithIv(_key, norvik::base64DecodeLenient(data));
        if (plain)
            data = std::move(*plain);
        else
            failed = true;
    }
    if (!failed && _expectedLength != 0) {
        // The announced length decides the allocation, so it is bounded: a hostile or
        // broken header must not exhaust memory.
        std::optional<std::string> inflated;
        if (_expectedLength <= kMaxInflatedLength) inflated = norvik::inflateBounded(data, _expectedLength);
        if (inflated)
            data = std::move(*inflated);
        else
            failed = true;
    }
    if (failed) data.clear();
    _response.assign(data.begin(), data.end());
    _response.push_back('\0');
}

const char* JsonCommunicationTask::getResponse() const { return _response.empty() ? nullptr : _response.data(); }

size_t JsonCommunicationTask::getResponseLength() const { return _response.empty() ? 0 : _response.size() - 1; }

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
        if (std::rename(temp.c_str(), _path.c_str()) != 0) {
            std::remove(temp.c_str());
            setStatus(1);
            setErrorText("can not move the downloaded file into place");
        }
    } else {
        std::remove(temp.c_str());
        if (getStatus() == 0) setStatus(1);
    }
}

size_t FileCommunicationTask::write_data(const char* bytes, size_t length) {
    return _file ? std::fwrite(bytes, 1, length, _file) : 0;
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
    curl_mime* form = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "filename");
    curl_mime_filedata(part, _localPath.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    perform();
    curl_mime_free(form);
}

// These tasks keep no answer: any body byte stops the transfer (libcurl's write error).
size_t UploadCommunicationTask::write_data(const char*, size_t) { return 0; }

PostCommunicationTask::PostCommunicationTask(const std::string& url) : CommunicationTask(url) { setWorkerIndex(2); }

void PostCommunicationTask::addField(const std::string& name, const std::string& value) { _fields[name] = value; }

void PostCommunicationTask::begin() {
    if (!prepare()) return;
    CURL* curl = handleOf(_curl);
    curl_mime* form = curl_mime_init(curl);
    for (const auto& [name, value] : _fields) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    perform();
    curl_mime_free(form);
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

void CommunicationWorker::InternalThreadEntry() {
    try {
        for (;;) {
            _current = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                std::lock_guard<std::mutex> lock(_mutex);
                if (!_pending.empty()) {
                    _current = _pending.front();
                    _pending.pop_front();
                    _busy = true;
                } else {
                    _busy = false;
                }
            }
            if (_current) {
                _current->begin();
                std::lock_guard<std::mutex> lock(_mutex);
                _finished.push_back(_current);
            }
        }
    } catch (const std::system_error& e) {
        // Only a failing lock throws here; the worker ends with the system's message.
        std::fprintf(stderr, "CommunicationWorker %d: %s\n", _index, e.what());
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

int CommunicationManager::addTask(CommunicationTask* task) {
    if (!task) return -1;
    const int id = task->getId();
    if (!_running) {
        delete task;  // no worker will ever run it
        return id;
    }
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
                if (task->getDiscardWhenFinished())
                    removeFinishedTask(task->getId());
                else
                    _finishedIds.push_back(task->getId());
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
