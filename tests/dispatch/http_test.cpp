#include "dispatch/src/run_dispatch.hpp"
#include "dispatch/src/server.hpp"

#include "common/base64.hpp"
#include "test_support.hpp"
#include "tests/support/dispatch_service.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/port_holder.hpp"
#include "tests/support/raw_client.hpp"
#include "tests/support/stand_in_lookup.hpp"
#include "tests/support/temp_folder.hpp"
#include "tls_server.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace brisvane;
using namespace brisvane::dispatch;
using namespace brisvane::dispatch::test;
using brisvane::gameserver::testing::Bytes;
using brisvane::gameserver::testing::LogCapture;
using brisvane::gameserver::testing::RawClient;
using brisvane::test_support::RunningDispatch;
using brisvane::test_support::TempFolder;
using namespace std::chrono_literals;

namespace {

// Fetches give up soon, so the failing cases stay short.
constexpr auto kFetchTimeout = 400ms;

// The region list, byte by byte: one region entry (tag 0x22, length 0x47)
// holding name, title, the gateway address (36 characters), env_type "9" and
// the display name; as standard base64.
constexpr std::string_view kRegionListBody =
    "IkcKCEJyaXN2YW5lEghCcmlzdmFuZRokaHR0cDovLzEyNy4wLjAuMToyMTAwMC9xdWVyeV9nYXRld2F5IgE5KghCcmlz"
    "dmFuZQ==";

// The gateway answer, byte by byte in its write order.
std::string gatewayBytes(std::string_view lua, std::string_view ex, std::string_view ab) {
    return std::string("\x32\x09"
                       "127.0.0.1"
                       "\x40\x01",
                       13) +
           stringField(9, lua) + stringField(10, ex) + std::string("\x58\x01", 2) +
           stringField(12, ab) + std::string("\x68\x85\xB6\x01\xF8\x6D\x01", 7);
}

// One connection that sends requests exactly as written and reads one
// answer at a time. An answer that has not come within `wait` counts as none.
class RawConnection {
public:
    struct Answer {
        int status = 0;
        std::string body;
        // The status line and the header lines, as sent.
        std::string head;

        // The value of the header `name` (any letter case), if present.
        std::optional<std::string> header(std::string_view name) const {
            std::string lower_head = lower(head);
            std::string wanted = "\r\n" + lower(std::string(name)) + ":";
            auto at = lower_head.find(wanted);
            if (at == std::string::npos) return std::nullopt;
            auto start = head.find_first_not_of(' ', at + wanted.size());
            auto end = head.find("\r\n", start);
            return head.substr(start, end - start);
        }
        bool hasHeader(std::string_view name) const { return header(name).has_value(); }

        static std::string lower(std::string text) {
            for (char& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return text;
        }
    };

    explicit RawConnection(std::uint16_t port, std::chrono::milliseconds wait = 1s)
        : client_(port), wait_(wait) {}

    bool send(std::string_view bytes) {
        return client_.connected() && client_.send(Bytes(bytes.begin(), bytes.end()));
    }

    // The next answer; its body is read by its Content-Length, except for an
    // answer to HEAD, which has none.
    std::optional<Answer> read(bool answer_to_head = false) {
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return std::nullopt;
        Answer answer;
        answer.head = pending_.substr(0, end + 2);
        pending_.erase(0, end + 4);
        if (!answer.head.starts_with("HTTP/1.1 ") || answer.head.size() < 12) return std::nullopt;
        answer.status = std::stoi(answer.head.substr(9, 3));
        std::size_t length = 0;
        if (auto value = answer.header("Content-Length")) length = std::stoul(*value);
        if (answer_to_head) return answer;
        while (pending_.size() < length)
            if (!fill()) return std::nullopt;
        answer.body = pending_.substr(0, length);
        pending_.erase(0, length);
        return answer;
    }

    // Everything up to the server's close.
    std::string readToEnd() {
        while (fill()) {
        }
        return std::exchange(pending_, {});
    }

private:
    bool fill() {
        const Bytes got = client_.receiveSome(wait_);
        pending_.append(got.begin(), got.end());
        return !got.empty();
    }

    RawClient client_;
    std::chrono::milliseconds wait_;
    std::string pending_;
};

using Answer = RawConnection::Answer;

// Requests as an ordinary client sends them, each on a connection of its own.
// Waits long enough for a gateway answer whose fetches all fail.
class Client {
public:
    explicit Client(const RunningDispatch& d) : port_(d.port()) {}

