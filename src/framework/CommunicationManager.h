// CommunicationManager: background HTTP transfers for the scripts.
//
// Four worker threads each run their own queue of tasks with libcurl's easy interface.
// The main thread adds a task and gets its id at once, later polls getFinishedTaskID()
// for ids that are done, reads the task's status and response, and removes it.
//
// Threads: every CommunicationManager operation is for the main thread. A worker's mutex
// guards its pending tasks, finished tasks and busy flag; a task belongs to its worker
// from the moment it is taken from the pending queue until it is put on the finished
// queue, and to the main thread otherwise. The manager and its threads live until the
// process ends.
//
// Status of a task: 0 succeeded (also the value before it has run: only the finished
// queue says a task is done), 1 the transfer could not be set up (no handle, download
// file not opened, upload file unreadable, request key missing for an encrypted body),
// 3000 + the libcurl code for any libcurl failure (3028 timeout, 3007 connection refused,
// 3022 HTTP error of a download, ...).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A thread whose entry is the virtual InternalThreadEntry.
class MyThreadClass {
public:
    MyThreadClass() = default;
    virtual ~MyThreadClass();
    MyThreadClass(const MyThreadClass&) = delete;
    MyThreadClass& operator=(const MyThreadClass&) = delete;

    // Starts the thread; false when the platform refuses.
    bool StartInternalThread();

protected:
    virtual void InternalThreadEntry() = 0;

private:
    std::thread _thread;
};

class CommunicationTask {
public:
    explicit CommunicationTask(const std::string& url);
    virtual ~CommunicationTask();
    CommunicationTask(const CommunicationTask&) = delete;
    CommunicationTask& operator=(const CommunicationTask&) = delete;

    // The whole transfer; blocks the calling worker only.
    virtual void begin() = 0;
    // Receives one chunk of the answer body; returns the bytes accepted (fewer stops
    // the transfer with libcurl's write error).
    virtual size_t write_data(const char* bytes, size_t length) = 0;

    int getId() const { return _id; }
    int getWorkerIndex() const { return _workerIndex; }
    void setWorkerIndex(int index) { _workerIndex = index; }
    bool getDiscardWhenFinished() const { return _discardWhenFinished; }
    void setDiscardWhenFinished(bool discard) { _discardWhenFinished = discard; }
    const std::string& getUrl() const { return _url; }
    int getTimeout() const { return _timeoutMs; }
    void setTimeout(int milliseconds) { _timeoutMs = milliseconds; }
    int getConnectTimeout() const { return _connectTimeoutMs; }
    void setConnectTimeout(int milliseconds) { _connectTimeoutMs = milliseconds; }
    int getStatus() const { return _status.load(); }
    const char* getErrorText() const { return _errorText; }

    // Called by libcurl for every response header line (without guarantees of a
    // terminating zero); the text task reads its pc-response-* headers here.
    virtual void header_line(const char* line, size_t length);

protected:
    // Creates the handle and sets the options every kind shares. False (status 1) when
    // no handle could be made.
    bool prepare();
    // Runs the transfer, sets the status and releases the handle.
    void perform();
    void setStatus(int status) { _status.store(status); }
    void setErrorText(const char* text);

    void* _curl = nullptr;  // CURL*

private:
    int _id;
    int _workerIndex = 0;
    bool _discardWhenFinished = false;
    std::string _url;
    int _timeoutMs = 6000;
    int _connectTimeoutMs = 3000;
    char _errorText[256] = {};
    std::atomic<int> _status{0};
};

// POSTs a text body and keeps the whole answer. The body is encrypted when the
// framework asks for it (pc_enc_support and epush); the answer is decrypted and
// inflated as its pc-response-* headers say.
class JsonCommunicationTask : public CommunicationTask {
public:
    JsonCommunicationTask(const std::string& body, const std::string& url);

    void begin() override;
    size_t write_data(const char* bytes, size_t length) override;
    void header_line(const char* line, size_t length) override;

    // The answer, zero-terminated; null when nothing was received.
    const char* getResponse() const;
    size_t getResponseLength() const;
    // The body as it goes on the wire (encrypted form when encryption applies).
    const std::string& getRequestBody() const { return _body; }

    // Largest answer that inflating may produce; a larger announced length leaves an
    // empty answer instead of allocating it.
    static constexpr size_t kMaxInflatedLength = 32u * 1024u * 1024u;

private:
    void decodeResponse();

