// The HTTP task manager against a real loopback server: every task kind, statuses,
// headers, the encrypted request body, answer decoding, ids and worker assignment.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <set>
#include <thread>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "framework/AppInformation.h"
#include "framework/CommunicationManager.h"

using namespace fwtest;
using testhttp::LoopbackHttpServer;
using testhttp::Request;
using testhttp::Response;

namespace {

// ---- the peer's side of the byte formats, written independently of the framework ----

std::string testKey() {
    // The key is the bytes 0x00 to 0x1f, 32 in all as AES-256 needs. Appending char by char keeps
    // the leading zero byte, which a C string would end at. It has to match the kTestKeyHex that
    // SetUp configures, or the peer cannot decrypt the request bodies.
    std::string key;
    for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
    return key;
}

// Returns the 16 raw digest bytes, not hex, so the result has exactly the length of an AES block
// and can serve as the IV.
std::string md5Raw(const std::string& s) {
    unsigned char out[16];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), 16);
}

// One routine for both directions, since EVP_CipherInit_ex picks the direction from its last
// argument. The IV must hold at least 16 bytes, because OpenSSL reads that many through the bare
// pointer.
std::string aes(bool encrypt, const std::string& iv, const std::string& data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::string key = testKey();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
    // CBC padding adds at most 16 bytes and a decrypting update may need one spare block, so 32
    // extra bytes cover both directions.
    std::string out(data.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                     reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // The final step writes behind the n1 bytes already produced. When encrypting it emits the
    // padded last block; when decrypting it checks the padding, and a wrong key or damaged data
    // usually shows up here as a result other than 1.
    int ok = EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) return "<bad padding>";
    // Cuts the buffer to what was written: 16 bytes of plain text give n1 = 16 and a full padding
    // block n2 = 16, so 32 bytes remain.
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::string base64(const std::string& bytes) {
    // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock also writes a
    // terminating zero. 48 bytes thus need 64 + 1; the resize below drops the zero again. The text
    // is one unbroken line, unlike the request bodies, which are wrapped.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string unbase64(std::string text) {
    std::string clean;
    // Request bodies arrive in wrapped lines, but EVP_DecodeBlock takes one continuous block and
    // rejects line breaks inside it, so they are removed first.
    for (char c : text)
        if (c != '\n') clean += c;
    std::string out(clean.size() * 3 / 4 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    // A negative result means a foreign character or a length that is not a multiple of 4; the
    // caller then gets an empty string.
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    // DecodeBlock keeps the padding's zero bytes.
    size_t pad = clean.size() >= 2 ? (clean[clean.size() - 1] == '=') + (clean[clean.size() - 2] == '=') : 0;
    // For "YQ==" the decoder reports 3 bytes and pad is 2, which leaves the single byte 'a'.
    out.resize(out.size() - pad);
    return out;
}

std::string zlibCompress(const std::string& plain) {
    // compress2 uses n both ways: it goes in as the capacity of the buffer and comes out as the
    // compressed size, which the resize then applies.
    uLongf n = compressBound(plain.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9);
    out.resize(n);
    return out;
}

std::string gzipCompress(const std::string& plain) {
    z_stream zs{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of the zlib ones, to match the Content-Encoding: gzip header sent with it.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, plain.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // The output buffer was sized from deflateBound, so one call with Z_FINISH takes the whole
    // input and no loop is needed. total_out is read before deflateEnd releases the stream.
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The encrypted answer form: Base64 of IV + AES-256-CBC(compressed or plain).
std::string encryptAnswer(const std::string& payload) {
    // A fixed IV makes the answers reproducible. The receiver need not know how it was made,
    // because it travels as the first 16 bytes in front of the ciphertext.
    std::string iv = md5Raw("some iv");
    return base64(iv + aes(true, iv, payload));
}

// All tests share this one instance, with its workers and its finished tasks. Each test therefore
// collects and removes what it added, or the next one would meet the leftovers.
CommunicationManager* manager() { return CommunicationManager::instance(); }

// Polls for finished ids until every wanted id was reported (bounded). Returns every id
// reported meanwhile, in order.
std::vector<int> collect(const std::set<int>& wanted, int timeoutMs = 15000) {
    // May also hold ids that were not asked for. An id is handed out once, so whatever is taken
    // here is gone for later polls; keeping it in the result lets a caller notice strangers and
    // repeats.
    std::vector<int> seen;
    std::set<int> missing = wanted;
    // The steady clock keeps the limit right even if the system time is changed during a run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!missing.empty() && std::chrono::steady_clock::now() < deadline) {
        int id = manager()->getFinishedTaskID();
        // -1 means that nothing is ready at the moment, not that something failed, so the loop
        // pauses briefly instead of spinning.
        if (id == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        seen.push_back(id);
        missing.erase(id);
    }
    // Running into the deadline is not signalled separately; the result is then just shorter, and
    // it is up to the caller to compare.
    return seen;
}

// Waits with the default limit of 15 seconds and gives false when no id came out at all, which the
// ASSERT_TRUE in the tests turns into an early stop.
bool finish(int id) { return !collect({id}).empty(); }

class CommunicationTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a manager without running
        // workers shows at once instead of as a row of timeouts.
        ASSERT_TRUE(manager()->isRunning());
        // Set again before every test, because one of them replaces the key with an unusable
        // value.
        AppInformation::getInstance()->setValue(AppInformation::kRequestKeyValue, kTestKeyHex);
    }
};

}  // namespace

// ---- text tasks: answers of every form ----

struct AnswerCase {
    const char* name;
    bool zipSupport;
    // A function rather than a finished Response, so the answer is built when the request arrives.
    std::function<Response()> answer;
    // 0 stands for success. Failed transfers are expected as 3000 plus the curl result code, and
    // an oversized answer as kStatusTooLarge.
    int status;
    // An empty string is not the same as "<null>": it expects a response that exists and has
    // length 0.
    std::string body;  // expected response text ("<null>": no response at all)
};

class TextAnswerTest : public CommunicationTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(TextAnswerTest, StatusAndBody) {
    const AnswerCase& c = GetParam();
    // The flag is set before the task is added, since the worker may send the request as soon as
    // it has the task.
    AppInformation::getInstance()->pc_zip_support = c.zipSupport;
    LoopbackHttpServer server([&](const Request&) { return c.answer(); });
    // The limit of 1500 lies well below the 4000 ms that the slow case waits, and leaves the other
    // local answers ample time.
    int id = manager()->addJsonTaskWithTimeout(server.url("/api"), "{\"q\":1}", 1500, 0);
    ASSERT_TRUE(finish(id));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), c.status);
    const char* body = manager()->getJsonTaskResponse(id);
    if (c.body == "<null>") {
        EXPECT_EQ(body, nullptr);
    } else {
        ASSERT_NE(body, nullptr);
        // Building the string from pointer and length compares every byte, including zeros. It
        // also copies the text before removeFinishedTask, after which the manager no longer gives
        // out a response for this id.
        EXPECT_EQ(std::string(body, manager()->getJsonTaskResponseLength(id)), c.body);
    }
    if (c.status != 0) {
        EXPECT_STRNE(manager()->getTaskCURLErrorMessage(id), "");
    }
    manager()->removeFinishedTask(id);
}

