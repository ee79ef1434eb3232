#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace brisvane::dispatch::test {

// Certificates made by the openssl command at test time (nothing that can
// expire is kept in the repository): a test CA, a server certificate for
// "localhost" and 127.0.0.1 signed by it, one for another name signed by it,
// and a self-signed one nobody trusts.
struct TestCertificates {
    std::filesystem::path dir;
    std::filesystem::path ca;
    std::filesystem::path server_cert, server_key;
    std::filesystem::path other_name_cert, other_name_key;
    std::filesystem::path untrusted_cert, untrusted_key;
};

// Made once per process; also points SSL_CERT_FILE at the test CA.
const TestCertificates& testCertificates();

// A small TLS server on 127.0.0.1 that reads one request per connection
// and answers it with a scripted behaviour.
class TlsTestServer {
public:
    // Gets the connection's TLS stream and its 0-based index.
    using Behaviour = std::function<void(ssl_st* ssl, int index)>;

    TlsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                  Behaviour behaviour);
    ~TlsTestServer();

    int port() const { return port_; }
    int connections() const { return connections_; }
    std::vector<std::string> requests() const;

    // Helpers for behaviours.
    static void send(ssl_st* ssl, std::string_view bytes);
    // Waits until the client closes the stream (or a second passes).
    static void waitForClose(ssl_st* ssl);

private:
    void run();
    void serveOne(int fd, int index);

    ssl_ctx_st* ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    Behaviour behaviour_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex m_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// An HTTP/1.1 response with a Content-Length header.
std::string httpResponse(std::string_view body);

} // namespace brisvane::dispatch::test
