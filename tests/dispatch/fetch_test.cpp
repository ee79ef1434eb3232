#include "dispatch/src/answer_reader.hpp"
#include "dispatch/src/fetch.hpp"
#include "dispatch/src/hosts.hpp"

#include "common/base64.hpp"
#include "test_support.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/stand_in_lookup.hpp"
#include "tests/support/temp_folder.hpp"
#include "tls_server.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace brisvane;
using namespace brisvane::dispatch;
using namespace brisvane::dispatch::test;
using namespace std::chrono_literals;

namespace {

// A gateway answer of the official server, built by hand: asset bundle
// (field 12), extra resources (10), script (9) and ifix (1813), all but the
// address numbered `without_field`.
std::string gateBody(unsigned without_field = 0) {
    auto address = [without_field](unsigned field, std::string_view url) {
        return field == without_field ? std::string() : stringField(field, url);
    };
    std::string bytes = stringField(6, "10.0.0.1") + address(9, "https://lua.example/l") +
                        address(10, "https://ex.example/e") + address(12, "https://ab.example/a") +
                        address(1813, "https://ifix.example/i") + stringField(7, "unknown field") +
                        varint(2000 * 8) + varint(1);
    return base64::encode(bytes);
}

std::string hex(std::size_t n) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx", n);
    return size;
}

// A gateway answer whose base64 text is exactly `length` bytes long (a
// multiple of four): an unknown field pads the message.
std::string gateBodyOfLength(std::size_t length) {
    const std::string head =
        stringField(9, "https://lua.example/l") + stringField(10, "https://ex.example/e") +
        stringField(12, "https://ab.example/a") + stringField(1813, "https://ifix.example/i");
    const std::size_t bytes = length / 4 * 3;
    // Field 7's tag and a four-byte length, then the filler.
    std::string filler(bytes - head.size() - 5, 'x');
    std::string message = head + stringField(7, filler);
    EXPECT_EQ(message.size(), bytes);
    return base64::encode(message);
}

// A chunked answer whose body is `data` in one chunk, without the last
// chunk: the case adds what follows.
std::string chunked(std::string_view data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
           std::string(data) + "\r\n";
}

FetchSettings settingsFor(int port, std::string_view host = "127.0.0.1") {
    FetchSettings s;
    for (auto& h : s.hosts)
        h = "unused.invalid";
    s.hosts[2] = std::string(host) + ":" + std::to_string(port); // OSPROD
    s.timeout = 400ms;
    return s;
}

class FetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testCertificates(); }
    const TestCertificates& certs() { return testCertificates(); }
};