    std::optional<Answer> get(const std::string& target) { return exchange("GET", target, {}); }
    std::optional<Answer> head(const std::string& target) { return exchange("HEAD", target, {}); }
    std::optional<Answer> post(const std::string& target, const std::string& body,
                               std::string_view content_type) {
        return exchange("POST", target,
                        "Content-Type: " + std::string(content_type) + "\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
    }

private:
    std::optional<Answer> exchange(std::string_view method, const std::string& target,
                                   std::string rest) {
        RawConnection c(port_, 10s);
        if (rest.empty()) rest = "\r\n";
        if (!c.send(std::string(method) + " " + target +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + rest))
            return std::nullopt;
        return c.read(method == "HEAD");
    }

    std::uint16_t port_;
};

Client clientOf(const RunningDispatch& d) {
    return Client(d);
}

std::string rawGetBody(std::uint16_t port, const std::string& target) {
    RawConnection c(port);
    c.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    auto answer = c.read();
    return answer ? answer->body : "<no answer>";
}

// The fixed account answers the client expects, byte for byte.
const std::string kRiskAnswer =
    R"({"retcode":0,"message":"OK","data":{"id":"7b2e9f05d8a3c1e64f70b9d2a85e3c17",)"
    R"("action":"ACTION_NONE","geetest":null}})";
const std::string kShieldAnswer =
    R"({"data":{"account":{"area_code":"**","email":"player@brisvane.invalid","country":"CN",)"
    R"("is_email_verify":"1","token":"bv","uid":"1001"},"device_grant_required":false,)"
    R"("reactivate_required":false,"realperson_required":false,"safe_mobilerequired":false},)"
    R"("message":"OK","retcode":0})";
const std::string kComboAnswer =
    R"({"data":{"account_type":1,"open_id":"1337","combo_id":"1337",)"
    R"("combo_token":"c3f81e0a7b52d94e6a1f03c8b7d25e9a4f61b0d3","heartbeat":false,)"
    R"("data":"{\"guest\": false}"},"message":"OK","retcode":0})";

// TOKEN and UID as JSON strings, quotes included.
std::string verifyAnswer(std::string_view token, std::string_view uid) {
    return R"({"retcode":0,"message":"OK","data":{"account":{"area_code":"**","country":"CN",)"
           R"("is_email_verify":"1","email":"player@brisvane.invalid","token":)" +
           std::string(token) + R"(,"uid":)" + std::string(uid) + "}}}";
}

std::string decodedBody(const std::optional<Answer>& r) {
    auto bytes = base64::decode(r->body);
    return bytes ? *bytes : "<not base64: " + r->body + ">";
}

TEST(DispatchHttpTest, RegionListIsFixed) {
    TempFolder dir;
    RunningDispatch d(dir.path(), kFetchTimeout);
    auto client = clientOf(d);
    for (const char* path : {"/query_dispatch", "/query_dispatch?version=OSPROD1&x=%zz"}) {
        auto r = client.get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, kRegionListBody) << path;
        EXPECT_FALSE(r->hasHeader("Content-Type")) << path;
    }
}

TEST(DispatchHttpTest, UnknownRoutesAndWrongMethodsAreNotFound) {
    TempFolder dir;
    RunningDispatch d(dir.path(), kFetchTimeout);
    auto client = clientOf(d);
    std::vector<std::optional<Answer>> results;
    results.push_back(client.post("/query_dispatch", "", "text/plain"));
    results.push_back(client.get("/account/risky/api/check"));
    results.push_back(client.post("/a/b/mdk/shield/api/login", "", "text/plain"));
    results.push_back(client.post("/mdk/shield/api/login", "", "text/plain"));
    // The product name is one segment, never an empty one.
    results.push_back(client.post("//mdk/shield/api/login", "", "text/plain"));
    results.push_back(client.get("/query_dispatch/extra"));
    results.push_back(client.get("/"));
    for (auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
        EXPECT_EQ(r->body, "Not Found");
    }
    auto head = client.head("/query_dispatch"); // an answer to HEAD has no body
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 404);
}

