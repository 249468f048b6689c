// The network status from the routing tables (texts as the kernel writes them), and the monitor's
// reports on the run loop.

#include "shim/foundation/ManualClock.h"
#include "shim/foundation/RunLoop.h"
#include "shim/systemconfiguration/ReachabilityMonitor.h"
#include "shim/systemconfiguration/SystemNetworkStatus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using shim::SystemNetworkStatus;

// The table's columns are separated by tabs and its first line is this heading, so a table with no
// routes still has one line of text that must not be taken for a route.
const char* const kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// The IPv6 table of a namespace with no route out: only the kernel's rejecting default on lo.
const char* const kIpv6RejectOnly =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
    "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000000 00000002 00000000 80200001       lo\n";

// A default route has an all-zero destination with a zero mask, or prefix length 00 in IPv6. In
// the flags, 1 means up and 2 means through a gateway: 0003 and 0001 count, while 0002 is a
// gateway route that is down. The rejecting IPv6 default carries flag 0200 and does not count
// either. Subnet routes on the same interface must not add it a second time, and broken lines are
// skipped without losing the rest.
TEST(SystemNetworkStatus, OnlyUsableDefaultRoutesCount) {
    const struct {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        std::vector<std::string> interfaces;
    } cases[] = {
        {"gateway route and its subnet",
         std::string(kIpv4Header) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                    "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         kIpv6RejectOnly,
         {"eth0"}},
        {"device route with a metric, beside a subnet route",
         std::string(kIpv4Header) + "v0\t00000000\t00000000\t0001\t0\t0\t7\t00000000\t0\t0\t0\n"
                                    "v0\t0000000A\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n",
         "",
         {"v0"}},
        {"IPv6 default through a gateway only", kIpv4Header,
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fd000000000000000000000000000001 00000400 00000009 00000000 00000003     wlan0\n"
         "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 00000100 00000002 00000000 00000001     wlan0\n",
         {"wlan0"}},
        {"no route out", kIpv4Header, kIpv6RejectOnly, {}},
        {"a default route marked down",
         std::string(kIpv4Header) + "eth1\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", {}},
        {"cut short and garbled lines", std::string(kIpv4Header) + "eth0\t00000000\n\n", "00 zz\n", {}},
        {"nothing readable", "", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemNetworkStatus::defaultRouteInterfaces(c.ipv4, c.ipv6), c.interfaces) << c.name;
    }
}

// The loop is declared before the monitor that uses it, so it is destroyed after it. The manual
// clock never moves in these tests; reports arrive only when a test calls runPending().
class ReachabilityMonitorTest : public ::testing::Test {
protected:
    shim::RunLoop loop{std::make_shared<shim::ManualClock>()};
    shim::ReachabilityMonitor monitor{loop};
    std::vector<SystemNetworkStatus::Status> reports;

    void SetUp() override {
        monitor.setStatusCallback([this](SystemNetworkStatus::Status status) { reports.push_back(status); });
    }
};

TEST_F(ReachabilityMonitorTest, StartingReportsTheCurrentStatusOnceOnALaterPass) {
    monitor.startMonitoring();
    // startMonitoring() only queues the report, so the callback is never entered from inside the
    // call.
    EXPECT_TRUE(reports.empty());
    loop.runPending();
    // The expected value is the machine's real status, so the test works with or without a
    // network, as long as the status does not change in between.
    EXPECT_EQ(reports, std::vector<SystemNetworkStatus::Status>{SystemNetworkStatus::current()});
    loop.runPending();
    // A further pass with an unchanged status adds no second report.
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ReachabilityMonitorTest, NoReportArrivesAfterStopping) {
    monitor.startMonitoring();
    // The first report is already queued here, and stopping has to withdraw it.
    monitor.stopMonitoring();
    loop.runPending();
    EXPECT_TRUE(reports.empty());
    // Started again, it reports again.
    monitor.startMonitoring();
    loop.runPending();
    // Exactly one: the report withdrawn earlier must not come back along with the new one.
    EXPECT_EQ(reports.size(), 1u);
}

// The report's callback may end the monitoring it belongs to, or the monitor itself: what it
// captured must stay alive until it returns.
TEST(ReachabilityMonitorLifetime, ACallbackMayStopOrDestroyItsMonitor) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroys the monitor" : "stops the monitoring");
        shim::RunLoop loop{std::make_shared<shim::ManualClock>()};
        auto monitor = std::make_unique<shim::ReachabilityMonitor>(loop);
        std::vector<std::string> seen;
        // The monitor is captured by reference so that reset() acts on the test's own pointer. The
        // label is a copy held by the callback, and 64 characters are too long for the usual
        // in-object string storage, so it lives on the heap.
        monitor->setStatusCallback([&, label = std::string(64, 'r')](SystemNetworkStatus::Status) {
            if (destroy) {
                monitor.reset();
            } else {
                monitor->stopMonitoring();
            }
            // Uses the captured label after the monitor has been stopped or destroyed. If the
            // callback had died with its monitor, this would read freed memory.
            seen.push_back(label);
        });
        monitor->startMonitoring();
        loop.runPending();
        EXPECT_EQ(seen, std::vector<std::string>{std::string(64, 'r')});
    }
}

} // namespace