// The name is multi-byte UTF-8, so a step that damages bytes above 0x7f or counts characters
// instead of bytes would show in the comparison.
static const std::string kPayload = "{\"s\":\"ok\",\"d\":{\"name\":\"\xe5\xb0\x8f\xe6\x98\x8e\",\"rank\":7}}";

INSTANTIATE_TEST_SUITE_P(
    Answers, TextAnswerTest,
    ::testing::Values(
        AnswerCase{"plain", true,
                   [] {
                       return Response{200, {}, kPayload};
                   },
                   0, kPayload},
        AnswerCase{"gzip", false,
                   [] {
                       // Zip support is off here because the client offers gzip in that mode; with
                       // it on, the Accept-Encoding header is left out, as the header cases below
                       // check.
                       return Response{200, {{"Content-Encoding", "gzip"}}, gzipCompress(kPayload)};
                   },
                   0, kPayload},
        AnswerCase{"encrypted_and_compressed", true,
                   [] {
                       // The layers go on as compress, encrypt, Base64 and must come off in
                       // reverse. pc-response-length gives the size of the plain text, not of the
                       // bytes on the wire.
                       return Response{
                           200,
                           {{"pc-response-enc", "1"}, {"pc-response-length", std::to_string(kPayload.size())}},
                           encryptAnswer(zlibCompress(kPayload))};
                   },
                   0, kPayload},
        AnswerCase{"encrypted_only", true,
                   [] {
                       // Without a length header the decrypted bytes are already the text, and
                       // nothing may try to inflate them.
                       return Response{200, {{"pc-response-enc", "1"}}, encryptAnswer(kPayload)};
                   },
                   0, kPayload},
        AnswerCase{
            "compressed_only", true,
            [] {
                // A body that is compressed but not encrypted travels as raw zlib bytes, without
                // Base64.
                return Response{200, {{"pc-response-length", std::to_string(kPayload.size())}}, zlibCompress(kPayload)};
            },
            0, kPayload},
        AnswerCase{"length_zero_not_inflated", true,
                   [] {
                       // The value "0" has to count like a missing header. The text is neither
                       // Base64 nor zlib data, so attempting either step would change the result.
                       return Response{200, {{"pc-response-length", "0"}, {"pc-response-enc", "0"}}, "as is"};
                   },
                   0, "as is"},
        AnswerCase{"bad_padding_gives_empty", true,
                   [] {
                       std::string iv(16, 'i');
                       // The sizes are right, an IV and two whole blocks, so decoding gets as far
                       // as the padding check. The failure shows as an empty body while the status
                       // stays 0.
                       return Response{200, {{"pc-response-enc", "1"}}, base64(iv + std::string(32, 'x'))};
                   },
                   0, ""},
        AnswerCase{"hostile_length_is_over_the_cap", true,
                   [] {
                       // The announced size alone decides: the real body is tiny and valid, yet
                       // the task fails and keeps no response.
                       return Response{200, {{"pc-response-length", "99999999999999"}}, zlibCompress(kPayload)};
                   },
                   CommunicationTask::kStatusTooLarge, "<null>"},
        AnswerCase{"not_found_keeps_body", true,
                   [] {
                       // For text tasks an HTTP error status is not a failure; the page is
                       // delivered like any answer. Downloads treat the same 404 as an error.
                       return Response{404, {}, "no such page"};
                   },
                   0, "no such page"},
        AnswerCase{"large_body", true,
                   [] {
                       std::string big(3 << 20, 'a');
                       // In 3 MiB of 'a', every 4099th byte is a letter from 'b' to 'u'. The odd
                       // distance does not line up with usual buffer sizes, so a lost or swapped
                       // chunk changes the result. The expected body below repeats this loop, and
                       // both must stay the same.
                       for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('b' + i % 20);
                       return Response{200, {}, big};
                   },
                   0,
                   [] {
                       std::string big(3 << 20, 'a');
                       for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('b' + i % 20);
                       return big;
                   }()},
        AnswerCase{"truncated_body", true,
                   [] {
                       Response r{200, {}, "only part"};
                       // The header promises 1000 bytes but 9 are sent. The transfer fails, and
                       // the part that did arrive stays readable.
                       r.declaredLength = 1000;
                       return r;
                   },
                   3000 + 18,  // partial file
                   "only part"},
        AnswerCase{"slow_past_timeout", true,
                   [] {
                       Response r{200, {}, "late"};
                       r.delayMs = 4000;
                       return r;
                   },
                   3000 + 28,  // timeout
                   "<null>"},
        AnswerCase{"empty_answer", true,
                   [] {
                       // A successful answer without any bytes gives a null response, whereas the
                       // failed decryption above gives an empty one.
                       return Response{200, {}, ""};
                   },
                   0, "<null>"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(CommunicationTest, RefusedConnectionReportsCurlCode) {
    int id =
        manager()->addJsonTask("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::unusedPort()) + "/x", "{}", 1);
    ASSERT_TRUE(finish(id));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 3000 + 7);  // could not connect
    EXPECT_STRNE(manager()->getTaskCURLErrorMessage(id), "");
    EXPECT_EQ(manager()->getJsonTaskResponse(id), nullptr);
    manager()->removeFinishedTask(id);
}

// ---- what goes on the wire ----

struct HeaderCase {
    const char* name;
    // zip and enc say what the client announces it can handle. epush raises the announced
    // encryption value from 1 to 2 and goes with encrypted request bodies.
    bool zip, enc, epush;
    std::string agent;
    std::map<std::string, std::string> present;  // lower-case name -> value
    std::set<std::string> absent;
};

class RequestHeaderTest : public CommunicationTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(RequestHeaderTest, HeadersFollowTheFlags) {
    const HeaderCase& c = GetParam();
    AppInformation* info = AppInformation::getInstance();
    info->pc_zip_support = c.zip;
    info->pc_enc_support = c.enc;
    info->epush = c.epush;
    // An empty agent must leave the User-Agent header out, which the first case checks.
    info->setValue("pc-agent", c.agent);
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "ok"}; });
    int id = manager()->addJsonTask(server.url("/h"), "{\"a\":1}", 0);
    ASSERT_TRUE(finish(id));
    // Fatal on purpose: the next line indexes the first request and needs it to exist.
    ASSERT_EQ(server.requestCount(), 1u);
    Request req = server.requests()[0];
    EXPECT_EQ(req.method, "POST");
    for (const auto& [name, value] : c.present) EXPECT_EQ(req.header(name), value) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(req.hasHeader(name)) << name;
    manager()->removeFinishedTask(id);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, RequestHeaderTest,
    ::testing::Values(HeaderCase{"zip_removes_gzip_offer",
                                 true,
                                 false,
                                 false,
                                 "",
                                 {{"pc-zip-support", "1"}},
                                 {"accept-encoding", "pc-enc-support", "user-agent"}},
                      HeaderCase{"no_zip_offers_gzip",
                                 false,
                                 false,
                                 false,
                                 "",
                                 {{"accept-encoding", "gzip"}},
                                 {"pc-zip-support", "pc-enc-support"}},
                      HeaderCase{"enc_without_epush", false, true, false, "", {{"pc-enc-support", "1"}}, {}},
                      HeaderCase{"enc_with_epush",
                                 true,
                                 true,
                                 true,
                                 "PlonkoAgent/1.0",
                                 {{"pc-enc-support", "2"}, {"pc-zip-support", "1"}, {"user-agent", "PlonkoAgent/1.0"}},
                                 {"accept-encoding"}}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST_F(CommunicationTest, PlainBodyIsPostedWithItsExactLength) {
    // With epush off the body goes out as it is, so it can be compared directly.
    AppInformation::getInstance()->epush = false;
    // The length is given because the constructor would otherwise stop at the zero, after 10 of
    // the 14 bytes.
    std::string body("{\"nick\":\"a\0b\"}", 14);  // an embedded zero byte must not cut the body
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "ok"}; });
    // Built by hand to pass a std::string with its full length. The test does not delete the task
    // after addTask; it lets go of it through removeFinishedTask.
    auto* task = new JsonCommunicationTask(body, server.url("/b"));
    int id = manager()->addTask(task);
    ASSERT_TRUE(finish(id));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, body);
    manager()->removeFinishedTask(id);
}