// Every method on a path no route takes, and on a percent-encoded spelling
// of a route's path (paths are matched as sent). All go over one kept-alive
// connection, each with a body, so an answer out of step would show.
TEST(DispatchHttpTest, EveryOtherMethodAndSpellingIsNotFound) {
    TempFolder dir;
    RunningDispatch d(dir.path(), kFetchTimeout);
    RawConnection c(d.port());
    const char* methods[] = {"GET",   "POST", "PUT",   "DELETE",  "OPTIONS",
                             "PATCH", "HEAD", "TRACE", "CONNECT", "BREW"};
    const char* targets[] = {"/no/such/route", "/query%5Fdispatch", "/query%5fgateway",
                             "/account/risky/api/%63heck", "/p/mdk/shield/api/verif%79"};
    for (const char* method : methods) {
        for (const char* target : targets) {
            SCOPED_TRACE(std::string(method) + " " + target);
            ASSERT_TRUE(c.send(std::string(method) + " " + target +
                               " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"));
            bool head = std::string_view(method) == "HEAD";
            auto answer = c.read(head);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 404);
            if (!head) {
                EXPECT_EQ(answer->body, "Not Found");
            }
        }
    }
}

// A request with neither Content-Length nor Transfer-Encoding has no body: it
// is answered at once, the verify route with its defaults.
TEST(DispatchHttpTest, PostsWithoutALengthAreAnsweredAtOnce) {
    TempFolder dir;
    RunningDispatch d(dir.path(), kFetchTimeout);
    RawConnection c(d.port());
    const std::pair<const char*, std::string> cases[] = {
        {"/p/mdk/shield/api/verify", verifyAnswer(R"("bv")", R"("1337")")},
        {"/account/risky/api/check", kRiskAnswer},
        {"/p/mdk/shield/api/login", kShieldAnswer},
        {"/p/combo/granter/login/v2/login", kComboAnswer},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(c.send(std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        auto answer = c.read();
        ASSERT_TRUE(answer); // within a second
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, expected);
    }
}

TEST(DispatchHttpTest, AccountAnswersAreExact) {
    TempFolder dir;
    RunningDispatch d(dir.path(), kFetchTimeout);
    auto client = clientOf(d);
    struct Case {
        std::string path;
        std::string body;
        std::string expected;
    };
    const auto& verify = verifyAnswer;
    const Case cases[] = {
        {"/account/risky/api/check", "not json at all", kRiskAnswer},
        {"/abc/mdk/shield/api/login", "", kShieldAnswer},
        {"/xyz/mdk/shield/api/login", "{", kShieldAnswer},
        {"/x/mdk/shield/api/login", "", kShieldAnswer},
        // The product name is one segment as sent, escapes and all.
        {"/a%2Fb/mdk/shield/api/login", "", kShieldAnswer},
        {"/p/combo/granter/login/v2/login", "", kComboAnswer},
        {"/p/mdk/shield/api/verify", R"({"token":"t0k\"en","uid":"42","x":1})",
         verify(R"("t0k\"en")", R"("42")")},
        {"/p/mdk/shield/api/verify", "", verify(R"("bv")", R"("1337")")},
        {"/p/mdk/shield/api/verify", "{}", verify(R"("bv")", R"("1337")")},
        {"/p/mdk/shield/api/verify", "[1,2]", verify(R"("bv")", R"("1337")")},
        {"/p/mdk/shield/api/verify", "17", verify(R"("bv")", R"("1337")")},
        {"/p/mdk/shield/api/verify", R"({"uid":"7"})", verify(R"("bv")", R"("7")")},
        {"/p/mdk/shield/api/verify", R"({"token":5,"uid":null})", verify(R"("bv")", R"("1337")")},
    };
    for (const auto& c : cases) {
        auto r = client.post(c.path, c.body, "application/json");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 200) << c.path << " " << c.body;
        EXPECT_EQ(r->body, c.expected) << c.path << " " << c.body;
        EXPECT_EQ(r->header("Content-Type").value_or(""), "application/json; charset=UTF-8");
    }
}

TEST(DispatchHttpTest, FailingHandlersAnswer500AndServingGoesOn) {
    TempFolder dir;
    RunningDispatch d(dir.path(), kFetchTimeout);
    auto client = clientOf(d);
    LogCapture log;
    struct Case {
        std::string method;
        std::string path;
        std::string body;
    };
    const Case cases[] = {
        {"POST", "/p/mdk/shield/api/verify", "{\"token\": "},
        {"POST", "/p/mdk/shield/api/verify", R"({"token":"a","token":"b"})"},
        {"GET", "/query_gateway?version=OS%zzPROD", ""},
        {"GET", "/query_gateway?version=%1", ""},
    };
    for (const auto& c : cases) {
        auto r = c.method == "GET" ? client.get(c.path)
                                   : client.post(c.path, c.body, "application/json");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 500) << c.path;
        EXPECT_EQ(r->body, "Internal Server Error") << c.path;
    }
    auto text = log.text();
    EXPECT_NE(text.find("warning: [Dispatch] POST /p/mdk/shield/api/verify failed: "
                        "error.UnexpectedEndOfInput\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("error.DuplicateField"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /query_gateway?version=OS%zzPROD failed: error.InvalidEscapeSequence"),
              std::string::npos)
        << text;
    auto r = client.get("/query_dispatch");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// Gateway requests against an official server played by a local TLS server.
class GatewayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testCertificates(); }

    static std::string officialAnswer() {
        std::string bytes =
            stringField(9, "https://lua.example/l") + stringField(10, "https://ex.example/e") +
            stringField(12, "https://ab.example/a") + stringField(1813, "https://ifix.example/i");
        return httpResponse(base64::encode(bytes));
    }

    void useOfficialServer(const TlsTestServer& server) {
        std::string host = "\"127.0.0.1:" + std::to_string(server.port()) + "\"";
        dir.write("dispatch_hosts.json", "{\"OSPROD\": " + host + ", \"CNPROD\": " + host + "}");
    }

    // The service's options over this folder, its names looked up by
    // `names`.
    Options lookingUpWith(const test_support::StandInLookup& names) const {
        Options options;
        options.workdir = dir.path();
        options.fetch.timeout = kFetchTimeout;
        options.fetch.lookup = names.lookup();
        return options;
    }

    // An official server, for the test's length, that answers every query
    // with officialAnswer(); in use for both regions.
    TlsTestServer& answeringOfficialServer() {
        answering_.emplace(testCertificates().server_cert, testCertificates().server_key,
                           [](SSL* ssl, int) { TlsTestServer::send(ssl, officialAnswer()); });
        useOfficialServer(*answering_);
        return *answering_;
    }

    // The file once it holds `text`: a fetch's entry is written after its
    // answer has gone out. Ten seconds at most; then the file as it is.
    std::string cacheHolding(std::string_view text,
                             const std::filesystem::path& file = "hotfix.json") const {
        std::string now;
        for (int i = 0; i < 1000; ++i) {
            now = dir.read(file);
            if (now.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(10ms);
        }
        return now;
    }

    TempFolder dir;

private:
    std::optional<TlsTestServer> answering_;
};

TEST_F(GatewayTest, CachedEntryIsAnsweredWithoutFetching) {
    const std::string cache = R"({"OSPRODWin3.2.0": {"asset_bundle_url": "https://c/ab",
        "ex_resource_url": "https://c/ex", "lua_url": "https://c/lua", "ifix_url": "https://c/if"}})";
    dir.write("hotfix.json", cache);
    TlsTestServer& official = answeringOfficialServer();
    RunningDispatch d(dir.path(), kFetchTimeout);
    LogCapture log;
    auto r = clientOf(d).get("/query_gateway?version=OSPRODWin3.2.0&dispatch_seed=abc");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(r->hasHeader("Content-Type"));
    EXPECT_EQ(decodedBody(r), gatewayBytes("https://c/lua", "https://c/ex", "https://c/ab"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"info: Hotfix for OSPRODWin3.2.0:\n",
                                                     "info:   Asset Bundle: https://c/ab\n",
                                                     "info:   Ex Resource: https://c/ex\n",
                                                     "info:   Lua: https://c/lua\n"}));
    EXPECT_EQ(official.connections(), 0);
    EXPECT_EQ(dir.read("hotfix.json"), cache);
}

TEST_F(GatewayTest, UncachedVersionIsFetchedAndKept) {
    dir.write("hotfix.json", "{}");
    TlsTestServer& official = answeringOfficialServer();
    RunningDispatch d(dir.path(), kFetchTimeout);
    LogCapture log;
    auto r = clientOf(d).get("/query_gateway?version=OSPRODWin3.2.0&dispatch_seed=s%2B1");
    ASSERT_TRUE(r);
    // The ifix address is kept in the cache but never answered.
    EXPECT_EQ(decodedBody(r), gatewayBytes("https://lua.example/l", "https://ex.example/e",
                                           "https://ab.example/a"));
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "info: Found new hotfix version: OSPRODWin3.2.0, fetching from server...\n",
            "info: Hotfix for OSPRODWin3.2.0:\n", "info:   Asset Bundle: https://ab.example/a\n",
            "info:   Ex Resource: https://ex.example/e\n",
            "info:   Lua: https://lua.example/l\n"}));
    ASSERT_EQ(official.requests().size(), 1u);
    EXPECT_NE(official.requests()[0].find("version=OSPRODWin3.2.0&dispatch_seed=s%2B1&"),
              std::string::npos);
    EXPECT_NE(
        cacheHolding("https://ifix.example/i").find("\"ifix_url\": \"https://ifix.example/i\""),
        std::string::npos);

    // The second request is served from the cache.
    auto again = clientOf(d).get("/query_gateway?version=OSPRODWin3.2.0");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, r->body);
    EXPECT_EQ(official.connections(), 1);
}

