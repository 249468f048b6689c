// A whole hot update (version and project manifests, every asset, MD5 verification of each file,
// apply) against the curl command line tool (`curl --parallel --parallel-max 32`) fetching the same
// files from the same nginx on loopback and checking their MD5s, in the same run.
//
//   hot_update_bench [--full] [benchmark flags]
//
// --full: 1000 x 4 KiB and 1 x 64 MiB; without it a smoke size (50 x 4 KiB, 1 x 4 MiB).

#include "AssetsManagerEx.h"
#include "BenchFlags.h"
#include "LoopbackServers.h"
#include "base/VLScheduler.h"
#include "network/VLDownloader.h"
#include "base/VLEngineScheduler.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velamo::extension::AssetsManagerEx;

bool g_full = false;
size_t smallCount() { return g_full ? 1000 : 50; }
size_t largeSize() { return g_full ? (size_t(64) << 20) : (size_t(4) << 20); }

std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string text;
    static const char* const hex = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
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

void BM_HotUpdate(benchmark::State& state) {
    Site& s = site();
    auto scheduler = std::make_shared<velamo::Scheduler>();
    velamo::EngineScheduler::attach(scheduler);
    for (auto _ : state) {
        Destination dest;
        auto* manager = new AssetsManagerEx(s.root + "/bundle/project.manifest", dest.path + "/store");
        manager->setVerifyCallback([](const std::string& path, velamo::extension::ManifestAsset asset) {
            return md5Hex(slurp(path)) == asset.md5;
        });
        manager->update();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (manager->getState() != int(AssetsManagerEx::UpdateState::CURRENT) &&
               manager->getState() != int(AssetsManagerEx::UpdateState::FAILED) &&
               std::chrono::steady_clock::now() < deadline) {
            scheduler->update(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (manager->getState() != int(AssetsManagerEx::UpdateState::CURRENT)) {
            state.SkipWithError("the update did not complete");
        }
        manager->release();
    }
    velamo::EngineScheduler::detach();
}
BENCHMARK(BM_HotUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlParallel(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        Destination dest;
        const std::string config = dest.path + "/curl.cfg";
        {
            std::ofstream cfg(config);
            cfg << "url = \"" << s.nginx->url("/version.manifest") << "\"\noutput = \"" << dest.path << "/v\"\n";
            cfg << "url = \"" << s.nginx->url("/project.manifest") << "\"\noutput = \"" << dest.path << "/p\"\n";
            for (size_t i = 0; i < s.names.size(); ++i) {
                cfg << "url = \"" << s.nginx->url("/pkg/" + s.names[i]) << "\"\noutput = \"" << dest.path << "/f"
                    << i << "\"\n";
            }
        }
        const std::string command = "curl --parallel --parallel-max 32 -s -f -K " + config;
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
        }
        for (size_t i = 0; i < s.names.size(); ++i) {
            if (md5Hex(slurp(dest.path + "/f" + std::to_string(i))) != s.md5s[i]) {
                state.SkipWithError("md5 mismatch");
            }
        }
    }
}
BENCHMARK(BM_CurlParallel)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    g_full = velamo_bench::takeFlag("--full", &argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