TEST_F(CommunicationTest, EncryptedBodyDecryptsAtThePeer) {
    AppInformation* info = AppInformation::getInstance();
    info->pc_enc_support = true;
    info->epush = true;
    // Long enough for several Base64 lines.
    std::string plain = "{\"uid\":\"12345\",\"score\":987654,\"pad\":\"" + std::string(200, 'z') + "\"}";
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "ok"}; });
    int id = manager()->addJsonTask(server.url("/e"), plain, 0);
    ASSERT_TRUE(finish(id));
    ASSERT_EQ(manager()->getFinishedTaskStatus(id), 0);
    const std::string wire = server.requests()[0].body;

    // Lines of 72 characters and a final line break.
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.back(), '\n');
    size_t start = 0;
    // Each line but the last must be exactly 72 characters, and the last at most that. Here 239
    // plain bytes are padded to 240 and the IV makes 256, which is 344 Base64 characters: four
    // full lines and one of 56.
    for (size_t nl = wire.find('\n'); nl != std::string::npos; nl = wire.find('\n', start)) {
        if (nl + 1 < wire.size()) {
            EXPECT_EQ(nl - start, 72u);
        }
        EXPECT_LE(nl - start, 72u);
        start = nl + 1;
    }
    std::string raw = unbase64(wire);
    ASSERT_GT(raw.size(), 16u);
    std::string iv = raw.substr(0, 16);
    EXPECT_EQ(iv, md5Raw(plain));  // the IV is the MD5 of the plain body
    // Proves key, IV and padding together, since aes returns "<bad padding>" when the final block
    // does not fit.
    EXPECT_EQ(aes(false, iv, raw.substr(16)), plain);
    manager()->removeFinishedTask(id);
}