TEST_F(FetchTest, ReadsBodiesOfEveryFraming) {
    struct Case {
        const char* name;
        std::function<void(SSL*)> reply;
    };
    const std::string body = gateBody();
    const Case cases[] = {
        {"content length, connection kept open",
         [&](SSL* ssl) {
             TlsTestServer::send(ssl, httpResponse(body));
             TlsTestServer::waitForClose(ssl);
         }},
        {"content length sent in pieces",
         [&](SSL* ssl) {
             std::string all = httpResponse(body);
             for (std::size_t i = 0; i < all.size(); i += 7) {
                 TlsTestServer::send(ssl, std::string_view(all).substr(i, 7));
                 std::this_thread::sleep_for(1ms);
             }
             TlsTestServer::waitForClose(ssl);
         }},
        {"chunked",
         [&](SSL* ssl) {
             std::string half1 = body.substr(0, 10), half2 = body.substr(10);
             char size1[16], size2[16];
             std::snprintf(size1, sizeof size1, "%zx", half1.size());
             std::snprintf(size2, sizeof size2, "%zX", half2.size());
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                          std::string(size1) + "\r\n" + half1 + "\r\n" + size2 +
                                          "\r\n" + half2 + "\r\n0\r\n\r\n");
         }},
        // Header names in lower case, as many servers send them. Bytes that
        // come after the announced length are never read, so a length not
        // recognised would show as a broken body.
        {"lower-case content-length",
         [&](SSL* ssl) {
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\ncontent-length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body);
             std::this_thread::sleep_for(100ms);
             TlsTestServer::send(ssl, "not part of the body");
             TlsTestServer::waitForClose(ssl);
         }},
        {"lower-case chunked",
         [&](SSL* ssl) {
             char size[16];
             std::snprintf(size, sizeof size, "%zx", body.size());
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n" +
                                          std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n");
         }},
        // The body ends at its Content-Length, whatever comes with it.
        {"bytes after the announced length, in the same write",
         [&](SSL* ssl) {
             TlsTestServer::send(ssl, httpResponse(body) + "not part of the body");
             TlsTestServer::waitForClose(ssl);
         }},
        {"no length, then close",
         [&](SSL* ssl) { TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\n\r\n" + body); }},
        // What was joined before a defect in the chunked coding is kept.
        {"chunked, then a size line that is not hexadecimal",
         [&](SSL* ssl) { TlsTestServer::send(ssl, chunked(body) + "zz\r\nde\r\n"); }},
        {"chunked, then a size beyond 64 bits",
         [&](SSL* ssl) { TlsTestServer::send(ssl, chunked(body) + "1ffffffffffffffff\r\nde"); }},
        {"chunked, cut before the last chunk",
         [&](SSL* ssl) { TlsTestServer::send(ssl, chunked(body)); }},
        // The stream's end is the end of the chunk's data: no line break, no
        // last chunk.
        {"chunked, closed right after a chunk's data",
         [&](SSL* ssl) {
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                          hex(body.size()) + "\r\n" + body);
         }},
        {"chunked, with a trailer",
         [&](SSL* ssl) { TlsTestServer::send(ssl, chunked(body) + "0\r\nTrailer: x\r\n\r\n"); }},
        // A size line may end in a bare line feed.
        {"chunked, bare line feeds throughout",
         [&](SSL* ssl) {
             std::string half1 = body.substr(0, 10), half2 = body.substr(10);
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                          hex(half1.size()) + "\n" + half1 + "\n" +
                                          hex(half2.size()) + "\n" + half2 + "\n0\n\n");
         }},
        {"chunked, a bare line feed on the second size line",
         [&](SSL* ssl) {
             std::string half1 = body.substr(0, 10), half2 = body.substr(10);
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                          hex(half1.size()) + "\r\n" + half1 + "\r\n" +
                                          hex(half2.size()) + "\n" + half2 + "\r\n0\r\n\r\n");
         }},
        // Any header block within the head's read bound is read.
        {"a header block of 60 000 bytes",
         [&](SSL* ssl) {
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(60'000, 'a') +
                                          "\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\n\r\n" + body);
             TlsTestServer::waitForClose(ssl);
         }},
        // The body cap itself is allowed.
        {"a body exactly as long as the cap",
         [&](SSL* ssl) {
             TlsTestServer::send(ssl, httpResponse(gateBodyOfLength(kMaxAnswerBody)));
             TlsTestServer::waitForClose(ssl);
         }},
    };
    for (const auto& c : cases) {
        TlsTestServer server(certs().server_cert, certs().server_key,
                             [&](SSL* ssl, int) { c.reply(ssl); });
        // Every case ends without waiting on the deadline; the cap's four
        // megabytes take their time under the sanitizers.
        FetchSettings s = settingsFor(server.port());
        s.timeout = 10s;
        auto info = fetchHotfixInfo(s, "OSPRODWin3.2.0", "seed");
        ASSERT_TRUE(info) << c.name << ": " << name(info.error());
        EXPECT_EQ(info->asset_bundle_url, "https://ab.example/a") << c.name;
        EXPECT_EQ(info->ex_resource_url, "https://ex.example/e") << c.name;
        EXPECT_EQ(info->lua_url, "https://lua.example/l") << c.name;
        EXPECT_EQ(info->ifix_url, "https://ifix.example/i") << c.name;
    }
}