// A cached entry without an asset-bundle address counts as none: the version
// is fetched once, answered with the fetched addresses, and its entry is
// rewritten in its place.
TEST_F(GatewayTest, AnEntryWithoutAnAssetBundleAddressIsFetchedAgain) {
    dir.write("hotfix.json", R"({"A": 1, "OSPRODWin3.2.0": {"asset_bundle_url": "",
        "ex_resource_url": "https://c/ex", "lua_url": "https://c/lua", "ifix_url": ""},
        "B": {"x": 2}})");
    TlsTestServer& official = answeringOfficialServer();
    RunningDispatch d(dir.path(), kFetchTimeout);
    auto r = clientOf(d).get("/query_gateway?version=OSPRODWin3.2.0");
    ASSERT_TRUE(r);
    EXPECT_EQ(decodedBody(r), gatewayBytes("https://lua.example/l", "https://ex.example/e",
                                           "https://ab.example/a"));
    EXPECT_EQ(official.connections(), 1);
    EXPECT_EQ(cacheHolding("https://ab.example/a"),
              "{\n"
              "    \"A\": 1,\n"
              "    \"OSPRODWin3.2.0\": {\n"
              "        \"asset_bundle_url\": \"https://ab.example/a\",\n"
              "        \"ex_resource_url\": \"https://ex.example/e\",\n"
              "        \"ifix_url\": \"https://ifix.example/i\",\n"
              "        \"ifix_version\": \"0\",\n"
              "        \"lua_url\": \"https://lua.example/l\",\n"
              "        \"lua_version\": \"\"\n"
              "    },\n"
              "    \"B\": {\n"
              "        \"x\": 2\n"
              "    }\n"
              "}");
}

TEST_F(GatewayTest, ACacheThatIsALinkStaysALink) {
    std::filesystem::create_directory(dir.path() / "store");
    dir.write("store/cache.json", "{}");
    std::filesystem::create_symlink("store/cache.json", dir.path() / "hotfix.json");
    TlsTestServer& official = answeringOfficialServer();
    RunningDispatch d(dir.path(), kFetchTimeout);
    auto r = clientOf(d).get("/query_gateway?version=OSPRODWin3.2.0");
    ASSERT_TRUE(r);
    ASSERT_EQ(official.connections(), 1);
    ASSERT_TRUE(std::filesystem::is_symlink(dir.path() / "hotfix.json"));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path() / "hotfix.json"), "store/cache.json");
    EXPECT_NE(
        cacheHolding("\"OSPRODWin3.2.0\": {", "store/cache.json").find("\"OSPRODWin3.2.0\": {"),
        std::string::npos);
    // Nothing is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "store"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(GatewayTest, NoAddressesGiveTheUnsupportedAnswer) {
    TlsTestServer official(testCertificates().server_cert, testCertificates().server_key,
                           [](SSL*, int) {}); // closes without answering
    useOfficialServer(official);
    RunningDispatch d(dir.path(), kFetchTimeout);
    const std::string unsupported =
        gatewayBytes("UNSUPPORTED_VERSION", "UNSUPPORTED_VERSION", "UNSUPPORTED_VERSION");
    struct Case {
        std::string path;
        std::vector<std::string> lines;
        int fetches;
    };
    const Case cases[] = {
        {"/query_gateway",
         {"error: No suitable hotfix found for version: . Please check your client version\n"},
         0},
        {"/query_gateway?version=&dispatch_seed=1",
         {"error: No suitable hotfix found for version: . Please check your client version\n"},
         0},
        {"/query_gateway?version=XXPROD1",
         {"info: Found new hotfix version: XXPROD1, fetching from server...\n",
          "error: No suitable hotfix found for version: XXPROD1. Please check your client "
          "version\n"},
         0},
        {"/query_gateway?version=OSPROD1",
         {"info: Found new hotfix version: OSPROD1, fetching from server...\n",
          "error: No suitable hotfix found for version: OSPROD1. Please check your client "
          "version\n"},
         3},
    };
    int before = 0;
    for (const auto& c : cases) {
        LogCapture log;
        auto r = clientOf(d).get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 200) << c.path;
        EXPECT_EQ(decodedBody(r), unsupported) << c.path;
        EXPECT_EQ(log.lines(), c.lines) << c.path;
        EXPECT_EQ(official.connections() - before, c.fetches) << c.path;
        before = official.connections();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "hotfix.json"));
}