TEST_F(CommunicationTest, EncryptionWithoutConfiguredKeySendsNothing) {
    AppInformation* info = AppInformation::getInstance();
    info->setValue(AppInformation::kRequestKeyValue, "not a key");
    info->epush = true;
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "ok"}; });
    int id = manager()->addJsonTask(server.url("/k"), "{\"secret\":1}", 0);
    ASSERT_TRUE(finish(id));
    // Status 1 marks a failure before any transfer, so there is no curl code in it. The body must
    // not fall back to going out unencrypted, hence the request count of 0 below.
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 1);
    EXPECT_EQ(server.requestCount(), 0u);
    manager()->removeFinishedTask(id);
}

// ---- ids, collection and workers ----

TEST_F(CommunicationTest, IdsAreConsecutiveAndEachIsReportedOnce) {
    // Echoing the body ties each response to its task, so a mix-up between parallel workers would
    // be seen.
    LoopbackHttpServer server([](const Request& r) { return Response{200, {}, "echo:" + r.body}; });
    // Precondition: an id left over from an earlier test would slip into the collected list and
    // break the comparison.
    EXPECT_EQ(manager()->getFinishedTaskID(), -1);
    std::vector<int> ids;
    // Every fifth task goes to worker 0 and the rest follow i % 4, so i = 5 goes to worker 1 but i
    // = 9 to worker 0. This loads the workers unevenly.
    for (int i = 0; i < 24; ++i)
        ids.push_back(manager()->addJsonTask(server.url("/n"), std::to_string(i), i % 5 == 4 ? 0 : i % 4));
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[0] + static_cast<int>(i));

    std::vector<int> seen = collect(std::set<int>(ids.begin(), ids.end()));
    // Multisets ignore the order, which is open between workers, but still count an id that was
    // reported twice.
    EXPECT_EQ(std::multiset<int>(seen.begin(), seen.end()), std::multiset<int>(ids.begin(), ids.end()));
    // Nothing more to report: each id came exactly once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(manager()->getFinishedTaskID(), -1);

    // Tasks of one worker finish in the order they were added.
    std::vector<int> worker0;
    for (int id : seen) {
        int i = id - ids[0];
        // Must mirror the rule used when adding. It picks the tasks 0, 4, 8, 9, 12, 14, 16, 19 and
        // 20; as ids grow in the order of adding, a sorted list means first in, first out.
        if (i % 4 == 0 || i % 5 == 4) worker0.push_back(id);
    }
    EXPECT_TRUE(std::is_sorted(worker0.begin(), worker0.end()));

    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(manager()->getJsonTaskResponse(ids[i]), "echo:" + std::to_string(i));
        manager()->removeFinishedTask(ids[i]);
        // A removed id behaves like an unknown one: status -1 and null for both texts.
        EXPECT_EQ(manager()->getFinishedTaskStatus(ids[i]), -1);
        EXPECT_EQ(manager()->getJsonTaskResponse(ids[i]), nullptr);
        EXPECT_EQ(manager()->getTaskCURLErrorMessage(ids[i]), nullptr);
    }
    manager()->removeFinishedTask(ids[0]);  // unknown id: nothing happens
}

