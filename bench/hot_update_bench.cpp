// A whole hot update (version and project manifests, every asset, MD5 verification of each file,
// apply) against the curl command line tool (`curl --parallel --parallel-max 32`) fetching the same
// files from the same nginx on loopback and checking their MD5s. Each side checks every file's MD5
// once, streamed: the update with its own check before the apply (no verify callback, which would
// hash every file a second time), curl's side after the fetch through a fixed buffer. Every
// iteration is one pair in alternating order; counters: update_ms, curl_ms and the median, min and
// max of the ratios.
//
//   hot_update_bench [--full] [benchmark flags]
//
// --full: 1000 x 4 KiB and 1 x 64 MiB, 5 pairs; without it a smoke size (50 x 4 KiB, 1 x 4 MiB).

#include "AssetsManagerEx.h"
#include "BenchFlags.h"
#include "BenchPair.h"
#include "LoopbackServers.h"
#include "base/VLScheduler.h"
#include "network/VLDownloader.h"
#include "base/EngineScheduler.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velamo::extension::AssetsManagerEx;

bool g_full = false;
size_t smallCount() { return g_full ? 1000 : 50; }
size_t largeSize() { return g_full ? (size_t(64) << 20) : (size_t(4) << 20); }

std::string hexOf(const unsigned char* digest, unsigned int length) {
    std::string text;
    static const char* const hex = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return hexOf(digest, length);
}

struct DigestContext {
    ~DigestContext() { EVP_MD_CTX_free(context); }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
};

struct FileDescriptor {
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// The file's MD5 read through one fixed buffer; empty when it cannot be read.
std::string md5OfFile(const std::string& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    DigestContext digest;
    if (file.fd < 0 || digest.context == nullptr || EVP_DigestInit_ex(digest.context, EVP_md5(), nullptr) != 1) {
        return {};
    }
    static thread_local std::vector<unsigned char> buffer(size_t(256) << 10);
    ssize_t got = 0;
    while ((got = ::read(file.fd, buffer.data(), buffer.size())) > 0) {
        EVP_DigestUpdate(digest.context, buffer.data(), size_t(got));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (got < 0 || EVP_DigestFinal_ex(digest.context, out, &length) != 1) {
        return {};
    }
    return hexOf(out, length);
}

struct Site {
    Site() {
        fs::create_directories(root + "/pkg/small");
        fs::create_directories(root + "/bundle");
        nginx = std::make_unique<velamo_test::NginxServer>(root, 1 << 20);
        std::string assets;
        for (size_t i = 0; i <= smallCount(); ++i) {
            const bool large = i == smallCount();
            const std::string name = large ? "large.bin" : "small/" + std::to_string(i);
            const std::string body = large ? std::string(largeSize(), 'L') : std::string(4096, char('a' + i % 26));
            std::ofstream(root + "/pkg/" + name, std::ios::binary) << body;
            names.push_back(name);
            md5s.push_back(md5Hex(body));
            assets += (i ? "," : "") + std::string("\"") + name + "\":{\"md5\":\"" + md5s.back() + "\",\"size\":" +
                      std::to_string(body.size()) + "}";
        }
        const std::string urls = "\"packageUrl\":\"" + nginx->url("/pkg/") + "\",\"remoteManifestUrl\":\"" +
                                 nginx->url("/project.manifest") + "\",\"remoteVersionUrl\":\"" +
                                 nginx->url("/version.manifest") + "\"";
        std::ofstream(root + "/project.manifest") << "{" << urls << ",\"version\":\"2.0\",\"assets\":{" << assets << "}}";
        std::ofstream(root + "/version.manifest") << "{" << urls << ",\"version\":\"2.0\"}";
        std::ofstream(root + "/bundle/project.manifest") << "{" << urls << ",\"version\":\"1.0\",\"assets\":{}}";
    }
    ~Site() { fs::remove_all(root); }

    std::string root = [] {
        char pattern[] = "/tmp/velamo-hubench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    std::unique_ptr<velamo_test::NginxServer> nginx;
    std::vector<std::string> names;
    std::vector<std::string> md5s;
};

Site& site() {
    static Site s;
    return s;
}

struct Destination {
    Destination() {
        char pattern[] = "/tmp/velamo-hubench-dest-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Destination() { fs::remove_all(path); }
    std::string path;
};

// Each side works in a fresh destination made and removed outside its timed part (*ms).
bool runHotUpdate(velamo::Scheduler& scheduler, double* ms) {
    Site& s = site();
    Destination dest;
    const auto start = std::chrono::steady_clock::now();
    auto* manager = new AssetsManagerEx(s.root + "/bundle/project.manifest", dest.path + "/store");
    manager->update();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (manager->getState() != int(AssetsManagerEx::UpdateState::CURRENT) &&
           manager->getState() != int(AssetsManagerEx::UpdateState::FAILED) &&
           std::chrono::steady_clock::now() < deadline) {
        scheduler.update(0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const bool ok = manager->getState() == int(AssetsManagerEx::UpdateState::CURRENT);
    manager->release();
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

bool runCurlParallel(double* ms) {
    Site& s = site();
    Destination dest;
    const std::string config = dest.path + "/curl.cfg";
    {
        std::ofstream cfg(config);
        cfg << "url = \"" << s.nginx->url("/version.manifest") << "\"\noutput = \"" << dest.path << "/v\"\n";
        cfg << "url = \"" << s.nginx->url("/project.manifest") << "\"\noutput = \"" << dest.path << "/p\"\n";
        for (size_t i = 0; i < s.names.size(); ++i) {
            cfg << "url = \"" << s.nginx->url("/pkg/" + s.names[i]) << "\"\noutput = \"" << dest.path << "/f" << i
                << "\"\n";
        }
    }
    const auto start = std::chrono::steady_clock::now();
    bool ok = velamo_test::runProcess(
        {"curl", "--parallel", "--parallel-max", "32", "-s", "--no-progress-meter", "-f", "-K", config});
    for (size_t i = 0; ok && i < s.names.size(); ++i) {
        ok = md5OfFile(dest.path + "/f" + std::to_string(i)) == s.md5s[i];
    }
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

void BM_HotUpdateVsCurl(benchmark::State& state) {
    auto scheduler = std::make_shared<velamo::Scheduler>();
    velamo::EngineScheduler::attach(scheduler);
    velamo_bench::PairedSides pairs("update", "curl");
    for (auto _ : state) {
        if (!pairs.run([&scheduler](double* ms) { return runHotUpdate(*scheduler, ms); }, runCurlParallel)) {
            state.SkipWithError("the update or curl's fetch did not complete with matching MD5s");
            break;
        }
    }
    pairs.report(state);
    velamo::EngineScheduler::detach();
}

} // namespace

int main(int argc, char** argv) {
    g_full = velamo_bench::takeFlag("--full", &argc, argv);
    velamo_bench::timePairs({benchmark::RegisterBenchmark("BM_HotUpdateVsCurl", BM_HotUpdateVsCurl)}, g_full);
    velamo_bench::runBenchmarks(argc, argv);
    return 0;
}
