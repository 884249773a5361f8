// The HTTP task manager against hostile and broken peers on 127.0.0.1: answers that
// inflate without bound, lying lengths, header floods, stalls, drips, other schemes and
// redirects to them, cancels and exceptions. Each case must end with its own status, keep
// the heap near the cap, leave no file behind and no worker blocked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <thread>

#include "HostilePeer.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "framework/AppInformation.h"
#include "framework/CommunicationManager.h"

using namespace fwtest;
using hostile::Connection;
using hostile::HeapMeter;
using hostile::HostilePeer;
using testhttp::LoopbackHttpServer;
using testhttp::Request;
using testhttp::Response;

namespace {

constexpr size_t kMiB = 1u << 20;
constexpr size_t kCap = 2 * kMiB;  // the answer cap these tests set
// Tests compare against the task's own constant here, whereas the next three are written as 3000
// plus a libcurl error code: 28 is an operation timed out, 1 an unsupported protocol, 47 too many
// redirects.
constexpr int kTooLarge = CommunicationTask::kStatusTooLarge;
constexpr int kTimedOut = 3000 + 28;
constexpr int kUnsupportedProtocol = 3000 + 1;
constexpr int kTooManyRedirects = 3000 + 47;

using Clock = std::chrono::steady_clock;

CommunicationManager* manager() { return CommunicationManager::instance(); }

// Polls until `id` is reported finished (bounded). Every other id reported meanwhile is
// added to `others`.
bool waitFinished(int id, int timeoutMs, std::vector<int>* others = nullptr) {
    // The deadline uses the steady clock, so a change of the system time can neither cut the wait
    // short nor stretch it. An id that was not asked for is taken from the manager all the same,
    // and is lost to the caller when `others` is null.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        int got = manager()->getFinishedTaskID();
        if (got == id) return true;
        // The thread sleeps only when nothing was ready; after a foreign id it polls again at
        // once, so a backlog is worked off without pauses.
        if (got == -1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        else if (others)
            others->push_back(got);
    }
    return false;
}

// Polls for a while and collects whatever is reported.
std::vector<int> drainReports(int forMs) {
    // Runs for the whole of `forMs` even when nothing comes. The cancel tests need that: they show
    // that an id stays absent, which an early return could not show.
    std::vector<int> seen;
    const auto until = Clock::now() + std::chrono::milliseconds(forMs);
    while (Clock::now() < until) {
        int got = manager()->getFinishedTaskID();
        if (got == -1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        else
            seen.push_back(got);
    }
    return seen;
}

// `headers` is empty or a run of lines that each end in CRLF, since the closing lines are appended
// directly behind it. head("200 OK", "") gives a complete header block without a length, so the
// body then lasts until the connection closes.
std::string head(const std::string& statusLine, const std::string& headers) {
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Connection: close\r\n\r\n";
}

// Counts every entry directly inside `dir`, whatever its name, so a leftover temporary beside
// answer.bin is counted as well.
size_t filesIn(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

enum class Kind { Text, Download };

const char* kindName(Kind kind) { return kind == Kind::Text ? "text" : "download"; }

// Base of the suites here. SetUp() lowers the limits through the settings, each test then adds
// tasks and polls for their ids, and TearDown() puts one more task on each worker, so a test that
// leaves a worker stuck fails itself instead of upsetting a later one.
class HardeningTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(manager()->isRunning());
        AppInformation* info = AppInformation::getInstance();
        // Settings are stored as text, so the cap goes in as "2097152". Both values are written
        // before any test body adds a task; a test that needs other limits overwrites them first.
        info->setValue("http_max_answer_bytes", std::to_string(kCap));
        info->setValue("http_default_timeout_ms", "1500");
        downloads = dir / "downloads";
        fs::create_directories(downloads);
    }

    void TearDown() override {
        // No worker may stay blocked by what a test did: each runs a fresh task at once.
        {
            // The good server lives in this inner block, so it is stopped before the base class
            // tears down its part.
            LoopbackHttpServer good([](const Request&) { return Response{200, {}, "fine"}; });
            std::vector<int> ids;
            for (int w = 0; w < CommunicationManager::kWorkerCount; ++w)
                ids.push_back(manager()->addJsonTaskWithTimeout(good.url("/alive"), "{}", 3000, w));
            // All workers share this one 8 s wait, which exceeds the 3 s time-out of each task. A
            // task that merely timed out would therefore still be reported and fail on its status
            // below, while a missing id means that its worker never got to it.
            std::vector<int> seen = drainUntil(std::set<int>(ids.begin(), ids.end()), 8000);
            EXPECT_EQ(seen.size(), ids.size()) << "a worker is still blocked";
            for (int id : ids) {
                EXPECT_EQ(manager()->getFinishedTaskStatus(id), 0);
                manager()->removeFinishedTask(id);
            }
        }
        FrameworkTest::TearDown();
    }

    // `wanted` is a copy that shrinks as ids arrive, and the loop ends early once it is empty. The
    // result holds the ids in the order they were reported; if the time runs out first, it is
    // shorter than the set passed in.
    static std::vector<int> drainUntil(std::set<int> wanted, int timeoutMs) {
        std::vector<int> seen;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!wanted.empty() && Clock::now() < deadline) {
            int got = manager()->getFinishedTaskID();
            if (got == -1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // erase() returns 1 only for an id still waited for, so foreign ids and repeated
            // reports are dropped and no id is counted twice.
            if (wanted.erase(got)) seen.push_back(got);
        }
        return seen;
    }

    // Adds a task of the kind; a download goes to downloads/answer.bin.
    int add(Kind kind, const std::string& url, int timeoutMs, int worker) {
        // `worker` pins the task to one worker. Tests use this to queue two tasks behind each
        // other or to check the same worker again after a failure.
        if (kind == Kind::Text) return manager()->addJsonTaskWithTimeout(url, "{\"q\":1}", timeoutMs, worker);
        // The raw pointer is handed to addTask() and not deleted or used here afterwards. The
        // target path is fixed, so two downloads in one test write to the same file.
        auto* task = new FileCommunicationTask((downloads / "answer.bin").string(), url);
        task->setWorkerIndex(worker);
        task->setTimeout(timeoutMs);
        // The connect phase gets the same limit as the whole transfer, so a test's one number
        // bounds both.
        task->setConnectTimeout(timeoutMs);
        return manager()->addTask(task);
    }

    // What a failed task must leave: no answer, no file (and no temporary).
    void expectNothingKept(Kind kind, int id) {
        if (kind == Kind::Text) {
            EXPECT_EQ(manager()->getJsonTaskResponse(id), nullptr);
        } else {
            // Holds only when the test put nothing into `downloads` itself; CancelTest does, and
            // so makes its own check.
            EXPECT_EQ(filesIn(downloads), 0u);
        }
    }

    // Prints MiB for the reader but records plain bytes in the test report, under the same name.
    static void figure(const std::string& name, size_t bytes) {
        std::printf("[  figure  ] %s: peak heap growth %.2f MiB\n", name.c_str(), bytes / double(kMiB));
        ::testing::Test::RecordProperty(name, std::to_string(bytes));
    }

    // Created for each test under `dir` and meant for download targets alone. Other files, such as
    // the source of an upload, belong outside it, because the checks count its entries.
    fs::path downloads;
};

}  // namespace