    std::string _body;
    bool _zipSupport;
    bool _encSupport;
    bool _epush;
    std::string _agent;
    bool _haveKey = false;
    bool _missingKey = false;  // encryption wanted but no key configured
    std::array<uint8_t, 32> _key{};

    std::vector<char> _response;  // always zero-terminated once anything arrived
    size_t _expectedLength = 0;
    bool _responseEncrypted = false;
};

// GETs a file into a temporary file next to the destination, then moves it there.
class FileCommunicationTask : public CommunicationTask {
public:
    FileCommunicationTask(const std::string& path, const std::string& url);
    ~FileCommunicationTask() override;

    void begin() override;
    size_t write_data(const char* bytes, size_t length) override;

    const std::string& getPath() const { return _path; }

private:
    std::string _path;
    std::FILE* _file = nullptr;
};

// Multipart form POST with one file part named "filename".
class UploadCommunicationTask : public CommunicationTask {
public:
    UploadCommunicationTask(const std::string& localPath, const std::string& url);

    void begin() override;
    size_t write_data(const char* bytes, size_t length) override;

private:
    std::string _localPath;
};

// Multipart form POST with one text part per field, fields in byte order of their names.
class PostCommunicationTask : public CommunicationTask {
public:
    explicit PostCommunicationTask(const std::string& url);

    // Adding a name twice replaces its value.
    void addField(const std::string& name, const std::string& value);
    const std::map<std::string, std::string>& getFields() const { return _fields; }

    void begin() override;
    size_t write_data(const char* bytes, size_t length) override;

private:
    std::map<std::string, std::string> _fields;
};

class CommunicationWorker : public MyThreadClass {
public:
    explicit CommunicationWorker(int index) : _index(index) {}

    int getIndex() const { return _index; }
    void addTask(CommunicationTask* task);
    // Idle: not busy and nothing pending.
    bool isFree();
    // Moves the finished tasks, oldest first, to out.
    void takeFinishedTasks(std::vector<CommunicationTask*>& out);

protected:
    void InternalThreadEntry() override;

private:
    int _index;
    std::mutex _mutex;
    CommunicationTask* _current = nullptr;
    bool _busy = false;
    std::deque<CommunicationTask*> _pending;
    std::deque<CommunicationTask*> _finished;
};

class CommunicationManager {
public:
    static constexpr int kWorkerCount = 4;

    // The singleton; the first call creates it and calls init().
    static CommunicationManager* instance();

    // Initialises libcurl once and starts the four workers. False when libcurl cannot
    // be initialised (then every added task is dropped).
    bool init();

    int addJsonTaskWithTimeout(const std::string& url, const std::string& body, int timeout, int worker);
    int addJsonTask(const std::string& url, const std::string& body, int worker);
    int addFileTask(const std::string& url, const std::string& path, int worker);
    int uploadFile(const std::string& path, const std::string& url);
    // Takes ownership. Returns the task's id (a dropped task's id is never reported).
    int addTask(CommunicationTask* task);

    int getFreeWorkerID();
    int getFinishedTaskID();
    int getFinishedTaskStatus(int id) const;
    // Null for an unknown id.
    const char* getTaskCURLErrorMessage(int id) const;
    // Null for an unknown id, a task that is not a text task, or when nothing arrived.
    const char* getJsonTaskResponse(int id) const;
    size_t getJsonTaskResponseLength(int id) const;
    void removeFinishedTask(int id);

    // Reports a script error (called by the script stack). With catch_lua_error_in_c off
    // it goes to the forwarder (the script side calls its global "PCLogLuaError"); else
    // a form with the error and the app's identity is posted to error_submit_url.
    void reportScriptError(const std::string& functionName, int line, const std::string& message);
    using ScriptErrorForwarder = std::function<void(const std::string& functionName, int line, const std::string& message)>;
    void setScriptErrorForwarder(ScriptErrorForwarder forwarder) { _errorForwarder = std::move(forwarder); }

    bool isRunning() const { return _running; }

private:
    CommunicationManager() = default;
    ~CommunicationManager() = delete;

    bool _running = false;
    CommunicationWorker* _workers[kWorkerCount] = {};
    std::map<int, CommunicationTask*> _tasks;
    std::deque<int> _finishedIds;
    ScriptErrorForwarder _errorForwarder;
};

namespace norvik {
// libcurl's global initialisation, done once per process before any transfer or worker.
// True when it succeeded.
bool ensureCurlGlobalInit();
}  // namespace norvik
