/*
 * Checks the bounds that one HTTP connection puts on the decoded size of its reply body. fetch()
 * runs a single GET on a transfer loop of its own and waits on a future until the completion
 * callback hands over the result. Each table row joins a server path with its own limits, and
 * expects either a body of a known size or an error text and no body.
 */
#include "StallingServer.h"

#include "network/HttpAsynConnection-apple.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "shim/transfer/TransferLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

using velamo::network::HttpAsynConnection;
using velamo::network::HttpRequest;
using velamo::network::HttpResponse;
using velamo_test::StallingServer;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

struct Outcome {
    bool succeed = false;
    size_t bodySize = 0;
    std::string error;
};

// One connection with the given limits on its own transfer loop, waited for.
Outcome fetch(const std::string& url, const HttpAsynConnection::Limits& limits) {
    shim::TransferLoop::initLibrary();
    // Both objects start with one reference that belongs to this function, so each way out has to
    // release them.
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl(url);
    auto* response = new HttpResponse(request);
    // Declared outside the block so that it outlives the loop, whose thread writes to it.
    std::promise<Outcome> done;
    {
        shim::TransferLoop loop(shim::TransferLoop::Options{});
        // Loop thread.
        loop.add(1, std::make_unique<HttpAsynConnection>(*request, velamo::RefPtr<HttpResponse>(response),
                                                         [&](velamo::RefPtr<HttpResponse> r) {
                     // Only copied values leave the loop's thread. The callback may come just
                     // once, since a promise that already has its value throws.
                     done.set_value(Outcome{r->isSucceed(), r->getResponseData()->size(), r->getErrorBuffer()});
                 }, limits));
        auto future = done.get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer from " << url;
            response->release();
            request->release();
            return Outcome{};
        }
        response->release();
        request->release();
        return future.get();
    }
}

struct BodyCase {
    const char* name;
    const char* path;
    HttpAsynConnection::Limits limits;
    bool succeeds;
    size_t bodySize;       // when it succeeds
    const char* errorHas;  // when it fails
};

// Makes gtest print the row's name instead of the bytes of the struct.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

HttpAsynConnection::Limits limits(uint64_t maxDecoded, uint64_t ratioFloor, uint64_t maxRatio) {
    HttpAsynConnection::Limits l;
    l.maxDecodedBody = maxDecoded;
    l.ratioFloor = ratioFloor;
    l.maxRatio = maxRatio;
    return l;
}

class HttpAsynConnectionBodyTest : public ::testing::TestWithParam<BodyCase> {};

// Zeros gzip-encoded decode ~1000 times their size: lowered limits show each bound on a small reply.
TEST_P(HttpAsynConnectionBodyTest, DecodedBodyIsBoundedAndAPlainOneIsNot) {
    const BodyCase& c = GetParam();
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = fetch(server->url(c.path), c.limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(o.succeed, c.succeeds) << o.error;
    if (c.succeeds) {
        EXPECT_EQ(o.bodySize, c.bodySize);
    } else {
        EXPECT_NE(o.error.find(c.errorHas), std::string::npos) << o.error;
        // A failed transfer hands over none of the bytes decoded before the bound was met.
        EXPECT_EQ(o.bodySize, 0u);
    }
}

// The 24 MiB reply decodes at about 1000 to 1. It passes the 8 MiB bound in the first row; in the
// second it stays under 64 MiB but is past the 2 MiB floor at over 100 to 1. The 4 MiB reply has
// the same ratio, yet lies under the 8 MiB floor in the third row and under the ratio of 2000 in
// the fourth. The plain reply passes bounds it exceeds, as they hold for encoded bodies only.
INSTANTIATE_TEST_SUITE_P(
    Loopback, HttpAsynConnectionBodyTest,
    ::testing::Values(
        BodyCase{"BombPastTheDecodedBoundFails", "/gzipbomb/24", limits(8 * kMiB, 64 * kMiB, 1000), false, 0,
                 "decoded reply body over 8388608 bytes"},
        BodyCase{"BombPastTheRatioFails", "/gzipbomb/24", limits(64 * kMiB, 2 * kMiB, 100), false, 0,
                 "decodes to over 100 times"},
        BodyCase{"RatioUnderTheFloorPasses", "/gzipbomb/4", limits(8 * kMiB, 8 * kMiB, 100), true, 4 * kMiB, ""},
        BodyCase{"EncodedBodyWithinBothPasses", "/gzipbomb/4", limits(8 * kMiB, 2 * kMiB, 2000), true, 4 * kMiB, ""},
        BodyCase{"PlainBodyHasNoDecodedBound", "/zeros/24", limits(8 * kMiB, kMiB, 1), true, 24 * kMiB, ""}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

} // namespace