// ---- answers that are larger than they look ----

struct Answer {
    // Sent as it stands, once and before the body. The header floods leave out the blank line that
    // would end it, so that their body is still read as header lines.
    std::string head;
    std::string body;
    size_t repeat = 1;  // the body is sent this many times, at full speed
};

// One answer and the ending it must lead to, run once for each kind of task.
struct BombCase {
    const char* name;
    // A function and not a finished Answer, so that the large compressed bodies are built when the
    // test runs and not while the cases are being registered.
    std::function<Answer()> answer;
    int status;
    size_t length;         // answer length when the status is 0
    // -2 stands for "no second ending": the status must then equal `status`.
    int otherStatus = -2;  // another acceptable ending (a bound of libcurl's own)
    size_t cap = kCap;
};

class BombTest : public HardeningTest, public ::testing::WithParamInterface<std::tuple<BombCase, Kind>> {};

// The peak is held to the same bound in every case, 2 MiB * 3 / 2 + 4 MiB = 7 MiB, even where a
// case sets a smaller cap. Against bodies that decode to 1 GiB or more, a task that kept what it
// decoded would miss it by far.
TEST_P(BombTest, StaysWithinTheCap) {
    const auto& [c, kind] = GetParam();
    // SetUp() has already stored kCap, so only a case with a cap of its own needs to write. It
    // must happen before the task is added.
    if (c.cap != kCap) AppInformation::getInstance()->setValue("http_max_answer_bytes", std::to_string(c.cap));
    const Answer answer = c.answer();  // built before metering
    // The lambda holds `answer` by reference; `answer` is declared before the peer and therefore
    // outlives it.
    HostilePeer peer([&](Connection& conn) {
        // sendRepeated() is skipped when the header could not be sent, as the client is gone by
        // then.
        if (conn.send(answer.head)) conn.sendRepeated(answer.body, answer.repeat);
    });
    size_t peak = 0;
    int id = 0;
    {
        HeapMeter meter;
        // The task's 10 s lie below the 15 s wait, so a transfer that the cap fails to stop shows
        // up as a wrong status instead of a missing report.
        id = add(kind, peer.url("/bomb"), 10000, 1);
        ASSERT_TRUE(waitFinished(id, 15000));
        peak = meter.peakGrowth();
    }
    const int status = manager()->getFinishedTaskStatus(id);
    EXPECT_TRUE(status == c.status || status == c.otherStatus)
        << status << " " << manager()->getTaskCURLErrorMessage(id);
    // The one case that expects status 0 checks the exact length, which shows that the answer was
    // cut at the announced size and not merely kept small.
    if (c.status == 0) {
        if (kind == Kind::Text) {
            EXPECT_EQ(manager()->getJsonTaskResponseLength(id), c.length);
        } else {
            EXPECT_EQ(fs::file_size(downloads / "answer.bin"), c.length);
        }
    } else {
        EXPECT_STRNE(manager()->getTaskCURLErrorMessage(id), "");
        expectNothingKept(kind, id);
    }
    // The answer buffer stays within the cap (while it grows, the old and the new buffer
    // are both alive for a moment); libcurl's and zlib's working buffers come on top.
    EXPECT_LT(peak, kCap * 3 / 2 + 4 * kMiB);
    figure(std::string(c.name) + "_" + kindName(kind), peak);
    manager()->removeFinishedTask(id);
}

