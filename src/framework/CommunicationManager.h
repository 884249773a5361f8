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
// 3000 + the libcurl code for any libcurl failure (3028 timeout or stalled peer, 3007
// connection refused, 3022 HTTP error of a download, 3001 an address that is not http or
// https, 3047 too many redirects, ...), and the task manager's own codes: 4001 the answer
// went over the size cap, 4002 cancelled, 4003 the task stopped on an unexpected failure
// inside the worker (an exception).
//
// Hostile or broken peers: every task is bounded when it is added (CommunicationLimits,
// from the app-information values named there). Answers are counted as bytes arrive, on
// the wire and after libcurl's own gzip/deflate decoding; a task over the cap stops at
// once, frees what it received and ends with 4001 (a download leaves no file). A time-out
// of 0 means the default one, and a peer that sends slower than the low-speed limit for
// its whole window is cut off. Only http and https are spoken, for the first request and
// for the few redirects that are followed.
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

#include "framework/PCCrypto.h"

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

// Bounds of a task, copied into it when it is added. CommunicationManager::currentLimits()
// reads them from the app-information values named below (a positive decimal number;
// anything else keeps the default).
struct CommunicationLimits {
    // http_max_answer_bytes: most bytes an answer may have on the wire, after gzip/deflate
    // decoding, after the framework's own inflation, and (downloads) in the file.
    size_t maxAnswerBytes = 64u * 1024u * 1024u;
    // http_default_timeout_ms: the total time-out of a task whose time-out is 0 (or less).
    long defaultTimeoutMs = 30000;
    // http_low_speed_bytes, http_low_speed_seconds: a transfer slower than this many bytes
    // a second for this many seconds in a row ends with 3028.
    long lowSpeedBytesPerSecond = 100;
    long lowSpeedSeconds = 30;
    // http_max_redirects: redirects followed (only to http and https addresses).
    long maxRedirects = 5;
};

class CommunicationTask {
public:
    // The task manager's own statuses (see the file comment).
    static constexpr int kStatusTooLarge = 4001;
    static constexpr int kStatusCancelled = 4002;
    static constexpr int kStatusFailed = 4003;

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
    const CommunicationLimits& getLimits() const { return _limits; }
    void setLimits(const CommunicationLimits& limits) { _limits = limits; }

    // Asks a running transfer to stop; safe from any thread. The transfer ends within a
    // moment with kStatusCancelled.
    void requestCancel();
    bool isCancelRequested() const { return _cancelRequested.load(); }
    // Ends the task with kStatusFailed and the reason as its error text; the worker calls
    // it when an exception escaped begin().
    void failWith(const char* reason);

    // Called by libcurl for every response header line (without guarantees of a
    // terminating zero); the text task reads its pc-response-* headers here.
    virtual void header_line(const char* line, size_t length);

    // Bookkeeping of the libcurl callbacks (public for them; not for other callers).
    bool acceptHeaderBytes(size_t length);
    bool acceptWireBytes(unsigned long long received);
    void noteCallbackFailure(const char* reason);

protected:
    // Creates the handle and sets the options every kind shares. False (status 1) when
    // no handle could be made.
    bool prepare();
    // Runs the transfer, sets the status and releases the handle.
    void perform();
    void setStatus(int status) { _status.store(status); }
    void setErrorText(const char* text);
    // Called by write_data when the answer would pass the cap: the task ends with
    // kStatusTooLarge.
    void noteTooLarge();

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
    CommunicationLimits _limits;

    // Worker side of a transfer's bookkeeping.
    bool _tooLarge = false;
    bool _callbackFailed = false;
    size_t _headerBytes = 0;
    std::string _failure;

    // Cancel: the flag is read by the worker's loop and callbacks; the multi handle, while
    // the transfer runs, lets a cancel wake the worker's wait at once.
    std::atomic<bool> _cancelRequested{false};
    std::mutex _multiMutex;
    void* _multi = nullptr;  // CURLM*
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

    // Largest answer that inflating may produce (the size cap applies too, when lower); a
    // larger announced length ends the task with kStatusTooLarge instead of allocating it.
    static constexpr size_t kMaxInflatedLength = 32u * 1024u * 1024u;

private:
    void decodeResponse();
    void dropResponse();

    std::string _body;
    bool _zipSupport;
    bool _encSupport;
    bool _epush;
    std::string _agent;
    bool _haveKey = false;
    bool _missingKey = false;  // encryption wanted but no key configured
    std::array<uint8_t, 32> _key{};

    std::string _response;
    bool _received = false;  // a body (or a decoded answer) is there, even an empty one
    size_t _lengthHint = 0;  // the announced Content-Length, within the cap
    norvik::AnswerEncoding _encoding;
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
    size_t _written = 0;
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

    // Where a task stands for a cancel. Pending: taken out of the queue (the caller now
    // owns it); Running: asked to stop, it comes back on the finished queue; Finished:
    // already on the finished queue; NotHere: the worker no longer holds it.
    enum class Hold { Pending, Running, Finished, NotHere };
    Hold cancel(CommunicationTask* task);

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

    // Cancels a task by id, whatever its state: a pending task never starts, a running
    // transfer is stopped at once (its worker goes on with the next task), and the id is
    // forgotten: it is never reported by getFinishedTaskID, its status reads -1 and its
    // answer is never delivered. The task's memory is freed when its worker lets it go.
    // False for an unknown id.
    bool cancelTask(int id);

    // The bounds given to every task added now (CommunicationLimits, from the app
    // information's values).
    CommunicationLimits currentLimits() const;

    // Reports a script error (called by the script stack). With catch_lua_error_in_c off
    // it goes to the forwarder (the script side calls its global "PCLogLuaError"); else
    // a form with the error and the app's identity is posted to error_submit_url.
    void reportScriptError(const std::string& functionName, int line, const std::string& message);
    using ScriptErrorForwarder =
        std::function<void(const std::string& functionName, int line, const std::string& message)>;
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
