/*
 * Runs a private nginx for the HTTP tests: it prepares a directory with a document root,
 * optionally makes certificates there, then builds the configuration text and hands it to the
 * LoopbackNginx member together with the ports. The steps depend on each other, since the
 * configuration names the root and the certificate files by path. Files can be added to the root
 * later, while the server runs, and the URL helpers use the ports chosen at launch.
 */
#include "NginxServer.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace velamo_test {
namespace http {

namespace {

// Creates missing parent directories first, because an ofstream does not. Binary mode keeps the
// bytes exact, and an existing file is replaced.
void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// A shell that cannot find the program exits non-zero, so a missing tool gives false just like a
// failing one.
bool runCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        // Size 3 is two digits and the terminator, which the next byte's digits overwrite. Byte
        // 0x0a at i = 1 puts "0a" at offsets 2 and 3, and the last round leaves the string
        // terminated.
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    return hex;
}

std::unique_ptr<NginxServer> NginxServer::start(const Options& options) {
    std::unique_ptr<NginxServer> server(new NginxServer());
    // With an empty directory the root would be "/www" at the top of the file system, so this
    // stops before anything is created.
    if (server->_dir.empty()) {
        return nullptr;
    }
    std::filesystem::create_directories(server->_root);
    if (options.tls && !server->makeCertificates()) {
        std::fprintf(stderr, "openssl could not make the test certificates\n");
        return nullptr;
    }
    if (!server->launch(options)) {
        return nullptr;
    }
    return server;
}

// CA and server certificate for "localhost", and an unrelated CA, made with the openssl CLI.
bool NginxServer::makeCertificates() {
    const std::string d = _dir;
    const std::string subj = " -days 2 -nodes -subj ";
    // The chain stops at the first command that fails. Its order matters: signing server.pem needs
    // the CA pair and the request, and the DER copies need the PEM files. The keys have no
    // passphrase (-nodes), so nothing waits for input.
    return runCommand("openssl req -x509 -newkey rsa:2048 -keyout " + d + "/ca.key -out " + d + "/ca.pem" + subj +
                      "/CN=velamo-test-ca") &&
           runCommand("openssl req -x509 -newkey rsa:2048 -keyout " + d + "/wrong-ca.key -out " + d +
                      "/wrong-ca.pem" + subj + "/CN=velamo-other-ca") &&
           runCommand("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/server.key -out " + d +
                      "/server.csr -subj /CN=localhost") &&
           runCommand("printf 'subjectAltName=DNS:localhost\\n' > " + d + "/san.ext") &&
           runCommand("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                      "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + d + "/server.pem") &&
           runCommand("openssl x509 -in " + d + "/ca.pem -outform DER -out " + d + "/ca.der") &&
           runCommand("openssl x509 -in " + d + "/wrong-ca.pem -outform DER -out " + d + "/wrong-ca.der");
}

bool NginxServer::launch(const Options& options) {
    _port = freeLoopbackPort();
    // Stays 0 without TLS, which makes tlsUrl() meaningless for such an instance.
    _tlsPort = options.tls ? freeLoopbackPort() : 0;
    const std::string d = _dir;
    std::ostringstream http;
    // The minimum length of 1 lets even a 5-byte text be compressed for a client that accepts
    // gzip. The extra locations go in unchanged at the end of the plain server block, so they must
    // be complete nginx directives.
    http << "  access_log off;\n"
         << "  types { text/plain txt; application/json json; application/octet-stream bin; text/html html; }\n"
         << "  default_type application/octet-stream;\n  keepalive_requests 1000000;\n  sendfile on;\n"
         << "  client_max_body_size 64m;\n"
         << "  gzip on;\n  gzip_types text/plain application/json;\n  gzip_min_length 1;\n"
         << "  server {\n    listen 127.0.0.1:" << _port << ";\n    root " << _root << ";\n"
         << "    location = /redirect301 { return 301 /hello.txt; }\n"
         << "    location = /redirect302 { return 302 /hello.txt; }\n"
         << options.extraLocations << "\n  }\n";
    std::vector<int> ports{_port};
    if (options.tls) {
        http << "  server {\n    listen 127.0.0.1:" << _tlsPort << " ssl;\n    root " << _root << ";\n"
             << "    ssl_certificate " << d << "/server.pem;\n    ssl_certificate_key " << d << "/server.key;\n  }\n";
        ports.push_back(_tlsPort);
    }
    return _nginx.start(http.str(), ports);
}

std::string NginxServer::url(const std::string& path) const { return loopbackUrl(_port, path); }

// The caller picks the host, so one port can be reached under a name the certificate was made for
// or under another.
std::string NginxServer::tlsUrl(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(_tlsPort) + path;
}

void NginxServer::writeFile(const std::string& relative, const std::string& bytes) const {
    writeText(_root + "/" + relative, bytes);
}

} // namespace http
} // namespace velamo_test