// 64 KiB, so 32 chunks make up the 2 MiB cap and the 4096 repeats used below would come to 256
// MiB.
static const std::string kChunk(64 * 1024, 'x');

// Seven answers times two kinds give 14 tests. For the compressed ones the Content-Length is the
// true size on the wire and lies under the cap, so the header gives no reason to refuse them and
// the limit has to act on the decoded bytes.
INSTANTIATE_TEST_SUITE_P(
    Hostile, BombTest,
    ::testing::Combine(
        ::testing::Values(
            // 1 MB on the wire (under the cap), 1 GiB decoded.
            BombCase{"gzip_bomb",
                     [] {
                         std::string body = hostile::bombs::gzipZeros(1024);
                         return Answer{head("200 OK", "Content-Encoding: gzip\r\nContent-Length: " +
                                                          std::to_string(body.size()) + "\r\n"),
                                       body};
                     },
                     kTooLarge, 0},
            BombCase{"deflate_bomb",
                     [] {
                         std::string body = hostile::bombs::zlibZeros(1024);
                         return Answer{head("200 OK", "Content-Encoding: deflate\r\nContent-Length: " +
                                                          std::to_string(body.size()) + "\r\n"),
                                       body};
                     },
                     kTooLarge, 0},
            // A few kilobytes on the wire, two layers of gzip.
            BombCase{"double_gzip",
                     [] {
                         // 4 GiB of zeros shrink to about 4 MB in the first pass. That result is
                         // itself highly regular, so a second pass brings it down to kilobytes,
                         // and the client has to undo both layers named in the header.
                         std::string body = hostile::bombs::gzip(hostile::bombs::gzipZeros(4096));
                         return Answer{head("200 OK", "Content-Encoding: gzip, gzip\r\nContent-Length: " +
                                                          std::to_string(body.size()) + "\r\n"),
                                       body};
                     },
                     kTooLarge, 0},
            // Refused from the header, before a byte of the body is kept.
            BombCase{"huge_content_length",
                     [] {
                         // The header claims 10^13 bytes while at most 256 MiB would follow. The
                         // claim alone has to end the task.
                         return Answer{head("200 OK", "Content-Length: 10000000000000\r\n"), kChunk, 4096};
                     },
                     kTooLarge, 0},
            // No length at all: only counting the bytes stops it.
            BombCase{"endless_body",
                     [] {
                         return Answer{head("200 OK", ""), kChunk, 4096};
                     },
                     kTooLarge, 0},
            // libcurl bounds the whole header block itself (300 KB, status 3056) when that
            // comes before our cap.
            BombCase{"header_flood",
                     [] {
                         // No blank line follows, so the flood stays inside the header block. Each
                         // line is 10 + 1000 + 2 = 1012 bytes: libcurl's 300 KB are reached after
                         // about 300 lines, the 2 MiB cap only after some 2070. Hence the second
                         // status that this case accepts.
                         return Answer{"HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(1000, 'h') + "\r\n", 8192};
                     },
                     kTooLarge, 0, 3000 + 56},
            // Under a smaller cap, the header bytes are ours to count.
            BombCase{"header_flood_small_cap",
                     [] {
                         // The same flood against 64 KiB: the cap is passed at the 65th line, long
                         // before libcurl's own bound, so kTooLarge is the single ending allowed
                         // here.
                         return Answer{"HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(1000, 'h') + "\r\n", 8192};
                     },
                     kTooLarge, 0, -2, 64 * 1024}),
        ::testing::Values(Kind::Text, Kind::Download)),
    [](const ::testing::TestParamInfo<std::tuple<BombCase, Kind>>& info) {
        // GoogleTest allows only letters, digits and underscores in these names and wants them
        // unique. The kind as a suffix, as in gzip_bomb_text, keeps the two runs of a case apart.
        return std::string(std::get<0>(info.param).name) + "_" + kindName(std::get<1>(info.param));
    });

// The framework's own encoding is for text answers only.
INSTANTIATE_TEST_SUITE_P(
    HostileText, BombTest,
    ::testing::Combine(::testing::Values(
                           // The framework's own compression: an announced length over the cap...
                           BombCase{"announced_length_over_cap",
                                    [] {
                                        // The real body is a tiny valid answer. The failure can
                                        // thus come only from the announced 30000000 bytes, which
                                        // exceed the cap of 2097152.
                                        std::string body = hostile::bombs::zlib("{\"s\":\"ok\"}");
                                        return Answer{
                                            head("200 OK", "pc-response-length: 30000000\r\nContent-Length: " +
                                                               std::to_string(body.size()) + "\r\n"),
                                            body};
                                    },
                                    kTooLarge, 0},
                           // ...and a stream far longer than the length it announced is cut there.
                           BombCase{"announced_length_cuts_a_bomb",
                                    [] {
                                        // 64 MiB of zeros behind an announced 1048576 bytes. The
                                        // announcement is within the cap, so the task succeeds
                                        // with exactly 1 MiB and the rest of the stream is not
                                        // delivered.
                                        std::string body = hostile::bombs::zlibZeros(64);
                                        return Answer{head("200 OK", "pc-response-length: 1048576\r\nContent-Length: " +
                                                                         std::to_string(body.size()) + "\r\n"),
                                                      body};
                                    },
                                    0, kMiB}),
                       ::testing::Values(Kind::Text)),
    [](const ::testing::TestParamInfo<std::tuple<BombCase, Kind>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + kindName(std::get<1>(info.param));
    });

// The bomb of the bug report: 4 MB on the wire, 4 GiB decoded, against the default cap.
TEST_F(HardeningTest, GzipBombAgainstTheDefaultCap) {
    AppInformation::getInstance()->setValue("http_max_answer_bytes", "");  // the default, 64 MiB
    const std::string body = hostile::bombs::gzipZeros(4096);
    const std::string h =
        head("200 OK", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) + "\r\n");
    HostilePeer peer([&](Connection& conn) {
        if (conn.send(h)) conn.send(body);
    });
    size_t peak = 0;
    int id = 0;
    {
        HeapMeter meter;
        // The time-out is passed explicitly because SetUp() left the default at 1.5 s, which might
        // end the transfer before the much larger cap does.
        id = add(Kind::Text, peer.url("/bomb"), 20000, 0);
        ASSERT_TRUE(waitFinished(id, 25000));
        peak = meter.peakGrowth();
    }
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), kTooLarge);
    EXPECT_EQ(manager()->getJsonTaskResponse(id), nullptr);
    // 64 MiB * 3 / 2 + 8 MiB = 104 MiB: room for an old and a new buffer side by side while the
    // answer grows, yet a small part of the 4 GiB in the stream.
    EXPECT_LT(peak, 64 * kMiB * 3 / 2 + 8 * kMiB);
    figure("gzip_bomb_default_cap", peak);
    manager()->removeFinishedTask(id);
}