TEST_F(GatewayTest, FailFailSucceedLogsOnce) {
    dir.write("hotfix.json", "{}");
    TlsTestServer official(testCertificates().server_cert, testCertificates().server_key,
                           [](SSL* ssl, int index) {
                               if (index >= 2) TlsTestServer::send(ssl, officialAnswer());
                           });
    useOfficialServer(official);
    RunningDispatch d(dir.path(), kFetchTimeout);
    LogCapture log;
    auto r = clientOf(d).get("/query_gateway?version=CNPRODWin1");
    ASSERT_TRUE(r);
    EXPECT_EQ(decodedBody(r), gatewayBytes("https://lua.example/l", "https://ex.example/e",
                                           "https://ab.example/a"));
    EXPECT_EQ(official.connections(), 3);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 5u) << log.text();
    EXPECT_EQ(lines[0], "info: Found new hotfix version: CNPRODWin1, fetching from server...\n");
    EXPECT_EQ(lines[1], "info: Hotfix for CNPRODWin1:\n");
}

TEST_F(GatewayTest, ClientVersionIsEscapedInLogsAndEncodedOutbound) {
    dir.write("hotfix.json", "{}");
    TlsTestServer& official = answeringOfficialServer();
    RunningDispatch d(dir.path(), kFetchTimeout);
    LogCapture log;
    // The version "OSPROD\r\n#&<ESC>x" with a blank given as "+".
    auto body =
        rawGetBody(d.port(), "/query_gateway?version=OSPROD%0D%0A%23%26%1Bx+y&dispatch_seed=1");
    EXPECT_EQ(
        base64::decode(body).value_or("<not base64: " + body + ">"),
        gatewayBytes("https://lua.example/l", "https://ex.example/e", "https://ab.example/a"));
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines[0],
        "info: Found new hotfix version: OSPROD\\x0d\\x0a#&\\x1bx y, fetching from server...\n");
    EXPECT_EQ(log.text().find('\x1b'), std::string::npos);
    EXPECT_EQ(log.text().find('\r'), std::string::npos);
    ASSERT_EQ(official.requests().size(), 1u);
    EXPECT_TRUE(official.requests()[0].starts_with(
        "GET /query_gateway?version=OSPROD%0D%0A%23%26%1Bx%20y&dispatch_seed=1&language_type=1"));
    // The cache keeps the version exactly as sent, in JSON escaping.
    EXPECT_NE(cacheHolding(R"("OSPROD\r\n#&\u001bx y": {)").find(R"("OSPROD\r\n#&\u001bx y": {)"),
              std::string::npos);
}

