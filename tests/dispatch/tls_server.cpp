#include "tls_server.hpp"

#include "tests/support/temp_folder.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace brisvane::dispatch::test {
namespace {

// Output is discarded, and any non-zero status from std::system throws with the command text.
void run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + cmd);
}

TestCertificates makeCertificates(const std::filesystem::path& dir) {
    TestCertificates c;
    c.dir = dir;
    auto p = [&](const char* n) { return (c.dir / n).string(); };
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509 " + key + " -keyout " + p("ca.key") + " -out " + p("ca.pem") +
        " -days 2 -subj /CN=Brisvane-Test-CA -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    // Each leaf writes its extension file, makes a key and a request, and then has the test CA
    // sign it; -CAcreateserial makes the serial file on first use.
    auto leaf = [&](const char* stem, const char* cn, const char* san) {
        std::string ext = p((std::string(stem) + ".ext").c_str());
        std::ofstream(ext) << "subjectAltName=" << san
                           << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        run("openssl req " + key + " -keyout " + p((std::string(stem) + ".key").c_str()) +
            " -out " + p((std::string(stem) + ".csr").c_str()) + " -subj /CN=" + cn);
        run("openssl x509 -req -in " + p((std::string(stem) + ".csr").c_str()) + " -CA " +
            p("ca.pem") + " -CAkey " + p("ca.key") + " -CAcreateserial -days 2 -out " +
            p((std::string(stem) + ".pem").c_str()) + " -extfile " + ext);
    };
    leaf("server", "localhost", "DNS:localhost,IP:127.0.0.1");
    // Chains to the test CA but names another host.
    leaf("other", "other.invalid", "DNS:other.invalid");
    // Has the right names, but is self-signed rather than issued by the test CA.
    run("openssl req -x509 " + key + " -keyout " + p("untrusted.key") + " -out " +
        p("untrusted.pem") +
        " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
    c.ca = p("ca.pem");
    c.server_cert = p("server.pem");
    c.server_key = p("server.key");
    c.other_name_cert = p("other.pem");
    c.other_name_key = p("other.key");
    c.untrusted_cert = p("untrusted.pem");
    c.untrusted_key = p("untrusted.key");
    ::setenv("SSL_CERT_FILE", c.ca.c_str(), 1);
    // The system's own folder of trusted roots stays out of the test.
    ::setenv("SSL_CERT_DIR", c.dir.c_str(), 1);
    // A client that goes away must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    return c;
}

} // namespace

const TestCertificates& testCertificates() {
    // The folder outlives the certificates made in it and goes at exit.
    static const test_support::TempFolder folder;
    // If making the certificates throws, the static stays uninitialised and the next call tries
    // again.
    static const TestCertificates certs = makeCertificates(folder.path());
    return certs;
}

TlsTestServer::TlsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                             Behaviour behaviour)
    : behaviour_(std::move(behaviour)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("TLS server set-up failed");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("TLS server listen failed");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

TlsTestServer::~TlsTestServer() {
    // The loop sees the flag within one 20 ms poll. The listening socket is closed only after the
    // join, so the thread never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
}

std::vector<std::string> TlsTestServer::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

// Connections are served one after another, and later clients wait in the listen backlog of 16
// until the current one is closed.
void TlsTestServer::run() {
    int index = 0;
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the handshake, so failed handshakes count too.
        ++connections_;
        serveOne(fd, index++);
        ::close(fd);
    }
}

void TlsTestServer::serveOne(int fd, int index) {
    // The 2 s receive timeout makes SSL_read fail on a silent client instead of holding the server
    // thread.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // A failed handshake records no request and skips the behaviour.
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[1024];
        // Whatever arrived before end of stream or an error is recorded, even if it is partial or
        // empty; body bytes read in the same chunk stay in it.
        while (request.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(m_);
            requests_.push_back(request);
        }
        behaviour_(ssl, index);
        SSL_shutdown(ssl);
    }
    // Empties this thread's OpenSSL error queue, so one connection's errors do not carry into the
    // next.
    ERR_clear_error();
    SSL_free(ssl);
}

void TlsTestServer::send(ssl_st* ssl, std::string_view bytes) {
    if (!bytes.empty()) SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
}

// Returns once SSL_read reports close_notify, end of stream, an error or the receive timeout.
void TlsTestServer::waitForClose(ssl_st* ssl) {
    char buf[256];
    while (SSL_read(ssl, buf, sizeof buf) > 0) {
    }
}

std::string httpResponse(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/plain\r\n\r\n" + std::string(body);
}

} // namespace brisvane::dispatch::test