// The body is exactly kCap bytes long, so the cap is inclusive: a comparison that refused an
// answer equal to the limit would fail here.
TEST_F(HardeningTest, AnswerJustUnderTheCapIsKept) {
    const std::string body(kCap, 'a');
    HostilePeer peer([&](Connection& conn) {
        if (conn.send(head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n"))) conn.send(body);
    });
    // Both kinds use the same peer one after the other; its handler sends the full answer again on
    // the second connection.
    for (Kind kind : {Kind::Text, Kind::Download}) {
        int id = add(kind, peer.url("/full"), 10000, 1);
        ASSERT_TRUE(waitFinished(id, 15000));
        EXPECT_EQ(manager()->getFinishedTaskStatus(id), 0) << kindName(kind);
        if (kind == Kind::Text)
            EXPECT_EQ(manager()->getJsonTaskResponseLength(id), kCap);
        else
            EXPECT_EQ(fs::file_size(downloads / "answer.bin"), kCap);
        manager()->removeFinishedTask(id);
    }
}

// ---- peers that go quiet or crawl ----

struct StallCase {
    const char* name;
    Kind kind;
    // Where this is 60000, the time-out lies far beyond the test's own 15 s wait, so only the
    // low-speed limit can make the case pass.
    int timeoutMs;       // 0: the default (1.5 s in these tests)
    bool lowSpeedCheck;  // a tight low-speed limit (1000 B/s over 1 s)
    std::function<void(Connection&)> peer;
};

class StallTest : public HardeningTest, public ::testing::WithParamInterface<StallCase> {};

// Two different limits lead to the same status, since libcurl reports a transfer below its
// low-speed limit as timed out too. Which of them is at work follows from the case: the default
// time-out for those with 0, the low-speed limit for those with 60000.
TEST_P(StallTest, EndsWithATimeoutAndHangsUp) {
    const StallCase& c = GetParam();
    if (c.lowSpeedCheck) {
        // Written before add(), so that the task already runs under the tight limit. The cases
        // with time-out 0 leave both settings alone.
        AppInformation::getInstance()->setValue("http_low_speed_bytes", "1000");
        AppInformation::getInstance()->setValue("http_low_speed_seconds", "1");
    }
    HostilePeer peer(c.peer);
    int id = add(c.kind, peer.url("/stall"), c.timeoutMs, 2);
    ASSERT_TRUE(waitFinished(id, 15000));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), kTimedOut) << manager()->getTaskCURLErrorMessage(id);
    // A reported status does not prove that the socket was released; the peer has to see the
    // connection end as well.
    EXPECT_TRUE(peer.waitForHangUps(1, 3000)) << "the client never let go of the connection";
    if (c.kind == Kind::Download) {
        EXPECT_EQ(filesIn(downloads), 0u);
    }
    manager()->removeFinishedTask(id);
}