TEST_F(GatewayTest, ConcurrentRequestsForNewVersionsAllLand) {
    dir.write("hotfix.json", "{}");
    answeringOfficialServer();
    // The test server answers one connection at a time, so the last fetch
    // waits for the seven before it: the service's own bound, not the short
    // one of the time-out tests, which a loaded machine can overrun here.
    RunningDispatch d(dir.path());
    LogCapture log;
    constexpr int kRequests = 8;
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([&, i] {
            auto r = clientOf(d).get("/query_gateway?version=OSPROD" + std::to_string(i));
            if (r && r->status == 200) ++ok;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, kRequests);
    for (int i = 0; i < kRequests; ++i) {
        const std::string key = "\"OSPROD" + std::to_string(i) + "\": {";
        EXPECT_NE(cacheHolding(key).find(key), std::string::npos) << i;
    }
}

// Concurrent requests for one version that is being fetched wait for that
// fetch rather than starting their own.
TEST_F(GatewayTest, ConcurrentRequestsForOneVersionShareOneFetch) {
    dir.write("hotfix.json", "{}");
    TlsTestServer official(testCertificates().server_cert, testCertificates().server_key,
                           [](SSL* ssl, int) {
                               // Long enough for every request to arrive first.
                               std::this_thread::sleep_for(500ms);
                               TlsTestServer::send(ssl, officialAnswer());
                           });
    useOfficialServer(official);
    RunningDispatch d(dir.path(), 5s);
    constexpr int kRequests = 8;
    std::vector<std::optional<Answer>> answers(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back(
            [&, i] { answers[i] = clientOf(d).get("/query_gateway?version=OSPRODWin3.2.0"); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : answers) {
        ASSERT_TRUE(r);
        EXPECT_EQ(decodedBody(r), gatewayBytes("https://lua.example/l", "https://ex.example/e",
                                               "https://ab.example/a"));
    }
    EXPECT_EQ(official.connections(), 1);
}

// Gateway requests that wait on an official server that never answers hold
// neither the other routes nor each other: the region list keeps being
// answered at once, and every gateway request gets its unsupported answer
// once its own three attempts have run out.
TEST_F(GatewayTest, FetchesThatHangHoldNoOtherRequest) {
    // Never answers: a TLS set-up with it waits forever.
    test_support::PortHolder silent(512);
    dir.write("dispatch_hosts.json",
              "{\"OSPROD\": \"127.0.0.1:" + std::to_string(silent.port()) + "\"}");
    RunningDispatch d(dir.path(), kFetchTimeout);
    constexpr int kRequests = 40;
    // Three attempts and two pauses of 100 ms; two seconds more cover the
    // TLS set-up of 120 attempts on a machine loaded by a parallel suite.
    // Fetches that queued behind one another would take ten times as long.
    const auto bound = 3 * kFetchTimeout + 200ms + 2s;
    const std::string unsupported =
        gatewayBytes("UNSUPPORTED_VERSION", "UNSUPPORTED_VERSION", "UNSUPPORTED_VERSION");

    std::atomic<int> started{0};
    std::vector<std::optional<Answer>> answers(kRequests);
    std::vector<std::chrono::steady_clock::duration> took(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            ++started;
            answers[i] = clientOf(d).get("/query_gateway?version=OSPRODWin" + std::to_string(i));
            took[i] = std::chrono::steady_clock::now() - start;
        });
    }
    // Bounded: every thread starts within seconds.
    for (int i = 0; i < 500 && started < kRequests; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms); // the requests reach their fetches

    // While the fetches hang: ten region-list requests, 50 ms apart.
    RawConnection kept(d.port());
    for (int i = 0; i < 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(kept.send("GET /query_dispatch HTTP/1.1\r\nHost: x\r\n\r\n"));
        auto r = kept.read();
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->body, kRegionListBody);
        EXPECT_LT(waited, 100ms) << "region list " << i;
        std::this_thread::sleep_for(50ms);
    }

    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(answers[i]) << i;
        EXPECT_EQ(decodedBody(answers[i]), unsupported) << i;
        EXPECT_LT(took[i], bound) << i;
    }
}

// A name lookup that hangs holds up its own host's fetch only: while it
// hangs, requests of another region are answered with the addresses fetched
// from their host, and the request whose lookup hangs ends at its attempts'
// deadlines with the unsupported answer, its lookups still hanging.
TEST_F(GatewayTest, AHangingLookupHoldsUpNoOtherHost) {
    // Named here for each region in its own way.
    TlsTestServer& official = answeringOfficialServer();
    const std::string port = std::to_string(official.port());
    dir.write("dispatch_hosts.json",
              "{\"CNPROD\": \"hangs.test:" + port + "\", \"OSPROD\": \"localhost:" + port + "\"}");
    test_support::StandInLookup names("localhost", "127.0.0.1");
    {
        RunningDispatch d(lookingUpWith(names));
        std::optional<Answer> cn;
        std::thread cn_request(
            [&] { cn = clientOf(d).get("/query_gateway?version=CNPRODWin3.2.0"); });
        ASSERT_TRUE(names.waitUntilHanging(1));
        std::vector<std::optional<Answer>> os(2);
        std::vector<std::thread> os_requests;
        for (int i = 0; i < 2; ++i)
            os_requests.emplace_back([&, i] {
                os[i] = clientOf(d).get("/query_gateway?version=OSPRODWin3.2." + std::to_string(i));
            });
        for (auto& t : os_requests)
            t.join();
        const int hanging_when_answered = names.hanging();
        cn_request.join();
        for (const auto& r : os) {
            ASSERT_TRUE(r);
            EXPECT_EQ(decodedBody(r), gatewayBytes("https://lua.example/l", "https://ex.example/e",
                                                   "https://ab.example/a"));
        }
        EXPECT_GT(hanging_when_answered, 0);
        ASSERT_TRUE(cn);
        EXPECT_EQ(decodedBody(cn), gatewayBytes("UNSUPPORTED_VERSION", "UNSUPPORTED_VERSION",
                                                "UNSUPPORTED_VERSION"));
        EXPECT_GT(names.hanging(), 0);
        EXPECT_EQ(official.connections(), 2);
    }
    // The service has gone; its lookups are let go and waited for.
    names.finish();
    EXPECT_EQ(names.hanging(), 0);
}