TEST_F(FetchTest, SendsTheFixedRequestWithEncodedValues) {
    TlsTestServer server(certs().server_cert, certs().server_key, [&](SSL* ssl, int) {
        TlsTestServer::send(ssl, httpResponse(gateBody(1813)));
    });
    auto info =
        fetchHotfixInfo(settingsFor(server.port()), "OSPRODWin3.2.0 a&b=c\r\n#", "1a~_.-Z/+");
    ASSERT_TRUE(info) << name(info.error());
    EXPECT_EQ(info->ifix_url, ""); // an absent ifix address is accepted
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "GET /query_gateway?version=OSPRODWin3.2.0%20a%26b%3Dc%0D%0A%23"
              "&dispatch_seed=1a~_.-Z%2F%2B&language_type=1&platform_type=2&channel_id=1"
              "&sub_channel_id=1&is_need_url=1&account_type=1 HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.port()) +
                  "\r\nUser-Agent: UnityPlayer/2021.3.21f1\r\nAccept: */*\r\n"
                  "Connection: close\r\n\r\n");
}

// Only the unreserved characters pass unchanged: both ends of each range
// and the four marks. The characters just outside each range, DEL, the first
// byte past ASCII and a space go out as %XX in upper case.
TEST_F(FetchTest, PercentEncodesAllButTheUnreservedCharacters) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"A", "A"},   {"Z", "Z"},      {"a", "a"},      {"z", "z"},   {"0", "0"},
        {"9", "9"},   {"-", "-"},      {".", "."},      {"_", "_"},   {"~", "~"},
        {"@", "%40"}, {"[", "%5B"},    {"`", "%60"},    {"{", "%7B"}, {"/", "%2F"},
        {":", "%3A"}, {"\x7f", "%7F"}, {"\x80", "%80"}, {" ", "%20"},
    };
    std::string plain, encoded;
    for (const auto& [character, sent] : cases) {
        plain += character;
        encoded += sent;
    }
    TlsTestServer server(certs().server_cert, certs().server_key,
                         [](SSL* ssl, int) { TlsTestServer::send(ssl, httpResponse(gateBody())); });
    auto info = fetchHotfixInfo(settingsFor(server.port()), "OSPROD" + plain, plain);
    ASSERT_TRUE(info) << name(info.error());
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /query_gateway?version=OSPROD" + encoded + "&dispatch_seed=" + encoded +
                  "&language_type=1&platform_type=2&channel_id=1&sub_channel_id=1&is_need_url=1"
                  "&account_type=1 HTTP/1.1");
}

// The answer is whole at its Content-Length: the fetch answers then, while
// the host still holds the connection open, and waits neither for the close
// nor for the deadline. The host holds on until the test has the outcome,
// for at most a bound well inside the deadline.
TEST_F(FetchTest, AnswersAtTheContentLengthWhileTheHostHoldsOn) {
    std::atomic<bool> outcome_seen = false;
    std::atomic<bool> held_until_outcome = false;
    Result<HotfixInfo> info = fail(Error::Unexpected);
    {
        TlsTestServer server(certs().server_cert, certs().server_key, [&](SSL* ssl, int) {
            TlsTestServer::send(ssl, httpResponse(gateBody()));
            const auto bound = std::chrono::steady_clock::now() + 5s;
            while (!outcome_seen && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(1ms);
            held_until_outcome = outcome_seen.load();
        });
        FetchSettings s = settingsFor(server.port());
        s.timeout = 30s;
        info = fetchHotfixInfo(s, "OSPRODWin3.2.0", "");
        outcome_seen = true;
    }
    ASSERT_TRUE(info) << name(info.error());
    EXPECT_EQ(info->asset_bundle_url, "https://ab.example/a");
    EXPECT_TRUE(held_until_outcome);
}

// The deadline holds the attempt as a whole: a host that keeps sending a
// byte now and then, so that no single read ever waits long, is cut off all
// the same.
TEST_F(FetchTest, TricklingHostIsCutAtTheAttemptsDeadline) {
    TlsTestServer server(certs().server_cert, certs().server_key, [&](SSL* ssl, int) {
        std::string answer = httpResponse(gateBody());
        // Bounded: 40 bytes 100 ms apart, far past the deadline below.
        for (std::size_t i = 0; i < 40 && i < answer.size(); ++i) {
            if (SSL_write(ssl, answer.data() + i, 1) != 1) return; // the client has left
            std::this_thread::sleep_for(100ms);
        }
    });
    FetchSettings s = settingsFor(server.port());
    const auto start = std::chrono::steady_clock::now();
    auto info = fetchHotfixInfo(s, "OSPRODWin3.2.0", "");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), Error::InvalidResponse) << name(info.error()); // header never whole
    EXPECT_LT(took, s.timeout + 1s);
}