namespace {
// 100 bytes are promised and none sent. The client cannot take the answer as complete and has to
// wait until one of its limits ends the transfer.
void stallAfterHeaders(Connection& conn) {
    if (conn.send(head("200 OK", "Content-Length: 100\r\n"))) conn.holdUntilClosed();
}
// Not even a status line is sent, so the client is still waiting for the first byte when its
// time-out strikes.
void silent(Connection& conn) { conn.holdUntilClosed(); }
// One byte every 50 ms is about 20 B/s, well under the 1000 B/s limit, and the announced body
// would take some 5000 s. As data keeps arriving, a check for complete silence would not catch it.
// The loop ends when send() or pause() reports failure.
void drip(Connection& conn) {
    if (!conn.send(head("200 OK", "Content-Length: 100000\r\n"))) return;
    while (conn.send("z") && conn.pause(50)) {
    }
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Hostile, StallTest,
    ::testing::Values(StallCase{"text_stall_after_headers_timeout_0", Kind::Text, 0, false, stallAfterHeaders},
                      StallCase{"text_silent_peer_timeout_0", Kind::Text, 0, false, silent},
                      StallCase{"download_stall_after_headers_timeout_0", Kind::Download, 0, false, stallAfterHeaders},
                      // A long time-out of its own: only the low-speed limit ends these.
                      StallCase{"text_slow_drip", Kind::Text, 60000, true, drip},
                      StallCase{"download_slow_drip", Kind::Download, 60000, true, drip},
                      StallCase{"text_stall_long_timeout", Kind::Text, 60000, true, stallAfterHeaders}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// ---- addresses that are not http or https ----

enum class AnyKind { Text, Download, Upload, Form };

static std::string anyKindName(AnyKind kind) {
    switch (kind) {
        case AnyKind::Text: return "text";
        case AnyKind::Download: return "download";
        case AnyKind::Upload: return "upload";
        case AnyKind::Form: return "form";
    }
    return "?";
}

// The address pattern is combined with all four ways of starting a transfer, because each builds
// its request by a different route and any of them could miss the restriction.
class SchemeTest : public HardeningTest, public ::testing::WithParamInterface<std::tuple<std::string, AnyKind>> {};

TEST_P(SchemeTest, OnlyHttpAndHttpsAreSpoken) {
    const auto& [pattern, kind] = GetParam();
    // The peer counts connections whatever protocol the client speaks. It has a ready HTTP answer,
    // so a scheme wrongly treated as HTTP would end in success and be noticed.
    HostilePeer peer([](Connection& conn) { conn.send(head("200 OK", "Content-Length: 2\r\n") + "hi"); });
    std::string url = pattern;
    // The port is known only once the peer exists, so the patterns carry a placeholder. The file
    // addresses have none and stay as they are.
    if (size_t p = url.find("PORT"); p != std::string::npos) url.replace(p, 4, std::to_string(peer.port()));
    // Kept in `dir` and not in `downloads`, so that the check for an empty download directory also
    // holds for the upload case.
    const fs::path local = dir / "upload.txt";
    writeFile(local, "local bytes");
    int id = 0;
    switch (kind) {
        case AnyKind::Text: id = add(Kind::Text, url, 3000, 0); break;
        case AnyKind::Download: id = add(Kind::Download, url, 3000, 1); break;
        case AnyKind::Upload: id = manager()->uploadFile(local.string(), url); break;
        case AnyKind::Form: {
            auto* form = new PostCommunicationTask(url);
            form->addField("a", "1");
            id = manager()->addTask(form);
            break;
        }
    }
    ASSERT_TRUE(waitFinished(id, 10000));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), kUnsupportedProtocol) << url;
    EXPECT_EQ(manager()->getJsonTaskResponse(id), nullptr);
    EXPECT_EQ(filesIn(downloads), 0u);
    // Leaves the peer's thread time to accept and count a connection that was made shortly before
    // the task failed; without the pause the zero could simply be read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(peer.connections(), 0) << "another protocol reached the peer";
    manager()->removeFinishedTask(id);
}

// Six addresses times four kinds give 24 tests. FILE in capitals is there because URL schemes
// ignore case, so a check for the lower-case spelling alone would not do.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SchemeTest,
    ::testing::Combine(::testing::Values("file:///etc/hostname", "FILE:///etc/hostname",
                                         "dict://127.0.0.1:PORT/d:plonko", "ftp://127.0.0.1:PORT/x",
                                         "gopher://127.0.0.1:PORT/x", "telnet://127.0.0.1:PORT"),
                       ::testing::Values(AnyKind::Text, AnyKind::Download, AnyKind::Upload, AnyKind::Form)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, AnyKind>>& info) {
        // Takes what stands before the first colon, "dict" for the dict address. The names for
        // file and FILE differ in case only, which is enough to keep them unique.
        std::string scheme = std::get<0>(info.param).substr(0, std::get<0>(info.param).find(':'));
        return scheme + "_" + anyKindName(std::get<1>(info.param));
    });