struct WorkerCase {
    int requested;
    int expected;
    std::vector<int> others;  // workers occupied first
};

class WorkerIndexTest : public CommunicationTest, public ::testing::WithParamInterface<WorkerCase> {};

TEST_P(WorkerIndexTest, OutOfRangeIndexIsClamped) {
    const WorkerCase& c = GetParam();
    LoopbackHttpServer server([](const Request&) {
        Response r{200, {}, "slow"};
        // The delay keeps the workers busy while the checks below run; without it they could be
        // idle again before getFreeWorkerID is asked.
        r.delayMs = 600;
        return r;
    });
    // Wait for leftovers of earlier tests to drain so the free-worker test starts clean.
    for (int i = 0; i < 2000 && manager()->getFreeWorkerID() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(manager()->getFreeWorkerID(), 0);

    std::set<int> ids;
    // Together with the expected worker these cover all four, so a task placed on the wrong one
    // would queue behind another and leave a worker free.
    for (int w : c.others) ids.insert(manager()->addJsonTask(server.url("/w"), "{}", w));
    auto* task = new JsonCommunicationTask("{}", server.url("/w"));
    task->setWorkerIndex(c.requested);
    int id = manager()->addTask(task);
    ids.insert(id);
    // The task may still be read here because it is not removed until further down.
    EXPECT_EQ(task->getWorkerIndex(), c.expected);
    // With the other three workers busy, the clamped task must occupy the fourth.
    EXPECT_EQ(manager()->getFreeWorkerID(), -1);

    collect(ids);
    for (int i : ids) manager()->removeFinishedTask(i);
    // Waits up to 2000 rounds of 2 ms, about 4 seconds, for worker 0 to be idle, so that the next
    // test finds the workers free.
    for (int i = 0; i < 2000 && manager()->getFreeWorkerID() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(manager()->getFreeWorkerID(), 0);
}

// 7 is pulled down to the highest worker, 3, and -1 up to the lowest, 0.
INSTANTIATE_TEST_SUITE_P(Clamp, WorkerIndexTest,
                         ::testing::Values(WorkerCase{7, 3, {0, 1, 2}}, WorkerCase{-1, 0, {1, 2, 3}}));

TEST_F(CommunicationTest, FreeWorkerIsTheLowestIdleOne) {
    LoopbackHttpServer server([](const Request&) {
        Response r{200, {}, "slow"};
        r.delayMs = 400;
        return r;
    });
    for (int i = 0; i < 2000 && manager()->getFreeWorkerID() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int a = manager()->addJsonTask(server.url("/f"), "{}", 0);
    int b = manager()->addJsonTask(server.url("/f"), "{}", 1);
    // Has to run while both answers are still held back by the 400 ms delay; once worker 0 is
    // idle, the result would be 0 instead.
    EXPECT_EQ(manager()->getFreeWorkerID(), 2);
    collect({a, b});
    manager()->removeFinishedTask(a);
    manager()->removeFinishedTask(b);
}

// ---- downloads ----

TEST_F(CommunicationTest, DownloadWritesTheFileAndLeavesNoTemporary) {
    // Large enough to reach curl's write callback in several pieces, and made of a byte that is
    // not text.
    const std::string picture(70000, '\x89');
    LoopbackHttpServer server([&](const Request&) { return Response{200, {}, picture}; });
    fs::path dest = dir / "pic.png";
    int id = manager()->addFileTask(server.url("/pic.png"), dest.string(), 1);
    ASSERT_TRUE(finish(id));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 0);
    EXPECT_EQ(readFile(dest), picture);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // data/ and pic.png
    EXPECT_EQ(manager()->getJsonTaskResponse(id), nullptr);                              // not a text task
    manager()->removeFinishedTask(id);
}

TEST_F(CommunicationTest, DownloadIntoMissingDirectoryLeavesNoFile) {
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "content"}; });
    fs::path dest = dir / "missing" / "pic.png";
    int id = manager()->addFileTask(server.url("/pic.png"), dest.string(), 1);
    ASSERT_TRUE(finish(id));
    // The missing directory is found before anything is requested: a local failure with status 1,
    // no contact with the server and no directory created.
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(server.requestCount(), 0u);
    manager()->removeFinishedTask(id);
}