TEST_F(FetchTest, LaterFieldReplacesEarlierOne) {
    std::string bytes = stringField(12, "https://old/ab") + stringField(9, "l") +
                        stringField(10, "e") + stringField(12, "https://new/ab");
    TlsTestServer server(certs().server_cert, certs().server_key, [&](SSL* ssl, int) {
        TlsTestServer::send(ssl, httpResponse(base64::encode(bytes)));
    });
    auto info = fetchHotfixInfo(settingsFor(server.port()), "OSPRODWin3.2.0", "");
    ASSERT_TRUE(info) << name(info.error());
    EXPECT_EQ(info->asset_bundle_url, "https://new/ab");
}

TEST_F(FetchTest, NamesEveryFailure) {
    struct Case {
        const char* name;
        std::function<void(SSL*)> reply;
        Error error;
    };
    const Case cases[] = {
        {"trailing line feed after the text",
         [](SSL* ssl) { TlsTestServer::send(ssl, httpResponse(gateBody() + "\n")); },
         Error::InvalidBase64},
        {"line feed inside the text",
         [](SSL* ssl) {
             std::string b = gateBody();
             b[4] = '\n';
             TlsTestServer::send(ssl, httpResponse(b));
         },
         Error::Base64DecodeError},
        {"closed without data", [](SSL*) {}, Error::NoDataReceived},
        {"silence", [](SSL* ssl) { TlsTestServer::waitForClose(ssl); }, Error::ConnectionTimedOut},
        // Every address but ifix's is required.
        {"no asset_bundle_url",
         [](SSL* ssl) { TlsTestServer::send(ssl, httpResponse(gateBody(12))); }, Error::EmptyUrls},
        {"no ex_resource_url",
         [](SSL* ssl) { TlsTestServer::send(ssl, httpResponse(gateBody(10))); }, Error::EmptyUrls},
        {"no lua_url", [](SSL* ssl) { TlsTestServer::send(ssl, httpResponse(gateBody(9))); },
         Error::EmptyUrls},
        {"no header end",
         [](SSL* ssl) { TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"); },
         Error::InvalidResponse},
        {"empty body",
         [](SSL* ssl) { TlsTestServer::send(ssl, "HTTP/1.1 204 No Content\r\n\r\n"); },
         Error::EmptyResponse},
        {"content length not a number",
         [](SSL* ssl) {
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nabcd");
         },
         Error::InvalidCharacter},
        {"content length too large",
         [](SSL* ssl) {
             TlsTestServer::send(
                 ssl, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabcd");
         },
         Error::Overflow},
        {"a header block past the head's read bound",
         [](SSL* ssl) {
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nX-Filler: " +
                                          std::string(kMaxAnswerHead, 'a') + "\r\n\r\nabcd");
         },
         Error::InvalidResponse},
        {"asset bundle address sent as a number",
         [](SSL* ssl) {
             TlsTestServer::send(ssl, httpResponse(base64::encode(varint(12 * 8) + varint(1))));
         },
         Error::ProtobufDecodeError},
        {"not a gateway message",
         [](SSL* ssl) {
             TlsTestServer::send(ssl, httpResponse(base64::encode("\x0a\x05"
                                                                  "ab")));
         },
         Error::ProtobufDecodeError},
    };
    for (const auto& c : cases) {
        TlsTestServer server(certs().server_cert, certs().server_key,
                             [&](SSL* ssl, int) { c.reply(ssl); });
        auto info = fetchHotfixInfo(settingsFor(server.port()), "OSPRODWin3.2.0", "");
        ASSERT_FALSE(info) << c.name;
        EXPECT_EQ(info.error(), c.error) << c.name << ": got " << name(info.error());
    }
}

TEST_F(FetchTest, RefusesCertificatesItCannotTrust) {
    struct Case {
        const char* name;
        std::filesystem::path cert, key;
        std::string host;
    };
    const Case cases[] = {
        {"self-signed", certs().untrusted_cert, certs().untrusted_key, "127.0.0.1"},
        {"issued for another name", certs().other_name_cert, certs().other_name_key, "localhost"},
        {"name not an address entry", certs().other_name_cert, certs().other_name_key, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        TlsTestServer server(c.cert, c.key, [](SSL* ssl, int) {
            TlsTestServer::send(ssl, httpResponse(gateBody()));
        });
        auto info = fetchHotfixInfo(settingsFor(server.port(), c.host), "OSPRODWin3.2.0", "");
        ASSERT_FALSE(info) << c.name;
        EXPECT_EQ(info.error(), Error::TlsHandshakeFailed) << c.name;
        EXPECT_TRUE(server.requests().empty()) << c.name; // nothing was sent
    }
}

TEST_F(FetchTest, VerifiesByNameAndSendsTheServerName) {
    std::string server_name;
    TlsTestServer server(certs().server_cert, certs().server_key, [&](SSL* ssl, int) {
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        server_name = sni ? sni : "";
        TlsTestServer::send(ssl, httpResponse(gateBody()));
    });
    auto info = fetchHotfixInfo(settingsFor(server.port(), "localhost"), "OSPRODWin3.2.0", "");
    // Only where "localhost" resolves to IPv4 first does it reach this server.
    if (!info && info.error() == Error::ConnectionRefused)
        GTEST_SKIP() << "localhost is not 127.0.0.1";
    ASSERT_TRUE(info) << name(info.error());
    EXPECT_EQ(server_name, "localhost");
}

TEST_F(FetchTest, UnknownVersionsNeverConnect) {
    TlsTestServer server(certs().server_cert, certs().server_key, [](SSL*, int) {});
    FetchSettings s = settingsFor(server.port());
    for (auto& h : s.hosts)
        h = "127.0.0.1:" + std::to_string(server.port());
    for (const char* version : {"osprodWin3.2.0", "OSPRO", "", "XXPRODWin", "OSPROd1", "CNPRO"}) {
        auto info = fetchHotfixInfo(s, version, "");
        ASSERT_FALSE(info) << version;
        EXPECT_EQ(info.error(), Error::UnknownVersion) << version;
    }
    EXPECT_EQ(server.connections(), 0);
}

// A prefix alone, six bytes, is the shortest version that selects a host.
TEST_F(FetchTest, EachPrefixSelectsItsHost) {
    TlsTestServer server(certs().server_cert, certs().server_key,
                         [](SSL* ssl, int) { TlsTestServer::send(ssl, httpResponse(gateBody())); });
    const char* prefixes[] = {"CNPROD", "CNBETA", "OSPROD", "OSBETA"};
    for (int i = 0; i < 4; ++i) {
        FetchSettings s;
        for (auto& h : s.hosts)
            h = "127.0.0.1:1"; // nothing listens there
        s.hosts[i] = "127.0.0.1:" + std::to_string(server.port());
        s.timeout = 400ms;
        const std::string versions[] = {std::string(prefixes[i]) + "Win3.2.0", prefixes[i]};
        for (const auto& version : versions) {
            auto info = fetchHotfixInfo(s, version, "");
            ASSERT_TRUE(info) << version << ": " << name(info.error());
        }
    }
    EXPECT_EQ(server.connections(), 8);
}

TEST_F(FetchTest, BadHostSettingsAreNamed) {
    struct Case {
        std::string host;
        Error error;
    };
    const Case cases[] = {
        {"", Error::NoHost},
        {":443", Error::NoHost},
        {"bad host", Error::InvalidUrl},
        {"host:99999", Error::InvalidUrl},
        {"host:", Error::InvalidUrl},
        {"127.0.0.1:1", Error::ConnectionRefused},
        {"no-such-host.invalid", Error::UnknownHostName},
    };
    for (const auto& c : cases) {
        FetchSettings s;
        s.hosts[0] = c.host;
        s.timeout = 2000ms;
        auto info = fetchHotfixInfo(s, "CNPROD1", "");
        ASSERT_FALSE(info) << c.host;
        // Name servers may be unreachable in a sandbox; that is named too.
        if (c.error == Error::UnknownHostName &&
            (info.error() == Error::NameServerFailure || info.error() == Error::ConnectionTimedOut))
            continue;
        EXPECT_EQ(info.error(), c.error) << c.host << ": got " << name(info.error());
    }
}

// Nothing a host announces or sends makes the fetch keep more than the cap:
// a Content-Length above it is refused from the header, whatever came in the
// same write, and a body framed by chunks or by the end of the stream is
// refused once it passes it.
TEST_F(FetchTest, BodyCapHoldsForEveryFraming) {
    const std::string over(kMaxAnswerBody + 1, 'A');
    struct Case {
        const char* name;
        std::function<void(SSL*)> reply;
    };
    const Case cases[] = {
        {"a length far past the cap, body bytes in the same write",
         [](SSL* ssl) {
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n"
                                      "Connection: close\r\n\r\n" +
                                          std::string(100, 'A'));
             TlsTestServer::waitForClose(ssl);
         }},
        {"a length just past the cap, every byte sent",
         [&](SSL* ssl) { TlsTestServer::send(ssl, httpResponse(over)); }},
        {"a length of 8 000 000 with its bytes",
         [](SSL* ssl) { TlsTestServer::send(ssl, httpResponse(std::string(8'000'000, 'A'))); }},
        {"no length, the body runs past the cap",
         [&](SSL* ssl) { TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\n\r\n" + over); }},
        {"one chunk past the cap",
         [&](SSL* ssl) {
             TlsTestServer::send(ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                          hex(over.size()) + "\r\n" + over + "\r\n0\r\n\r\n");
         }},
    };
    for (const auto& c : cases) {
        TlsTestServer server(certs().server_cert, certs().server_key,
                             [&](SSL* ssl, int) { c.reply(ssl); });
        // No case waits on the deadline; reading four megabytes under the
        // sanitizers takes its time.
        FetchSettings s = settingsFor(server.port());
        s.timeout = 10s;
        auto info = fetchHotfixInfo(s, "OSPRODWin3.2.0", "");
        ASSERT_FALSE(info) << c.name;
        EXPECT_EQ(info.error(), Error::StreamTooLong) << c.name << ": got " << name(info.error());
    }
}

// Whatever the name lookup throws or returns ends its attempt with a named
// error, and the attempt still answers.
TEST_F(FetchTest, ALookupThatFailsEndsTheAttemptWithANamedError) {
    struct Case {
        const char* name;
        NameLookup lookup;
        Error error;
    };
    const Case cases[] = {
        {"out of memory",
         [](const std::string&) -> Result<std::vector<std::string>> { throw std::bad_alloc(); },
         Error::OutOfMemory},
        {"anything else",
         [](const std::string&) -> Result<std::vector<std::string>> {
             throw std::runtime_error("lookup broke");
         },
         Error::Unexpected},
        {"an empty list", [](const std::string&) { return Result<std::vector<std::string>>{}; },
         Error::NoAddressFound},
        {"a lookup error",
         [](const std::string&) -> Result<std::vector<std::string>> {
             return fail(Error::NameServerFailure);
         },
         Error::NameServerFailure},
    };
    for (const auto& c : cases) {
        FetchSettings s = settingsFor(1, "official.test");
        s.lookup = c.lookup;
        auto info = fetchHotfixInfo(s, "OSPRODWin3.2.0", "");
        ASSERT_FALSE(info) << c.name;
        EXPECT_EQ(info.error(), c.error) << c.name << ": got " << name(info.error());
    }
}

// A name is looked up through the settings' lookup, and its first address is
// the one connected to; the certificate is still checked against the name.
TEST_F(FetchTest, ConnectsToTheFirstAddressOfTheLookup) {
    TlsTestServer server(certs().server_cert, certs().server_key,
                         [](SSL* ssl, int) { TlsTestServer::send(ssl, httpResponse(gateBody())); });
    std::atomic<int> lookups = 0;
    FetchSettings s = settingsFor(server.port(), "localhost");
    s.lookup = [&lookups](const std::string& host) -> Result<std::vector<std::string>> {
        ++lookups;
        if (host != "localhost") return fail(Error::UnknownHostName);
        return std::vector<std::string>{"127.0.0.1", "192.0.2.1"};
    };
    auto info = fetchHotfixInfo(s, "OSPRODWin3.2.0", "");
    ASSERT_TRUE(info) << name(info.error());
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(server.connections(), 1);
}

// The system's resolver cannot be interrupted: a lookup that hangs ends its
// attempt at the deadline all the same, and its late answer goes nowhere.
TEST_F(FetchTest, ALookupThatHangsEndsAtTheDeadline) {
    test_support::StandInLookup stand_in("localhost", "127.0.0.1");
    FetchSettings s = settingsFor(1, "slow.test");
    s.lookup = stand_in.lookup();
    const auto start = std::chrono::steady_clock::now();
    auto info = fetchHotfixInfo(s, "OSPRODWin3.2.0", "");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), Error::ConnectionTimedOut) << name(info.error());
    EXPECT_LT(took, s.timeout + 1s);
    EXPECT_EQ(stand_in.hanging(), 1); // not waited for
}

TEST(OfficialHostsTest, FileOverridesOnlyWhatItNames) {
    test_support::TempFolder dir;
    const auto defaults = defaultOfficialHosts();
    for (const auto& host : defaults)
        EXPECT_TRUE(host.ends_with(".invalid")) << host;
    EXPECT_EQ(loadOfficialHosts(dir.path() / "dispatch_hosts.json"), defaults);

    dir.write("dispatch_hosts.json", R"({"OSBETA": "beta.example:8443", "CNPROD": 7, "x": 1})");
    gameserver::testing::LogCapture log;
    auto hosts = loadOfficialHosts(dir.path() / "dispatch_hosts.json");
    EXPECT_EQ(hosts[0], defaults[0]); // not a text: ignored with a warning
    EXPECT_EQ(hosts[1], defaults[1]);
    EXPECT_EQ(hosts[2], defaults[2]);
    EXPECT_EQ(hosts[3], "beta.example:8443");
    EXPECT_NE(log.text().find("warning: "), std::string::npos);

    for (const char* text : {"", "[]", "{\"OSBETA\": \"a\", \"OSBETA\": \"b\"}"}) {
        dir.write("dispatch_hosts.json", text);
        EXPECT_EQ(loadOfficialHosts(dir.path() / "dispatch_hosts.json"), defaults) << text;
    }
}

} // namespace