struct RedirectCase {
    const char* name;
    std::string location;  // "PORT" is replaced by the server's port
    int status;
    // Counts the first request too. A refused target scheme leaves 1, a followed redirect makes 2,
    // and the loop makes 6: the start, five redirects followed, and the sixth 302 is the one that
    // is refused.
    size_t requests;  // requests the server saw
};

class RedirectTest : public HardeningTest, public ::testing::WithParamInterface<std::tuple<RedirectCase, Kind>> {};

TEST_P(RedirectTest, RedirectsStayOnHttp) {
    const auto& [c, kind] = GetParam();
    std::string location = c.location;
    // Captured by reference since the handler has to exist before the server has chosen its port.
    // The real value is stored before add(), so no request can see the 0.
    int port = 0;
    LoopbackHttpServer server([&](const Request& r) {
        // Each other target, /start included, gets the 302. With the location "/start" this makes
        // the endless loop.
        if (r.target == "/landed") return Response{200, {}, "landed"};
        std::string to = location;
        if (size_t p = to.find("PORT"); p != std::string::npos) to.replace(p, 4, std::to_string(port));
        return Response{302, {{"Location", to}}, "moved"};
    });
    port = server.port();
    int id = add(kind, server.url("/start"), 5000, 3);
    ASSERT_TRUE(waitFinished(id, 10000));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), c.status) << manager()->getTaskCURLErrorMessage(id);
    EXPECT_EQ(server.requestCount(), c.requests);
    if (c.status == 0) {
        if (kind == Kind::Text)
            EXPECT_STREQ(manager()->getJsonTaskResponse(id), "landed");
        else
            EXPECT_EQ(readFile(downloads / "answer.bin"), "landed");
    } else {
        // Nothing of a local file (nor the redirect page) is handed over.
        const char* text = manager()->getJsonTaskResponse(id);
        EXPECT_TRUE(text == nullptr || std::string(text).find(readFile("/etc/hostname")) == std::string::npos);
        // The redirect answer has a body of its own, "moved"; a download must not save that as its
        // file either.
        EXPECT_EQ(filesIn(downloads), 0u);
    }
    manager()->removeFinishedTask(id);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RedirectTest,
    ::testing::Combine(::testing::Values(RedirectCase{"to_file", "file:///etc/hostname", kUnsupportedProtocol, 1},
                                         RedirectCase{"to_dict", "dict://127.0.0.1:PORT/d:x", kUnsupportedProtocol, 1},
                                         RedirectCase{"loop", "/start", kTooManyRedirects, 6},
                                         RedirectCase{"to_http", "http://127.0.0.1:PORT/landed", 0, 2}),
                       ::testing::Values(Kind::Text, Kind::Download)),
    [](const ::testing::TestParamInfo<std::tuple<RedirectCase, Kind>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + kindName(std::get<1>(info.param));
    });