TEST_F(CommunicationTest, FailedDownloadKeepsTheExistingFile) {
    fs::path dest = dir / "share.png";
    writeFile(dest, "good old picture");
    for (int status : {404, 500}) {
        LoopbackHttpServer server([&](const Request&) { return Response{status, {}, "error page"}; });
        int id = manager()->addFileTask(server.url("/share.png"), dest.string(), 1);
        ASSERT_TRUE(finish(id));
        EXPECT_EQ(manager()->getFinishedTaskStatus(id), 3000 + 22) << status;  // HTTP error
        manager()->removeFinishedTask(id);
    }
    {
        LoopbackHttpServer server([](const Request&) {
            // 100 bytes are declared and 4 are sent, so the download breaks off after data has
            // already come in. This is the case in which writing straight to the target would
            // destroy the old picture.
            Response r{200, {}, "half"};
            r.declaredLength = 100;
            return r;
        });
        int id = manager()->addFileTask(server.url("/share.png"), dest.string(), 1);
        ASSERT_TRUE(finish(id));
        EXPECT_EQ(manager()->getFinishedTaskStatus(id), 3000 + 18);
        manager()->removeFinishedTask(id);
    }
    EXPECT_EQ(readFile(dest), "good old picture");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // no temporaries
}

// ---- forms ----

