#pragma once

#include "support/Loopback.h"
#include "support/LoopbackNginx.h"

#include <memory>
#include <string>

namespace velamo_test {
namespace http {

// nginx on 127.0.0.1 (a LoopbackNginx) with a document root of its own, on free ports. Locations of every
// instance: static files under root(), gzip for text, "/redirect301" and "/redirect302" to
// "/hello.txt". With TLS, a second port serves the same root with a certificate for "localhost"
// issued by a CA made with the openssl CLI (caDer(): that CA in DER; wrongCaDer(): an unrelated CA).
class NginxServer {
public:
    struct Options {
        bool tls = false;
        // Inserted into the plain server block.
        std::string extraLocations;
    };

    // Null (with the reason on stderr) when nginx or openssl is missing or nginx does not come up.
    static std::unique_ptr<NginxServer> start(const Options& options);
    ~NginxServer() = default;
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const { return _port; }
    int tlsPort() const { return _tlsPort; }
    const std::string& root() const { return _root; }
    const std::string& directory() const { return _dir; }
    std::string url(const std::string& path) const;
    std::string tlsUrl(const std::string& host, const std::string& path) const;
    std::string caDer() const { return _dir + "/ca.der"; }
    std::string caPem() const { return _dir + "/ca.pem"; }
    std::string wrongCaDer() const { return _dir + "/wrong-ca.der"; }

    // Writes a file under the document root.
    void writeFile(const std::string& relative, const std::string& bytes) const;

private:
    NginxServer() = default;
    bool makeCertificates();
    bool launch(const Options& options);

    LoopbackNginx _nginx;
    std::string _dir = _nginx.directory();
    std::string _root = _dir + "/www";
    int _port = 0;
    int _tlsPort = 0;
};

// Runs a shell command; true when it exits 0.
bool runCommand(const std::string& command);
// Lower-case hex SHA-256 of the bytes.
std::string sha256Hex(const std::string& bytes);

} // namespace http
} // namespace velamo_test