// ---- cancel ----

class CancelTest : public HardeningTest, public ::testing::WithParamInterface<Kind> {};

// A cancel has to do three things: end the transfer on the wire, make the id unknown to the
// manager, and leave a download's target as it was.
TEST_P(CancelTest, MidTransferStopsAndIsNeverDelivered) {
    const Kind kind = GetParam();
    const fs::path dest = downloads / "answer.bin";
    // An older file at the target shows whether a download writes to it before it is complete: its
    // content must survive the cancel.
    if (kind == Kind::Download) writeFile(dest, "the picture we had");
    // Announced within the cap, so that only the cancel can end it early.
    const std::string h = head("200 OK", "Content-Length: 1500000\r\n");
    HostilePeer peer([&](Connection& conn) {
        // One chunk of the promised 1500000 bytes goes out and then nothing more, so the transfer
        // is certain to be unfinished when the cancel comes.
        if (conn.send(h) && conn.send(kChunk)) conn.holdUntilClosed();
    });
    int id = add(kind, peer.url("/slow"), 60000, 2);
    // Header and chunk both count as bytes sent. Waiting for them makes sure that the cancel meets
    // a transfer in progress and not a task still in the queue.
    ASSERT_TRUE(peer.waitForBytesSent(h.size() + kChunk.size(), 5000))
        << peer.connections() << " connections, " << peer.bytesSent() << " bytes sent";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the client take some of it
    EXPECT_TRUE(manager()->cancelTask(id));
    EXPECT_TRUE(peer.waitForHangUps(1, 5000)) << "the transfer went on after the cancel";
    // After the cancel the id behaves like an unknown one: status -1, no answer, and a second
    // cancel returns false.
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), -1);
    EXPECT_EQ(manager()->getJsonTaskResponse(id), nullptr);
    EXPECT_FALSE(manager()->cancelTask(id));
    for (int seen : drainReports(200)) EXPECT_NE(seen, id);
    if (kind == Kind::Download) {
        EXPECT_EQ(readFile(dest), "the picture we had");
        // The one entry is the older file written above.
        EXPECT_EQ(filesIn(downloads), 1u);  // no temporary left
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, CancelTest, ::testing::Values(Kind::Text, Kind::Download),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(kindName(info.param)); });

// Both tasks are pinned to worker 3. The first is held open by the peer, so the second cannot
// leave the queue as long as the first one runs.
TEST_F(HardeningTest, CancelOfAQueuedTaskSendsNothing) {
    HostilePeer peer([](Connection& conn) { conn.holdUntilClosed(); });
    int running = add(Kind::Text, peer.url("/first"), 60000, 3);
    int queued = add(Kind::Text, peer.url("/second"), 60000, 3);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (peer.connections() < 1 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(peer.connections(), 1);
    // The queued task has to be cancelled first. Cancelling the running one first would free the
    // worker, which could then start the second and open another connection.
    EXPECT_TRUE(manager()->cancelTask(queued));
    EXPECT_TRUE(manager()->cancelTask(running));
    EXPECT_TRUE(peer.waitForHangUps(1, 3000));
    for (int seen : drainReports(200)) {
        EXPECT_NE(seen, running);
        EXPECT_NE(seen, queued);
    }
    // Read after the 200 ms of draining, in which the freed worker would have had time to connect.
    EXPECT_EQ(peer.connections(), 1);  // the queued task never started
    EXPECT_FALSE(manager()->cancelTask(queued));
    EXPECT_FALSE(manager()->cancelTask(987654321));
}

// The test polls no id before the cancel, so the finished task is still waiting to be reported.
// Cancelling must withdraw that report too, although there is no transfer left to stop.
TEST_F(HardeningTest, CancelOfAFinishedTaskBeforeItIsReported) {
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "done"}; });
    int id = add(Kind::Text, server.url("/quick"), 3000, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (server.requestCount() < 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The loop above is not enough on its own: the server counts a request once it has read it,
    // before it sends the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // finished on its worker by now
    EXPECT_TRUE(manager()->cancelTask(id));
    for (int seen : drainReports(100)) EXPECT_NE(seen, id);
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), -1);
}