TEST_F(CommunicationTest, UploadSendsTheFileAsPartFilename) {
    fs::path local = dir / "shot.jpg";
    // Line breaks and a boundary-like line inside the data check that the form body carries the
    // file bytes untouched and that the parts are split at the real boundary.
    std::string content = "\xff\xd8 picture bytes \r\n--not-a-boundary\r\n" + std::string(5000, 'q');
    writeFile(local, content);
    // The answer is empty because a form task ends with a write error as soon as a body comes
    // back.
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, ""}; });
    int id = manager()->uploadFile(local.string(), server.url("/upload"));
    ASSERT_TRUE(finish(id));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 0);
    ASSERT_EQ(server.requestCount(), 1u);
    auto parts = testhttp::parseMultipart(server.requests()[0]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "filename");
    // The file name is sent without its local directory.
    EXPECT_EQ(parts[0].filename, "shot.jpg");
    EXPECT_EQ(parts[0].content, content);
    manager()->removeFinishedTask(id);
}

TEST_F(CommunicationTest, UploadOfAMissingFileFailsAndSendsNothing) {
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, ""}; });
    int id = manager()->uploadFile((dir / "nothing.jpg").string(), server.url("/upload"));
    ASSERT_TRUE(finish(id));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 1);
    EXPECT_STRNE(manager()->getTaskCURLErrorMessage(id), "");
    EXPECT_EQ(server.requestCount(), 0u);
    manager()->removeFinishedTask(id);
}

TEST_F(CommunicationTest, FormTaskAnsweredWithABodyStopsWithWriteError) {
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, "thanks"}; });
    auto* task = new PostCommunicationTask(server.url("/form"));
    task->addField("a", "1");
    int id = manager()->addTask(task);
    ASSERT_TRUE(finish(id));
    // 23 is curl's write error: form tasks take no response data, so even a friendly 200 with a
    // body counts as failed.
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 3000 + 23);
    manager()->removeFinishedTask(id);
}