// A lookup stuck in the resolver gives way: once the name server answers
// again, a request that comes one attempt's time-out after the stuck lookup
// began has its addresses fetched within one time-out of its arrival, though
// that lookup still hangs. The fetcher hands its lookups one attempt's
// time-out, so the request's first attempt starts a fresh lookup; had they
// more, it would join the stuck one and end at its deadline, one time-out
// after it began, and only a later attempt would find the addresses. The
// time-out is long beside what the answer takes, so the bound holds on a
// loaded machine.
TEST_F(GatewayTest, ALookupStuckInTheResolverGivesWay) {
    constexpr auto kTimeout = 1s;
    TlsTestServer& official = answeringOfficialServer();
    dir.write("dispatch_hosts.json",
              "{\"CNPROD\": \"localhost:" + std::to_string(official.port()) + "\"}");
    // The name server is down for every name until it recovers.
    test_support::StandInLookup names("none.test", "127.0.0.1");
    {
        Options options = lookingUpWith(names);
        options.fetch.timeout = kTimeout;
        RunningDispatch d(options);
        std::thread first([&] { (void)clientOf(d).get("/query_gateway?version=CNPRODWin3.2.0"); });
        ASSERT_TRUE(names.waitUntilHanging(1));
        names.recover();
        std::this_thread::sleep_for(kTimeout + 50ms);
        const auto asked = std::chrono::steady_clock::now();
        auto later = clientOf(d).get("/query_gateway?version=CNPRODWin3.2.1");
        const auto waited = std::chrono::steady_clock::now() - asked;
        first.join();
        ASSERT_TRUE(later);
        EXPECT_EQ(decodedBody(later), gatewayBytes("https://lua.example/l", "https://ex.example/e",
                                                   "https://ab.example/a"));
        EXPECT_LT(waited, kTimeout);
        EXPECT_EQ(names.hanging(), 1);
    }
    names.finish();
}

// Stopping the service in the middle of a fetch closes the fetch's
// connection to the official host: nothing of an attempt outlives the
// service that made it.
TEST_F(GatewayTest, StoppingTheServiceClosesAFetchsConnection) {
    // A host that takes one connection, never answers and waits (ten seconds
    // at most) for the client to close it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length), 0);
    dir.write("dispatch_hosts.json",
              "{\"OSPROD\": \"127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "\"}");
    std::atomic<bool> accepted{false};
    std::promise<bool> closed;
    auto was_closed = closed.get_future();
    std::thread host([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        accepted = true;
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        }
        closed.set_value(n == 0 || errno == ECONNRESET);
        ::close(fd);
    });
    auto d = std::make_unique<RunningDispatch>(dir.path(), 20s);
    std::thread request([port = d->port()] {
        RawConnection c(port, 20s);
        c.send("GET /query_gateway?version=OSPRODWin3.2.0 HTTP/1.1\r\nHost: x\r\n\r\n");
        (void)c.read();
    });
    for (int i = 0; i < 1000 && !accepted; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(accepted);
    d.reset();
    request.join();
    // Wakes the host when no connection ever came.
    ::shutdown(listener, SHUT_RDWR);
    host.join();
    ::close(listener);
    EXPECT_TRUE(was_closed.get());
}

TEST(DispatchRunTest, StartRaisesTheOpenFileLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit lowered = before;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    test_support::PortHolder holder; // the start runs and then ends at once
    TempFolder dir;
    Options o;
    o.port = holder.port();
    o.workdir = dir.path();
    LogCapture log;
    runDispatch(o);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

TEST(DispatchRunTest, TakenPortEndsTheThreadWithAnError) {
    test_support::PortHolder holder;
    const int port = holder.port();
    TempFolder dir;
    Options o;
    o.port = holder.port();
    o.workdir = dir.path();
    LogCapture log;
    runDispatch(o); // returns; the process (and with it the game server) goes on
    EXPECT_EQ(log.text(),
              "info: Dispatch is listening at localhost:" + std::to_string(port) +
                  "\nerror: \x1b[36m[Dispatch]\x1b[0m exited with error: AddressInUse\n");
}

} // namespace
