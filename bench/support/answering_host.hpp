#pragma once

// A stand-in for a remote HTTPS server that answers at once: every
// connection gets a thread of its own, which completes the TLS handshake,
// reads one request header and writes the same fixed answer, so that a
// thousand connections opened at once are all served together and the host
// never makes its clients queue. Its certificate, for 127.0.0.1, is signed
// by a certificate authority made when the benchmark starts (nothing that
// can expire is kept in the repository), which the process under
// measurement is told to trust through SSL_CERT_FILE.

#include "bench/support/loopback_acceptor.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brisvane::bench {

// A certificate authority and a server certificate for 127.0.0.1 that it
// signed, made by the openssl command in a folder of their own. While this
// lives, SSL_CERT_FILE names the authority and SSL_CERT_DIR that folder, so
// a process started meanwhile trusts the authority and nothing else.
class ScratchCertificates {
public:
    ScratchCertificates() {
        std::string name = (std::filesystem::temp_directory_path() / "bench_ca.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) return;
        folder_ = name;
        const auto at = [&](const char* file) { return (folder_ / file).string(); };
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ofstream(at("server.ext"))
            << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
               "extendedKeyUsage=serverAuth\n";
        const bool made =
            run("openssl req -x509" + key + " -keyout " + at("ca.key") + " -out " + at("ca.pem") +
                " -days 2 -subj /CN=Bench-CA -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=critical,keyCertSign,cRLSign") &&
            run("openssl req" + key + " -keyout " + at("server.key") + " -out " + at("server.csr") +
                " -subj /CN=127.0.0.1") &&
            run("openssl x509 -req -in " + at("server.csr") + " -CA " + at("ca.pem") + " -CAkey " +
                at("ca.key") + " -CAcreateserial -days 2 -out " + at("server.pem") + " -extfile " +
                at("server.ext"));
        if (!made) return;
        certificate_ = at("server.pem");
        key_ = at("server.key");
        ::setenv("SSL_CERT_FILE", at("ca.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", folder_.c_str(), 1);
    }
    ~ScratchCertificates() {
        if (!certificate_.empty()) {
            ::unsetenv("SSL_CERT_FILE");
            ::unsetenv("SSL_CERT_DIR");
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ScratchCertificates(const ScratchCertificates&) = delete;
    ScratchCertificates& operator=(const ScratchCertificates&) = delete;

    // Both empty when the certificates could not be made.
    const std::filesystem::path& certificate() const { return certificate_; }
    const std::filesystem::path& key() const { return key_; }

private:
    static bool run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    std::filesystem::path folder_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

class AnsweringHost {
public:
    // Listens on a free port of 127.0.0.1 and answers every request with
    // `answer`; port() is 0 when that failed.
    AnsweringHost(const std::filesystem::path& certificate, const std::filesystem::path& key,
                  std::string answer)
        : answer_(std::move(answer)) {
        context_ = SSL_CTX_new(TLS_server_method());
        if (context_ == nullptr ||
            SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        acceptor_.emplace([this](int fd) { take(fd); });
    }
    // Every connection's thread ends within its socket time-outs once its
    // client is gone.
    ~AnsweringHost() {
        if (acceptor_) acceptor_->stop();
        for (auto& worker : workers_)
            worker.thread.join();
        if (context_ != nullptr) SSL_CTX_free(context_);
    }
    AnsweringHost(const AnsweringHost&) = delete;
    AnsweringHost& operator=(const AnsweringHost&) = delete;

    std::uint16_t port() const { return acceptor_ ? acceptor_->port() : 0; }
    // Connections taken so far.
    std::size_t connections() const { return connections_.load(); }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // A client that stalls does not hold its thread for longer.
    static constexpr timeval kSocketLimit{10, 0};
    static constexpr std::size_t kMaxRequestHead = 64 * 1024;

    void take(int fd) {
        connections_.fetch_add(1);
        joinFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back(Worker{std::thread([this, fd, done] {
                                      serve(fd);
                                      done->store(true);
                                  }),
                                  done});
    }

    // The threads of connections already served are joined as new ones come,
    // so a long run keeps no more than those under way.
    void joinFinished() {
        std::erase_if(workers_, [](Worker& worker) {
            if (!worker.done->load()) return false;
            worker.thread.join();
            return true;
        });
    }

    void serve(int fd) {
        // A client that has gone makes the write fail instead of ending the
        // benchmark: SIGPIPE stays pending on this thread.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kSocketLimit, sizeof kSocketLimit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSocketLimit, sizeof kSocketLimit);
        SSL* ssl = SSL_new(context_);
        if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos &&
                   request.size() < kMaxRequestHead) {
                const int n = SSL_read(ssl, chunk, sizeof chunk);
                if (n <= 0) break;
                request.append(chunk, static_cast<std::size_t>(n));
            }
            if (request.find("\r\n\r\n") != std::string::npos)
                SSL_write(ssl, answer_.data(), static_cast<int>(answer_.size()));
            SSL_shutdown(ssl);
        }
        if (ssl != nullptr) SSL_free(ssl);
        ERR_clear_error();
        ::close(fd);
    }

    std::string answer_;
    SSL_CTX* context_ = nullptr;
    // Touched by the accepting thread only, until it is stopped.
    std::vector<Worker> workers_;
    std::atomic<std::size_t> connections_{0};
    // Made last, once the context is ready, and stopped first.
    std::optional<LoopbackAcceptor> acceptor_;
};

} // namespace brisvane::bench
