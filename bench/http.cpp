// HTTP task manager throughput: 2,000 text tasks over the four workers against a
// loopback server, next to a plain single-threaded libcurl loop over the same requests
// (one easy handle per request, as each task has). Both check every answer body.
//
//   bench_http --benchmark_counter_table=true
// reports tasks_per_second for each.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The loopback server the framework tests use.
#include "../tests/framework/LoopbackHttpServer.cpp"
#include "framework/AppInformation.h"
#include "framework/CommunicationManager.h"

namespace {

// Sends the same batch of small JSON posts through the task manager and through a plain libcurl
// loop, so the two rates can be compared. A loopback server echoes each body behind a prefix, and
// both benchmarks count the answers that do not match what they sent. The manager's side queues a
// whole batch, then polls for finished tasks until all are collected or a deadline passes. The
// libcurl side finishes each request before it starts the next.
constexpr int kTasks = 2000;

testhttp::LoopbackHttpServer& server() {
    // Allocated once and not deleted, so no static destructor stops the server while the process
    // exits.
    static testhttp::LoopbackHttpServer* s = new testhttp::LoopbackHttpServer([](const testhttp::Request& r) {
        return testhttp::Response{200, {}, "r:" + r.body};
    });
    return *s;
}

// The index makes every body in a batch distinct, so an answer handed to the wrong task is
// detected.
std::string bodyOf(int i) { return "{\"task\":" + std::to_string(i) + "}"; }

void BM_CommunicationManagerTextTasks(benchmark::State& state) {
    AppInformation* info = AppInformation::getInstance();
    info->epush = false;  // plain bodies, as the loop below sends
    CommunicationManager* manager = CommunicationManager::instance();
    const std::string url = server().url("/bench");
    long wrong = 0;
    for (auto _ : state) {
        std::vector<int> ids(kTasks);
        for (int i = 0; i < kTasks; ++i) ids[i] = manager->addJsonTask(url, bodyOf(i), i % 4);
        const int first = ids[0];
        int done = 0;
        // The deadline is renewed for each batch; a task that never finishes ends the run with an
        // error instead of a hang.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (done < kTasks && std::chrono::steady_clock::now() < deadline) {
            int id = manager->getFinishedTaskID();
            // An id of -1 means nothing has finished yet; the short sleep keeps the polling from
            // occupying a core.
            if (id == -1) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const char* body = manager->getJsonTaskResponse(id);
            // Ids are taken to be consecutive within a batch: if the first is 501, id 505 must
            // carry the answer to bodyOf(4). The body is compared before the task is removed.
            if (manager->getFinishedTaskStatus(id) != 0 || !body || body != "r:" + bodyOf(id - first)) ++wrong;
            manager->removeFinishedTask(id);
            ++done;
        }
        if (done < kTasks) {
            state.SkipWithError("tasks did not finish in time");
            break;
        }
    }
    if (wrong) state.SkipWithError("wrong answers");
    state.counters["tasks_per_second"] =
        benchmark::Counter(static_cast<double>(kTasks) * state.iterations(), benchmark::Counter::kIsRate);
}

// libcurl may deliver a body in several pieces, hence the append. Returning a count other than the
// bytes offered would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_PlainCurlLoop(benchmark::State& state) {
    norvik::ensureCurlGlobalInit();
    const std::string url = server().url("/bench");
    long wrong = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTasks; ++i) {
            const std::string body = bodyOf(i);
            std::string answer;
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 6000L);
            // libcurl keeps this pointer without copying the data, so body must live until the
            // transfer ends. Setting it also makes the request a POST.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
            if (curl_easy_perform(curl) != CURLE_OK || answer != "r:" + body) ++wrong;
            curl_easy_cleanup(curl);
        }
    }
    if (wrong) state.SkipWithError("wrong answers");
    state.counters["tasks_per_second"] =
        benchmark::Counter(static_cast<double>(kTasks) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

// Wall time is used because the transfers run on worker threads, whose CPU time the default timing
// of the calling thread would miss.
BENCHMARK(BM_CommunicationManagerTextTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainCurlLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