// ---- a task that throws ----

namespace {

// Fails in begin(), outside any libcurl callback, in one of two ways chosen by the constructor
// argument.
class ThrowingTask : public CommunicationTask {
public:
    ThrowingTask(bool standard) : CommunicationTask("http://127.0.0.1:1/"), _standard(standard) {}
    void begin() override {
        if (_standard) throw std::runtime_error("broken task");
        // An int is no std::exception, so a handler for that type misses it and only a catch-all
        // stops it. It carries no text either, which is why the test expects "unknown exception".
        throw 42;
    }
    size_t write_data(const char*, size_t) override { return 0; }

private:
    bool _standard;
};

// Fails while receiving: the exception must not unwind through libcurl.
class ThrowingReceiver : public JsonCommunicationTask {
public:
    using JsonCommunicationTask::JsonCommunicationTask;
    // libcurl is a C library, and letting a C++ exception pass through its frames is not defined.
    // It has to be caught inside the callback and turned into a failed task that still carries its
    // text.
    size_t write_data(const char*, size_t) override { throw std::bad_alloc(); }
};

}  // namespace

// The three failing tasks run one at a time on worker 1, each with its own error text. Only the
// receiver contacts the server; the other two throw as they begin.
TEST_F(HardeningTest, AnExceptionFailsTheTaskAndTheWorkerGoesOn) {
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "answer"}; });
    std::vector<std::pair<CommunicationTask*, std::string>> tasks = {
        {new ThrowingTask(true), "broken task"},
        {new ThrowingTask(false), "unknown exception"},
        {new ThrowingReceiver("{}", server.url("/recv")), "std::bad_alloc"},
    };
    for (auto& [task, text] : tasks) {
        task->setWorkerIndex(1);
        int id = manager()->addTask(task);
        ASSERT_TRUE(waitFinished(id, 5000)) << text;
        EXPECT_EQ(manager()->getFinishedTaskStatus(id), CommunicationTask::kStatusFailed) << text;
        // `text` is a std::string, so this compares the characters and not two pointers.
        EXPECT_EQ(manager()->getTaskCURLErrorMessage(id), text);
        EXPECT_EQ(manager()->getJsonTaskResponse(id), nullptr);
        manager()->removeFinishedTask(id);
    }
    // An ordinary task afterwards has to succeed with its full answer, which shows that the
    // failures left nothing behind that spoils later work.
    int id = manager()->addJsonTask(server.url("/after"), "{}", 1);
    ASSERT_TRUE(waitFinished(id, 5000));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 0);
    EXPECT_STREQ(manager()->getJsonTaskResponse(id), "answer");
    manager()->removeFinishedTask(id);
}

// ---- settings ----

TEST_F(HardeningTest, LimitsComeFromTheSettingsWithDefaults) {
    AppInformation* info = AppInformation::getInstance();
    // SetUp() has given these two keys test values; an empty text brings the built-in defaults
    // back into view.
    for (const char* key : {"http_max_answer_bytes", "http_default_timeout_ms"}) info->setValue(key, "");
    CommunicationLimits defaults = manager()->currentLimits();
    EXPECT_EQ(defaults.maxAnswerBytes, 64 * kMiB);
    EXPECT_EQ(defaults.defaultTimeoutMs, 30000);
    info->setValue("http_max_answer_bytes", "12345");
    info->setValue("http_default_timeout_ms", "250");
    info->setValue("http_low_speed_bytes", "7");
    info->setValue("http_low_speed_seconds", "3");
    info->setValue("http_max_redirects", "2");
    // The limits are fetched again after the changes, so currentLimits() has to reflect the
    // present settings and not a copy taken at start-up.
    CommunicationLimits set = manager()->currentLimits();
    EXPECT_EQ(set.maxAnswerBytes, 12345u);
    EXPECT_EQ(set.defaultTimeoutMs, 250);
    EXPECT_EQ(set.lowSpeedBytesPerSecond, 7);
    EXPECT_EQ(set.lowSpeedSeconds, 3);
    EXPECT_EQ(set.maxRedirects, 2);
    // Text that is not a positive number keeps the default.
    for (const char* bad : {"0", "-5", "12k", " 9", "99999999999999999999999"}) {
        // The valid 12345 was in force before the loop, so a rejected text must lead to the
        // default and not to the last good value. "12k" and " 9" show that the whole text has to
        // be a number; the last one does not fit into 64 bits.
        info->setValue("http_max_answer_bytes", bad);
        EXPECT_EQ(manager()->currentLimits().maxAnswerBytes, 64 * kMiB) << bad;
    }
}