TEST_F(CommunicationTest, FormFieldsGoInNameOrderAndRepeatReplaces) {
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, ""}; });
    auto* task = new PostCommunicationTask(server.url("/form"));
    task->addField("zeta", "last");
    task->addField("Alpha", "upper case sorts first");
    task->addField("beta", "old");
    // Replaces the earlier value instead of adding a second part of that name.
    task->addField("beta", "new");
    task->addField("text", "\xe4\xbd\xa0\xe5\xa5\xbd & = ;");
    int id = manager()->addTask(task);
    // No worker was chosen, so this is the default for form tasks.
    EXPECT_EQ(task->getWorkerIndex(), 2);
    ASSERT_TRUE(finish(id));
    EXPECT_EQ(manager()->getFinishedTaskStatus(id), 0);
    auto parts = testhttp::parseMultipart(server.requests()[0]);
    std::vector<std::pair<std::string, std::string>> got;
    // Kept as a list of pairs, since a map would hide both the order and a repeated name.
    for (auto& p : parts) got.emplace_back(p.name, p.content);
    std::vector<std::pair<std::string, std::string>> want = {{"Alpha", "upper case sorts first"},
                                                             {"beta", "new"},
                                                             {"text", "\xe4\xbd\xa0\xe5\xa5\xbd & = ;"},
                                                             {"zeta", "last"}};
    EXPECT_EQ(got, want);
    manager()->removeFinishedTask(id);
}

// ---- script errors ----

TEST_F(CommunicationTest, ScriptErrorIsPostedAndNeverReported) {
    LoopbackHttpServer server([](const Request&) { return Response{200, {}, ""}; });
    AppInformation* info = AppInformation::getInstance();
    // Host and port alone; the path checked below is added by the reporting code.
    info->setValue("log_host", "http://127.0.0.1:" + std::to_string(server.port()));
    info->setValue("uid", "u-42");
    info->setValue("pid", "p-7");
    info->setValue("section_id", "s1");
    info->currentVersion = "423";
    int forwarded = 0;
    manager()->setScriptErrorForwarder([&](const std::string&, int, const std::string&) { ++forwarded; });

    manager()->reportScriptError("logic.Rank.update", 42, "attempt to index a nil value");
    // reportScriptError gives back no id to wait for, so the test watches the server instead, for
    // up to 3000 rounds of 2 ms.
    for (int i = 0; i < 3000 && server.requestCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.requestCount(), 1u);
    Request req = server.requests()[0];
    EXPECT_EQ(req.target, "/plonko/lua_error_tracker.php");
    std::map<std::string, std::string> fields;
    for (auto& p : testhttp::parseMultipart(req)) fields[p.name] = p.content;
    // Comparing the whole map also catches an additional field. The line number 42 is not among
    // those posted.
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"app_platform", "pubtest"},
                                                          {"error_message", "attempt to index a nil value"},
                                                          {"function_name", "logic.Rank.update"},
                                                          {"pid", "p-7"},
                                                          {"section_id", "s1"},
                                                          {"uid", "u-42"},
                                                          {"version", "423"}}));
    // Discarded when collected: its id never comes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(manager()->getFinishedTaskID(), -1);
    EXPECT_EQ(forwarded, 0);

    // With errors left to the scripts, nothing is posted; the forwarder gets it.
    info->catch_lua_error_in_c = false;
    std::string fn, msg;
    int line = 0;
    manager()->setScriptErrorForwarder([&](const std::string& f, int l, const std::string& m) {
        fn = f;
        line = l;
        msg = m;
    });
    manager()->reportScriptError("main", 3, "boom");
    // Checked without waiting, so the forwarder has to run before reportScriptError returns.
    EXPECT_EQ(fn, "main");
    EXPECT_EQ(line, 3);
    EXPECT_EQ(msg, "boom");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.requestCount(), 1u);
    // The forwarder refers to local variables of this test while the manager lives on, so it must
    // be taken out before they go out of scope.
    manager()->setScriptErrorForwarder(nullptr);
}
